#pragma once

// Kinds of frame rendered in turn, frame by frame, in one benchmark run, so that all see the same
// machine: after three warm-up rounds, the median time of each kind, the first's time over each other's
// and the allocations of the first kind's frames. Reported as "<kind> frames/s" for each kind,
// "x <kind>" (first time over that kind's) for each but the first, and "allocs/frame"; the iteration
// time is the first's.

#include "AllocationCount.h"
#include "Median.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace Bench {

struct FrameKind {
    std::string name;
    std::function<void()> render;
};

inline void alternateKinds(benchmark::State& state, const std::vector<FrameKind>& kinds) {
    using Clock = std::chrono::steady_clock;
    for (int i = 0; i < 3; ++i)
        for (const FrameKind& kind : kinds)
            kind.render();
    std::vector<std::vector<double>> times(kinds.size());
    uint64_t allocations = 0;
    for (auto _ : state) {
        for (std::size_t k = 0; k < kinds.size(); ++k) {
            const uint64_t before = Test::allocationCount();
            const auto start = Clock::now();
            kinds[k].render();
            const auto end = Clock::now();
            if (k == 0)
                allocations += Test::allocationCount() - before;
            times[k].push_back(std::chrono::duration<double>(end - start).count());
        }
        state.SetIterationTime(times[0].back());
    }
    const double firstTime = median(times[0]);
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        const double time = median(times[k]);
        state.counters[kinds[k].name + " frames/s"] = time > 0 ? 1 / time : 0;
        if (k > 0)
            state.counters["x " + kinds[k].name] = time > 0 ? firstTime / time : 0;
    }
    state.counters["allocs/frame"] = double(allocations) / double(state.iterations());
}

template <class First, class Second>
void alternateFrames(benchmark::State& state, const std::string& firstName, First&& first,
                     const std::string& secondName, Second&& second) {
    alternateKinds(state, {{firstName, std::ref(first)}, {secondName, std::ref(second)}});
}

} // namespace Bench
