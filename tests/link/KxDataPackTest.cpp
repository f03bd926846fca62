/*
 * Checks the packet buffers. Each is a byte Buffer sized to Capacity, with writes appending at
 * Length and reads advancing ReadPos. Flag sets pack into one wire byte together with a four-bit
 * Attr. The plain pack adds CodingReserve, which counts against free space only when pfEncoded is
 * set. The bus pack adds three head values and its own flag set, and the tests check which fields
 * Clear, SetCapacity and Assign keep. ExpectConsistent checks the shared invariant after the
 * scenarios that change positions.
 */
#include "link/KxDataPack.h"

#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>
#include <string_view>

namespace mdrv {
namespace {

using namespace std::string_literals;
using enum KxPackFlag;
using enum Kx485PackFlag;

// Gives each generated test the row's name field, which gtest requires to be a unique
// identifier-like string.
template <typename TName> std::string NameOf(const testing::TestParamInfo<TName>& info) {
    return info.param.name;
}

// Checks the invariant every operation must keep.
void ExpectConsistent(const TKxCustomComPackData& pack) {
    EXPECT_LE(0, pack.ReadPos);
    EXPECT_LE(pack.ReadPos, pack.Length);
    EXPECT_LE(pack.Length, pack.Capacity);
    // Buffer spans the whole Capacity, not just Length, which is what lets received bytes be
    // copied in before SetLength.
    EXPECT_EQ(pack.Buffer.size(), static_cast<std::size_t>(pack.Capacity));
}

TEST(PackDataConstructionTest, StartsEmptyAndRefusesWrites) {
    TKxComPackData pack;
    TKxCom485PackData busPack;
    // Both kinds are checked through base pointers; SCOPED_TRACE labels any failure with the
    // kind's TypeName.
    for (TKxCustomComPackData* p : {static_cast<TKxCustomComPackData*>(&pack),
                                    static_cast<TKxCustomComPackData*>(&busPack)}) {
        SCOPED_TRACE(std::string(p->TypeName()));
        EXPECT_EQ(p->Capacity, 0);
        EXPECT_EQ(p->Length, 0);
        EXPECT_EQ(p->ReadPos, 0);
        EXPECT_TRUE(p->Buffer.empty());
        // With zero capacity even a single byte does not fit.
        EXPECT_FALSE(p->WriteByte(1));
        ExpectConsistent(*p);
    }
    EXPECT_TRUE(pack.Flags.Empty());
    EXPECT_TRUE(busPack.Flags.Empty());
    EXPECT_EQ(busPack.HeadWord, 0);
    EXPECT_EQ(busPack.HeadByte1, 0);
    EXPECT_EQ(busPack.HeadByte2, 0);
}

// Equality does not depend on the order flags are listed in: {pfAnswer, pfRequest} matches a set
// built the other way round.
TEST(FlagSetTest, IncludeExcludeContains) {
    KxPackFlags flags{pfRequest, pfLong};
    flags.Exclude(pfLong);
    flags.Include(pfAnswer);
    EXPECT_EQ(flags, (KxPackFlags{pfAnswer, pfRequest}));
    EXPECT_TRUE(flags.Contains(pfRequest));
    EXPECT_FALSE(flags.Contains(pfLong));
    flags.Clear();
    EXPECT_TRUE(flags.Empty());
}

// A request buffer as the engine prepares it: ten bytes of room.
class ComPackDataTest : public testing::Test {
protected:
    // Every test starts with ten bytes of room and an empty payload.
    void SetUp() override { pack.SetCapacity(10); }

    // ASSERT inside a helper only returns from the helper, so a failed write still lets the
    // calling test continue.
    void Write(std::string_view bytes) { ASSERT_TRUE(pack.WriteText(bytes)); }

