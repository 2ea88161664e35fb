// The object list, the footer and the object menu of the timeline, in one run:
// - the object list's update on a cursor move over 100 layers of 100 objects each (10,000 objects, every
//   layer covered at both cursor frames, so the rows are rebound) against a plain loop calling
//   Edit::LayerObjectList::findObjectAt for each layer (target within 2); the window is hidden, so the
//   rows are bound and not painted; "painted_us" is the same update with the 100 rows painted.
//   "allocations_per_rebind" counts a rebind after the first (0 expected).
// - the footer's update on a cursor event (the time texts and both formats expanded) against
//   snprintf of the same four values (target within 2); "with_footer_us" adds the hand-over to the
//   main window's footer, which lays out and repaints the changed text. "allocations_unchanged" counts
//   an event that changes nothing (0 expected).
// - building and filling the object menu without showing it against a Window::PopupMenu filled with the
//   same number of plain items (target within 2).

#include "DockBuiltin.h"
#include "Latencies.h"
#include "MainWindowServices.h"
#include "component/ComponentWiring.h"
#include "component/timeline/EditComponent.h"
#include "component/timeline/EditLayerObjectControl.h"
#include "component/timeline/ObjectListComponent.h"
#include "component/timeline/StatusComponent.h"
#include "core/app/EventService.h"
#include "edit/EditService.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "edit/undo/UndoService.h"
#include "effect/EffectService.h"
#include "effect/input/FigureLoad.h"
#include "tests/core/AllocationCount.h"
#include "window/dock/DockLayout.h"
#include "window/popup/Menu.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string_view>
#include <utility>

namespace {

constexpr int kLayers = 100;
constexpr int kPerLayer = 100;
constexpr int kRounds = 400;

struct Stack {
    Bench::MainWindowServices window{"offscreen", 1920, 1080, true};
    System::Singleton<Event::EventService>::Holder events;
    System::Singleton<Effect::EffectService>::Holder effects;
    System::Singleton<Undo::UndoService>::Holder undo{std::make_shared<System::IniFile>()};
    System::Singleton<Edit::EditService>::Holder edit;
    Component::ComponentWiring wiring;
    std::unique_ptr<Component::EditComponent> timeline;
    std::unique_ptr<Component::ObjectListComponent> list;

