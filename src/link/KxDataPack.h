// Payload buffers of the device link's packets: the bytes of one payload together with the
// header values that travel beside it in the frame.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace mdrv {

// Small set over an enum whose members are numbered 0..31.
template <typename TMember> class KxFlagSet {
public:
    constexpr KxFlagSet() = default;
    constexpr KxFlagSet(std::initializer_list<TMember> members) {
        for (const TMember member : members) {
            Include(member);
        }
    }

    constexpr void Include(TMember member) { bits_ |= Bit(member); }
    constexpr void Exclude(TMember member) { bits_ &= ~Bit(member); }
    constexpr bool Contains(TMember member) const { return (bits_ & Bit(member)) != 0; }
    constexpr bool Empty() const { return bits_ == 0; }
    constexpr void Clear() { bits_ = 0; }

    friend constexpr bool operator==(KxFlagSet, KxFlagSet) = default;

private:
    static constexpr std::uint32_t Bit(TMember member) {
        return std::uint32_t{1} << static_cast<unsigned>(member);
    }

    std::uint32_t bits_ = 0;
};

// Common part of every payload buffer. The engines size a buffer with SetCapacity, fill an
// answer through Buffer and SetLength, and tell the buffer kinds apart by TypeName.
// Invariant: 0 <= ReadPos <= Length <= Capacity == Buffer.size().
class TKxCustomComPackData {
public:
    virtual ~TKxCustomComPackData() = default;

    virtual int GetCapacity() const;
    virtual int FreeSpace() const;
    virtual std::string_view TypeName() const = 0;
    virtual void Clear();
    // Copies the payload and the header values common to all buffers; a derived buffer also
    // copies its own header values when the source is of its kind.
    virtual void Assign(const TKxCustomComPackData& source);

    // Resizes the payload storage (keeping bytes up to n) and clears the buffer.
    void SetCapacity(int n);
    void ResetPositions();
    // Fails beyond the capacity; a read position past the new end is pulled back to it.
    bool SetLength(int n);
    int UnreadCount() const;

    // Writes append at Length and fail, writing nothing, when FreeSpace is too small. Wider
    // numbers go through WriteBuf and ReadBuf as raw host-order bytes.
    bool WriteByte(std::uint8_t value);
    bool WriteBuf(const void* data, int n);
    // Appends the characters without a terminating zero.
    bool WriteText(std::string_view text);

    // Reads consume from ReadPos and fail, consuming and storing nothing, past Length.
    bool ReadByte(std::uint8_t& value);
    bool ReadBuf(void* data, int n);
    bool ReadText(std::string& text, int n);
    // Takes every unread byte; always succeeds.
    bool ReadRest(std::string& text);
    // Takes bytes up to a zero byte (consumed, not stored) or the end; always succeeds.
    bool ReadZText(std::string& text);

    std::uint8_t PackID = 0;
    std::string Buffer;
    int ReadPos = 0;
    int Capacity = 0;
    int CodingReserve = 0;
    int Length = 0;
    int Attr = 0; // 0..15, carried in the frame's flags byte

protected:
    TKxCustomComPackData() = default;
    TKxCustomComPackData(const TKxCustomComPackData&) = default;
    TKxCustomComPackData& operator=(const TKxCustomComPackData&) = default;
};

enum class KxPackFlag {
    pfRequest, // a request that expects an answer
    pfAnswer,
    pfRcvLong, // received with the long-frame bit
    pfEncoded, // payload is, or is to be, scrambled
    pfLong,    // sent as a long frame
};
using KxPackFlags = KxFlagSet<KxPackFlag>;

// Payload buffer of the point-to-point packet engine.
class TKxComPackData : public TKxCustomComPackData {
public:
    // Without the encoded flag the coding reserve is free for payload.
    int FreeSpace() const override;
    std::string_view TypeName() const override { return "TKxComPackData"; }
    void Clear() override;

    std::uint8_t FlagsByte() const;
    void SetFlagsByte(std::uint8_t value);

    KxPackFlags Flags;
};

enum class Kx485PackFlag {
    pf485Request, // carried on the wire as 0x01
    pf485Wire10,  // carried on the wire as 0x10
    // The rest never travel; they are free for the caller's bookkeeping.
    pf485Local2,
    pf485Local3,
    pf485Local4,
    pf485Local5,
};
using Kx485PackFlags = KxFlagSet<Kx485PackFlag>;

// Payload buffer of the RS-485 bus engine; the head values identify the exchange on the bus.
class TKxCom485PackData : public TKxCustomComPackData {
public:
    std::string_view TypeName() const override { return "TKxCom485PackData"; }
    void Clear() override;
    void Assign(const TKxCustomComPackData& source) override;

    std::uint8_t FlagsByte() const;
    void SetFlagsByte(std::uint8_t value);

    Kx485PackFlags Flags;
    std::uint8_t HeadByte1 = 0;
    std::uint8_t HeadByte2 = 0;
    int HeadWord = 0; // 16-bit value
};

} // namespace mdrv
