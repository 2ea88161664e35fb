// The effect manager's hot paths against the plain work they wrap, measured in one run.
// BM_GetValuesAtFrame: every number item of an object of 20 effects x 10 items over 50 sections read at
// each frame into a map the caller keeps, against calling getValueAtFrame on the same items with the
// same context; "ratio" is the first time over the second.
// BM_CopyFrom: a scene of 20,000 objects x 3 effects copied, against making the same 60,000 effects
// with the registry's createEffect and setItemData; "ratio" as above. "allocations_per_lookup" counts
// the heap allocations of one registry look-up by name.

#include "BenchSettings.h"
#include "Median.h"
#include "core/app/Singleton.h"
#include "edit/EffectManager.h"
#include "edit/SceneVideoContext.h"
#include "edit/model/Scene.h"
#include "effect/EffectBase.h"
#include "effect/item/EffectItemNumber.h"
#include "effect/EffectService.h"
#include "effect/movement/MovementBase.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace {

// Compares the effect manager and the scene copy with hand-written loops over the same data,
// taking both times in each iteration and dividing the medians at the end, which blunts a single
// slow round. The replaced operator new bumps this counter for the whole program, so it only means
// something as a difference between two reads, as at the end of BM_CopyFrom. Both benchmarks call
// services() first, since the registry must hold the three effect types before createEffect can
// find them by name.
std::atomic<long> allocations{0};

} // namespace

// Counts every allocation; frees with free() what it took with malloc().
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    // Relaxed order is enough, as only the total matters and no other data is published through
    // it. The standard new[] forwards here, so array allocations count too.
    allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like a failure here, so an empty request asks
    // for one byte.
    if (void* memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}

void operator delete(void* memory) noexcept {
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
#pragma GCC diagnostic pop

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Ten number items, each with its own name.
class TenNumbers : public Effect::EffectBase {
public:
    static constexpr const char* kName = "計測数値";
    TenNumbers() : EffectBase(kName, kFilter, kVideo) {
        // The names run from n0 to n9. Each item sits behind a unique_ptr, so its address holds
        // while the vector grows.
        for (int i = 0; i < 10; ++i) {
            std::string name = "n";
            name += std::to_string(i);
            items.push_back(
                std::make_unique<Effect::EffectItemNumber>(itemList, name, 0, -10000, 10000, 0.01));
        }
    }
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<TenNumbers>(); }
    std::vector<std::unique_ptr<Effect::EffectItemNumber>> items;
};

class BenchInput : public Effect::EffectBase {
public:
    static constexpr const char* kName = "計測入力";
    BenchInput() : EffectBase(kName, kInput, kVideo) {}
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<BenchInput>(); }
    Effect::EffectItemNumber x{itemList, "X", 0, -10000, 10000, 0.1};
    Effect::EffectItemNumber y{itemList, "Y", 0, -10000, 10000, 0.1};
    Effect::EffectItemInteger size{itemList, "サイズ", 100, 0, 1000};
};

class BenchFilter : public Effect::EffectBase {
public:
    static constexpr const char* kName = "計測フィルタ";
    BenchFilter() : EffectBase(kName, kFilter, kVideo) {}
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<BenchFilter>(); }
    Effect::EffectItemNumber amount{itemList, "量", 0, 0, 100, 1};
};

// The settings, then the registry with the effects above.
struct Services {
    Services() {
        registry.emplace();
        Effect::EffectService* effects = Effect::EffectService::Get();
        effects->registerEffect<TenNumbers>();
        effects->registerEffect<BenchInput>();
        effects->registerEffect<BenchFilter>();
    }
    // Declared before the registry, so it is built first and destroyed last.
    Bench::Settings settings;
    std::optional<System::Singleton<Effect::EffectService>::Holder> registry;
};

Services& services() {
    // Built at the first call and kept until the program ends, so the registration runs once for
    // both benchmarks.
    static Services instance;
    return instance;
}

