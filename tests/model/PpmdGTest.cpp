/*
 * Checks the PPMd variant G decoder against stored streams whose inputs are known. Each stream is
 * fed to PpmdGDecoder directly and is also wrapped as a container block behind a little-endian
 * parameter word that CmpUnpack reads. Further cases pin down which parameter words and decoder
 * settings are accepted. They also show how cut or foreign payloads fail: with PpmdGError from the
 * decoder, and from CmpUnpack with a CmpStreamError carrying one fixed message.
 */
#include "model/PpmdG.h"
#include "model/CmpStream.h"

#include "CmpTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace mdrv {
namespace {

using test::LE32;
using test::MakeContainer;
using test::PpmdFixture;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

// The exact message carried by CmpUnpack's CmpStreamError when a block's payload cannot be
// decoded.
const char* const DecompressionError = "TCmpStream.LoadBlock - decompression error.";

// The low four bits hold the order minus 1, the next eight the memory in MB minus 1, and bits 12
// to 15 the variant 6. Order 5 with 25 MB gives 4 | 0x180 | 0x6000 = 0x6184.
std::uint32_t ParamWord(unsigned order, unsigned memoryMB) {
    return (order - 1) | ((memoryMB - 1) << 4) | (6u << 12);
}

// The buffer is sized to what is asked for and then shrunk to the count Decode returns, so asking
// for more than the stream holds yields only what it decodes.
std::string Decode(PpmdGDecoder& decoder, const std::string& stream, std::size_t size) {
    std::string out(size, '\0');
    out.resize(decoder.Decode(stream, out));
    return out;
}

struct Fixture {
    const char* stream;
    const char* input;
    unsigned order;
    unsigned memoryMB;
    std::uint8_t level; // a container level whose block size holds the input
};

const Fixture kFixtures[] = {
    {"digits_o2_m10.bin", "digits.in", 2, 10, 6},
    {"digits_o5_m25.bin", "digits.in", 5, 25, 3},
    {"digits_o13_m100.bin", "digits.in", 13, 100, 4},
    {"empty_o2_m10.bin", "empty.in", 2, 10, 6},
    {"empty_o5_m25.bin", "empty.in", 5, 25, 3},
    {"ini_o2_m10.bin", "ini.in", 2, 10, 6},
    {"ini_o5_m25.bin", "ini.in", 5, 25, 3},
    {"ini_o13_m100.bin", "ini.in", 13, 100, 4},
    {"text_o5_m25.bin", "text.in", 5, 25, 3},
    // 1 MiB runs out six times: the model restarts exactly where the encoder's did.
    {"text_o13_m1.bin", "text.in", 13, 1, 4},
};

// Makes gtest print a parameter by its stream name in failure messages.
void PrintTo(const Fixture& fixture, std::ostream* out) {
    *out << fixture.stream;
}

class PpmdGFixtureTest : public ::testing::TestWithParam<Fixture> {};

TEST_P(PpmdGFixtureTest, DecodesToItsInputAndStopsAtTheEndMarker) {
    const Fixture& fixture = GetParam();
    const std::string stream = PpmdFixture(fixture.stream);
    const std::string input = PpmdFixture(fixture.input);
    PpmdGDecoder decoder({fixture.order, fixture.memoryMB});

    EXPECT_EQ(Decode(decoder, stream, input.size()), input);
    // Asked for more, it ends at the end marker without reading past the stream.
    EXPECT_EQ(Decode(decoder, stream, input.size() + 100), input);
    // Each stream starts from a fresh model.
    EXPECT_EQ(Decode(decoder, stream, input.size()), input);
}

// The payload is the parameter word followed by the raw stream. The block declares the input's
// size and CRC32, so CmpUnpack checks those too.
TEST_P(PpmdGFixtureTest, DecodesAsAContainerBlock) {
    const Fixture& fixture = GetParam();
    const std::string input = PpmdFixture(fixture.input);
    // The empty streams make a block of no data, which the writer never makes but a
    // reader must still take.
    const std::string payload =
        LE32(ParamWord(fixture.order, fixture.memoryMB)) + PpmdFixture(fixture.stream);
    const std::string container =
        MakeContainer(fixture.level, CmpBlockSize(static_cast<TCmpCompressionLevel>(fixture.level)),
                      {{payload, static_cast<std::uint32_t>(input.size()), CmpCrc32(input)}});
    EXPECT_EQ(CmpUnpack(container), input);
}

// Each instance is named after its stream file up to the first dot, for example digits_o2_m10.
INSTANTIATE_TEST_SUITE_P(Streams, PpmdGFixtureTest, ::testing::ValuesIn(kFixtures),
                         [](const auto& info) {
                             std::string name = info.param.stream;
                             return name.substr(0, name.find('.'));
                         });

// CmpInspect reads each container's level from its header before the container is unpacked.
TEST(PpmdGTest, ContainersMadeElsewhereDecode) {
    const struct {
        const char* container;
        const char* input;
        TCmpCompressionLevel level;
    } cases[] = {{"ini.level3.cmdrv", "ini.in", TCmpCompressionLevel::ppmNormal},
                 {"digits.level6.cmdrv", "digits.in", TCmpCompressionLevel::ppmFastest}};
    for (const auto& c : cases) {
        const std::string container = PpmdFixture(c.container);
        EXPECT_EQ(CmpInspect(container).level, c.level) << c.container;
        EXPECT_EQ(CmpUnpack(container), PpmdFixture(c.input)) << c.container;
    }
}

// Order and memory come from the stream's parameters: any other pair diverges.
TEST(PpmdGTest, OtherParametersDoNotReproduceTheInput) {
    const struct {
        const char* stream;
        const char* input;
        PpmdGParams wrong;
    } cases[] = {{"text_o13_m1.bin", "text.in", {13, 2}},
                 {"ini_o5_m25.bin", "ini.in", {4, 25}},
                 {"ini_o5_m25.bin", "ini.in", {6, 25}}};
    for (const auto& c : cases) {
        const std::string input = PpmdFixture(c.input);
        PpmdGDecoder decoder(c.wrong);
        bool reproduced = false;
        try {
            // Decodes exactly as many bytes as the input has and compares them.
            reproduced = Decode(decoder, PpmdFixture(c.stream), input.size()) == input;
        } catch (const PpmdGError&) {
            // a damaged-stream verdict is as good a divergence as wrong bytes
        }
        EXPECT_FALSE(reproduced) << c.stream << " " << c.wrong.order << " " << c.wrong.memoryMB;
    }
}

// 0x6091 splits into order field 1 and memory field 9, meaning order 2 and 10 MB, and 0x6FFF gives
// the largest pair, 16 and 256. An order field of 0, a variant other than 6 or any bit above bit
// 15 yields no parameters.
TEST(PpmdGTest, ParameterWordNamesOrderMemoryAndVariant) {
    const struct {
        std::uint32_t word;
        std::optional<PpmdGParams> params;
    } cases[] = {
        {0x6091, PpmdGParams{2, 10}},   {0x6184, PpmdGParams{5, 25}},
        {0x663C, PpmdGParams{13, 100}}, {0x6FFF, PpmdGParams{16, 256}},
        {0x6090, std::nullopt},  // order 1
        {0x5091, std::nullopt},  // variant F
        {0x7091, std::nullopt},  // variant H
        {0x16091, std::nullopt}, // bits above the variant
    };
    for (const auto& c : cases) {
        const std::optional<PpmdGParams> params = ParsePpmdGParamWord(c.word);
        ASSERT_EQ(params.has_value(), c.params.has_value()) << std::hex << c.word;
        if (params) {
            EXPECT_EQ(params->order, c.params->order);
            EXPECT_EQ(params->memoryMB, c.params->memoryMB);
        }
    }
}

// Each pair lies just outside what a parameter word can name, order 2 to 16 and memory 1 to 256
// MB, and the constructor throws before any decoding.
TEST(PpmdGTest, DecoderRefusesParametersOutsideTheModel) {
    for (PpmdGParams params :
         {PpmdGParams{1, 10}, PpmdGParams{17, 10}, PpmdGParams{2, 0}, PpmdGParams{2, 257}})
        EXPECT_THROW(PpmdGDecoder{params}, PpmdGError) << params.order << " " << params.memoryMB;
}

TEST(PpmdGTest, StreamCutShortIsAnError) {
    const std::string stream = PpmdFixture("ini_o5_m25.bin");
    const std::string input = PpmdFixture("ini.in");
    PpmdGDecoder decoder({5, 25});
    // The last symbols need more than the 4 bytes the decoder reads ahead.
    EXPECT_THROW(Decode(decoder, stream.substr(0, stream.size() - 8), input.size()), PpmdGError);
    // Three bytes are fewer than the decoder's four-byte look-ahead, so not even the first symbol
    // can be read.
    EXPECT_THROW(Decode(decoder, stream.substr(0, 3), 1), PpmdGError);
}

// Each payload fails inside the block, and CmpUnpack reports every one with the same message,
// whichever check caught it.
TEST(PpmdGTest, BadPayloadInAContainerIsADecompressionError) {
    const std::string input = PpmdFixture("ini.in");
    const std::string stream = PpmdFixture("ini_o5_m25.bin");
    const std::string payloads[] = {
        LE32(0x5184) + stream,                                        // another variant
        LE32(0x6180) + stream.substr(0, 20),                          // order 1
        std::string("\x84\x61\x00", 3),                               // no whole parameter word
        LE32(ParamWord(5, 25)) + stream.substr(0, stream.size() - 8), // cut short
    };
    for (const std::string& payload : payloads) {
        // Level 3, with the block size given directly as 0x100000 and one block declaring the
        // input's size and CRC32.
        const std::string container = MakeContainer(
            3, 0x100000, {{payload, static_cast<std::uint32_t>(input.size()), CmpCrc32(input)}});
        EXPECT_THAT([&] { CmpUnpack(container); },
                    ThrowsMessage<CmpStreamError>(StrEq(DecompressionError)));
    }
}

} // namespace
} // namespace mdrv
