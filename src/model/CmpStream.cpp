/*
 * Reads and writes the block container: a 128-byte header followed by a chain of blocks, each a
 * 16-byte header and a compressed payload whose header gives the offset of the next block.
 * ReadLayout checks the header and walks the whole chain once, summing data sizes, before anything
 * is decoded; CopyData and UnpackInPlace then walk the chain again and hand each payload to a
 * BlockPipeline job that calls LoadCmpBlock. CmpWriter goes the other way, cutting data into
 * pieces of the level's block size, compressing them as jobs and appending each finished block
 * before rewriting the header's block count. The free functions and TCmpFileStream only pick the
 * stream (memory, seekable stream or file) and arrange cleanup on failure.
 */
#include "model/CmpStream.h"

#include "model/BlockPipeline.h"
#include "model/CmpBlock.h"
#include "model/CmpEndian.h"
#include "model/FileIO.h"
#include "model/LargeBuffer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <system_error>

namespace mdrv {

namespace {

constexpr std::size_t HeaderSize = 128;
constexpr std::size_t BlockHeaderSize = 16;
constexpr std::string_view Signature = "AACS";
constexpr float FormatVersion = 3.52f;
static_assert(std::bit_cast<std::uint32_t>(FormatVersion) == 0x406147AEu,
              "the header carries the version as the float bytes AE 47 61 40");

// Header field offsets.
constexpr std::size_t BlockSizeAt = 4;
constexpr std::size_t BlockCountAt = 12;
constexpr std::size_t VersionAt = 16;
constexpr std::size_t LevelAt = 20;
constexpr std::size_t EncryptedAt = 22;
constexpr std::size_t ExtraAt = 23;

// Limits that keep a damaged or hostile header from making us allocate more than a
// real container could need: ten times the largest block size a level uses, and a
// payload at most twice its data plus some slack (no compressor here comes near).
constexpr std::uint32_t MaxBlockSize = 16u << 20;
// Example: a block of 1048576 data bytes may carry at most 2 * 1048576 + 4096 = 2101248 payload
// bytes.
constexpr std::uint64_t PayloadSlack = 4096;
// Block offsets are 32-bit, so a container cannot grow past 4 GiB.
constexpr std::uint64_t MaxContainerSize = 0xFFFFFFFFu;
// Plain files are copied in pieces of this many bytes (1 MiB), so memory stays flat whatever their
// size.
constexpr std::size_t CopyChunk = 1u << 20;

const char* const NoPasswordError = "TCmpStream.LoadHeaders - no password specified.";
const char* const CreateFailedError =
    "TCmpStream.Create - error writing to data stream. May be data stream in read only mode.";
const char* const ReadOnlyError = "TCmpAdvCompressedStream.Write - file is in read only mode.";

// Every structural fault found while walking the chain is reported through here, so all share one
// prefix.
[[noreturn]] void ThrowDamaged(const std::string& detail) {
    throw CmpStreamError("TCmpStream - damaged container: " + detail + ".");
}

[[noreturn]] void ThrowWriteFailed() {
    // errno is read first, before building the message can change it; when it is 0 the text
    // carries no system reason.
    const int reason = errno;
    throw CmpStreamError(
        "TCmpStream - error writing to data stream" +
        (reason != 0 ? ": " + std::generic_category().message(reason) : std::string()) + ".");
}

// Indexes count from 0 but messages count from 1: index 0 reads "block 1".
std::string BlockName(std::uint32_t index) {
    return "block " + std::to_string(index + 1);
}

// Where the blocks of an opened container are.
struct Layout {
    CmpContainerInfo info;
    // The stream's byte length, measured once; every offset and length read from the file is
    // checked against it.
    std::uint64_t fileSize = 0;
    // 128 plus the header's extra-byte count, so a header written here (extra 0) puts the first
    // block at 128.
    std::uint64_t firstBlock = 0;
};

struct BlockHeader {
    std::uint32_t payloadSize = 0;
    std::uint32_t dataSize = 0;
    std::uint32_t crc = 0;
    // The offset where the following block starts; the writer fills it in for the last block too,
    // but it is only followed while blocks remain.
    std::uint32_t next = 0;
};

std::uint64_t StreamSize(std::istream& in) {
    // A previous read may have hit the end and set eofbit or failbit; without clear() the seek
    // would do nothing.
    in.clear();
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (!in || size < 0)
        throw CmpStreamError("TCmpStream - the data stream cannot seek.");
    return static_cast<std::uint64_t>(size);
}

// Reads the container at offsets. It remembers where the stream stands because asking
// (tellg) or seeking costs a system call and empties the stream's buffer: a chain of
// many small blocks would otherwise crawl through its headers.
class OffsetReader {
public:
    explicit OffsetReader(std::istream& in) : in_(in) {}

