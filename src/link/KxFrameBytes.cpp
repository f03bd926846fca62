/*
 * Reads the length field of a point-to-point head and assembles whole point-to-point and bus
 * frames with their CRC.
 */
#include "link/KxFrameBytes.h"

namespace mdrv::frame {

int PackLayout::Length(std::string_view head) const {
    if (longLength) {
        return WordAt(head, startSize);
    }
    const int length = ByteAt(head, startSize);
    // A short length is sent twice as a check: bytes 5 and 5 give 5, while bytes 5 and 6 give -1.
    return length == ByteAt(head, startSize + 1) ? length : -1;
}

std::string BuildPackFrame(std::string_view start, std::uint8_t flags, std::uint8_t packId,
                           std::string_view payload, bool longLength, std::size_t crcFrom) {
    const auto length = static_cast<int>(payload.size());
    std::string frame(start);
    if (longLength) {
        AppendWord(frame, length);
    } else {
        // The cast keeps only the low byte, so a short frame can announce lengths up to 255.
        frame += static_cast<char>(length);
        frame += static_cast<char>(length);
    }
    frame += static_cast<char>(flags);
    frame += static_cast<char>(packId);
    frame += payload;
    AppendWord(frame, CrcOf(std::string_view(frame).substr(crcFrom)));
    return frame;
}

std::string BuildBusFrame(std::string_view start, const BusHead& head, std::string_view payload) {
    const auto length = static_cast<int>(payload.size());
    // Example: a 300-byte payload (0x12C) sends 0x2C as the length byte and 1 << 1 = 0x02 in the
    // flags, which BusLayout::Length reads back as 0x100 | 0x2C.
    const auto flags = static_cast<std::uint8_t>((head.flags & BusLayout::WireFlagBits) |
                                                 (((length >> 8) << 1) & BusLayout::LengthBits) |
                                                 (head.waitCode << 5));
    std::string frame(start);
    frame += static_cast<char>(length & 0xFF);
    frame += static_cast<char>(head.packId);
    frame += static_cast<char>(flags);
    AppendWord(frame, head.headWord);
    frame += static_cast<char>(head.headByte1);
    frame += static_cast<char>(head.headByte2);
    // The CRC covers the start text and the head only; the payload follows it.
    AppendWord(frame, CrcOf(frame));
    frame += payload;
    return frame;
}

} // namespace mdrv::frame
