/*
 * Tests for TKxComPack, an engine that frames requests, writes them to a port and picks out the
 * matching answer. The fixture wires one engine to an in-memory port on a virtual clock. A
 * scripted peer reacts to each written frame by its pack ID and delivers byte pieces after given
 * delays. Timing expectations are read from the virtual clock and from the port's write
 * timestamps. Parameterized suites cover exact frame bytes, buffer sizing, refused sends, answer
 * parsing, retries, send pacing, one-shot timeouts, cancellation, exceptions, and one engine whose
 * frames ride inside another engine's payloads.
 */
#include "link/KxComPack.h"
#include "PeerScript.h"
#include "link/KxUtils.h"
#include "link/MemoryPort.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace mdrv {
namespace {

using enum KxPackFlag;
using namespace std::string_literals;

// Gives each parameterized case its own name as the test-name suffix, so gtest needs these names
// to be unique identifiers within a suite.
template <typename TCase> std::string NameOf(const testing::TestParamInfo<TCase>& info) {
    return info.param.name;
}

// Reads two hex digits every three characters, so the input must keep single-space separators. The
// bound i + 1 < size stops before a lone trailing digit. For example, "44 61" reads 0x44 at i = 0
// and 0x61 at i = 3, then stops at i = 6. An empty string gives no bytes, and a non-hex pair makes
// stoi throw.
std::string Hex(std::string_view hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 3) {
        bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    }
    return bytes;
}

// A frame as the wire layout has it: head text, length (twice, or once as 16 bits), flags,
// pack ID, payload, CRC-16 over all of it, low byte first.
std::string Frame(std::string_view head, std::uint8_t flags, std::uint8_t id,
                  std::string_view payload, bool longFrame = false) {
    // A short frame repeats the length byte, while a long frame writes it low byte then high byte.
    // For example, a 300-byte long payload gives 2C 01 and a 3-byte short payload gives 03 03. A
    // short payload of 256 bytes or more would wrap to its low byte.
    const auto length = static_cast<unsigned>(payload.size());
    std::string frame(head);
    frame += static_cast<char>(length & 0xFF);
    frame += static_cast<char>(longFrame ? length >> 8 : length);
    frame += static_cast<char>(flags);
    frame += static_cast<char>(id);
    frame += payload;
    // The CRC starts from 0xFFFF and covers every byte written so far: head, length bytes, flags,
    // ID and payload.
    const std::uint16_t crc =
        Crc16(reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size(), 0xFFFF);
    frame += static_cast<char>(crc & 0xFF);
    frame += static_cast<char>(crc >> 8);
    return frame;
}

// What the device sends back: a short answer frame.
std::string DeviceAnswer(std::uint8_t id, std::string_view payload = "\x10\x20") {
    // Flags 0x02 mark an answer. The WithoutAnswerFlag case shows that a frame carrying 0x01
    // instead is not taken.
    return Frame("Data", 0x02, id, payload);
}

std::string WithBadCrc(std::string frame) {
    // Flipping the lowest bit of the CRC's high byte spoils the check without changing the frame's
    // length.
    frame.back() = static_cast<char>(frame.back() ^ 0x01);
    return frame;
}

using test::Piece;
using test::Script;

// The engine set up as the data module sets up its device engine, on an in-memory port.
struct ComPackTest : testing::Test {
    // Configuration comes before the request is built, so that MakeRequest sizes the request to
    // this engine's 245-byte limit and coding reserve. Every OnSendReplyError call is counted in
    // replyErrors.
    ComPackTest() {
        ConfigureAsDevPack(pack);
        pack.ComPort = &port;
        pack.OnSendReplyError = [this](TKxComPack&) { ++replyErrors; };
        request = MakeRequest(pack);
    }

    // These values show up in the expectations further down: 400 ms as the wait for an answer, 10
    // ms as the gap after a reception, 245 as the request capacity, and 2 as the reserve copied
    // into prepared buffers.
    static void ConfigureAsDevPack(TKxComPack& engine) {
        engine.StartString = "Data";
        engine.SendHead = "Data";
        engine.MaxTxDataLenShort = 245;
        engine.WaitTimeOut = 400;
        engine.SetCodingReserve(2);
        engine.SetMinRcvInterval(10);
    }

    // PrepareTxData ties the buffer to the engine, which SendPack checks: an unprepared buffer, or
    // one prepared by a Long engine, is refused. The request flag is set after Clear so that it
    // survives. The payload must fit the prepared capacity, or the expectation fails.
    static TKxComPackData MakeRequest(TKxComPack& engine, std::string_view payload = "\x02") {
        TKxComPackData data;
        engine.PrepareTxData(data);
        data.Clear();
        data.Flags.Include(pfRequest);
        EXPECT_TRUE(data.WriteText(payload));
        return data;
    }

    // Pack ID of a request frame with the head "Data".
    static std::uint8_t SentID(std::string_view frame) {
        // The ID sits at index 7, after four head bytes, two length bytes and the flags. This
        // holds for short and long frames alike, because both carry two length bytes.
        return static_cast<std::uint8_t>(frame.at(7));
    }

    void Answer(Script script) {
        // The script is moved into the peer callback. The callback runs for every frame written,
        // so each attempt of a retried exchange gets its own answer.
        port.Peer = [this, script = std::move(script)](std::string_view written) {
            for (const Piece& piece : script(SentID(written))) {
                port.Deliver(piece.bytes, piece.delayMs);
            }
        };
    }

    // Throws if nothing has been written yet.
    std::int64_t SinceFirstWrite() { return clock.NowMs() - port.Writes.at(0).AtMs; }

    std::string Payload(const TKxCustomComPackData& data) {
        // Buffer is sized to the capacity, so only the first Length bytes are payload.
        return data.Buffer.substr(0, static_cast<std::size_t>(data.Length));
    }

    // The clock is declared before the port and the engine, because both take it in their
    // initializers and members are built in declaration order.
    KxVirtualClock clock{100000};
    KxMemoryPort port{clock};
    TKxComPack pack{clock};
    TKxComPackData request;
    TKxComPackData answer;
    int replyErrors = 0;
};

