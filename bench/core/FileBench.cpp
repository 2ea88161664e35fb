// Path-variable expansion against a plain copy-and-replace of the same text, measured in one run.
// "ratio" is the time of an expansion over the time of the baseline.

#include "TempFolder.h"
#include "core/file/File.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace {

constexpr int kBatch = 1000;
const std::string kText = "%Plugin%/effects/glow.tvf2";

// The data folders are created at the first expansion: keep them out of the user's data folder unless
// the caller chose one.
class ScratchDataFolder {
public:
    ScratchDataFolder() {
        if (std::getenv("TAVRIN2_APPDATA") != nullptr)
            return;
        folder_.emplace();
        setenv("TAVRIN2_APPDATA", folder_->path().c_str(), 1);
    }

private:
    std::optional<Bench::TempFolder> folder_;
};

void BM_ExpandVariable(benchmark::State& state) {
    static ScratchDataFolder scratch;
    std::string folder = System::FileName(std::string("%Plugin%")).str(); // builds the table once
    using Clock = std::chrono::steady_clock;
    double expandSeconds = 0;
    double baselineSeconds = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            std::string text = kText;
            System::FileName::expandVariable(text);
            benchmark::DoNotOptimize(text.data());
        }
        auto middle = Clock::now();
        // Baseline: the same copy, the search for the closing "%" and the replacement, without a table.
        for (int i = 0; i < kBatch; ++i) {
            std::string text = kText;
            std::size_t end = text.find('%', 1);
            text.replace(0, end + 1, folder);
            benchmark::DoNotOptimize(text.data());
        }
        auto stop = Clock::now();
        double expand = std::chrono::duration<double>(middle - start).count();
        expandSeconds += expand;
        baselineSeconds += std::chrono::duration<double>(stop - middle).count();
        state.SetIterationTime(expand);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.counters["baseline_ns"] =
        baselineSeconds * 1e9 / (static_cast<double>(state.iterations()) * kBatch);
    state.counters["ratio"] = baselineSeconds > 0 ? expandSeconds / baselineSeconds : 0;
}
BENCHMARK(BM_ExpandVariable)->UseManualTime();

} // namespace
