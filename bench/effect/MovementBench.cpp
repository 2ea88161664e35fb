// A million evaluations of a number item per built-in movement (five keys over an object of four
// sections, the item's own render context), against a plain linear interpolation of the same keys
// (section found by binary search, then a lerp) in the same run. "ratio" is the median time of the
// movement over the median time of the plain interpolation.

#include "Median.h"

#include "edit/model/Object.h"
#include "effect/item/EffectItemNumber.h"
#include "effect/movement/MovementBase.h"
#include "tests/effect/ObjectContext.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kEvaluations = 1000000;
constexpr int32_t kLength = 300;
// Inner section edges in frames; with 0 and kLength they cut the object into [0,60), [60,120),
// [120,200) and [200,300). kKeys needs one value per edge, both ends included, hence five.
const std::vector<int32_t> kMids = {60, 120, 200};
const std::vector<double> kKeys = {0, 120.5, -40, 300, 10};

// Keys are integers that become values once divided by scale, and there must be at least one. Time
// 90 falls in section 1 (60 to 120), so p is 0.5 and the result lies halfway between 120.5 and
// -40: 40.25.
double plainLinear(const std::vector<int32_t>& keys, int32_t scale, double time) {
    // upper_bound finds the first edge after time, so a time exactly on an edge opens the later
    // section: 60 gives section 1 with p = 0.
    const auto section = static_cast<int>(std::upper_bound(kMids.begin(), kMids.end(), time) - kMids.begin());
    const double from = section == 0 ? 0 : kMids[section - 1];
    const double to = section == static_cast<int>(kMids.size()) ? kLength : kMids[section];
    // The floor of 1 keeps a zero-length section from dividing by zero.
    const double p = (time - from) / std::max(1.0, to - from);
    const int last = static_cast<int>(keys.size()) - 1;
    // Clamping to the last key holds its value when there are fewer keys than section ends.
    const double a = static_cast<double>(keys[std::min(section, last)]) / scale;
    const double b = static_cast<double>(keys[std::min(section + 1, last)]) / scale;
    return a + (b - a) * p;
}

// The baseline stays linear for every Movement, so the ratio compares cost even where the two
// sides give different values.
template <class Movement> void BM_Movement(benchmark::State& state) {
    // Declared before item, which is handed its address, so it is destroyed after it.
    Movement movement;
    Edit::Object object(nullptr);
    object.start = 0;
    object.end = kLength;
    object.boundaries = kMids;
    Effect::EffectItem::OwnerList owner;
    Effect::EffectItemNumber item(owner, "X", 0, -10000, 10000, 0.01);
    item.changeMovement(&movement, object);
    for (std::size_t i = 0; i < kKeys.size(); ++i)
        item.setValue(kKeys[i], static_cast<int>(i));
    ::Test::ObjectContext context(object);

    std::vector<double> movementTimes;
    std::vector<double> plainTimes;
    for (auto _ : state) {
        auto start = Clock::now();
        double sum = 0;
        for (int i = 0; i < kEvaluations; ++i) {
            // Quarter-frame steps from 0 to 299.75, then round again, so time never reaches
            // kLength; i = 250 gives 62.5.
            context.time = (i % (kLength * 4)) * 0.25;
            sum += item.getValue(context);
        }
        benchmark::DoNotOptimize(sum);
        movementTimes.push_back(std::chrono::duration<double>(Clock::now() - start).count());

        start = Clock::now();
        sum = 0;
        for (int i = 0; i < kEvaluations; ++i) {
            const double time = (i % (kLength * 4)) * 0.25;
            // Makes the compiler produce each time as a real value, so it can't fold the cheap
            // inlined baseline across iterations.
            benchmark::DoNotOptimize(time);
            // Reads the item's own stored keys, so both loops work from the same integers.
            sum += plainLinear(item.keyValues, item.scale, time);
        }
        benchmark::DoNotOptimize(sum);
        plainTimes.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.counters["ratio"] = Bench::median(movementTimes) / Bench::median(plainTimes);
    // Seconds per batch to nanoseconds per call: a 25 ms median gives 25.
    state.counters["ns_per_eval"] = Bench::median(movementTimes) * 1e9 / kEvaluations;
}

BENCHMARK_TEMPLATE(BM_Movement, Effect::NoMove)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Movement, Effect::MovieRange)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Movement, Effect::LinearMove)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Movement, Effect::LinearSpeed)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Movement, Effect::InterpolationMove)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Movement, Effect::InterpolationSpeed)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Movement, Effect::RandomMove)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Movement, Effect::TeleportationMove)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Movement, Effect::SpeedMove)->Unit(benchmark::kMillisecond);

} // namespace
