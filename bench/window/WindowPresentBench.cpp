// Painting and presenting the main window at 1920 x 1080: the whole window (layoutMainArea: the main
// area, the footer, and the copy of the drawn rectangles into the window surface) against a plain
// SDL_FillRect of the whole surface plus SDL_UpdateWindowSurface on the same window; and the footer
// alone against a plain fill and update of its rectangle. Both run in one process, alternating, on
// SDL's offscreen driver, and on x11 too when DISPLAY is set.

#include "MainWindowServices.h"
#include "Median.h"
#include "window/StyleValue.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * double(values.size() - 1) + 0.5))];
}

using Bench::timeMicros;

class MainWindow : public Bench::MainWindowServices {
public:
    explicit MainWindow(const char* driver) : MainWindowServices(driver, kWidth, kHeight) {}
};

void report(benchmark::State& state, const std::vector<double>& measured,
            const std::vector<double>& baseline) {
    double median = percentile(measured, 0.5);
    double baselineMedian = percentile(baseline, 0.5);
    state.counters["median_us"] = median;
    state.counters["p90_us"] = percentile(measured, 0.9);
    state.counters["baseline_median_us"] = baselineMedian;
    state.counters["baseline_p90_us"] = percentile(baseline, 0.9);
    state.counters["ratio"] = baselineMedian > 0 ? median / baselineMedian : 0;
}

void BM_FullRepaint(benchmark::State& state, const char* driver) {
    MainWindow window(driver);
    state.SetLabel(driver);
    SDL_Window* sdl = window.sdlWindow();
    std::vector<double> measured;
    std::vector<double> baseline;
    for (auto _ : state) {
        measured.push_back(timeMicros([&] { window.service().layoutMainArea(kWidth, kHeight); }));
        baseline.push_back(timeMicros([&] {
            SDL_Surface* surface = SDL_GetWindowSurface(sdl);
            SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0x1e, 0x1f, 0x22));
            SDL_UpdateWindowSurface(sdl);
        }));
    }
    report(state, measured, baseline);
}

void BM_FooterRepaint(benchmark::State& state, const char* driver) {
    MainWindow window(driver);
    state.SetLabel(driver);
    window.service().getFooter().setStatusText("Scene 1  00:00:12.345", "1920x1080 30fps");
    SDL_Window* sdl = window.sdlWindow();
    const SDL_Rect footer{0, kHeight - Window::Style::FooterHeight, kWidth, Window::Style::FooterHeight};
    std::vector<double> measured;
    std::vector<double> baseline;
    for (auto _ : state) {
        measured.push_back(timeMicros([&] { window.service().getFooter().procPaint(); }));
        baseline.push_back(timeMicros([&] {
            SDL_Surface* surface = SDL_GetWindowSurface(sdl);
            SDL_FillRect(surface, &footer, SDL_MapRGB(surface->format, 0x1a, 0x1b, 0x1e));
            SDL_UpdateWindowSurfaceRects(sdl, &footer, 1);
        }));
    }
    report(state, measured, baseline);
}

BENCHMARK_CAPTURE(BM_FullRepaint, offscreen, "offscreen")->Iterations(200)->UseRealTime();
BENCHMARK_CAPTURE(BM_FooterRepaint, offscreen, "offscreen")->Iterations(500)->UseRealTime();

// The same on an X server, when there is one.
const bool x11Registered = [] {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0')
        return false;
    benchmark::RegisterBenchmark("BM_FullRepaint/x11", BM_FullRepaint, "x11")->Iterations(200)->UseRealTime();
    benchmark::RegisterBenchmark("BM_FooterRepaint/x11", BM_FooterRepaint, "x11")
        ->Iterations(500)
        ->UseRealTime();
    return true;
}();

} // namespace
