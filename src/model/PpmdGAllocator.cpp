/*
 * Hands out the var.G model's heap the way the encoder's sub-allocator does: 38 size classes from
 * 1 to 128 units, each with a LIFO free list threaded through the first four bytes of its free
 * blocks. Unit blocks are cut upward from loUnit_ and one-unit contexts downward from hiUnit_.
 * When the gap between them is too small, a reserve of large blocks is released once, and then
 * larger free blocks are split. Allocation calls return a heap offset, or 0 when nothing fits.
 */
#include "model/PpmdGAllocator.h"

namespace mdrv {

namespace {

// Units per size class: 4 classes in steps of 1, 4 in steps of 2, 4 in steps of 3,
// then steps of 4 up to 128 units.
constexpr std::array<std::uint8_t, 38> MakeIndexUnits() {
    std::array<std::uint8_t, 38> units{};
    unsigned index = 0;
    unsigned count = 1;
    for (; index < 4; ++index, count += 1)
        units[index] = static_cast<std::uint8_t>(count);
    // The extra increment turns each run's step into the next one: the first run ends with count 5
    // and the second starts at 6; likewise 14 becomes 15 and 27 becomes 28, so the last class
    // holds 28 + 4 * 25 = 128 units.
    for (++count; index < 8; ++index, count += 2)
        units[index] = static_cast<std::uint8_t>(count);
    for (++count; index < 12; ++index, count += 3)
        units[index] = static_cast<std::uint8_t>(count);
    for (++count; index < 38; ++index, count += 4)
        units[index] = static_cast<std::uint8_t>(count);
    return units;
}

constexpr std::array<std::uint8_t, 128> MakeUnitsIndex(const std::array<std::uint8_t, 38>& units) {
    std::array<std::uint8_t, 128> index{};
    unsigned i = 0;
    for (unsigned k = 0; k < 128; ++k) {
        // Maps k + 1 units to the smallest class holding that many; one step per k suffices
        // because classes grow by at most 4. For k = 4 (5 units), units[3] = 4 < 5 moves i to
        // class 4, which holds 6.
        i += units[i] < k + 1 ? 1u : 0u;
        index[k] = static_cast<std::uint8_t>(i);
    }
    return index;
}

// Kept aside until the heap first runs out: 128 blocks of 128 units.
constexpr std::uint32_t LastBreathBlocks = 128;
constexpr std::uint32_t LastBreathBlockBytes = 128 * PpmdGAllocator::UnitSize;

std::uint32_t LoadOffset(const std::uint8_t* at) {
    std::uint32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

void StoreOffset(std::uint8_t* at, std::uint32_t value) {
    std::memcpy(at, &value, sizeof value);
}

} // namespace

const std::array<std::uint8_t, 38> PpmdGAllocator::IndexUnits = MakeIndexUnits();
const std::array<std::uint8_t, 128> PpmdGAllocator::UnitsIndex = MakeUnitsIndex(MakeIndexUnits());

PpmdGAllocator::PpmdGAllocator(std::uint32_t bytes)
    // The model reads only what it wrote, so the heap needs no clearing; untouched
    // pages of a large heap then cost nothing.
    : heap_(std::make_unique_for_overwrite<std::uint8_t[]>(std::size_t{UnitSize} + bytes)),
      heapEnd_(UnitSize + UnitSize * (bytes / UnitSize)) {
    std::memset(heap_.get(), 0, UnitSize);
    Reset();
}

void PpmdGAllocator::Reset() {
    freeList_.fill(0);
    hiUnit_ = heapEnd_;
    lastBreath_ = UnitSize;
    loUnit_ = lastBreath_ + LastBreathBlocks * LastBreathBlockBytes;
}

void PpmdGAllocator::InsertNode(std::uint32_t block, unsigned index) {
    StoreOffset(heap_.get() + block, freeList_[index]);
    freeList_[index] = block;
}

std::uint32_t PpmdGAllocator::RemoveNode(unsigned index) {
    const std::uint32_t block = freeList_[index];
    freeList_[index] = LoadOffset(heap_.get() + block);
    return block;
}

void PpmdGAllocator::SplitBlock(std::uint32_t block, unsigned oldIndex, unsigned newIndex) {
    unsigned rest = IndexUnits[oldIndex] - IndexUnits[newIndex];
    std::uint32_t tail = block + IndexBytes(newIndex);
    // The smallest class at least rest long; if it is too big, the class below is freed first and
    // the remainder, at most 3 units, goes to its exact class. Splitting 28 units for 1 leaves 27:
    // 24 go to class 11, then 3 to class 2.
    unsigned index = UnitsIndex[rest - 1];
    if (IndexUnits[index] != rest) {
        --index;
        InsertNode(tail, index);
        tail += IndexBytes(index);
        rest -= IndexUnits[index];
    }
    InsertNode(tail, UnitsIndex[rest - 1]);
}

void PpmdGAllocator::ReleaseLastBreath() {
    for (std::uint32_t i = 0; i < LastBreathBlocks; ++i) {
        InsertNode(lastBreath_, IndexCount - 1);
        lastBreath_ += LastBreathBlockBytes;
    }
    // Zero marks the reserve as spent until the next Reset.
    lastBreath_ = 0;
}

std::uint32_t PpmdGAllocator::AllocUnits(unsigned units) {
    const unsigned index = UnitsIndex[units - 1];
    if (freeList_[index] != 0)
        return RemoveNode(index);
    const std::uint32_t block = loUnit_;
    if (hiUnit_ - loUnit_ >= IndexBytes(index)) {
        loUnit_ += IndexBytes(index);
        return block;
    }
    if (lastBreath_ != 0)
        ReleaseLastBreath();
    // Only classes above the requested one are searched; the split keeps the head and frees the
    // rest.
    unsigned larger = index;
    do {
        if (++larger == IndexCount)
            return 0;
    } while (freeList_[larger] == 0);
    const std::uint32_t found = RemoveNode(larger);
    SplitBlock(found, larger, index);
    return found;
}

std::uint32_t PpmdGAllocator::AllocContext() {
    if (hiUnit_ != loUnit_) {
        hiUnit_ -= UnitSize;
        return hiUnit_;
    }
    return AllocUnits(1);
}

std::uint32_t PpmdGAllocator::ExpandUnits(std::uint32_t block, unsigned oldUnits) {
    const unsigned oldIndex = UnitsIndex[oldUnits - 1];
    // UnitsIndex[oldUnits] is the class for oldUnits + 1 units: growing 5 units to 6 stays in the
    // 6-unit class, so the block is kept, while growing 4 to 5 moves it.
    if (oldIndex == UnitsIndex[oldUnits])
        return block;
    const std::uint32_t grown = AllocUnits(oldUnits + 1);
    // On failure the old block stays allocated and 0 is returned.
    if (grown != 0) {
        std::memcpy(heap_.get() + grown, heap_.get() + block, IndexBytes(oldIndex));
        InsertNode(block, oldIndex);
    }
    return grown;
}

std::uint32_t PpmdGAllocator::ShrinkUnits(std::uint32_t block, unsigned oldUnits,
                                          unsigned newUnits) {
    const unsigned oldIndex = UnitsIndex[oldUnits - 1];
    const unsigned newIndex = UnitsIndex[newUnits - 1];
    if (oldIndex == newIndex)
        return block;
    // With no free block of the new class, the tail is split off in place; otherwise the data move
    // to that block and the whole old block is freed.
    if (freeList_[newIndex] == 0) {
        SplitBlock(block, oldIndex, newIndex);
        return block;
    }
    const std::uint32_t moved = RemoveNode(newIndex);
    std::memcpy(heap_.get() + moved, heap_.get() + block, IndexBytes(newIndex));
    InsertNode(block, oldIndex);
    return moved;
}

void PpmdGAllocator::FreeUnits(std::uint32_t block, unsigned units) {
    InsertNode(block, UnitsIndex[units - 1]);
}

} // namespace mdrv
