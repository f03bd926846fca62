#pragma once

// One block of the container: compression and checked decompression by level.

#include "model/CmpStream.h"

#include <cstdint>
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

// The block's data: exactly `size` bytes whose CmpCrc32 is `crc`, else one of the
// "TCmpStream.LoadBlock" errors.
std::string LoadCmpBlock(TCmpCompressionLevel level, std::string_view payload, std::uint32_t size,
                         std::uint32_t crc);

} // namespace mdrv
