// The object area on a real X server (a private Xvfb, see tests/x11-run) with XTest input: a body drag
// across a layer, a Shift edge drag that moves the whole object, and a press without a move; each drag
// is one undo step that gives the scene back, the press none. Files dragged in from another X client
// (XDND) become objects where they are dropped. A general plug-in (the test plug-in library) asks the
// timeline for the layer and frame under the pointer and under a screen point, and scrolls it.

#include "component/ComponentWiring.h"
#include "component/timeline/EditComponent.h"
#include "component/timeline/EditLayerObjectControl.h"
#include "core/file/File.h"
#include "edit/EditService.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "edit/undo/UndoService.h"
#include "effect/EffectService.h"
#include "plugin/ModuleService.h"
#include "plugin/PluginAbi.h"
#include "plugin/common/CommonPluginService.h"
#include "tests/core/TempFolder.h"
#include "tests/window/MainWindowX11Kit.h"
#include "tests/window/XTestKit.h"
#include "tests/window/XdndSourceKit.h"
#include "window/WindowMouseService.h"

#include <X11/keysym.h>
#include <dlfcn.h>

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
        EXPECT_TRUE(settle());
    }
    void press(bool down) {
        X::button(down);
        EXPECT_TRUE(settle());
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
            EXPECT_TRUE(settle());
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
    EXPECT_TRUE(settle());
    dragTo(181, 1);
    X::keysym(XK_Shift_L, false);
    EXPECT_TRUE(settle());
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
            EXPECT_TRUE(settle());
            EXPECT_FALSE(timeline_->objectArea->savedValid);
            continue;
        }
        source.drop();
        ASSERT_TRUE(pumpUntil([&] {
            source.poll();
            return !source.finished.empty();
        }));
        EXPECT_EQ(source.finished.back().accepted, c.taken);
        EXPECT_TRUE(settle());
    }
    for (int32_t layer : {1, 2}) {
        ASSERT_EQ(scene().getLayer(layer).objects.size(), 1u) << layer;
        EXPECT_EQ(scene().getLayer(layer).objects.front()->start, 100);
    }
    EXPECT_TRUE(scene().getLayer(3).objects.empty());
}

