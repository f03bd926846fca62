// Arbitrary bytes as a PPMd var.G stream. The first three bytes choose the order
// (2 + byte % 15), the model memory (1 + byte % 4 MiB, small so that restarts come
// early) and how many bytes to decode (byte * 64); the rest is the stream. A stream decodes
// to the same bytes, or is refused, every time: nothing of one Decode leaks into the next.
#include "FuzzCheck.h"
#include "model/PpmdG.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace {

// One decoder per parameter pair for the whole run: allocating a model heap costs
// tens of milliseconds under AddressSanitizer, and every Decode must start afresh
// anyway, which reuse puts to the test.
mdrv::PpmdGDecoder& DecoderFor(const mdrv::PpmdGParams& params) {
    static std::map<std::pair<unsigned, unsigned>, std::unique_ptr<mdrv::PpmdGDecoder>> decoders;
    auto& decoder = decoders[{params.order, params.memoryMB}];
    if (!decoder)
        decoder = std::make_unique<mdrv::PpmdGDecoder>(params);
    return *decoder;
}

// The decoded bytes, or nullopt when the stream is refused.
std::optional<std::string> Decode(const mdrv::PpmdGParams& params, std::string_view stream,
                                  std::size_t size) {
    std::string out(size, '\0');
    try {
        DecoderFor(params).Decode(stream, out);
        return out;
    } catch (const mdrv::PpmdGError&) {
        return std::nullopt;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t Settings = 3;
    if (size < Settings)
        return 0;
    const mdrv::PpmdGParams params{2u + data[0] % 15u, 1u + data[1] % 4u};
    const std::size_t outSize = std::size_t{data[2]} * 64;
    const std::string_view stream(reinterpret_cast<const char*>(data) + Settings, size - Settings);
    const std::optional<std::string> first = Decode(params, stream, outSize);
    mdrv::fuzz::Require(Decode(params, stream, outSize) == first);
    return 0;
}
