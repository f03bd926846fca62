#pragma once

// Helpers shared by the container and PPMd tests: fixture files, and containers
// assembled byte by byte, independently of the writer under test.

#include "model/CmpBlock.h"
#include "model/CmpStream.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace mdrv::test {

inline std::string ReadBinary(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("missing test file " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

#ifdef MDRV_PPMD_FIXTURES
inline std::string PpmdFixture(const std::string& name) {
    return ReadBinary(std::filesystem::path(MDRV_PPMD_FIXTURES) / name);
}
#endif

inline std::uint32_t GetLE32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes.at(at + i));
    return value;
}

inline void PutLE32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes.at(at + i) = static_cast<char>((value >> (8 * i)) & 0xFF);
}

inline std::string LE32(std::uint32_t value) {
    std::string bytes(4, '\0');
    PutLE32(bytes, 0, value);
    return bytes;
}

struct RawBlock {
    std::string payload;
    std::uint32_t size = 0; // U
    std::uint32_t crc = 0;
};

// Header fields at their offsets: block size 4, count 12, level 20, encrypted 22, extra 23.
inline std::string MakeContainer(std::uint8_t level, std::uint32_t blockSize,
                                 const std::vector<RawBlock>& blocks) {
    std::string bytes(128, '\0');
    bytes.replace(0, 4, "AACS");
    PutLE32(bytes, 4, blockSize);
    PutLE32(bytes, 12, static_cast<std::uint32_t>(blocks.size()));
    bytes.replace(16, 4, "\xAE\x47\x61\x40");
    bytes[20] = static_cast<char>(level);
    for (const RawBlock& block : blocks) {
        const auto next = static_cast<std::uint32_t>(bytes.size() + 16 + block.payload.size());
        bytes += LE32(static_cast<std::uint32_t>(block.payload.size())) + LE32(block.size) +
                 LE32(block.crc) + LE32(next) + block.payload;
    }
    return bytes;
}

// Offsets of the block headers, following the chain as a reader would.
inline std::vector<std::size_t> BlockOffsets(const std::string& container) {
    std::vector<std::size_t> offsets;
    std::size_t offset = 128 + GetLE32(container, 23);
    for (std::uint32_t i = 0; i < GetLE32(container, 12); ++i) {
        offsets.push_back(offset);
        offset = GetLE32(container, offset + 12);
    }
    return offsets;
}

// Text shaped like a driver database: repetitive INI sections with varying numbers.
inline std::string DriverLikeText(std::size_t size, unsigned seed = 1) {
    std::mt19937 random(seed);
    std::string text;
    text.reserve(size + 128);
    for (unsigned modem = 0; text.size() < size; ++modem) {
        text += "[Modem" + std::to_string(modem % 15 + 1) + "]\r\nName=Modem " +
                std::to_string(random() % 1000) +
                "\r\nInitDelay=" + std::to_string(random() % 5000) + "\r\nCmd" +
                std::to_string(modem % 40) + "=AT+CGDCONT=1,\"IP\",\"internet\";" +
                std::to_string(random() % 100) + "\r\n";
    }
    text.resize(size);
    return text;
}

inline std::string RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(random() & 0xFF);
    return bytes;
}

// A container of `count` bzip2 blocks of 16 MiB of zeros each, a few kilobytes on disk: what
// a hostile file that decodes to gigabytes looks like.
inline std::string ZeroBomb(std::uint32_t count) {
    constexpr std::uint32_t blockSize = 16u << 20;
    const CmpEncodedBlock block =
        PrepareCmpBlock(TCmpCompressionLevel::bzipMax, std::string(blockSize, '\0'));
    return MakeContainer(
        9, blockSize, std::vector<RawBlock>(count, RawBlock{block.payload, block.size, block.crc}));
}

} // namespace mdrv::test
