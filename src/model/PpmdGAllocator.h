#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

namespace mdrv {

// The PPMd var.G model's memory: one heap cut into 12-byte units, handed out in the
// same order and with the same free lists as the 32-bit encoder that made the stream.
// The model restarts when this heap runs out, so a decoder must run out at exactly
// the same symbol; that is why the layout (unit size, index classes, the reserve
// kept for the last breath) is reproduced rather than using the C++ allocator.
//
// Blocks are addressed by 32-bit offsets into the heap; offset 0 is the null
// reference (the heap's first unit is never handed out).
class PpmdGAllocator {
public:
    static constexpr std::uint32_t UnitSize = 12;

    explicit PpmdGAllocator(std::uint32_t bytes);

    // Forgets every allocation: the state right after the encoder's sub-allocator start.
    void Reset();

    std::uint32_t AllocContext();
    std::uint32_t AllocUnits(unsigned units);
    std::uint32_t ExpandUnits(std::uint32_t block, unsigned oldUnits);
    std::uint32_t ShrinkUnits(std::uint32_t block, unsigned oldUnits, unsigned newUnits);
    void FreeUnits(std::uint32_t block, unsigned units);

    std::uint8_t* Base() { return heap_.get(); }

private:
    static constexpr unsigned IndexCount = 38;

    std::uint32_t IndexBytes(unsigned index) const { return UnitSize * IndexUnits[index]; }
    void InsertNode(std::uint32_t block, unsigned index);
    std::uint32_t RemoveNode(unsigned index);
    void SplitBlock(std::uint32_t block, unsigned oldIndex, unsigned newIndex);
    void ReleaseLastBreath();

    static const std::array<std::uint8_t, IndexCount> IndexUnits;
    static const std::array<std::uint8_t, 128> UnitsIndex;

    std::unique_ptr<std::uint8_t[]> heap_;
    std::uint32_t heapEnd_;
    std::array<std::uint32_t, IndexCount> freeList_{};
    std::uint32_t loUnit_ = 0;
    std::uint32_t hiUnit_ = 0;
    std::uint32_t lastBreath_ = 0;
};

} // namespace mdrv
