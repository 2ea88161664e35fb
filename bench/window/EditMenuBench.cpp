// The Edit menu's state callbacks as the bar runs them when a menu opens (WindowMenuManager::
// initMenuPopup), on a scene of 10,000 figures (100 layers x 100) with 5,000 selected and the cursor at
// frame 0, where the split and mid-point rules walk every target; against one plain loop over the
// selection reading each object's frames. Thread CPU time of both sides in the same run; counters
// "menu_us", "baseline_us", "ratio" (target: within 8) and "allocations" per opening after the first
// (target: 0).

#include "EditServices.h"
#include "dialog/menu/EditMenu.h"
#include "edit/model/Object.h"
#include "tests/core/AllocationCount.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

// The bar reads the installed style sheet.
const bool installSet = [] {
    setenv("TAVRIN2_APPINSTALL", TAVRIN2_CONF_DIR, 0);
    return true;
}();

void BM_EditMenuStates(benchmark::State& state) {
    Bench::EditServices services;
    Edit::EditService& edit = services.service();
    for (const auto& object : Bench::fillFigures(edit, 100, 100, 100, 100, 50))
        edit.selectObject(object, false);
    Edit::Scene& scene = services.scene();
    scene.cursorFrame = 0;
    Window::WindowMenuManager bar;
    Menu::EditMenu menu(bar.getMenu(1), edit, *Undo::UndoService::Get());
    bar.addBuilder(&menu);
    bar.initializeMenus();
    bar.initMenuPopup();

    constexpr int kOpenings = 100;
    double menuSeconds = 0;
    double baselineSeconds = 0;
    uint64_t allocations = 0;
    for (auto _ : state) {
        double start = Bench::threadSeconds();
        int64_t sum = 0;
        for (int i = 0; i < kOpenings; ++i)
            for (const auto& object : scene.selection.objects)
                sum += object->start + object->end;
        benchmark::DoNotOptimize(sum);
        baselineSeconds += Bench::threadSeconds() - start;

        const uint64_t before = ::Test::allocationCount();
        start = Bench::threadSeconds();
        for (int i = 0; i < kOpenings; ++i)
            bar.initMenuPopup();
        menuSeconds += Bench::threadSeconds() - start;
        allocations += ::Test::allocationCount() - before;
    }
    const double openings = static_cast<double>(state.iterations()) * kOpenings;
    state.counters["menu_us"] = menuSeconds * 1e6 / openings;
    state.counters["baseline_us"] = baselineSeconds * 1e6 / openings;
    state.counters["ratio"] = baselineSeconds > 0 ? menuSeconds / baselineSeconds : 0;
    state.counters["allocations"] = static_cast<double>(allocations) / openings;
    if (menuSeconds > 8 * baselineSeconds)
        state.SkipWithError("the state callbacks take more than 8 times the plain loop");
    if (allocations != 0)
        state.SkipWithError("the state callbacks allocate");
}
BENCHMARK(BM_EditMenuStates)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
