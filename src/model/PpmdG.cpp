/*
 * Decodes a PPMd variant G stream into a caller's buffer. It checks the parameters, then builds a
 * context model inside the sub-allocator's heap, where every context and state is addressed by a
 * 32-bit offset from the heap base. Model::Decode pulls one symbol at a time from the range
 * decoder. It tries the current context in one of two ways: the binary path for a context with one
 * symbol, or the frequency path for larger ones. On escape it falls to shorter suffix contexts,
 * masking the symbols already ruled out. After each symbol but the last, AdvanceModel either steps
 * to the ready successor context or updates the model. A full heap starts the model afresh.
 */
#include "model/PpmdG.h"

#include "model/PpmdGAllocator.h"
#include "model/PpmdGRangeDecoder.h"

#include <array>
#include <cstring>

namespace mdrv {

namespace {

constexpr unsigned MinOrder = 2;
constexpr unsigned MaxOrder = 16;
constexpr unsigned MaxMemoryMB = 256;
// The word's bits from 12 up must equal this value, 6, so only words from 0x6000 to 0x6FFF are
// accepted.
constexpr std::uint32_t VariantG = 'G' - 'A';

constexpr unsigned IntBits = 7;
constexpr unsigned PeriodBits = 7;
// With 7 bits each, Interval is 128 and BinScale is 16384, the total against which binary
// estimates are measured.
constexpr unsigned Interval = 1u << IntBits;
constexpr unsigned BinScale = Interval << PeriodBits;
// A state frequency above this after an increment triggers Rescale.
constexpr unsigned MaxFreq = 124;

// Escape estimates that seed the binary contexts; they identify variant G.
constexpr std::array<std::uint16_t, 16> InitBinEsc = {
    0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x5FFB, 0x5545, 0x63D1, 0x5D9D,
    0x64A1, 0x5ABC, 0x6632, 0x6051, 0x68F6, 0x549B, 0x6BCA, 0x3AB0};

// Initial escape frequency of a new context, by how sure its binary parent was.
constexpr std::array<std::uint8_t, 16> ExpEscape = {25, 14, 9, 7, 5, 5, 4, 4,
                                                    4,  3,  3, 3, 2, 2, 2, 2};

// Row of the escape estimators by the number of symbols still unmasked.
constexpr std::array<std::uint8_t, 256> MakeMaskedRowIndex() {
    std::array<std::uint8_t, 256> index{};
    // Rows widen as i grows. i=3 gives row 3, i=11 gives 4+3=7, i=43 gives 8+7=15, and i=255 gives
    // 16+26=42. The rows 0..42 leave row 43 of see2_ for the order -1 estimator.
    for (unsigned i = 0; i < 256; ++i) {
        unsigned row = 0;
        if (i < 4)
            row = i;
        else if (i < 12)
            row = 4 + ((i - 4) >> 1);
        else if (i < 44)
            row = 8 + ((i - 12) >> 2);
        else
            row = 16 + ((i - 44) >> 3);
        index[i] = static_cast<std::uint8_t>(row);
    }
    return index;
}
constexpr std::array<std::uint8_t, 256> MaskedRowIndex = MakeMaskedRowIndex();

// Column of the binary estimators by the size of the suffix context.
constexpr std::array<std::uint8_t, 256> MakeBinaryColumnIndex() {
    std::array<std::uint8_t, 256> index{};
    // Sizes 1..6 (index 0..5) map to even columns 0..10, sizes 7..50 to 12 and larger ones to 14.
    // prevSuccess_ (0 or 1) is added to reach an odd column, so columns stay within 0..15.
    for (unsigned i = 0; i < 256; ++i)
        index[i] = static_cast<std::uint8_t>(i < 6 ? 2 * i : (i < 50 ? 12 : 14));
    return index;
}
constexpr std::array<std::uint8_t, 256> BinaryColumnIndex = MakeBinaryColumnIndex();

// Secondary escape estimation for contexts with masked symbols.
struct See2Context {
    std::uint16_t summ = 0;
    std::uint8_t shift = 0;
    std::uint8_t count = 0;