// A fuzz input or a test replays its exchange only when the pack IDs repeat with the seed.
TEST(ComPackIdTest, TheSameSeedDrawsTheSameIds) {
    // Each call builds its own clock, port and engine, so the drawn IDs depend only on the seed.
    // No peer is set, so each send just writes.
    const auto idsOf = [](unsigned seed) {
        KxVirtualClock clock{0};
        KxMemoryPort port{clock};
        TKxComPack pack{clock};
        pack.ComPort = &port;
        pack.SeedPackIds(seed);
        std::vector<std::uint8_t> ids;
        for (int i = 0; i < 8; ++i) {
            TKxComPackData request;
            // The capacity is set by hand to the engine's limit: 128, since the engine is not
            // Long.
            request.SetCapacity(pack.MaxTxDataLen());
            request.WriteText("x");
            EXPECT_TRUE(pack.SendPack(request));
            ids.push_back(pack.LastPackID);
        }
        return ids;
    };
    EXPECT_EQ(idsOf(7), idsOf(7));
    EXPECT_NE(idsOf(7), idsOf(8));
}

TEST(ComPackConstructionTest, PropertiesAfterConstruction) {
    KxVirtualClock clock{777};
    TKxComPack pack{clock};
    EXPECT_EQ(pack.StartString, "h");
    EXPECT_EQ(pack.SendHead, "h");
    EXPECT_EQ(pack.MaxRxDataLenShort, 255);
    EXPECT_EQ(pack.MaxTxDataLenShort, 128);
    EXPECT_EQ(pack.MaxRxDataLenLong, 1024);
    EXPECT_EQ(pack.MaxTxDataLenLong, 1024);
    EXPECT_EQ(pack.MaxRxDataLen(), 255);
    EXPECT_EQ(pack.MaxTxDataLen(), 128);
    EXPECT_FALSE(pack.Long);
    EXPECT_EQ(pack.WaitTimeOut, 300);
    EXPECT_EQ(pack.ComPort, nullptr);
    EXPECT_FALSE(pack.NoCRCOnSendHead);
    EXPECT_TRUE(pack.AutoPackID);
    EXPECT_EQ(pack.Attempts, 1);
    EXPECT_EQ(pack.PackLine, nullptr);
    EXPECT_EQ(pack.CodingReserve(), 0);
    EXPECT_FALSE(pack.RcvFixedLen);
    EXPECT_FALSE(pack.OnBeforeSend || pack.OnAfterSend || pack.OnSendReplyError);
    EXPECT_EQ(pack.MinRcvInterval(), 0);
    EXPECT_EQ(pack.MinSendInterval(), 0);
    EXPECT_EQ(pack.LastError, 0);
    EXPECT_EQ(pack.NextWaitTimeOut, 0);
    EXPECT_EQ(pack.CurrentRequest, nullptr);
    // Both ticks start at the clock's time at construction, 777 here.
    EXPECT_EQ(pack.LastSendTick, 777);
    EXPECT_EQ(pack.LastRcvTick, 777);

    // Long switches both limits over to the long values.
    pack.Long = true;
    EXPECT_EQ(pack.MaxRxDataLen(), 1024);
    EXPECT_EQ(pack.MaxTxDataLen(), 1024);
}

// Expected results: a coding reserve in 0..4 is kept, and any other value becomes 2. Both
// intervals are clamped into 0..1000. For example, -1 gives reserve 2 and interval 0, and 1001
// gives reserve 2 and interval 1000.
struct ClampCase {
    const char* name;
    int value;
    int codingReserve;
    int interval;
    friend void PrintTo(const ClampCase& c, std::ostream* os) { *os << c.name; }
};

class ComPackClampTest : public testing::TestWithParam<ClampCase> {};

TEST_P(ComPackClampTest, SettersKeepTheirRanges) {
    // Built without a clock, since none of the setters under test needs one.
    TKxComPack pack;
    pack.SetCodingReserve(GetParam().value);
    pack.SetMinRcvInterval(GetParam().value);
    pack.SetMinSendInterval(GetParam().value);
    EXPECT_EQ(pack.CodingReserve(), GetParam().codingReserve);
    EXPECT_EQ(pack.MinRcvInterval(), GetParam().interval);
    EXPECT_EQ(pack.MinSendInterval(), GetParam().interval);
}

INSTANTIATE_TEST_SUITE_P(Cases, ComPackClampTest,
                         testing::Values(ClampCase{"Negative", -1, 2, 0},
                                         ClampCase{"Zero", 0, 0, 0}, ClampCase{"Four", 4, 4, 4},
                                         ClampCase{"Five", 5, 2, 5},
                                         ClampCase{"Thousand", 1000, 2, 1000},
                                         ClampCase{"AboveThousand", 1001, 2, 1000}),
                         NameOf<ClampCase>);

// attr goes into the frame's flags byte. The AttributeBits case expects C5 where a plain request
// has 01.
struct FrameCase {
    const char* name;
    bool longFrame;
    bool noCrcOnHead;
    std::uint8_t id;
    int attr;
    std::string payload;
    std::string expectedHex;
    friend void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }
};

class ComPackFrameTest : public ComPackTest, public testing::WithParamInterface<FrameCase> {};

TEST_P(ComPackFrameTest, SendsTheFrameByteForByte) {
    const FrameCase& c = GetParam();
    pack.Long = c.longFrame;
    pack.NoCRCOnSendHead = c.noCrcOnHead;
    // AutoPackID is turned off so the case's own ID is the one sent.
    pack.AutoPackID = false;
    request = MakeRequest(pack, c.payload);
    request.Attr = c.attr;
    request.PackID = c.id;
    // The engine decides the frame kind, whatever the buffer says.
    if (!c.longFrame) {
        // The short case marks the buffer as long beforehand. The later check that pfLong matches
        // longFrame shows the engine resets the flag to the frame kind it sends.
        request.Flags.Include(pfLong);
    }

    ASSERT_TRUE(pack.SendPack(request));
    ASSERT_EQ(port.Writes.size(), 1U);
    EXPECT_EQ(port.Writes[0].Bytes, Hex(c.expectedHex));
    EXPECT_EQ(request.Flags.Contains(pfLong), c.longFrame);
    EXPECT_EQ(pack.LastPackID, c.id);
    // LastSendTick is taken at the moment of the write.
    EXPECT_EQ(pack.LastSendTick, port.Writes[0].AtMs);
}

