#pragma once

// Bounds of waits for another process. Sanitizer builds run their instrumented programs several times
// slower, more so on a loaded machine: their tests get TAVRIN2_TEST_SLOWDOWN (a whole factor) from
// the build's sanitizer setting, and every bound scales by it.

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace Test {

inline int slowdown() {
    const char* factor = std::getenv("TAVRIN2_TEST_SLOWDOWN");
    return factor != nullptr ? std::max(std::atoi(factor), 1) : 1;
}

inline std::chrono::milliseconds scaledBound(std::chrono::milliseconds bound) {
    return bound * slowdown();
}

} // namespace Test