void BM_GetValuesAtFrame(benchmark::State& state) {
    services();
    Effect::EffectService& registry = *Effect::EffectService::Get();
    Effect::MovementBase* linear = registry.findMovement("直線移動").movement.get();
    Edit::Scene scene(0, 0);
    auto object = scene.createEmptyObject(0, 0, 999);
    // Boundaries at 20, 40 and so on up to 980 cut frames 0 to 999 into 50 sections. These need 51
    // key values per item, one at each end of every section, hence updateValueCount(51) below.
    for (int i = 1; i < 50; ++i)
        object->boundaries.push_back(i * 20);
    for (int e = 0; e < 20; ++e) {
        auto effect = registry.createEffect(TenNumbers::kName);
        for (auto& item : static_cast<TenNumbers&>(*effect).items) {
            item->movement = linear;
            item->updateValueCount(51);
            // Neighbouring keys differ, so there is a slope to interpolate. Effect 19 gets (50 *
            // 37 + 19 * 11) % 2000 = 2059 % 2000 = 59 at k = 50.
            for (std::size_t k = 0; k < item->keyValues.size(); ++k)
                item->keyValues[k] = static_cast<int32_t>((k * 37 + e * 11) % 2000);
        }
        object->effects.push_back(std::move(effect));
    }
    Edit::EffectManager manager(*object);
    Effect::PointValueMap values;
    Edit::SceneVideoContext context(scene, 0, 0, object.get());

    std::vector<double> managerTimes;
    std::vector<double> plainTimes;
    for (auto _ : state) {
        auto start = Clock::now();
        double sum = 0;
        for (int frame = 0; frame <= 999; ++frame) {
            manager.getValuesAtFrame(scene, *object, frame, false, values);
            sum += values.size();
        }
        benchmark::DoNotOptimize(sum);
        managerTimes.push_back(since(start));

        start = Clock::now();
        sum = 0;
        for (int frame = 0; frame <= 999; ++frame) {
            // One context serves the whole run and is moved once per frame, ahead of the 200 items
            // read at that frame.
            context.setFrame(frame);
            for (const auto& effect : object->effects)
                for (const auto& item : static_cast<TenNumbers&>(*effect).items)
                    sum += item->getValueAtFrame(context, frame);
        }
        benchmark::DoNotOptimize(sum);
        plainTimes.push_back(since(start));
    }
    state.counters["ratio"] = Bench::median(managerTimes) / Bench::median(plainTimes);
}

void BM_CopyFrom(benchmark::State& state) {
    services();
    Effect::EffectService& registry = *Effect::EffectService::Get();
    Edit::Scene source(0, 0);
    for (int i = 0; i < 20000; ++i) {
        // i = 12345 lands on layer 45, frames 1230 to 1238, which leaves frame 1239 free before
        // the layer's next object.
        auto object = source.createEmptyObject(i % 100, (i / 100) * 10, (i / 100) * 10 + 8);
        for (const char* name : {BenchInput::kName, BenchFilter::kName, BenchFilter::kName}) {
            auto effect = registry.createEffect(name);
            // i % 50 gives 0 to 49, which lies within the ranges of both x and amount, the first
            // items the two effects declare.
            effect->itemList[0]->fromString(std::to_string(i % 50));
            object->effects.push_back(std::move(effect));
        }
    }
    source.updateLayerObjectList();

    std::vector<double> copyTimes;
    std::vector<double> plainTimes;
    for (auto _ : state) {
        auto start = Clock::now();
        {
            Edit::Scene copy(1, 1);
            copy.copyFrom(source);
            benchmark::DoNotOptimize(copy.lastFrame);
            // Taken inside the block, so building the copy counts and destroying it does not.
            copyTimes.push_back(since(start));
        }

        std::vector<std::shared_ptr<Effect::EffectBase>> made;
        // 20,000 objects times 3 effects give 60,000, reserved before the clock starts. The vector
        // also keeps the effects alive past the time reading, so their destruction is not timed.
        made.reserve(60000);
        start = Clock::now();
        for (const auto& layer : source.layers)
            for (const auto& object : layer->objects)
                for (const auto& effect : object->effects) {
                    auto fresh = registry.createEffect(effect->name);
                    fresh->setItemData(*effect);
                    made.push_back(std::move(fresh));
                }
        plainTimes.push_back(since(start));
        benchmark::DoNotOptimize(made.data());
    }
    state.counters["ratio"] = Bench::median(copyTimes) / Bench::median(plainTimes);

    const long before = allocations.load();
    // Both names take more bytes in UTF-8 (18 and 26) than the 15 a libstdc++ string holds without
    // the heap, so a look-up that built a std::string from the name would show in the count.
    for (int i = 0; i < 100000; ++i)
        benchmark::DoNotOptimize(
            registry.findEffectIfAny(i % 2 == 0 ? BenchFilter::kName : "グループ制御(音声)"));
    state.counters["allocations_per_lookup"] = static_cast<double>(allocations.load() - before) / 100000;
}

BENCHMARK(BM_GetValuesAtFrame)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_CopyFrom)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