// In the Short case, 44 61 74 61 is the head "Data", 01 01 the repeated length, 01 the request
// flag, 5A the ID, 02 the payload, and D3 64 the CRC. The Long case has the word length 03 00 and
// flags 11, which add 0x10 to the request bit. NoCrcOnSendHead differs from Short only in the CRC
// bytes.
INSTANTIATE_TEST_SUITE_P(Cases, ComPackFrameTest,
                         testing::Values(FrameCase{"Short", false, false, 0x5A, 0, "\x02",
                                                   "44 61 74 61 01 01 01 5A 02 D3 64"},
                                         FrameCase{"Long", true, false, 0x07, 0, "\x11\x22\x33",
                                                   "44 61 74 61 03 00 11 07 11 22 33 D3 2D"},
                                         FrameCase{"EmptyPayload", false, false, 0x5A, 0, "",
                                                   "44 61 74 61 00 00 01 5A C6 FB"},
                                         FrameCase{"NoCrcOnSendHead", false, true, 0x5A, 0, "\x02",
                                                   "44 61 74 61 01 01 01 5A 02 EF 3B"},
                                         FrameCase{"AttributeBits", false, false, 0x5A, 13,
                                                   "\x3A\x03",
                                                   "44 61 74 61 02 02 C5 5A 3A 03 1A 1A"}),
                         NameOf<FrameCase>);

TEST_F(ComPackTest, NoCrcOnSendHeadStillChecksAnswersFromTheirFirstByte) {
    // NoCRCOnSendHead changes only what is sent. The answer's CRC still covers its head and is
    // accepted.
    pack.NoCRCOnSendHead = true;
    Answer([](std::uint8_t id) { return std::vector<Piece>{{5, DeviceAnswer(id)}}; });
    EXPECT_TRUE(pack.SendReceive(request, answer));
}

// The frames of these tests carry the CRC the engine computes with the same function; this
// answer's CRC bytes (20 19) were worked out apart from it, from the CRC-16 the line uses
// (polynomial 0x1021, initial 0xFFFF, low byte first).
TEST_F(ComPackTest, AnAnswerWithAnIndependentlyComputedCrcIsTaken) {
    pack.AutoPackID = false;
    request.PackID = 7;
    const std::string known = Hex("44 61 74 61 02 02 02 07 10 20 20 19");
    // Confirms first that the Frame helper agrees with the separately known bytes. Otherwise the
    // other tests would only check the CRC against itself.
    ASSERT_EQ(DeviceAnswer(7), known);
    // The same request goes out twice with ID 7. The known frame is taken, and the same frame with
    // one flipped CRC bit is not.
    for (const bool intact : {true, false}) {
        SCOPED_TRACE(intact);
        const std::string frame = intact ? known : WithBadCrc(known);
        Answer([frame](std::uint8_t) { return std::vector<Piece>{{5, frame}}; });
        EXPECT_EQ(pack.SendReceive(request, answer), intact);
        if (intact) {
            EXPECT_EQ(Payload(answer), "\x10\x20");
        }
    }
}

TEST_F(ComPackTest, AutomaticPackIDsNeverRepeatTwiceInARow) {
    // 2000 sends, each of which must draw an ID different from the one before. The drawn ID is
    // also written back into the request and into LastPackID.
    for (int i = 0; i < 2000; ++i) {
        const std::uint8_t before = pack.LastPackID;
        ASSERT_TRUE(pack.SendPack(request));
        const std::uint8_t sent = SentID(port.Writes.back().Bytes);
        ASSERT_NE(sent, before) << "send " << i;
        ASSERT_EQ(request.PackID, sent);
        ASSERT_EQ(pack.LastPackID, sent);
    }
}

TEST_F(ComPackTest, EventsFrameTheSend) {
    std::vector<std::string> calls;
    // OnBeforeSend sees CurrentRequest already set and nothing yet written. OnAfterSend runs once
    // the frame is on the port.
    pack.OnBeforeSend = [&](TKxComPack& sender) {
        EXPECT_EQ(sender.CurrentRequest, &request);
        calls.push_back("before:" + std::to_string(port.Writes.size()));
    };
    pack.OnAfterSend = [&](TKxComPack&) {
        calls.push_back("after:" + std::to_string(port.Writes.size()));
    };
    ASSERT_TRUE(pack.SendPack(request));
    EXPECT_EQ(calls, (std::vector<std::string>{"before:0", "after:1"}));
}

struct PrepareCase {
    const char* name;
    bool longFrame;
    // Capacity is the smaller of the engine's own limit and what the carrier's frame leaves after
    // this engine's 4 head bytes and 6 other frame bytes.
    int carrierMaxTx; // 0: no carrier
    int expectedCapacity;
    friend void PrintTo(const PrepareCase& c, std::ostream* os) { *os << c.name; }
};

class ComPackPrepareTest : public ComPackTest, public testing::WithParamInterface<PrepareCase> {};

TEST_P(ComPackPrepareTest, SizesRequestsToWhatOneFrameCarries) {
    const PrepareCase& c = GetParam();
    // The carrier keeps its short frames, so MaxTxDataLenShort is the limit that applies to it.
    TKxComPack carrier{clock};
    carrier.MaxTxDataLenShort = c.carrierMaxTx;
    pack.Long = c.longFrame;
    pack.PackLine = c.carrierMaxTx != 0 ? &carrier : nullptr;

    const auto data = pack.NewTxData();
    EXPECT_EQ(data->TypeName(), "TKxComPackData");
    EXPECT_EQ(data->Capacity, c.expectedCapacity);
    // The engine's coding reserve of 2 is copied into every buffer it makes.
    EXPECT_EQ(data->CodingReserve, 2);
}

