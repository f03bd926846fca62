/*
 * Checks the RS-485 bus variant of the packet link against an in-memory port and a virtual clock.
 * BusFrame builds the exact wire bytes a station would send, and each test scripts what the
 * simulated peer delivers once the bus writes its request. Answer installs that script as the
 * port's peer, keyed by the pack ID read back from the written frame, so replies follow whatever
 * ID was sent. The parameterised tables cover the length and wait-code bits of the flags byte, the
 * receive cap, and how an exchange ends on clean, split, foreign, echoed, corrupt or missing
 * answers, checking error codes, reply-error callbacks and elapsed virtual time.
 */
#include "link/KxCom485Pack.h"
#include "PeerScript.h"
#include "link/KxUtils.h"
#include "link/MemoryPort.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace mdrv {
namespace {

using enum Kx485PackFlag;
using namespace std::string_literals;

// Uses each case's name as the test-name suffix, so names in one table must be unique and made
// only of letters, digits and underscores, as GoogleTest requires.
template <typename TCase> std::string NameOf(const testing::TestParamInfo<TCase>& info) {
    return info.param.name;
}

constexpr int SampleHeadWord = 0x1234;
constexpr std::uint8_t SampleHeadByte1 = 0x05;
constexpr std::uint8_t SampleHeadByte2 = 0x06;

// CRC-16 seeded with 0xFFFF over raw bytes; BusFrame runs it over the eight head bytes, from the
// start text through the second head byte.
std::uint16_t CrcOf(std::string_view bytes) {
    return Crc16(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), 0xFFFF);
}

// A bus frame as the wire layout has it: head text, length bits 0..7, pack ID, flags byte
// (request 0x01, length bits 8..10 at 0x0E, 0x10, bus wait code on top), head word, two head
// bytes, CRC-16 over the head, payload.
struct BusFrame {
    std::uint8_t id = 0;
    std::uint8_t flags = 0; // the low five bits, without the length bits
    std::string payload = {};
    int headWord = SampleHeadWord;
    std::uint8_t headByte1 = SampleHeadByte1;
    std::uint8_t headByte2 = SampleHeadByte2;
    // Lets a head announce a length its payload does not have; LengthAboveMaxSkipped announces 300
    // and sends no payload at all.
    int lengthOverride = -1; // announce another length than the payload's

    std::string Bytes() const {
        const int length = lengthOverride >= 0 ? lengthOverride : static_cast<int>(payload.size());
        std::string frame = "h";
        frame += static_cast<char>(length & 0xFF);
        frame += static_cast<char>(id);
        // Bits 8..10 of the length land in bits 1..3 of the flags byte: for 300 (0x12C) the length
        // byte is 0x2C = 44 and (300 >> 7) & 0x0E = 2, so the bits hold 1, as in the ThreeHundred
        // case.
        frame += static_cast<char>(flags | ((length >> 7) & 0x0E));
        frame += static_cast<char>(headWord & 0xFF);
        frame += static_cast<char>(headWord >> 8);
        frame += static_cast<char>(headByte1);
        frame += static_cast<char>(headByte2);
        // The CRC covers the eight bytes so far and goes out low byte first, which makes the head
        // ten bytes long before the payload.
        const std::uint16_t crc = CrcOf(frame);
        frame += static_cast<char>(crc & 0xFF);
        frame += static_cast<char>(crc >> 8);
        return frame + payload;
    }
};

// What a station on the bus answers to the request with the given pack ID.
std::string StationAnswer(std::uint8_t id) {
    // Echoes the pack ID with the request flag clear and a two-byte payload, so a complete answer
    // is twelve bytes.
    return BusFrame{.id = id, .payload = "ok"}.Bytes();
}

using test::Piece;
using test::Script;

// A single delivery; its default 5 ms delay is why most exchange cases end with doneAt 5.
std::vector<Piece> Once(std::string bytes, int delayMs = 5) {
    return {{delayMs, std::move(bytes)}};
}

