/*
 * Keeps one packet's payload in a Buffer sized by SetCapacity, with Length marking the written end
 * and ReadPos the read cursor, and converts the header values beside it to and from the frame's
 * flags byte. Writes check the virtual FreeSpace, so a point-to-point buffer with the encoded flag
 * keeps its coding reserve unused. Reads never pass Length. Each derived buffer maps its own flag
 * set to wire bits.
 */
#include "link/KxDataPack.h"

#include "link/KxFrameBytes.h"

#include <algorithm>

namespace mdrv {

namespace {

// Attr is split over the flags byte: bits 0-1 at 0x04/0x08, bits 2-3 at 0x40/0x80.
constexpr std::uint8_t AttrLowMask = 0x0C;
constexpr std::uint8_t AttrHighMask = 0xC0;

// Example: attr 11 (binary 1011) puts its bits 0-1 at 0x0C and its bit 3 at 0x80, giving 0x8C;
// bits above 3 fall outside both masks and are lost.
std::uint8_t AttrToFlagsBits(int attr) {
    return static_cast<std::uint8_t>(((attr << 2) & AttrLowMask) | ((attr << 4) & AttrHighMask));
}

// Reverses AttrToFlagsBits: 0x8C gives 3 from 0x0C and 8 from 0x80, so 11. The request, answer,
// long and encoded bits lie outside both masks and are ignored.
int AttrFromFlagsBits(std::uint8_t flags) {
    return ((flags & AttrLowMask) >> 2) | ((flags & AttrHighMask) >> 4);
}

} // namespace

int TKxCustomComPackData::GetCapacity() const {
    return Capacity;
}

int TKxCustomComPackData::FreeSpace() const {
    return std::max(0, Capacity - Length);
}

void TKxCustomComPackData::Clear() {
    ResetPositions();
}

void TKxCustomComPackData::Assign(const TKxCustomComPackData& source) {
    PackID = source.PackID;
    Buffer = source.Buffer;
    ReadPos = source.ReadPos;
    Capacity = source.Capacity;
    CodingReserve = source.CodingReserve;
    Length = source.Length;
    Attr = source.Attr;
}

// A negative size gives an empty buffer. The virtual Clear runs here, so a derived buffer's flags
// and head values are reset too.
void TKxCustomComPackData::SetCapacity(int n) {
    Capacity = std::max(0, n);
    Buffer.resize(static_cast<std::size_t>(Capacity));
    Clear();
}

void TKxCustomComPackData::ResetPositions() {
    Length = 0;
    ReadPos = 0;
}

bool TKxCustomComPackData::SetLength(int n) {
    if (n < 0 || n > GetCapacity()) {
        return false;
    }
    Length = n;
    ReadPos = std::min(ReadPos, Length);
    return true;
}

int TKxCustomComPackData::UnreadCount() const {
    return Length - ReadPos;
}

bool TKxCustomComPackData::WriteByte(std::uint8_t value) {
    return WriteBuf(&value, 1);
}

bool TKxCustomComPackData::WriteBuf(const void* data, int n) {
    if (n < 0 || FreeSpace() < n) {
        return false;
    }
    if (n > 0) {
        // Buffer already holds Capacity bytes and Length + n stays within it, so replace
        // overwrites in place and the size does not change. With n zero, data is never touched.
        Buffer.replace(static_cast<std::size_t>(Length), static_cast<std::size_t>(n),
                       static_cast<const char*>(data), static_cast<std::size_t>(n));
        Length += n;
    }
    return true;
}

bool TKxCustomComPackData::WriteText(std::string_view text) {
    // Compared as sizes first, so a text longer than any int cannot wrap the count.
    if (text.size() > static_cast<std::size_t>(FreeSpace())) {
        return false;
    }
    return WriteBuf(text.data(), static_cast<int>(text.size()));
}

bool TKxCustomComPackData::ReadByte(std::uint8_t& value) {
    return ReadBuf(&value, 1);
}

bool TKxCustomComPackData::ReadBuf(void* data, int n) {
    if (n < 0 || n > UnreadCount()) {
        return false;
    }
    if (n > 0) {
        Buffer.copy(static_cast<char*>(data), static_cast<std::size_t>(n),
                    static_cast<std::size_t>(ReadPos));
        ReadPos += n;
    }
    return true;
}

bool TKxCustomComPackData::ReadText(std::string& text, int n) {
    if (n < 0 || n > UnreadCount()) {
        return false;
    }
    text.assign(Buffer, static_cast<std::size_t>(ReadPos), static_cast<std::size_t>(n));
    ReadPos += n;
    return true;
}

bool TKxCustomComPackData::ReadRest(std::string& text) {
    return ReadText(text, UnreadCount());
}

bool TKxCustomComPackData::ReadZText(std::string& text) {
    const auto begin = Buffer.begin() + ReadPos;
    const auto end = Buffer.begin() + Length;
    const auto zero = std::find(begin, end, '\0');
    text.assign(begin, zero);
    // The cursor moves past the zero byte, or to Length when the unread part has none. For
    // example, unread bytes "ab", zero, "c" give "ab" and leave "c" unread.
    ReadPos = static_cast<int>((zero == end ? end : zero + 1) - Buffer.begin());
    return true;
}

int TKxComPackData::FreeSpace() const {
    // Example: Capacity 100, Length 40 and a reserve of 8 leave 52 with the encoded flag and 60
    // without it.
    const int reserve = Flags.Contains(KxPackFlag::pfEncoded) ? CodingReserve : 0;
    return std::max(0, TKxCustomComPackData::FreeSpace() - reserve);
}

void TKxComPackData::Clear() {
    TKxCustomComPackData::Clear();
    Flags.Clear();
    Attr = 0;
}

std::uint8_t TKxComPackData::FlagsByte() const {
    std::uint8_t value = AttrToFlagsBits(Attr);
    if (Flags.Contains(KxPackFlag::pfRequest)) {
        value |= frame::RequestBit;
    }
    if (Flags.Contains(KxPackFlag::pfAnswer)) {
        value |= frame::AnswerBit;
    }
    // pfRcvLong is not consulted, so a buffer filled by SetFlagsByte and sent again goes out
    // without the long bit unless pfLong is set.
    if (Flags.Contains(KxPackFlag::pfLong)) {
        value |= frame::LongBit;
    }
    if (Flags.Contains(KxPackFlag::pfEncoded)) {
        value |= frame::EncodedBit;
    }
    return value;
}

void TKxComPackData::SetFlagsByte(std::uint8_t value) {
    Flags.Clear();
    if ((value & frame::RequestBit) != 0) {
        Flags.Include(KxPackFlag::pfRequest);
    }
    if ((value & frame::AnswerBit) != 0) {
        Flags.Include(KxPackFlag::pfAnswer);
    }
    // A received long-frame bit is kept apart from pfLong, which only the sender sets.
    if ((value & frame::LongBit) != 0) {
        Flags.Include(KxPackFlag::pfRcvLong);
    }
    if ((value & frame::EncodedBit) != 0) {
        Flags.Include(KxPackFlag::pfEncoded);
    }
    Attr = AttrFromFlagsBits(value);
}

void TKxCom485PackData::Clear() {
    TKxCustomComPackData::Clear();
    HeadWord = 0;
    HeadByte1 = 0;
    HeadByte2 = 0;
    Flags.Clear();
}

void TKxCom485PackData::Assign(const TKxCustomComPackData& source) {
    TKxCustomComPackData::Assign(source);
    // A source of another kind leaves this buffer's flags and head values as they were.
    if (const auto* bus = dynamic_cast<const TKxCom485PackData*>(&source)) {
        Flags = bus->Flags;
        HeadByte1 = bus->HeadByte1;
        HeadByte2 = bus->HeadByte2;
        HeadWord = bus->HeadWord;
    }
}

// Only the request flag and the 0x10 flag travel; the local flags are dropped, and Attr is not
// encoded in this byte.
std::uint8_t TKxCom485PackData::FlagsByte() const {
    std::uint8_t value = 0;
    if (Flags.Contains(Kx485PackFlag::pf485Request)) {
        value |= frame::BusLayout::RequestBit;
    }
    if (Flags.Contains(Kx485PackFlag::pf485Wire10)) {
        value |= frame::BusLayout::Wire10Bit;
    }
    return value;
}

void TKxCom485PackData::SetFlagsByte(std::uint8_t value) {
    Flags.Clear();
    if ((value & frame::BusLayout::RequestBit) != 0) {
        Flags.Include(Kx485PackFlag::pf485Request);
    }
    if ((value & frame::BusLayout::Wire10Bit) != 0) {
        Flags.Include(Kx485PackFlag::pf485Wire10);
    }
}

} // namespace mdrv
