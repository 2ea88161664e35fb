// The input router with message records and a fake clock: targets on two stand-in windows (handles
// only compared, never used), messages handed to its dispatcher as the window class would.

#include "window/WindowMouseService.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Window;
using Service = WindowMouseService;

std::vector<std::string> calls;

class Target : public WindowMouse {
public:
    Target(const char* name, WindowHandle* host, Rect rect, int32_t depth = 0)
        : WindowMouse(host, &rect_, depth), name_(name), rect_(rect) {}

    void procMouseMove(int32_t x, int32_t y) override { record("move", x, y); }
    void procMouseDrag(int32_t x, int32_t y) override { record("drag", x, y); }
    void procMouseEnter() override { record("enter"); }
    void procMouseLeave() override { record("leave"); }
    void procLButtonDown(int32_t x, int32_t y) override {
        record("ldown", x, y);
        if (startsDrag)
            router->beginDrag(x, y);
        if (nested)
            nested();
    }
    void procLButtonUp(int32_t x, int32_t y) override { record("lup", x, y); }
    void procRButtonDown(int32_t x, int32_t y) override { record("rdown", x, y); }
    void procRButtonUp(int32_t x, int32_t y) override { record("rup", x, y); }
    void procDragCancel() override { record("cancel"); }
    void procMouseWheel(int32_t, int32_t, int32_t delta) override { record("wheel", delta); }
    bool procKeyDown(int32_t key) override {
        record("key", key);
        return true;
    }
    bool procChar(char32_t c) override {
        record("char", static_cast<int32_t>(c));
        return true;
    }
    void procKillFocus(WindowMouse*) override { record("killfocus"); }

    bool startsDrag = false;
    std::function<void()> nested;

private:
    void record(const char* what) { calls.push_back(name_ + "." + what); }
    void record(const char* what, int32_t a) {
        calls.push_back(name_ + "." + what + " " + std::to_string(a));
    }
    void record(const char* what, int32_t a, int32_t b) {
        calls.push_back(name_ + "." + what + " " + std::to_string(a) + "," + std::to_string(b));
    }

    std::string name_;
    Rect rect_;
};

class RouterTest : public ::testing::Test {
protected:
    void SetUp() override {
        calls.clear();
        System::Singleton<Service>::acquire();
        router().tickCount = [this] { return clock; };
        router().screenToClient = [](WindowHandle*, POINT pt) { return pt; };
        router().keyQueued = nullptr;
        router().keyDown = nullptr;
        router().doubleClickTime = 500;
        router().dragWidth = 4;
        router().dragHeight = 4;
    }
    void TearDown() override {
        targets.clear();
        System::Singleton<Service>::release();
    }

    Service& router() { return *Service::Get(); }
    Target& add(const char* name, Rect rect, int32_t depth = 0, WindowHandle* host = nullptr) {
        targets.push_back(std::make_unique<Target>(name, host ? host : windowA, rect, depth));
        return *targets.back();
    }
    bool send(uint32_t message, int32_t x = 0, int32_t y = 0, WPARAM wParam = 0,
              WindowHandle* hwnd = nullptr) {
        return router().dispatcher(hwnd ? hwnd : windowA, message, wParam, makeLParam(x, y));
    }

    int storage[2] = {};
    WindowHandle* windowA = reinterpret_cast<WindowHandle*>(&storage[0]);
    WindowHandle* windowB = reinterpret_cast<WindowHandle*>(&storage[1]);
    uint32_t clock = 10000;
    std::vector<std::unique_ptr<Target>> targets;
};

TEST_F(RouterTest, MovesEnterLeaveAndGoToTheDeepestThenNearestTarget) {
    add("panel", {0, 0, 200, 200}, 1);
    add("left", {10, 10, 50, 50}, 2);
    add("right", {40, 10, 50, 50}, 2);
    add("hidden", {0, 0, 200, 200}, 9).visible = false;
    add("other", {0, 0, 200, 200}, 9, windowB);
    send(WM_MOUSEMOVE, 100, 150);
    send(WM_MOUSEMOVE, 45, 20); // both overlap; left's centre (35,35) is 25 away, right's (65,35) 35
    send(WM_MOUSEMOVE, 80, 20);
    send(WM_MOUSELEAVE);
    EXPECT_EQ(calls, (std::vector<std::string>{"panel.enter", "panel.move 100,150", "panel.leave",
                                               "left.enter", "left.move 35,10", "left.leave", "right.enter",
                                               "right.move 40,10", "right.leave"}));
    EXPECT_EQ(router().hoverTarget, nullptr);
}