struct Com485PackTest : testing::Test {
    Com485PackTest() {
        bus.ComPort = &port;
        // With a one-byte start text, a drawn pack ID or CRC byte could pose as a start;
        // fixed IDs keep every case the same on each run.
        bus.AutoPackID = false;
        // Counts each reply error the bus reports; the tables compare this against their expected
        // replyErrors.
        bus.OnSendReplyError = [this](TKxComPack&) { ++replyErrors; };
        request = MakeRequest("\xAA\xBB\xCC");
        request.PackID = 0x42;
    }

    // Clear after PrepareTxData leaves the buffer empty before the request flag, head fields and
    // payload go in; the head fields equal BusFrame's defaults, so station answers built with
    // those defaults pass the header check.
    TKxCom485PackData MakeRequest(std::string_view payload) {
        TKxCom485PackData data;
        bus.PrepareTxData(data);
        data.Clear();
        data.Flags.Include(pf485Request);
        data.HeadWord = SampleHeadWord;
        data.HeadByte1 = SampleHeadByte1;
        data.HeadByte2 = SampleHeadByte2;
        // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros only work in functions
        // returning void.
        EXPECT_TRUE(data.WriteText(payload));
        return data;
    }

    // Byte 2 of a written frame is its pack ID; at() throws on a write shorter than three bytes
    // instead of reading past it.
    static std::uint8_t SentID(std::string_view frame) {
        return static_cast<std::uint8_t>(frame.at(2));
    }

    // Every write from the bus runs the script with that write's pack ID and delivers each piece,
    // so scripted answers carry whichever ID was actually sent.
    void Answer(Script script) {
        port.Peer = [this, script = std::move(script)](std::string_view written) {
            for (const Piece& piece : script(SentID(written))) {
                port.Deliver(piece.bytes, piece.delayMs);
            }
        };
    }

    // Only the first Length bytes of the buffer are payload; anything after them is not compared.
    std::string Payload(const TKxCustomComPackData& data) {
        return data.Buffer.substr(0, static_cast<std::size_t>(data.Length));
    }

    // Virtual time starts at 100000 ms, the write time the pacing test expects for its first
    // request.
    KxVirtualClock clock{100000};
    KxMemoryPort port{clock};
    TKxCom485Pack bus{clock};
    TKxCom485PackData request;
    TKxCom485PackData answer;
    int replyErrors = 0;
};

TEST_F(Com485PackTest, SendsTheFrameByteForByte) {
    bus.BusWaitTime = 750;
    // BusWaitTime 750 gives wait code 4, so the flags byte is 4 << 5 | 0x01 = 0x81; a length of 3
    // needs no high bits.
    ASSERT_TRUE(bus.SendPack(request));
    ASSERT_EQ(port.Writes.size(), 1U);
    // h, length 3, ID, request + wait code 4, head word, head bytes, head CRC, payload.
    EXPECT_EQ(port.Writes[0].Bytes, "\x68\x03\x42\x81\x34\x12\x05\x06\x27\x47\xAA\xBB\xCC"s);
    EXPECT_EQ(bus.LastPackID, 0x42);
}

struct LengthCase {
    const char* name;
    int length;
    bool sent;
    std::uint8_t lengthByte;
    // For 2047 (0x7FF) the length byte is 0xFF and bits 1..3 hold 7; 2048 would need a twelfth
    // bit, so it must not be sent.
    std::uint8_t lengthBits; // bits 1..3 of the flags byte
    friend void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }
};

class Com485PackLengthTest : public Com485PackTest,
                             public testing::WithParamInterface<LengthCase> {};

TEST_P(Com485PackLengthTest, LengthTakesElevenBits) {
    const LengthCase& c = GetParam();
    // The transmit cap sits above 2047, so only the eleven-bit length field can refuse the
    // 2048-byte request.
    bus.MaxTxDataLenShort = 4000;
    TKxCom485PackData big = MakeRequest(std::string(static_cast<std::size_t>(c.length), 'p'));
    ASSERT_EQ(bus.SendPack(big), c.sent);
    if (!c.sent) {
        EXPECT_TRUE(port.Writes.empty());
        return;
    }
    const std::string& frame = port.Writes.at(0).Bytes;
    EXPECT_EQ(frame.size(), static_cast<std::size_t>(1 + 9 + c.length));
    EXPECT_EQ(static_cast<std::uint8_t>(frame[1]), c.lengthByte);
    EXPECT_EQ((static_cast<std::uint8_t>(frame[3]) >> 1) & 0x07, c.lengthBits);
}