    // Offsets and lengths have been checked against the stream's size before, so a
    // short read means the file changed under us or the device failed.
    void Read(std::uint64_t offset, char* to, std::size_t count) {
        // Seeking only on a jump relies on nothing else moving the stream between calls; a new
        // reader starts at Unknown, so its first read always seeks.
        if (offset != position_) {
            in_.clear();
            in_.seekg(static_cast<std::streamoff>(offset));
        }
        in_.read(to, static_cast<std::streamsize>(count));
        if (static_cast<std::size_t>(in_.gcount()) != count) {
            // After a failed read the stream's position is not known, so the next read must seek
            // again.
            position_ = Unknown;
            ThrowDamaged("the file ends while it is read");
        }
        position_ = offset + count;
    }

private:
    static constexpr std::uint64_t Unknown = ~std::uint64_t{0};
    std::istream& in_;
    std::uint64_t position_ = Unknown;
};

void WriteAll(std::ostream& out, std::string_view bytes) {
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        ThrowWriteFailed();
}

BlockHeader ReadBlockHeader(OffsetReader& reader, const Layout& layout, std::uint32_t index,
                            std::uint64_t offset) {
    // The first test keeps fileSize - offset from wrapping when the chain points past the end of
    // the file.
    if (offset > layout.fileSize || layout.fileSize - offset < BlockHeaderSize)
        ThrowDamaged(BlockName(index) + " of " + std::to_string(layout.info.blockCount) +
                     " is missing (the chain ends at offset " + std::to_string(offset) + ")");
    std::array<char, BlockHeaderSize> raw;
    reader.Read(offset, raw.data(), raw.size());
    const BlockHeader header{LoadLE32(&raw[0]), LoadLE32(&raw[4]), LoadLE32(&raw[8]),
                             LoadLE32(&raw[12])};
    if (header.dataSize > layout.info.blockSize)
        ThrowDamaged(BlockName(index) + " claims " + std::to_string(header.dataSize) +
                     " data bytes, more than the block size " +
                     std::to_string(layout.info.blockSize));
    // Widened to 64 bits so that 2 * dataSize cannot overflow for any 32-bit value.
    if (header.payloadSize > 2 * std::uint64_t{header.dataSize} + PayloadSlack)
        ThrowDamaged(BlockName(index) + " claims " + std::to_string(header.payloadSize) +
                     " compressed bytes for " + std::to_string(header.dataSize) + " data bytes");
    const std::uint64_t payloadEnd = offset + BlockHeaderSize + header.payloadSize;
    if (payloadEnd > layout.fileSize)
        ThrowDamaged(BlockName(index) + " is cut short by the end of the file");
    // Blocks follow each other; a chain pointing back could visit a block twice.
    if (index + 1 < layout.info.blockCount && header.next < payloadEnd)
        ThrowDamaged(BlockName(index) + " links back to offset " + std::to_string(header.next));
    return header;
}

Layout ReadLayout(std::istream& in) {
    // The size check comes before the header read, so a file under 128 bytes is never read here
    // and counts as plain.
    Layout layout;
    layout.fileSize = StreamSize(in);
    OffsetReader reader(in);
    std::array<char, HeaderSize> header{};
    if (layout.fileSize >= HeaderSize)
        reader.Read(0, header.data(), header.size());
    if (layout.fileSize < HeaderSize ||
        std::string_view(header.data(), Signature.size()) != Signature) {
        layout.info.plain = true;
        layout.info.dataSize = layout.fileSize;
        return layout;
    }
    // An encrypted container is refused before any other header field is looked at.
    if (header[EncryptedAt] != 0)
        throw CmpStreamError(NoPasswordError);

    CmpContainerInfo& info = layout.info;
    info.level = static_cast<TCmpCompressionLevel>(header[LevelAt]);
    info.blockSize = LoadLE32(&header[BlockSizeAt]);
    info.blockCount = LoadLE32(&header[BlockCountAt]);
    // The four bytes at ExtraAt count header bytes beyond the fixed 128, which sit between the
    // header and the first block.
    layout.firstBlock = HeaderSize + std::uint64_t{LoadLE32(&header[ExtraAt])};
    if (layout.firstBlock > layout.fileSize)
        ThrowDamaged("the extra header bytes run past the end of the file");
    // A container with no blocks is accepted whatever its block size says, with a data size of 0.
    if (info.blockCount == 0)
        return layout;
    if (info.blockSize > MaxBlockSize)
        ThrowDamaged("the block size " + std::to_string(info.blockSize) + " is out of range");
    // Each block needs at least its 16-byte header, which bounds the count cheaply before the
    // walk: a 1000-byte file with the first block at 128 holds at most 872 / 16 = 54 blocks.
    if (info.blockCount > (layout.fileSize - layout.firstBlock) / BlockHeaderSize)
        ThrowDamaged("the file is too short for " + std::to_string(info.blockCount) + " blocks");

    std::uint64_t offset = layout.firstBlock;
    // Only headers are read here; the summed data size is what CmpUnpack compares with its limit
    // and what UnpackInPlace sizes its buffer from.
    for (std::uint32_t index = 0; index < info.blockCount; ++index) {
        const BlockHeader block = ReadBlockHeader(reader, layout, index, offset);
        info.dataSize += block.dataSize;
        offset = block.next;
    }
    return layout;
}

void CopyPlain(OffsetReader& reader, std::uint64_t size, std::ostream& out) {
    std::string chunk;
    // The step is the size of the piece just copied: 2.5 MiB goes as 1 MiB, 1 MiB and 0.5 MiB.
    for (std::uint64_t offset = 0; offset < size; offset += chunk.size()) {
        chunk.resize(static_cast<std::size_t>(std::min<std::uint64_t>(CopyChunk, size - offset)));
        reader.Read(offset, chunk.data(), chunk.size());
        WriteAll(out, chunk);
    }
}

// A block decoded on its own, for streaming: its room is not cleared first, since a
// damaged header may claim 16 MiB for a block of a few bytes and only what the decoder
// produces is ever touched.
struct DecodedBlock {
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
};

void CopyData(std::istream& in, const Layout& layout, std::ostream& out, unsigned threads) {
    OffsetReader reader(in);
    if (layout.info.plain) {
        // For a plain file the data is the whole file, starting at offset 0.
        CopyPlain(reader, layout.fileSize, out);
        return;
    }
    using Job = BlockPipeline<DecodedBlock>::Job;
    const TCmpCompressionLevel level = layout.info.level;
    std::uint64_t offset = layout.firstBlock;
    std::uint32_t index = 0;
    // Headers and payloads are read inside this lambda and offset advances here, so the file is
    // read strictly along the chain; only decoding goes into the job.
    auto nextJob = [&]() -> std::optional<Job> {
        if (index == layout.info.blockCount)
            return std::nullopt;
        const BlockHeader block = ReadBlockHeader(reader, layout, index, offset);
        // The payload is copied into the job because the reader's buffer is reused for the next
        // block.
        std::string payload(block.payloadSize, '\0');
        reader.Read(offset + BlockHeaderSize, payload.data(), payload.size());
        offset = block.next;
        ++index;
        return Job([level, block, payload = std::move(payload)] {
            // make_unique_for_overwrite leaves the bytes uninitialised; LoadCmpBlock throws unless
            // it fills all dataSize of them.
            DecodedBlock decoded{std::make_unique_for_overwrite<char[]>(block.dataSize),
                                 block.dataSize};
            LoadCmpBlock(level, payload, std::span<char>(decoded.bytes.get(), decoded.size),
                         block.crc);
            return decoded;
        });
    };
    RunInOrder<DecodedBlock>(threads, nextJob, [&out](const DecodedBlock& decoded) {
        WriteAll(out, std::string_view(decoded.bytes.get(), decoded.size));
    });
}

// Unpacks a container held in memory with every block decoded straight into its place
// in the result. The header's data size is trusted only as far as the file could hold
// it at a generous ratio; beyond that the result grows as blocks prove the data is real.
std::string UnpackInPlace(std::string_view fileBytes, std::istream& in, const Layout& layout,
                          unsigned threads) {
    // Example: a 1 MB file declaring 200 MB of data gets a 64 MB buffer at first.
    constexpr std::uint64_t TrustedRatio = 64;
    const CmpContainerInfo& info = layout.info;
    std::string data;
    // ReadLayout ran on a separate reader, so the fresh reader below seeks before its first read.
    GrowLargeBuffer(data, std::min(info.dataSize, layout.fileSize * TrustedRatio));
    OffsetReader reader(in);
    std::uint64_t offset = layout.firstBlock;
    std::uint64_t filled = 0;
    std::uint32_t index = 0;
    std::uint32_t waiting = 0; // data bytes of a block that did not fit in the result yet
    auto nextJob = [&]() -> std::optional<BlockPipeline<bool>::Job> {
        if (index == info.blockCount)
            return std::nullopt;
        const BlockHeader block = ReadBlockHeader(reader, layout, index, offset);
        // A block that does not fit ends this round without moving index or offset, so its header
        // is read again once the buffer has grown.
        if (block.dataSize > data.size() - filled) {
            waiting = block.dataSize;
            return std::nullopt;
        }
        // ReadBlockHeader has already checked that the payload ends within the file, and the
        // stream is a view over fileBytes, so this substr never comes up short.
        const std::string_view payload =
            fileBytes.substr(offset + BlockHeaderSize, block.payloadSize);
        // Each job writes only its own slice of data, right after the slices of the blocks before
        // it.
        const std::span<char> out(data.data() + filled, block.dataSize);
        offset = block.next;
        filled += block.dataSize;
        ++index;
        return [level = info.level, payload, out, crc = block.crc] {
            LoadCmpBlock(level, payload, out, crc);
            return true;
        };
    };
    for (;;) {
        // Blocks decode side by side until one needs more room; growing moves the result,
        // so it waits until the blocks in flight are done.
        RunInOrder<bool>(threads, nextJob, [](bool) {});
        if (index == info.blockCount)
            break;
        // Growth at least doubles the buffer and always makes room for the waiting block, but
        // never exceeds the declared total: a 64 MiB buffer with 100 bytes free and a 1 MiB block
        // waiting grows to 128 MiB, or to dataSize if that is smaller.
        GrowLargeBuffer(data, std::min(info.dataSize,
                                       std::max(filled + waiting, 2 * std::uint64_t{data.size()})));
    }
    return data;
}

std::array<char, HeaderSize> EncodeHeader(TCmpCompressionLevel level, std::uint32_t blockSize,
                                          std::uint32_t blockCount) {
    // Zero-filled, so the encrypted flag and the extra-byte count are both 0.
    std::array<char, HeaderSize> header{};
    std::copy(Signature.begin(), Signature.end(), header.begin());
    StoreLE32(&header[BlockSizeAt], blockSize);
    StoreLE32(&header[BlockCountAt], blockCount);
    // The header stores the float's bit pattern as a little-endian 32-bit value.
    StoreLE32(&header[VersionAt], std::bit_cast<std::uint32_t>(FormatVersion));
    header[LevelAt] = static_cast<char>(level);
    return header;
}

// A read-only istream over bytes in memory.
class ViewBuffer : public std::streambuf {
public:
    explicit ViewBuffer(std::string_view bytes) {
        // The get area is never written through; streambuf just wants char*.
        char* begin = const_cast<char*>(bytes.data());
        setg(begin, begin, begin + bytes.size());
    }

protected:
    pos_type seekoff(off_type offset, std::ios_base::seekdir dir,
                     std::ios_base::openmode which) override {
        // Supports seeks from the start, the current position or the end; a target before 0 or
        // past the end, or an output seek, returns -1, which makes the istream fail.
        const off_type size = egptr() - eback();
        off_type base = 0;
        if (dir == std::ios_base::cur)
            base = gptr() - eback();
        else if (dir == std::ios_base::end)
            base = size;
        // Example: with 100 bytes, a seek of -10 from the end lands on 90.
        const off_type target = base + offset;
        if ((which & std::ios_base::in) == 0 || target < 0 || target > size)
            return pos_type(off_type(-1));
        setg(eback(), eback() + target, egptr());
        return pos_type(target);
    }
    pos_type seekpos(pos_type position, std::ios_base::openmode which) override {
        return seekoff(off_type(position), std::ios_base::beg, which);
    }
};

struct ViewStream {
    // buffer is declared before stream, so it is already constructed when its address is handed to
    // the istream.
    explicit ViewStream(std::string_view bytes) : buffer(bytes), stream(&buffer) {}
    ViewBuffer buffer;
    std::istream stream;
};

[[noreturn]] void ThrowFileError(const char* what, const std::filesystem::path& path) {
    throw std::filesystem::filesystem_error(what, path,
                                            std::error_code(errno, std::generic_category()));
}

// Opening a file for writing empties it: reading it afterwards would lose the data.
void RefuseSameFile(const std::filesystem::path& source, const std::filesystem::path& target) {
    std::error_code error;
    // The error is ignored: when the target does not exist yet, equivalent reports an error and
    // returns false, and writing goes ahead.
    if (std::filesystem::equivalent(source, target, error))
        throw CmpStreamError("TCmpFileStream - \"" + target.string() +
                             "\" is the file being read.");
}

void RemoveQuietly(const std::filesystem::path& path) {
    std::error_code ignored;
    // Used only while failing, where an error from removing the output must not replace the
    // original exception.
    std::filesystem::remove(path, ignored);
}

} // namespace

// Appends blocks at the end of a container and keeps its header's count current.
class CmpWriter {
public:
    // Writes a header with block count 0 at once, so even a container that never gets a block is
    // valid.
    CmpWriter(std::ostream& out, TCmpCompressionLevel level)
        : out_(out), level_(level), blockSize_(CmpBlockSize(level)) {
        // Checked before WriteHeader, so an unwritable level leaves the stream untouched.
        CheckCmpLevelWritable(level);
        if (!WriteHeader())
            throw CmpStreamError(CreateFailedError);
    }

