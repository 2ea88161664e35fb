// A 1,000-character tagged text (colour, size and strike tags) with outline and shadow, measured and
// drawn into a 1920 x 1080 GPU buffer, upload and composite included, timed to completion (glFinish).
// The baseline in the same iterations is Pango's own layout of the same plain text shown with
// pango_cairo_show_layout on a Cairo image surface of the same size, plus the upload of that surface
// into the same GPU buffer. A second benchmark times the measuring pass alone against Pango's layout
// measuring.
//
// Reported: medians in milliseconds and "ratio", ours over the baseline. The drawing benchmark keeps
// one drawer, as a text object drawn frame after frame does: "first_draw_ms" is its first measure and
// draw (glyphs not yet kept), "fresh_drawer_ms" a new drawer of the same text with the glyphs kept,
// "allocs_per_draw" the heap allocations (malloc, calloc, realloc, from any library) of one draw after
// the first, "driver_allocs_per_draw" those of them made by the GL driver itself (called from its
// library: the upload, the composite draw and the fence), "new_per_draw" those made through operator
// new, and "pango_show_ms" the baseline's layout and show without the upload.

#include "DrawingServices.h"
#include "Median.h"
#include "core/app/SettingService.h"
#include "core/app/Singleton.h"
#include "media/draw/Direct2DService.h"
#include "media/draw/ResourceService.h"
#include "media/gpu/Direct3DService.h"
#include "media/gpu/GpuBuffer.h"
#include "media/text/TextDraw.h"
#include "tests/core/AllocationCount.h"

#include <benchmark/benchmark.h>
#include <link.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <vector>

// Allocation counting. The sanitizers bring their own allocators, which these would bypass.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
namespace {
std::atomic<uint64_t> mallocs{0};
std::atomic<uint64_t> driverMallocs{0};

// Where the GL driver's code lies, found once the device is up: an allocation called from there is
// the driver's own, one we cannot hand a buffer to.
struct CodeRange {
    uintptr_t begin = 0;
    uintptr_t end = 0;
};
std::array<CodeRange, 8> driverCode;
std::atomic<std::size_t> driverRanges{0};

void findDriverCode() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void*) {
            const std::string_view name = info->dlpi_name != nullptr ? info->dlpi_name : "";
            if (name.find("_dri.so") == std::string_view::npos &&
                name.find("libgallium") == std::string_view::npos)
                return 0;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& segment = info->dlpi_phdr[i];
                const std::size_t at = driverRanges.load(std::memory_order_relaxed);
                if (segment.p_type != PT_LOAD || (segment.p_flags & PF_X) == 0 || at == driverCode.size())
                    continue;
                const uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
                driverCode[at] = {begin, begin + segment.p_memsz};
                driverRanges.store(at + 1, std::memory_order_release);
            }
            return 0;
        },
        nullptr);
}

void count(const void* caller) {
    mallocs.fetch_add(1, std::memory_order_relaxed);
    const auto at = reinterpret_cast<uintptr_t>(caller);
    const std::size_t ranges = driverRanges.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < ranges; ++i)
        if (at >= driverCode[i].begin && at < driverCode[i].end) {
            driverMallocs.fetch_add(1, std::memory_order_relaxed);
            return;
        }
}
} // namespace

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);

void* malloc(std::size_t size) {
    count(__builtin_return_address(0));
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
    ::count(__builtin_return_address(0));
    return __libc_calloc(count, size);
}
void* realloc(void* block, std::size_t size) {
    count(__builtin_return_address(0));
    return __libc_realloc(block, size);
}
}

#define TAVRIN2_COUNTS_ALLOCATIONS 1
#endif