    // shift starts at 3, so Init(10) stores summ 80 and the first Mean returns 10.
    void Init(unsigned initial) {
        shift = PeriodBits - 4;
        summ = static_cast<std::uint16_t>(initial << shift);
        count = 3;
    }
    // Takes the mean out of summ, so each use lowers the estimate until Update or an escape adds
    // back. The result is kept to 10 bits and never 0, so it can serve as a nonzero escape
    // frequency.
    unsigned Mean() {
        unsigned mean = unsigned{summ} >> shift;
        summ = static_cast<std::uint16_t>(summ - mean);
        mean &= 0x3FF;
        return mean + (mean == 0 ? 1 : 0);
    }
    void Update() {
        // After count runs out, summ doubles as shift grows, so the mean stays the same while
        // later additions weigh less. count is reloaded as 3 << old shift, and once shift reaches
        // 7 the estimator stops adapting.
        if (shift < PeriodBits && --count == 0) {
            summ = static_cast<std::uint16_t>(summ + summ);
            count = static_cast<std::uint8_t>(3u << shift++);
        }
    }
};

// A heap state copied into registers, so that moves do not overwrite a state before it has been
// read.
struct State {
    std::uint8_t symbol;
    std::uint8_t freq;
    std::uint32_t successor;
};

} // namespace

std::optional<PpmdGParams> ParsePpmdGParamWord(std::uint32_t word) {
    if ((word >> 12) != VariantG)
        return std::nullopt;
    // The low nibble holds order-1 and bits 4..11 hold MiB-1. For example, 0x6A35 yields order 6
    // and 164 MiB. The field widths cap these at 16 and 256, so only order 1 needs rejecting here.
    const PpmdGParams params{(word & 0x0Fu) + 1, ((word >> 4) & 0xFFu) + 1};
    if (params.order < MinOrder)
        return std::nullopt;
    return params;
}

// The model lives in the sub-allocator's heap in the 32-bit encoder's layout:
//   context (12 bytes): symbol count u16 @0, frequency sum u16 @2, states @4, suffix @8;
//     a context with one symbol keeps that state in place of the sum and states (@2);
//   state (6 bytes): symbol u8 @0, frequency u8 @1, successor context @2.
class PpmdGDecoder::Model {
public:
    // heap_ is declared before mem_, so it is built first and Base() is valid when mem_ is
    // initialised.
    explicit Model(PpmdGParams params)
        : heap_(params.memoryMB << 20), mem_(heap_.Base()), maxOrder_(params.order) {}

    // Every call restarts both coder and model, so separate calls share no state. The result is
    // shorter than out when the stream escapes from the root.
    std::size_t Decode(std::string_view stream, std::span<char> out) {
        coder_.Start(stream);
        StartModel();
        std::size_t count = 0;
        while (count < out.size()) {
            const std::optional<std::uint8_t> symbol = DecodeSymbol();
            if (!symbol)
                break;
            out[count++] = static_cast<char>(*symbol);
            // The model is not updated after the symbol that fills the buffer, since no further
            // symbol will be decoded with it.
            if (count < out.size())
                AdvanceModel();
        }
        return count;
    }

private:
    static constexpr std::uint32_t StateSize = 6;

    // ---- heap layout --------------------------------------------------------------

    std::uint16_t Load16(std::uint32_t at) const {
        std::uint16_t value;
        // memcpy is used because states sit at a 6-byte stride, so a successor offset such as 6k+2
        // is not 4-aligned.
        std::memcpy(&value, mem_ + at, sizeof value);
        return value;
    }
    std::uint32_t Load32(std::uint32_t at) const {
        std::uint32_t value;
        std::memcpy(&value, mem_ + at, sizeof value);
        return value;
    }
    void Store16(std::uint32_t at, unsigned value) {
        const auto narrow = static_cast<std::uint16_t>(value);
        std::memcpy(mem_ + at, &narrow, sizeof narrow);
    }
    void Store32(std::uint32_t at, std::uint32_t value) {
        std::memcpy(mem_ + at, &value, sizeof value);
    }

    unsigned NumStats(std::uint32_t ctx) const { return Load16(ctx); }
    void SetNumStats(std::uint32_t ctx, unsigned n) { Store16(ctx, n); }
    unsigned SummFreq(std::uint32_t ctx) const { return Load16(ctx + 2); }
    void SetSummFreq(std::uint32_t ctx, unsigned sum) { Store16(ctx + 2, sum); }
    std::uint32_t Stats(std::uint32_t ctx) const { return Load32(ctx + 4); }
    void SetStats(std::uint32_t ctx, std::uint32_t stats) { Store32(ctx + 4, stats); }
    std::uint32_t Suffix(std::uint32_t ctx) const { return Load32(ctx + 8); }
    void SetSuffix(std::uint32_t ctx, std::uint32_t suffix) { Store32(ctx + 8, suffix); }
    // The single state of a one-symbol context fills bytes 2..7, over the frequency sum and the
    // states pointer. SummFreq and Stats mean nothing while NumStats is 1.
    static std::uint32_t OneState(std::uint32_t ctx) { return ctx + 2; }

    // These return references into the heap, so callers update frequencies in place.
    std::uint8_t& Symbol(std::uint32_t state) { return mem_[state]; }
    std::uint8_t& Freq(std::uint32_t state) { return mem_[state + 1]; }
    std::uint32_t Successor(std::uint32_t state) const { return Load32(state + 2); }
    void SetSuccessor(std::uint32_t state, std::uint32_t ctx) { Store32(state + 2, ctx); }