INSTANTIATE_TEST_SUITE_P(Cases, Com485PackLengthTest,
                         testing::Values(LengthCase{"Small", 3, true, 3, 0},
                                         LengthCase{"ThreeHundred", 300, true, 44, 1},
                                         LengthCase{"Largest", 2047, true, 0xFF, 7},
                                         LengthCase{"BeyondElevenBits", 2048, false, 0, 0}),
                         NameOf<LengthCase>);

struct WaitCodeCase {
    const char* name;
    int busWaitTime;
    std::uint8_t code;
    friend void PrintTo(const WaitCodeCase& c, std::ostream* os) { *os << c.name; }
};

class Com485PackWaitCodeTest : public Com485PackTest,
                               public testing::WithParamInterface<WaitCodeCase> {};

TEST_P(Com485PackWaitCodeTest, TopBitsOfTheFlagsByte) {
    bus.BusWaitTime = GetParam().busWaitTime;
    ASSERT_TRUE(bus.SendPack(request));
    EXPECT_EQ(static_cast<std::uint8_t>(port.Writes.at(0).Bytes[3]) >> 5, GetParam().code);
}

// Times below 400 give code 0, and each further 100 ms adds one (750 → 4, 1099 → 7); at 1100 the
// code wraps back to 0, since only three bits are kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, Com485PackWaitCodeTest,
    testing::Values(WaitCodeCase{"Below300", 250, 0}, WaitCodeCase{"At300", 300, 0},
                    WaitCodeCase{"JustBelow400", 399, 0}, WaitCodeCase{"At400", 400, 1},
                    WaitCodeCase{"At750", 750, 4}, WaitCodeCase{"At1099", 1099, 7},
                    WaitCodeCase{"WrapsAt1100", 1100, 0}),
    NameOf<WaitCodeCase>);

struct BusExchangeCase {
    const char* name;
    Script script;
    bool ok;
    int lastError;
    int replyErrors;
    int doneAt; // ms after the request went out
    friend void PrintTo(const BusExchangeCase& c, std::ostream* os) { *os << c.name; }
};

class Com485PackExchangeTest : public Com485PackTest,
                               public testing::WithParamInterface<BusExchangeCase> {};

TEST_P(Com485PackExchangeTest, AnswersEndAsExpected) {
    const BusExchangeCase& c = GetParam();
    Answer(c.script);
    EXPECT_EQ(bus.SendReceive(request, answer), c.ok);
    EXPECT_EQ(bus.LastError, c.lastError);
    EXPECT_EQ(replyErrors, c.replyErrors);
    // Measured from the request's write time on the virtual clock: a case that ends at its first
    // delivery reads 5, and one that runs out its budget reads 300.
    EXPECT_EQ(clock.NowMs() - port.Writes.at(0).AtMs, c.doneAt);
    EXPECT_EQ(port.Writes.size(), 1U);
    if (c.ok) {
        EXPECT_EQ(Payload(answer), "ok");
        EXPECT_EQ(answer.HeadWord, SampleHeadWord);
    }
    // After every case the reception budget is still 300 ms, whatever the answer did.
    EXPECT_EQ(bus.WaitTimeOut, 300);
}

// Differs from a station answer only in the second head byte, so the header check, not the pack
// ID, is what rejects it.
std::string ForeignHeader(std::uint8_t id) {
    return BusFrame{.id = id, .payload = "xx", .headByte2 = 0x07}.Bytes();
}

// Another station's frame that differs from the request in one header field only.
std::vector<Piece> ForeignThenMatching(std::uint8_t id, BusFrame foreign) {
    // ID and payload are overwritten, so only the one changed header field makes the frame
    // foreign, and the matching answer follows in the same delivery; the table expects these cases
    // to succeed yet leave LastError at 10.
    foreign.id = id;
    foreign.payload = "xx";
    return Once(foreign.Bytes() + StationAnswer(id));
}

