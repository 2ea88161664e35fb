#pragma once

// The timed loop of the render benchmarks that set the worker's frames against a plain GL loop: each
// iteration renders one worker frame, then one plain frame, and the counters report the medians:
// "frames/s", "plain frames/s", "x plain" (plain time over worker time: 1 means as fast as the plain
// loop) and "allocs/frame", counted up to each frame's hand-over (the worker's own log line follows
// it). Programs that use it link tests/core/AllocationCount.cpp.

#include "AllocationCount.h"
#include "Median.h"
#include "WorkerFrameReader.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace Bench {

template <class WorkerFrame, class PlainFrame>
void timeWorkerAgainstPlain(benchmark::State& state, const WorkerFrameReader& frames,
                            WorkerFrame&& workerFrame, PlainFrame&& plainFrame) {
    using Clock = std::chrono::steady_clock;
    std::vector<double> workerTimes, plainTimes;
    workerTimes.reserve(1000);
    plainTimes.reserve(1000);
    uint64_t allocations = 0;
    for (auto _ : state) {
        const uint64_t before = Test::allocationCount();
        const auto start = Clock::now();
        workerFrame();
        const auto middle = Clock::now();
        allocations += frames.handedOver - before;
        plainFrame();
        const auto end = Clock::now();
        workerTimes.push_back(std::chrono::duration<double>(middle - start).count());
        plainTimes.push_back(std::chrono::duration<double>(end - middle).count());
        state.SetIterationTime(workerTimes.back());
    }
    const double workerTime = median(workerTimes), plainTime = median(plainTimes);
    state.counters["frames/s"] = workerTime > 0 ? 1 / workerTime : 0;
    state.counters["plain frames/s"] = plainTime > 0 ? 1 / plainTime : 0;
    state.counters["x plain"] = workerTime > 0 ? plainTime / workerTime : 0;
    state.counters["allocs/frame"] = double(allocations) / double(state.iterations());
}

} // namespace Bench
