/*
 * Checks the serial port through a memory port on a virtual clock, so every timing expectation is
 * an exact count of virtual milliseconds. Tests schedule incoming bytes with Deliver and an
 * optional delay, and see written bytes through Peer and Writes. Elapsed measures how far the
 * clock moved during the calls. Parameterised tables cover the edge cases of timeout clamping,
 * port name parsing, the receive limit, count waits, drain waits and single-byte expectation.
 * Single tests cover reads, cancellation and input flushing.
 */
#include "link/KxComPort.h"
#include "link/MemoryPort.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace mdrv {
namespace {

// Uses the row's name field as the generated test name; gtest accepts only letters, digits and
// underscores there, and names must be unique within a suite.
template <typename TCase> std::string NameOf(const testing::TestParamInfo<TCase>& info) {
    return info.param.name;
}

// A port on a virtual clock; Elapsed() is the virtual time the test has taken so far.
class ComPortTest : public testing::Test {
protected:
    // Subtracting Start makes assertions independent of the clock's initial reading, e.g. a clock
    // at 5300 gives 300.
    std::int64_t Elapsed() { return clock.NowMs() - Start; }

    // Brings bytes due now into the own buffer, as a short look at the line does.
    void TakeDueBytes() { port.WaitForData(0); }

    // Returns whatever ReadStr placed in the string, which may be shorter than n if the receive
    // timeout ran out.
    std::string Read(int n) {
        std::string text;
        port.ReadStr(text, n);
        return text;
    }

