// A 1,000-character tagged text (colour, size and strike tags) with outline and shadow: measured and
// drawn into a GPU buffer of the measured size, upload and composite included, timed to completion
// (glFinish). The baseline in the same iterations is Pango's own layout of the same plain text shown
// with pango_cairo_show_layout on a Cairo image surface of the same size. A second benchmark times the
// measuring pass alone against Pango's layout measuring. Reported: medians in milliseconds and "ratio",
// ours over the baseline.

#include "DrawingServices.h"
#include "Median.h"
#include "core/SettingService.h"
#include "core/Singleton.h"
#include "media/draw/Direct2DService.h"
#include "media/draw/ResourceService.h"
#include "media/gpu/Direct3DService.h"
#include "media/gpu/GpuBuffer.h"
#include "media/text/TextDraw.h"

#include <benchmark/benchmark.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

using Bench::median;

using Services = Bench::DrawingServices;

// 20 lines of 50 characters; every fifth line starts with a colour, size or strike tag.
struct Texts {
    std::string plain;
    std::string tagged;
    Texts() {
        const char* tags[] = {"<#ff8040>", "<s30>", "<s24,,S>", "<#>", "<s>"};
        for (int line = 0; line < 20; ++line) {
            std::string text;
            for (int i = 0; i < 50; ++i)
                text += char('a' + (line * 7 + i) % 26);
            plain += text + "\n";
            // Both texts get the same letters and differ in the tags alone. The tag is picked by
            // line % 5, so each of the five heads 4 of the 20 lines.
            tagged += std::string(tags[line % 5]) + text + "\n";
        }
    }
};

Media::TextDraw::Input input(const std::string& text) {
    Media::TextDraw::Input in;
    in.text = text;
    in.font = "DejaVu Sans";
    in.size = 24;
    in.outlineRatio = 0.1f;
    in.shadowFactor = 0.5f;
    in.time = 1000;
    return in;
}

// The caller owns the returned layout and must release it with g_object_unref. The font size is in
// points: at Pango's default 96 dpi, 18 points are 18 * 96 / 72 = 24 pixels, the same number that
// input() sets as size.
PangoLayout* pangoLayout(cairo_t* context, const std::string& text) {
    PangoLayout* layout = pango_cairo_create_layout(context);
    PangoFontDescription* font = pango_font_description_from_string("DejaVu Sans 18");
    pango_layout_set_font_description(layout, font);
    // The layout keeps its own copy of the description, so this one can be freed here.
    pango_font_description_free(font);
    pango_layout_set_text(layout, text.c_str(), int(text.size()));
    return layout;
}

void BM_TextDrawIntoGpuBuffer(benchmark::State& state) {
    static Services services;
    static Texts texts;
    Media::Direct3DService& device = *Media::Direct3DService::Get();
    uint32_t width = 0, height = 0;
    auto drawOurs = [&] {
        Media::TextDraw draw(input(texts.tagged));
        draw.processText(nullptr);
        // The sizes are read after processText, which does the measuring. Rounding up keeps a
        // partial last pixel inside the buffer: 607.2 becomes 608.
        width = uint32_t(std::ceil(draw.leftMargin + draw.blockWidth + draw.rightMargin));
        height = uint32_t(std::ceil(draw.topMargin + draw.blockHeight + draw.bottomMargin));
        Media::ResourceBuffer buffer(width, height);
        draw.drawToResourceBuffer(buffer);
        // glFinish acts on the context current on this thread, so the device's context is made
        // current first. Without the wait, the clock could stop while the GPU still has work
        // queued.
        device.makeCurrent();
        glFinish();
    };
    // This call must come before the surface is created: it warms up our path and also sets width
    // and height, which are 0 until then.
    drawOurs();
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(width), int(height));
    // The surface is made once and reused without clearing, so its creation is not in Pango's
    // time, whereas drawOurs makes a new buffer on each call.
    auto drawPango = [&] {
        cairo_t* context = cairo_create(surface);
        PangoLayout* layout = pangoLayout(context, texts.plain);
        int w = 0, h = 0;
        pango_layout_get_pixel_size(layout, &w, &h);
        benchmark::DoNotOptimize(w + h);
        pango_cairo_show_layout(context, layout);
        g_object_unref(layout);
        cairo_destroy(context);
        cairo_surface_flush(surface);
    };
    drawPango();

    std::vector<double> ours, pango;
    for (auto _ : state) {
        auto start = Clock::now();
        drawOurs();
        auto drawn = Clock::now();
        drawPango();
        auto shown = Clock::now();
        std::chrono::duration<double> seconds = drawn - start;
        // The library expects seconds here, while the two vectors hold milliseconds: 0.004 s is
        // stored as 4.
        state.SetIterationTime(seconds.count());
        ours.push_back(seconds.count() * 1e3);
        pango.push_back(std::chrono::duration<double, std::milli>(shown - drawn).count());
    }
    cairo_surface_destroy(surface);
    double a = median(ours), b = median(pango);
    state.counters["textdraw_median_ms"] = a;
    state.counters["pango_show_median_ms"] = b;
    state.counters["ratio"] = b > 0 ? a / b : 0;
}
// With a minimum time the library chooses the iteration count and may call the function several
// times. The static services and texts survive those calls; the vectors are local, so the medians
// cover a single call. Manual time means that only drawOurs counts towards the 2 seconds.
BENCHMARK(BM_TextDrawIntoGpuBuffer)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_TextDrawMeasure(benchmark::State& state) {
    static Services services;
    static Texts texts;
    // Nothing is drawn on this surface. It exists to give Pango a Cairo context to lay out
    // against, so a small size is enough.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 16, 16);
    std::vector<double> ours, pango;
    for (auto _ : state) {
        auto start = Clock::now();
        Media::TextDraw draw(input(texts.tagged));
        draw.processText(nullptr);
        benchmark::DoNotOptimize(draw.blockWidth);
        auto measured = Clock::now();
        // Pango's span includes creating and releasing the context and the layout, just as ours
        // includes constructing the TextDraw.
        cairo_t* context = cairo_create(surface);
        PangoLayout* layout = pangoLayout(context, texts.plain);
        int w = 0, h = 0;
        // Asking for the size makes Pango compute the layout, which it otherwise puts off until it
        // is needed.
        pango_layout_get_pixel_size(layout, &w, &h);
        benchmark::DoNotOptimize(w + h);
        g_object_unref(layout);
        cairo_destroy(context);
        auto done = Clock::now();
        std::chrono::duration<double> seconds = measured - start;
        state.SetIterationTime(seconds.count());
        ours.push_back(seconds.count() * 1e3);
        pango.push_back(std::chrono::duration<double, std::milli>(done - measured).count());
    }
    cairo_surface_destroy(surface);
    double a = median(ours), b = median(pango);
    state.counters["measure_median_ms"] = a;
    state.counters["pango_layout_median_ms"] = b;
    // Medians keep a few slow iterations from shifting the result; 6 ms against 4 ms gives 1.5,
    // and a zero baseline reports 0 instead of dividing.
    state.counters["ratio"] = b > 0 ? a / b : 0;
}
BENCHMARK(BM_TextDrawMeasure)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
