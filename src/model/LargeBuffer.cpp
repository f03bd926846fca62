#include "model/LargeBuffer.h"

#include <cstddef>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace mdrv {
namespace {

// Only a whole, aligned large page can be backed by one; smaller rooms gain nothing.
void PreferLargePages([[maybe_unused]] char* from, [[maybe_unused]] std::size_t count) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t LargePage = 2u << 20;
    const auto begin = (reinterpret_cast<std::uintptr_t>(from) + LargePage - 1) & ~(LargePage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(from) + count) & ~(LargePage - 1);
    if (end > begin)
        // Advice only: where the system declines, the memory is simply paged as usual.
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

} // namespace

void GrowLargeBuffer(std::string& bytes, std::uint64_t size) {
    if (size <= bytes.size())
        return;
    const std::size_t old = bytes.size();
    bytes.reserve(static_cast<std::size_t>(size));
    PreferLargePages(bytes.data() + old, static_cast<std::size_t>(size) - old);
    bytes.resize(static_cast<std::size_t>(size));
}

} // namespace mdrv