    static constexpr std::int64_t Start = 5000;
    // The clock must be declared before port: members are initialised in declaration order and
    // port is built from clock.
    KxVirtualClock clock{Start};
    KxMemoryPort port{clock};
};

struct TimeOutCase {
    const char* name;
    int set;
    int expected;
    friend void PrintTo(const TimeOutCase& c, std::ostream* os) { *os << c.name; }
};

class ComPortTimeOutTest : public ComPortTest, public testing::WithParamInterface<TimeOutCase> {};

// Both timeouts start at 300. The table shows the rules: any negative value restores the default,
// zero is kept, and values above 300000 are capped at 300000.
TEST_P(ComPortTimeOutTest, BothSettersClamp) {
    EXPECT_EQ(port.RxTimeOut(), 300);
    EXPECT_EQ(port.TxTimeOut(), 300);
    port.SetRxTimeOut(GetParam().set);
    port.SetTxTimeOut(GetParam().set);
    EXPECT_EQ(port.RxTimeOut(), GetParam().expected);
    EXPECT_EQ(port.TxTimeOut(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ComPortTimeOutTest,
                         testing::Values(TimeOutCase{"NegativeIsDefault", -5, 300},
                                         TimeOutCase{"MinusOneIsDefault", -1, 300},
                                         TimeOutCase{"ZeroKept", 0, 0},
                                         TimeOutCase{"Ordinary", 1234, 1234},
                                         TimeOutCase{"LimitKept", 300000, 300000},
                                         TimeOutCase{"AboveLimitCapped", 400000, 300000}),
                         NameOf<TimeOutCase>);

struct PortNameCase {
    const char* name;
    std::string text;
    int number;
    std::string portName;
    friend void PrintTo(const PortNameCase& c, std::ostream* os) { *os << c.name; }
};

class ComPortNameTest : public ComPortTest, public testing::WithParamInterface<PortNameCase> {};

// The number is first set to 99, so rows expecting 0 prove that a bad name resets it rather than
// leaving the old value.
TEST_P(ComPortNameTest, SelectsTheNumberAfterCom) {
    port.SetComNumber(99);
    port.SetPortName(GetParam().text);
    EXPECT_EQ(port.ComNumber(), GetParam().number);
    EXPECT_EQ(port.PortName(), GetParam().portName);
}

// "COM" is matched in any case, bare digits and a device prefix are accepted, and text after the
// digits is ignored. A blank or sign right after COM, no digits at all, or an oversized number
// gives 0 and an empty name.
INSTANTIATE_TEST_SUITE_P(
    Cases, ComPortNameTest,
    testing::Values(
        PortNameCase{"UpperCase", "COM7", 7, "COM7"}, PortNameCase{"LowerCase", "com7", 7, "COM7"},
        PortNameCase{"DigitsOnly", "7", 7, "COM7"}, PortNameCase{"TwoDigits", "com12", 12, "COM12"},
        PortNameCase{"Empty", "", 0, ""}, PortNameCase{"TrailingText", "Com3 (USB)", 3, "COM3"},
        PortNameCase{"WindowsDevicePrefix", "\\\\.\\COM10", 10, "COM10"},
        PortNameCase{"NoDigitsAfterCom", "COM", 0, ""}, PortNameCase{"NoComNoDigits", "USB", 0, ""},
        PortNameCase{"NumberTooLarge", "COM99999999999", 0, ""},
        PortNameCase{"BlankAfterCom", "COM 5", 0, ""},
        PortNameCase{"SignAfterCom", "COM-5", 0, ""}),
    NameOf<PortNameCase>);

#ifndef _WIN32 // device paths are POSIX names; Windows names its ports by COM number only
// A device path is kept verbatim with number 0; a COM name set afterwards is still normalised.
TEST_F(ComPortTest, DevicePathIsKeptAsItStands) {
    port.SetPortName("/dev/ttyUSB0");
    EXPECT_EQ(port.PortName(), "/dev/ttyUSB0");
    EXPECT_EQ(port.ComNumber(), 0);

    port.SetPortName("com3");
    EXPECT_EQ(port.PortName(), "COM3");
}
#endif

// Six bytes arrive at 50 ms, but a read for ten waits the full 300 ms receive timeout before
// returning the six. ReadExact fails when only six of ten come, and it leaves nothing buffered
// either.
TEST_F(ComPortTest, ShortReadReturnsWhatCameWithinRxTimeOut) {
    port.Deliver("123456", 50);
    std::array<char, 10> buffer{};
    EXPECT_EQ(port.ReadData(buffer.data(), 10), 6);
    EXPECT_EQ(std::string(buffer.data(), 6), "123456");
    EXPECT_EQ(Elapsed(), 300);
    EXPECT_EQ(port.BufferedCount(), 0);

    port.Deliver("abcdef", 50);
    EXPECT_FALSE(port.ReadExact(buffer.data(), 10));
    EXPECT_EQ(port.BufferedCount(), 0);
}

// The read completes at 120 ms, when twelve bytes are present. The two extra stay buffered, so the
// following read of two takes no further time.
TEST_F(ComPortTest, ReadEndsAsSoonAsTheCountIsThereAndKeepsTheRest) {
    port.Deliver("abcd", 40);
    port.Deliver("efghijkl", 120);
    std::string text;
    ASSERT_TRUE(port.ReadStrExact(text, 10));
    EXPECT_EQ(text, "abcdefghij");
    EXPECT_EQ(Elapsed(), 120);
    EXPECT_EQ(port.BufferedCount(), 2);
    EXPECT_EQ(Read(2), "kl");
    EXPECT_EQ(Elapsed(), 120);
}

// A negative count empties the target string and a zero count returns 0; neither waits.
TEST_F(ComPortTest, NonPositiveCountsReadNothingAtOnce) {
    port.Deliver("xyz");
    std::string text = "old";
    EXPECT_EQ(port.ReadStr(text, -3), 0);
    EXPECT_EQ(text, "");
    EXPECT_EQ(port.ReadData(text.data(), 0), 0);
    EXPECT_EQ(Elapsed(), 0);
}

struct OverflowCase {
    const char* name;
    int held;
    int block;
    bool kept;
    friend void PrintTo(const OverflowCase& c, std::ostream* os) { *os << c.name; }
};

class ComPortOverflowTest : public ComPortTest, public testing::WithParamInterface<OverflowCase> {};

// A block is dropped whole when held plus block would reach 5000: 4998+1 is kept, 4999+1 is
// dropped. A single 5000-byte block is dropped even into an empty buffer. The held bytes always
// survive.
TEST_P(ComPortOverflowTest, BlockThatWouldReach5000IsDropped) {
    const OverflowCase& c = GetParam();
    const std::string held(static_cast<std::size_t>(c.held), 'a');
    const std::string block(static_cast<std::size_t>(c.block), 'b');
    port.Deliver(held);
    port.Deliver(block);
    TakeDueBytes();

    const std::string expected = c.kept ? held + block : held;
    ASSERT_EQ(port.BufferedCount(), static_cast<int>(expected.size()));
    EXPECT_EQ(Read(static_cast<int>(expected.size())), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ComPortOverflowTest,
                         testing::Values(OverflowCase{"FillsTo4999", 4998, 1, true},
                                         OverflowCase{"WouldReach5000", 4999, 1, false},
                                         OverflowCase{"LargeBlockFits", 4000, 999, true},
                                         OverflowCase{"LargeBlockWouldReach5000", 4000, 1000,
                                                      false},
                                         OverflowCase{"Single5000Block", 0, 5000, false}),
                         NameOf<OverflowCase>);

struct WaitCase {
    const char* name;
    std::vector<std::pair<int, int>> arrivals; // delay ms, byte count
    int count;
    int timeOut;
    bool expected;
    int expectedElapsed;
    friend void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }
};

class ComPortWaitTest : public ComPortTest, public testing::WithParamInterface<WaitCase> {};

// WaitForCount returns true as soon as count bytes are buffered, and false at the deadline.
TEST_P(ComPortWaitTest, EndsOnCountOrDeadline) {
    const WaitCase& c = GetParam();
    for (const auto& [delay, bytes] : c.arrivals) {
        port.Deliver(std::string(static_cast<std::size_t>(bytes), 'x'), delay);
    }
    EXPECT_EQ(port.WaitForCount(c.count, c.timeOut), c.expected);
    EXPECT_EQ(Elapsed(), c.expectedElapsed);
}

// Ten single bytes, one at each 100 ms step from 100 to 1000.
std::vector<std::pair<int, int>> OneByteEvery100Ms() {
    std::vector<std::pair<int, int>> arrivals;
    for (int at = 100; at <= 1000; at += 100) {
        arrivals.emplace_back(at, 1);
    }
    return arrivals;
}

// A count of 0 still needs one byte. The deadline is fixed at the start, so a trickle of three
// bytes by 300 does not extend it. A byte due exactly at the deadline counts. A zero timeout sees
// only bytes due now, not the one at 5 ms. Timeouts above 300000, or negative ones, fail without
// waiting.
INSTANTIATE_TEST_SUITE_P(
    Cases, ComPortWaitTest,
    testing::Values(WaitCase{"ZeroCountTakesOneByte", {{0, 1}}, 0, 100, true, 0},
                    WaitCase{"CountReachedByLaterBlock", {{30, 2}, {70, 3}}, 5, 300, true, 70},
                    WaitCase{"TooFewBeforeDeadline", {{30, 2}, {400, 3}}, 5, 300, false, 300},
                    WaitCase{"TrickleDoesNotExtendTheWait", OneByteEvery100Ms(), 50, 300, false,
                             300},
                    WaitCase{"ArrivalAtTheDeadlineCounts", {{300, 1}}, 1, 300, true, 300},
                    WaitCase{"ZeroTimeOutSeesOnlyDueBytes", {{0, 1}, {5, 1}}, 2, 0, false, 0},
                    WaitCase{"TimeOutAboveLimitFailsAtOnce", {{0, 1}}, 1, 300001, false, 0},
                    WaitCase{"NegativeTimeOutFailsAtOnce", {{0, 1}}, 1, -1, false, 0}),
    NameOf<WaitCase>);

struct WriteCase {
    const char* name;
    int drainMs; // negative: never drains
    int wait;
    int txTimeOut;
    bool expected;
    int expectedElapsed;
    friend void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }
};

class ComPortWriteTest : public ComPortTest, public testing::WithParamInterface<WriteCase> {};

// Peer receives "frame" in every row, so false means the drain was not seen in time, not that
// nothing was written.
TEST_P(ComPortWriteTest, WaitsForTheDrainAsAsked) {
    const WriteCase& c = GetParam();
    port.DrainMs = c.drainMs;
    port.SetTxTimeOut(c.txTimeOut);
    std::string seen;
    port.Peer = [&seen](std::string_view written) { seen += written; };

    EXPECT_EQ(port.WriteStr("frame", c.wait), c.expected);
    EXPECT_EQ(Elapsed(), c.expectedElapsed);
    EXPECT_EQ(seen, "frame");
}

// Wait 0 returns at once. A negative wait waits up to the transmit timeout. A positive wait waits
// that many ms, so a drain at 200 is missed by a 120 ms wait. A wait above 300000 fails at once,
// yet the bytes still go out.
INSTANTIATE_TEST_SUITE_P(
    Cases, ComPortWriteTest,
    testing::Values(WriteCase{"ZeroDoesNotWait", -1, 0, 300, true, 0},
                    WriteCase{"NegativeSeesDrain", 40, -1, 300, true, 40},
                    WriteCase{"NegativeGivesUpAfterTxTimeOut", -1, -1, 250, false, 250},
                    WriteCase{"PositiveSeesDrain", 40, 120, 300, true, 40},
                    WriteCase{"PositiveGivesUpAfterItsTime", -1, 120, 300, false, 120},
                    WriteCase{"DrainAfterPositiveWait", 200, 120, 300, false, 120},
                    WriteCase{"WaitAboveLimitFails", 0, 300001, 300, false, 0}),
    NameOf<WriteCase>);

// The first write uses wait 0 and so returns without waiting for its drain.
TEST_F(ComPortTest, DrainWaitCountsTheWholeOutput) {
    port.DrainMs = 100;
    ASSERT_TRUE(port.WriteStr("first", 0));
    clock.SleepMs(50);
    // The first block drains at 100, the output only at 150.
    EXPECT_TRUE(port.WriteStr("second", -1));
    EXPECT_EQ(Elapsed(), 150);
}

// A zero-length write succeeds and a negative length fails. Five bytes with room for four are
// refused whole, and none of these failures is recorded in Writes. A single byte fits and is
// recorded as one write.
TEST_F(ComPortTest, WritesThatCannotGoOut) {
    const std::array<char, 5> bytes{'1', '2', '3', '4', '5'};
    EXPECT_TRUE(port.WriteData(bytes.data(), 0, -1));
    EXPECT_FALSE(port.WriteData(bytes.data(), -1, -1));
    port.OutputRoom = 4;
    EXPECT_FALSE(port.WriteData(bytes.data(), 5, -1));
    EXPECT_TRUE(port.Writes.empty());

    EXPECT_TRUE(port.WriteChar(0x7E, -1));
    ASSERT_EQ(port.Writes.size(), 1U);
    EXPECT_EQ(port.Writes[0].Bytes, "\x7E");
}

struct ExpectCase {
    const char* name;
    int rxTimeOut;
    std::string arriving;
    int timeOut;
    bool expected;
    int expectedElapsed;
    friend void PrintTo(const ExpectCase& c, std::ostream* os) { *os << c.name; }
};

class ComPortExpectTest : public ComPortTest, public testing::WithParamInterface<ExpectCase> {};

// ExpectChar waits for one byte, compares it with the given byte and consumes it whether or not it
// matches. The receive timeout is restored afterwards.
TEST_P(ComPortExpectTest, ComparesOneByteAndRestoresRxTimeOut) {
    const ExpectCase& c = GetParam();
    port.SetRxTimeOut(c.rxTimeOut);
    port.Deliver(c.arriving, 10);

    EXPECT_EQ(port.ExpectChar('A', c.timeOut), c.expected);
    EXPECT_EQ(Elapsed(), c.expectedElapsed);
    EXPECT_EQ(port.RxTimeOut(), c.rxTimeOut);
    EXPECT_EQ(port.BufferedCount(), 0);
}

// The byte arrives at 10 ms. With a zero timeOut the receive timeout (80) is used. A zero receive
// timeout is still restored after a 50 ms wait.
INSTANTIATE_TEST_SUITE_P(
    Cases, ComPortExpectTest,
    testing::Values(ExpectCase{"Match", 300, "A", 50, true, 10},
                    ExpectCase{"OtherByteIsConsumed", 300, "B", 50, false, 10},
                    ExpectCase{"NothingWithinGivenTimeOut", 300, "", 50, false, 50},
                    ExpectCase{"ZeroTimeOutUsesRxTimeOut", 80, "", 0, false, 80},
                    ExpectCase{"ZeroRxTimeOutIsRestored", 0, "", 50, false, 50}),
    NameOf<ExpectCase>);

// While cancel is raised, reads return -1 and every other call returns false. None of them moves
// the clock, writes anything or consumes the buffered A.
TEST_F(ComPortTest, RaisedCancelFailsEveryOperationAtOnce) {
    port.Deliver("A");
    TakeDueBytes();
    port.SetCancel(true);
    std::string text;
    char byte = 0;
    EXPECT_TRUE(port.Cancelled());
    EXPECT_EQ(port.ReadData(&byte, 1), -1);
    EXPECT_EQ(port.ReadStr(text, 1), -1);
    EXPECT_FALSE(port.WaitForData(100));
    EXPECT_FALSE(port.ExpectChar('A', 100));
    EXPECT_FALSE(port.WriteStr("x", 0));
    EXPECT_FALSE(port.WriteChar('x', -1));
    EXPECT_TRUE(port.Writes.empty());
    EXPECT_EQ(Elapsed(), 0);
    EXPECT_EQ(port.BufferedCount(), 1);

    // Lowered, it leaves nothing behind that could fail a later wait.
    port.SetCancel(false);
    port.Deliver("B", 50);
    // The A buffered before the cancel is still there and is read ahead of the B that arrives at
    // 50 ms.
    EXPECT_EQ(Read(2), "AB");
    EXPECT_EQ(Elapsed(), 50);
}

TEST_F(ComPortTest, CancelEndsWaitsInProgress) {
    // At runs the callback at a virtual time, which ends the 1000 ms wait at 100 ms.
    port.At(100, [this] { port.SetCancel(true); });
    EXPECT_FALSE(port.WaitForCount(5, 1000));
    EXPECT_EQ(Elapsed(), 100);

    port.SetCancel(false);
    port.DrainMs = -1;
    // At counts from the current time: it is set at 100 and fires at 140. A drain of -1 never
    // completes, so only the cancel can end this write.
    port.At(40, [this] { port.SetCancel(true); });
    EXPECT_FALSE(port.WriteStr("frame", 1000));
    EXPECT_EQ(Elapsed(), 140);
}

// FlushInput drops bytes already buffered and bytes already due ("due" was never taken in), but
// keeps the block scheduled for 50 ms.
TEST_F(ComPortTest, FlushInputDropsWhatHasArrivedButNotWhatIsOnItsWay) {
    port.Deliver("old");
    TakeDueBytes();
    port.Deliver("due");
    port.Deliver("late", 50);

    port.FlushInput();
    EXPECT_EQ(port.BufferedCount(), 0);
    EXPECT_EQ(Read(4), "late");
}

} // namespace
} // namespace mdrv
