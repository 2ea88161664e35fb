// BM_EmptyEditScope: an empty edit scope (count, lock, close with nothing flagged) against a plain
// std::shared_mutex lock and unlock pair, measured in the same run, with the event and undo services
// present as in the program. Counters: "ns" per scope, "ratio" over the baseline pair, "allocs" per scope.
// BM_UndoStep: 1,000 objects each with one effect of six items; every round records each object and its
// effect, changes one value of each, then commits, undoes and redoes the step. The baseline clones every
// item of the 1,000 effects once in the same run. Counters: "commit", "undo", "redo" (ms each) and
// "ratio", commit + undo + redo over the cloning.

#include "BenchSettings.h"
#include "core/app/EventService.h"
#include "core/app/Singleton.h"
#include "edit/EditService.h"
#include "edit/undo/UndoService.h"
#include "effect/EffectBase.h"
#include "effect/item/EffectItem.h"
#include "tests/core/AllocationCount.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <shared_mutex>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// Sums the seconds of a baseline and of the real edit path over the iterations and turns the sums
// into counters after the loop, so both sides see much the same machine load. The library's own
// time per iteration covers both sides and the upkeep between them, so the counters carry the
// result. Both benchmarks build the settings first, then the event, undo and edit holders, and
// call Get() only once the holders exist; being locals, these go away in reverse order.
constexpr int kRounds = 100000;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_EmptyEditScope(benchmark::State& state) {
    Bench::Settings settings;
    System::Singleton<Event::EventService>::Holder events;
    System::Singleton<Undo::UndoService>::Holder undo;
    System::Singleton<Edit::EditService>::Holder service;
    Edit::EditService& edit = *Edit::EditService::Get();
    std::shared_mutex plain;
    double scopeSeconds = 0;
    double plainSeconds = 0;
    std::uint64_t scopeAllocations = 0;
    std::int64_t scopes = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        for (int i = 0; i < kRounds; ++i) {
            plain.lock();
            // Keeps the compiler from moving memory accesses across this point while the lock is
            // held. The scope loop has the same barrier, so both sides pay for it.
            benchmark::ClobberMemory();
            plain.unlock();
        }
        plainSeconds += secondsSince(start);

        // The allocation count is read before the clock starts and again after the time is taken,
        // so neither read is timed.
        const std::uint64_t before = Test::allocationCount();
        start = Clock::now();
        for (int i = 0; i < kRounds; ++i) {
            // The scope ends with each pass of the loop, so the timed span covers closing as well
            // as opening.
            Edit::EditScope scope = edit.beginEdit();
            benchmark::ClobberMemory();
        }
        scopeSeconds += secondsSince(start);
        scopeAllocations += Test::allocationCount() - before;
        scopes += kRounds;
    }
    // With 20 iterations the divisor is 20 * 100,000 = 2,000,000 scopes, so 0.1 s in total would
    // give 50 ns.
    state.counters["ns"] = scopeSeconds * 1e9 / static_cast<double>(scopes);
    state.counters["ratio"] = scopeSeconds / plainSeconds;
    state.counters["allocs"] = static_cast<double>(scopeAllocations) / static_cast<double>(scopes);
}
BENCHMARK(BM_EmptyEditScope)->Unit(benchmark::kMillisecond)->Iterations(20);

class BenchEffect : public Effect::EffectBase {
public:
    BenchEffect() : EffectBase("取消計測", kFilter, kVideo) {}
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<BenchEffect>(); }

    Effect::EffectItemInteger x{itemList, "X", 0, -10000, 10000};
    Effect::EffectItemInteger y{itemList, "Y", 0, -10000, 10000};
    Effect::EffectItemInteger size{itemList, "サイズ", 100, 0, 10000};
    Effect::EffectItemInteger alpha{itemList, "透明度", 0, 0, 100};
    Effect::EffectItemCheck on{itemList, "有効", true};
    Effect::EffectItemText text{itemList, "テキスト", "計測用のテキスト"};
};

