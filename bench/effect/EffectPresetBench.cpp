// Listing the presets of one effect in a folder of 5,000 preset files, against a plain listing of the
// same folder (std::filesystem::directory_iterator collecting the names) in the same run. "ratio" is
// the preset listing's time over the plain listing's. Two folders: every preset belongs to the effect,
// or 100 of them do and the rest belong to 49 other effects.

#include "TempFolder.h"
#include "core/file/File.h"
#include "effect/EffectBase.h"
#include "effect/EffectPresetManager.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kPresetCount = 5000;

class BenchEffect : public Effect::EffectBase {
public:
    static constexpr const char* kName = "ベンチぼかし";
    BenchEffect() : EffectBase(kName, kFilter, kVideo) {}
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<BenchEffect>(); }
};

// A data folder of its own, removed at exit.
const std::string& presetFolder() {
    static const std::string* folder = [] {
        setenv("TAVRIN2_APPDATA", Bench::runFolder().c_str(), 1);
        return new std::string(System::FileName("%Preset%").str());
    }();
    return *folder;
}

// `own` presets of the bench effect (every tenth in a folder), the rest spread over other effects.
void fillFolder(int own) {
    std::error_code ignored;
    fs::remove_all(presetFolder(), ignored);
    fs::create_directories(presetFolder());
    for (int i = 0; i < kPresetCount; ++i) {
        std::string name = i < own ? std::string(BenchEffect::kName) : "効果" + std::to_string(i % 49);
        if (i % 10 == 0)
            name += ".フォルダ" + std::to_string(i % 7);
        name += ".プリセット" + std::to_string(i) + ".preset";
        std::ofstream(presetFolder() + "/" + name) << "[Preset]\r\ntarget=self\r\n";
    }
}

double plainListing() {
    auto start = Clock::now();
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(presetFolder()))
        names.push_back(entry.path().filename().string());
    benchmark::DoNotOptimize(names.data());
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_FindPresets(benchmark::State& state) {
    const int own = static_cast<int>(state.range(0));
    fillFolder(own);
    BenchEffect effect;
    double findTime = 0.0;
    double plainTime = 0.0;
    std::size_t found = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        std::vector<Effect::EffectPresetManager::PresetEntry> presets =
            Effect::EffectPresetManager::findPresets(effect);
        findTime += std::chrono::duration<double>(Clock::now() - start).count();
        found = presets.size();
        plainTime += plainListing();
    }
    if (found != static_cast<std::size_t>(own))
        state.SkipWithError("wrong preset count");
    state.counters["ratio"] = findTime / plainTime;
}
BENCHMARK(BM_FindPresets)->Arg(kPresetCount)->Arg(100)->Unit(benchmark::kMillisecond);

} // namespace
