#pragma once

// Two kinds of frame rendered in turn, frame by frame, in one benchmark run, so that both see the
// same machine: after three warm-up pairs, the median time of each kind, their quotient and the
// allocations of the first kind's frames. Reported as "<first> frames/s", "<second> frames/s",
// "x <second>" (first time over second time) and "allocs/frame"; the iteration time is the first's.

#include "AllocationCount.h"
#include "Median.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

namespace Bench {

template <class First, class Second>
void alternateFrames(benchmark::State& state, const std::string& firstName, First&& first,
                     const std::string& secondName, Second&& second) {
    using Clock = std::chrono::steady_clock;
    for (int i = 0; i < 3; ++i) {
        first();
        second();
    }
    std::vector<double> firstTimes, secondTimes;
    uint64_t allocations = 0;
    for (auto _ : state) {
        const uint64_t before = Test::allocationCount();
        const auto start = Clock::now();
        first();
        const auto middle = Clock::now();
        allocations += Test::allocationCount() - before;
        second();
        const auto end = Clock::now();
        firstTimes.push_back(std::chrono::duration<double>(middle - start).count());
        secondTimes.push_back(std::chrono::duration<double>(end - middle).count());
        state.SetIterationTime(firstTimes.back());
    }
    const double firstTime = median(firstTimes), secondTime = median(secondTimes);
    state.counters[firstName + " frames/s"] = firstTime > 0 ? 1 / firstTime : 0;
    state.counters[secondName + " frames/s"] = secondTime > 0 ? 1 / secondTime : 0;
    state.counters["x " + secondName] = secondTime > 0 ? firstTime / secondTime : 0;
    state.counters["allocs/frame"] = double(allocations) / double(state.iterations());
}

} // namespace Bench