void BM_UndoStep(benchmark::State& state) {
    constexpr int kObjects = 1000;
    Bench::Settings settings;
    System::Singleton<Event::EventService>::Holder events;
    System::Singleton<Undo::UndoService>::Holder undoHolder(std::make_shared<System::IniFile>());
    System::Singleton<Edit::EditService>::Holder service;
    Edit::EditService& edit = *Edit::EditService::Get();
    Undo::UndoService& undo = *Undo::UndoService::Get();
    std::shared_ptr<Edit::Scene> scene = edit.getCurrentScene();
    std::vector<std::shared_ptr<Edit::Object>> objects;
    std::vector<std::shared_ptr<BenchEffect>> effects;
    for (int i = 0; i < kObjects; ++i) {
        // Ten objects share each ten-frame span, one per layer, so none overlap: i = 237 goes to
        // layer 7, frames 230 to 239.
        std::shared_ptr<Edit::Object> object =
            scene->createEmptyObject(i % 10, (i / 10) * 10, (i / 10) * 10 + 9);
        auto effect = std::make_shared<BenchEffect>();
        object->effects.push_back(effect);
        objects.push_back(object);
        effects.push_back(effect);
    }
    scene->updateLayerObjectList();

    std::vector<std::unique_ptr<Effect::EffectItem>> clones;
    // Room for all 6,000 clones up front, so the timed push_back calls never regrow the vector.
    // The 6 has to match the number of items in BenchEffect.
    clones.reserve(effects.size() * 6);
    double cloneSeconds = 0;
    double commitSeconds = 0;
    double undoSeconds = 0;
    double redoSeconds = 0;
    std::int32_t value = 0;
    for (auto _ : state) {
        // Frees the last round's clones before the clock starts; the capacity stays.
        clones.clear();
        Clock::time_point start = Clock::now();
        for (const auto& effect : effects) {
            for (const Effect::EffectItem* item : effect->itemList)
                clones.push_back(item->clone());
        }
        cloneSeconds += secondsSince(start);

        // Redo leaves x at the last round's value, so counting up makes each write a real change;
        // the first round goes from 0 to 1.
        ++value;
        {
            Edit::EditScope scope = edit.beginEdit();
            undo.openStep();
            for (int i = 0; i < kObjects; ++i) {
                // Object and effect are recorded while x still holds the old value that undo has
                // to bring back. Recording and writing stay out of the commit time, as the clock
                // is restarted after this loop.
                undo.addObjectUpdate(objects[static_cast<std::size_t>(i)]);
                undo.addEffectUpdate(effects[static_cast<std::size_t>(i)]);
                effects[static_cast<std::size_t>(i)]->x.value = value;
            }
            start = Clock::now();
            undo.commit();
            commitSeconds += secondsSince(start);
        }
        // The edit scope has closed by now, after the commit time was taken, so undo and redo run
        // outside it.
        start = Clock::now();
        undo.undo();
        undoSeconds += secondsSince(start);
        start = Clock::now();
        undo.redo();
        redoSeconds += secondsSince(start);
        if (effects.front()->x.value != value)
            state.SkipWithError("redo did not put the value back");
        // Drops the step outside the timed spans, so the history does not grow from round to
        // round.
        scene->undoHistory.steps.clear();
    }
    const auto rounds = static_cast<double>(state.iterations());
    state.counters["commit"] = commitSeconds * 1e3 / rounds;
    state.counters["undo"] = undoSeconds * 1e3 / rounds;
    state.counters["redo"] = redoSeconds * 1e3 / rounds;
    state.counters["ratio"] = (commitSeconds + undoSeconds + redoSeconds) / cloneSeconds;
}
BENCHMARK(BM_UndoStep)->Unit(benchmark::kMillisecond)->Iterations(50);

} // namespace
