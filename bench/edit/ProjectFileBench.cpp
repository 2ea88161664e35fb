// Project files of 50 scenes x 200 objects x 3 effects, saved and loaded, against a plain
// System::IniFile save and load of the same text in the same run. BM_SaveProject: the project writer
// against IniFile::saveFile of the written text; BM_LoadProject: the project reader (a fresh project each
// time) against IniFile::loadFile of the same file; "ratio" is the project time over the plain time.

#include "BenchProject.h"
#include "BenchSettings.h"
#include "core/file/IniFile.h"
#include "core/app/Singleton.h"
#include "edit/model/Project.h"
#include "effect/EffectService.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <unistd.h>
#include <string>

namespace {

using Bench::Clock;
using Bench::seconds;

struct Fixture {
    Fixture() {
        registry.emplace();
        Test::Plain::registerEffects(*Effect::EffectService::Get());
        folder = std::filesystem::temp_directory_path() / ("tavrin2-project-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        Bench::fillProject(project);
    }
    ~Fixture() {
        project.clear();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    Bench::Settings settings;
    std::optional<System::Singleton<Effect::EffectService>::Holder> registry;
    Edit::Project project;
    std::filesystem::path folder;
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

void setRatio(benchmark::State& state, double measured, double baseline) {
    state.counters["baseline_ms"] = baseline * 1e3 / static_cast<double>(state.iterations());
    state.counters["ratio"] = baseline > 0 ? measured / baseline : 0;
}

void BM_SaveProject(benchmark::State& state) {
    Fixture& f = fixture();
    const std::string path = (f.folder / "save.tvp2").string();
    const std::string plainPath = (f.folder / "plain.ini").string();
    f.project.saveProjectFile(path);
    System::IniFile plain;
    plain.loadFile(path);
    double projectSeconds = 0;
    double plainSeconds = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        f.project.saveProjectFile(path);
        const double measured = seconds(start, Clock::now());
        start = Clock::now();
        plain.saveFile(plainPath);
        plainSeconds += seconds(start, Clock::now());
        projectSeconds += measured;
        state.SetIterationTime(measured);
    }
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
    setRatio(state, projectSeconds, plainSeconds);
}
BENCHMARK(BM_SaveProject)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_LoadProject(benchmark::State& state) {
    Fixture& f = fixture();
    const std::string path = (f.folder / "load.tvp2").string();
    f.project.saveProjectFile(path);
    double projectSeconds = 0;
    double plainSeconds = 0;
    for (auto _ : state) {
        Edit::Project loaded;
        auto start = Clock::now();
        loaded.loadProjectFile(path);
        const double measured = seconds(start, Clock::now());
        loaded.clear();
        start = Clock::now();
        System::IniFile plain;
        plain.loadFile(path);
        plainSeconds += seconds(start, Clock::now());
        projectSeconds += measured;
        state.SetIterationTime(measured);
    }
    setRatio(state, projectSeconds, plainSeconds);
}
BENCHMARK(BM_LoadProject)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
