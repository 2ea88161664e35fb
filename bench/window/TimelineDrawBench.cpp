// The timeline's object area repainted at 1920 x 1080 with 10,000 named objects on 100 layers (90
// frames, 10-frame gaps, two mid-points), scrolled to the middle, at zooms 20, 1000, 10000 and 100000,
// against a plain Cairo loop drawing the same visible bars (one gradient moved by its matrix, one name
// layout made once, two triangles) in the same run. Also reported: the repaint of an empty timeline
// ("empty_us", "ratio_to_empty"), the objects a repaint visits, and the heap allocations of a repaint
// of a view drawn before (0 expected).

#include "Latencies.h"
#include "MainWindowServices.h"
#include "component/timeline/EditComponent.h"
#include "component/timeline/EditLayerObjectControl.h"
#include "core/app/EventService.h"
#include "edit/EditService.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "tests/core/AllocationCount.h"

#include <benchmark/benchmark.h>
#include <pango/pangocairo.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kLayers = 100;
constexpr int kPerLayer = 100;

void timed(Bench::Latencies& latencies, const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    latencies.add(Clock::now() - start);
}

struct Stack {
    Bench::MainWindowServices window{"offscreen", kWidth, kHeight};
    System::Singleton<Event::EventService>::Holder events;
    System::Singleton<Edit::EditService>::Holder edit;
    std::unique_ptr<Component::EditComponent> timeline;

    Stack() {
        timeline = std::make_unique<Component::EditComponent>();
        timeline->clientRect = {0, 0, kWidth, kHeight};
        // Frames are drawn, not shown: presenting would time the window system too.
        timeline->root->presenter = nullptr;
    }
    Edit::Scene& scene() { return *Edit::EditService::Get()->getCurrentScene(); }
    void fill() {
        Edit::EditScope scope = Edit::EditService::Get()->beginEdit();
        for (int layer = 0; layer < kLayers; ++layer)
            for (int i = 0; i < kPerLayer; ++i) {
                std::shared_ptr<Edit::Object> object =
                    scope.scene->createEmptyObject(layer, i * 100, i * 100 + 89);
                object->boundaries = {30, 60};
                object->name = "Object " + std::to_string(layer * kPerLayer + i);
            }
        scope.updateLayerObject = true;
    }
    // The zoom, scrolled so that the middle frame is in the middle.
    void view(int zoom) {
        scene().displayZoom = zoom;
        timeline->procMove();
        timeline->refreshAll();
        const int middle = kPerLayer * 100 / 2;
        timeline->setDisplayPosition(kLayers / 2 - timeline->visibleLayerCount / 2,
                                     middle - timeline->visibleFrameCount / 2);
    }
};

Stack& stack() {
    static Stack* made = new Stack();
    return *made;
}

double emptyMedian = 0.0;