    State LoadState(std::uint32_t state) const {
        return {mem_[state], mem_[state + 1], Successor(state)};
    }
    void StoreState(std::uint32_t at, const State& state) {
        mem_[at] = state.symbol;
        mem_[at + 1] = state.freq;
        SetSuccessor(at, state.successor);
    }
    void SwapStates(std::uint32_t a, std::uint32_t b) {
        const State kept = LoadState(a);
        StoreState(a, LoadState(b));
        StoreState(b, kept);
    }

    std::uint32_t FindState(std::uint32_t ctx, std::uint8_t symbol) {
        // This is a linear scan over the context's state array. A symbol absent from a context
        // that must hold it means the data is inconsistent.
        const std::uint32_t end = Stats(ctx) + NumStats(ctx) * StateSize;
        for (std::uint32_t state = Stats(ctx); state != end; state += StateSize)
            if (Symbol(state) == symbol)
                return state;
        ThrowPpmdGDamaged();
    }

    std::uint32_t StateOf(std::uint32_t ctx, std::uint8_t symbol) {
        return NumStats(ctx) != 1 ? FindState(ctx, symbol) : OneState(ctx);
    }

    // A context of one symbol, the successor of `state`; 0 when the heap is full.
    std::uint32_t NewContext(std::uint32_t state, std::uint32_t suffix) {
        // Only the count, suffix and link are set. The caller must fill the inline state, and on
        // failure `state` is left untouched.
        const std::uint32_t ctx = heap_.AllocContext();
        if (ctx == 0)
            return 0;
        SetNumStats(ctx, 1);
        SetSuffix(ctx, suffix);
        SetSuccessor(state, ctx);
        return ctx;
    }

    // ---- model start ---------------------------------------------------------------

    void StartModel() {
        // The root holds all 256 byte values at frequency 1. Its sum of 257 leaves an escape
        // frequency of 1. AllocUnits(128) suggests 12-byte units holding two states each, the same
        // rule (n+1)>>1 used elsewhere.
        heap_.Reset();
        const std::uint32_t root = heap_.AllocContext();
        SetSuffix(root, 0);
        SetNumStats(root, 256);
        SetSummFreq(root, 257);
        const std::uint32_t stats = heap_.AllocUnits(256 / 2);
        SetStats(root, stats);
        for (unsigned symbol = 0; symbol < 256; ++symbol)
            StoreState(stats + symbol * StateSize, {static_cast<std::uint8_t>(symbol), 1, 0});

        // One chain of binary contexts for symbol 0 up to the maximum order.
        prevSuccess_ = 0;
        orderFall_ = 1;
        maxContext_ = root;
        std::uint32_t state = stats;
        // This builds maxOrder_ contexts below the root, each the successor of symbol 0 in the one
        // before. With order 4: root, c1, c2, c3, c4. c4 gets count 0 as a placeholder whose state
        // TryUpdateModel fills later, and decoding starts binary in c3.
        for (unsigned order = 1;; ++order) {
            maxContext_ = NewContext(state, maxContext_);
            if (order == maxOrder_)
                break;
            state = OneState(maxContext_);
            Symbol(state) = 0;
            Freq(state) = 1;
        }
        SetNumStats(maxContext_, 0);
        minContext_ = medContext_ = Suffix(maxContext_);

        // Rows are indexed by the binary state's frequency minus 1 (1..128). Higher rows subtract
        // less and so start closer to BinScale, trusting the symbol more.
        for (unsigned row = 0; row < binSumm_.size(); ++row)
            for (unsigned column = 0; column < InitBinEsc.size(); ++column)
                binSumm_[row][column] =
                    static_cast<std::uint16_t>(BinScale - InitBinEsc[column] / (row + 2));
        // Rows 0..42 start at means 10, 14, ... up to 178.
        for (unsigned row = 0; row + 1 < see2_.size(); ++row)
            for (See2Context& see : see2_[row])
                see.Init(4 * row + 10);
        // The last row stands for the order -1 context, which never estimates.
        see2_.back().fill({});
        // With shift at 7, Update never changes this entry. MaskedEstimator hands it out with a
        // fixed escape of 1 and never calls Mean on it.
        see2_.back()[0].shift = PeriodBits;
        ClearMask();
    }

    void ClearMask() {
        // escCount_ is a stamp: a symbol counts as masked when its charMask_ entry equals it, so
        // incrementing it unmasks everything at once. The array must be zeroed again before the
        // stamp wraps back to a stale value.
        escCount_ = 1;
        charMask_.fill(0);
    }

    // ---- decoding ----------------------------------------------------------------

    std::optional<std::uint8_t> DecodeSymbol() {
        const unsigned numStats = NumStats(minContext_);
        // A count of 0 marks a placeholder context, which has no symbols to decode.
        if (numStats == 0)
            ThrowPpmdGDamaged();
        if (numStats != 1)
            DecodeInContext();
        else
            DecodeBinary();
        coder_.Consume(subLow_, subHigh_);
        while (foundState_ == 0) {
            coder_.Normalize();
            do {
                // orderFall_ counts the escapes, which later tells UpdateModel how many longer
                // contexts lack the symbol.
                ++orderFall_;
                minContext_ = Suffix(minContext_);
                if (minContext_ == 0)
                    return std::nullopt; // escape from the root: end of the stream
            } while (NumStats(minContext_) == numMasked_);
            DecodeMasked();
            coder_.Consume(subLow_, subHigh_);
        }
        return Symbol(foundState_);
    }

