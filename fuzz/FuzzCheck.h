// What every fuzz target does with a broken invariant.
#pragma once

#include <cstdlib>

namespace mdrv::fuzz {

// A broken invariant is a finding: abort so that the fuzzer keeps the input.
inline void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

} // namespace mdrv::fuzz
