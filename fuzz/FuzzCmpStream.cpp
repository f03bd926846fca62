// Arbitrary bytes as a container file: damage of any kind must end in CmpStreamError,
// never in a crash, a hang or an allocation the file cannot justify. What is read has the
// size the blocks declare and, with two blocks or more, does not depend on the number of
// threads. An input whose first byte is '+' is data instead: packed on one and on two threads
// it gives the same container, which reads back to the data. PPMd blocks are left to
// FuzzPpmdG: their model heap (up to 256 MiB a block) costs tens of milliseconds under
// AddressSanitizer and would starve this target.
#include "FuzzCheck.h"
#include "model/CmpStream.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace {

using mdrv::fuzz::Require;
using Level = mdrv::TCmpCompressionLevel;

// A sound container may still expand enormously (a block of zeros packs ~10000:1), and
// the result is made as large as the blocks claim. The target unpacks only small data,
// which reaches every path (block sizes are the file's own choice) and keeps each run
// short: clearing megabytes of result per input would starve the search.
constexpr std::uint64_t MaxUnpackedSize = 64u << 10;

constexpr std::array kWritableLevels{Level::zlibFastest, Level::zlibNormal, Level::zlibMax,
                                     Level::bzipFastest, Level::bzipNormal, Level::bzipMax};

bool IsPpmdLevel(Level level) {
    return level == Level::ppmNormal || level == Level::ppmMax || level == Level::ppmFastest;
}

// The data of the container, or nullopt when it is refused.
std::optional<std::string> Unpack(std::string_view bytes, unsigned threads) {
    try {
        return mdrv::CmpUnpack(bytes, threads);
    } catch (const mdrv::CmpStreamError&) {
        return std::nullopt;
    }
}

void CheckUnpack(std::string_view bytes) {
    mdrv::CmpContainerInfo info;
    try {
        info = mdrv::CmpInspect(bytes);
    } catch (const mdrv::CmpStreamError&) {
        return; // refused: what a damaged container must do
    }
    if (info.dataSize > MaxUnpackedSize || IsPpmdLevel(info.level)) {
        return;
    }
    const std::optional<std::string> alone = Unpack(bytes, 1);
    Require(!alone || alone->size() == info.dataSize);
    // Threads share out blocks; starting them for a single block would cost most of a run
    // and test nothing more.
    if (info.blockCount >= 2) {
        Require(Unpack(bytes, 2) == alone);
    }
}

void CheckPack(std::string_view data, Level level) {
    const std::string alone = mdrv::CmpPack(data, level, 1);
    Require(mdrv::CmpPack(data, level, 2) == alone);
    const mdrv::CmpContainerInfo info = mdrv::CmpInspect(alone);
    Require(info.level == level && info.dataSize == data.size());
    Require(mdrv::CmpUnpack(alone, 2) == data);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (size >= 2 && bytes[0] == '+') {
        CheckPack(bytes.substr(2), kWritableLevels[data[1] % kWritableLevels.size()]);
    } else {
        CheckUnpack(bytes);
    }
    return 0;
}