    void Append(std::istream& data, unsigned threads) {
        // Every piece read from a stream holds blockSize_ bytes except the last, which is shorter
        // or empty at the end of the input.
        AppendPieces([this, &data] { return ReadPiece(data); }, threads);
    }

    // Data already in memory is compressed where it lies.
    void Append(std::string_view data, unsigned threads) {
        AppendPieces(
            [this, &data] {
                // The pieces are views into the caller's data, which stays alive because
                // AppendPieces returns only after all blocks are written.
                const std::string_view piece = data.substr(0, blockSize_);
                data.remove_prefix(piece.size());
                return piece;
            },
            threads);
    }

    std::uint64_t DataSize() const { return dataSize_; }

private:
    template <class NextPiece> void AppendPieces(NextPiece nextPiece, unsigned threads) {
        // Blocks hold exactly blockSize_ bytes except possibly the last, so once a short block is
        // written nothing may be appended behind it.
        if (dataSize_ % blockSize_ != 0)
            throw CmpStreamError(
                "TCmpStream.Write - the last block is short, so no data can follow it.");
        using Job = BlockPipeline<CmpEncodedBlock>::Job;
        const TCmpCompressionLevel level = level_;
        auto nextJob = [&]() -> std::optional<Job> {
            auto piece = nextPiece();
            // An empty piece means the data is exhausted; empty input adds no block.
            if (piece.empty())
                return std::nullopt;
            return Job([level, piece = std::move(piece)] { return PrepareCmpBlock(level, piece); });
        };
        // Blocks reach WriteBlock one at a time through this sink, which updates end_ and the
        // block count.
        RunInOrder<CmpEncodedBlock>(threads, nextJob,
                                    [this](const CmpEncodedBlock& block) { WriteBlock(block); });
    }

