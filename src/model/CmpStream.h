#pragma once

// The compressed container of ".cmdrv", ".cdmdrv" and ".cgpdat" files: a 128-byte
// header ("AACS") and a chain of independently compressed blocks, each with a
// 16-byte block header. A file that is shorter than the header or lacks the signature
// is plain, stored data. Errors are raised as CmpStreamError with fixed English texts.

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace mdrv {

class CmpStreamError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The header byte that selects every block's compression.
enum class TCmpCompressionLevel : std::uint8_t {
    cmpNone = 0,     // no container: the data as it is
    zlibFastest = 1, // zlib level 1, blocks of 512 KiB
    zlibNormal = 2,  // zlib level 5, 1 MiB
    ppmNormal = 3,   // PPMd var.G order 5, 25 MiB, 1 MiB (read only)
    ppmMax = 4,      // PPMd var.G order 13, 100 MiB, 1.5 MiB (read only)
    zlibMax = 5,     // zlib level 9, 1.5 MiB
    ppmFastest = 6,  // PPMd var.G order 2, 10 MiB, 512 KiB (read only)
    bzipFastest = 7, // bzip2 block size 2 (200 k), 512 KiB; what the editor writes
    bzipNormal = 8,  // bzip2 block size 6, 1 MiB
    bzipMax = 9,     // bzip2 block size 9, 1.5 MiB
    // 10 to 255 are no level: nothing compresses or decompresses with them.
};

// Data bytes per block (B) for a level; 1 MiB for the values that are no level.
std::uint32_t CmpBlockSize(TCmpCompressionLevel level);

// The container's CRC-32: the usual reflected polynomial 0xEDB88320, but starting
// from 0 and without the final inversion. Pass a previous result to continue it.
std::uint32_t CmpCrc32(std::string_view data, std::uint32_t crc = 0);

// What the header and block chain of a file say.
struct CmpContainerInfo {
    bool plain = false; // no container: the file's bytes are the data
    TCmpCompressionLevel level = TCmpCompressionLevel::cmpNone;
    std::uint32_t blockSize = 0;
    std::uint32_t blockCount = 0;
    std::uint64_t dataSize = 0;
};

// Reads the header and walks the block chain without decompressing anything.
CmpContainerInfo CmpInspect(std::string_view fileBytes);

// The whole data of a container, or the bytes themselves for a plain file.
// threads = 0 uses every core; the result does not depend on it. A container whose blocks
// declare more than `maxDataSize` bytes of data in all is refused before any is decoded.
std::string CmpUnpack(std::string_view fileBytes, unsigned threads = 0,
                      std::uint64_t maxDataSize = UINT64_MAX);

// A whole container of `data`. Levels 1, 2, 5, 7, 8 and 9 can be written.
std::string CmpPack(std::string_view data, TCmpCompressionLevel level, unsigned threads = 0);

// Streaming forms: memory stays within a few blocks whatever the size. The container
// side must be seekable (the chain is walked by offset; the header is rewritten
// after every block).
void CmpUnpackStream(std::istream& container, std::ostream& data, unsigned threads = 0);
void CmpPackStream(std::istream& data, std::ostream& container, TCmpCompressionLevel level,
                   unsigned threads = 0);

// File to file. No output file is left behind when they fail, and a file is never
// read into itself.
void CmpUnpackFile(const std::filesystem::path& in, const std::filesystem::path& out,
                   unsigned threads = 0);
void CmpPackFile(const std::filesystem::path& in, const std::filesystem::path& out,
                 TCmpCompressionLevel level, unsigned threads = 0);

class CmpWriter;

// A container file: either created (empty, with a fresh header) and filled
// sequentially, or opened read-only and read whole.
class TCmpFileStream {
public:
    // Creates or empties the file and writes a fresh header.
    static TCmpFileStream Create(const std::filesystem::path& path, TCmpCompressionLevel level);
    // Opens a container or a plain file read-only; reads its header and block chain.
    static TCmpFileStream Open(const std::filesystem::path& path);

    TCmpFileStream(TCmpFileStream&&) noexcept;
    TCmpFileStream& operator=(TCmpFileStream&&) noexcept;
    ~TCmpFileStream();

    // Appends all of `data` as blocks. Refused for a file opened read-only, and after
    // a short last block (every block but the last holds exactly B bytes).
    void LoadFromStream(std::istream& data, unsigned threads = 0);
    void LoadFromFile(const std::filesystem::path& path, unsigned threads = 0);

    // Writes the whole data. SaveToFile removes its output again when it fails.
    void SaveToStream(std::ostream& data, unsigned threads = 0);
    void SaveToFile(const std::filesystem::path& path, unsigned threads = 0);

    std::uint64_t Size() const; // data length
    TCmpCompressionLevel Level() const;
    bool ReadOnly() const { return readOnly_; }

    // Flushes the file to disk and closes it; raises what the flush reports.
    void Close();

private:
    TCmpFileStream(const std::filesystem::path& path, bool readOnly);

    std::filesystem::path path_;
    bool readOnly_ = true;
    std::unique_ptr<std::fstream> file_;
    std::unique_ptr<CmpWriter> writer_; // created files only
    CmpContainerInfo info_;             // level and block size; the rest for opened files
};

} // namespace mdrv
