// The timeline's object area repainted at 1920 x 1080 with 10,000 named objects on 100 layers (90
// frames, 10-frame gaps, two mid-points), scrolled to the middle, at zooms 20, 1000, 10000 and 100000,
// against a plain Cairo loop drawing the same visible bars (one gradient moved by its matrix, one name
// layout made once, two triangles) in the same run. Also reported: the repaint of an empty timeline
// ("empty_us", "ratio_to_empty"), the objects a repaint visits, the heap allocations of a repaint of a
// view drawn before (0 expected), a 100-pixel scroll step and a zoom step against the plain loop of the
// view they land on, and the flatness of a repaint over the number of objects outside the view.

#include "Latencies.h"
#include "MainWindowServices.h"
#include "component/timeline/EditComponent.h"
#include "component/timeline/EditLayerObjectControl.h"
#include "core/app/EventService.h"
#include "edit/EditService.h"
#include "edit/model/FrameZoom.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "tests/core/AllocationCount.h"

#include <benchmark/benchmark.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kLayers = 100;
constexpr int kPerLayer = 100;

// The drawing thread's CPU time: the draws are single-threaded, and a loaded machine then changes the
// figures far less than it changes wall time.
std::chrono::nanoseconds threadTime() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

void timed(Bench::Latencies& latencies, const std::function<void()>& work) {
    const std::chrono::nanoseconds start = threadTime();
    work();
    latencies.add(std::chrono::duration_cast<Clock::duration>(threadTime() - start));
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
    // `perLayer` objects on every layer of the current scene from frame `from` on, those `keep` passes
    // when it is given.
    void fill(int perLayer = kPerLayer, const std::function<bool(int, int)>& keep = nullptr, int from = 0) {
        Edit::EditScope scope = Edit::EditService::Get()->beginEdit();
        for (int layer = 0; layer < kLayers; ++layer)
            for (int i = 0; i < perLayer; ++i) {
                const int start = from + i * 100;
                if (keep && !keep(start, start + 89))
                    continue;
                std::shared_ptr<Edit::Object> object =
                    scope.scene->createEmptyObject(layer, start, start + 89);
                object->boundaries = {30, 60};
                object->name = "Object " + std::to_string(layer * perLayer + i);
            }
        scope.updateLayerObject = true;
    }
    // Scene 0 holds the 10,000 objects; scenes 1 and 2 are filled by the flatness runs.
    void ensureFilled() {
        if (filled)
            return;
        Edit::EditService::Get()->setCurrentScene(0);
        fill();
        filled = true;
    }
    bool filled = false;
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
    s.ensureFilled();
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
        // Counted inside the timed span only: the latency list grows outside it.
        timed(measured, [&] {
            const uint64_t before = Test::allocationCount();
            area.procPaint();
            allocations += Test::allocationCount() - before;
        });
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
    s.ensureFilled();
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

// A zoom step in or out (alternating) anchored at the cursor, then the repaint of the view it lands on.
void BM_ZoomStep(benchmark::State& state) {
    Stack& s = stack();
    s.ensureFilled();
    s.view(static_cast<int>(state.range(0)));
    s.scene().cursorFrame = s.scene().displayFrame + s.timeline->visibleFrameCount / 2;
    Component::EditComponent& timeline = *s.timeline;
    PlainLoop plain;
    Bench::Latencies measured, baseline;
    int direction = 1;
    for (auto _ : state) {
        const int zoom = Edit::FrameZoom::stepZoom(s.scene().displayZoom.get(), direction).get();
        direction = -direction;
        timed(measured, [&] { timeline.setFrameZoom(zoom, s.scene().cursorFrame, false); });
        timed(baseline, [&] { plain.draw(s, *timeline.objectArea); });
    }
    Bench::report(state, measured, baseline);
}

// Repaints of scene `index` shown at the view of scene 0, added to `latencies`.
void sceneRepaints(Stack& s, int index, int count, Bench::Latencies& latencies) {
    const Edit::Scene& full = *Edit::EditService::Get()->findSceneOrThrow(0);
    const int layer = full.displayLayer, frame = full.displayFrame, zoom = full.displayZoom.get();
    Edit::EditService::Get()->setCurrentScene(index);
    s.scene().displayZoom = zoom;
    s.timeline->procMove();
    s.timeline->refreshAll();
    s.timeline->setDisplayPosition(layer, frame);
    Component::EditLayerObjectControl& area = *s.timeline->objectArea;
    area.procPaint();
    for (int i = 0; i < count; ++i)
        timed(latencies, [&] { area.procPaint(); });
    Edit::EditService::Get()->setCurrentScene(0);
}

void refill(Stack& s, int index, const std::function<void()>& fill) {
    Edit::EditService::Get()->setCurrentScene(index);
    {
        Edit::EditScope scope = Edit::EditService::Get()->beginEdit();
        scope.scene->clear();
    }
    fill();
    Edit::EditService::Get()->setCurrentScene(0);
}

// Flatness: the same view repainted with the 10,000 objects, in scene 1 with only the objects of its
// frames, and in scene 2 with 90,000 more objects after its last frame. "cut_ratio" is full / cut and
// "large_ratio" large / full; both should stay within 1.1. Rounds alternate the scenes.
void BM_Flatness(benchmark::State& state) {
    Stack& s = stack();
    s.ensureFilled();
    s.view(static_cast<int>(state.range(0)));
    const Edit::Scene& full = s.scene();
    const int64_t first = full.displayFrame;
    const int64_t last =
        first + int64_t{s.timeline->objectArea->fullRect.width} * 10000 / full.displayZoom.get() + 1;
    refill(s, 1,
           [&] { s.fill(kPerLayer, [&](int start, int end) { return end >= first && start <= last; }); });
    refill(s, 2, [&] {
        s.fill();
        s.fill(kPerLayer * 9, nullptr,
               static_cast<int>((std::max<int64_t>(last, kPerLayer * 100) / 100 + 1) * 100));
    });
    Bench::Latencies fullTimes, cutTimes, largeTimes;
    for (auto _ : state)
        for (int round = 0; round < 3; ++round) {
            sceneRepaints(s, 0, 20, fullTimes);
            sceneRepaints(s, 1, 20, cutTimes);
            sceneRepaints(s, 2, 20, largeTimes);
        }
    s.view(static_cast<int>(state.range(0)));
    const double fullMedian = fullTimes.percentile(0.5), cutMedian = cutTimes.percentile(0.5),
                 largeMedian = largeTimes.percentile(0.5);
    state.counters["full_us"] = fullMedian;
    state.counters["cut_us"] = cutMedian;
    state.counters["large_us"] = largeMedian;
    state.counters["cut_ratio"] = cutMedian > 0 ? fullMedian / cutMedian : 0;
    state.counters["large_ratio"] = fullMedian > 0 ? largeMedian / fullMedian : 0;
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
BENCHMARK(BM_ZoomStep)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond)->Iterations(100);
BENCHMARK(BM_Flatness)
    ->Arg(20)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(1);
