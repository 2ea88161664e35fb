#pragma once

// Hand-off latencies collected in a benchmark and reported as counters: median and 99th percentile in
// microseconds, the baseline's, and "ratio", the median over the baseline's median.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

namespace Bench {

class Latencies {
public:
    void add(std::chrono::steady_clock::duration latency) {
        micros_.push_back(std::chrono::duration<double, std::micro>(latency).count());
    }
    double percentile(double p) {
        if (micros_.empty())
            return 0;
        std::sort(micros_.begin(), micros_.end());
        auto index = static_cast<std::size_t>(p * static_cast<double>(micros_.size() - 1) + 0.5);
        return micros_[std::min(index, micros_.size() - 1)];
    }

private:
    std::vector<double> micros_;
};

inline void report(benchmark::State& state, Latencies& measured, Latencies& baseline) {
    double median = measured.percentile(0.5);
    double baselineMedian = baseline.percentile(0.5);
    state.counters["median_us"] = median;
    state.counters["p99_us"] = measured.percentile(0.99);
    state.counters["baseline_median_us"] = baselineMedian;
    state.counters["baseline_p99_us"] = baseline.percentile(0.99);
    state.counters["ratio"] = baselineMedian > 0 ? median / baselineMedian : 0;
}

} // namespace Bench
