// The object commands against the model work they wrap, measured in the same run in thread CPU time, with the event, undo
// and edit services and the effect registry as in the program. Objects are figures ("図形" with its
// standard output).
// BM_SplitObject: splitObject at frame 50 of 1,000 selected objects (0..99, one per layer), undone
// after each round outside the timing; the baseline splits the same objects with Object::split into
// pieces that enter no scene, without scope or undo. Counters: "command_ms", "baseline_ms", "ratio".
// BM_PasteObject: pasteObject of a 500-object clipboard (five per layer on 100 layers) at the end of
// a scene of 100 layers x 1,000 objects, undone and dropped outside the timing; the baseline runs copyEffectsTo of
// the same 500 objects. Counters as above.
// BM_InsertNullFrame: insertNullFrame of 10 frames at frame 0 of 100 layers x 1,000 objects, undone and
// dropped outside the timing; the baseline shifts the same starts and ends in a plain loop over the layers.
// Counters are the medians of the rounds.

#include "EditServices.h"
#include "Median.h"
#include "core/app/EventService.h"
#include "core/app/Singleton.h"
#include "edit/EditService.h"
#include "edit/EffectManager.h"
#include "edit/ObjectList.h"
#include "edit/command/EditCommand.h"
#include "edit/command/FrameLengthAccess.h"
#include "edit/model/Scene.h"
#include "edit/undo/UndoService.h"
#include "effect/EffectService.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using Bench::undoAndForget;
using Edit::Object;

struct Clock {
    using time_point = double;
    static double now() { return Bench::threadSeconds(); }
};

double secondsSince(Clock::time_point start) {
    return Clock::now() - start;
}

void report(benchmark::State& state, double command, double baseline) {
    const auto rounds = static_cast<double>(state.iterations());
    state.counters["command_ms"] = command * 1e3 / rounds;
    state.counters["baseline_ms"] = baseline * 1e3 / rounds;
    state.counters["ratio"] = baseline > 0 ? command / baseline : 0;
}

void BM_SplitObject(benchmark::State& state) {
    Bench::EditServices services;
    Edit::EditService& edit = services.service();
    const std::vector<std::shared_ptr<Object>> objects = Bench::fillFigures(edit, 1000, 1, 0, 100, 1);
    for (const auto& object : objects)
        edit.selectObject(object, false);
    double command = 0;
    double baseline = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        for (const auto& object : objects) {
            Object left(object->effectService);
            Object right(object->effectService);
            benchmark::DoNotOptimize(object->split(50, left, right, services.scene()));
        }
        baseline += secondsSince(start);

        start = Clock::now();
        Edit::EditCommand::splitObject(50);
        command += secondsSince(start);
        undoAndForget();
    }
    report(state, command, baseline);
}
BENCHMARK(BM_SplitObject)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_PasteObject(benchmark::State& state) {
    Bench::EditServices services;
    Edit::EditService& edit = services.service();
    const std::vector<std::shared_ptr<Object>> copied = Bench::fillFigures(edit, 100, 1000, 20, 8, 5);
    for (const auto& object : copied)
        edit.selectObject(object, false);
    Edit::EditCommand::copyObject();
    edit.clearSelectObject(false);
    const int end = services.scene().lastFrame + 1;
    double command = 0;
    double baseline = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        for (const auto& object : copied) {
            Object target(object->effectService);
            Edit::EffectManager(*object).copyEffectsTo(target);
            benchmark::DoNotOptimize(target.effects.data());
        }
        baseline += secondsSince(start);

        start = Clock::now();
        Edit::EditCommand::pasteObject(0, end);
        command += secondsSince(start);
        undoAndForget();
    }
    report(state, command, baseline);
}
BENCHMARK(BM_PasteObject)->Unit(benchmark::kMillisecond)->Iterations(10);

// Answers every frame length question with the same count.
class FixedFrameLength final : public Edit::FrameLengthAccess {
public:
    explicit FixedFrameLength(std::int32_t frames) : frames_(frames) { Edit::setFrameLengthAccess(this); }
    ~FixedFrameLength() override { Edit::setFrameLengthAccess(nullptr); }
    std::optional<std::int32_t> askFrameLength(const std::string&, const Edit::Scene&, std::int32_t) override {
        return frames_;
    }

private:
    std::int32_t frames_;
};

void BM_InsertNullFrame(benchmark::State& state) {
    Bench::EditServices services;
    Edit::EditService& edit = services.service();
    Bench::fillFigures(edit, 100, 1000, 20, 8, 0);
    FixedFrameLength dialog(10);
    Edit::Scene& scene = services.scene();
    std::vector<double> commands;
    std::vector<double> baselines;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        for (const auto& record : scene.layers)
            for (const auto& object : record->objects) {
                object->start += 10;
                object->end += 10;
            }
        baselines.push_back(secondsSince(start));
        benchmark::ClobberMemory();
        for (const auto& record : scene.layers)
            for (const auto& object : record->objects) {
                object->start -= 10;
                object->end -= 10;
            }

        start = Clock::now();
        Edit::EditCommand::insertNullFrame(0);
        commands.push_back(secondsSince(start));
        undoAndForget();
    }
    const double command = Bench::median(commands);
    const double baseline = Bench::median(baselines);
    state.counters["command_ms"] = command * 1e3;
    state.counters["baseline_ms"] = baseline * 1e3;
    state.counters["ratio"] = baseline > 0 ? command / baseline : 0;
}
BENCHMARK(BM_InsertNullFrame)->Unit(benchmark::kMillisecond)->Iterations(15);

} // namespace
