// Project files of 50 scenes x 200 objects x 3 effects, saved and loaded, against a plain
// System::IniFile save and load of the same text in the same run. BM_SaveProject: the project writer
// against IniFile::saveFile of the written text; BM_LoadProject: the project reader (a fresh project each
// time) against IniFile::loadFile of the same file; "ratio" is the project time over the plain time.
//
// BM_LoadEditorProject: a project of 10,000 objects as the editor builds them (tests/edit/EditorProject.h:
// built-in inputs, outputs and filters, moving keys on half of them) loaded against IniFile::loadFile of
// the same file. Besides the ratio (target: at most 3) it reports what the heap holds per object:
// "model_per_object" once the load is done, "peak_per_object" at the most during the load (the file's
// lines and the model together) and "file_per_object", the bytes of the file.

#include "BenchProject.h"
#include "BenchSettings.h"
#include "HeapPeak.h"
#include "Targets.h"
#include "TempFolder.h"
#include "core/app/Singleton.h"
#include "core/file/IniFile.h"
#include "edit/model/Project.h"
#include "effect/EffectService.h"
#include "tests/edit/EditorProject.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

using Bench::Clock;
using Bench::seconds;

struct Fixture {
    Fixture() {
        registry.emplace();
        Test::Plain::registerEffects(*Effect::EffectService::Get());
        Bench::fillProject(project);
        Edit::Project editor;
        Test::fillEditorProject(editor, kEditorObjects, kEditorObjectsPerScene);
        editorPath = (folder / "editor.tvp2").string();
        editor.saveProjectFile(editorPath);
        editor.clear();
    }
    ~Fixture() { project.clear(); }

    static constexpr int kEditorObjects = 10000;
    static constexpr int kEditorObjectsPerScene = 2000;

    Bench::Settings settings;
    std::optional<System::Singleton<Effect::EffectService>::Holder> registry;
    Edit::Project project;
    Bench::TempFolder made;
    std::filesystem::path folder = made.path();
    std::string editorPath;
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

void BM_LoadEditorProject(benchmark::State& state) {
    Fixture& f = fixture();
    double projectSeconds = 0;
    double plainSeconds = 0;
    std::size_t model = 0;
    std::size_t peak = 0;
    for (auto _ : state) {
        std::optional<Edit::Project> loaded(std::in_place);
        const std::size_t before = Bench::heapInUse();
        Bench::resetHeapPeak();
        auto start = Clock::now();
        loaded->loadProjectFile(f.editorPath);
        const double measured = seconds(start, Clock::now());
        model = std::max(model, Bench::heapInUse() - before);
        peak = std::max(peak, Bench::heapPeak() - before);
        loaded->clear();
        loaded.reset();
        start = Clock::now();
        System::IniFile plain;
        plain.loadFile(f.editorPath);
        plainSeconds += seconds(start, Clock::now());
        projectSeconds += measured;
        state.SetIterationTime(measured);
    }
    constexpr double kObjects = Fixture::kEditorObjects;
    state.counters["model_per_object"] = static_cast<double>(model) / kObjects;
    state.counters["peak_per_object"] = static_cast<double>(peak) / kObjects;
    state.counters["file_per_object"] =
        static_cast<double>(std::filesystem::file_size(f.editorPath)) / kObjects;
    state.counters["baseline_ms"] = plainSeconds * 1e3 / static_cast<double>(state.iterations());
    Bench::checkAtMost(state, "ratio", plainSeconds > 0 ? projectSeconds / plainSeconds : 0, 3);
}
BENCHMARK(BM_LoadEditorProject)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
