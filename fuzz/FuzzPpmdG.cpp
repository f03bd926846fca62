// Arbitrary bytes as a PPMd var.G stream. The first three bytes choose the order
// (2 + byte % 15), the model memory (1 + byte % 4 MiB, small so that restarts come
// early) and how many bytes to decode (byte * 64); the rest is the stream.
#include "model/PpmdG.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t Settings = 3;
    if (size < Settings)
        return 0;
    const mdrv::PpmdGParams params{2u + data[0] % 15u, 1u + data[1] % 4u};
    std::string out(std::size_t{data[2]} * 64, '\0');
    const std::string_view stream(reinterpret_cast<const char*>(data) + Settings, size - Settings);
    try {
        DecoderFor(params).Decode(stream, out);
    } catch (const mdrv::PpmdGError&) {
        // refused: what a damaged stream must do
    }
    return 0;
}
