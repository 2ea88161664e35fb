#pragma once

// The median of a benchmark's repeated timings: steadier than the mean on a loaded machine; and one
// timing of a piece of work.

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace Bench {

inline double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Microseconds of one run of `work` on the steady clock.
inline double timeMicros(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

} // namespace Bench
