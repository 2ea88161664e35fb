// The time-control editor's curve control at 600 x 400 (SDL's offscreen driver, and x11 when DISPLAY is
// set) and the setting window's section gauge, each window alone in the main window:
// - curve drag: one drag step of the middle point of a 6-point curve (limits, snapping, the list written
//   to the item in an edit scope, the repaint with w / 3 samples), against a plain loop that evaluates
//   the same samples and strokes one polyline on the same target; heap allocations per step;
// - gauge: a repaint of an object with 1,000 mid-points, against the gauge without a target.
// Each reports the medians, the 90th percentiles and the ratio of the medians.

#include "AllocationCount.h"
#include "Latencies.h"
#include "ToolWindowServices.h"
#include "component/ComponentWiring.h"
#include "component/setting/EffectTimeSettingComponent.h"
#include "component/setting/SettingComponent.h"
#include "component/setting/TimeCurve.h"
#include "core/app/EventService.h"
#include "edit/EditService.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "edit/undo/UndoService.h"
#include "effect/EffectService.h"
#include "effect/item/EffectItemNumber.h"
#include "media/draw/PathGeometry.h"
#include "window/WindowService.h"
#include "window/control/LayoutControl.h"
#include "window/dock/DockLayout.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

using Bench::wallTimed;

class TimeWindowServices {
public:
    // With the editor, or with the setting window.
    TimeWindowServices(const char* driver, bool timeWindow) : services_(driver, 1920, 1080) {
        // One window alone: the other tool windows' reactions to each step are not the measured work.
        for (const Window::DockBuiltin& builtin : Window::dockBuiltins()) {
            if (timeWindow && std::string_view(builtin.section) == Component::EffectTimeSettingComponent::kSection)
                editorWindow_ = std::make_unique<Component::EffectTimeSettingComponent>(builtin);
            if (!timeWindow && std::string_view(builtin.section) == "Window.setting")
                settingWindow_ = std::make_unique<Component::SettingComponent>(builtin);
        }
        Window::WindowService::Get()->updateWindowLayout();
        editor = editorWindow_.get();
        setting = settingWindow_.get();
        Edit::EditScope scope = Edit::EditService::Get()->beginEdit();
        scope.updateLayerObject = true;
        object = scope.scene->createObject("画像ファイル", 0, 0, 2999);
        crowded = scope.scene->createObject("画像ファイル", 1, 0, 2999);
        for (int32_t i = 1; i <= 1000; ++i)
            crowded->boundaries.push_back(i * 2);
        for (Effect::EffectItem* candidate : object->effects.at(1)->itemList)
            if (auto* number = dynamic_cast<Effect::EffectItemNumber*>(candidate); number != nullptr && !item) {
                number->changeMovement(Effect::EffectService::Get()->linearSpeed.get(), *object);
                item = number;
            }
    }
    ~TimeWindowServices() {
        object.reset();
        crowded.reset();
        editorWindow_.reset();
        settingWindow_.reset();
    }

    Component::EffectTimeSettingComponent* editor = nullptr;
    Component::SettingComponent* setting = nullptr;
    std::shared_ptr<Edit::Object> object;
    // The gauge's object: 1,000 mid-points.
    std::shared_ptr<Edit::Object> crowded;
    Effect::EffectItemNumber* item = nullptr;

private:
    Bench::ToolWindowServices services_;
    std::unique_ptr<Component::EffectTimeSettingComponent> editorWindow_;
    std::unique_ptr<Component::SettingComponent> settingWindow_;
};

using Bench::reportWithP90;

