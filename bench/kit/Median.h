#pragma once

// The median of a benchmark's repeated timings: steadier than the mean on a loaded machine.

#include <algorithm>
#include <vector>

namespace Bench {

inline double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace Bench
