// Building the font table at start-up against fontconfig's plain listing of the installed fonts (what
// fc-list does), measured in one run. "ratio" is the time of a registration over the time of the
// baseline; times are in milliseconds.

#include "media/text/FontManager.h"

#include <benchmark/benchmark.h>

#include <fontconfig/fontconfig.h>

#include <chrono>

namespace {

int listPlainly() {
    FcPattern* query = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_FILE, nullptr);
    FcFontSet* set = FcFontList(nullptr, query, objects);
    int count = set != nullptr ? set->nfont : 0;
    if (set != nullptr)
        FcFontSetDestroy(set);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(query);
    return count;
}

void BM_RegisterFont(benchmark::State& state) {
    listPlainly(); // loads fontconfig's configuration and caches outside the measurement
    using Clock = std::chrono::steady_clock;
    double registerSeconds = 0;
    double baselineSeconds = 0;
    std::size_t entries = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        {
            Media::FontTable table;
            int32_t counter = 0;
            Media::FontManager::registerFont(table, counter);
            entries = table.size();
            benchmark::DoNotOptimize(counter);
        }
        auto middle = Clock::now();
        benchmark::DoNotOptimize(listPlainly());
        auto stop = Clock::now();
        double registration = std::chrono::duration<double>(middle - start).count();
        registerSeconds += registration;
        baselineSeconds += std::chrono::duration<double>(stop - middle).count();
        state.SetIterationTime(registration);
    }
    auto iterations = static_cast<double>(state.iterations());
    state.counters["entries"] = static_cast<double>(entries);
    state.counters["register_ms"] = registerSeconds * 1e3 / iterations;
    state.counters["baseline_ms"] = baselineSeconds * 1e3 / iterations;
    state.counters["ratio"] = baselineSeconds > 0 ? registerSeconds / baselineSeconds : 0;
}
BENCHMARK(BM_RegisterFont)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
