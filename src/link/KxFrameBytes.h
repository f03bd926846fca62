// Byte access shared by the frame builders and parsers of the packet engines. Frames are byte
// strings; numbers in them are little-endian and the CRC-16 starts from 0xFFFF.
#pragma once

#include "link/KxUtils.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace mdrv::frame {

inline std::uint8_t ByteAt(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint8_t>(bytes[at]);
}

inline int WordAt(std::string_view bytes, std::size_t at) {
    return ByteAt(bytes, at) | (ByteAt(bytes, at + 1) << 8);
}

inline void AppendWord(std::string& bytes, int value) {
    bytes += static_cast<char>(value & 0xFF);
    bytes += static_cast<char>((value >> 8) & 0xFF);
}

inline std::uint16_t CrcOf(std::string_view bytes) {
    return Crc16(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), 0xFFFF);
}

// The CRC stored after the first `covered` bytes, low byte first, is theirs.
inline bool CrcMatches(std::string_view bytes, std::size_t covered) {
    return WordAt(bytes, covered) == CrcOf(bytes.substr(0, covered));
}

} // namespace mdrv::frame
