// Scene operations and the registry's menu lists against the plain work they wrap, in the same run, in
// thread CPU time, reported as medians of the rounds.
// BM_DuplicateScene: EditService::duplicateScene of a 20,000-object scene (100 layers of 200 figures),
// the copy deleted outside the timing; the baseline copies the same scene with Scene::copyFrom into a
// fresh scene. Counters: "command_ms", "baseline_ms", "ratio" (of the medians).
// BM_EffectMenuList: getEffectMenuList(201, 1) over 2,000 video filters; the baseline sorts the same
// define pointers, gathered beforehand, by order. Counters: "list_us", "sort_us", "ratio", "entries".

#include "EditServices.h"
#include "Median.h"
#include "core/app/EventService.h"
#include "core/app/Singleton.h"
#include "edit/EditService.h"
#include "edit/model/Scene.h"
#include "edit/undo/UndoService.h"
#include "effect/EffectBase.h"
#include "effect/EffectService.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using Bench::threadSeconds;

void BM_DuplicateScene(benchmark::State& state) {
    Bench::EditServices services;
    Edit::EditService& edit = *Edit::EditService::Get();
    {
        Edit::EditScope scope = edit.beginEdit();
        scope.updateLayerObject = true;
        for (int layer = 0; layer < 100; ++layer)
            for (int i = 0; i < 200; ++i)
                scope.scene->createObject("図形", layer, i * 10, i * 10 + 7);
    }
    const Edit::Scene& source = *edit.getCurrentScene();
    edit.scenePrompts.inputString = [](const std::string&, const std::string&, const std::string&) {
        return std::optional<std::string>("copy");
    };
    std::vector<double> command;
    std::vector<double> baseline;
    for (auto _ : state) {
        {
            Edit::Scene copy(99, 99);
            double start = threadSeconds();
            copy.copyFrom(source);
            baseline.push_back(threadSeconds() - start);
            state.PauseTiming();
        }
        state.ResumeTiming();
        double start = threadSeconds();
        edit.duplicateScene(0);
        command.push_back(threadSeconds() - start);
        state.PauseTiming();
        edit.getProject().deleteScene(1);
        state.ResumeTiming();
    }
    const double commandMedian = Bench::median(command);
    const double baselineMedian = Bench::median(baseline);
    state.counters["command_ms"] = commandMedian * 1e3;
    state.counters["baseline_ms"] = baselineMedian * 1e3;
    state.counters["ratio"] = baselineMedian > 0 ? commandMedian / baselineMedian : 0;
}
BENCHMARK(BM_DuplicateScene)->Unit(benchmark::kMillisecond)->Iterations(15);

// A video filter under a name of its own.
class NamedFilter final : public Effect::EffectBase {
public:
    explicit NamedFilter(const char* name) : EffectBase(name, kFilter, kVideo) {}
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<NamedFilter>(name); }
};

void BM_EffectMenuList(benchmark::State& state) {
    Bench::sharedSettings();
    Effect::EffectService registry;
    std::deque<std::string> names;
    while (registry.effectMap().size() < 2000) {
        names.push_back("filter" + std::to_string(names.size()));
        const char* name = names.back().c_str();
        registry.registerPrototype([name] { return std::make_shared<NamedFilter>(name); }, "NamedFilter");
    }
    std::vector<Effect::EffectMenuDefine*> gathered;
    for (const Effect::EffectMenuDefine* entry : registry.getEffectMenuList(201, 1))
        gathered.push_back(const_cast<Effect::EffectMenuDefine*>(entry));
    // In the map's own order, as the list walks it.
    std::vector<Effect::EffectMenuDefine*> unsorted;
    for (const auto& [name, define] : registry.effectMap())
        if (std::find(gathered.begin(), gathered.end(), &define) != gathered.end())
            unsorted.push_back(const_cast<Effect::EffectDefine*>(&define));

    std::vector<double> list;
    std::vector<double> sort;
    std::size_t entries = 0;
    for (auto _ : state) {
        double start = threadSeconds();
        std::vector<Effect::EffectMenuDefine*> sorted = unsorted;
        std::sort(sorted.begin(), sorted.end(), Menu::MenuDefineBase::lessOrder);
        benchmark::DoNotOptimize(sorted.data());
        sort.push_back(threadSeconds() - start);

        start = threadSeconds();
        std::vector<Effect::EffectMenuDefine*> menu = registry.getEffectMenuList(201, 1);
        benchmark::DoNotOptimize(menu.data());
        list.push_back(threadSeconds() - start);
        entries = menu.size();
    }
    const double listMedian = Bench::median(list);
    const double sortMedian = Bench::median(sort);
    state.counters["list_us"] = listMedian * 1e6;
    state.counters["sort_us"] = sortMedian * 1e6;
    state.counters["ratio"] = sortMedian > 0 ? listMedian / sortMedian : 0;
    state.counters["entries"] = static_cast<double>(entries);
}
BENCHMARK(BM_EffectMenuList)->Unit(benchmark::kMicrosecond)->Iterations(200);

} // namespace
