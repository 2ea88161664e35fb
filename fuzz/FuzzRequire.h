#pragma once

// What the filter plan targets check: a broken promise traps where the fuzzer sees it, and no plan
// sizes a buffer past the largest texture.

#include "fuzz/FuzzInput.h"

#include <cmath>
#include <cstdint>
#include <initializer_list>

namespace Fuzz {

inline constexpr uint32_t kMaxSide = 16384;

inline void require(bool condition) {
    if (!condition)
        __builtin_trap();
}

inline void requireFinite(std::initializer_list<float> values) {
    for (float v : values)
        require(std::isfinite(v));
}

// An image side from the input: 0 to the largest texture.
inline uint32_t side(Input& in) {
    return in.number<uint32_t>() % (kMaxSide + 1);
}

} // namespace Fuzz