    void AdvanceModel() {
        // Fast path: no escape happened and the successor is a real context, so decoding moves on
        // without touching frequencies elsewhere.
        if (orderFall_ == 0 && NumStats(Successor(foundState_)) != 0) {
            minContext_ = medContext_ = Successor(foundState_);
        } else {
            UpdateModel();
            // escCount_ reaches 0 after the 8-bit stamp wraps, or after a restart, and then the
            // mask array is reset.
            if (escCount_ == 0)
                ClearMask();
        }
        coder_.Normalize();
    }

    void DecodeBinary() {
        const std::uint32_t ctx = minContext_;
        const std::uint32_t state = OneState(ctx);
        const unsigned freq = Freq(state);
        const unsigned suffixStats = NumStats(Suffix(ctx));
        // These checks keep the table indexes in range. freq is at most 128 rows, and suffixStats
        // must be 1..256.
        if (freq == 0 || freq > binSumm_.size() || suffixStats == 0 || suffixStats > 256)
            ThrowPpmdGDamaged();
        std::uint16_t& estimate =
            binSumm_[freq - 1][prevSuccess_ + BinaryColumnIndex[suffixStats - 1]];
        // This is the estimate over 128, rounded, which is the step the estimate moves by on each
        // outcome.
        const unsigned mean = (estimate + (1u << (PeriodBits - 2))) >> PeriodBits;
        // The coder's count is taken on the 14-bit scale that matches BinScale.
        if (coder_.ShiftCount(IntBits + PeriodBits) < estimate) {
            foundState_ = state;
            // The frequency grows by one up to 128, which is the last row of binSumm_.
            Freq(state) = static_cast<std::uint8_t>(freq + (freq < 128 ? 1 : 0));
            subLow_ = 0;
            subHigh_ = estimate;
            estimate = static_cast<std::uint16_t>(estimate + Interval - mean);
            prevSuccess_ = 1;
        } else {
            subLow_ = estimate;
            estimate = static_cast<std::uint16_t>(estimate - mean);
            subHigh_ = BinScale;
            // The lowered estimate is below 16384, so shifting by 10 gives 0..15, which fits
            // ExpEscape. A new context added later starts with this escape frequency.
            initEsc_ = ExpEscape[estimate >> 10];
            numMasked_ = 1;
            charMask_[Symbol(state)] = escCount_;
            prevSuccess_ = 0;
            foundState_ = 0;
        }
    }

    void DecodeInContext() {
        const std::uint32_t ctx = minContext_;
        const std::uint32_t scale = SummFreq(ctx);
        std::uint32_t state = Stats(ctx);
        const std::uint32_t count = coder_.Count(scale);
        std::uint32_t hiCnt = Freq(state);
        if (count < hiCnt) {
            subLow_ = 0;
            subHigh_ = hiCnt;
            // Success is recorded only when the first symbol held more than half the total. For
            // example, 25 of 40 gives 50 > 40.
            prevSuccess_ = 2 * hiCnt > scale ? 1 : 0;
            foundState_ = state;
            Freq(state) = static_cast<std::uint8_t>(hiCnt + 4);
            SetSummFreq(ctx, SummFreq(ctx) + 4);
            if (hiCnt + 4 > MaxFreq)
                Rescale(ctx);
            return;
        }
        // The walk accumulates frequencies in array order. The gap between their total and
        // SummFreq is the escape range.
        prevSuccess_ = 0;
        for (unsigned left = NumStats(ctx) - 1; left != 0; --left) {
            state += StateSize;
            hiCnt += Freq(state);
            if (hiCnt > count) {
                subLow_ = hiCnt - Freq(state);
                subHigh_ = hiCnt;
                RaiseFound(ctx, state);
                return;
            }
        }
        // Escape: every symbol of this context is masked for the shorter ones.
        subLow_ = hiCnt;
        subHigh_ = scale;
        numMasked_ = NumStats(ctx);
        foundState_ = 0;
        // After the walk, `state` is the last state, so every symbol of the context gets masked.
        for (std::uint32_t masked = Stats(ctx); masked <= state; masked += StateSize)
            charMask_[Symbol(masked)] = escCount_;
    }

    // A symbol found past the first place moves up one place when it overtakes.
    void RaiseFound(std::uint32_t ctx, std::uint32_t state) {
        Freq(state) += 4;
        SetSummFreq(ctx, SummFreq(ctx) + 4);
        foundState_ = state;
        // Only the neighbour in front is compared, so the array stays roughly sorted with the most
        // frequent symbols first.
        if (Freq(state) > Freq(state - StateSize)) {
            SwapStates(state, state - StateSize);
            foundState_ = state - StateSize;
            if (Freq(foundState_) > MaxFreq)
                Rescale(ctx);
        }
    }