    TKxComPackData pack;
};

// SetCapacity resizes Buffer and keeps its leading bytes: shrinking gives "abcd", and growing to 8
// keeps them. It resets Length, ReadPos, Flags and Attr to zero.
TEST_F(ComPackDataTest, SetCapacityKeepsBytesAndClears) {
    Write("abcdef");
    std::uint8_t skipped = 0;
    ASSERT_TRUE(pack.ReadByte(skipped));
    pack.Flags = {pfRequest, pfEncoded};
    pack.Attr = 5;

    pack.SetCapacity(4);
    EXPECT_EQ(pack.Buffer, "abcd");
    EXPECT_EQ(pack.Length, 0);
    EXPECT_EQ(pack.ReadPos, 0);
    EXPECT_TRUE(pack.Flags.Empty());
    EXPECT_EQ(pack.Attr, 0);
    ExpectConsistent(pack);

    pack.SetCapacity(8);
    EXPECT_EQ(pack.Buffer.substr(0, 4), "abcd");
    ExpectConsistent(pack);
}

// A negative capacity is treated as zero, so nothing fits.
TEST_F(ComPackDataTest, NegativeCapacityIsZero) {
    pack.SetCapacity(-5);
    EXPECT_EQ(pack.GetCapacity(), 0);
    EXPECT_EQ(pack.FreeSpace(), 0);
    ExpectConsistent(pack);
}

// WriteBuf copies the word's bytes in memory order and ReadBuf copies them back, so the round trip
// matches on any byte order. The trailing zero ends the text for ReadZText. After 1+2 bytes are
// read, 3 remain.
TEST_F(ComPackDataTest, WritesAndReadsBackEveryKind) {
    const std::uint16_t word = 0x1234;
    ASSERT_TRUE(pack.WriteByte(0x3A));
    ASSERT_TRUE(pack.WriteBuf(&word, sizeof word));
    ASSERT_TRUE(pack.WriteText("AB"));
    ASSERT_TRUE(pack.WriteByte(0));
    EXPECT_EQ(pack.Length, 6);
    EXPECT_EQ(pack.UnreadCount(), 6);

    std::uint8_t command = 0;
    std::uint16_t readWord = 0;
    std::string text;
    ASSERT_TRUE(pack.ReadByte(command));
    ASSERT_TRUE(pack.ReadBuf(&readWord, sizeof readWord));
    EXPECT_EQ(pack.UnreadCount(), 3);
    ASSERT_TRUE(pack.ReadZText(text));
    EXPECT_EQ(command, 0x3A);
    EXPECT_EQ(readWord, word);
    EXPECT_EQ(text, "AB");
    EXPECT_EQ(pack.UnreadCount(), 0);
    ExpectConsistent(pack);
}

// Writes are all or nothing. With 6 of 10 used, five bytes are refused and leave Length and Buffer
// as they were, and a negative size is refused too. Exactly four bytes fill the pack.
TEST_F(ComPackDataTest, WriteThatDoesNotFitChangesNothing) {
    Write("012345");
    const std::string before = pack.Buffer;
    const std::array<std::uint8_t, 5> five{1, 2, 3, 4, 5};

    EXPECT_FALSE(pack.WriteBuf(five.data(), 5));
    EXPECT_FALSE(pack.WriteText("ABCDE"));
    EXPECT_FALSE(pack.WriteBuf(five.data(), -1));
    EXPECT_EQ(pack.Length, 6);
    EXPECT_EQ(pack.Buffer, before);

    EXPECT_TRUE(pack.WriteBuf(five.data(), 4));
    EXPECT_EQ(pack.FreeSpace(), 0);
    EXPECT_FALSE(pack.WriteByte(9));
    EXPECT_EQ(pack.Length, 10);
}

// A read asking for more than is unread fails without moving ReadPos or touching the output: after
// 1 of 3 bytes, 3 fails but 2 succeeds. A negative count also fails.
TEST_F(ComPackDataTest, ReadPastDataConsumesNothing) {
    Write("xyz");
    std::uint8_t byte = 0;
    ASSERT_TRUE(pack.ReadByte(byte));

    std::array<std::uint8_t, 3> out{};
    std::string text = "untouched";
    EXPECT_FALSE(pack.ReadBuf(out.data(), 3));
    EXPECT_FALSE(pack.ReadText(text, 3));
    EXPECT_FALSE(pack.ReadText(text, -1));
    EXPECT_EQ(text, "untouched");
    EXPECT_EQ(pack.ReadPos, 1);

    EXPECT_TRUE(pack.ReadText(text, 2));
    EXPECT_EQ(text, "yz");
    EXPECT_FALSE(pack.ReadByte(byte));
    EXPECT_EQ(pack.ReadPos, 3);
}

struct FreeSpaceCase {
    const char* name;
    int written;
    bool encoded;
    int codingReserve;
    int expectedFree;
    friend void PrintTo(const FreeSpaceCase& c, std::ostream* os) { *os << c.name; }
};

class ComPackDataFreeSpaceTest : public ComPackDataTest,
                                 public testing::WithParamInterface<FreeSpaceCase> {};

// Free space is Capacity minus Length, minus CodingReserve only when pfEncoded is set, and never
// below zero: 10-5-2 is 3, and 10-9-2 gives 0. The loop shows WriteByte honours exactly that
// limit.
TEST_P(ComPackDataFreeSpaceTest, AcceptsExactlyTheFreeBytes) {
    const FreeSpaceCase& c = GetParam();
    Write(std::string(static_cast<std::size_t>(c.written), 'w'));
    if (c.encoded) {
        pack.Flags.Include(pfEncoded);
    }
    pack.CodingReserve = c.codingReserve;

    EXPECT_EQ(pack.FreeSpace(), c.expectedFree);
    for (int i = 0; i < c.expectedFree; ++i) {
        ASSERT_TRUE(pack.WriteByte(0x55)) << "byte " << i;
    }
    EXPECT_FALSE(pack.WriteByte(0x55));
    EXPECT_EQ(pack.Length, c.written + c.expectedFree);
    ExpectConsistent(pack);
}

INSTANTIATE_TEST_SUITE_P(Cases, ComPackDataFreeSpaceTest,
                         testing::Values(FreeSpaceCase{"PlainIgnoresReserve", 0, false, 2, 10},
                                         FreeSpaceCase{"EncodedKeepsReserve", 0, true, 2, 8},
                                         FreeSpaceCase{"EncodedPartlyWritten", 5, true, 2, 3},
                                         FreeSpaceCase{"ReserveBeyondRoomGivesZero", 9, true, 2, 0},
                                         FreeSpaceCase{"Full", 10, false, 0, 0}),
                         NameOf<FreeSpaceCase>);

struct ZTextCase {
    const char* name;
    std::string bytes;
    int readFirst;
    std::string expectedText;
    int expectedReadPos;
    friend void PrintTo(const ZTextCase& c, std::ostream* os) { *os << c.name; }
};

class ReadZTextTest : public ComPackDataTest, public testing::WithParamInterface<ZTextCase> {};

// ReadZText reads from ReadPos up to the first zero, consumes that zero without storing it, and
// otherwise takes everything to the end. It returns true even with nothing unread, replacing stale
// text with an empty string.
TEST_P(ReadZTextTest, StopsAfterZeroOrAtEnd) {
    const ZTextCase& c = GetParam();
    Write(c.bytes);
    std::string skipped;
    ASSERT_TRUE(pack.ReadText(skipped, c.readFirst));

    std::string text = "stale";
    EXPECT_TRUE(pack.ReadZText(text));
    EXPECT_EQ(text, c.expectedText);
    EXPECT_EQ(pack.ReadPos, c.expectedReadPos);
}

// The s suffix keeps embedded zeros; a plain literal would convert through const char* and stop at
// the first zero. For "A\0B\0" with two bytes already read, the result is "B" and ReadPos 4.
INSTANTIATE_TEST_SUITE_P(Cases, ReadZTextTest,
                         testing::Values(ZTextCase{"ZeroIsConsumedNotStored", "AB\0C"s, 0, "AB", 3},
                                         ZTextCase{"NoZeroTakesToEnd", "AB", 0, "AB", 2},
                                         ZTextCase{"LeadingZero", "\0A"s, 0, "", 1},
                                         ZTextCase{"StartsAtReadPosition", "A\0B\0"s, 2, "B", 4},
                                         ZTextCase{"NothingUnread", "AB", 2, "", 2},
                                         ZTextCase{"EmptyPayload", "", 0, "", 0}),
                         NameOf<ZTextCase>);

struct ReadRestCase {
    const char* name;
    std::string bytes;
    int readFirst;
    std::string expectedRest;
    friend void PrintTo(const ReadRestCase& c, std::ostream* os) { *os << c.name; }
};

class ReadRestTest : public ComPackDataTest, public testing::WithParamInterface<ReadRestCase> {};

// ReadRest returns every unread byte, zeros and tabs included, and leaves ReadPos at Length. It
// returns an empty string when nothing is unread.
TEST_P(ReadRestTest, TakesAllUnreadBytes) {
    const ReadRestCase& c = GetParam();
    Write(c.bytes);
    std::string skipped;
    ASSERT_TRUE(pack.ReadText(skipped, c.readFirst));

    std::string rest = "stale";
    EXPECT_TRUE(pack.ReadRest(rest));
    EXPECT_EQ(rest, c.expectedRest);
    EXPECT_EQ(pack.ReadPos, pack.Length);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadRestTest,
                         testing::Values(ReadRestCase{"PartlyRead", "1.028\t\0x"s, 2, "028\t\0x"s},
                                         ReadRestCase{"FullyRead", "abc", 3, ""},
                                         ReadRestCase{"EmptyPayload", "", 0, ""}),
                         NameOf<ReadRestCase>);

struct SetLengthCase {
    const char* name;
    int n;
    bool accepted;
    int expectedLength;
    int expectedReadPos;
    friend void PrintTo(const SetLengthCase& c, std::ostream* os) { *os << c.name; }
};

// Starts from four bytes written and two of them read.
class SetLengthTest : public ComPackDataTest, public testing::WithParamInterface<SetLengthCase> {
protected:
    // Leaves Length 4 and ReadPos 2 for each row.
    void SetUp() override {
        ComPackDataTest::SetUp();
        Write("abcd");
        std::string skipped;
        ASSERT_TRUE(pack.ReadText(skipped, 2));
    }
};

// SetLength accepts 0 to Capacity and leaves everything unchanged otherwise. A length below
// ReadPos pulls ReadPos down with it, so 1 gives ReadPos 1.
TEST_P(SetLengthTest, KeepsPositionsWithinPayload) {
    const SetLengthCase& c = GetParam();
    EXPECT_EQ(pack.SetLength(c.n), c.accepted);
    EXPECT_EQ(pack.Length, c.expectedLength);
    EXPECT_EQ(pack.ReadPos, c.expectedReadPos);
    ExpectConsistent(pack);
}

INSTANTIATE_TEST_SUITE_P(Cases, SetLengthTest,
                         testing::Values(SetLengthCase{"BeyondCapacity", 11, false, 4, 2},
                                         SetLengthCase{"Negative", -1, false, 4, 2},
                                         SetLengthCase{"UpToCapacity", 10, true, 10, 2},
                                         SetLengthCase{"AboveReadPosition", 3, true, 3, 2},
                                         SetLengthCase{"BelowReadPosition", 1, true, 1, 1},
                                         SetLengthCase{"Zero", 0, true, 0, 0}),
                         NameOf<SetLengthCase>);

// The engine receives by copying into Buffer and then setting the length.
TEST_F(ComPackDataTest, PayloadPlacedInBufferIsReadAfterSetLength) {
    // Replacing three characters with three keeps Buffer's size equal to Capacity, so the
    // invariant holds before SetLength.
    pack.Buffer.replace(0, 3, "\x11\x22\x33");
    ASSERT_TRUE(pack.SetLength(3));
    std::string payload;
    EXPECT_TRUE(pack.ReadRest(payload));
    EXPECT_EQ(payload, "\x11\x22\x33");
}

// FreeSpace returns to the full 10 even though CodingReserve was set, because pfEncoded was
// cleared with the other flags.
TEST_F(ComPackDataTest, ClearEmptiesPayloadFlagsAndAttr) {
    Write("abc");
    pack.Flags = {pfRequest, pfEncoded};
    pack.Attr = 7;
    pack.CodingReserve = 2;

    pack.Clear();
    EXPECT_EQ(pack.Length, 0);
    EXPECT_EQ(pack.ReadPos, 0);
    EXPECT_TRUE(pack.Flags.Empty());
    EXPECT_EQ(pack.Attr, 0);
    EXPECT_EQ(pack.FreeSpace(), 10);
    ExpectConsistent(pack);
}

struct FlagsByteCase {
    const char* name;
    KxPackFlags flags;
    int attr;
    std::uint8_t flagsByte;
    friend void PrintTo(const FlagsByteCase& c, std::ostream* os) { *os << c.name; }
};

class FlagsByteTest : public testing::TestWithParam<FlagsByteCase> {};

// Bits: pfRequest 0x01, pfAnswer 0x02, pfLong 0x10, pfEncoded 0x20. Attr bits 0-3 go to 0x04,
// 0x08, 0x40 and 0x80. Attr 13 (bits 0, 2, 3) gives 0xC4, plus the request bit gives 0xC5.
// pfRcvLong is not encoded.
TEST_P(FlagsByteTest, BuildsWireByte) {
    const FlagsByteCase& c = GetParam();
    TKxComPackData pack;
    pack.Flags = c.flags;
    pack.Attr = c.attr;
    EXPECT_EQ(pack.FlagsByte(), c.flagsByte);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FlagsByteTest,
    testing::Values(
        FlagsByteCase{"RequestWithAttr13", {pfRequest}, 13, 0xC5},
        FlagsByteCase{"Answer", {pfAnswer}, 0, 0x02}, FlagsByteCase{"Long", {pfLong}, 0, 0x10},
        FlagsByteCase{"Encoded", {pfEncoded}, 0, 0x20},
        FlagsByteCase{"ReceivedLongIsNeverSent", {pfRcvLong}, 0, 0x00},
        FlagsByteCase{"AttrBit0", {}, 1, 0x04}, FlagsByteCase{"AttrBit1", {}, 2, 0x08},
        FlagsByteCase{"AttrBit2", {}, 4, 0x40}, FlagsByteCase{"AttrBit3", {}, 8, 0x80},
        FlagsByteCase{"Everything", {pfRequest, pfAnswer, pfRcvLong, pfEncoded, pfLong}, 15, 0xFF}),
    NameOf<FlagsByteCase>);

class SetFlagsByteTest : public testing::TestWithParam<FlagsByteCase> {};

// Decoding replaces all earlier flags and Attr. Bit 0x10 comes back as pfRcvLong, not pfLong, so
// 0xFF gives four flags and Attr 15.
TEST_P(SetFlagsByteTest, ReplacesFlagsAndAttr) {
    const FlagsByteCase& c = GetParam();
    TKxComPackData pack;
    pack.Flags = {pfRequest, pfAnswer, pfRcvLong, pfEncoded, pfLong};
    pack.Attr = 15;

    pack.SetFlagsByte(c.flagsByte);
    EXPECT_EQ(pack.Flags, c.flags);
    EXPECT_EQ(pack.Attr, c.attr);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SetFlagsByteTest,
    testing::Values(FlagsByteCase{"RequestWithAttr13", {pfRequest}, 13, 0xC5},
                    FlagsByteCase{"LongBitIsReceivedLong", {pfAnswer, pfRcvLong}, 0, 0x12},
                    FlagsByteCase{"Encoded", {pfEncoded}, 0, 0x20},
                    FlagsByteCase{"AttrBit0", {}, 1, 0x04}, FlagsByteCase{"AttrBit1", {}, 2, 0x08},
                    FlagsByteCase{"AttrBit2", {}, 4, 0x40}, FlagsByteCase{"AttrBit3", {}, 8, 0x80},
                    FlagsByteCase{"Nothing", {}, 0, 0x00},
                    FlagsByteCase{
                        "Everything", {pfRequest, pfAnswer, pfRcvLong, pfEncoded}, 15, 0xFF}),
    NameOf<FlagsByteCase>);

// Assign takes Capacity, Buffer, Length, ReadPos, PackID, CodingReserve and Attr from the source,
// so the target shrinks from 10 to 6, but the target's own Flags stay.
TEST(ComPackDataAssignTest, CopiesPayloadAndHeaderButNotFlags) {
    TKxComPackData source;
    source.SetCapacity(6);
    ASSERT_TRUE(source.WriteText("abcd"));
    std::string skipped;
    ASSERT_TRUE(source.ReadText(skipped, 1));
    source.PackID = 0x5A;
    source.CodingReserve = 3;
    source.Attr = 9;
    source.Flags = {pfAnswer};

    TKxComPackData target;
    target.SetCapacity(10);
    target.Flags = {pfRequest};
    target.Assign(source);

    EXPECT_EQ(target.PackID, 0x5A);
    EXPECT_EQ(target.Buffer, source.Buffer);
    EXPECT_EQ(target.Capacity, 6);
    EXPECT_EQ(target.Length, 4);
    EXPECT_EQ(target.ReadPos, 1);
    EXPECT_EQ(target.CodingReserve, 3);
    EXPECT_EQ(target.Attr, 9);
    EXPECT_EQ(target.Flags, KxPackFlags{pfRequest});
    ExpectConsistent(target);
}

// A bus buffer with head values and flags that a copy must carry.
class Com485PackDataTest : public testing::Test {
protected:
    // Three bytes of payload plus head values and flags, all nonzero, so any reset or copy is
    // visible.
    void SetUp() override {
        pack.SetCapacity(8);
        ASSERT_TRUE(pack.WriteText("bus"));
        pack.PackID = 0x21;
        pack.HeadWord = 0xBEEF;
        pack.HeadByte1 = 0x12;
        pack.HeadByte2 = 0x34;
        pack.Flags = {pf485Request, pf485Local3};
    }