void BM_CurveDragStep(benchmark::State& state, const char* driver) {
    TimeWindowServices services(driver, true);
    state.SetLabel(driver);
    Component::EffectTimeSettingComponent& editor = *services.editor;
    Window::WindowService::Get()->showClientWindow(editor);
    // The curve control at 600 x 400 in the main window's corner.
    Component::EffectTimeSettingControl& curve = *editor.curve;
    curve.fullRect = curve.visibleRect = {0, 0, 600, 400};
    curve.procMove();
    editor.setTarget(services.object, *services.item);
    curve.applyPoints({0, 0, 0.1, 0, 0.2, 0.3, 0.1, 0, 0.4, 0.5, 0.1, 0.05, 0.6, 0.6, 0.1, 0, 0.8, 0.9, 0.1, 0, 1, 1,
                       0.1, 0});
    // The baseline: the same samples evaluated and stroked as one polyline.
    const int32_t w = curve.w, h = curve.h, n = w / 3;
    std::vector<Media::Point2F> samples(static_cast<std::size_t>(n) + 1);
    Media::PathGeometry line;
    Bench::Latencies measured, baseline;
    const auto polyline = [&] {
        Control::ControlPaintScope scope(curve);
        for (int32_t j = 0; j <= n; ++j) {
            const double x = static_cast<double>(j) / n;
            const double y = Component::TimeCurve::progressAt(curve.points, x);
            samples[static_cast<std::size_t>(j)] = {static_cast<float>(w * x + 10 + curve.originX),
                                                    static_cast<float>((1 - y) * h + 10 + curve.originY)};
        }
        line.clear();
        line.beginFigure(samples.front());
        for (std::size_t j = 1; j < samples.size(); ++j)
            line.addLine(samples[j]);
        line.endFigure(false);
        curve.target->drawGeometry(line, (*curve.brushList)[Resource::ColorBrushList::Anchor], 1.0f, nullptr);
    };
    for (int i = 0; i < 300; ++i)
        wallTimed(baseline, polyline);

    // One drag of point 2 (of 0..5): the press opens the undo step, each step writes into it.
    curve.hoverPart = Component::TimeCurve::kMiddlePoint;
    curve.hoverIndex = 2;
    curve.beginPointDrag();
    for (int warm = 0; warm < 100; ++warm)
        curve.procMouseDrag(warm % 40 - 20, warm % 30 - 15);

    uint64_t allocations = 0;
    int64_t steps = 0;
    int i = 0;
    for (auto _ : state) {
        const int32_t a = i % 40 - 20, b = (i * 7) % 30 - 15;
        ++i;
        const auto start = Clock::now();
        const uint64_t before = Test::allocationCount();
        curve.procMouseDrag(a, b);
        allocations += Test::allocationCount() - before;
        measured.add(Clock::now() - start);
        ++steps;
    }
    curve.procDragCancel();
    reportWithP90(state, measured, baseline, allocations, steps);
}

void BM_GaugeRepaint(benchmark::State& state, const char* driver) {
    TimeWindowServices services(driver, false);
    state.SetLabel(driver);
    Component::SettingComponent& setting = *services.setting;
    Control::SettingHeaderGaugeControl& gauge = setting.header.gauge;
    Bench::Latencies measured, baseline;
    setting.setTarget(nullptr);
    for (int i = 0; i < 200; ++i)
        wallTimed(baseline, [&] { gauge.procPaint(); });
    setting.setTarget(services.crowded);
    for (auto _ : state)
        wallTimed(measured, [&] { gauge.procPaint(); });
    reportWithP90(state, measured, baseline, 0, 0);
}

BENCHMARK_CAPTURE(BM_CurveDragStep, offscreen, "offscreen")->Iterations(300)->UseRealTime();
BENCHMARK_CAPTURE(BM_GaugeRepaint, offscreen, "offscreen")->Iterations(200)->UseRealTime();

const bool x11Registered = [] {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0')
        return false;
    benchmark::RegisterBenchmark("BM_CurveDragStep/x11", BM_CurveDragStep, "x11")->Iterations(300)->UseRealTime();
    benchmark::RegisterBenchmark("BM_GaugeRepaint/x11", BM_GaugeRepaint, "x11")->Iterations(200)->UseRealTime();
    return true;
}();

} // namespace