    See2Context& MaskedEstimator(std::uint32_t ctx, unsigned unmasked) {
        const unsigned numStats = NumStats(ctx);
        // A context holding all 256 symbols uses the fixed last-row entry, with escape weight 1.
        if (numStats == 256) {
            subScale_ = 1;
            return see2_.back()[0];
        }
        const int suffixExtra =
            static_cast<int>(NumStats(Suffix(ctx))) - static_cast<int>(numStats);
        // The column packs three bits. Bit 1 is set when fewer symbols remain than the suffix has
        // beyond this context. Bit 2 is set when the sum is under 11 per symbol. Bit 4 is set when
        // more symbols are masked than remain. For example, 20 symbols, a suffix of 30, 5
        // unmasked, sum 150 and 15 masked give column 7, row 4.
        const unsigned column = (static_cast<int>(unmasked) < suffixExtra ? 1u : 0u) +
                                (SummFreq(ctx) < 11 * numStats ? 2u : 0u) +
                                (numMasked_ > unmasked ? 4u : 0u);
        See2Context& see = see2_[MaskedRowIndex[unmasked - 1]][column];
        subScale_ = see.Mean();
        return see;
    }

    void DecodeMasked() {
        const std::uint32_t ctx = minContext_;
        const unsigned numStats = NumStats(ctx);
        if (numStats <= numMasked_ || numStats > 256)
            ThrowPpmdGDamaged();
        const unsigned unmasked = numStats - numMasked_;
        See2Context& see = MaskedEstimator(ctx, unmasked);

        std::array<std::uint32_t, 256> candidates;
        unsigned found = 0;
        std::uint32_t hiCnt = 0;
        const std::uint32_t end = Stats(ctx) + numStats * StateSize;
        // The unmasked states are gathered in array order. Running out before finding `unmasked`
        // of them means the mask and the context disagree.
        for (std::uint32_t state = Stats(ctx); found < unmasked; state += StateSize) {
            if (state == end)
                ThrowPpmdGDamaged();
            if (charMask_[Symbol(state)] == escCount_)
                continue;
            hiCnt += Freq(state);
            candidates[found++] = state;
        }
        // The coding total is the escape estimate plus the unmasked frequencies, so the escape
        // range lies above hiCnt.
        subScale_ += hiCnt;
        const std::uint32_t count = coder_.Count(subScale_);
        if (count < hiCnt) {
            unsigned pick = 0;
            hiCnt = Freq(candidates[0]);
            while (hiCnt <= count)
                hiCnt += Freq(candidates[++pick]);
            const std::uint32_t state = candidates[pick];
            subLow_ = hiCnt - Freq(state);
            subHigh_ = hiCnt;
            see.Update();
            foundState_ = state;
            Freq(state) += 4;
            SetSummFreq(ctx, SummFreq(ctx) + 4);
            if (Freq(state) > MaxFreq)
                Rescale(ctx);
            // A found symbol ends this symbol's masking, and raising the stamp clears every mask
            // at once.
            ++escCount_;
        } else {
            subLow_ = hiCnt;
            subHigh_ = subScale_;
            for (unsigned i = 0; i < found; ++i)
                charMask_[Symbol(candidates[i])] = escCount_;
            // The escape returns the full total to the estimator, making escapes in such contexts
            // likelier. numMasked_ becomes the whole count because every symbol is now masked.
            see.summ = static_cast<std::uint16_t>(see.summ + subScale_);
            numMasked_ = numStats;
        }
    }

    // ---- model update -------------------------------------------------------------

