#pragma once
// Room for many megabytes of output that is written once, front to back.

#include <cstdint>
#include <string>

namespace mdrv {

// Grows `bytes` to `size` (zero bytes after the old end). Where the system can, the new
// part is backed by large pages: touching tens of megabytes of fresh memory a 4 KiB page
// at a time can cost as much as decompressing into it.
void GrowLargeBuffer(std::string& bytes, std::uint64_t size);

} // namespace mdrv
