// The object setting window docked at its default place in a 1920 x 1080 main window (SDL's offscreen
// driver, and x11 when DISPLAY is set), showing an image object with its output and 18 filters:
// - open: showing the object from an empty window (blocks, rows, layout, first paint, present);
// - drag step: one slider step of a visible number row through its edit scope and the object event to
//   the repaint and present;
// against the baseline of the same window without a target, repainted and presented. Each reports the
// medians, the 90th percentiles, the ratio of the medians and the heap allocations per step.

#include "AllocationCount.h"
#include "Latencies.h"
#include "ToolWindowServices.h"
#include "component/ComponentWiring.h"
#include "component/setting/EffectItemNumberControl.h"
#include "component/setting/EffectSetting.h"
#include "component/setting/SettingComponent.h"
#include "core/app/EventService.h"
#include "edit/EditService.h"
#include "edit/EffectManager.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "edit/undo/UndoService.h"
#include "effect/EffectService.h"
#include "window/dock/DockPlaceholder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>

namespace {

using Clock = std::chrono::steady_clock;

using Bench::wallTimed;

// The editor's services and its tool windows over the main window.
class SettingWindowServices {
public:
    explicit SettingWindowServices(const char* driver) : services_(driver, 1920, 1080) {
        tools_ = services_.wiring.makeToolWindows(0);
        Window::WindowService::Get()->updateWindowLayout();
        setting = Component::SettingComponent::Get();
        Edit::EditService& edit = *Edit::EditService::Get();
        Edit::EditScope scope = edit.beginEdit();
        scope.updateLayerObject = true;
        object = scope.scene->createObject("画像ファイル", 0, 0, 299);
        Edit::EffectManager manager(*object);
        static constexpr const char* kFilters[] = {"座標", "拡大率", "透明度", "回転", "ぼかし", "領域拡張"};
        for (int n = 0; n < 18; ++n)
            manager.setEffectByName(kFilters[n % 6]);
    }
    ~SettingWindowServices() {
        object.reset();
        tools_.reset();
    }

    Component::SettingComponent* setting = nullptr;
    std::shared_ptr<Edit::Object> object;

private:
    Bench::ToolWindowServices services_;
    std::unique_ptr<Window::DockPlaceholders> tools_;
};

using Bench::reportWithP90;

void BM_SettingOpen(benchmark::State& state, const char* driver) {
    SettingWindowServices services(driver);
    state.SetLabel(driver);
    Component::SettingComponent& window = *services.setting;
    Bench::Latencies measured, baseline;
    for (auto _ : state) {
        window.setTarget(nullptr);
        wallTimed(baseline, [&] { window.procPaint(); });
        wallTimed(measured, [&] { window.setTarget(services.object); });
    }
    reportWithP90(state, measured, baseline, 0, 0);
}

void BM_SettingDragStep(benchmark::State& state, const char* driver) {
    SettingWindowServices services(driver);
    state.SetLabel(driver);
    Component::SettingComponent& window = *services.setting;
    // The baseline first: the empty window repainted.
    Bench::Latencies measured, baseline;
    for (int n = 0; n < 300; ++n)
        wallTimed(baseline, [&] { window.procPaint(); });
    window.setTarget(services.object);
    // "X" of the first "座標" block, scrolled to the top of the view.
    Component::EffectSetting& block = *window.effectSettings.at(1);
    window.scrollTo(block.y);
    Component::EffectItemNumberControl* row = nullptr;
    for (const auto& control : block.itemControls)
        if ((row = dynamic_cast<Component::EffectItemNumberControl*>(control.get())) != nullptr)
            break;
    if (row == nullptr) {
        state.SkipWithError("no number row");
        return;
    }
    Control::SliderInputControl::SliderButton& button = row->startSlider.sliderButton;
    // One drag: the press opens the gesture's undo step, every step records into it.
    // Warmed over the values the steps below give: the texts' buffers reach their longest here.
    button.procLButtonDown(0, 0);
    for (int warm = 0; warm < 100; ++warm)
        button.procMouseDrag(warm - 50, 0);

    uint64_t allocations = 0;
    int64_t steps = 0;
    int i = 0;
    for (auto _ : state) {
        const int dx = (i++ % 100) - 50; // a new value every step
        // Counted around the step alone: the latency list grows outside it.
        const auto start = Clock::now();
        const uint64_t before = Test::allocationCount();
        button.procMouseDrag(dx, 0);
        allocations += Test::allocationCount() - before;
        measured.add(Clock::now() - start);
        ++steps;
    }
    button.procDragCancel();
    reportWithP90(state, measured, baseline, allocations, steps);
}

BENCHMARK_CAPTURE(BM_SettingOpen, offscreen, "offscreen")->Iterations(30)->UseRealTime();
BENCHMARK_CAPTURE(BM_SettingDragStep, offscreen, "offscreen")->Iterations(300)->UseRealTime();

const bool x11Registered = [] {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0')
        return false;
    benchmark::RegisterBenchmark("BM_SettingOpen/x11", BM_SettingOpen, "x11")->Iterations(30)->UseRealTime();
    benchmark::RegisterBenchmark("BM_SettingDragStep/x11", BM_SettingDragStep, "x11")
        ->Iterations(300)
        ->UseRealTime();
    return true;
}();

} // namespace
