#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>

namespace mdrv {

// A PPMd var.G stream that cannot be decoded (damaged or not var.G at all).
class PpmdGError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct PpmdGParams {
    unsigned order = 0;    // maximum model order, 2..16
    unsigned memoryMB = 0; // model memory in MiB, 1..256
};

// The 32-bit word in front of a compressed block's var.G stream: bits 0-3 hold the
// order - 1, bits 4-11 the memory in MiB - 1, bits 12 and up the variant letter
// minus 'A' (6). Empty for another variant, or for order 1, which the var.G model
// cannot run (its update step needs a context above the root).
std::optional<PpmdGParams> ParsePpmdGParamWord(std::uint32_t word);

// Decodes raw PPMd var.G streams (Dmitry Shkarin's PPMII model, variant G, with the
// carry-less range coder). The model memory is allocated once, by the constructor.
class PpmdGDecoder {
public:
    // Throws PpmdGError for an order outside 2..16 or a memory size outside 1..256 MiB.
    explicit PpmdGDecoder(PpmdGParams params);
    ~PpmdGDecoder();
    PpmdGDecoder(const PpmdGDecoder&) = delete;
    PpmdGDecoder& operator=(const PpmdGDecoder&) = delete;

    // Decodes one stream from a fresh model into out. Returns out.size(), or fewer
    // bytes when the stream's end marker comes first. Throws PpmdGError when the
    // stream is damaged or would have to be read past its end.
    std::size_t Decode(std::string_view stream, std::span<char> out);

private:
    class Model;
    std::unique_ptr<Model> model_;
};

} // namespace mdrv
