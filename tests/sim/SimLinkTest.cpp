/*
 * Checks the simulated device's link as the PC-side engine sees it, on a virtual clock with no
 * real line. SimLine joins a TKxComPack to an in-memory port whose Peer callback hands each write
 * to SimLink::Feed and delivers the returned chunks after their delays. The tests go through each
 * named fault mode, the parsing of fault names, the line time that baud emulation adds, and the
 * answer frames that BuildAnswerFrame makes.
 */
#include "sim/SimLink.h"
#include "link/KxComPack.h"
#include "link/MemoryPort.h"

#include <gtest/gtest.h>

using namespace mdrv;
using namespace mdrv::sim;

namespace {

// The PC's engine as the program sets it up, on an in-memory line to the simulated device.
class SimLine {
public:
    // port_ and pack_ both take clock_, which is declared before them and so is built first. The
    // engine's time-outs and the delivery delays therefore run on the same virtual time.
    explicit SimLine(SimFaults faults, bool emulateBaud = false)
        : port_(clock_), link_(device_, faults, emulateBaud) {
        pack_.StartString = pack_.SendHead = "Data";
        pack_.MaxTxDataLenShort = 245;
        pack_.WaitTimeOut = 400;
        pack_.SetMinRcvInterval(10);
        pack_.ComPort = &port_;
        // Delays add up, so each chunk arrives after the sum of its own delay and those before it.
        // For example, chunks of 5 ms and 3 ms arrive at 5 ms and 8 ms.
        port_.Peer = [this](std::string_view written) {
            int delay = 0;
            std::size_t answered = 0;
            for (const SimChunk& chunk : link_.Feed(written)) {
                delay += chunk.delayMs;
                answered += chunk.bytes.size();
                port_.Deliver(chunk.bytes, delay);
            }
            // A write that gets no answer leaves lastLine_ as it was, so LastLine always describes
            // the last answered request.
            if (answered > 0) {
                lastLine_ = {written.size(), answered, delay};
            }
        };
    }

    // One exchange of a request payload; the answer payload, or nullopt.
    std::optional<std::string> Exchange(std::string_view payload) {
        TKxComPackData request;
        TKxComPackData answer;
        // The request is prepared by the engine, then cleared and flagged as a request before the
        // payload goes in.
        pack_.PrepareTxData(request);
        request.Clear();
        request.Flags.Include(KxPackFlag::pfRequest);
        request.WriteText(payload);
        // Both readings come from the virtual clock, so lastMs_ counts the simulated delays and
        // the engine's waits, not wall time.
        const std::int64_t start = clock_.NowMs();
        const bool ok = pack_.SendReceive(request, answer);
        lastMs_ = clock_.NowMs() - start;
        if (!ok) {
            return std::nullopt;
        }
        std::string rest;
        answer.ReadRest(rest);
        return rest;
    }

    TKxComPack& Pack() { return pack_; }
    std::int64_t LastMs() const { return lastMs_; }

    // The last request that was answered: its bytes, the answer's, and how long the
    // simulated line held the answer back in all.
    struct LineUse {
        // The three fields are summed over every chunk of one answer.
        std::size_t requestBytes = 0;
        std::size_t answerBytes = 0;
        int delayMs = 0;
    };
    LineUse LastLine() const { return lastLine_; }

private:
    KxVirtualClock clock_;
    KxMemoryPort port_;
    SimDevice device_;
    SimLink link_;
    TKxComPack pack_{clock_};
    std::int64_t lastMs_ = 0;
    LineUse lastLine_;
};

const std::string TypeQuery(1, '\x02');
// The length argument is needed because the code begins with a zero byte, which would end a plain
// C-string at length zero.
const std::string TypeCode("\x00\x03\x01\x00", 4);

} // namespace

