/*
 * Decodes var.G's carry-less range code from a byte span. Each symbol is found with Count or
 * ShiftCount, then taken with Consume, then Normalize, in that order. A zero range, a count
 * outside the total or a read past the stream throws PpmdGError.
 */
#pragma once

#include "model/PpmdG.h"

#include <cstdint>
#include <string_view>

namespace mdrv {

[[noreturn]] inline void ThrowPpmdGDamaged() {
    throw PpmdGError("PPMd var.G stream is damaged.");
}

// Dmitry Subbotin's carry-less range decoder as var.G uses it.
class PpmdGRangeDecoder {
public:
    void Start(std::string_view stream) {
        next_ = stream.data();
        end_ = next_ + stream.size();
        low_ = 0;
        code_ = 0;
        range_ = 0xFFFFFFFFu;
        // The first four bytes fill code_, most significant first.
        for (int i = 0; i < 4; ++i)
            code_ = (code_ << 8) | NextByte();
    }

    std::uint32_t Count(std::uint32_t scale) {
        range_ /= scale;
        if (range_ == 0)
            ThrowPpmdGDamaged();
        // The result is the cumulative count that the code falls in, from 0 to scale - 1.
        return CheckedCount((code_ - low_) / range_, scale);
    }

    std::uint32_t ShiftCount(unsigned shift) {
        range_ >>= shift;
        return CheckedCount((code_ - low_) / range_, 1u << shift);
    }

    void Consume(std::uint32_t lowCount, std::uint32_t highCount) {
        low_ += range_ * lowCount;
        range_ *= highCount - lowCount;
        if (range_ == 0)
            ThrowPpmdGDamaged();
    }

    void Normalize() {
        for (;;) {
            // While the top byte of low is settled, a byte shifts in. When it is not settled but
            // the range has fallen below 2^15, the range is cut to the distance from low to the
            // next 2^15 boundary, so the top byte settles without a carry.
            if ((low_ ^ (low_ + range_)) >= Top) {
                if (range_ >= Bottom)
                    return;
                range_ = (0u - low_) & (Bottom - 1);
            }
            code_ = (code_ << 8) | NextByte();
            range_ <<= 8;
            low_ <<= 8;
        }
    }

private:
    static constexpr std::uint32_t Top = 1u << 24;
    static constexpr std::uint32_t Bottom = 1u << 15;

    // An encoder never leaves the code outside the coded total.
    static std::uint32_t CheckedCount(std::uint32_t count, std::uint32_t scale) {
        if (count >= scale)
            ThrowPpmdGDamaged();
        return count;
    }

    std::uint8_t NextByte() {
        if (next_ == end_)
            throw PpmdGError("PPMd var.G stream ends too early.");
        return static_cast<std::uint8_t>(*next_++);
    }

    const char* next_ = nullptr;
    const char* end_ = nullptr;
    std::uint32_t low_ = 0;
    std::uint32_t code_ = 0;
    std::uint32_t range_ = 0;
};

} // namespace mdrv