    // Halves the frequencies of a context whose found symbol grew too frequent,
    // keeps the states sorted and drops those that fall to zero.
    void Rescale(std::uint32_t ctx) {
        const unsigned oldStats = NumStats(ctx);
        const std::uint32_t stats = Stats(ctx);
        // The found state bubbles to the front first, so the rest can be halved in order behind
        // it.
        for (std::uint32_t state = foundState_; state != stats; state -= StateSize)
            SwapStates(state, state - StateSize);
        Freq(stats) += 4;
        SetSummFreq(ctx, SummFreq(ctx) + 4);
        int escFreq = static_cast<int>(SummFreq(ctx)) - Freq(stats);
        // After an escape (orderFall_ nonzero), halving rounds up, so no frequency reaches 0.
        // Without an escape, a frequency of 1 halves to 0 and that state is dropped below.
        const unsigned adder = orderFall_ != 0 ? 1 : 0;
        Freq(stats) = static_cast<std::uint8_t>((Freq(stats) + adder) >> 1);
        unsigned sum = Freq(stats);
        std::uint32_t state = stats;
        for (unsigned left = oldStats - 1; left != 0; --left) {
            state += StateSize;
            escFreq -= Freq(state);
            Freq(state) = static_cast<std::uint8_t>((Freq(state) + adder) >> 1);
            sum += Freq(state);
            // The states before `state` are already sorted, so one insertion keeps the frequencies
            // in descending order.
            if (Freq(state) > Freq(state - StateSize))
                SinkIntoPlace(stats, state);
        }
        SetSummFreq(ctx, sum);
        // Zero frequencies gather at the tail because the array is sorted, and the walk back
        // counts them.
        if (Freq(state) == 0) {
            unsigned zeros = 0;
            do {
                ++zeros;
                state -= StateSize;
            } while (Freq(state) == 0);
            escFreq += static_cast<int>(zeros);
            SetNumStats(ctx, oldStats - zeros);
            if (NumStats(ctx) == 1) {
                State only = LoadState(stats);
                do {
                    // Each round halves both the last frequency (rounding up) and the escape
                    // weight, until the escape is at most 1.
                    only.freq = static_cast<std::uint8_t>(only.freq - (only.freq >> 1));
                    escFreq >>= 1;
                } while (escFreq > 1);
                // The state array is freed, and the survivor moves inline into the context.
                heap_.FreeUnits(stats, (oldStats + 1) >> 1);
                foundState_ = OneState(ctx);
                StoreState(foundState_, only);
                return;
            }
        }
        escFreq -= escFreq >> 1;
        SetSummFreq(ctx, SummFreq(ctx) + static_cast<unsigned>(escFreq));
        const unsigned oldUnits = (oldStats + 1) >> 1;
        // Two states share a unit. For example, 5 states in 3 units that drop to 3 states need
        // only 2 units, so the block shrinks.
        const unsigned newUnits = (NumStats(ctx) + 1) >> 1;
        if (oldUnits != newUnits)
            SetStats(ctx, heap_.ShrinkUnits(stats, oldUnits, newUnits));
        foundState_ = Stats(ctx);
    }

    // Moves `state` towards the front past every state with a lower frequency.
    void SinkIntoPlace(std::uint32_t stats, std::uint32_t state) {
        // Requires state > stats. Predecessors with a lower frequency shift one place back, and
        // the moving state takes the gap.
        const State moving = LoadState(state);
        std::uint32_t at = state;
        do {
            StoreState(at, LoadState(at - StateSize));
            at -= StateSize;
        } while (at != stats && moving.freq > Freq(at - StateSize));
        StoreState(at, moving);
    }

    void UpdateModel() {
        if (!TryUpdateModel()) {
            // The heap ran out: the encoder started afresh at this very symbol.
            StartModel();
            // A zero stamp makes AdvanceModel clear the mask array.
            escCount_ = 0;
        }
    }

    // False when the heap runs out.
    bool TryUpdateModel() {
        const State found = LoadState(foundState_);
        std::uint32_t suffixState = 0;
        // Only a symbol below 31 gains weight in the suffix. The state's position there is passed
        // on to spare CreateSuccessors a search.
        if (found.freq < MaxFreq / 4 && Suffix(minContext_) != 0)
            suffixState = RaiseInSuffix(Suffix(minContext_), found.symbol);

        // With no escape, only the successor chain is missing, because AdvanceModel found a
        // placeholder.
        if (orderFall_ == 0) {
            if (!CreateSuccessors(SkipFromSuffix, 0))
                return false;
            minContext_ = medContext_ = found.successor;
            return true;
        }
        std::uint32_t successor = 0;
        SkipKind skip = SkipNone;
        // After exactly one escape, the found state's own successor is reused. Otherwise a fresh
        // placeholder (count 0) becomes the successor of the states added below.
        if (--orderFall_ == 0) {
            successor = found.successor;
            skip = SkipFound;
        } else {
            successor = heap_.AllocContext();
            if (successor == 0)
                return false;
            SetNumStats(successor, 0);
        }
        // When the longest context is still a placeholder, its inline state takes the new symbol
        // and successor.
        if (NumStats(maxContext_) == 0) {
            Symbol(OneState(maxContext_)) = found.symbol;
            SetSuccessor(OneState(maxContext_), successor);
        }

        const unsigned minStats = NumStats(minContext_);
        // This is the sum of the context's frequencies above the baseline of 1 per symbol,
        // excluding the found symbol's own excess. AddSymbol weighs the new symbol against it.
        const std::uint32_t restFreq =
            SummFreq(minContext_) - minStats - (std::uint32_t{found.freq} - 1);
        // These are exactly the longer contexts that escaped on this symbol.
        for (std::uint32_t ctx = medContext_; ctx != minContext_; ctx = Suffix(ctx))
            if (!AddSymbol(ctx, found, successor, minStats, restFreq))
                return false;

        if (found.successor != 0) {
            if (NumStats(found.successor) == 0 && !CreateSuccessors(skip, suffixState))
                return false;
            minContext_ = Successor(foundState_);
        } else {
            SetSuccessor(foundState_, successor);
            // The new placeholder is one order longer than minContext_, so the fall count grows
            // back by one.
            ++orderFall_;
        }
        medContext_ = minContext_;
        maxContext_ = successor;
        return true;
    }

