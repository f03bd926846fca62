#include "model/CmpBlock.h"

#include "model/CmpEndian.h"
#include "model/PpmdG.h"

#include <bzlib.h>
#include <zlib.h>

#include <memory>
#include <span>
#include <string>

namespace mdrv {

namespace {

const char* const kDecompressionError = "TCmpStream.LoadBlock - decompression error.";
const char* const kInvalidSize = "TCmpStream.LoadBlock - decompression error, invalid size.";
const char* const kCrcError = "TCmpStream.LoadBlock - decompression crc error.";
const char* const kCompressionError =
    "TCmpStream.PrepareBufferForWriting - compression error in PrepareBuffer.";

enum class Method { None, Zlib, Bzip2, PpmdG };

struct LevelTraits {
    Method method;
    int strength; // zlib level or bzip2 block size in 100 k
    std::uint32_t blockSize;
};

LevelTraits TraitsOf(TCmpCompressionLevel level) {
    constexpr std::uint32_t k512K = 0x80000;
    constexpr std::uint32_t k1M = 0x100000;
    constexpr std::uint32_t k1M5 = 0x180000;
    switch (level) {
    case TCmpCompressionLevel::zlibFastest:
        return {Method::Zlib, 1, k512K};
    case TCmpCompressionLevel::zlibNormal:
        return {Method::Zlib, 5, k1M};
    case TCmpCompressionLevel::ppmNormal:
        return {Method::PpmdG, 0, k1M};
    case TCmpCompressionLevel::ppmMax:
        return {Method::PpmdG, 0, k1M5};
    case TCmpCompressionLevel::zlibMax:
        return {Method::Zlib, 9, k1M5};
    case TCmpCompressionLevel::ppmFastest:
        return {Method::PpmdG, 0, k512K};
    case TCmpCompressionLevel::bzipFastest:
        return {Method::Bzip2, 2, k512K};
    case TCmpCompressionLevel::bzipNormal:
        return {Method::Bzip2, 6, k1M};
    case TCmpCompressionLevel::bzipMax:
        return {Method::Bzip2, 9, k1M5};
    default:
        return {Method::None, 0, k1M};
    }
}

std::string Deflate(std::string_view data, int strength) {
    uLongf size = compressBound(data.size());
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                  reinterpret_cast<const Bytef*>(data.data()), data.size(), strength) != Z_OK)
        throw ECmpStreamError(kCompressionError);
    out.resize(size);
    return out;
}

std::string Bzip2(std::string_view data, int blockSize100k) {
    // bzip2's documented worst case: 1 % larger plus 600 bytes.
    auto size = static_cast<unsigned int>(data.size() + data.size() / 100 + 600);
    std::string out(size, '\0');
    if (BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(data.data()),
                                 static_cast<unsigned int>(data.size()), blockSize100k, 0,
                                 0) != BZ_OK)
        throw ECmpStreamError(kCompressionError);
    out.resize(size);
    return out;
}

// The decompressors get room for one byte more than the block claims, so a payload
// that holds more data shows up as a wrong size rather than passing unnoticed. The room
// is not cleared first: a damaged header may claim 16 MiB for a block of a few bytes, and
// only what the decoder produces is ever touched.
struct DecodeRoom {
    explicit DecodeRoom(std::uint32_t size)
        : bytes(std::size_t{size} + 1), data(std::make_unique_for_overwrite<char[]>(bytes)) {}
    std::string Produced(std::size_t n) const { return {data.get(), n}; }

    std::size_t bytes;
    std::unique_ptr<char[]> data;
};

std::string Inflate(std::string_view payload, std::uint32_t size) {
    const DecodeRoom room(size);
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        throw ECmpStreamError(kDecompressionError);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(payload.data()));
    stream.avail_in = static_cast<uInt>(payload.size());
    stream.next_out = reinterpret_cast<Bytef*>(room.data.get());
    stream.avail_out = static_cast<uInt>(room.bytes);
    const int result = inflate(&stream, Z_FINISH);
    const bool outputFull = stream.avail_out == 0;
    const std::size_t produced = stream.total_out;
    inflateEnd(&stream);
    if (result == Z_STREAM_END || ((result == Z_OK || result == Z_BUF_ERROR) && outputFull))
        return room.Produced(produced);
    throw ECmpStreamError(kDecompressionError);
}