TEST(SimLink, FaultModesAsTheEngineSeesThem) {
    struct Case {
        const char* fault;
        bool firstAnswered;
        int lastError;
        bool secondAnswered;
    };
    // A missing answer with LastError 0, as for wrong-pack-id, is told apart from a time-out,
    // which reports 1. drop-1 and drop-2 lose the first or the second exchange.
    const Case cases[] = {
        {"none", true, 0, true},           {"bad-crc-first", true, 0, true},
        {"garbage-prefix", true, 0, true}, {"split-bytes", true, 0, true},
        {"silent", false, 1, false},       {"wrong-pack-id", false, 0, false},
        {"drop-1", false, 1, true},        {"drop-2", true, 0, false},
    };
    for (const Case& c : cases) {
        const auto faults = ParseFault(c.fault);
        ASSERT_TRUE(faults.has_value()) << c.fault;
        // Each case gets a fresh line, so no fault state carries over from the case before.
        SimLine line(*faults);
        const auto first = line.Exchange(TypeQuery);
        EXPECT_EQ(first.has_value(), c.firstAnswered) << c.fault;
        if (first) {
            EXPECT_EQ(*first, TypeCode) << c.fault;
        }
        EXPECT_EQ(line.Pack().LastError, c.lastError) << c.fault;
        EXPECT_EQ(line.Exchange(TypeQuery).has_value(), c.secondAnswered) << c.fault;
    }
}

// The read that a write's backup begins with goes unanswered; other requests before it, and
// every read after it, are answered.
TEST(SimLink, DropFirstReadLeavesOnlyTheFirstImageReadUnanswered) {
    const auto faults = ParseFault("drop-first-read");
    ASSERT_TRUE(faults.has_value());
    SimLine line(*faults);
    const std::string gprsRead("\x3A\x05", 2);
    const std::string paramsRead("\x3A\x03\x00", 3);
    EXPECT_TRUE(line.Exchange(TypeQuery).has_value());
    // The first image read goes unanswered; a repeat of the same read is then answered.
    EXPECT_FALSE(line.Exchange(gprsRead).has_value());
    EXPECT_TRUE(line.Exchange(gprsRead).has_value());
    EXPECT_TRUE(line.Exchange(paramsRead).has_value());
}

TEST(SimLink, UnknownFaultNamesAreRefused) {
    // The refused names are an empty name, a zero count, a non-number, a missing count and an
    // unknown word.
    for (const char* text : {"", "drop-0", "drop-x", "drop-", "loud"}) {
        EXPECT_FALSE(ParseFault(text).has_value()) << text;
    }
    // A count of two digits is read whole.
    EXPECT_EQ(ParseFault("drop-12")->nth, 12);
}

// 11 bits a byte at 38400 baud, rounded up to whole milliseconds.
int LineMs(std::size_t bytes) {
    // Adding 38399 before dividing rounds up. For example, 10 bytes give (110000 + 38399) / 38400
    // = 3 ms, where plain division would give 2.
    return static_cast<int>((bytes * 11000 + 38399) / 38400);
}

TEST(SimLink, BaudEmulationTakesTheLineTimeOfTheRequestAndTheAnswer) {
    SimLine line({}, true);
    const auto answer = line.Exchange(std::string("\x3A\x05", 2));
    ASSERT_TRUE(answer.has_value());
    const SimLine::LineUse used = line.LastLine();
    ASSERT_GT(used.requestBytes, 0u);
    ASSERT_GT(used.answerBytes, 0u);
    // To the millisecond: the request's bytes arrive, then the answer's go out.
    EXPECT_EQ(used.delayMs, LineMs(used.requestBytes) + LineMs(used.answerBytes));
    // The exchange can only end after the answer has arrived, so its time is at least the line's
    // delay.
    EXPECT_GE(line.LastMs(), used.delayMs);

    SimLine instant({}, false);
    ASSERT_TRUE(instant.Exchange(std::string("\x3A\x05", 2)).has_value());
    // Without emulation every chunk has zero delay.
    EXPECT_EQ(instant.LastLine().delayMs, 0);
}

TEST(SimLink, BuildsAnswerFramesTheEngineAccepts) {
    const std::string frame = BuildAnswerFrame(0x42, "ab");
    // The string is split after \x42 because a hex escape is greedy and would otherwise swallow
    // "ab".
    EXPECT_EQ(frame.substr(0, 10), std::string("Data\x02\x02\x02\x42"
                                               "ab",
                                               10));
    // Two more bytes follow the ten that are compared.
    EXPECT_EQ(frame.size(), 12u);
}
