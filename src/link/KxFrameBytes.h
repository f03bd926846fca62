// The frames on the device line, byte by byte: where each field of a frame lies, how it is
// read and how a frame is built. The packet engines and the simulated device all go through
// here, so the two ends of the line cannot drift apart. Numbers in frames are little-endian
// and the CRC-16 starts from 0xFFFF.
#pragma once

#include "link/KxUtils.h"
#include "model/CmpEndian.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace mdrv::frame {

inline std::uint8_t ByteAt(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint8_t>(bytes[at]);
}

inline int WordAt(std::string_view bytes, std::size_t at) {
    return LoadLE16(bytes.data() + at);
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

inline constexpr std::size_t CrcSize = 2;

// Bits of the flags byte of a point-to-point frame; bits 2, 3, 6 and 7 carry the attribute.
inline constexpr std::uint8_t RequestBit = 0x01;
inline constexpr std::uint8_t AnswerBit = 0x02;
inline constexpr std::uint8_t LongBit = 0x10;
inline constexpr std::uint8_t EncodedBit = 0x20;

// The start text with which the device and its driver begin every point-to-point frame.
inline constexpr std::string_view DeviceStartText = "Data";

// A point-to-point frame: the start text, the payload length (a byte sent twice, or a word in
// a long frame), the flags byte, the pack ID, the payload, and the CRC-16 of all before it.
struct PackLayout {
    static constexpr std::size_t HeadFields = 4; // length field, flags, pack ID
    static constexpr std::size_t FlagsAt = 2;    // after the start text
    static constexpr std::size_t PackIdAt = 3;

    std::size_t startSize = 0;
    bool longLength = false;

    std::size_t HeadSize() const { return startSize + HeadFields; }
    std::size_t FrameSize(std::size_t length) const { return HeadSize() + length + CrcSize; }
    // The payload length a head announces, or -1 when the two bytes of a short length differ.
    int Length(std::string_view head) const;
    std::uint8_t Flags(std::string_view head) const { return ByteAt(head, startSize + FlagsAt); }
    std::uint8_t PackId(std::string_view head) const { return ByteAt(head, startSize + PackIdAt); }
    // The payload of a whole frame: what lies between its head and its CRC.
    std::string_view Payload(std::string_view frame) const {
        return frame.substr(HeadSize(), frame.size() - HeadSize() - CrcSize);
    }
};

// A whole point-to-point frame. The CRC covers the frame from `crcFrom` on: 0, or the start
// text's size for peers that leave the start text out of it.
std::string BuildPackFrame(std::string_view start, std::uint8_t flags, std::uint8_t packId,
                           std::string_view payload, bool longLength = false,
                           std::size_t crcFrom = 0);

// A frame of the RS-485 bus: the start text, the length's low byte, the pack ID, the flags
// byte (flag bits 0x01 and 0x10, the length's bits 8 to 10 in bits 1 to 3, the bus wait code
// in bits 5 to 7), the head word, head bytes 1 and 2, the CRC-16 of the head, and the payload
// with no CRC of its own.
struct BusLayout {
    static constexpr std::size_t HeadFields = 9;
    static constexpr std::size_t PackIdAt = 1; // after the start text
    static constexpr std::size_t FlagsAt = 2;
    static constexpr std::size_t HeadWordAt = 3;
    static constexpr std::size_t HeadByte1At = 5;
    static constexpr std::size_t HeadByte2At = 6;
    static constexpr std::size_t CrcAt = 7;
    static constexpr std::uint8_t RequestBit = 0x01;
    static constexpr std::uint8_t Wire10Bit = 0x10;
    static constexpr std::uint8_t WireFlagBits = 0x1F; // the flag bits that travel
    static constexpr std::uint8_t LengthBits = 0x0E;

    std::size_t startSize = 0;

    std::size_t HeadSize() const { return startSize + HeadFields; }
    std::size_t FrameSize(std::size_t length) const { return HeadSize() + length; }
    int Length(std::string_view head) const {
        return ByteAt(head, startSize) | ((RawFlags(head) & LengthBits) << 7);
    }
    // The flags byte as sent, length and wait code bits included.
    std::uint8_t RawFlags(std::string_view head) const { return ByteAt(head, startSize + FlagsAt); }
    std::uint8_t PackId(std::string_view head) const { return ByteAt(head, startSize + PackIdAt); }
    int HeadWord(std::string_view head) const { return WordAt(head, startSize + HeadWordAt); }
    std::uint8_t HeadByte1(std::string_view head) const {
        return ByteAt(head, startSize + HeadByte1At);
    }
    std::uint8_t HeadByte2(std::string_view head) const {
        return ByteAt(head, startSize + HeadByte2At);
    }
    bool HeadCrcMatches(std::string_view head) const { return CrcMatches(head, startSize + CrcAt); }
};

// The values of a bus frame's head besides its length.
struct BusHead {
    std::uint8_t packId = 0;
    std::uint8_t flags = 0; // only WireFlagBits are sent
    std::uint8_t waitCode = 0;
    int headWord = 0;
    std::uint8_t headByte1 = 0;
    std::uint8_t headByte2 = 0;
};

// A whole bus frame. The length field has 11 bits: the payload is at most 2047 bytes.
std::string BuildBusFrame(std::string_view start, const BusHead& head, std::string_view payload);

} // namespace mdrv::frame
