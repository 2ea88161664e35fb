// The text field, in one run on SDL's offscreen driver (and on x11 when DISPLAY is set):
// - keystroke to present: one character typed at the end of a 2,000-character multi-line field (the
//   text changed, laid out again, scrolled, repainted and presented) against a plain Pango layout of the
//   same text set and shown into a Cairo surface of the field's size;
// - the caret's blink tick against a full repaint of the field, with "allocs_per_tick", the heap
//   allocations (from any library) of one tick after the first.
// Each reports the medians and 99th percentiles of both and the ratio of the medians.

#include "Latencies.h"
#include "MainWindowServices.h"
#include "tests/core/AllocationCount.h"
#include "window/control/EditControl.h"

#include <benchmark/benchmark.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kFieldWidth = 600;
constexpr int kFieldHeight = 400;

using Bench::wallTimed;

// 2,000 characters in lines of 50.
std::wstring longText() {
    std::wstring text;
    for (int i = 0; text.size() < 2000; ++i) {
        text += L"line " + std::to_wstring(i) + L": the quick brown fox jumps over";
        text.resize(std::min<std::size_t>(text.size(), 2000));
        if (text.size() < 2000)
            text += L'\n';
    }
    return text;
}

struct Field {
    explicit Field(Bench::MainWindowServices& window)
        : container(window.service().getWindowHandle(), 10, &area, &area) {
        container.updateLayout();
        edit.emplace(container, 20, 20, kFieldWidth, kFieldHeight);
        edit->text = longText();
        edit->updateTextLayout();
        edit->caret = edit->anchor = edit->length();
        edit->setFocus(true);
        edit->updateScroll();
        edit->procPaint();
    }
    Window::Rect area{0, 0, kWidth, kHeight};
    Window::ControlContainer container;
    std::optional<Control::EditControl> edit;
};

void BM_KeystrokeToPresent(benchmark::State& state, const char* driver) {
    Bench::MainWindowServices window(driver, kWidth, kHeight, true);
    state.SetLabel(driver);
    Field field(window);
    Control::EditControl& edit = *field.edit;

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kFieldWidth, kFieldHeight);
    cairo_t* cr = cairo_create(surface);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    pango_layout_set_font_description(layout, edit.textFormat->createResource()->fontDescription());
    std::string text = edit.utf8();

    Bench::Latencies measured, baseline;
    for (auto _ : state) {
        wallTimed(measured, [&] { edit.procChar(U'x'); });
        edit.deleteBackward(); // back to 2,000 characters, outside the timing
        text += 'x';
        wallTimed(baseline, [&] {
            pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
            cairo_set_source_rgb(cr, 0.12, 0.12, 0.13);
            cairo_paint(cr);
            cairo_set_source_rgb(cr, 0.86, 0.86, 0.88);
            cairo_move_to(cr, 4, 4 - (edit.textHeight - kFieldHeight));
            pango_cairo_show_layout(cr, layout);
            cairo_surface_flush(surface);
        });
        text.pop_back();
    }
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    Bench::report(state, measured, baseline);
}

void BM_CaretBlink(benchmark::State& state, const char* driver) {
    Bench::MainWindowServices window(driver, kWidth, kHeight, true);
    state.SetLabel(driver);
    Field field(window);
    Control::EditControl& edit = *field.edit;
    Bench::Latencies measured, baseline;
    bool show = false;
    for (int i = 0; i < 4; ++i)
        edit.drawCursor(i % 2 == 0);
    uint64_t allocations = 0;
    for (auto _ : state) {
        show = !show;
        const uint64_t before = Test::allocationCount();
        wallTimed(measured, [&] { edit.drawCursor(show); });
        allocations += Test::allocationCount() - before;
        wallTimed(baseline, [&] { edit.procPaint(); });
    }
    Bench::report(state, measured, baseline);
    state.counters["allocs_per_tick"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations());
}

BENCHMARK_CAPTURE(BM_KeystrokeToPresent, offscreen, "offscreen")->Iterations(300)->UseRealTime();
BENCHMARK_CAPTURE(BM_CaretBlink, offscreen, "offscreen")->Iterations(300)->UseRealTime();

const bool x11Registered = [] {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0')
        return false;
    benchmark::RegisterBenchmark("BM_KeystrokeToPresent/x11", BM_KeystrokeToPresent, "x11")
        ->Iterations(300)
        ->UseRealTime();
    benchmark::RegisterBenchmark("BM_CaretBlink/x11", BM_CaretBlink, "x11")->Iterations(300)->UseRealTime();
    return true;
}();

} // namespace
