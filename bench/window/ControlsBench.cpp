// The tooltip and the buttons, in one run on SDL's offscreen driver (and on x11 when DISPLAY is set):
// - the tooltip shown at a new point with a new text (layout, resize, paint, present) against a plain
//   SDL window of the same size moved, filled and updated;
// - repainting 200 text buttons against 200 plain Cairo rectangle fills with one Pango text each.
// Each reports the medians and 99th percentiles of both and the ratio of the medians.

#include "Latencies.h"
#include "MainWindowServices.h"
#include "window/ToolTips.h"
#include "window/control/ButtonControl.h"

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <pango/pangocairo.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kButtons = 200;
constexpr int kButtonWidth = 90;
constexpr int kButtonHeight = 24;

// The time `work` takes, added to `latencies`.
using Bench::wallTimed;

// Both sides are timed in turn within each iteration, so a change in the machine's load falls on
// both. The plain window keeps the size read after the warm-up, while the tooltip gets a new text
// each time.
void BM_TooltipShow(benchmark::State& state, const char* driver) {
    Bench::MainWindowServices window(driver, kWidth, kHeight);
    state.SetLabel(driver);
    // Shown once before the loop: this gives windowRect a size to read for the plain window, and
    // keeps the cost of a first show out of the samples.
    Window::ToolTips::show({100, 100}, "warm-up", 0);
    const Window::Rect size = Window::ToolTips::windowRect();
    // Without SDL_WINDOW_HIDDEN, SDL shows the window on creation, so the loop updates a window
    // that is already up.
    SDL_Window* plain = SDL_CreateWindow("plain", 0, 0, size.width, size.height,
                                         SDL_WINDOW_BORDERLESS | SDL_WINDOW_SKIP_TASKBAR);
    Bench::Latencies measured, baseline;
    int i = 0;
    for (auto _ : state) {
        ++i;
        // Over 300 iterations the number climbs from 37 to 11100, so no text repeats and its
        // length goes from two digits to five. The modulus would first take effect at i = 2703.
        const std::string text = "value " + std::to_string(i * 37 % 100000); // a new text, a new width
        const int x = 100 + i % 400, y = 100 + i % 300;
        wallTimed(measured, [&] { Window::ToolTips::show({x, y}, text, 0); });
        wallTimed(baseline, [&] {
            SDL_SetWindowPosition(plain, x, y);
            SDL_Surface* surface = SDL_GetWindowSurface(plain);
            SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0x1e, 0x1f, 0x22));
            SDL_UpdateWindowSurface(plain);
        });
    }
    SDL_DestroyWindow(plain);
    Bench::report(state, measured, baseline);
}

// The buttons paint into the main window's render target, while the baseline draws the same grid
// into an image in memory that is never presented. The ratio therefore also contains what
// beginDraw and endDraw cost.
void BM_ButtonsRepaint(benchmark::State& state, const char* driver) {
    Bench::MainWindowServices window(driver, kWidth, kHeight);
    state.SetLabel(driver);
    Window::Rect area{0, 0, kWidth, kHeight};
    Window::ControlContainer container(window.service().getWindowHandle(), 10, &area, &area);
    container.updateLayout();
    std::vector<std::unique_ptr<Control::TextButtonControl>> buttons;
    // Twenty buttons to a row: button 45 lands in column 5 of row 2, at x = 450, y = 48. The ten
    // rows cover 1800 x 240, well inside the window.
    for (int i = 0; i < kButtons; ++i) {
        buttons.push_back(std::make_unique<Control::TextButtonControl>(
            container, (i % 20) * kButtonWidth, (i / 20) * kButtonHeight, kButtonWidth, kButtonHeight, 0));
        buttons.back()->text = "Button " + std::to_string(i);
    }
    Media::RenderTarget& root = window.service();

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_from_string("Sans 12px");
    pango_layout_set_font_description(layout, font);
    std::vector<std::string> texts;
    // Built ahead so that the baseline's samples hold drawing only, without string formatting.
    for (int i = 0; i < kButtons; ++i)
        texts.push_back("Button " + std::to_string(i));

    Bench::Latencies measured, baseline;
    for (auto _ : state) {
        wallTimed(measured, [&] {
            // One pair around the 200 buttons, so the cost of a frame counts once per sample and
            // not once per button.
            root.beginDraw();
            for (auto& button : buttons)
                button->procPaint();
            root.endDraw();
        });
        wallTimed(baseline, [&] {
            for (int i = 0; i < kButtons; ++i) {
                const double x = (i % 20) * kButtonWidth, y = (i / 20) * kButtonHeight;
                cairo_set_source_rgb(cr, 0.2, 0.2, 0.23);
                cairo_rectangle(cr, x, y, kButtonWidth, kButtonHeight);
                cairo_fill(cr);
                cairo_set_source_rgb(cr, 0.86, 0.86, 0.88);
                // The layout is shared, but each new text discards its lines, so Pango lays out
                // 200 texts per sample.
                pango_layout_set_text(layout, texts[static_cast<std::size_t>(i)].c_str(), -1);
                cairo_move_to(cr, x + 10, y + 4);
                pango_cairo_show_layout(cr, layout);
            }
            cairo_surface_flush(surface);
        });
    }
    pango_font_description_free(font);
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    buttons.clear();
    Bench::report(state, measured, baseline);
}

// The fixed count sets the number of samples behind the percentiles: 300 here, 100 for the
// buttons.
BENCHMARK_CAPTURE(BM_TooltipShow, offscreen, "offscreen")->Iterations(300)->UseRealTime();
BENCHMARK_CAPTURE(BM_ButtonsRepaint, offscreen, "offscreen")->Iterations(100)->UseRealTime();

// The initialiser runs before main, which is how these benchmarks get registered in time to be
// run. With DISPLAY unset or empty only the offscreen pair exists.
const bool x11Registered = [] {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0')
        return false;
    benchmark::RegisterBenchmark("BM_TooltipShow/x11", BM_TooltipShow, "x11")->Iterations(300)->UseRealTime();
    benchmark::RegisterBenchmark("BM_ButtonsRepaint/x11", BM_ButtonsRepaint, "x11")
        ->Iterations(100)
        ->UseRealTime();
    return true;
}();

} // namespace
