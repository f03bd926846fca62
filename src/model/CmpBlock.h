#pragma once

// One block of the container: compression and checked decompression by level.

#include "model/CmpStream.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace mdrv {

struct CmpEncodedBlock {
    std::uint32_t size = 0; // data bytes (U)
    std::uint32_t crc = 0;  // CmpCrc32 of the data
    std::string payload;    // compressed bytes (C of them)
};

// Refuses, before anything is written, a level this program cannot compress with.
void CheckCmpLevelWritable(TCmpCompressionLevel level);

CmpEncodedBlock PrepareCmpBlock(TCmpCompressionLevel level, std::string_view data);

// Decodes a block's payload into out, which is as long as the block says its data is.
// Throws one of the "TCmpStream.LoadBlock" errors unless the payload holds exactly that
// many bytes and their CmpCrc32 is `crc`.
void LoadCmpBlock(TCmpCompressionLevel level, std::string_view payload, std::span<char> out,
                  std::uint32_t crc);

} // namespace mdrv
