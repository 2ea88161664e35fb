// Drag steps of the timeline's object area at 1920 x 1080, 10 pixels a frame, in a scene of 10,000
// objects on 100 layers. 20 selected objects on 4 layers (8 frames each, a mid-point at 4) are pressed
// through the control and stepped back and forth, each step a full step of the control: the collision
// search or the limits, the edit scope joining the press's undo step, the row refresh. Reported in one
// run, per step kind (move, start edge, mid-point):
// - "ratio_to_small": against the same step in a scene of about 200 objects that shows the same view
//   (target within 1.2);
// - "ratio_to_direct": against an edit scope that writes the same frames directly and refreshes the same
//   way (target within 3); "direct_write_us" is that scope without the refresh;
// - "allocations_per_step": heap allocations of a step after the first (0 expected: the undo records are
//   made at the press), with the move-time tooltip off; "allocations_with_time_tooltip" with it on (its
//   text is laid out again on every step).
// The mid-point step drags the 4 grouped objects of the block's first column (a mid-point press takes
// the group members whose mid-point lies on the same frame); its direct scope writes all 20.
// Also: findSnapFrame against a plain bisect over plain copies of the same layers (target within 2),
// and a layer move (Scene::moveLayer by one, then refreshAll) against a full repaint of the window.

#include "Latencies.h"
#include "MainWindowServices.h"
#include "Targets.h"
#include "component/timeline/EditComponent.h"
#include "component/timeline/EditLayerObjectControl.h"
#include "core/app/EventService.h"
#include "edit/EditService.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "edit/undo/UndoService.h"
#include "tests/core/AllocationCount.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace {

using Control = Component::EditLayerObjectControl;
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kLayers = 100;
constexpr int kPerLayer = 100;
constexpr int kBlockLayer = 48;   // the selection: layers 48 .. 51
constexpr int kBlockFrame = 5010; // five objects from here, 10 frames apart
constexpr int kZoom = 100000;     // 10 pixels a frame: 180 frames shown

bool inBlock(int layer, int start) {
    return layer >= kBlockLayer && layer < kBlockLayer + 4 && start >= kBlockFrame - 1000 &&
           start < kBlockFrame + 1000;
}

struct Stack {
    Bench::MainWindowServices window{"offscreen", kWidth, kHeight, true};
    System::Singleton<Event::EventService>::Holder events;
    System::Singleton<Undo::UndoService>::Holder undo{std::make_shared<System::IniFile>()};
    System::Singleton<Edit::EditService>::Holder edit;
    std::unique_ptr<Component::EditComponent> timeline;
    int smallCount = 0;

    Stack() {
        timeline = std::make_unique<Component::EditComponent>();
        timeline->clientRect = {0, 0, kWidth, kHeight};
        timeline->root->presenter = nullptr;
        // Scene 0: 10,000 objects, the block's layers cleared around the block. Scene 1: the block and
        // the objects near the view only.
        fill(0, nullptr);
        fill(1, [](int layer, int start) {
            return layer >= kBlockLayer - 20 && layer < kBlockLayer + 24 && start >= kBlockFrame - 300 &&
                   start < kBlockFrame + 250;
        });
        Edit::EditService::Get()->setCurrentScene(0);
    }
    Edit::Scene& scene() { return *Edit::EditService::Get()->getCurrentScene(); }
    Control& area() { return *timeline->objectArea; }

    void fill(int index, const std::function<bool(int, int)>& keep) {
        Edit::EditService::Get()->setCurrentScene(index);
        Edit::EditScope scope = Edit::EditService::Get()->beginEdit();
        const auto column = std::make_shared<Edit::Group>();
        int count = 0;
        for (int layer = 0; layer < kLayers; ++layer) {
            for (int i = 0; i < kPerLayer; ++i) {
                const int start = i * 100;
                if (inBlock(layer, start) || (keep && !keep(layer, start)))
                    continue;
                std::shared_ptr<Edit::Object> object =
                    scope.scene->createEmptyObject(layer, start, start + 89);
                object->boundaries = {30, 60};
                ++count;
            }
            if (layer >= kBlockLayer && layer < kBlockLayer + 4)
                for (int i = 0; i < 5; ++i) {
                    std::shared_ptr<Edit::Object> object =
                        scope.scene->createEmptyObject(layer, kBlockFrame + i * 10, kBlockFrame + i * 10 + 7);
                    object->boundaries = {4};
                    // The first column is a group: a mid-point press takes the members' mid-points along.
                    if (i == 0)
                        object->setGroup(column);
                    ++count;
                }
        }
        scope.updateLayerObject = true;
        if (index == 1)
            smallCount = count;
    }

