// Arbitrary bytes as a container file: damage of any kind must end in CmpStreamError,
// never in a crash, a hang or an allocation the file cannot justify. PPMd blocks are
// left to FuzzPpmdG: their model heap (up to 256 MiB a block) costs tens of
// milliseconds under AddressSanitizer and would starve this target.
#include "model/CmpStream.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

// A sound container may still expand enormously (a block of zeros packs ~10000:1), and
// the result is made as large as the blocks claim. The target unpacks only small data,
// which reaches every path (block sizes are the file's own choice) and keeps each run
// short: clearing megabytes of result per input would starve the search.
constexpr std::uint64_t MaxUnpackedSize = 64u << 10;

bool IsPpmdLevel(mdrv::TCmpCompressionLevel level) {
    using Level = mdrv::TCmpCompressionLevel;
    return level == Level::ppmNormal || level == Level::ppmMax || level == Level::ppmFastest;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        const mdrv::CmpContainerInfo info = mdrv::CmpInspect(bytes);
        if (info.dataSize <= MaxUnpackedSize && !IsPpmdLevel(info.level))
            mdrv::CmpUnpack(bytes, 1);
    } catch (const mdrv::CmpStreamError&) {
        // refused: what a damaged container must do
    }
    return 0;
}