    Stack() {
        {
            Edit::EditScope scope = Edit::EditService::Get()->beginEdit();
            for (int layer = 0; layer < kLayers; ++layer)
                for (int i = 0; i < kPerLayer; ++i)
                    scope.scene->createObject(Effect::FigureLoad::kName, layer, i * 100, i * 100 + 99);
            scope.updateLayerObject = true;
        }
        timeline = std::make_unique<Component::EditComponent>();
        timeline->clientRect = {0, 0, 1920, 600};
        timeline->procMove();
        list = std::make_unique<Component::ObjectListComponent>(Bench::dockBuiltin("Window.object.list"));
        list->clientRect = {0, 0, 400, 1080};
        list->procMove();
    }
    Edit::Scene& scene() { return *Edit::EditService::Get()->getCurrentScene(); }
};

Stack& stack() {
    static Stack* instance = new Stack();
    return *instance;
}

void BM_ObjectListCursorMove(benchmark::State& state) {
    Stack& s = stack();
    Edit::Scene& scene = s.scene();
    Bench::Latencies update, plain, painted;
    uint64_t allocations = 0;
    int rebinds = 0;
    for (auto _ : state) {
        s.list->layout.hide = 1;
        for (int round = 0; round < kRounds; ++round) {
            scene.cursorFrame = 5000 + (round % 2) * 50;
            uint64_t made = 0;
            Bench::timedOnThread(update, [&] {
                const uint64_t before = Test::allocationCount();
                s.list->rebuild();
                made = Test::allocationCount() - before;
            });
            if (round > 0) {
                allocations += made;
                ++rebinds;
            }
            std::size_t found = 0;
            Bench::timedOnThread(plain, [&] {
                for (int layer = 0; layer <= scene.lastLayer; ++layer)
                    found += scene.layers[static_cast<std::size_t>(layer)]->findObjectAt(scene.cursorFrame)
                                 ? 1
                                 : 0;
            });
            benchmark::DoNotOptimize(found);
        }
        s.list->layout.hide = 0;
        for (int round = 0; round < 40; ++round) {
            scene.cursorFrame = 5000 + (round % 2) * 50;
            Bench::timedOnThread(painted, [&] { s.list->rebuild(); });
        }
    }
    Bench::report(state, update, plain);
    state.counters["rows"] = static_cast<double>(s.list->list.items.size());
    state.counters["painted_us"] = painted.percentile(0.5);
    state.counters["allocations_per_rebind"] = rebinds > 0 ? static_cast<double>(allocations) / rebinds : 0;
}

void BM_FooterCursorEvent(benchmark::State& state) {
    Stack& s = stack();
    Edit::Scene& scene = s.scene();
    Component::StatusComponent status;
    status.formatLeft = "{SceneName}  {Resolution}  {FrameRate}  {SamplingRate}";
    status.formatRight = "{CurrentTime} / {TotalTime}  [{CurrentFrame}/{TotalFrame}]";
    status.updateSceneText();
    Bench::Latencies update, plain, withFooter;
    char buffer[128];
    uint64_t unchanged = 0;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            scene.cursorFrame = 1000 + round;
            Bench::timedOnThread(update, [&] {
                status.updateTimeText();
                status.expandFooter();
            });
            Bench::timedOnThread(plain, [&] {
                const double now =
                    static_cast<double>(scene.cursorFrame) * scene.videoScale / scene.videoRate;
                const double total =
                    static_cast<double>(scene.lastFrame + 1) * scene.videoScale / scene.videoRate;
                std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d.%02d / %02d:%02d:%02d.%02d [%d/%d]",
                              static_cast<int>(now / 3600), static_cast<int>(now / 60) % 60,
                              static_cast<int>(now) % 60, static_cast<int>(now * 100) % 100,
                              static_cast<int>(total / 3600), static_cast<int>(total / 60) % 60,
                              static_cast<int>(total) % 60, static_cast<int>(total * 100) % 100,
                              scene.cursorFrame + 1, scene.lastFrame + 1);
                benchmark::DoNotOptimize(buffer);
            });
            scene.cursorFrame = 3000 + round;
            Bench::timedOnThread(withFooter, [&] { status.checkTimeChange(scene.cursorFrame); });
            const uint64_t before = Test::allocationCount();
            status.checkTimeChange(scene.cursorFrame);
            unchanged += Test::allocationCount() - before;
        }
    }
    Bench::report(state, update, plain);
    state.counters["with_footer_us"] = withFooter.percentile(0.5);
    state.counters["allocations_unchanged"] = static_cast<double>(unchanged);
}

void BM_ObjectMenu(benchmark::State& state) {
    Stack& s = stack();
    Edit::Scene& scene = s.scene();
    const std::shared_ptr<Edit::Object> clicked = scene.getLayer(10).objects[10];
    Edit::EditService::Get()->selectObject(clicked, false);
    Bench::Latencies menu, plain;
    std::size_t items = 0;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            Bench::timedOnThread(menu, [&] {
                Window::PopupMenu popup;
                s.timeline->objectArea->fillObjectMenu(popup, 10, 1010, 1010, clicked, -1);
                items = popup.menu()->size();
                benchmark::DoNotOptimize(popup.menu());
            });
            Bench::timedOnThread(plain, [&] {
                Window::PopupMenu popup;
                for (std::size_t i = 0; i < items; ++i)
                    popup.insertItem("項目", [] {});
                benchmark::DoNotOptimize(popup.menu());
            });
        }
    }
    Bench::report(state, menu, plain);
    state.counters["items"] = static_cast<double>(items);
}

} // namespace

BENCHMARK(BM_ObjectListCursorMove)->Unit(benchmark::kMicrosecond)->Iterations(1);
BENCHMARK(BM_FooterCursorEvent)->Unit(benchmark::kMicrosecond)->Iterations(1);
BENCHMARK(BM_ObjectMenu)->Unit(benchmark::kMicrosecond)->Iterations(1);
