#pragma once

// Hand-off latencies collected in a benchmark and reported as counters: median and 99th percentile in
// microseconds, the baseline's, and "ratio", the median over the baseline's median.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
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

// Adds the wall time `work` takes; a template, so wrapping the work allocates nothing inside the timing.
template <class Work> void wallTimed(Latencies& latencies, Work&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    latencies.add(std::chrono::steady_clock::now() - start);
}

// The calling thread's CPU time.
inline std::chrono::nanoseconds threadTime() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Adds the thread CPU time `work` takes. A template, not std::function: wrapping the work allocates
// nothing inside what is timed.
template <class Work> void timedOnThread(Latencies& latencies, Work&& work) {
    const std::chrono::nanoseconds start = threadTime();
    work();
    latencies.add(std::chrono::duration_cast<std::chrono::steady_clock::duration>(threadTime() - start));
}

inline void report(benchmark::State& state, Latencies& measured, Latencies& baseline) {
    double median = measured.percentile(0.5);
    double baselineMedian = baseline.percentile(0.5);
    state.counters["median_us"] = median;
    state.counters["p99_us"] = measured.percentile(0.99);
    state.counters["baseline_median_us"] = baselineMedian;
    state.counters["baseline_p99_us"] = baseline.percentile(0.99);
    state.counters["ratio"] = baselineMedian > 0 ? median / baselineMedian : 0;
}

// `report` with the 90th percentiles and the heap allocations per step.
inline void reportWithP90(benchmark::State& state, Latencies& measured, Latencies& baseline, uint64_t allocations,
                          int64_t steps) {
    state.counters["p90_us"] = measured.percentile(0.9);
    state.counters["baseline_p90_us"] = baseline.percentile(0.9);
    state.counters["allocs_per_step"] = steps > 0 ? static_cast<double>(allocations) / steps : 0.0;
    report(state, measured, baseline);
}

} // namespace Bench
