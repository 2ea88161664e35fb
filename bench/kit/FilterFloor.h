#pragma once

// The baseline of the filter benchmarks: the driver's floor, one plain full-size draw that loads each
// texel of an image once (the shader set's copy), timed in the same run as the filter, each followed
// by glFinish. timeAgainstFloor runs the pair and reports the medians: "<name> ms", "plain ms",
// "x plain" and "allocs/frame" of the filter after warm-up. Programs that use it include
// DrawingServices.h once and link tests/core/AllocationCount.cpp.

#include "AllocationCount.h"
#include "DrawingServices.h"
#include "Median.h"
#include "Targets.h"
#include "media/gpu/GpuBuffer.h"
#include "media/gpu/PipelineState.h"
#include "media/gpu/ShaderSet.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace Bench {

// Seconds of the clock: wall time, or with TAVRIN2_BENCH_CLOCK=cpu the process's CPU time (every
// thread's, the driver's included), steadier on a machine others are loading.
inline double benchSeconds() {
    static const bool cpu = [] {
        const char* clock = std::getenv("TAVRIN2_BENCH_CLOCK");
        return clock != nullptr && std::string(clock) == "cpu";
    }();
    if (!cpu)
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    timespec spent{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &spent);
    return static_cast<double>(spent.tv_sec) + static_cast<double>(spent.tv_nsec) * 1e-9;
}

template <class Work> double timed(Work&& work) {
    const double start = benchSeconds();
    work();
    return benchSeconds() - start;
}

inline DrawingServices& drawingServices() {
    static DrawingServices made;
    return made;
}

// An image of width x height in the render format (a grey with some colour), and the floor's draw
// of it into a kept target of its size.
struct FilterFloor {
    FilterFloor(uint32_t width, uint32_t height)
        : image((drawingServices(), std::make_shared<Media::ResourceBuffer>(width, height))),
          plain(width, height) {
        const float grey[4] = {0.5f, 0.25f, 0.75f, 1};
        image->clear(grey);
    }
    void drawPlain() {
        Media::Direct3DService::Get()->makeCurrent();
        Resource::publishedShaderSet()->copyTexel.drawResource(
            plain, *image,
            blended ? (*Resource::ResourceService::Get()->blendStates)[0].createResource() : nullptr);
        glFinish();
    }
    std::shared_ptr<Media::ResourceBuffer> image;
    Media::ResourceBuffer plain;
    // The floor of a filter that blends over its target: the same draw, blended.
    bool blended = false;
};

// Medians of a timed pair and the work's allocations per frame after warm-up.
struct PairTimes {
    double work = 0, baseline = 0, allocationsPerFrame = 0;
};

// Times `work` against `baseline`, each finished with glFinish by the caller: 8 warm-up pairs, then
// each iteration one of each; the iteration time is the work's.
template <class Work, class Baseline>
PairTimes timePair(benchmark::State& state, Work&& work, Baseline&& baseline) {
    for (int i = 0; i < 8; ++i) {
        work();
        baseline();
    }
    uint64_t allocations = 0;
    std::vector<double> worked, based;
    worked.reserve(64);
    based.reserve(64);
    for (auto _ : state) {
        const uint64_t before = Test::allocationCount();
        worked.push_back(timed(work));
        allocations += Test::allocationCount() - before;
        based.push_back(timed(baseline));
        state.SetIterationTime(worked.back());
    }
    return {median(worked), median(based), double(allocations) / double(state.iterations())};
}

// Times `filter` (one filtered frame, finished with glFinish by the caller or here) against the floor
// of an output size, and checks "x plain" within `bound` and no allocations.
template <class Filter>
void timeAgainstFloor(benchmark::State& state, FilterFloor& floor, double bound, Filter&& filter) {
    const auto once = [&] {
        Media::Direct3DService::Get()->makeCurrent();
        filter();
        glFinish();
    };
    const PairTimes t = timePair(state, once, [&] { floor.drawPlain(); });
    state.counters["filter ms"] = t.work * 1000;
    state.counters["plain ms"] = t.baseline * 1000;
    state.counters["bound"] = bound;
    checkAtMost(state, "x plain", t.baseline > 0 ? t.work / t.baseline : 0, bound);
    checkAtMost(state, "allocs/frame", t.allocationsPerFrame, 0);
}

// The figures of one filter case, checked against "bound": its median against the peer's ("x peer")
// when a peer ran, else against the floor's ("x floor"), unless `boundOnFurther` says the caller checks
// it against a baseline of its own. Also "filter ms", "floor ms", "peer ms" (or "peer failed" when it
// could not run) and "allocs/frame" of the filter after warm-up (target 0).
inline void reportFilterCase(benchmark::State& state, const char* name, double bound,
                             const std::vector<double>& filtered, const std::vector<double>& plain,
                             const std::vector<double>& peered, bool peerAsked, uint64_t allocations,
                             bool boundOnFurther = false) {
    const double f = median(filtered), p = median(plain);
    state.SetLabel(name);
    state.counters["filter ms"] = f * 1000;
    state.counters["floor ms"] = p * 1000;
    state.counters["bound"] = bound;
    const double overFloor = p > 0 ? f / p : 0;
    bool met = true;
    if (!peered.empty()) {
        const double q = median(peered);
        state.counters["peer ms"] = q * 1000;
        state.counters["x floor"] = overFloor;
        if (boundOnFurther)
            state.counters["x peer"] = q > 0 ? f / q : 0;
        else
            met = checkAtMost(state, "x peer", q > 0 ? f / q : 0, bound, name);
    } else {
        if (peerAsked)
            state.counters["peer failed"] = 1;
        if (boundOnFurther)
            state.counters["x floor"] = overFloor;
        else
            met = checkAtMost(state, "x floor", overFloor, bound, name);
    }
    // The label keeps the speed's miss, if any.
    checkAtMost(state, "allocs/frame", double(allocations) / double(state.iterations()), 0, met ? name : "");
}

} // namespace Bench
