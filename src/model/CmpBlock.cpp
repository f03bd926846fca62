/*
 * Turns one container block into its compressed payload and back, with the level choosing zlib,
 * bzip2 or PPMd and the block size. Writing records the raw length and CRC and then compresses;
 * only zlib and bzip2 can write. Reading decodes straight into a buffer the size the block claims,
 * then rejects a payload whose decoded length differs and a CRC mismatch, in that order. Every
 * library failure becomes a CmpStreamError with one of the fixed messages.
 */
#include "model/CmpBlock.h"

#include "model/CmpEndian.h"
#include "model/PpmdG.h"

#include <bzlib.h>
#include <zlib.h>

#include <limits>
#include <span>
#include <string>

namespace mdrv {

namespace {

const char* const DecompressionError = "TCmpStream.LoadBlock - decompression error.";
const char* const InvalidSizeError = "TCmpStream.LoadBlock - decompression error, invalid size.";
const char* const CrcError = "TCmpStream.LoadBlock - decompression crc error.";
const char* const CompressionError =
    "TCmpStream.PrepareBufferForWriting - compression error in PrepareBuffer.";

enum class Method { None, Zlib, Bzip2, PpmdG };

// One level's method, strength and block size, looked up from TraitsOf.
struct LevelTraits {
    Method method;
    int strength; // zlib level or bzip2 block size in 100 k
    std::uint32_t blockSize;
};

LevelTraits TraitsOf(TCmpCompressionLevel level) {
    constexpr std::uint32_t Size512K = 0x80000;
    constexpr std::uint32_t Size1M = 0x100000;
    constexpr std::uint32_t Size1M5 = 0x180000;
    switch (level) {
    case TCmpCompressionLevel::zlibFastest:
        return {Method::Zlib, 1, Size512K};
    case TCmpCompressionLevel::zlibNormal:
        return {Method::Zlib, 5, Size1M};
    case TCmpCompressionLevel::ppmNormal:
        return {Method::PpmdG, 0, Size1M};
    case TCmpCompressionLevel::ppmMax:
        return {Method::PpmdG, 0, Size1M5};
    case TCmpCompressionLevel::zlibMax:
        return {Method::Zlib, 9, Size1M5};
    case TCmpCompressionLevel::ppmFastest:
        return {Method::PpmdG, 0, Size512K};
    case TCmpCompressionLevel::bzipFastest:
        return {Method::Bzip2, 2, Size512K};
    case TCmpCompressionLevel::bzipNormal:
        return {Method::Bzip2, 6, Size1M};
    case TCmpCompressionLevel::bzipMax:
        return {Method::Bzip2, 9, Size1M5};
    default:
        // Any level without a case, cmpNone included, has no method; such blocks can be neither
        // written nor read.
        return {Method::None, 0, Size1M};
    }
}

// A length in the type a compression library counts in, whose width differs by platform
// (zlib's uLong has 32 bits on Windows): a length it cannot hold is refused, never cut.
template <typename Length> Length LibraryLength(std::size_t size, const char* error) {
    // For example, a 5 GiB block is refused where uLong has 32 bits.
    if (size > std::numeric_limits<Length>::max())
        throw CmpStreamError(error);
    return static_cast<Length>(size);
}

std::string Deflate(std::string_view data, int strength) {
    const auto dataSize = LibraryLength<uLong>(data.size(), CompressionError);
    uLongf size = compressBound(dataSize);
    // compressBound adds a margin to the size, so a smaller result can only mean the sum
    // overflowed.
    if (size < dataSize) // the bound itself wrapped around
        throw CmpStreamError(CompressionError);
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                  reinterpret_cast<const Bytef*>(data.data()), dataSize, strength) != Z_OK)
        throw CmpStreamError(CompressionError);
    out.resize(size);
    return out;
}

