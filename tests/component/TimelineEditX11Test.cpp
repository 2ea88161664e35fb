// The object area on a real X server (a private Xvfb, see tests/x11-run) with XTest input: a body drag
// across a layer, a Shift edge drag that moves the whole object, and a press without a move; each drag
// is one undo step that gives the scene back, the press none. Files dragged in from another X client
// (XDND) become objects where they are dropped.

#include "component/ComponentWiring.h"
#include "component/timeline/EditComponent.h"
#include "component/timeline/EditLayerObjectControl.h"
#include "edit/EditService.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "edit/undo/UndoService.h"
#include "effect/EffectService.h"
#include "tests/core/TempFolder.h"
#include "tests/window/MainWindowX11Kit.h"
#include "tests/window/XTestKit.h"
#include "tests/window/XdndSourceKit.h"

#include <X11/keysym.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <tuple>

namespace {

using namespace std::chrono_literals;
namespace X = Test::XTest;

class TimelineEditOnX11 : public Test::MainWindowX11Kit {
protected:
    void windowMade() override {
        effects_.emplace();
        undo_.emplace(std::make_shared<System::IniFile>());
        edit_.emplace();
        wiring_.emplace();
        Edit::EditService::Get()->settings.layerObjectMoveSnap = 0;
        timeline_ = std::make_unique<Component::EditComponent>();
        timeline_->clientRect = {0, 0, 900, 400};
        timeline_->procMove();
        scene().displayZoom = 10000;
        timeline_->refreshAll();
    }
    void windowGoing() override {
        timeline_.reset();
        wiring_.reset();
        edit_.reset();
        undo_.reset();
        effects_.reset();
    }

    Edit::Scene& scene() { return *Edit::EditService::Get()->getCurrentScene(); }
    std::shared_ptr<Edit::Object> add(int32_t layer, int32_t start, int32_t end) {
        Edit::EditScope scope = Edit::EditService::Get()->beginEdit();
        std::shared_ptr<Edit::Object> object = scope.scene->createEmptyObject(layer, start, end);
        scope.updateLayerObject = true;
        return object;
    }
    // The pointer to the left edge of a frame in a layer's row.
    void pointTo(int64_t frame, int32_t layer) {
        const Platform::WindowPoint origin = hwnd().native().position();
        const Window::Rect& area = timeline_->objectArea->fullRect;
        X::moveTo(origin.x + area.x + static_cast<int32_t>(timeline_->frameToX(frame)),
                  origin.y + area.y + layer * timeline_->layerHeight + timeline_->layerHeight / 2);
        pumpFor(40ms);
    }
    void press(bool down) {
        X::button(down);
        pumpFor(40ms);
    }
    // A drag from one point to another in four steps.
    void dragTo(int64_t frame, int32_t layer) {
        press(true);
        int32_t x = 0, y = 0;
        X::pointer(x, y);
        const Platform::WindowPoint origin = hwnd().native().position();
        const Window::Rect& area = timeline_->objectArea->fullRect;
        const int32_t tx = origin.x + area.x + static_cast<int32_t>(timeline_->frameToX(frame));
        const int32_t ty = origin.y + area.y + layer * timeline_->layerHeight + timeline_->layerHeight / 2;
        for (int i = 1; i <= 4; ++i) {
            X::moveTo(x + (tx - x) * i / 4, y + (ty - y) * i / 4);
            pumpFor(25ms);
        }
        press(false);
    }
    std::size_t steps() { return scene().undoHistory.steps.size(); }
    using Frames = std::tuple<int32_t, int32_t, int32_t>;
    static Frames framesOf(const Edit::Object& o) { return {o.layerIndex, o.start, o.end}; }

    std::optional<System::Singleton<Effect::EffectService>::Holder> effects_;
    std::optional<System::Singleton<Undo::UndoService>::Holder> undo_;
    std::optional<System::Singleton<Edit::EditService>::Holder> edit_;
    std::optional<Component::ComponentWiring> wiring_;
    std::unique_ptr<Component::EditComponent> timeline_;
};

TEST_F(TimelineEditOnX11, DragsAreOneUndoStepEachAndAPressAloneNone) {
    std::shared_ptr<Edit::Object> object = add(0, 100, 199);
    add(2, 0, 50);
    timeline_->refreshAll();

    pointTo(150, 0);
    press(true);
    press(false);
    EXPECT_EQ(steps(), 0u);

    pointTo(150, 0);
    dragTo(200, 1);
    EXPECT_EQ(framesOf(*object), Frames(1, 150, 249));
    ASSERT_EQ(steps(), 1u);

    // Shift on the start edge moves the whole object so that its start follows the pointer.
    pointTo(151, 1);
    X::keysym(XK_Shift_L, true);
    pumpFor(30ms);
    dragTo(181, 1);
    X::keysym(XK_Shift_L, false);
    pumpFor(30ms);
    EXPECT_EQ(framesOf(*object), Frames(1, 180, 279));
    ASSERT_EQ(steps(), 2u);

    Undo::UndoService::Get()->undo();
    EXPECT_EQ(framesOf(*object), Frames(1, 150, 249));
    Undo::UndoService::Get()->undo();
    EXPECT_EQ(framesOf(*object), Frames(0, 100, 199));
}

TEST_F(TimelineEditOnX11, FilesDraggedFromAnotherClientBecomeObjectsWhereDropped) {
    ::Test::TempFolder folder;
    for (const char* name : {"a.txt", "b.txt", "notes.xyz"})
        std::ofstream(folder / name) << "text";
    const struct {
        std::string uris;
        bool taken;
    } cases[] = {
        {"file://" + (folder / "notes.xyz") + "\r\n", false},
        {"file://" + (folder / "a.txt") + "\r\nfile://" + (folder / "b.txt") + "\r\n", true},
    };
    const Window::Rect& area = timeline_->objectArea->fullRect;
    const Platform::WindowPoint origin = hwnd().native().position();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uris);
        ::Test::Xdnd::Source source({"text/uri-list"}, c.uris);
        ASSERT_TRUE(source.ready());
        source.enter(xid(hwnd()));
        source.position(origin.x + area.x + static_cast<int32_t>(timeline_->frameToX(100)),
                        origin.y + area.y + timeline_->layerHeight + timeline_->layerHeight / 2);
        ASSERT_TRUE(pumpUntil([&] {
            source.poll();
            return !source.statuses.empty();
        }));
        EXPECT_EQ(source.statuses.back().accepted, c.taken);
        EXPECT_EQ(timeline_->objectArea->savedValid, c.taken) << "the guide line shows an accepted drag";
        if (!c.taken) {
            // Let go over the refusal, a drop would say in a box that nothing reads the file.
            source.leave();
            pumpFor(50ms);
            EXPECT_FALSE(timeline_->objectArea->savedValid);
            continue;
        }
        source.drop();
        ASSERT_TRUE(pumpUntil([&] {
            source.poll();
            return !source.finished.empty();
        }));
        EXPECT_EQ(source.finished.back().accepted, c.taken);
        pumpFor(50ms);
    }
    for (int32_t layer : {1, 2}) {
        ASSERT_EQ(scene().getLayer(layer).objects.size(), 1u) << layer;
        EXPECT_EQ(scene().getLayer(layer).objects.front()->start, 100);
    }
    EXPECT_TRUE(scene().getLayer(3).objects.empty());
}

} // namespace
