// Menus: opening a 30-item popup level (its window, layout, paint and first present) against making a
// plain SDL window of the same size, filling and presenting it; and the shortcut table's execute over
// 500 registered shortcuts against a plain std::unordered_map lookup of the same codes. Both run in one
// process, alternating, on SDL's offscreen driver.

#include "MainWindowServices.h"
#include "Median.h"
#include "TempFolder.h"
#include "platform/KeyMap.h"
#include "window/popup/Menu.h"
#include "window/popup/PopupMenuWindow.h"
#include "window/popup/Shortcut.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using Bench::timeMicros;

// Each round times one popup and one plain window back to back, so drift in the machine's speed
// falls on both sides. The samples stay in two vectors and only their medians are reported.
void BM_OpenPopupMenu(benchmark::State& state) {
    Bench::MainWindowServices services("offscreen", 1280, 720);
    Window::MenuHandle menu;
    for (int i = 0; i < 30; ++i) {
        Window::MenuItem item;
        item.text = "&Item number " + std::to_string(i) + "\tCtrl+" + std::to_string(i % 10);
        item.id = 40000 + i;
        item.checked = i % 7 == 0;
        menu.append(std::move(item));
    }
    // A throwaway popup, opened before any timing, gives the size that the menu's layout arrives
    // at, so the baseline window covers the same area. The inner block closes it before the first
    // sample.
    int32_t width = 0, height = 0;
    {
        Window::PopupMenuWindow probe(menu, {100, 100}, nullptr);
        const Platform::WindowSize size = probe.windows()[0]->native().size();
        width = size.width;
        height = size.height;
    }
    std::vector<double> measured, baseline;
    for (auto _ : state) {
        // The popup is local to the lambda, so its destruction is timed along with its opening;
        // the baseline likewise destroys its window inside its own lambda.
        measured.push_back(timeMicros([&] {
            Window::PopupMenuWindow popup(menu, {100, 100}, nullptr);
            benchmark::DoNotOptimize(popup.windows().data());
        }));
        baseline.push_back(timeMicros([&] {
            SDL_Window* window = SDL_CreateWindow("", 100, 100, width, height,
                                                  SDL_WINDOW_BORDERLESS | SDL_WINDOW_SKIP_TASKBAR);
            // The surface belongs to the window and goes with it, so it is not freed here.
            SDL_Surface* surface = SDL_GetWindowSurface(window);
            SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 240, 240, 240));
            SDL_UpdateWindowSurface(window);
            SDL_DestroyWindow(window);
        }));
    }
    const double median = Bench::median(measured), base = Bench::median(baseline);
    state.counters["median_us"] = median;
    state.counters["baseline_median_us"] = base;
    // A zero baseline median gives a ratio of 0 instead of a division by zero.
    state.counters["ratio"] = base > 0 ? median / base : 0;
}
// The benchmark's own time per iteration spans both sides; the counters are what tell them apart.
BENCHMARK(BM_OpenPopupMenu)->Iterations(40)->Unit(benchmark::kMicrosecond);

void BM_ExecuteShortcut(benchmark::State& state) {
    // keyboard.ini is read from a scratch folder unless the popup run chose one already.
    setenv("TAVRIN2_APPDATA", Bench::runFolder().c_str(), 0);
    Window::Shortcut table;
    std::unordered_map<int32_t, int> plain;
    std::vector<int32_t> keys;
    int runs = 0;
    for (int i = 0; i < 500; ++i) {
        // The key cycles through 0x30 to 0x7f while i / 80 goes from 0 to 6 in the bits from 12
        // up, so all 500 codes differ. For i = 499 the key is 0x43 and the code 0x6043.
        const int32_t key = 0x30 + i % 80;
        const int32_t code = key | (i / 80) << 12;
        table.registerShortcut(
            "command " + std::to_string(i), code, [&runs] { ++runs; }, nullptr, 0);
        plain.emplace(code, i);
        keys.push_back(code);
    }
    std::vector<double> measured, baseline;
    // One sample covers 2000 lookups, four passes over the 500 codes, since a single lookup is too
    // short to time well.
    constexpr int kRounds = 2000;
    for (auto _ : state) {
        measured.push_back(timeMicros([&] {
            for (int r = 0; r < kRounds; ++r) {
                const int32_t code = keys[static_cast<std::size_t>(r) % keys.size()];
                // The table takes key and modifiers apart, so the stored code is split again on
                // each round, and that work counts in the measured time.
                uint16_t modifiers = 0;
                if (code & Window::Shortcut::kCtrl)
                    modifiers |= Platform::ModControl;
                if (code & Window::Shortcut::kShift)
                    modifiers |= Platform::ModShift;
                if (code & Window::Shortcut::kAlt)
                    modifiers |= Platform::ModAlt;
                benchmark::DoNotOptimize(table.execute(code & 0xfff, modifiers));
            }
        }));
        baseline.push_back(timeMicros([&] {
            for (int r = 0; r < kRounds; ++r) {
                // The codes come from the same list that filled the map, so each lookup is a hit.
                auto found = plain.find(keys[static_cast<std::size_t>(r) % keys.size()]);
                benchmark::DoNotOptimize(found);
                if (found != plain.end())
                    ++runs;
            }
        }));
    }
    const double median = Bench::median(measured), base = Bench::median(baseline);
    state.counters["median_us_per_2000"] = median;
    state.counters["baseline_median_us_per_2000"] = base;
    state.counters["ratio"] = base > 0 ? median / base : 0;
    benchmark::DoNotOptimize(runs);
}
BENCHMARK(BM_ExecuteShortcut)->Iterations(50)->Unit(benchmark::kMicrosecond);

} // namespace