    // Scene `index` current at the block's view, the block selected.
    void show(int index) {
        Edit::EditService* edit = Edit::EditService::Get();
        edit->setCurrentScene(index);
        Edit::Scene& s = scene();
        s.displayZoom = kZoom;
        timeline->procMove();
        timeline->refreshAll();
        timeline->setDisplayPosition(kBlockLayer - 18, kBlockFrame - 60);
        edit->clearSelectObject(false);
        for (int layer = kBlockLayer; layer < kBlockLayer + 4; ++layer)
            for (const auto& object : s.getLayer(layer).objects)
                if (object->start >= kBlockFrame && object->start < kBlockFrame + 50)
                    edit->selectObject(object, false);
        area().procPaint();
    }
    std::shared_ptr<Edit::Object> grabbed() { return scene().selection.objects.front(); }
    int32_t x(int64_t frame) { return static_cast<int32_t>(timeline->frameToX(frame)); }
    int32_t y(int32_t layer) { return (layer - scene().displayLayer) * timeline->layerHeight + 10; }
};

Stack& stack() {
    static Stack* made = new Stack();
    return *made;
}

// A press on the grabbed object's part, `count` steps between x and x + 10 * shift pixels, the release.
// The first step is not timed nor counted.
void drag(Stack& s, Control::HitPart part, int32_t shift, int count, Bench::Latencies& latencies,
          uint64_t* allocations) {
    const std::shared_ptr<Edit::Object> object = s.grabbed();
    Control& area = s.area();
    const int32_t midPoint = part == Control::HitPart::MidPoint ? 1 : -1;
    area.setHover(object, part, midPoint);
    const int64_t frame = part == Control::HitPart::StartEdge  ? object->start
                          : part == Control::HitPart::MidPoint ? object->start + object->boundaries[0]
                                                               : object->start + 2;
    const int32_t px = s.x(frame), py = s.y(object->layerIndex);
    // A mid-point press on no selection selects the group's members at the same mid-point.
    if (part == Control::HitPart::MidPoint)
        Edit::EditService::Get()->clearSelectObject(false);
    area.procLButtonDown(px, py);
    area.procMouseDrag(px + 10 * shift, py);
    for (int i = 0; i < count; ++i) {
        const int32_t to = i % 2 == 0 ? px : px + 10 * shift;
        Bench::timedOnThread(latencies, [&] {
            const uint64_t before = Test::allocationCount();
            area.procMouseDrag(to, py);
            if (allocations != nullptr)
                *allocations += Test::allocationCount() - before;
        });
    }
    area.procDragCancel();
    Undo::UndoService::Get()->undo();
}

// The same frames written by an edit scope of its own, with (`refresh`) or without the same refresh.
void directSteps(Stack& s, Control::HitPart part, int32_t shift, int count, bool refresh,
                 Bench::Latencies& latencies, uint64_t* allocations = nullptr) {
    Edit::Scene& scene = s.scene();
    for (int i = 0; i < count; ++i) {
        const int32_t d = i % 2 == 0 ? shift : -shift;
        Bench::timedOnThread(latencies, [&] {
            const uint64_t before = Test::allocationCount();
            {
                Edit::EditScope scope = Edit::EditService::Get()->beginEdit();
                scope.updateLayerObject = scope.resetSection = scope.refreshTimeSetting = true;
                for (const auto& object : scene.selection.objects) {
                    if (part == Control::HitPart::MidPoint) {
                        object->boundaries[0] += d;
                        continue;
                    }
                    object->start += d;
                    if (part == Control::HitPart::Body)
                        object->end += d;
                    else
                        object->boundaries[0] -= d;
                    scene.layers[static_cast<std::size_t>(object->layerIndex)]->needSort = true;
                }
            }
            if (refresh)
                s.timeline->refreshAfterEdit(-1);
            if (allocations != nullptr && i > 0)
                *allocations += Test::allocationCount() - before;
        });
    }
}

// One step kind: the control's step in scene 0, in scene 1, and the direct scope in scene 0.
void stepBench(benchmark::State& state, Control::HitPart part, int32_t shift) {
    Stack& s = stack();
    Bench::Latencies large, small, direct, directWrite;
    uint64_t allocations = 0, directAllocations = 0, tooltipAllocations = 0;
    int steps = 0;
    Bench::Latencies tooltipSteps;
    for (auto _ : state) {
        // The move-time tooltip lays its text out again on every step: counted apart, then off.
        s.timeline->settings.showMoveObjectTime = 1;
        s.show(0);
        drag(s, part, shift, 20, tooltipSteps, &tooltipAllocations);
        s.timeline->settings.showMoveObjectTime = 0;
        for (int round = 0; round < 3; ++round) {
            s.show(0);
            drag(s, part, shift, 20, large, &allocations);
            steps += 20;
            s.show(0);
            directSteps(s, part, shift, 20, true, direct, &directAllocations);
            directSteps(s, part, shift, 20, false, directWrite);
            s.show(1);
            drag(s, part, shift, 20, small, nullptr);
        }
    }
    const double largeMedian = large.percentile(0.5), smallMedian = small.percentile(0.5),
                 directMedian = direct.percentile(0.5);
    state.counters["step_us"] = largeMedian;
    state.counters["small_scene_us"] = smallMedian;
    state.counters["small_objects"] = s.smallCount;
    Bench::checkAtMost(state, "ratio_to_small", smallMedian > 0 ? largeMedian / smallMedian : 0, 1.2);
    state.counters["direct_us"] = directMedian;
    state.counters["direct_write_us"] = directWrite.percentile(0.5);
    Bench::checkAtMost(state, "ratio_to_direct", directMedian > 0 ? largeMedian / directMedian : 0, 3);
    Bench::checkAtMost(state, "allocations_per_step",
                       steps > 0 ? static_cast<double>(allocations) / steps : 0, 0);
    state.counters["direct_allocations_per_step"] =
        steps > 0 ? static_cast<double>(directAllocations) / steps : 0;
    state.counters["allocations_with_time_tooltip"] = static_cast<double>(tooltipAllocations) / 20;
}