// With LargeCarrier, 255 minus 10 and the engine's own limit both give 245.
INSTANTIATE_TEST_SUITE_P(
    Cases, ComPackPrepareTest,
    testing::Values(PrepareCase{"Short", false, 0, 245}, PrepareCase{"Long", true, 0, 1024},
                    // 4 head bytes + 6 frame bytes + 90 payload bytes fill 100 exactly.
                    PrepareCase{"SmallCarrier", false, 100, 90},
                    PrepareCase{"LargeCarrier", false, 255, 245}),
    NameOf<PrepareCase>);

struct RefusalCase {
    const char* name;
    // Sets the case up and sends; the fixture's engine and port are fresh.
    std::function<bool(ComPackTest&)> send;
    friend void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }
};

class ComPackRefusalTest : public ComPackTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(ComPackRefusalTest, RefusedRequestsWriteNothing) {
    // A known LastPackID shows that a refused send draws no new ID. LastError staying 0 shows that
    // a refusal is not counted as a reception error.
    pack.LastPackID = 0x33;
    EXPECT_FALSE(GetParam().send(*this));
    EXPECT_TRUE(port.Writes.empty());
    EXPECT_EQ(pack.LastPackID, 0x33);
    EXPECT_EQ(pack.LastError, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ComPackRefusalTest,
                         testing::Values(RefusalCase{"OtherBufferKind",
                                                     [](ComPackTest& t) {
                                                         // A buffer of another type is refused, even though
                                                         // this engine prepared it and it has a payload.
                                                         TKxCom485PackData bus;
                                                         t.pack.PrepareTxData(bus);
                                                         bus.WriteByte(0x02);
                                                         return t.pack.SendPack(bus);
                                                     }},
                                         RefusalCase{"NoPort",
                                                     [](ComPackTest& t) {
                                                         t.pack.ComPort = nullptr;
                                                         return t.pack.SendPack(t.request);
                                                     }},
                                         RefusalCase{"UnpreparedBuffer",
                                                     [](ComPackTest& t) {
                                                         TKxComPackData raw;
                                                         return t.pack.SendPack(raw);
                                                     }},
                                         RefusalCase{"PreparedByLargerEngine",
                                                     [](ComPackTest& t) {
                                                         // A default engine set to Long prepares the buffer
                                                         // for 1024 bytes, which is more than this engine's
                                                         // 245.
                                                         TKxComPack other;
                                                         other.Long = true;
                                                         TKxComPackData large =
                                                             ComPackTest::MakeRequest(other);
                                                         return t.pack.SendPack(large);
                                                     }},
                                         RefusalCase{"Encoded",
                                                     [](ComPackTest& t) {
                                                         t.request.Flags.Include(pfEncoded);
                                                         return t.pack.SendPack(t.request);
                                                     }},
                                         RefusalCase{"PayloadBeyondTheLengthByte",
                                                     [](ComPackTest& t) {
                                                         // Raising the limit to 300 lets 256 bytes into the
                                                         // buffer, but the single length byte of a short
                                                         // frame holds at most 255.
                                                         t.pack.MaxTxDataLenShort = 300;
                                                         TKxComPackData big =
                                                             ComPackTest::MakeRequest(
                                                                 t.pack, std::string(256, 'x'));
                                                         return t.pack.SendPack(big);
                                                     }}),
                         NameOf<RefusalCase>);

struct ExchangeCase {
    const char* name;
    Script script;
    bool ok;
    std::string payload; // of the accepted answer
    int lastError;
    int replyErrors;
    // Measured from the first write to the clock's time when SendReceive returns.
    int doneAt; // ms after the request went out
    friend void PrintTo(const ExchangeCase& c, std::ostream* os) { *os << c.name; }
};

class ComPackExchangeTest : public ComPackTest, public testing::WithParamInterface<ExchangeCase> {};

TEST_P(ComPackExchangeTest, AnswersEndAsExpected) {
    const ExchangeCase& c = GetParam();
    Answer(c.script);

    // Each case makes exactly one write, because the fixture keeps a single attempt.
    EXPECT_EQ(pack.SendReceive(request, answer), c.ok);
    EXPECT_EQ(pack.LastError, c.lastError);
    EXPECT_EQ(replyErrors, c.replyErrors);
    EXPECT_EQ(SinceFirstWrite(), c.doneAt);
    EXPECT_EQ(port.Writes.size(), 1U);
    if (c.ok) {
        EXPECT_EQ(Payload(answer), c.payload);
        EXPECT_EQ(answer.PackID, request.PackID);
    }
    if (c.lastError != 0) {
        // A failed reception leaves nothing of the frames it rejected.
        EXPECT_EQ(answer.Length, 0);
    }
    // WaitTimeOut is back at 400 after every case, and LastRcvTick is set at the end of reception
    // even when it fails.
    EXPECT_EQ(pack.WaitTimeOut, 400);
    EXPECT_EQ(pack.LastRcvTick, clock.NowMs());
}

std::vector<Piece> Once(std::string bytes, int delayMs = 5) {
    // A single piece delivered 5 ms after the write, unless another delay is given.
    return {{delayMs, std::move(bytes)}};
}

std::vector<Piece> ByteByByte(const std::string& bytes) {
    // Byte i arrives at i + 1 ms. The 12-byte default answer therefore completes at 12 ms, which
    // is the ByteByByte case's doneAt.
    std::vector<Piece> pieces;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        pieces.push_back({static_cast<int>(i + 1), bytes.substr(i, 1)});
    }
    return pieces;
}

// Head bytes first, the rest of the answer later.
std::vector<Piece> Trickle(std::uint8_t id, int restAt) {
    // The first 5 bytes are "Data" and the first length byte, at 100 ms. With WaitTimeOut 400, the
    // rest is still taken at 600 ms, but at 900 ms the exchange gives up at 800, two waits in.
    const std::string frame = DeviceAnswer(id);
    return {{100, frame.substr(0, 5)}, {restAt, frame.substr(5)}};
}

