// The docking layout at 1920 x 1080 with the twelve built-in placeholder tool windows in their default
// places, on SDL's offscreen driver (and x11 when DISPLAY is set):
// - a full relayout and repaint (carving, placing every window, painting it, the separators and
//   borders, the copy to the window surface) against plain SDL_FillRect calls of the same rectangles
//   plus one SDL_UpdateWindowSurface;
// - one separator drag step (the line between the left column and the middle moving by 8 pixels,
//   laid out, painted and shown) against the same plain fills.
// Each reports the median, p90, the baseline's and the ratio, and the heap allocations per run.

#include "AllocationCount.h"
#include "Latencies.h"
#include "MainWindowServices.h"
#include "window/StyleValue.h"
#include "window/WindowClient.h"
#include "window/dock/DockPlaceholder.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

template <class Work> Clock::duration timed(Work&& work) {
    const auto start = Clock::now();
    work();
    return Clock::now() - start;
}

struct Docked : Bench::MainWindowServices {
    explicit Docked(const char* driver) : MainWindowServices(driver, kWidth, kHeight, true), tools(0) {
        service().updateWindowLayout();
        // The same rectangles drawn plainly: each shown window and the separator strips beside it.
        const int32_t s = Window::Style::WindowSeparatorSize;
        for (Window::WindowClient* client : service().getDockedClients()) {
            if (!client->layout.shown())
                continue;
            const Window::Rect& r = client->clientRect;
            rects.push_back({r.x, r.y, r.width, r.height});
            rects.push_back({r.x + r.width, r.y, s, r.height});
            rects.push_back({r.x, r.y + r.height, r.width + s, s});
        }
    }
    void plainFill() {
        SDL_Surface* surface = SDL_GetWindowSurface(sdlWindow());
        const Uint32 colour = SDL_MapRGB(surface->format, 0x1e, 0x1f, 0x22);
        for (const SDL_Rect& rect : rects)
            SDL_FillRect(surface, &rect, colour);
        SDL_UpdateWindowSurface(sdlWindow());
    }

    Window::DockPlaceholders tools;
    std::vector<SDL_Rect> rects;
};

// The shared counters, with p90 beside p99, and the heap allocations per measured run.
void report(benchmark::State& state, Bench::Latencies& measured, Bench::Latencies& baseline,
            uint64_t allocations) {
    Bench::report(state, measured, baseline);
    state.counters["p90_us"] = measured.percentile(0.9);
    state.counters["baseline_p90_us"] = baseline.percentile(0.9);
    state.counters["allocs_per_run"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations());
}

void BM_FullRelayout(benchmark::State& state, const char* driver) {
    Docked window(driver);
    state.SetLabel(driver);
    window.service().layoutMainArea(kWidth, kHeight); // first call: text layouts and brushes made
    Bench::Latencies measured, baseline;
    uint64_t allocations = 0;
    for (auto _ : state) {
        const uint64_t before = Test::allocationCount();
        measured.add(timed([&] { window.service().layoutMainArea(kWidth, kHeight); }));
        allocations += Test::allocationCount() - before;
        baseline.add(timed([&] { window.plainFill(); }));
    }
    report(state, measured, baseline, allocations);
}

void BM_SeparatorDragStep(benchmark::State& state, const char* driver) {
    Docked window(driver);
    state.SetLabel(driver);
    Window::WindowService& service = window.service();
    const Window::Rect& left = window.tools.find("Window.scene.list")->clientRect;
    const int32_t s = Window::Style::WindowSeparatorSize;
    if (!service.separatorDrag.start(service.dockList(), left.x + left.width + 2,
                                     left.y + left.height / 2 - service.dockTop(), service.dockWidth(),
                                     service.dockHeight(), s)) {
        state.SkipWithError("no separator");
        return;
    }
    Bench::Latencies measured, baseline;
    uint64_t allocations = 0;
    int32_t offset = 0;
    for (auto _ : state) {
        offset = offset == 0 ? 8 : 0; // back and forth from the drag origin
        const uint64_t before = Test::allocationCount();
        measured.add(timed([&] {
            const Window::DockSeparatorDrag::Step step =
                service.separatorDrag.drag(service.dockList(), offset == 0 ? -1 : offset, 0,
                                           service.dockWidth(), service.dockHeight(), s);
            if (step.changed)
                service.layoutClients();
        }));
        allocations += Test::allocationCount() - before;
        baseline.add(timed([&] { window.plainFill(); }));
    }
    service.separatorDrag.cancel();
    report(state, measured, baseline, allocations);
}

BENCHMARK_CAPTURE(BM_FullRelayout, offscreen, "offscreen")->Iterations(200)->UseRealTime();
BENCHMARK_CAPTURE(BM_SeparatorDragStep, offscreen, "offscreen")->Iterations(200)->UseRealTime();

const bool x11Registered = [] {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0')
        return false;
    benchmark::RegisterBenchmark("BM_FullRelayout/x11", BM_FullRelayout, "x11")
        ->Iterations(200)
        ->UseRealTime();
    benchmark::RegisterBenchmark("BM_SeparatorDragStep/x11", BM_SeparatorDragStep, "x11")
        ->Iterations(200)
        ->UseRealTime();
    return true;
}();

} // namespace
