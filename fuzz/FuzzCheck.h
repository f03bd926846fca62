// What the fuzz targets share: a broken invariant, and inputs cut into length-prefixed pieces.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace mdrv::fuzz {

// A broken invariant is a finding: abort so that the fuzzer keeps the input.
inline void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// A length byte and up to that many bytes from the front of `bytes`; nullopt when empty.
inline std::optional<std::string> TakeChunk(std::string_view& bytes) {
    if (bytes.empty()) {
        return std::nullopt;
    }
    const std::size_t length = std::min<std::size_t>(std::uint8_t(bytes[0]), bytes.size() - 1);
    std::string chunk(bytes.substr(1, length));
    bytes.remove_prefix(1 + length);
    return chunk;
}

} // namespace mdrv::fuzz