std::string Bunzip2(std::string_view payload, std::uint32_t size) {
    const DecodeRoom room(size);
    auto produced = static_cast<unsigned int>(room.bytes);
    const int result =
        BZ2_bzBuffToBuffDecompress(room.data.get(), &produced, const_cast<char*>(payload.data()),
                                   static_cast<unsigned int>(payload.size()), 0, 0);
    if (result == BZ_OUTBUFF_FULL)
        return room.Produced(room.bytes);
    if (result != BZ_OK)
        throw ECmpStreamError(kDecompressionError);
    return room.Produced(produced);
}

std::string DecodePpmdG(std::string_view payload, std::uint32_t size) {
    constexpr std::size_t kParamWordSize = 4;
    if (payload.size() < kParamWordSize)
        throw ECmpStreamError(kDecompressionError);
    const std::optional<PpmdGParams> params = ParsePpmdGParamWord(LoadLE32(payload.data()));
    if (!params)
        throw ECmpStreamError(kDecompressionError);
    const DecodeRoom room(size);
    try {
        PpmdGDecoder decoder(*params);
        return room.Produced(
            decoder.Decode(payload.substr(kParamWordSize), std::span<char>(room.data.get(), size)));
    } catch (const PpmdGError&) {
        throw ECmpStreamError(kDecompressionError);
    }
}

std::string Decompress(TCmpCompressionLevel level, std::string_view payload, std::uint32_t size) {
    switch (TraitsOf(level).method) {
    case Method::Zlib:
        return Inflate(payload, size);
    case Method::Bzip2:
        return Bunzip2(payload, size);
    case Method::PpmdG:
        return DecodePpmdG(payload, size);
    case Method::None:
        break;
    }
    throw ECmpStreamError(kDecompressionError);
}

} // namespace

std::uint32_t CmpBlockSize(TCmpCompressionLevel level) {
    return TraitsOf(level).blockSize;
}

std::uint32_t CmpCrc32(std::string_view data, std::uint32_t crc) {
    // zlib inverts the register on entry and on exit; inverting around its call
    // leaves the container's plain, uninverted CRC.
    constexpr uLong kInvert = 0xFFFFFFFFu;
    const uLong zlibCrc =
        crc32_z(crc ^ kInvert, reinterpret_cast<const Bytef*>(data.data()), data.size());
    return static_cast<std::uint32_t>(zlibCrc ^ kInvert);
}

void CheckCmpLevelWritable(TCmpCompressionLevel level) {
    const Method method = TraitsOf(level).method;
    if (method == Method::Zlib || method == Method::Bzip2)
        return;
    if (method == Method::PpmdG)
        throw ECmpStreamError("TCmpStream.Create - PPMd compression (level " +
                              std::to_string(static_cast<unsigned>(level)) +
                              ") can be read but not written.");
    if (level == TCmpCompressionLevel::cmpNone)
        throw ECmpStreamError("TCmpStream.Create - level 0 (cmpNone) makes no container.");
    throw ECmpStreamError(kCompressionError);
}

CmpEncodedBlock PrepareCmpBlock(TCmpCompressionLevel level, std::string_view data) {
    CmpEncodedBlock block{static_cast<std::uint32_t>(data.size()), CmpCrc32(data), {}};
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
    throw ECmpStreamError(kCompressionError);
}

std::string LoadCmpBlock(TCmpCompressionLevel level, std::string_view payload, std::uint32_t size,
                         std::uint32_t crc) {
    std::string data = Decompress(level, payload, size);
    if (data.size() != size)
        throw ECmpStreamError(kInvalidSize);
    if (CmpCrc32(data) != crc)
        throw ECmpStreamError(kCrcError);
    return data;
}

} // namespace mdrv
