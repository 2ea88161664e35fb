// Opening a folder of 10,000 files in the explorer control (listing with sizes and dates, sorting,
// the first paint of the view) on SDL's offscreen driver, against a plain std::filesystem listing of
// the names followed by a name sort. Reports the medians of both and the ratio of the medians.

#include "Latencies.h"
#include "MainWindowServices.h"
#include "TempFolder.h"
#include "window/control/ExplorerControl.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kFiles = 10000;

const std::string& folder() {
    static const Bench::TempFolder made;
    static const std::string path = [] {
        const std::string& root = made.path();
        for (int i = 0; i < kFiles; ++i)
            std::ofstream(root + "/clip " + std::to_string(i * 7919 % kFiles) + ".mp4")
                << std::string(i % 64, 'x');
        return root;
    }();
    return path;
}

void BM_OpenFolder(benchmark::State& state) {
    Bench::MainWindowServices window("offscreen", 1280, 800);
    Window::Rect area{0, 0, 1280, 800};
    Window::ControlContainer container(window.service().getWindowHandle(), 10, &area, &area);
    container.updateLayout();
    const std::string& path = folder();
    Bench::Latencies measured, baseline;
    for (auto _ : state) {
        std::optional<Control::ExplorerControl> explorer;
        auto start = Clock::now();
        explorer.emplace(container, 0, 0, 1280, 800, "", nullptr);
        explorer->folderPath = path;
        container.updateLayout(); // makes the view: list, sort, first paint
        measured.add(Clock::now() - start);
        if (explorer->browser == nullptr || explorer->browser->entries.size() != kFiles ||
            explorer->paintCount != 1)
            state.SkipWithError("the folder did not open");
        explorer.reset();

        start = Clock::now();
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        benchmark::DoNotOptimize(names.data());
        baseline.add(Clock::now() - start);
    }
    Bench::report(state, measured, baseline);
}

BENCHMARK(BM_OpenFolder)->Iterations(30)->UseRealTime();

} // namespace