std::string Bzip2(std::string_view data, int blockSize100k) {
    // bzip2's documented worst case: 1 % larger plus 600 bytes.
    const std::size_t bound = data.size() + data.size() / 100 + 600;
    // `size` goes in as the room of `out` and comes back as the compressed length.
    auto size = LibraryLength<unsigned int>(bound, CompressionError);
    std::string out(size, '\0');
    // Verbosity 0 and work factor 0, the library's default.
    if (BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(data.data()),
                                 LibraryLength<unsigned int>(data.size(), CompressionError),
                                 blockSize100k, 0, 0) != BZ_OK)
        throw CmpStreamError(CompressionError);
    out.resize(size);
    return out;
}

// The decoders write straight into the block's place in the output, so the room is
// exactly what the block claims. Whether the payload holds more is asked afterwards
// with a one-byte probe, which keeps a longer payload from passing as a wrong size
// being cut to fit.
std::size_t Inflate(std::string_view payload, std::span<char> out) {
    const auto payloadSize = LibraryLength<uInt>(payload.size(), DecompressionError);
    const auto outSize = LibraryLength<uInt>(out.size(), DecompressionError);
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        throw CmpStreamError(DecompressionError);
    char probe = 0;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(payload.data()));
    stream.avail_in = payloadSize;
    // With an empty block, the probe gives zlib a non-null output pointer.
    stream.next_out = reinterpret_cast<Bytef*>(out.empty() ? &probe : out.data());
    stream.avail_out = outSize;
    int result = inflate(&stream, Z_FINISH);
    // The output is full but the stream has not ended, so the payload may still hold data past the
    // claimed size.
    if (result != Z_STREAM_END && stream.avail_out == 0) {
        stream.next_out = reinterpret_cast<Bytef*>(&probe);
        stream.avail_out = 1;
        result = inflate(&stream, Z_FINISH);
        // For example, a block claims 100 bytes but the payload holds 150: the probe takes byte
        // 101 and total_out becomes 101, which the caller rejects as a wrong size. If the payload
        // holds exactly 100, the probe call reports the stream end and the probe stays empty.
        if (stream.avail_out == 0)
            result = Z_STREAM_END; // one byte too many: a wrong size, told by the caller
    }
    const std::size_t produced = stream.total_out;
    inflateEnd(&stream);
    // A payload that runs out before its end marker, or is corrupt, gets here.
    if (result != Z_STREAM_END)
        throw CmpStreamError(DecompressionError);
    return produced;
}

std::size_t Bunzip2(std::string_view payload, std::span<char> out) {
    const auto payloadSize = LibraryLength<unsigned int>(payload.size(), DecompressionError);
    const auto outSize = LibraryLength<unsigned int>(out.size(), DecompressionError);
    bz_stream stream{};
    if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK)
        throw CmpStreamError(DecompressionError);
    char probe = 0;
    stream.next_in = const_cast<char*>(payload.data());
    stream.avail_in = payloadSize;
    stream.next_out = out.empty() ? &probe : out.data();
    stream.avail_out = outSize;
    int result = BZ2_bzDecompress(&stream);
    // Counted from the remaining room, since bzip2 splits its total into two 32-bit halves.
    std::size_t produced = out.size() - stream.avail_out;
    // BZ_OK means the stream has not ended. If there is room left as well, the input ran out, and
    // the BZ_OK falls through to the error below.
    if (result == BZ_OK && stream.avail_out == 0) {
        stream.next_out = &probe;
        stream.avail_out = 1;
        result = BZ2_bzDecompress(&stream);
        if (stream.avail_out == 0) {
            result = BZ_STREAM_END; // one byte too many: a wrong size, told by the caller
            // The probe byte is counted so the caller sees one more byte than it claimed.
            ++produced;
        }
    }
    BZ2_bzDecompressEnd(&stream);
    if (result != BZ_STREAM_END)
        throw CmpStreamError(DecompressionError);
    return produced;
}

