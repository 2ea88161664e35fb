// The colour and text windows in a 1920 x 1080 main window (SDL's offscreen driver), every figure from
// one run:
// - ring drag step: a new hue on a 200 x 200 circle (the pixels brought up to date and the circle
//   painted), against a plain loop computing the same ring and square pixels by their formulas into a
//   buffer; with the heap allocations per step after the warm-up;
// - keystroke: one character typed into the text window holding 100,000 characters (its edit scope,
//   undo record and item event), against the bare Control::EditControl taking the same keystroke on the
//   same text.

#include "AllocationCount.h"
#include "Latencies.h"
#include "ToolWindowServices.h"
#include "component/ComponentWiring.h"
#include "component/setting/ColorSettingComponent.h"
#include "component/setting/TextSettingComponent.h"
#include "core/app/EventService.h"
#include "edit/EditService.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "edit/undo/UndoService.h"
#include "effect/EffectService.h"
#include "effect/input/TextInput.h"
#include "window/WindowService.h"
#include "window/dock/DockPlaceholder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

class WindowServices {
public:
    WindowServices() : services_("offscreen", 1920, 1080) {
        tools_ = services_.wiring.makeToolWindows(0);
        Window::WindowService::Get()->updateWindowLayout();
        Edit::EditScope scope = Edit::EditService::Get()->beginEdit();
        scope.updateLayerObject = true;
        object = scope.scene->createObject(Effect::TextInput::kName, 0, 0, 299);
    }
    ~WindowServices() {
        object.reset();
        tools_.reset();
    }

    std::shared_ptr<Edit::Object> object;

private:
    Bench::ToolWindowServices services_;
    std::unique_ptr<Window::DockPlaceholders> tools_;
};

// The ring and square of a c x c circle at `hue`, computed plainly into `pixels`.
void plainCircle(std::vector<uint32_t>& pixels, int32_t c, int32_t r, int32_t q, int32_t o, float hue, int32_t angle) {
    const double outer = c / 2.0, inner = outer - r;
    for (int32_t j = 0; j < c; ++j)
        for (int32_t i = 0; i < c; ++i) {
            const double dx = i - outer, dy = j - outer, l = std::hypot(dx, dy);
            uint32_t value = 0;
            if (l >= inner && l <= outer) {
                const double p = (std::atan2(dx, dy) + std::numbers::pi) * 3.0 / std::numbers::pi + 6.0 - angle / 60.0;
                const auto k = static_cast<int64_t>(p) % 6;
                const auto a = static_cast<uint32_t>(std::lround((p - std::floor(p)) * 255.0));
                const uint32_t rgb[6] = {0xFF0000u | a, (255 - a) << 16 | 0xFF, a << 8 | 0xFF, 0xFF00u | (255 - a),
                                         a << 16 | 0xFF00, 0xFF0000u | (255 - a) << 8};
                value = 0xFF000000u | rgb[k];
            }
            pixels[static_cast<std::size_t>(j * c + i)] = value;
        }
    const Media::Color::RGBA full = Media::Color::hsvToRgb(hue, 1, 1);
    for (int32_t j = 0; j < q; ++j)
        for (int32_t i = 0; i < q; ++i) {
            const double s = static_cast<double>(i) / (q - 1), t = 255.0 * (q - 1 - j) / (q - 1);
            const auto red = static_cast<uint32_t>(std::lround(t * (1 + (full.r - 1) * s)));
            const auto green = static_cast<uint32_t>(std::lround(t * (1 + (full.g - 1) * s)));
            const auto blue = static_cast<uint32_t>(std::lround(t * (1 + (full.b - 1) * s)));
            pixels[static_cast<std::size_t>((o + j) * c + o + i)] = 0xFF000000u | red << 16 | green << 8 | blue;
        }
}

void BM_ColorWindow(benchmark::State& state) {
    WindowServices services;
    Component::EffectColorSettingComponent& colour = *Component::EffectColorSettingComponent::Get();
    Window::WindowService::Get()->showClientWindow(colour);
    Edit::EditService::Get()->setFocusObject(services.object);
    Component::EffectColorCircleControl& circle = colour.circle;
    circle.x = 0;
    circle.y = 0;
    circle.w = 202;
    circle.h = 202;
    colour.controls.updateLayout();
    const Component::CircleGeometry g = circle.geometry;
    if (g.c != 200 || circle.visibleRect.width < 100) {
        state.SkipWithError("circle not 200 pixels");
        return;
    }

    std::vector<uint32_t> plain(static_cast<std::size_t>(g.c * g.c));
    Bench::Latencies step, baseline;
    uint64_t allocations = 0;
    int64_t steps = 0;
    int n = 0;
    for (auto _ : state) {
        const float hue = static_cast<float>(n++ % 360) / 360.0f;
        auto start = Clock::now();
        plainCircle(plain, g.c, g.r, g.q, g.o, hue, colour.circleAngle);
        baseline.add(Clock::now() - start);
        benchmark::DoNotOptimize(plain.data());
        const uint64_t before = Test::allocationCount();
        start = Clock::now();
        colour.hue = hue;
        circle.updateBitmap();
        circle.procPaint();
        const auto took = Clock::now() - start;
        // Counted before the latency list grows.
        if (n > 10) {
            allocations += Test::allocationCount() - before;
            ++steps;
        }
        step.add(took);
    }

    // Keystroke in the text window against the bare field, alternating so that both see the same load.
    Component::EffectTextSettingComponent& text = *Component::EffectTextSettingComponent::Get();
    Window::WindowService::Get()->showClientWindow(text);
    Component::EffectTextSettingControl& field = text.field;
    const std::wstring longText(100000, L'a');
    field.text = longText;
    field.updateTextLayout();
    field.updateAfterEdit();
    Control::EditControl bare(text.controls, 0, 0, 400, 100);
    bare.text = longText;
    bare.updateTextLayout();
    Bench::Latencies keystroke, bareKeystroke;
    for (int k = 0; k < 60; ++k) {
        auto start = Clock::now();
        bare.setCaretPosition(bare.length() / 2);
        bare.insertText(L"x");
        bare.updateAfterEdit();
        bareKeystroke.add(Clock::now() - start);
        start = Clock::now();
        field.setCaretPosition(field.length() / 2);
        field.insertText(L"x");
        field.updateAfterEdit();
        keystroke.add(Clock::now() - start);
    }

    state.counters["ring_step_us"] = step.percentile(0.5);
    state.counters["plain_ring_us"] = baseline.percentile(0.5);
    state.counters["ring_ratio"] = step.percentile(0.5) / std::max(baseline.percentile(0.5), 1e-9);
    state.counters["allocs_per_step"] = steps > 0 ? static_cast<double>(allocations) / steps : 0.0;
    state.counters["keystroke_us"] = keystroke.percentile(0.5);
    state.counters["bare_keystroke_us"] = bareKeystroke.percentile(0.5);
    state.counters["keystroke_ratio"] = keystroke.percentile(0.5) / std::max(bareKeystroke.percentile(0.5), 1e-9);
}

BENCHMARK(BM_ColorWindow)->Iterations(200)->UseRealTime();

} // namespace
