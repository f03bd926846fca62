/*
 * Tests the block container end to end through its free functions and the file stream. The layout
 * checks fix a 128-byte header, followed by a chain of blocks, each with a 16-byte header: payload
 * size, data size, CRC of the data and offset of the next block. Damage tests edit these
 * little-endian fields in place and expect specific errors, raised by CmpInspect and CmpUnpack
 * before any decompression. The block pipeline is tested alone for ordered output and error
 * delivery, and for how many jobs it keeps in flight. The file fixture checks that failed packs
 * and unpacks leave no output file.
 */
#include "model/CmpStream.h"
#include "model/BlockPipeline.h"

#include "CmpTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <numeric>
#include <random>
#include <sstream>
#include <thread>

namespace mdrv {
namespace {

using test::BlockOffsets;
using test::DriverLikeText;
using test::GetLE32;
using test::MakeContainer;
using test::PutLE32;
using test::RandomBytes;
using test::RawBlock;
using ::testing::AllOf;
using ::testing::AnyOf;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

using Level = TCmpCompressionLevel;

// These are the exact texts CmpStreamError carries; most tests compare them with StrEq, so any
// change in wording breaks them.
const char* const DecompressionError = "TCmpStream.LoadBlock - decompression error.";
const char* const InvalidSizeError = "TCmpStream.LoadBlock - decompression error, invalid size.";
const char* const CrcError = "TCmpStream.LoadBlock - decompression crc error.";
const char* const NoPasswordError = "TCmpStream.LoadHeaders - no password specified.";
const char* const CompressionError =
    "TCmpStream.PrepareBufferForWriting - compression error in PrepareBuffer.";
const char* const CreateFailedError =
    "TCmpStream.Create - error writing to data stream. May be data stream in read only mode.";
const char* const ReadOnlyError = "TCmpAdvCompressedStream.Write - file is in read only mode.";
// Prefix shared by every structural-damage error; the specific detail follows it.
const char* const kDamaged = "TCmpStream - damaged container: ";

// Used where the bytes decide which block check trips first: decompression, size or CRC.
const auto kAnyLoadBlockError =
    AnyOf(StrEq(DecompressionError), StrEq(InvalidSizeError), StrEq(CrcError));

// Reads the data-size field at +4 of each block header, giving how many unpacked bytes each block
// holds.
std::vector<std::uint32_t> BlockDataSizes(const std::string& container) {
    std::vector<std::uint32_t> sizes;
    for (std::size_t offset : BlockOffsets(container))
        sizes.push_back(GetLE32(container, offset + 4));
    return sizes;
}

// An empty input gives 0, so the register starts at 0 with no final inversion. The third check
// shows that the second argument continues a running CRC, so chunked input gives the same value as
// one pass.
TEST(CmpCrc32Test, IsTheUninvertedVariantOfTheUsualCrc) {
    EXPECT_EQ(CmpCrc32("123456789"), 0x2DFD2D88u);
    EXPECT_EQ(CmpCrc32(""), 0u);
    EXPECT_EQ(CmpCrc32("6789", CmpCrc32("12345")), 0x2DFD2D88u);
}

// One block of 100 bytes: a 128-byte header whose first 28 bytes are fixed and whose remaining 100
// are zero, then the block header at 128 and its payload at 144.
TEST(CmpPackTest, OneBlockContainerIsLaidOutByteForByte) {
    const std::string text = DriverLikeText(100);
    const std::string container = CmpPack(text, Level::bzipFastest);

    const std::string expectedStart("AACS"
                                    "\x00\x00\x08\x00"
                                    "\x00\x00\x00\x00"
                                    "\x01\x00\x00\x00"
                                    "\xAE\x47\x61\x40"
                                    "\x07\x00\x00"
                                    "\x00\x00\x00\x00"
                                    "\x00",
                                    28);
    // Guards the substr calls below, which read up to offset 144.
    ASSERT_GT(container.size(), 144u);
    EXPECT_EQ(container.substr(0, 28), expectedStart);
    EXPECT_EQ(container.substr(28, 100), std::string(100, '\0'));

    // Payload size is read first so that the next-offset and total-size checks can be computed
    // from it.
    const std::uint32_t payloadSize = GetLE32(container, 128);
    EXPECT_EQ(GetLE32(container, 132), 100u);
    EXPECT_EQ(GetLE32(container, 136), CmpCrc32(text));
    // The only block's next offset points just past its own payload, which here is the end of the
    // file.
    EXPECT_EQ(GetLE32(container, 140), 144 + payloadSize);
    EXPECT_EQ(container.size(), 144 + payloadSize);
    EXPECT_EQ(container.substr(144, 4), "BZh2"); // bzip2 with block size parameter 2
}

// With no data there are zero blocks, so the container is the 128-byte header alone, with block
// count 0 at offset 12.
TEST(CmpPackTest, EmptyDataIsABareHeader) {
    const std::string container = CmpPack("", Level::bzipFastest);
    ASSERT_EQ(container.size(), 128u);
    EXPECT_EQ(GetLE32(container, 12), 0u);
    EXPECT_EQ(CmpUnpack(container), "");
}

// One writable level: `blockSize` is the value expected at header offset 4, and `payloadStart` is
// the first bytes of each block's payload.
struct WritableLevel {
    const char* name;
    Level level;
    std::uint32_t blockSize;
    const char* payloadStart; // zlib header bytes or the bzip2 signature with block size
};

void PrintTo(const WritableLevel& param, std::ostream* out) {
    *out << param.name;
}

class CmpRoundTripTest : public ::testing::TestWithParam<WritableLevel> {};

// The sizes straddle the block size b: b + 1 splits into {b, 1} and 2b + 7 into {b, b, 7}, so only
// the last block is ever short.
TEST_P(CmpRoundTripTest, BlocksHoldExactlyTheBlockSizeAndTheRestGoesLast) {
    const WritableLevel& param = GetParam();
    const std::uint32_t b = param.blockSize;
    struct Case {
        std::size_t size;
        std::vector<std::uint32_t> blockSizes;
    };
    const std::vector<Case> cases = {
        {1, {1}}, {b - 1, {b - 1}}, {b, {b}}, {b + 1, {b, 1}}, {2 * b + 7, {b, b, 7}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // Half compressible text and half seeded random bytes, so both kinds of payload are
        // round-tripped; for size 1 the text half is empty.
        const std::string data = DriverLikeText(c.size / 2) + RandomBytes(c.size - c.size / 2, 7);
        const std::string container = CmpPack(data, param.level);

        EXPECT_EQ(GetLE32(container, 4), b);
        // Byte 20 of the header records the level the container was packed with.
        EXPECT_EQ(static_cast<Level>(container[20]), param.level);
        EXPECT_EQ(BlockDataSizes(container), c.blockSizes);
        // The first block's payload begins right after its 16-byte header.
        const std::size_t payload = BlockOffsets(container).front() + 16;
        EXPECT_EQ(container.substr(payload, std::string_view(param.payloadStart).size()),
                  param.payloadStart);
        EXPECT_EQ(CmpUnpack(container), data);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Levels, CmpRoundTripTest,
    ::testing::Values(WritableLevel{"zlibFastest", Level::zlibFastest, 0x80000, "\x78\x01"},
                      WritableLevel{"zlibNormal", Level::zlibNormal, 0x100000, "\x78\x5E"},
                      WritableLevel{"zlibMax", Level::zlibMax, 0x180000, "\x78\xDA"},
                      WritableLevel{"bzipFastest", Level::bzipFastest, 0x80000, "BZh2"},
                      WritableLevel{"bzipNormal", Level::bzipNormal, 0x100000, "BZh6"},
                      WritableLevel{"bzipMax", Level::bzipMax, 0x180000, "BZh9"}),
    [](const auto& info) { return std::string(info.param.name); });

// 3 * 0x80000 + 2 * 0x80000 + 123 bytes give five full blocks plus 123 bytes, so six blocks. The
// output must be byte-identical for every thread count tried, 0 included.
TEST(CmpPackTest, OutputDoesNotDependOnTheNumberOfThreads) {
    const std::string data = DriverLikeText(3 * 0x80000) + RandomBytes(2 * 0x80000 + 123, 3);
    const std::string reference = CmpPack(data, Level::bzipFastest, 1);
    EXPECT_EQ(BlockDataSizes(reference).size(), 6u);
    for (unsigned threads : {2u, 3u, 8u, 0u})
        EXPECT_EQ(CmpPack(data, Level::bzipFastest, threads), reference) << threads;
    for (unsigned threads : {1u, 2u, 8u, 0u})
        EXPECT_EQ(CmpUnpack(reference, threads), data) << threads;
}

// Zeros pack about a thousand to one, far past what the result is first sized for, so
// unpacking in memory has to grow it between blocks without losing or moving data; a
// damaged block after a growth is still reported in order.
TEST(CmpUnpackTest, DataFarLargerThanItsFileUnpacksWholeAcrossGrowth) {
    // 5 * 0x80000 + 77 zero bytes plus 2000 text bytes. The ASSERT below makes sure the packed
    // file is under 1/64 of the data, so growth really happens.
    const std::string data = std::string(5 * 0x80000 + 77, '\0') + DriverLikeText(2000);
    const std::string container = CmpPack(data, Level::zlibFastest, 1);
    ASSERT_LT(container.size() * 64, data.size());
    for (unsigned threads : {1u, 2u, 8u})
        EXPECT_EQ(CmpUnpack(container, threads), data) << threads;

    std::string damaged = container;
    const std::size_t last = BlockOffsets(damaged).back();
    // Flips the low bit of the last block's CRC field (+8), so the error appears only after the
    // earlier blocks have been unpacked.
    PutLE32(damaged, last + 8, GetLE32(damaged, last + 8) ^ 1u);
    for (unsigned threads : {1u, 2u, 8u})
        EXPECT_THAT([&] { CmpUnpack(damaged, threads); },
                    ThrowsMessage<CmpStreamError>(StrEq(CrcError)))
            << threads;
}

// Out-of-range values, the PPM levels and cmpNone are each refused before any output, each with
// its own message.
TEST(CmpPackTest, LevelsThatCannotBeWrittenAreRefusedUpFront) {
    EXPECT_THAT([] { CmpPack("x", static_cast<Level>(10)); },
                ThrowsMessage<CmpStreamError>(StrEq(CompressionError)));
    EXPECT_THAT([] { CmpPack("x", static_cast<Level>(255)); },
                ThrowsMessage<CmpStreamError>(StrEq(CompressionError)));
    for (Level ppm : {Level::ppmNormal, Level::ppmMax, Level::ppmFastest})
        EXPECT_THAT([ppm] { CmpPack("x", ppm); },
                    ThrowsMessage<CmpStreamError>(HasSubstr("can be read but not written")));
    EXPECT_THAT([] { CmpPack("x", Level::cmpNone); },
                ThrowsMessage<CmpStreamError>(HasSubstr("makes no container")));
}

// An ostream with a null buffer fails every write, so the very first write, the header, fails and
// gives the create error.
TEST(CmpPackTest, HeaderThatCannotBeWrittenGivesTheCreateError) {
    std::istringstream data("some data");
    std::ostream noStream(nullptr);
    EXPECT_THAT([&] { CmpPackStream(data, noStream, Level::bzipFastest); },
                ThrowsMessage<CmpStreamError>(StrEq(CreateFailedError)));
}

// A file is plain when it is shorter than 128 bytes or lacks the exact signature; the lower-case
// row shows the signature check is case-sensitive. Plain bytes unpack to themselves.
TEST(CmpUnpackTest, PlainFilesAreTheirOwnData) {
    const std::vector<std::string> plain = {
        "",
        "[Modem1]\r\nName=Test\r\n",
        "AACS" + std::string(123, 'x'), // 127 bytes: too short for a header
        DriverLikeText(5000),           // long, but without the signature
        "aacs" + std::string(200, '\0'),
    };
    for (const std::string& bytes : plain) {
        SCOPED_TRACE(bytes.size());
        EXPECT_TRUE(CmpInspect(bytes).plain);
        EXPECT_EQ(CmpUnpack(bytes), bytes);
    }
    // Even a bare header with zero blocks counts as a container, not as plain.
    const std::string header = CmpPack("", Level::bzipFastest);
    EXPECT_FALSE(CmpInspect(header).plain);
}

TEST(CmpUnpackTest, ExtraHeaderBytesAreSkipped) {
    const std::string data = DriverLikeText(1000);
    std::string container = CmpPack(data, Level::zlibFastest);
    // Move the chain 5 bytes further and fix its offsets.
    container.insert(128, "extra");
    // Offset 23 holds the extra-header length; the only block's next offset at +12 moves by the
    // same 5 bytes, so the chain stays consistent.
    PutLE32(container, 23, 5);
    PutLE32(container, 128 + 5 + 12, GetLE32(container, 128 + 5 + 12) + 5);
    EXPECT_EQ(CmpUnpack(container), data);
}

TEST(CmpUnpackTest, EncryptedContainerIsRefusedEvenWhenValid) {
    std::string container = CmpPack(DriverLikeText(300), Level::bzipFastest);
    // A nonzero byte 22 marks the container as encrypted; no password can be supplied here, so
    // unpacking is refused.
    container[22] = 1;
    EXPECT_THAT([&] { CmpUnpack(container); },
                ThrowsMessage<CmpStreamError>(StrEq(NoPasswordError)));
    // An impossible block count would normally give a damaged-chain error, so getting the password
    // error instead shows the order of the checks.
    PutLE32(container, 12, 0xFFFFFFFFu); // the refusal comes before the chain is walked
    EXPECT_THAT([&] { CmpUnpack(container); },
                ThrowsMessage<CmpStreamError>(StrEq(NoPasswordError)));
}

TEST(CmpUnpackTest, LevelsWithoutADecompressorFailEveryBlock) {
    std::string container = CmpPack(DriverLikeText(300), Level::bzipFastest);
    // Each of these level bytes has no decompressor for the bzip payload, so each block fails with
    // the generic decompression error.
    for (int level : {0, 10, 11, 128, 255}) {
        container[20] = static_cast<char>(level);
        EXPECT_THAT([&] { CmpUnpack(container); },
                    ThrowsMessage<CmpStreamError>(StrEq(DecompressionError)))
            << level;
    }
}

TEST(CmpUnpackTest, BlockSizeThatDiffersFromTheDataGivesInvalidSize) {
    for (Level level : {Level::zlibFastest, Level::bzipFastest}) {
        const std::string container = CmpPack(DriverLikeText(3000), level);
        // Data sizes one too small, one too large and zero are all caught after decompression as
        // an invalid size, for both zlib and bzip.
        for (std::uint32_t size : {2999u, 3001u, 0u}) {
            std::string changed = container;
            PutLE32(changed, 132, size);
            EXPECT_THAT([&] { CmpUnpack(changed); },
                        ThrowsMessage<CmpStreamError>(StrEq(InvalidSizeError)))
                << static_cast<int>(level) << " " << size;
        }
    }
}

TEST(CmpUnpackTest, FlippedCrcBitGivesTheCrcError) {
    const std::string container = CmpPack(DriverLikeText(500), Level::zlibFastest);
    for (int bit = 0; bit < 32; ++bit) {
        std::string changed = container;
        // Bit `bit` of the little-endian CRC field at 136: byte bit / 8, bit bit % 8.
        changed[136 + bit / 8] = static_cast<char>(changed[136 + bit / 8] ^ (1 << (bit % 8)));
        EXPECT_THAT([&] { CmpUnpack(changed); }, ThrowsMessage<CmpStreamError>(StrEq(CrcError)))
            << bit;
    }
}

// A flipped payload bit either changes nothing the decompressor reads (padding) or
// ends in one of the three block errors; it never passes altered data.
TEST(CmpUnpackTest, FlippedPayloadBitNeverPassesAlteredData) {
    // The third container is a PPM fixture, which covers a level that can be read but not written.
    const std::string text = DriverLikeText(1500);
    const std::vector<std::pair<std::string, std::string>> containers = {
        {CmpPack(text, Level::zlibFastest), text},
        {CmpPack(text, Level::bzipFastest), text},
        {test::PpmdFixture("ini.level3.cmdrv"), test::PpmdFixture("ini.in")},
    };
    for (const auto& [container, data] : containers) {
        int refused = 0;
        for (std::size_t at = 144; at < container.size(); ++at) {
            std::string changed = container;
            // One bit per payload byte, rotating through bit positions by offset, so every byte
            // from 144 to the end is touched once.
            changed[at] = static_cast<char>(changed[at] ^ (1 << (at % 8)));
            try {
                EXPECT_EQ(CmpUnpack(changed), data) << at;
            } catch (const CmpStreamError& error) {
                EXPECT_THAT(error.what(), kAnyLoadBlockError) << at;
                ++refused;
            }
        }
        // At least one flip must be refused; otherwise the loop would prove nothing.
        EXPECT_GT(refused, 0);
    }
}

using Mutation = void (*)(std::string&);

struct DamageCase {
    const char* name;
    Mutation mutate;
    const char* detail;
};

// Two blocks of level 7: block 1 at 128, block 2 after it.
std::string TwoBlockContainer() {
    // 0x80000 + 1000 bytes at bzipFastest's 0x80000 block size give exactly two blocks.
    return CmpPack(DriverLikeText(0x80000 + 1000), Level::bzipFastest);
}

std::size_t SecondBlock(const std::string& container) {
    return BlockOffsets(container).at(1);
}

// Each mutation breaks one chain rule in the two-block container. It must be reported as damage
// with its detail, without decompressing anything. "Huge block size" puts 0x7FFFFFFF at offset 4;
// "more data than the block size" writes 0x80001 into block 1's data size; "chain pointing back"
// makes block 1's next offset 128, which is itself.
const DamageCase kDamageCases[] = {
    {"more blocks than the chain holds", [](std::string& c) { PutLE32(c, 12, 3); },
     "block 3 of 3 is missing"},
    {"block count the file cannot hold", [](std::string& c) { PutLE32(c, 12, 0xFFFFFFFFu); },
     "too short for 4294967295 blocks"},
    {"extra length past the end", [](std::string& c) { PutLE32(c, 23, 0xFFFFFF00u); },
     "extra header bytes"},
    {"huge block size", [](std::string& c) { PutLE32(c, 4, 0x7FFFFFFFu); }, "block size"},
    {"more data than the block size", [](std::string& c) { PutLE32(c, 132, 0x80001); },
     "more than the block size"},
    {"payload larger than data can need", [](std::string& c) { PutLE32(c, 128, 0xFFFFFFF0u); },
     "compressed bytes for"},
    {"payload past the end", [](std::string& c) { PutLE32(c, SecondBlock(c), 5000); },
     "block 2 is cut short"},
    {"chain pointing back", [](std::string& c) { PutLE32(c, 140, 128); }, "links back"},
    {"chain pointing past the end", [](std::string& c) { PutLE32(c, 140, 0x7FFFFFFF); },
     "block 2 of 2 is missing"},
};

TEST(CmpUnpackTest, DamagedChainIsRefusedBeforeAnythingIsDecompressed) {
    const std::string container = TwoBlockContainer();
    for (const DamageCase& damage : kDamageCases) {
        SCOPED_TRACE(damage.name);
        std::string changed = container;
        damage.mutate(changed);
        // CmpInspect must name the specific problem, while CmpUnpack only needs to fail with the
        // damage prefix.
        EXPECT_THAT(
            [&] { CmpInspect(changed); },
            ThrowsMessage<CmpStreamError>(AllOf(StartsWith(kDamaged), HasSubstr(damage.detail))));
        EXPECT_THAT([&] { CmpUnpack(changed); },
                    ThrowsMessage<CmpStreamError>(StartsWith(kDamaged)));
    }
}

// The last block links nowhere: readers never follow its next-offset, so whatever a writer
// left there (0, an odd offset, one past the end) reads the same data.
TEST(CmpUnpackTest, TheLastBlocksNextOffsetIsNeverFollowed) {
    const std::string data = DriverLikeText(0x80000 + 1000);
    const std::string container = CmpPack(data, Level::bzipFastest);
    const std::size_t lastNext = SecondBlock(container) + 12;
    // The values cover zero, an odd offset, one inside the first block and one past the end; none
    // may change the result.
    for (const std::uint32_t next : {0u, 1u, 129u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(next);
        std::string changed = container;
        PutLE32(changed, lastNext, next);
        // dataSize is still the sum of both blocks, so inspection stops at the block count, not at
        // the next-offset.
        EXPECT_EQ(CmpInspect(changed).dataSize, data.size());
        EXPECT_EQ(CmpUnpack(changed), data);
    }
}

TEST(CmpUnpackTest, TruncationAnywhereInTheChainIsRefusedAsDamaged) {
    const std::string container = TwoBlockContainer();
    const std::size_t second = SecondBlock(container);
    // Cut points just around each boundary: the end of the header (128), the 16-byte block header
    // (143–145), the start of block 2 and its header (second ± 1, +15, +16, +17), and the last
    // byte.
    const std::size_t cuts[] = {128,
                                129,
                                143,
                                144,
                                145,
                                second - 1,
                                second,
                                second + 15,
                                second + 16,
                                second + 17,
                                container.size() - 1};
    for (std::size_t size : cuts)
        EXPECT_THAT([&] { CmpUnpack(std::string_view(container).substr(0, size)); },
                    ThrowsMessage<CmpStreamError>(StartsWith(kDamaged)))
            << size;
}

class ThreadsTest : public ::testing::TestWithParam<unsigned> {};

// Output and errors come in block order, with no more than two jobs per worker alive.
TEST_P(ThreadsTest, PipelineKeepsOrderAndBoundsJobsInFlight) {
    // Forty jobs sleep for scattered lengths so they finish out of order, and jobs 23 and 31
    // throw. Only the first error in block order may surface, and only after blocks 0..22 have
    // been consumed in order.
    const unsigned threads = GetParam();
    int alive = 0;
    int mostAlive = 0;
    int submitted = 0;
    std::vector<int> consumed;
    auto nextJob = [&]() -> std::optional<BlockPipeline<int>::Job> {
        if (submitted == 40)
            return std::nullopt;
        const int index = submitted++;
        // `alive` counts jobs handed out but not yet consumed; its peak is the number of jobs in
        // flight.
        mostAlive = std::max(mostAlive, ++alive);
        return BlockPipeline<int>::Job([index] {
            // (index * 7919) % 500 spreads sleeps over 0–499 µs: index 1 sleeps 419 µs, index 2
            // sleeps 338 µs.
            std::this_thread::sleep_for(std::chrono::microseconds((index * 7919) % 500));
            if (index == 23 || index == 31)
                throw std::runtime_error("job " + std::to_string(index));
            return index;
        });
    };
    auto consume = [&](int index) {
        consumed.push_back(index);
        --alive;
    };
    EXPECT_THAT([&] { RunInOrder<int>(threads, nextJob, consume); },
                ThrowsMessage<std::runtime_error>(StrEq("job 23")));
    std::vector<int> expected(23);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(consumed, expected);
    // With one thread each job is consumed before the next is requested; otherwise at most two
    // jobs per worker are alive.
    EXPECT_LE(mostAlive, static_cast<int>(threads > 1 ? 2 * threads : 1));
}

INSTANTIATE_TEST_SUITE_P(Counts, ThreadsTest, ::testing::Values(1u, 2u, 5u));

// The job source throws on its fourth call; the three jobs already handed out must still be
// consumed, in order, before that error is rethrown.
TEST(BlockPipelineTest, FeedErrorComesAfterTheBlocksBeforeIt) {
    int submitted = 0;
    std::vector<int> consumed;
    auto nextJob = [&]() -> std::optional<BlockPipeline<int>::Job> {
        if (submitted == 3)
            throw std::runtime_error("cannot read block 4");
        const int index = submitted++;
        return BlockPipeline<int>::Job([index] { return index; });
    };
    EXPECT_THAT([&] { RunInOrder<int>(4, nextJob, [&](int i) { consumed.push_back(i); }); },
                ThrowsMessage<std::runtime_error>(StrEq("cannot read block 4")));
    EXPECT_EQ(consumed, (std::vector<int>{0, 1, 2}));
}

class CmpFileTest : public ::testing::Test {
protected:
    // Each test gets its own folder, named with a random number and the test name; any leftover
    // from an earlier run is removed first.
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("mdrv_cmp_test_" + std::to_string(std::random_device{}()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::filesystem::path Write(const std::string& name, const std::string& bytes) {
        const std::filesystem::path path = dir_ / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    std::filesystem::path dir_;
};

TEST_F(CmpFileTest, PackAndUnpackFilesRoundTrip) {
    const std::string data = DriverLikeText(0x80000 * 2 + 99);
    const auto plain = Write("a.mdrv", data);
    CmpPackFile(plain, dir_ / "a.cmdrv", Level::bzipFastest);
    // Packing a file must give exactly the bytes of packing the same data in memory.
    EXPECT_EQ(test::ReadBinary(dir_ / "a.cmdrv"), CmpPack(data, Level::bzipFastest));

    CmpUnpackFile(dir_ / "a.cmdrv", dir_ / "b.mdrv");
    EXPECT_EQ(test::ReadBinary(dir_ / "b.mdrv"), data);

    // A stream opened on an existing container is read-only and reports the unpacked size and the
    // stored level.
    TCmpFileStream opened = TCmpFileStream::Open(dir_ / "a.cmdrv");
    EXPECT_TRUE(opened.ReadOnly());
    EXPECT_EQ(opened.Size(), data.size());
    EXPECT_EQ(opened.Level(), Level::bzipFastest);
}

TEST_F(CmpFileTest, CreatedFileReadsBackAndGrowsOnlyAfterWholeBlocks) {
    TCmpFileStream created = TCmpFileStream::Create(dir_ / "c.cmdrv", Level::zlibFastest);
    EXPECT_FALSE(created.ReadOnly());
    const std::string first = RandomBytes(0x80000, 1);
    const std::string second = DriverLikeText(1234);
    std::istringstream firstIn(first);
    std::istringstream secondIn(second);
    // The first load is exactly one full block (0x80000), so a second load may follow it.
    created.LoadFromStream(firstIn);
    created.LoadFromStream(secondIn);
    EXPECT_EQ(created.Size(), first.size() + second.size());

    std::istringstream more("more");
    // After the 1234-byte short block nothing more can be appended, because only a full last block
    // can be followed by another.
    EXPECT_THAT([&] { created.LoadFromStream(more); },
                ThrowsMessage<CmpStreamError>(HasSubstr("the last block is short")));

    std::ostringstream back;
    created.SaveToStream(back);
    EXPECT_EQ(back.str(), first + second);
    // The container is complete on disk only after Close, which is why the file is unpacked after
    // it.
    created.Close();
    EXPECT_EQ(CmpUnpack(test::ReadBinary(dir_ / "c.cmdrv")), first + second);
}

TEST_F(CmpFileTest, WriteToAFileOpenedForReadingIsRefused) {
    const auto path = Write("r.cmdrv", CmpPack("data", Level::bzipFastest));
    TCmpFileStream opened = TCmpFileStream::Open(path);
    std::istringstream data("more data");
    EXPECT_THAT([&] { opened.LoadFromStream(data); },
                ThrowsMessage<CmpStreamError>(StrEq(ReadOnlyError)));
    // Both load paths are refused, and the file is left unchanged.
    EXPECT_THAT([&] { opened.LoadFromFile(path); },
                ThrowsMessage<CmpStreamError>(StrEq(ReadOnlyError)));
    EXPECT_EQ(CmpUnpack(test::ReadBinary(path)), "data");
}

TEST_F(CmpFileTest, FailedUnpackLeavesNoOutputFile) {
    std::string container = CmpPack(DriverLikeText(0x80000 + 10), Level::bzipFastest);
    const std::size_t second = SecondBlock(container);
    // Offset +20 is four bytes into block 2's payload, past its 16-byte header, so the fault is
    // found while loading that block.
    container[second + 20] = static_cast<char>(container[second + 20] ^ 0x10);
    const auto path = Write("bad.cmdrv", container);
    EXPECT_THAT([&] { CmpUnpackFile(path, dir_ / "out.mdrv", 1); },
                ThrowsMessage<CmpStreamError>(kAnyLoadBlockError));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "out.mdrv"));

    // The first 200 bytes end partway through the chain, so the file is rejected as damaged and
    // again no output is left behind.
    const auto damaged = Write("short.cmdrv", container.substr(0, 200));
    EXPECT_THROW(CmpUnpackFile(damaged, dir_ / "out.mdrv"), CmpStreamError);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "out.mdrv"));
}

TEST_F(CmpFileTest, FailedPackLeavesNoOutputFile) {
    // A missing input surfaces as the filesystem's own error, not as CmpStreamError.
    EXPECT_THROW(CmpPackFile(dir_ / "missing.mdrv", dir_ / "out.cmdrv", Level::bzipFastest),
                 std::filesystem::filesystem_error);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "out.cmdrv"));
    // An existing target survives a missing input.
    const auto existing = Write("old.cmdrv", "previous");
    EXPECT_THROW(CmpPackFile(dir_ / "missing.mdrv", existing, Level::bzipFastest),
                 std::filesystem::filesystem_error);
    EXPECT_EQ(test::ReadBinary(existing), "previous");

    const auto plain = Write("p.mdrv", "text");
    // A level that cannot be written is refused before any target file is created.
    EXPECT_THROW(CmpPackFile(plain, dir_ / "out.cmdrv", Level::ppmNormal), CmpStreamError);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "out.cmdrv"));
}

TEST_F(CmpFileTest, AFileIsNeverReadIntoItself) {
    const std::string data = DriverLikeText(700);
    const auto plain = Write("same.mdrv", data);
    // The same path as input and output is refused, for packing and unpacking alike, and the file
    // keeps its contents.
    EXPECT_THAT([&] { CmpPackFile(plain, plain, Level::bzipFastest); },
                ThrowsMessage<CmpStreamError>(HasSubstr("is the file being read")));
    EXPECT_EQ(test::ReadBinary(plain), data);

    const auto container = Write("same.cmdrv", CmpPack(data, Level::bzipFastest));
    EXPECT_THAT([&] { CmpUnpackFile(container, container); },
                ThrowsMessage<CmpStreamError>(HasSubstr("is the file being read")));
    EXPECT_EQ(CmpUnpack(test::ReadBinary(container)), data);
}

TEST_F(CmpFileTest, MissingContainerIsAFileSystemError) {
    // A missing container surfaces as a filesystem error rather than a container error.
    EXPECT_THROW(TCmpFileStream::Open(dir_ / "none.cmdrv"), std::filesystem::filesystem_error);
}

} // namespace
} // namespace mdrv