std::size_t DecodePpmdG(std::string_view payload, std::span<char> out) {
    constexpr std::size_t ParamWordSize = 4;
    if (payload.size() < ParamWordSize)
        throw CmpStreamError(DecompressionError);
    // The first four bytes are a little-endian parameter word, and the rest is the coded data. A
    // word the parser rejects counts as a decoding error.
    const std::optional<PpmdGParams> params = ParsePpmdGParamWord(LoadLE32(payload.data()));
    if (!params)
        throw CmpStreamError(DecompressionError);
    try {
        PpmdGDecoder decoder(*params);
        return decoder.Decode(payload.substr(ParamWordSize), out);
    } catch (const PpmdGError&) {
        throw CmpStreamError(DecompressionError);
    }
}

// How many bytes the payload decodes to, of which the first out.size() are in out.
std::size_t Decompress(TCmpCompressionLevel level, std::string_view payload, std::span<char> out) {
    switch (TraitsOf(level).method) {
    case Method::Zlib:
        return Inflate(payload, out);
    case Method::Bzip2:
        return Bunzip2(payload, out);
    case Method::PpmdG:
        return DecodePpmdG(payload, out);
    case Method::None:
        break;
    }
    // Levels without a method cannot be read.
    throw CmpStreamError(DecompressionError);
}

} // namespace

std::uint32_t CmpBlockSize(TCmpCompressionLevel level) {
    return TraitsOf(level).blockSize;
}

// Inverting in and out makes chaining hold: passing one part's result as `crc` for the next part
// gives the CRC of both parts together.
std::uint32_t CmpCrc32(std::string_view data, std::uint32_t crc) {
    // zlib inverts the register on entry and on exit; inverting around its call
    // leaves the container's plain, uninverted CRC.
    constexpr uLong Invert = 0xFFFFFFFFu;
    const uLong zlibCrc =
        crc32_z(crc ^ Invert, reinterpret_cast<const Bytef*>(data.data()), data.size());
    return static_cast<std::uint32_t>(zlibCrc ^ Invert);
}

void CheckCmpLevelWritable(TCmpCompressionLevel level) {
    const Method method = TraitsOf(level).method;
    // zlib and bzip2 levels can be written; every other level throws, with a message naming why.
    if (method == Method::Zlib || method == Method::Bzip2)
        return;
    if (method == Method::PpmdG)
        throw CmpStreamError("TCmpStream.Create - PPMd compression (level " +
                             std::to_string(static_cast<unsigned>(level)) +
                             ") can be read but not written.");
    if (level == TCmpCompressionLevel::cmpNone)
        throw CmpStreamError("TCmpStream.Create - level 0 (cmpNone) makes no container.");
    throw CmpStreamError(CompressionError);
}

CmpEncodedBlock PrepareCmpBlock(TCmpCompressionLevel level, std::string_view data) {
    // The length must fit 32 bits, and the CRC is taken over the raw data before compression.
    CmpEncodedBlock block{
        LibraryLength<std::uint32_t>(data.size(), CompressionError), CmpCrc32(data), {}};
    const LevelTraits traits = TraitsOf(level);
    switch (traits.method) {
    case Method::Zlib:
        block.payload = Deflate(data, traits.strength);
        return block;
    case Method::Bzip2:
        block.payload = Bzip2(data, traits.strength);
        return block;
    case Method::PpmdG:
    case Method::None:
        break;
    }
    // PPMd and levels without a method cannot be written.
    throw CmpStreamError(CompressionError);
}

void LoadCmpBlock(TCmpCompressionLevel level, std::string_view payload, std::span<char> out,
                  std::uint32_t crc) {
    // Size is checked before the CRC, so a too-long payload reports InvalidSizeError, not a CRC
    // error. A short one leaves the tail of `out` unwritten and is rejected here as well.
    if (Decompress(level, payload, out) != out.size())
        throw CmpStreamError(InvalidSizeError);
    if (CmpCrc32(std::string_view(out.data(), out.size())) != crc)
        throw CmpStreamError(CrcError);
}

} // namespace mdrv
