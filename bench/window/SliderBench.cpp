// The number slider and the reorderable list, in one run on SDL's offscreen driver (and on x11 when
// DISPLAY is set):
// - one slider drag step (new value, text, repaint of the slider button and the hidden edit, present)
//   against a plain Cairo fill of the same rectangle with one Pango text;
// - scrolling a 500-entry list by one line (scroll, layout of every entry, repaint, present) against a
//   plain Cairo fill of the list's rectangle.
// Each reports the medians and 99th percentiles of both and the ratio of the medians.

#include "Latencies.h"
#include "MainWindowServices.h"
#include "tests/window/demo/DemoToolControls.h"
#include "window/control/ListItemControl.h"
#include "window/control/SliderInputControl.h"

#include <benchmark/benchmark.h>
#include <pango/pangocairo.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kSliderWidth = 300;
constexpr int kSliderHeight = 22;
constexpr int kEntries = 500;
constexpr int kEntryHeight = 22;

using Bench::wallTimed;

void BM_SliderDragStep(benchmark::State& state, const char* driver) {
    Bench::MainWindowServices window(driver, kWidth, kHeight, true);
    state.SetLabel(driver);
    Window::Rect area{0, 0, kWidth, kHeight};
    Window::ControlContainer container(window.service().getWindowHandle(), 10, &area, &area);
    container.updateLayout();
    Control::SliderInputControl slider(container, 20, 20, kSliderHeight);
    slider.w = kSliderWidth;
    container.updateLayout();
    slider.setRange(50, 0, 100, 0.01);
    slider.procPaint();
    Control::SliderInputControl::SliderButton& button = slider.sliderButton;

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSliderWidth, kSliderHeight);
    cairo_t* cr = cairo_create(surface);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    pango_layout_set_font_description(layout, slider.textFormat->createResource()->fontDescription());

    Bench::Latencies measured, baseline;
    int i = 0;
    for (auto _ : state) {
        const int dx = (i++ % 100) - 50; // a new value every step
        wallTimed(measured, [&] { button.procMouseDrag(dx, 0); });
        const std::string text = std::to_string(5000 + dx * slider.coarseStep);
        wallTimed(baseline, [&] {
            cairo_set_source_rgb(cr, 0.2, 0.2, 0.23);
            cairo_rectangle(cr, 0, 0, kSliderWidth, kSliderHeight);
            cairo_fill(cr);
            cairo_set_source_rgb(cr, 0.86, 0.86, 0.88);
            pango_layout_set_text(layout, text.c_str(), -1);
            cairo_move_to(cr, kSliderWidth / 2 - 20, 3);
            pango_cairo_show_layout(cr, layout);
            cairo_surface_flush(surface);
        });
    }
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    Bench::report(state, measured, baseline);
}

void BM_ListScrollLine(benchmark::State& state, const char* driver) {
    Bench::MainWindowServices window(driver, kWidth, kHeight, true);
    state.SetLabel(driver);
    Window::Rect area{0, 0, 400, kHeight};
    Window::ControlContainer container(window.service().getWindowHandle(), 10, &area, &area);
    container.updateLayout();
    Control::ListItemControl list(container, 0);
    for (int n = 0; n < kEntries; ++n)
        list.addItem(
            std::make_unique<Control::DemoListEntry>(list, "entry " + std::to_string(n), n, kEntryHeight));
    list.updateItemLayout();
    container.updateLayout();
    list.procPaint();

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 400, kHeight);
    cairo_t* cr = cairo_create(surface);
    Bench::Latencies measured, baseline;
    int i = 0;
    for (auto _ : state) {
        const int32_t position = (i++ % 200) * kEntryHeight; // one line further, wrapping back
        wallTimed(measured, [&] { list.scrollBar.scrollCallback(list.scrollBar, position); });
        wallTimed(baseline, [&] {
            cairo_set_source_rgb(cr, 0.12, 0.12, 0.13);
            cairo_rectangle(cr, 0, 0, 400, kHeight);
            cairo_fill(cr);
            cairo_surface_flush(surface);
        });
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    Bench::report(state, measured, baseline);
}

BENCHMARK_CAPTURE(BM_SliderDragStep, offscreen, "offscreen")->Iterations(500)->UseRealTime();
BENCHMARK_CAPTURE(BM_ListScrollLine, offscreen, "offscreen")->Iterations(200)->UseRealTime();

const bool x11Registered = [] {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0')
        return false;
    benchmark::RegisterBenchmark("BM_SliderDragStep/x11", BM_SliderDragStep, "x11")
        ->Iterations(500)
        ->UseRealTime();
    benchmark::RegisterBenchmark("BM_ListScrollLine/x11", BM_ListScrollLine, "x11")
        ->Iterations(200)
        ->UseRealTime();
    return true;
}();

} // namespace