// The test plug-in library loaded by the plug-in service, as the program loads it; the test calls its
// edit handle as the plug-in would.
class TimelinePluginOnX11 : public TimelineEditOnX11 {
protected:
    void windowGoing() override {
        plugins_.reset();
        trust_.reset();
        TimelineEditOnX11::windowGoing();
    }
    void loadPlugin() {
        trust_.emplace(System::FileName("%AppData%").str() + "/module.ini",
                       [](const Plugin::ModuleService::Question&) -> std::optional<int> { return 0; });
        const std::string folder = std::string(TEST_GENERAL_PLUGINS) + "/sample";
        plugins_.emplace(folder);
        // The service holds the library open; this hold only finds it.
        void* library = dlopen((folder + "/sample.tvx2").c_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(library, nullptr);
        auto handleOf = reinterpret_cast<Plugin::EDIT_HANDLE* (*)()>(dlsym(library, "TestHandle"));
        ASSERT_NE(handleOf, nullptr);
        handle_ = handleOf();
        dlclose(library);
        ASSERT_NE(handle_, nullptr);
    }

    struct Query {
        bool byPoint = false;
        int32_t x = 0, y = 0; // a screen point, for pos_to_layer_frame
        bool inside = false;
        int32_t layer = -1, frame = -1;
    };
    // One edit section asking the question.
    Query ask(Query query) {
        const bool ran =
            handle_->call_edit_section_param(&query, [](void* param, Plugin::EDIT_SECTION* edit) {
                Query& q = *static_cast<Query*>(param);
                q.inside = q.byPoint ? edit->pos_to_layer_frame(q.x, q.y, &q.layer, &q.frame)
                                     : edit->get_mouse_layer_frame(&q.layer, &q.frame);
            });
        EXPECT_TRUE(ran);
        return query;
    }
    // The pointer to a client point of the main window, once the router has seen it arrive there.
    void moveToClient(int32_t x, int32_t y) {
        const Platform::WindowPoint origin = hwnd().native().position();
        X::moveTo(origin.x + x, origin.y + y);
        ASSERT_TRUE(pumpUntil([&] {
            const Window::LPARAM l = Window::WindowMouseService::Get()->lastMouseMove;
            return l != -1 && static_cast<int16_t>(l & 0xFFFF) == x &&
                   static_cast<int16_t>((l >> 16) & 0xFFFF) == y;
        }));
    }

    std::optional<Plugin::ModuleService> trust_;
    std::optional<System::Singleton<Plugin::CommonPluginService>::Holder> plugins_;
    Plugin::EDIT_HANDLE* handle_ = nullptr;
};

TEST_F(TimelinePluginOnX11, APluginReadsTheLayerAndFrameUnderThePointerFromTheScrolledZoomedView) {
    ASSERT_NO_FATAL_FAILURE(loadPlugin());
    // Objects far enough down and along that the view can scroll to layer 3, frame 240.
    add(40, 0, 4999);
    timeline_->applyFrameZoom(25000); // 2.5 pixels a frame
    timeline_->refreshAll();
    struct Display {
        int32_t layer, frame;
    } display{3, 240};
    ASSERT_TRUE(handle_->call_edit_section_param(&display, [](void* param, Plugin::EDIT_SECTION* edit) {
        const Display& d = *static_cast<Display*>(param);
        edit->set_display_layer_frame(d.layer, d.frame);
    }));
    ASSERT_EQ(scene().displayLayer, 3);
    ASSERT_EQ(scene().displayFrame, 240);
    ASSERT_EQ(scene().displayZoom.get(), 25000);

    // Offsets from the object area's top-left corner in pixels; the answers worked by hand from the
    // view: layer 3 + whole rows down (a part row above rounds to 0), frame 240 + pixels / 2.5 (toward
    // zero), each at least 0.
    const Window::Rect area = timeline_->objectArea->fullRect;
    const int32_t row = timeline_->layerHeight;
    ASSERT_GT(row, 6);
    struct Case {
        const char* where;
        int32_t dx, dy;
        bool inside;
        int32_t layer, frame;
    };
    const Case pointed[] = {
        {"over the layer headers", -30, row + 3, false, 4, 228},
        {"over the time ruler", 50, -5, false, 3, 260},
        {"in the object area", 37, 2 * row + 5, true, 5, 254},
    };
    for (const Case& c : pointed) {
        SCOPED_TRACE(c.where);
        ASSERT_NO_FATAL_FAILURE(moveToClient(area.x + c.dx, area.y + c.dy));
        const Query answer = ask({});
        EXPECT_EQ(answer.inside, c.inside);
        EXPECT_EQ(answer.layer, c.layer);
        EXPECT_EQ(answer.frame, c.frame);
    }
    // Off the timeline the answer stays the last point the timeline saw.
    const Platform::WindowSize size = hwnd().native().size();
    const Window::Rect& client = timeline_->clientRect;
    ASSERT_GT(size.width, client.x + client.width + 10);
    ASSERT_NO_FATAL_FAILURE(moveToClient(client.x + client.width + 5, client.y + 20));
    const Query stays = ask({});
    EXPECT_TRUE(stays.inside);
    EXPECT_EQ(stays.layer, 5);
    EXPECT_EQ(stays.frame, 254);

    // A screen point is taken into the window first.
    const Case placed[] = {
        pointed[0],
        pointed[1],
        pointed[2],
        {"far up and left", -1000, -1000, false, 0, 0},
        {"right of the object area", area.width + 2, row, false, 4, 240 + (area.width + 2) * 2 / 5},
    };
    const Platform::WindowPoint origin = hwnd().native().position();
    for (const Case& c : placed) {
        SCOPED_TRACE(c.where);
        Query query;
        query.byPoint = true;
        query.x = origin.x + area.x + c.dx;
        query.y = origin.y + area.y + c.dy;
        const Query answer = ask(query);
        EXPECT_EQ(answer.inside, c.inside);
        EXPECT_EQ(answer.layer, c.layer);
        EXPECT_EQ(answer.frame, c.frame);
    }
}

} // namespace