TEST_F(RouterTest, DisabledTargetOnTopBlocksThePoint) {
    add("below", {0, 0, 100, 100}, 1);
    add("disabled", {0, 0, 50, 50}, 2).enabled = false;
    send(WM_LBUTTONDOWN, 10, 10);
    send(WM_LBUTTONUP, 10, 10);
    send(WM_MOUSEMOVE, 70, 70);
    EXPECT_EQ(calls, (std::vector<std::string>{"below.enter", "below.move 70,70"}));
}

struct DragCase {
    const char* name;
    int32_t dx;
    uint32_t after; // ms since the press
    bool drags;
};

constexpr DragCase kDrags[] = {
    {"SmallMoveSoonDoesNotDrag", 2, 100, false},
    {"SmallMoveLateDrags", 2, 600, true},
    {"MoveAtThresholdDrags", 4, 100, true},
};

class DragTest : public RouterTest, public ::testing::WithParamInterface<DragCase> {};

TEST_P(DragTest, StartsPastTheThresholdOrTheDoubleClickTime) {
    Target& target = add("t", {100, 100, 100, 100});
    target.startsDrag = true;
    send(WM_MOUSEMOVE, 110, 120);
    EXPECT_TRUE(send(WM_LBUTTONDOWN, 110, 120));
    clock += GetParam().after;
    calls.clear();
    send(WM_MOUSEMOVE, 110 + GetParam().dx, 120);
    if (GetParam().drags)
        EXPECT_EQ(calls, (std::vector<std::string>{"t.drag " + std::to_string(GetParam().dx) + ",0"}));
    else
        EXPECT_TRUE(calls.empty());
    calls.clear();
    send(WM_LBUTTONUP, 300, 300); // outside: still the pressed target's, in its own coordinates
    EXPECT_EQ(calls, (std::vector<std::string>{"t.lup 200,200", "t.cancel"}));
    EXPECT_EQ(router().pressedTarget, nullptr);
    EXPECT_FALSE(router().dragMode);
}

INSTANTIATE_TEST_SUITE_P(Cases, DragTest, ::testing::ValuesIn(kDrags),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RouterTest, SamePointPressesWithinTheTimeAreADoubleClick) {
    add("t", {0, 0, 100, 100});
    send(WM_LBUTTONDOWN, 10, 10);
    send(WM_LBUTTONUP, 10, 10);
    clock += 200;
    send(WM_LBUTTONDOWN, 10, 10);
    EXPECT_TRUE(router().doubleClick);
    send(WM_LBUTTONUP, 10, 10);
    clock += 200;
    send(WM_LBUTTONDOWN, 11, 10);
    EXPECT_FALSE(router().doubleClick);
    send(WM_LBUTTONUP, 11, 10);
    clock += 600;
    send(WM_LBUTTONDOWN, 11, 10);
    EXPECT_FALSE(router().doubleClick);
}

TEST_F(RouterTest, WheelKeepsItsFirstTargetUntilItRests) {
    Target& outer = add("outer", {0, 0, 200, 200}, 1);
    Target& list = add("list", {0, 0, 100, 100}, 2);
    outer.takesWheel = list.takesWheel = true;
    const WPARAM notch = WPARAM(uint16_t(-120)) << 16;
    send(WM_MOUSEWHEEL, 150, 150, notch);
    clock += 100;
    send(WM_MOUSEWHEEL, 50, 50, notch); // the list is under the pointer, the outer panel still scrolls
    clock += 600;
    send(WM_MOUSEWHEEL, 50, 50, notch);
    EXPECT_EQ(calls, (std::vector<std::string>{"outer.wheel -120", "outer.wheel -120", "list.wheel -120"}));
}

TEST_F(RouterTest, KeysGoToTheFocusOrTheShortcutsAndQueuedRepeatsAreDropped) {
    Target& field = add("field", {0, 0, 100, 100});
    std::vector<int32_t> shortcuts;
    router().shortcut = [&](WindowHandle*, int32_t key) {
        shortcuts.push_back(key);
        return true;
    };
    bool queued = false;
    router().keyQueued = [&](int32_t) { return queued; };
    EXPECT_TRUE(send(WM_KEYDOWN, 0, 0, 'A'));
    router().setFocus(&field);
    EXPECT_TRUE(send(WM_KEYDOWN, 0, 0, 'B'));
    EXPECT_TRUE(router().dispatcher(windowA, WM_CHAR, 'b', 0));
    queued = true;
    EXPECT_FALSE(send(WM_KEYDOWN, 0, 0, 'B'));
    queued = false;
    send(WM_LBUTTONDOWN, 150, 150); // a press elsewhere takes the focus away
    EXPECT_FALSE(router().dispatcher(windowA, WM_CHAR, 'c', 0));
    EXPECT_EQ(shortcuts, (std::vector<int32_t>{'A'}));
    EXPECT_EQ(calls, (std::vector<std::string>{"field.key 66", "field.char 98", "field.killfocus"}));
    EXPECT_FALSE(field.focused);
}

