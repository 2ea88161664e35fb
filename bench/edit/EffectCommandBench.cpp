// The effect and alias commands against the model work they wrap, in the same run, in thread CPU time,
// with the event, undo and edit services and the effect registry as in the program. Objects are figures
// ("図形" with its standard output). Counters are the medians of the rounds.
// BM_SetEffect: setEffect of "ぼかし" on the first of 1,000 selected objects (one per layer), which adds
// it to all of them, undone and dropped outside the timing; the baseline runs setEffectByName of the
// same effect on the same objects without scope and undo, the added effects taken off outside the
// timing. Counters: "command_ms", "baseline_ms", "ratio".
// BM_LoadObjectAlias: loadObjectAlias of a 500-object several-objects alias (five per layer on 100
// layers) after the end of a scene of 100 layers x 1,000 objects, undone and dropped outside the
// timing; the baseline reads the same file and runs loadObjectListFromAliasFile on it. Counters as
// above.

#include "EditServices.h"
#include "Median.h"
#include "core/file/File.h"
#include "core/file/IniFile.h"
#include "edit/EffectManager.h"
#include "edit/LayerObjectManager.h"
#include "edit/ObjectList.h"
#include "edit/command/EditCommand.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Bench::threadSeconds;
using Bench::undoAndForget;
using Edit::Object;

void report(benchmark::State& state, const std::vector<double>& command, const std::vector<double>& baseline) {
    const double commandMedian = Bench::median(command);
    const double baselineMedian = Bench::median(baseline);
    state.counters["command_ms"] = commandMedian * 1e3;
    state.counters["baseline_ms"] = baselineMedian * 1e3;
    state.counters["ratio"] = baselineMedian > 0 ? commandMedian / baselineMedian : 0;
}

void BM_SetEffect(benchmark::State& state) {
    Bench::EditServices services;
    Edit::EditService& edit = services.service();
    const std::vector<std::shared_ptr<Object>> objects = Bench::fillFigures(edit, 1000, 1, 0, 100, 1);
    for (const auto& object : objects)
        edit.selectObject(object, false);
    std::vector<double> command;
    std::vector<double> baseline;
    for (auto _ : state) {
        double start = threadSeconds();
        for (const auto& object : objects)
            Edit::EffectManager(*object).setEffectByName("ぼかし");
        baseline.push_back(threadSeconds() - start);
        for (const auto& object : objects)
            object->effects.pop_back();

        start = threadSeconds();
        Edit::EditCommand::setEffect(objects.front(), "ぼかし", nullptr, false);
        command.push_back(threadSeconds() - start);
        undoAndForget();
    }
    report(state, command, baseline);
}
BENCHMARK(BM_SetEffect)->Unit(benchmark::kMillisecond)->Iterations(100);

void BM_LoadObjectAlias(benchmark::State& state) {
    Bench::EditServices services;
    Edit::EditService& edit = services.service();
    const std::vector<std::shared_ptr<Object>> saved = Bench::fillFigures(edit, 100, 1000, 20, 8, 5);
    const std::string path = System::FileName("%Alias%/bench.object").str();
    {
        System::IniFile::Save writer(path);
        Edit::LayerObjectManager::saveObjectListAlias(writer, saved);
    }
    const int end = edit.getCurrentScene()->lastFrame + 1;
    std::vector<double> command;
    std::vector<double> baseline;
    for (auto _ : state) {
        double start = threadSeconds();
        {
            System::IniFile ini;
            ini.readFile(path);
            std::unique_ptr<Edit::ObjectList> list = Edit::LayerObjectManager::loadObjectListFromAliasFile(ini);
            benchmark::DoNotOptimize(list->objects.data());
            baseline.push_back(threadSeconds() - start);
        }

        start = threadSeconds();
        Edit::EditCommand::loadObjectAlias(path, 0, end);
        command.push_back(threadSeconds() - start);
        undoAndForget();
    }
    report(state, command, baseline);
}
BENCHMARK(BM_LoadObjectAlias)->Unit(benchmark::kMillisecond)->Iterations(15);

} // namespace