std::string HeadOnly(std::uint8_t id) {
    // Keeps the 8 bytes from the head through the ID, with no payload and no CRC.
    // PayloadNeverComes fails at 405 ms, 5 ms for arrival plus one 400 ms wait, with LastError 3.
    return DeviceAnswer(id).substr(0, 8);
}

// Failures split into kinds. A silent port, only bad CRCs, or only encoded frames end with
// LastError 1 and one reply error at 400 ms. A frame without the answer flag ends at once with a
// reply error but LastError 0. A foreign pack ID or a long bit in a short answer ends at once with
// neither.
INSTANTIATE_TEST_SUITE_P(
    Cases, ComPackExchangeTest,
    testing::Values(
        ExchangeCase{"Clean", [](auto id) { return Once(DeviceAnswer(id)); }, true, "\x10\x20", 0,
                     0, 5},
        ExchangeCase{"GarbagePrefix",
                     [](auto id) { return Once("\xFFxyzDatDat" + DeviceAnswer(id)); }, true,
                     "\x10\x20", 0, 0, 5},
        ExchangeCase{"StartTextSplitAcrossReads",
                     [](auto id) {
                         const std::string frame = DeviceAnswer(id);
                         return std::vector<Piece>{{5, "zzzzzzDa"}, {20, frame.substr(2)}};
                     },
                     true, "\x10\x20", 0, 0, 20},
        ExchangeCase{"ByteByByte", [](auto id) { return ByteByByte(DeviceAnswer(id)); }, true,
                     "\x10\x20", 0, 0, 12},
        ExchangeCase{"DifferingLengthBytesSkipped",
                     [](auto id) { return Once("Data\x02\x03\x02"s + DeviceAnswer(id)); }, true,
                     "\x10\x20", 0, 0, 5},
        ExchangeCase{
            "BadCrcThenGood",
            [](auto id) { return Once(WithBadCrc(DeviceAnswer(id, "bad")) + DeviceAnswer(id)); },
            true, "\x10\x20", 0, 0, 5},
        ExchangeCase{
            "EncodedSkipped",
            [](auto id) { return Once(Frame("Data", 0x22, id, "enc") + DeviceAnswer(id)); }, true,
            "\x10\x20", 0, 0, 5},
        ExchangeCase{"EmptyPayload", [](auto id) { return Once(DeviceAnswer(id, "")); }, true, "",
                     0, 0, 5},
        ExchangeCase{"OneExtraPassWhileBytesTrickleIn", [](auto id) { return Trickle(id, 600); },
                     true, "\x10\x20", 0, 0, 600},
        ExchangeCase{"Silent", [](auto) { return std::vector<Piece>{}; }, false, "", 1, 1, 400},
        ExchangeCase{"BadCrcOnly", [](auto id) { return Once(WithBadCrc(DeviceAnswer(id))); },
                     false, "", 1, 1, 400},
        ExchangeCase{"EncodedOnly", [](auto id) { return Once(Frame("Data", 0x22, id, "e")); },
                     false, "", 1, 1, 400},
        ExchangeCase{"TrickleBeyondTheExtraPass", [](auto id) { return Trickle(id, 900); }, false,
                     "", 1, 1, 800},
        ExchangeCase{"PayloadNeverComes", [](auto id) { return Once(HeadOnly(id)); }, false, "", 3,
                     1, 405},
        ExchangeCase{"WithoutAnswerFlag",
                     [](auto id) { return Once(Frame("Data", 0x01, id, "\x10\x20")); }, false, "",
                     0, 1, 5},
        ExchangeCase{"ForeignPackID",
                     [](auto id) { return Once(DeviceAnswer(static_cast<std::uint8_t>(id + 1))); },
                     false, "", 0, 0, 5},
        ExchangeCase{"LongBitInAnswer",
                     [](auto id) { return Once(Frame("Data", 0x12, id, "\x10\x20")); }, false, "",
                     0, 0, 5}),
    NameOf<ExchangeCase>);

TEST_F(ComPackTest, LongFramesUseTheWordLengthAndItsLimit) {
    pack.Long = true;
    request = MakeRequest(pack);
    // A head announcing 2000 bytes, beyond MaxRxDataLenLong, is passed over.
    Answer([](std::uint8_t id) {
        // D0 07 announces 2000 bytes, low byte first. The head is followed by no payload, only the
        // real long frame, whose 300-byte payload is more than a short frame can carry.
        const std::string oversized = "Data\xD0\x07\x02"s + static_cast<char>(id);
        return Once(oversized + Frame("Data", 0x02, id, std::string(300, 'p'), true));
    });
    ASSERT_TRUE(pack.SendReceive(request, answer));
    EXPECT_EQ(Payload(answer), std::string(300, 'p'));
}

struct CapCase {
    const char* name;
    int cap;    // MaxRxDataLenShort
    // The 255-byte frame comes first. If it is passed over, the 2-byte default answer right after
    // it is taken.
    bool taken; // the 255-byte answer, else the short one after it
    friend void PrintTo(const CapCase& c, std::ostream* os) { *os << c.name; }
};

class ComPackCapTest : public ComPackTest, public testing::WithParamInterface<CapCase> {};

// A short frame's one length byte says at most 255: that answer is taken up to the cap and
// with any cap above it, and passed over below it.
TEST_P(ComPackCapTest, TheLargestShortAnswerIsTakenWhereTheCapAllowsIt) {
    const CapCase& c = GetParam();
    pack.MaxRxDataLenShort = c.cap;
    Answer([](std::uint8_t id) {
        return Once(Frame("Data", 0x02, id, std::string(255, 'p')) + DeviceAnswer(id));
    });
    ASSERT_TRUE(pack.SendReceive(request, answer));
    EXPECT_EQ(Payload(answer), c.taken ? std::string(255, 'p') : "\x10\x20");
}