    // The symbol just seen gains weight in the next shorter context too.
    std::uint32_t RaiseInSuffix(std::uint32_t suffix, std::uint8_t symbol) {
        if (NumStats(suffix) == 1) {
            const std::uint32_t state = OneState(suffix);
            // A binary state grows by one, up to 32.
            if (Freq(state) < 32) {
                ++Freq(state);
            }
            return state;
        }
        std::uint32_t state = FindState(suffix, symbol);
        // A state equal to or above its front neighbour moves up one place, and the returned
        // offset follows it.
        if (state != Stats(suffix) && Freq(state) >= Freq(state - StateSize)) {
            SwapStates(state, state - StateSize);
            state -= StateSize;
        }
        // Growth stops at 108, which is 7*124/8.
        if (Freq(state) < 7 * MaxFreq / 8) {
            Freq(state) += 2;
            SetSummFreq(suffix, SummFreq(suffix) + 2);
        }
        return state;
    }

    // Adds the found symbol to a longer context that had not seen it.
    bool AddSymbol(std::uint32_t ctx, const State& found, std::uint32_t successor,
                   unsigned minStats, std::uint32_t restFreq) {
        const unsigned numStats = NumStats(ctx);
        if (numStats != 1) {
            // A full block holds an even number of states, such as 4 in 2 units, so a fifth state
            // needs the block grown to 3 units.
            if ((numStats & 1) == 0) {
                const std::uint32_t grown = heap_.ExpandUnits(Stats(ctx), numStats >> 1);
                if (grown == 0)
                    return false;
                SetStats(ctx, grown);
            }
            const unsigned sum = SummFreq(ctx);
            SetSummFreq(ctx, sum + (2 * numStats < minStats ? 1 : 0) +
                                 2 * ((4 * numStats <= minStats) & (sum <= 8 * numStats)));
        } else {
            const std::uint32_t stats = heap_.AllocUnits(1);
            if (stats == 0)
                return false;
            StoreState(stats, LoadState(OneState(ctx)));
            SetStats(ctx, stats);
            // A one-symbol context becomes an array of one unit. Its frequency doubles while below
            // 30, otherwise it becomes 120.
            if (Freq(stats) < MaxFreq / 4 - 1)
                Freq(stats) += Freq(stats);
            else
                Freq(stats) = MaxFreq - 4;
            SetSummFreq(ctx, Freq(stats) + initEsc_ + (minStats > 3 ? 1 : 0));
        }
        std::uint32_t freq = 2 * std::uint32_t{found.freq} * (SummFreq(ctx) + 6);
        const std::uint32_t total = restFreq + SummFreq(ctx);
        // For example, found freq 4, sum 20 and restFreq 30 give 2*4*26=208 against total 50.
        // Since 208 < 300, the frequency is 1+1+1=3 and the sum grows by 3.
        if (freq < 6 * total) {
            freq = 1u + (freq > total ? 1u : 0u) + (freq >= 4 * total ? 1u : 0u);
            SetSummFreq(ctx, SummFreq(ctx) + 3);
        } else {
            freq = 4u + (freq >= 9 * total ? 1u : 0u) + (freq >= 12 * total ? 1u : 0u) +
                   (freq >= 15 * total ? 1u : 0u);
            SetSummFreq(ctx, SummFreq(ctx) + freq);
        }
        // The new symbol is appended at the end of the array.
        StoreState(Stats(ctx) + numStats * StateSize,
                   {found.symbol, static_cast<std::uint8_t>(freq), successor});
        SetNumStats(ctx, numStats + 1);
        return true;
    }

    // Where the walk down the suffixes starts when successors are created.
    enum SkipKind { SkipNone = 0, SkipFound = 1, SkipFromSuffix = 2 };