    bool WriteHeader() {
        const std::array<char, HeaderSize> header = EncodeHeader(level_, blockSize_, blockCount_);
        // Always written at offset 0, which moves the put position; WriteBlock therefore seeks
        // back to end_ before each block.
        out_.seekp(0);
        out_.write(header.data(), header.size());
        return static_cast<bool>(out_);
    }

    std::string ReadPiece(std::istream& data) const {
        std::string piece(blockSize_, '\0');
        // Hitting the end of the input sets eof and fail, which is normal for the last piece; only
        // bad() marks a read error.
        data.read(piece.data(), blockSize_);
        if (data.bad())
            throw CmpStreamError("TCmpStream - error reading the data to compress.");
        piece.resize(static_cast<std::size_t>(data.gcount()));
        return piece;
    }

    void WriteBlock(const CmpEncodedBlock& block) {
        const std::uint64_t next = end_ + BlockHeaderSize + block.payload.size();
        // Checked before writing anything, since the block header stores next as 32 bits: from
        // end_ 128, a 500-byte payload makes next 128 + 16 + 500 = 644.
        if (next > MaxContainerSize)
            throw CmpStreamError("TCmpStream.Write - a container cannot grow past 4 GiB.");
        std::array<char, BlockHeaderSize> header{};
        StoreLE32(&header[0], static_cast<std::uint32_t>(block.payload.size()));
        StoreLE32(&header[4], block.size);
        StoreLE32(&header[8], block.crc);
        StoreLE32(&header[12], static_cast<std::uint32_t>(next));
        out_.seekp(static_cast<std::streamoff>(end_));
        WriteAll(out_, std::string_view(header.data(), header.size()));
        WriteAll(out_, block.payload);
        end_ = next;
        ++blockCount_;
        dataSize_ += block.size;
        // The header counts only blocks that are wholly on disk.
        if (!WriteHeader())
            ThrowWriteFailed();
    }