INSTANTIATE_TEST_SUITE_P(Cases, ComPackCapTest,
                         testing::Values(CapCase{"AtTheCap", 255, true},
                                         CapCase{"BelowTheCap", 254, false},
                                         CapCase{"CapRaised", 1024, true}),
                         NameOf<CapCase>);

struct AttemptCase {
    const char* name;
    int attempts;
    // One letter per expected write. The plan's length is also the number of writes the test
    // expects.
    std::string plan; // per attempt: S silent, F foreign pack ID, G good answer
    bool ok;
    int lastError;
    int replyErrors;
    friend void PrintTo(const AttemptCase& c, std::ostream* os) { *os << c.name; }
};

class ComPackAttemptTest : public ComPackTest, public testing::WithParamInterface<AttemptCase> {};

TEST_P(ComPackAttemptTest, RetriesUntilAnsweredOrOutOfAttempts) {
    const AttemptCase& c = GetParam();
    pack.Attempts = c.attempts;
    Answer([this, plan = c.plan](std::uint8_t id) {
        // The number of writes so far picks this attempt's letter. plan.at throws if the engine
        // writes more often than the plan allows.
        switch (plan.at(port.Writes.size() - 1)) {
        case 'G':
            return Once(DeviceAnswer(id));
        case 'F':
            // Flipping the top bit gives an ID that never equals the sent one.
            return Once(DeviceAnswer(static_cast<std::uint8_t>(id ^ 0x80)));
        default:
            return std::vector<Piece>{};
        }
    });

    EXPECT_EQ(pack.SendReceive(request, answer), c.ok);
    EXPECT_EQ(port.Writes.size(), c.plan.size());
    EXPECT_EQ(pack.LastError, c.lastError);
    EXPECT_EQ(replyErrors, c.replyErrors);
}

// NoAttempts writes nothing but still counts a reply error. LastError and the reply-error callback
// follow only the last attempt: ForeignThenSilent ends with 1 and 1, SilentThenForeign with 0 and
// 0.
INSTANTIATE_TEST_SUITE_P(Cases, ComPackAttemptTest,
                         testing::Values(AttemptCase{"NoAttempts", 0, "", false, 0, 1},
                                         AttemptCase{"OneSilent", 1, "S", false, 1, 1},
                                         AttemptCase{"AllSilent", 3, "SSS", false, 1, 1},
                                         AttemptCase{"SecondAnswers", 3, "SG", true, 0, 0},
                                         AttemptCase{"ForeignTwice", 2, "FF", false, 0, 0},
                                         AttemptCase{"ForeignThenSilent", 2, "FS", false, 1, 1},
                                         AttemptCase{"SilentThenForeign", 2, "SF", false, 0, 0}),
                         NameOf<AttemptCase>);

struct PacingCase {
    const char* name;
    int minSend;
    int minRcv;
    int pause; // ms between the end of the first exchange and the second call
    int expectedDelay;
    friend void PrintTo(const PacingCase& c, std::ostream* os) { *os << c.name; }
};

class ComPackPacingTest : public ComPackTest, public testing::WithParamInterface<PacingCase> {};

TEST_P(ComPackPacingTest, SendWaitsForBothIntervals) {
    const PacingCase& c = GetParam();
    pack.SetMinSendInterval(c.minSend);
    pack.SetMinRcvInterval(c.minRcv);
    Answer([](std::uint8_t id) { return Once(DeviceAnswer(id)); });
    ASSERT_TRUE(pack.SendReceive(request, answer));
    // The first answer arrives 5 ms after its write, so both ticks are known for the second call.
    ASSERT_EQ(pack.LastRcvTick, port.Writes[0].AtMs + 5);

    clock.SleepMs(c.pause);
    const std::int64_t called = clock.NowMs();
    ASSERT_TRUE(pack.SendReceive(request, answer));
    EXPECT_EQ(port.Writes.at(1).AtMs - called, c.expectedDelay);
}

// The expected delay is the larger of what is left of each interval. For example, AfterSend gives
// 100 - 5 = 95, since the first write was 5 ms before the reception. ReceptionPartlyPast gives 10
// - 4 = 6. ReceptionLarger gives 8 - 5 = 3 against 10, so 10.
INSTANTIATE_TEST_SUITE_P(Cases, ComPackPacingTest,
                         testing::Values(PacingCase{"None", 0, 0, 0, 0},
                                         PacingCase{"AfterReception", 0, 10, 0, 10},
                                         PacingCase{"ReceptionPartlyPast", 0, 10, 4, 6},
                                         PacingCase{"ReceptionLongPast", 0, 10, 20, 0},
                                         PacingCase{"AfterSend", 100, 0, 0, 95},
                                         PacingCase{"SendLongPast", 100, 0, 200, 0},
                                         PacingCase{"LargerOfBoth", 100, 10, 0, 95},
                                         PacingCase{"ReceptionLarger", 8, 10, 0, 10}),
                         NameOf<PacingCase>);

TEST_F(ComPackTest, NextWaitTimeOutCoversEveryAttemptOfOneExchangeOnly) {
    pack.Attempts = 2;
    pack.NextWaitTimeOut = 1500;
    // No peer is set, so both attempts go unanswered.
    ASSERT_FALSE(pack.SendReceive(request, answer));
    ASSERT_EQ(port.Writes.size(), 2U);
    // 1500 ms for the first answer, then MinRcvInterval before the second attempt.
    EXPECT_EQ(port.Writes[1].AtMs - port.Writes[0].AtMs, 1510);
    EXPECT_EQ(clock.NowMs() - port.Writes[1].AtMs, 1500);
    EXPECT_EQ(pack.NextWaitTimeOut, 0);
    EXPECT_EQ(pack.WaitTimeOut, 400);
    // The port keeps the last wait it was given, while the engine's own values are reset for the
    // next exchange.
    EXPECT_EQ(port.RxTimeOut(), 1500);

    pack.Attempts = 1;
    ASSERT_FALSE(pack.SendReceive(request, answer));
    // The next exchange falls back to the 400 ms WaitTimeOut.
    EXPECT_EQ(clock.NowMs() - port.Writes[2].AtMs, 400);
}