void BM_MoveStep(benchmark::State& state) {
    stepBench(state, Control::HitPart::Body, 1);
}
void BM_StartEdgeStep(benchmark::State& state) {
    stepBench(state, Control::HitPart::StartEdge, 2);
}
void BM_MidPointStep(benchmark::State& state) {
    stepBench(state, Control::HitPart::MidPoint, 2);
}

// findSnapFrame over the 10,000 objects against a bisect of plain copies of the same layers.
void BM_SnapSearch(benchmark::State& state) {
    Stack& s = stack();
    s.show(0);
    struct Span {
        int32_t start, end;
        std::vector<int32_t> points;
    };
    std::vector<std::vector<Span>> plain;
    for (const auto& layer : s.scene().layers) {
        plain.emplace_back();
        for (const auto& object : layer->objects) {
            Span span{object->start, object->end, {}};
            for (int32_t boundary : object->boundaries)
                span.points.push_back(object->start + boundary);
            plain.back().push_back(std::move(span));
        }
    }
    const int64_t limit = s.area().snapDistance();
    const auto bisect = [&](int64_t f) {
        int64_t best = limit, result = limit;
        const auto consider = [&](int64_t point) {
            if (std::abs(point - f) < best) {
                best = std::abs(point - f);
                result = point - f;
            }
        };
        for (const auto& layer : plain) {
            if (best <= 0)
                break;
            auto it = std::lower_bound(layer.begin(), layer.end(), f - best,
                                       [](const Span& span, int64_t frame) { return span.end < frame; });
            for (; it != layer.end() && it->start <= f + best; ++it) {
                consider(it->start);
                for (int32_t point : it->points)
                    consider(point);
                consider(int64_t{it->end} + 1);
            }
        }
        return result;
    };
    Bench::Latencies measured, baseline;
    int64_t sink = 0;
    for (auto _ : state)
        for (int i = 0; i < 200; ++i) {
            // Frames between points, so that every layer is searched.
            const int64_t f = 1000 + (i * 37) % 8000 / 100 * 100 + 95;
            Bench::timedOnThread(measured,
                                 [&] { sink += s.area().findSnapFrame(f, limit, true, false, false); });
            Bench::timedOnThread(baseline, [&] { sink += bisect(f); });
        }
    benchmark::DoNotOptimize(sink);
    Bench::report(state, measured, baseline);
}

// Scene::moveLayer by one and refreshAll, against a full repaint of the window.
void BM_LayerMove(benchmark::State& state) {
    Stack& s = stack();
    s.show(0);
    Bench::Latencies measured, baseline;
    for (auto _ : state)
        for (int i = 0; i < 20; ++i) {
            const int from = i % 2 == 0 ? 10 : 11, to = i % 2 == 0 ? 11 : 10;
            Bench::timedOnThread(measured, [&] {
                {
                    Edit::EditScope scope = Edit::EditService::Get()->beginEdit();
                    scope.scene->moveLayer(from, to);
                    scope.updateLayerObject = true;
                }
                s.timeline->refreshAll();
            });
            Bench::timedOnThread(baseline, [&] { s.timeline->procPaint(); });
        }
    Bench::report(state, measured, baseline);
}

} // namespace

BENCHMARK(BM_MoveStep)->Unit(benchmark::kMicrosecond)->Iterations(1);
BENCHMARK(BM_StartEdgeStep)->Unit(benchmark::kMicrosecond)->Iterations(1);
BENCHMARK(BM_MidPointStep)->Unit(benchmark::kMicrosecond)->Iterations(1);
BENCHMARK(BM_SnapSearch)->Unit(benchmark::kMicrosecond)->Iterations(3);
BENCHMARK(BM_LayerMove)->Unit(benchmark::kMicrosecond)->Iterations(3);
