// Registering 1,000 user script files (read, split, headers parsed into items, registered) against a
// plain read of the same files into memory. "ratio" is the registration's time over the plain read's
// time, both measured in the same run. The registry's own start (movements, built-in effects) is
// measured apart and taken off.

#include "TempFolder.h"
#include "core/file/File.h"
#include "effect/EffectService.h"
#include "effect/script/ScriptService.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFiles = 1000;

class TrustAll : public Plugin::ModuleTrust {
public:
    bool checkTrust(const std::string&, int) override { return true; }
};

// A data folder of its own with 1,000 script filters; set before the first path expansion.
struct ScriptFolder {
    ScriptFolder() {
        fs::create_directories(root / "Script");
        setenv("TAVRIN2_APPDATA", root.c_str(), 1);
        for (int i = 0; i < kFiles; ++i) {
            fs::path path = root / "Script" / ("効果" + std::to_string(i) + ".anm2");
            std::ofstream(path, std::ios::binary) << "--track0:速さ,0,100,10\n--track1:幅,0,500,100,1\n"
                                                     "--check0:反転,0\n--color@col:色,ffffff\n"
                                                     "--select@mode:モード=1,A=1,B=2,C=3\n"
                                                     "--information:試験用の効果\n"
                                                     "local x = obj.track0 * 2\nobj.effect()\n";
            paths.push_back(path.string());
        }
    }
    Bench::TempFolder made;
    fs::path root = made.path();
    std::vector<std::string> paths;
};

ScriptFolder& folder() {
    static ScriptFolder instance;
    return instance;
}

double plainRead() {
    auto start = Clock::now();
    for (const std::string& path : folder().paths) {
        std::ifstream in(path, std::ios::binary);
        std::string text{std::istreambuf_iterator<char>(in), {}};
        benchmark::DoNotOptimize(text.data());
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double construct() {
    auto start = Clock::now();
    {
        Effect::EffectService registry;
        benchmark::DoNotOptimize(registry.registrationIndex());
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_RegisterScriptFiles(benchmark::State& state) {
    folder();
    TrustAll trust;
    double registerTime = 0.0;
    double plainTime = 0.0;
    for (auto _ : state) {
        Plugin::ModuleTrust::install(nullptr);
        const double bare = construct(); // no user file is trusted
        Plugin::ModuleTrust::install(&trust);
        registerTime += construct() - bare;
        plainTime += plainRead();
    }
    Plugin::ModuleTrust::install(nullptr);
    state.counters["ratio"] = registerTime / plainTime;
}
BENCHMARK(BM_RegisterScriptFiles)->Unit(benchmark::kMillisecond);

} // namespace