namespace {

using Clock = std::chrono::steady_clock;

using Bench::median;

using Services = Bench::DrawingServices;

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;

struct Counts {
    uint64_t mallocs = 0;
    uint64_t driver = 0;
    uint64_t news = 0;
};

Counts counts() {
#ifdef TAVRIN2_COUNTS_ALLOCATIONS
    return {mallocs.load(std::memory_order_relaxed), driverMallocs.load(std::memory_order_relaxed),
            Test::allocationCount()};
#else
    return {};
#endif
}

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

PangoLayout* pangoLayout(cairo_t* context, const std::string& text) {
    PangoLayout* layout = pango_cairo_create_layout(context);
    PangoFontDescription* font = pango_font_description_from_string("DejaVu Sans 18");
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    pango_layout_set_text(layout, text.c_str(), int(text.size()));
    return layout;
}

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void BM_TextDrawIntoGpuBuffer(benchmark::State& state) {
    static Services services;
    static Texts texts;
    Media::Direct3DService& device = *Media::Direct3DService::Get();
    Media::ResourceBuffer buffer(kWidth, kHeight);
    const auto finish = [&] {
        device.makeCurrent();
        glFinish();
    };
    const auto drawWith = [&](Media::TextDraw& draw) {
        draw.processText(nullptr);
        draw.drawToResourceBuffer(buffer);
        finish();
    };

#ifdef TAVRIN2_COUNTS_ALLOCATIONS
    if (driverRanges.load() == 0)
        findDriverCode();
#endif
    Media::TextDraw kept(input(texts.tagged));
    auto start = Clock::now();
    drawWith(kept);
    const double first = millisecondsSince(start);

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(kWidth), int(kHeight));
    double shown = 0;
    auto drawPango = [&] {
        const auto begin = Clock::now();
        cairo_t* context = cairo_create(surface);
        PangoLayout* layout = pangoLayout(context, texts.plain);
        int w = 0, h = 0;
        pango_layout_get_pixel_size(layout, &w, &h);
        benchmark::DoNotOptimize(w + h);
        pango_cairo_show_layout(context, layout);
        g_object_unref(layout);
        cairo_destroy(context);
        cairo_surface_flush(surface);
        shown = millisecondsSince(begin);
        device.makeCurrent();
        glPixelStorei(GL_UNPACK_ROW_LENGTH, cairo_image_surface_get_stride(surface) / 4);
        glTextureSubImage2D(buffer.texture(), 0, 0, 0, GLsizei(kWidth), GLsizei(kHeight), GL_BGRA,
                            GL_UNSIGNED_BYTE, cairo_image_surface_get_data(surface));
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        finish();
    };
    drawPango();

    std::vector<double> ours, pango, fresh, show;
    uint64_t draws = 0, allocated = 0, allocatedByDriver = 0, allocatedNew = 0;
    for (auto _ : state) {
        const Counts before = counts();
        start = Clock::now();
        drawWith(kept);
        const double drawn = millisecondsSince(start);
        const Counts after = counts();
        allocated += after.mallocs - before.mallocs;
        allocatedByDriver += after.driver - before.driver;
        allocatedNew += after.news - before.news;
        ++draws;

        start = Clock::now();
        drawPango();
        pango.push_back(millisecondsSince(start));
        show.push_back(shown);

        start = Clock::now();
        {
            Media::TextDraw draw(input(texts.tagged));
            drawWith(draw);
        }
        fresh.push_back(millisecondsSince(start));

        state.SetIterationTime(drawn / 1e3);
        ours.push_back(drawn);
    }
    cairo_surface_destroy(surface);
    double a = median(ours), b = median(pango);
    state.counters["textdraw_median_ms"] = a;
    state.counters["baseline_median_ms"] = b;
    state.counters["ratio"] = b > 0 ? a / b : 0;
    state.counters["pango_show_ms"] = median(show);
    state.counters["first_draw_ms"] = first;
    state.counters["fresh_drawer_ms"] = median(fresh);
    state.counters["allocs_per_draw"] = draws > 0 ? double(allocated) / double(draws) : 0;
    state.counters["driver_allocs_per_draw"] = draws > 0 ? double(allocatedByDriver) / double(draws) : 0;
    state.counters["new_per_draw"] = draws > 0 ? double(allocatedNew) / double(draws) : 0;
}
BENCHMARK(BM_TextDrawIntoGpuBuffer)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_TextDrawMeasure(benchmark::State& state) {
    static Services services;
    static Texts texts;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 16, 16);
    std::vector<double> ours, pango;
    for (auto _ : state) {
        auto start = Clock::now();
        Media::TextDraw draw(input(texts.tagged));
        draw.processText(nullptr);
        benchmark::DoNotOptimize(draw.blockWidth);
        auto measured = Clock::now();
        cairo_t* context = cairo_create(surface);
        PangoLayout* layout = pangoLayout(context, texts.plain);
        int w = 0, h = 0;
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
    state.counters["ratio"] = b > 0 ? a / b : 0;
}
BENCHMARK(BM_TextDrawMeasure)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
