#pragma once

// The checks of the plan fuzz targets: a failed one stops the run where it failed.

#include <cmath>
#include <initializer_list>

namespace Fuzz {

inline void require(bool condition) {
    if (!condition)
        __builtin_trap();
}

inline void requireFinite(std::initializer_list<float> values) {
    for (float v : values)
        require(std::isfinite(v));
}

} // namespace Fuzz
