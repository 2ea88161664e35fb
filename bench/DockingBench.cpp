// The docking layout at 1920 x 1080 with the twelve built-in placeholder tool windows in their default
// places, on SDL's offscreen driver (and x11 when DISPLAY is set):
// - a full relayout and repaint (carving, placing every window, painting it, the separators and
//   borders, the copy to the window surface) against plain SDL_FillRect calls of the same rectangles
//   plus one SDL_UpdateWindowSurface;
// - one separator drag step (the line between the left column and the middle moving by 8 pixels,
//   laid out, painted and shown) against the same plain fills.
// Each reports the median, p90, the baseline's and the ratio, and the heap allocations per run.

#include "AllocationCount.h"
#include "MainWindowServices.h"
#include "window/StyleValue.h"
#include "window/WindowClient.h"
#include "window/dock/DockPlaceholder.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * double(values.size() - 1) + 0.5))];
}

double timeMicros(const std::function<void()>& work) {
    auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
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

void report(benchmark::State& state, const std::vector<double>& measured, const std::vector<double>& baseline,
            uint64_t allocations) {
    const double median = percentile(measured, 0.5);
    const double baselineMedian = percentile(baseline, 0.5);
    state.counters["median_us"] = median;
    state.counters["p90_us"] = percentile(measured, 0.9);
    state.counters["baseline_median_us"] = baselineMedian;
    state.counters["baseline_p90_us"] = percentile(baseline, 0.9);
    state.counters["ratio"] = baselineMedian > 0 ? median / baselineMedian : 0;
    state.counters["allocs_per_run"] =
        measured.empty() ? 0 : static_cast<double>(allocations) / static_cast<double>(measured.size());
}

void BM_FullRelayout(benchmark::State& state, const char* driver) {
    Docked window(driver);
    state.SetLabel(driver);
    window.service().layoutMainArea(kWidth, kHeight); // first call: text layouts and brushes made
    std::vector<double> measured, baseline;
    measured.reserve(state.max_iterations);
    baseline.reserve(state.max_iterations);
    uint64_t allocations = 0;
    for (auto _ : state) {
        const uint64_t before = Test::allocationCount();
        measured.push_back(timeMicros([&] { window.service().layoutMainArea(kWidth, kHeight); }));
        allocations += Test::allocationCount() - before;
        baseline.push_back(timeMicros([&] { window.plainFill(); }));
    }
    report(state, measured, baseline, allocations);
}

void BM_SeparatorDragStep(benchmark::State& state, const char* driver) {
    Docked window(driver);
    state.SetLabel(driver);
    Window::WindowService& service = window.service();
    const Window::Rect& left = window.tools.find("Window.scene.list")->clientRect;
    const int32_t s = Window::Style::WindowSeparatorSize;
    if (!service.separatorDrag.start(service.dockList(), left.x + left.width + 2, left.y + left.height / 2 - service.dockTop(),
                                     service.dockWidth(), service.dockHeight(), s)) {
        state.SkipWithError("no separator");
        return;
    }
    std::vector<double> measured, baseline;
    measured.reserve(state.max_iterations);
    baseline.reserve(state.max_iterations);
    uint64_t allocations = 0;
    int32_t offset = 0;
    for (auto _ : state) {
        offset = offset == 0 ? 8 : 0; // back and forth from the drag origin
        const uint64_t before = Test::allocationCount();
        measured.push_back(timeMicros([&] {
            const Window::DockSeparatorDrag::Step step =
                service.separatorDrag.drag(service.dockList(), offset == 0 ? -1 : offset, 0, service.dockWidth(),
                                           service.dockHeight(), s);
            if (step.changed)
                service.layoutClients();
        }));
        allocations += Test::allocationCount() - before;
        baseline.push_back(timeMicros([&] { window.plainFill(); }));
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
    benchmark::RegisterBenchmark("BM_FullRelayout/x11", BM_FullRelayout, "x11")->Iterations(200)->UseRealTime();
    benchmark::RegisterBenchmark("BM_SeparatorDragStep/x11", BM_SeparatorDragStep, "x11")
        ->Iterations(200)
        ->UseRealTime();
    return true;
}();

} // namespace