TEST_F(RouterTest, AltWheelLeavesTheMenuBarClosed) {
    router().shortcut = [](WindowHandle*, int32_t) { return false; };
    EXPECT_FALSE(send(WM_SYSKEYDOWN, 0, 0, 0x12));
    send(WM_MOUSEWHEEL, 10, 10, WPARAM(120) << 16);
    EXPECT_TRUE(send(WM_SYSKEYUP, 0, 0, 0x12));
}

TEST_F(RouterTest, RightPressThatMovesFocusOpensNoMenu) {
    Target& field = add("field", {0, 0, 100, 100});
    Target& list = add("list", {100, 0, 100, 100});
    list.takesRightButton = true;
    router().setFocus(&field);
    send(WM_RBUTTONDOWN, 150, 10);
    EXPECT_TRUE(send(WM_RBUTTONUP, 150, 10)); // taken: no WM_CONTEXTMENU follows
    send(WM_RBUTTONDOWN, 150, 10);
    EXPECT_FALSE(send(WM_RBUTTONUP, 150, 10));
}

TEST_F(RouterTest, AltLeftClickActsAsRightWithTheSetting) {
    Target& target = add("t", {0, 0, 100, 100});
    target.takesRightButton = true;
    router().keyDown = [](int32_t key) { return key == 0x12; };
    send(WM_LBUTTONDOWN, 10, 10);
    send(WM_LBUTTONUP, 10, 10);
    router().altLeftClickToRightClick = true;
    clock += 1000;
    send(WM_LBUTTONDOWN, 10, 10);
    EXPECT_EQ(calls, (std::vector<std::string>{"t.enter", "t.move 10,10", "t.ldown 10,10", "t.rdown 10,10"}));
}

TEST_F(RouterTest, NestedLoopInAHandlerReachesNoTarget) {
    Target& button = add("button", {0, 0, 100, 100});
    Target& other = add("other", {100, 0, 100, 100});
    router().setFocus(&other);
    button.nested = [&] {
        // A popup menu's or a modal box's loop, run from the press handler.
        send(WM_MOUSEMOVE, 150, 10);
        send(WM_LBUTTONDOWN, 150, 10);
        send(WM_KEYDOWN, 0, 0, 'X');
        router().dispatcher(windowA, WM_CHAR, 'x', 0);
        send(WM_MOUSEMOVE, 10, 10, 0, windowB);
    };
    send(WM_LBUTTONDOWN, 10, 10);
    EXPECT_EQ(calls, (std::vector<std::string>{"button.enter", "button.move 10,10", "other.killfocus",
                                               "button.ldown 10,10"}));
    send(WM_LBUTTONUP, 10, 10);
    calls.clear();
    send(WM_MOUSEMOVE, 20, 20); // the outer message has ended: targets are reached again
    send(WM_MOUSEMOVE, 150, 10);
    EXPECT_EQ(calls, (std::vector<std::string>{"button.move 20,20", "button.leave", "other.enter",
                                               "other.move 50,10"}));
}

TEST_F(RouterTest, RemovingATargetClearsEveryReference) {
    Target& target = add("t", {0, 0, 100, 100});
    target.takesWheel = true;
    target.startsDrag = true;
    send(WM_MOUSEWHEEL, 10, 10, WPARAM(120) << 16);
    router().setFocus(&target);
    send(WM_LBUTTONDOWN, 10, 10);
    ASSERT_EQ(router().pressedTarget, &target);
    targets.clear();
    const Service& r = router();
    for (WindowMouse* reference : {r.focusTarget, r.pressedTarget, r.hoverTarget, r.dropTarget,
                                   r.lastLeftPressTarget, r.lastWheelTarget})
        EXPECT_EQ(reference, nullptr);
    send(WM_MOUSEMOVE, 30, 30);
    send(WM_LBUTTONUP, 30, 30);
}

TEST_F(RouterTest, TargetsOutliveTheRouter) {
    Target& target = add("t", {0, 0, 100, 100});
    System::Singleton<Service>::release();
    EXPECT_EQ(target.router, nullptr);
    targets.clear();
    System::Singleton<Service>::acquire();
}

} // namespace