    TKxCom485PackData pack;
};

TEST_F(Com485PackDataTest, ClearZeroesHeadsAndFlags) {
    pack.Clear();
    EXPECT_EQ(pack.Length, 0);
    EXPECT_EQ(pack.HeadWord, 0);
    EXPECT_EQ(pack.HeadByte1, 0);
    EXPECT_EQ(pack.HeadByte2, 0);
    EXPECT_TRUE(pack.Flags.Empty());
}

// Besides the base fields, SetCapacity zeroes the head word and the bus flags.
TEST_F(Com485PackDataTest, SetCapacityClearsHeads) {
    pack.SetCapacity(4);
    EXPECT_EQ(pack.HeadWord, 0);
    EXPECT_TRUE(pack.Flags.Empty());
    ExpectConsistent(pack);
}

// Calling through a base reference still copies the heads and bus flags when the source is also a
// bus pack.
TEST_F(Com485PackDataTest, AssignThroughBaseCopiesHeadsAndFlags) {
    TKxCom485PackData copy;
    TKxCustomComPackData& target = copy;
    target.Assign(pack);

    EXPECT_EQ(copy.Buffer, pack.Buffer);
    EXPECT_EQ(copy.Length, 3);
    EXPECT_EQ(copy.PackID, 0x21);
    EXPECT_EQ(copy.HeadWord, 0xBEEF);
    EXPECT_EQ(copy.HeadByte1, 0x12);
    EXPECT_EQ(copy.HeadByte2, 0x34);
    EXPECT_EQ(copy.Flags, pack.Flags);
}

// From a plain pack only the base fields come across (capacity 2, empty payload); the bus heads
// and flags are left as they were.
TEST_F(Com485PackDataTest, AssignFromOtherKindKeepsHeads) {
    TKxComPackData other;
    other.SetCapacity(2);
    pack.Assign(other);

    EXPECT_EQ(pack.Capacity, 2);
    EXPECT_EQ(pack.Length, 0);
    EXPECT_EQ(pack.HeadWord, 0xBEEF);
    EXPECT_EQ(pack.Flags, (Kx485PackFlags{pf485Request, pf485Local3}));
    ExpectConsistent(pack);
}

struct BusFlagsCase {
    const char* name;
    Kx485PackFlags flags;
    std::uint8_t flagsByte;
    friend void PrintTo(const BusFlagsCase& c, std::ostream* os) { *os << c.name; }
};

class BusFlagsByteTest : public testing::TestWithParam<BusFlagsCase> {};

// Only pf485Request (0x01) and pf485Wire10 (0x10) reach the byte; the four Local members
// contribute nothing, so all six give 0x11.
TEST_P(BusFlagsByteTest, CarriesOnlyTwoMembers) {
    const BusFlagsCase& c = GetParam();
    TKxCom485PackData pack;
    pack.Flags = c.flags;
    EXPECT_EQ(pack.FlagsByte(), c.flagsByte);
}

INSTANTIATE_TEST_SUITE_P(Cases, BusFlagsByteTest,
                         testing::Values(BusFlagsCase{"Request", {pf485Request}, 0x01},
                                         BusFlagsCase{"Wire10", {pf485Wire10}, 0x10},
                                         BusFlagsCase{
                                             "LocalMembersStayHome",
                                             {pf485Local2, pf485Local3, pf485Local4, pf485Local5},
                                             0x00},
                                         BusFlagsCase{"All",
                                                      {pf485Request, pf485Wire10, pf485Local2,
                                                       pf485Local3, pf485Local4, pf485Local5},
                                                      0x11}),
                         NameOf<BusFlagsCase>);

class BusSetFlagsByteTest : public testing::TestWithParam<BusFlagsCase> {};

// Decoding reads only bits 0x01 and 0x10: 0xEE yields no flags, and 0xFF yields just those two.
TEST_P(BusSetFlagsByteTest, ReplacesFlags) {
    const BusFlagsCase& c = GetParam();
    TKxCom485PackData pack;
    pack.Flags = {pf485Request, pf485Wire10, pf485Local2, pf485Local3, pf485Local4, pf485Local5};
    pack.SetFlagsByte(c.flagsByte);
    EXPECT_EQ(pack.Flags, c.flags);
}

INSTANTIATE_TEST_SUITE_P(Cases, BusSetFlagsByteTest,
                         testing::Values(BusFlagsCase{"Request", {pf485Request}, 0x01},
                                         BusFlagsCase{"Wire10", {pf485Wire10}, 0x10},
                                         BusFlagsCase{"OtherBitsIgnored", {}, 0xEE},
                                         BusFlagsCase{"All", {pf485Request, pf485Wire10}, 0xFF}),
                         NameOf<BusFlagsCase>);

} // namespace
} // namespace mdrv