// The same bars drawn straight with Cairo and Pango.
class PlainLoop {
public:
    PlainLoop() {
        surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
        cr_ = cairo_create(surface_);
        layout_ = pango_cairo_create_layout(cr_);
        PangoFontDescription* font = pango_font_description_from_string("Sans 9");
        pango_layout_set_font_description(layout_, font);
        pango_font_description_free(font);
        pango_layout_set_text(layout_, "Object 5050", -1);
        gradient_ = cairo_pattern_create_linear(0, 0, 1, 0);
        cairo_pattern_add_color_stop_rgb(gradient_, 0, 0.37, 0.4, 0.44);
        cairo_pattern_add_color_stop_rgb(gradient_, 1, 0.26, 0.28, 0.31);
    }
    ~PlainLoop() {
        cairo_pattern_destroy(gradient_);
        g_object_unref(layout_);
        cairo_destroy(cr_);
        cairo_surface_destroy(surface_);
    }
    void draw(const Stack& s, const Component::EditLayerObjectControl& area) {
        Edit::Scene& scene = const_cast<Stack&>(s).scene();
        const int64_t zoom = scene.displayZoom.get(), first = scene.displayFrame;
        const int64_t last = first + int64_t{area.fullRect.width} * 10000 / zoom + 1;
        const int H = area.rowHeight, S = area.sectionSize, W = area.fullRect.width;
        for (int i = 0; i < s.timeline->visibleLayerCount; ++i) {
            const Edit::LayerObjectList& list = scene.getLayer(scene.displayLayer + i);
            const double top = static_cast<double>(i) * H;
            cairo_set_source_rgb(cr_, 0.14, 0.15, 0.16);
            cairo_rectangle(cr_, 0, top, W, H);
            cairo_fill(cr_);
            for (std::size_t j = list.lowerBound(static_cast<int32_t>(first)); j < list.objects.size(); ++j) {
                const Edit::Object& object = *list.objects[j];
                if (object.start > last)
                    break;
                const double l = static_cast<double>((zoom * (object.start - first) + 5000) / 10000);
                const double r =
                    std::max(l + 1, static_cast<double>((zoom * (object.end + 1 - first) + 5000) / 10000));
                cairo_matrix_t matrix;
                cairo_matrix_init(&matrix, 1.0 / (r - l), 0, 0, 1, -l / (r - l), 0);
                cairo_pattern_set_matrix(gradient_, &matrix);
                cairo_set_source(cr_, gradient_);
                cairo_rectangle(cr_, std::max(l, -2.0), top + S + 2, std::min(r, W + 2.0) - std::max(l, -2.0),
                                H - S - 2);
                cairo_fill(cr_);
                if (r - l <= 5)
                    continue;
                cairo_save(cr_);
                cairo_rectangle(cr_, l + 4, top, r - l - 4, H);
                cairo_clip(cr_);
                cairo_move_to(cr_, l + 4, top + S + 2);
                cairo_set_source_rgb(cr_, 1, 1, 1);
                pango_cairo_show_layout(cr_, layout_);
                cairo_restore(cr_);
                if (r - l < S)
                    continue;
                for (int32_t boundary : object.boundaries) {
                    const double c =
                        static_cast<double>(((object.start + boundary - first) * 2 + 1) * zoom / 20000);
                    cairo_move_to(cr_, std::max(l, c - S), top + 2);
                    cairo_line_to(cr_, std::min(c + S + 1, r), top + 2);
                    cairo_line_to(cr_, c + 0.5, top + S + 2);
                    cairo_close_path(cr_);
                    cairo_fill(cr_);
                }
            }
        }
        cairo_surface_flush(surface_);
    }

private:
    cairo_surface_t* surface_;
    cairo_t* cr_;
    PangoLayout* layout_;
    cairo_pattern_t* gradient_;
};

void BM_EmptyTimeline(benchmark::State& state) {
    Stack& s = stack();
    s.view(10000);
    Bench::Latencies measured, baseline;
    for (auto _ : state) {
        timed(measured, [&] { s.timeline->objectArea->procPaint(); });
        baseline.add(std::chrono::microseconds(1));
    }
    emptyMedian = measured.percentile(0.5);
    state.counters["median_us"] = emptyMedian;
}

void BM_Repaint(benchmark::State& state) {
    Stack& s = stack();
    static bool filled = false;
    if (!filled) {
        s.fill();
        filled = true;
    }
    s.view(static_cast<int>(state.range(0)));
    Component::EditLayerObjectControl& area = *s.timeline->objectArea;
    int64_t visited = 0;
    area.visitHook = [&visited](const Edit::Object&) { ++visited; };
    area.procPaint();
    visited = 0;
    PlainLoop plain;
    Bench::Latencies measured, baseline;
    uint64_t allocations = 0;
    int64_t paints = 0;
    for (auto _ : state) {
        const uint64_t before = Test::allocationCount();
        timed(measured, [&] { area.procPaint(); });
        allocations += Test::allocationCount() - before;
        ++paints;
        timed(baseline, [&] { plain.draw(s, area); });
    }
    area.visitHook = nullptr;
    Bench::report(state, measured, baseline);
    state.counters["empty_us"] = emptyMedian;
    state.counters["ratio_to_empty"] = emptyMedian > 0 ? measured.percentile(0.5) / emptyMedian : 0;
    state.counters["visited_per_repaint"] = paints > 0 ? static_cast<double>(visited) / paints : 0;
    state.counters["allocations_per_repaint"] = paints > 0 ? static_cast<double>(allocations) / paints : 0;
}

// A 100-pixel scroll step, then the repaint of the view it lands on.
void BM_ScrollStep(benchmark::State& state) {
    Stack& s = stack();
    s.view(static_cast<int>(state.range(0)));
    Component::EditComponent& timeline = *s.timeline;
    PlainLoop plain;
    Bench::Latencies measured, baseline;
    int direction = 1;
    for (auto _ : state) {
        const int step = static_cast<int>(100LL * 10000 / s.scene().displayZoom.get()) * direction;
        direction = -direction;
        timed(measured,
              [&] { timeline.setDisplayPosition(s.scene().displayLayer, s.scene().displayFrame + step); });
        timed(baseline, [&] { plain.draw(s, *timeline.objectArea); });
    }
    Bench::report(state, measured, baseline);
}

} // namespace

BENCHMARK(BM_EmptyTimeline)->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK(BM_Repaint)
    ->Arg(20)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(100);
BENCHMARK(BM_ScrollStep)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond)->Iterations(100);