TEST_F(ComPackTest, NextWaitTimeOutSurvivesAnExchangeWithoutReception) {
    pack.NextWaitTimeOut = 1500;
    // An encoded request is refused before any reception, so the one-shot timeout is not used up.
    request.Flags.Include(pfEncoded);
    ASSERT_FALSE(pack.SendReceive(request, answer));
    EXPECT_EQ(pack.NextWaitTimeOut, 1500);
}

TEST_F(ComPackTest, CancelEndsTheExchangeAtOnce) {
    pack.Attempts = 3;
    // Every write schedules a cancel 50 ms later. Only one write is expected, so the remaining two
    // attempts are dropped, and no reply error is raised.
    port.Peer = [this](std::string_view) { port.At(50, [this] { port.SetCancel(true); }); };
    EXPECT_FALSE(pack.SendReceive(request, answer));
    EXPECT_EQ(port.Writes.size(), 1U);
    EXPECT_EQ(SinceFirstWrite(), 50);
    EXPECT_EQ(replyErrors, 0);
}

TEST_F(ComPackTest, FrameLikeNoiseCannotHoldTheReceptionBeyondItsBudget) {
    pack.Long = true;
    // For ten seconds, frames with wrong CRCs whose payload follows its head 350 ms later:
    // each payload read succeeds just in time, and only then is the frame found wrong.
    Answer([](std::uint8_t id) {
        // Each frame is a long frame with a bad CRC, so it passes the head checks and fails only
        // after its payload has been read.
        const std::string frame = WithBadCrc(Frame("Data", 0x02, id, std::string(40, 'n'), true));
        return test::SlowFramesForTenSeconds(frame, 8, 400, 350);
    });
    EXPECT_FALSE(pack.SendReceive(request, answer));
    EXPECT_EQ(pack.LastError, kxeNoHead);
    // Total time stays at or below three WaitTimeOuts, 1200 ms here, and the failure is reported
    // as kxeNoHead.
    EXPECT_LE(SinceFirstWrite(), 3 * pack.WaitTimeOut);
}

TEST_F(ComPackTest, StaleInputIsFlushedBeforeTheRequest) {
    pack.AutoPackID = false;
    request.PackID = 7;
    // Two old answers with ID 7, the ID the request will carry, reach the input before the send.
    // Getting "new" back shows both were dropped rather than matched.
    port.Deliver(DeviceAnswer(7, "old"));
    port.WaitForData(0);
    port.Deliver(DeviceAnswer(7, "old"));
    Answer([](std::uint8_t id) { return Once(DeviceAnswer(id, "new")); });

    ASSERT_TRUE(pack.SendReceive(request, answer));
    EXPECT_EQ(Payload(answer), "new");
}

TEST_F(ComPackTest, FixedLengthReceptionReadsWholePaddedFrames) {
    pack.RcvFixedLen = true;
    pack.MaxRxDataLenShort = 16;
    // Each read is 16 payload bytes, the 4-byte head and 6 other frame bytes. The zeros after the
    // CRC only fill the read.
    const std::size_t fixedSize = 16 + 4 + 6;
    Answer([](std::uint8_t id) {
        std::string frame = DeviceAnswer(id);
        frame.resize(fixedSize, '\0');
        return Once(frame);
    });
    ASSERT_TRUE(pack.SendReceive(request, answer));
    EXPECT_EQ(Payload(answer), "\x10\x20");

    // An unpadded frame never completes a fixed-size read.
    Answer([](std::uint8_t id) { return Once(DeviceAnswer(id)); });
    // The 12-byte answer never fills the 26-byte read, so it ends like a silent port, with
    // LastError 1.
    EXPECT_FALSE(pack.SendReceive(request, answer));
    EXPECT_EQ(pack.LastError, 1);
}

TEST_F(ComPackTest, EmptyStartTextStillMovesPastRejectedHeads) {
    pack.StartString = "";
    Answer(
        [](std::uint8_t id) { return Once("\x01\x02\x03\x04\x05" + Frame("", 0x02, id, "ok")); });
    ASSERT_TRUE(pack.SendReceive(request, answer));
    EXPECT_EQ(Payload(answer), "ok");
}

TEST_F(ComPackTest, CancelEndsAFixedLengthSearch) {
    pack.RcvFixedLen = true;
    // During a fixed-length search, a cancel at 50 ms likewise ends the exchange at that time.
    port.Peer = [this](std::string_view) { port.At(50, [this] { port.SetCancel(true); }); };
    EXPECT_FALSE(pack.SendReceive(request, answer));
    EXPECT_EQ(SinceFirstWrite(), 50);
}

TEST_F(ComPackTest, ExceptionsEndTheSendOrTheExchange) {
    std::vector<std::string> shown;
    pack.OnSendException = [&](TKxComPack&, std::string_view message) {
        shown.emplace_back(message);
    };

    // A std::runtime_error is shown through OnSendException with its message, and the send returns
    // false.
    pack.OnBeforeSend = [](TKxComPack&) { throw std::runtime_error("boom"); };
    EXPECT_FALSE(pack.SendPack(request));
    EXPECT_EQ(shown, std::vector<std::string>{"boom"});

    // A failing line is no news to the user: the send just fails.
    pack.OnBeforeSend = [](TKxComPack&) { throw KxPortError("line gone"); };
    EXPECT_FALSE(pack.SendPack(request));
    EXPECT_EQ(shown.size(), 1U);

    // A throw that is not an exception object still ends the exchange, before any write, with
    // LastError 4 and one reply error.
    pack.OnBeforeSend = [](TKxComPack&) { throw 42; };
    EXPECT_FALSE(pack.SendReceive(request, answer));
    EXPECT_EQ(pack.LastError, 4);
    EXPECT_EQ(replyErrors, 1);
    EXPECT_TRUE(port.Writes.empty());
}