// The request as a half-duplex adapter hears it back: the request flag is still set.
std::string EchoedRequest(std::uint8_t id) {
    return BusFrame{.id = id, .flags = 0x01, .payload = "\xAA\xBB\xCC"}.Bytes();
}

// Flips one bit in byte 8, the CRC's low byte, so the head check fails while every other byte
// stays intact.
std::string WithBadHeadCrc(std::string frame) {
    frame[8] = static_cast<char>(frame[8] ^ 0x01);
    return frame;
}

// An answer carrying another pack ID ends the exchange at once, at 5 ms, with no error code and no
// reply error. An echoed request or a foreign header alone runs out the 300 ms budget with error
// 1. A head whose payload never completes ends at 305: the head arrives at 5, then 300 more pass.
INSTANTIATE_TEST_SUITE_P(
    Cases, Com485PackExchangeTest,
    testing::Values(
        BusExchangeCase{"Clean", [](auto id) { return Once(StationAnswer(id)); }, true, 0, 0, 5},
        BusExchangeCase{"GarbagePrefix",
                        [](auto id) { return Once("\x01\x02zz" + StationAnswer(id)); }, true, 0, 0,
                        5},
        BusExchangeCase{"SplitDelivery",
                        [](auto id) {
                            const std::string frame = StationAnswer(id);
                            // Pieces at 5, 30 and 60 ms: the first four head bytes, then the head
                            // word, head bytes, CRC and first payload byte, then the last payload
                            // byte; the exchange ends when the third piece arrives, at 60.
                            return std::vector<Piece>{{5, frame.substr(0, 4)},
                                                      {30, frame.substr(4, 7)},
                                                      {60, frame.substr(11)}};
                        },
                        true, 0, 0, 60},
        BusExchangeCase{"ForeignHeadWordThenMatching",
                        [](auto id) { return ForeignThenMatching(id, {.headWord = 0x1235}); }, true,
                        10, 0, 5},
        BusExchangeCase{"ForeignHeadByte1ThenMatching",
                        [](auto id) { return ForeignThenMatching(id, {.headByte1 = 0x15}); }, true,
                        10, 0, 5},
        BusExchangeCase{"ForeignHeadByte2ThenMatching",
                        [](auto id) { return ForeignThenMatching(id, {.headByte2 = 0x07}); }, true,
                        10, 0, 5},
        BusExchangeCase{"EchoedRequestThenAnswer",
                        [](auto id) { return Once(EchoedRequest(id) + StationAnswer(id)); }, true,
                        0, 0, 5},
        BusExchangeCase{
            "BadHeadCrcThenGood",
            [](auto id) { return Once(WithBadHeadCrc(StationAnswer(id)) + StationAnswer(id)); },
            true, 0, 0, 5},
        BusExchangeCase{"LengthAboveMaxSkipped",
                        [](auto id) {
                            // The head announces 300 bytes and sends none; a length above the
                            // receive cap makes this head skipped, and the real answer right after
                            // it is taken.
                            return Once(BusFrame{.id = id, .lengthOverride = 300}.Bytes() +
                                        StationAnswer(id));
                        },
                        true, 0, 0, 5},
        // Requests heard on the bus are waited past, up to the end of the budget.
        BusExchangeCase{"OnlyTheEchoedRequest", [](auto id) { return Once(EchoedRequest(id)); },
                        false, 1, 1, 300},
        BusExchangeCase{"ForeignPackID",
                        [](auto id) { return Once(StationAnswer(static_cast<std::uint8_t>(~id))); },
                        false, 0, 0, 5},
        BusExchangeCase{"ForeignHeaderOnly", [](auto id) { return Once(ForeignHeader(id)); }, false,
                        1, 1, 300},
        BusExchangeCase{"Silent", [](auto) { return std::vector<Piece>{}; }, false, 1, 1, 300},
        BusExchangeCase{"PayloadNeverComes",
                        [](auto id) { return Once(StationAnswer(id).substr(0, 11)); }, false, 3, 1,
                        305}),
    NameOf<BusExchangeCase>);