    std::ostream& out_;
    TCmpCompressionLevel level_;
    // Also the divisor in AppendPieces' test for a short last block.
    std::uint32_t blockSize_;
    std::uint32_t blockCount_ = 0;
    // The writer always writes the header's extra-byte count as 0, so the first block goes right
    // after the 128-byte header.
    std::uint64_t end_ = HeaderSize;
    // The running total of data bytes written, which Size reports for created files.
    std::uint64_t dataSize_ = 0;
};

CmpContainerInfo CmpInspect(std::string_view fileBytes) {
    // A view stream over the bytes lets the same ReadLayout serve memory and files.
    ViewStream in(fileBytes);
    return ReadLayout(in.stream).info;
}

std::string CmpUnpack(std::string_view fileBytes, unsigned threads, std::uint64_t maxDataSize) {
    ViewStream in(fileBytes);
    const Layout layout = ReadLayout(in.stream);
    // A plain file is its own data, so its bytes come back as they are.
    if (layout.info.plain)
        return std::string(fileBytes);
    // The limit is checked against the declared sizes from the header walk, before any buffer is
    // allocated or block decoded.
    if (layout.info.dataSize > maxDataSize)
        throw CmpStreamError("TCmpStream - the blocks declare " +
                             std::to_string(layout.info.dataSize) + " bytes of data, more than " +
                             "the " + std::to_string(maxDataSize >> 20) + " MiB (" +
                             std::to_string(maxDataSize) + " bytes) allowed here.");
    return UnpackInPlace(fileBytes, in.stream, layout, threads);
}

std::string CmpPack(std::string_view data, TCmpCompressionLevel level, unsigned threads) {
    // An ostringstream can seek, which WriteHeader and WriteBlock need to rewrite the header.
    std::ostringstream out;
    CmpWriter(out, level).Append(data, threads);
    return std::move(out).str();
}

void CmpUnpackStream(std::istream& container, std::ostream& data, unsigned threads) {
    const Layout layout = ReadLayout(container);
    CopyData(container, layout, data, threads);
}

void CmpPackStream(std::istream& data, std::ostream& container, TCmpCompressionLevel level,
                   unsigned threads) {
    CmpWriter(container, level).Append(data, threads);
}

void CmpUnpackFile(const std::filesystem::path& in, const std::filesystem::path& out,
                   unsigned threads) {
    // Open refuses anything but a regular file, and SaveToFile refuses to write over the input and
    // removes a half-written output.
    TCmpFileStream::Open(in).SaveToFile(out, threads);
}

void CmpPackFile(const std::filesystem::path& in, const std::filesystem::path& out,
                 TCmpCompressionLevel level, unsigned threads) {
    // Checked again before the output is created, so an unwritable level costs no existing file.
    CheckCmpLevelWritable(level);
    RefuseSameFile(in, out);
    // Opened before the target is emptied, so a missing input costs no existing file.
    std::ifstream data(in, std::ios::binary);
    if (!data.is_open())
        ThrowFileError("cannot open the file", in);
    std::optional<TCmpFileStream> container(TCmpFileStream::Create(out, level));
    try {
        container->LoadFromStream(data, threads);
        container->Close();
    } catch (...) {
        // Destroying the stream closes the file, so the partial container can then be removed.
        container.reset(); // closed first: an open file cannot be removed everywhere
        RemoveQuietly(out);
        throw;
    }
}

TCmpFileStream::TCmpFileStream(const std::filesystem::path& path, bool readOnly)
    : path_(path), readOnly_(readOnly) {}

TCmpFileStream::TCmpFileStream(TCmpFileStream&&) noexcept = default;
TCmpFileStream& TCmpFileStream::operator=(TCmpFileStream&&) noexcept = default;
TCmpFileStream::~TCmpFileStream() = default;

TCmpFileStream TCmpFileStream::Create(const std::filesystem::path& path,
                                      TCmpCompressionLevel level) {
    CheckCmpLevelWritable(level);
    TCmpFileStream stream(path, false);
    // Opened for reading as well, so SaveToStream can read back what was written; trunc empties an
    // existing file.
    stream.file_ = std::make_unique<std::fstream>(path, std::ios::in | std::ios::out |
                                                            std::ios::trunc | std::ios::binary);
    if (!stream.file_->is_open())
        ThrowFileError("cannot create the file", path);
    stream.writer_ = std::make_unique<CmpWriter>(*stream.file_, level);
    stream.info_.level = level;
    // Only level and block size are set here; a created file's data size comes from its writer.
    stream.info_.blockSize = CmpBlockSize(level);
    return stream;
}

TCmpFileStream TCmpFileStream::Open(const std::filesystem::path& path) {
    // A FIFO or a device would block the open or never end; the chain needs a file anyway.
    std::error_code error;
    // The error_code form does not throw; when the path does not exist, the open below fails and
    // reports it.
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
        throw CmpStreamError("TCmpFileStream - \"" + PathText(path) + "\" is not a regular file.");
    TCmpFileStream stream(path, true);
    stream.file_ = std::make_unique<std::fstream>(path, std::ios::in | std::ios::binary);
    if (!stream.file_->is_open())
        ThrowFileError("cannot open the file", path);
    // The header and chain are checked when the file is opened, so a damaged container fails here
    // instead of on the first read.
    stream.info_ = ReadLayout(*stream.file_).info;
    return stream;
}

void TCmpFileStream::LoadFromStream(std::istream& data, unsigned threads) {
    if (readOnly_)
        throw CmpStreamError(ReadOnlyError);
    // writer_ exists only for created files, which the readOnly_ test above guarantees here.
    writer_->Append(data, threads);
}

void TCmpFileStream::LoadFromFile(const std::filesystem::path& path, unsigned threads) {
    if (readOnly_)
        throw CmpStreamError(ReadOnlyError);
    // Refused because appending this container's own file to itself would read a file that is
    // being written.
    RefuseSameFile(path, path_);
    std::ifstream data(path, std::ios::binary);
    if (!data.is_open())
        ThrowFileError("cannot open the file", path);
    LoadFromStream(data, threads);
}

void TCmpFileStream::SaveToStream(std::ostream& data, unsigned threads) {
    // Flushing makes blocks written through the same fstream visible to the reads that follow.
    file_->flush();
    // The layout is read from the file again instead of taken from info_, so blocks appended since
    // Create are included.
    const Layout layout = ReadLayout(*file_);
    CopyData(*file_, layout, data, threads);
}

void TCmpFileStream::SaveToFile(const std::filesystem::path& path, unsigned threads) {
    // Checked before the ofstream below empties the target.
    RefuseSameFile(path_, path);
    std::ofstream data(path, std::ios::binary | std::ios::trunc);
    if (!data.is_open())
        ThrowFileError("cannot create the file", path);
    try {
        SaveToStream(data, threads);
        // Closing flushes what is left, and a failed flush shows only in the stream state after
        // close.
        data.close();
        if (!data)
            ThrowWriteFailed();
    } catch (...) {
        data.close();
        RemoveQuietly(path);
        throw;
    }
}

std::uint64_t TCmpFileStream::Size() const {
    // Opened files report the sum taken from the chain at Open; created files report the writer's
    // running total.
    return readOnly_ ? info_.dataSize : writer_->DataSize();
}

TCmpCompressionLevel TCmpFileStream::Level() const {
    return info_.level;
}

void TCmpFileStream::Close() {
    // Without clear() a failbit set by an earlier read would make the check below report a write
    // failure that never happened.
    file_->clear(); // an earlier read may have stopped at the end of the file
    file_->close();
    if (file_->fail())
        ThrowWriteFailed();
}

} // namespace mdrv