TEST_F(ComPackTest, ExceptionDuringReceptionRestoresWaitTimeOut) {
    pack.NextWaitTimeOut = 1500;
    port.Peer = [this](std::string_view) {
        // The throw comes from a port event 20 ms into reception. The engine still restores
        // WaitTimeOut to 400 from the one-shot 1500, and raises one reply error while LastError
        // stays 0.
        port.At(20, [] { throw std::runtime_error("line event failed"); });
    };
    EXPECT_FALSE(pack.SendReceive(request, answer));
    EXPECT_EQ(pack.WaitTimeOut, 400);
    EXPECT_EQ(pack.LastError, 0);
    EXPECT_EQ(replyErrors, 1);
}

// An engine whose frames travel inside the payloads of the device engine.
struct ComPackLineTest : ComPackTest {
    // The inner engine keeps its default head "h" and sends through the fixture's engine rather
    // than through a port. Its request is prepared after PackLine is set, so its size takes the
    // carrier into account.
    ComPackLineTest() {
        inner.PackLine = &pack;
        inner.OnSendReplyError = [this](TKxComPack&) { ++innerReplyErrors; };
        innerRequest = MakeRequest(inner, "in");
    }

    // The carrier payload of the frame written to the port.
    std::string CarriedFrame(std::size_t write) {
        const std::string& frame = port.Writes.at(write).Bytes;
        // A carrier frame has 8 bytes up to its ID and a 2-byte CRC, and the bytes between them
        // are the inner frame.
        return frame.substr(8, frame.size() - 10);
    }

    // The device answers inside a carrier frame; the carrier's own pack ID goes unchecked.
    void AnswerCarried(std::function<std::string(std::uint8_t innerID)> carried) {
        port.Peer = [this, carried = std::move(carried)](std::string_view written) {
            // The carrier payload starts at index 8. The inner frame's ID follows "h", two length
            // bytes and the flags, so it sits 4 bytes further in.
            const auto innerID = static_cast<std::uint8_t>(written.at(8 + 4));
            // The answer comes back as a carrier frame with the answer flag and the carrier's sent
            // ID, 5 ms after the write.
            port.Deliver(Frame("Data", 0x02, SentID(written), carried(innerID)), 5);
        };
    }

    TKxComPack inner{clock};
    TKxComPackData innerRequest;
    TKxComPackData innerAnswer;
    int innerReplyErrors = 0;
};

TEST_F(ComPackLineTest, SendsItsFrameAsTheCarrierPayload) {
    ASSERT_TRUE(inner.SendPack(innerRequest));
    ASSERT_EQ(port.Writes.size(), 1U);
    // The inner frame is "h", length 02 02, request flag 01, ID, "in" and its CRC.
    EXPECT_EQ(CarriedFrame(0), Frame("h", 0x01, innerRequest.PackID, "in"));
}

TEST_F(ComPackLineTest, FrameTooLargeForTheCarrierIsNotSent) {
    // Prepared while the carrier still allowed 245 bytes. The carrier limit then drops to 50,
    // which the 100-byte inner frame exceeds.
    TKxComPackData big = MakeRequest(inner, std::string(100, 'x'));
    pack.MaxTxDataLenShort = 50;
    EXPECT_FALSE(inner.SendPack(big));
    EXPECT_TRUE(port.Writes.empty());
}

struct LineCase {
    const char* name;
    std::function<std::string(std::uint8_t innerID)> carried; // null: the carrier is silent
    bool ok;
    int lastError;
    friend void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }
};

class ComPackLineReceiveTest : public ComPackLineTest,
                               public testing::WithParamInterface<LineCase> {};

TEST_P(ComPackLineReceiveTest, ChecksTheCarriedFrame) {
    const LineCase& c = GetParam();
    if (c.carried) {
        AnswerCarried(c.carried);
    }
    EXPECT_EQ(inner.SendReceive(innerRequest, innerAnswer), c.ok);
    EXPECT_EQ(inner.LastError, c.lastError);
    // On failure, the inner answer keeps no payload.
    EXPECT_EQ(Payload(innerAnswer), c.ok ? "out" : "");
}

// Silence on the carrier gives LastError 5. A malformed carried frame gives 6: too short, length
// bytes that differ, or a byte after the CRC, so the inner frame must fill the carrier payload
// exactly. A bad CRC gives 7, and an encoded frame fails with 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, ComPackLineReceiveTest,
    testing::Values(
        LineCase{"Good", [](auto id) { return Frame("h", 0x02, id, "out"); }, true, 0},
        LineCase{"CarrierSilent", nullptr, false, 5},
        LineCase{"TooShort", [](auto) { return "h\x00\x00\x02"s; }, false, 6},
        LineCase{"LengthBytesDiffer",
                 [](auto id) {
                     std::string frame = Frame("h", 0x02, id, "out");
                     frame[2] = 4;
                     return frame;
                 },
                 false, 6},
        LineCase{"TrailingByte", [](auto id) { return Frame("h", 0x02, id, "out") + "x"; }, false,
                 6},
        LineCase{"BadCrc", [](auto id) { return WithBadCrc(Frame("h", 0x02, id, "out")); }, false,
                 7},
        LineCase{"Encoded", [](auto id) { return Frame("h", 0x22, id, "out"); }, false, 0}),
    NameOf<LineCase>);

TEST_F(ComPackLineTest, OneShotTimeOutReachesTheCarrierAndIsConsumed) {
    inner.NextWaitTimeOut = 1500;
    EXPECT_FALSE(inner.SendReceive(innerRequest, innerAnswer));
    // The inner one-shot 1500 ms is the time the carrier waits. Afterwards both engines' one-shot
    // values are cleared.
    EXPECT_EQ(SinceFirstWrite(), 1500);
    EXPECT_EQ(inner.NextWaitTimeOut, 0);
    EXPECT_EQ(pack.NextWaitTimeOut, 0);
    EXPECT_EQ(innerReplyErrors, 1);

    ASSERT_FALSE(inner.SendReceive(innerRequest, innerAnswer));
    // The second exchange waits the carrier's own 400 ms.
    EXPECT_EQ(clock.NowMs() - port.Writes.at(1).AtMs, 400);
}

} // namespace
} // namespace mdrv