struct BusCapCase {
    const char* name;
    int cap; // MaxRxDataLenShort
    int length;
    bool taken; // that answer, else the short one after it
    friend void PrintTo(const BusCapCase& c, std::ostream* os) { *os << c.name; }
};

class Com485PackCapTest : public Com485PackTest, public testing::WithParamInterface<BusCapCase> {};

// Answers are taken up to the cap, the length's top bits included once the cap is raised.
TEST_P(Com485PackCapTest, AnswersAreTakenUpToTheCap) {
    const BusCapCase& c = GetParam();
    // Raising the cap to 2047 makes the top length bits count: a 256-byte answer is taken at cap
    // 2047 but skipped at cap 255, where the short answer after it is taken instead.
    bus.MaxRxDataLenShort = c.cap;
    const std::string payload(static_cast<std::size_t>(c.length), 'p');
    Answer([&payload](std::uint8_t id) {
        return Once(BusFrame{.id = id, .payload = payload}.Bytes() + StationAnswer(id));
    });
    ASSERT_TRUE(bus.SendReceive(request, answer));
    EXPECT_EQ(Payload(answer), c.taken ? payload : "ok");
}

INSTANTIATE_TEST_SUITE_P(Cases, Com485PackCapTest,
                         testing::Values(BusCapCase{"AtTheCap", 255, 255, true},
                                         BusCapCase{"AboveTheCap", 255, 256, false},
                                         BusCapCase{"RaisedCap255", 2047, 255, true},
                                         BusCapCase{"RaisedCap256", 2047, 256, true},
                                         BusCapCase{"RaisedCapLargest", 2047, 2047, true}),
                         NameOf<BusCapCase>);

TEST_F(Com485PackTest, ForeignFramesCannotHoldTheReceptionBeyondItsBudget) {
    // For ten seconds, frames of another station whose payload follows its head 250 ms
    // later: each payload read succeeds just in time, and only then is the frame found
    // foreign.
    Answer([](std::uint8_t id) {
        const std::string frame =
            BusFrame{.id = id, .payload = std::string(40, 'n'), .headByte2 = 0x07}.Bytes();
        return test::SlowFramesForTenSeconds(frame, 11, 300, 250);
    });
    EXPECT_FALSE(bus.SendReceive(request, answer));
    EXPECT_EQ(bus.LastError, kxeNoHead);
    // The whole reception must end within three times the 300 ms budget, even though foreign
    // frames keep coming for ten seconds.
    EXPECT_LE(clock.NowMs() - port.Writes.at(0).AtMs, 3 * bus.WaitTimeOut);
}

TEST_F(Com485PackTest, AStrayStartByteBeforeTheAnswerCostsNoAnswer) {
    // The stray byte makes the answer's first nine bytes read as a head whose CRC fails; the
    // answer itself starts one byte later.
    Answer([](std::uint8_t id) { return Once("h" + StationAnswer(id)); });
    // Every pack ID is tried because the misread head contains the answer's own ID byte, so
    // whether its CRC fails can differ from one ID to the next.
    for (int id = 0; id <= 255; ++id) {
        SCOPED_TRACE(id);
        request.PackID = static_cast<std::uint8_t>(id);
        ASSERT_TRUE(bus.SendReceive(request, answer));
        EXPECT_EQ(Payload(answer), "ok");
    }
}

TEST_F(Com485PackTest, ReceptionAloneTakesARequestHeardOnTheBus) {
    // A listener that is not in an exchange sees every frame, requests included.
    Answer([](std::uint8_t id) { return Once(EchoedRequest(id)); });
    ASSERT_TRUE(bus.SendPack(request));
    ASSERT_TRUE(bus.ReceivePack(answer));
    EXPECT_TRUE(answer.Flags.Contains(pf485Request));
    EXPECT_EQ(Payload(answer), "\xAA\xBB\xCC");
}