    // Gives the found symbol's states in the current context and its suffixes a
    // successor context of their own, down to where one already exists.
    bool CreateSuccessors(SkipKind skip, std::uint32_t suffixState) {
        // The walk collects, into `pending`, the states whose successor is still the placeholder
        // `upBranch`. With SkipNone the found state itself is among them. The first state pointing
        // elsewhere gives the context the new chain hangs from.
        std::uint32_t ctx = minContext_;
        const std::uint32_t upBranch = Successor(foundState_);
        const std::uint8_t symbol = Symbol(foundState_);
        std::array<std::uint32_t, MaxOrder + 1> pending;
        unsigned depth = 0;
        bool walk = true;
        if (skip == SkipNone) {
            pending[depth++] = foundState_;
            walk = Suffix(ctx) != 0;
        } else if (skip == SkipFromSuffix) {
            ctx = Suffix(ctx);
        }
        if (walk) {
            ctx = Suffix(ctx);
            std::uint32_t state = suffixState != 0 ? suffixState : StateOf(ctx, symbol);
            for (;;) {
                if (Successor(state) != upBranch) {
                    ctx = Successor(state);
                    break;
                }
                // The chain cannot be longer than the model's orders, so overflowing `pending`
                // means the data is inconsistent.
                if (depth == pending.size())
                    ThrowPpmdGDamaged();
                pending[depth++] = state;
                if (Suffix(ctx) == 0)
                    break;
                ctx = Suffix(ctx);
                state = StateOf(ctx, symbol);
            }
        }

        const std::uint32_t upState = OneState(upBranch);
        // The placeholder's inline state already holds the symbol and successor from
        // TryUpdateModel. Only its frequency is set here.
        Freq(upState) = InheritedFreq(ctx, Symbol(upState));
        const State inherited = LoadState(upState);
        // New contexts are built from the shortest outward, each the suffix of the next and each
        // holding a copy of the inherited state.
        while (depth > 0) {
            ctx = NewContext(pending[--depth], ctx);
            if (ctx == 0)
                return false;
            StoreState(OneState(ctx), inherited);
        }
        if (orderFall_ == 0) {
            // With no escape, the placeholder itself becomes a real one-symbol context whose
            // suffix is the longest context just built.
            SetNumStats(upBranch, 1);
            SetSuffix(upBranch, ctx);
        }
        return true;
    }

    // Frequency a new binary context starts with, from the symbol's share in `ctx`.
    std::uint8_t InheritedFreq(std::uint32_t ctx, std::uint8_t symbol) {
        if (NumStats(ctx) == 1)
            return Freq(OneState(ctx));
        const std::uint32_t freq = Freq(FindState(ctx, symbol)) - 1u;
        // `rest` is the context's frequency above 1 per symbol, not counting this symbol's excess.
        const std::uint32_t rest = SummFreq(ctx) - NumStats(ctx) - freq;
        std::uint32_t extra = 0;
        // For example, freq 10, sum 40 and 5 symbols give f=9 and rest=26. Since 18 ≤ 26 and 45 >
        // 26, the result is 2. With f=20 and rest=10 the result is 1+69/20=4.
        if (2 * freq <= rest) {
            extra = 5 * freq > rest ? 1 : 0;
        } else {
            if (2 * rest == 0)
                ThrowPpmdGDamaged();
            extra = (2 * freq + 3 * rest - 1) / (2 * rest);
        }
        return static_cast<std::uint8_t>(1 + extra);
    }

    PpmdGAllocator heap_;
    // This is the base that all context and state offsets are added to.
    std::uint8_t* mem_;
    unsigned maxOrder_;
    PpmdGRangeDecoder coder_;
    // subLow_ and subHigh_ are the subrange passed to Consume, out of the scale the coder last
    // counted against.
    std::uint32_t subLow_ = 0;
    std::uint32_t subHigh_ = 0;
    std::uint32_t subScale_ = 0;
    // minContext_ is where the next symbol is decoded. medContext_ is where the last escapes
    // started. maxContext_ is the longest context, possibly a placeholder.
    std::uint32_t minContext_ = 0;
    std::uint32_t medContext_ = 0;
    std::uint32_t maxContext_ = 0;
    // Offset of the state just decoded, or 0 after an escape.
    std::uint32_t foundState_ = 0;
    unsigned numMasked_ = 0;
    unsigned initEsc_ = 0;
    // The number of escapes, adjusted by updates. Zero means the decoder sits in the longest
    // context for the text so far.
    int orderFall_ = 0;
    std::uint8_t escCount_ = 0;
    std::uint8_t prevSuccess_ = 0;
    std::array<std::uint8_t, 256> charMask_{};
    // binSumm_ is indexed [binary frequency - 1][column]. see2_ holds 43 rows by unmasked count
    // plus the order -1 row, each with 8 columns from three flag bits.
    std::array<std::array<std::uint16_t, 16>, 128> binSumm_{};
    std::array<std::array<See2Context, 8>, 44> see2_{};
};

PpmdGDecoder::PpmdGDecoder(PpmdGParams params) {
    // This repeats ParsePpmdGParamWord's limits for parameters built directly. Order 1 and memory
    // 0 are rejected.
    if (params.order < MinOrder || params.order > MaxOrder)
        throw PpmdGError("PPMd var.G model order must be 2 to 16.");
    if (params.memoryMB < 1 || params.memoryMB > MaxMemoryMB)
        throw PpmdGError("PPMd var.G model memory must be 1 to 256 MiB.");
    model_ = std::make_unique<Model>(params);
}

PpmdGDecoder::~PpmdGDecoder() = default;

std::size_t PpmdGDecoder::Decode(std::string_view stream, std::span<char> out) {
    // Each call decodes an independent stream, because Model::Decode restarts the model.
    return model_->Decode(stream, out);
}

} // namespace mdrv