// A successful exchange leaves an earlier error code in place, so LastError alone does not tell
// the outcome of the last call.
TEST_F(Com485PackTest, LastErrorIsNeverReset) {
    bus.LastError = 7;
    Answer([](std::uint8_t id) { return Once(StationAnswer(id)); });
    ASSERT_TRUE(bus.SendReceive(request, answer));
    EXPECT_EQ(bus.LastError, 7);
}

TEST_F(Com485PackTest, WithoutHeaderCheckReceptionTakesForeignFramesButTheExchangeDoesNot) {
    // With the header check off, ReceivePack takes a frame whose second head byte differs, yet
    // SendReceive still rejects it and counts a reply error.
    bus.CheckRcvAttr = false;
    Answer([](std::uint8_t id) { return Once(ForeignHeader(id)); });
    ASSERT_TRUE(bus.SendPack(request));
    ASSERT_TRUE(bus.ReceivePack(answer));
    EXPECT_EQ(answer.HeadByte2, 0x07);

    EXPECT_FALSE(bus.SendReceive(request, answer));
    EXPECT_EQ(replyErrors, 1);
}

struct BusPacingCase {
    const char* name;
    int pause; // ms after the last good reception
    int expectedDelay;
    friend void PrintTo(const BusPacingCase& c, std::ostream* os) { *os << c.name; }
};

class Com485PackPacingTest : public Com485PackTest,
                             public testing::WithParamInterface<BusPacingCase> {};

TEST_P(Com485PackPacingTest, SendWaitsMinIntervalAfterTheLastGoodReception) {
    // The point-to-point intervals play no part on the bus.
    bus.SetMinSendInterval(1000);
    bus.SetMinRcvInterval(1000);
    Answer([](std::uint8_t id) { return Once(StationAnswer(id)); });
    ASSERT_TRUE(bus.SendReceive(request, answer));
    // The first request goes out at 100000, the clock's start, and its answer arrives 5 ms later,
    // at 100005.
    EXPECT_EQ(port.Writes.at(0).AtMs, 100000);

    clock.SleepMs(GetParam().pause);
    const std::int64_t called = clock.NowMs();
    ASSERT_TRUE(bus.SendReceive(request, answer));
    // The next write waits until 20 ms after that answer. With pause 0 it is called at 100005 and
    // writes at 100025, a delay of 20; pause 5 gives 15. Pause 25 calls at 100030, already past
    // that point, so the delay is 0.
    EXPECT_EQ(port.Writes.at(1).AtMs - called, GetParam().expectedDelay);
}

INSTANTIATE_TEST_SUITE_P(Cases, Com485PackPacingTest,
                         testing::Values(BusPacingCase{"AtOnce", 0, 20},
                                         BusPacingCase{"PartlyPast", 5, 15},
                                         BusPacingCase{"Past", 25, 0}),
                         NameOf<BusPacingCase>);

// Every entry point refuses plain point-to-point buffers before any write and without a
// reply-error callback, while NewTxData hands out the bus buffer type.
TEST_F(Com485PackTest, RefusesPointToPointBuffers) {
    TKxComPackData plain;
    bus.PrepareTxData(plain);
    plain.WriteByte(1);
    TKxComPackData plainAnswer;
    EXPECT_FALSE(bus.SendPack(plain));
    EXPECT_FALSE(bus.ReceivePack(plainAnswer));
    EXPECT_FALSE(bus.SendReceive(plain, plainAnswer));
    EXPECT_FALSE(bus.SendReceive(request, plainAnswer));
    EXPECT_TRUE(port.Writes.empty());
    EXPECT_EQ(replyErrors, 0);
    EXPECT_EQ(bus.NewTxData()->TypeName(), "TKxCom485PackData");
}

// A throwing OnBeforeSend hook makes SendReceive return false: the error code set beforehand stays
// 3, and one reply error is reported.
TEST_F(Com485PackTest, ExceptionEndsTheExchangeWithoutAnErrorCode) {
    bus.LastError = 3;
    bus.OnBeforeSend = [](TKxComPack&) { throw 42; };
    EXPECT_FALSE(bus.SendReceive(request, answer));
    EXPECT_EQ(bus.LastError, 3);
    EXPECT_EQ(replyErrors, 1);
}

} // namespace
} // namespace mdrv
