// The input router with message records and a fake clock: targets on two stand-in windows (handles
// only compared, never used), messages handed to its dispatcher as the window class would.

#include "window/WindowMouseService.h"
#include "window/ModalLock.h"
#include "window/WindowProc.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace Window;
using Service = WindowMouseService;

// The log shared by the targets of a test, in the order they were called. It lives outside the
// fixture, so SetUp has to empty it.
std::vector<std::string> calls;

// Records each callback as its name, a dot, the event and the numbers passed. The public switches
// decide how it answers, so one class plays buttons, sliders, lists and text fields.
class Target : public WindowMouse {
public:
    // The base class is built before the rectangle member, so it may keep the address given here
    // but not read through it in its constructor. Tests can give the targets of both windows the
    // same depth.
    Target(const char* name, WindowHandle* host, Rect rect, int32_t depth = 0)
        : WindowMouse(host, &rect_, depth), name_(name), rect_(rect) {}

    void procMouseMove(int32_t x, int32_t y) override { record("move", x, y); }
    void procMouseDrag(int32_t x, int32_t y) override { record("drag", x, y); }
    void procMouseEnter() override { record("enter"); }
    void procMouseLeave() override { record("leave"); }
    // The drag begins before the nested code runs, so a loop opened from the handler finds a press
    // that is already being held.
    void procLButtonDown(int32_t x, int32_t y) override {
        record("ldown", x, y);
        if (startsDrag)
            router->beginDrag(x, y, dragCursor);
        if (nested)
            nested();
    }
    void procLButtonUp(int32_t x, int32_t y) override { record("lup", x, y); }
    void procRButtonDown(int32_t x, int32_t y) override { record("rdown", x, y); }
    void procRButtonUp(int32_t x, int32_t y) override { record("rup", x, y); }
    void procDragCancel() override { record("cancel"); }
    void procMouseWheel(int32_t, int32_t, int32_t delta) override { record("wheel", delta); }
    // Keys and characters are always taken, so a false from the dispatcher means that no target
    // was asked.
    bool procKeyDown(int32_t key) override {
        record("key", key);
        return true;
    }
    bool procChar(char32_t c) override {
        record("char", static_cast<int32_t>(c));
        return true;
    }
    void procKillFocus(WindowMouse*) override { record("killfocus"); }
    void procKeyRelease() override { record("release"); }
    // Accepting means marking the input context as associated and returning true. Otherwise the
    // context is left as it came.
    bool procFocusIme(ImeState& ime) override {
        record("ime");
        if (takesIme)
            ime.associated = true;
        return takesIme;
    }
    bool procDragOver(int32_t x, int32_t y, DropRecord&) override {
        record("over", x, y);
        return takesDrops;
    }
    // Accepts a drop just when it brings files.
    bool procDrop(int32_t x, int32_t y, DropRecord& drop) override {
        record("drop", x, y);
        return !drop.files.empty();
    }
    void procDragLeave() override { record("dragleave"); }
    // A null colour means the pick was cancelled. Two components are enough for the log, because
    // the test's screen stores the x and y of the pixel in them.
    void procPickColor(const std::array<uint8_t, 3>* colour) override {
        if (colour == nullptr)
            record("pick none");
        else
            record("pick", (*colour)[0], (*colour)[1]);
    }

    bool startsDrag = false;
    bool takesIme = false;
    Cursor dragCursor = Cursor::Arrow;
    std::function<void()> nested;

private:
    // Three overloads give entries such as "t.enter", "t.wheel -120" and "t.move 10,10", the forms
    // the expected lists are written in.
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

// Replaces the router's links to the desktop with lambdas over its own fields. A test moves the
// clock and the pointer by hand, and the results depend on no user setting.
class RouterTest : public ::testing::Test {
protected:
    void SetUp() override {
        calls.clear();
        System::Singleton<Service>::acquire();
        router().tickCount = [this] { return clock; };
        // Screen and client points are made equal, so messages that carry screen positions, such
        // as the wheel's, can use the same numbers as the others.
        router().screenToClient = [](WindowHandle*, POINT pt) { return pt; };
        // Without these two hooks no key counts as queued or as held; a test that needs either
        // puts in its own.
        router().keyQueued = nullptr;
        router().keyDown = nullptr;
        // Window A stands in for the main window, B for a popup or a dialog.
        router().shortcutWindow = [this](WindowHandle* hwnd) { return hwnd == windowA; };
        // The desktop stays out: the pointer is the test's, cursors are records of what showed.
        router().setCapture = nullptr;
        router().cursorPos = [this] { return pointer; };
        router().setCursorPos = [this](WindowHandle*, POINT pt) { pointer = pt; };
        // The colour encodes where it was read: red is x, green is y. Both are cut to 8 bits, so a
        // test has to keep its points below 256.
        router().screenPixel = [](POINT pt) {
            return std::optional<std::array<uint8_t, 3>>({uint8_t(pt.x), uint8_t(pt.y), 7});
        };
        router().grabPointer = nullptr;
        router().textInput = [this](bool on) { textInput = on; };
        router().foreground = nullptr;
        // The made-up handle is the record's id plus one, so that an id of 0 would not look like a
        // failed load.
        router().mouseCursor.load = [](const Service::MouseCursor::Record& record) {
            return reinterpret_cast<Platform::CursorHandle>(static_cast<intptr_t>(record.id + 1));
        };
        router().mouseCursor.show = [this](Platform::CursorHandle handle) { shown.push_back(handle); };
        // Fixed limits for the tests: 500 ms for a double click and 4 pixels for the start of a
        // drag.
        router().doubleClickTime = 500;
        router().dragWidth = 4;
        router().dragHeight = 4;
    }
    void TearDown() override {
        // The targets go first, while the router they are registered with still exists.
        targets.clear();
        System::Singleton<Service>::release();
    }

    Service& router() { return *Service::Get(); }
    // The targets are held by pointer, so the references returned here stay valid when later calls
    // make the vector grow. Without a host the target belongs to window A.
    Target& add(const char* name, Rect rect, int32_t depth = 0, WindowHandle* host = nullptr) {
        targets.push_back(std::make_unique<Target>(name, host ? host : windowA, rect, depth));
        return *targets.back();
    }
    // Packs the position into the message's last parameter. Messages that carry something else
    // there, such as a drop record, call the dispatcher directly.
    bool send(uint32_t message, int32_t x = 0, int32_t y = 0, WPARAM wParam = 0,
              WindowHandle* hwnd = nullptr) {
        return router().dispatcher(hwnd ? hwnd : windowA, message, wParam, makeLParam(x, y));
    }

    // Two ints, so that the two windows have different addresses.
    int storage[2] = {};
    WindowHandle* windowA = reinterpret_cast<WindowHandle*>(&storage[0]);
    WindowHandle* windowB = reinterpret_cast<WindowHandle*>(&storage[1]);
    uint32_t clock = 10000;
    POINT pointer;
    bool textInput = false;
    std::vector<Platform::CursorHandle> shown;
    std::vector<std::unique_ptr<Target>> targets;
};

// The greatest depth wins. Among equals it is the nearest centre, by horizontal plus vertical
// distance: from (45, 20) to the left one 10 + 15, to the right one 20 + 15.
TEST_F(RouterTest, MovesEnterLeaveAndGoToTheDeepestThenNearestTarget) {
    add("panel", {0, 0, 200, 200}, 1);
    add("left", {10, 10, 50, 50}, 2);
    add("right", {40, 10, 50, 50}, 2);
    // Invisible, or in the other window, yet deeper than the rest: either would win each point
    // below if it were considered.
    add("hidden", {0, 0, 200, 200}, 9).visible = false;
    add("other", {0, 0, 200, 200}, 9, windowB);
    send(WM_MOUSEMOVE, 100, 150);
    send(WM_MOUSEMOVE, 45, 20); // both overlap; left's centre (35,35) is 25 away, right's (65,35) 35
    // x 80 is past the left target's end at 60, so the right one is alone there. The old target's
    // leave comes before the new one's enter, and points are relative to the target's corner: 80 -
    // 40 = 40.
    send(WM_MOUSEMOVE, 80, 20);
    send(WM_MOUSELEAVE);
    EXPECT_EQ(calls, (std::vector<std::string>{"panel.enter", "panel.move 100,150", "panel.leave",
                                               "left.enter", "left.move 35,10", "left.leave", "right.enter",
                                               "right.move 40,10", "right.leave"}));
    EXPECT_EQ(router().hoverTarget, nullptr);
}

TEST_F(RouterTest, DisabledTargetOnTopBlocksThePoint) {
    add("below", {0, 0, 100, 100}, 1);
    // Disabled is not the same as hidden. It still owns its points, so the press at (10, 10)
    // reaches nobody, while (70, 70) lies outside it and reaches the target below.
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

// Distance or time is enough on its own. 2 pixels after 100 ms meet neither limit, 2 pixels after
// 600 ms are past the 500 ms, and 4 pixels after 100 ms reach the threshold, which counts as over
// it.
constexpr DragCase kDrags[] = {
    {"SmallMoveSoonDoesNotDrag", 2, 100, false},
    {"SmallMoveLateDrags", 2, 600, true},
    {"MoveAtThresholdDrags", 4, 100, true},
};

// The fixture already is a test class, so the parameter comes in through the interface alone.
class DragTest : public RouterTest, public ::testing::WithParamInterface<DragCase> {};

TEST_P(DragTest, StartsPastTheThresholdOrTheDoubleClickTime) {
    Target& target = add("t", {100, 100, 100, 100});
    target.startsDrag = true;
    // Brings the enter and the first move before the press; the log is cleared below, so they do
    // not mix with the drag.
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
    // (300, 300) less the corner (100, 100) gives 200,200. The cancel follows in the case that
    // never moved far enough too, since the hold began with the press.
    EXPECT_EQ(calls, (std::vector<std::string>{"t.lup 200,200", "t.cancel"}));
    EXPECT_EQ(router().pressedTarget, nullptr);
    EXPECT_FALSE(router().dragMode);
}

INSTANTIATE_TEST_SUITE_P(Cases, DragTest, ::testing::ValuesIn(kDrags),
                         [](const auto& info) { return std::string(info.param.name); });

// The ruler gives its press to the area below it from within its own handler. The move and release
// that follow must then go to the area as if it had been pressed itself.
TEST_F(RouterTest, APressHandedOverGoesOnAsTheOtherTargetsPress) {
    Target& ruler = add("ruler", {0, 0, 100, 20});
    Target& area = add("area", {0, 20, 100, 100});
    Target& elsewhere = add("elsewhere", {0, 0, 100, 100}, 0, windowB);
    area.startsDrag = true;
    ruler.nested = [&] {
        EXPECT_FALSE(router().handOverPress(&elsewhere)); // another window's target: refused
        EXPECT_EQ(router().pressedTarget, &ruler);
        ASSERT_TRUE(router().handOverPress(&area));
        // The handover does not call the new holder's handler, so the ruler does it. The window's
        // y of 5 is -15 in the area, whose top is at 20.
        area.procLButtonDown(10, 5 - 20); // the ruler's point in the area's coordinates
    };
    send(WM_MOUSEMOVE, 10, 5);
    calls.clear();
    EXPECT_TRUE(send(WM_LBUTTONDOWN, 10, 5)); // taken: the area holds it now
    EXPECT_EQ(router().pressedTarget, &area);
    EXPECT_EQ(router().lastLeftPressTarget, &area);
    // Measured from the press at (10, 5), so the drag is 20,55. The release is given in the area's
    // coordinates: 60 - 20 = 40.
    send(WM_MOUSEMOVE, 30, 60);
    send(WM_LBUTTONUP, 30, 60);
    // The drag is measured from the handed-over point; the ruler's hold ends without a cancel.
    EXPECT_EQ(calls, (std::vector<std::string>{"ruler.ldown 10,5", "area.ldown 10,-15", "area.drag 20,55",
                                               "area.lup 30,40", "area.cancel"}));
    EXPECT_EQ(router().pressedTarget, nullptr);
    EXPECT_FALSE(router().handOverPress(&area)); // no press to hand over
}

// Each press is compared with the one before it, and the flag is set anew each time. 200 ms at the
// same point is a double click, 200 ms one pixel beside it is not, and neither is the same point
// after 600 ms.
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
    // Targets must ask for the wheel; the hit alone is not enough.
    outer.takesWheel = list.takesWheel = true;
    // The step is the upper half of the first parameter. -120 as 16 bits is 0xFF88, so the value
    // is 0xFF880000; without the cast the sign would spill into further bits.
    const WPARAM notch = WPARAM(uint16_t(-120)) << 16;
    send(WM_MOUSEWHEEL, 150, 150, notch);
    clock += 100;
    send(WM_MOUSEWHEEL, 50, 50, notch); // the list is under the pointer, the outer panel still scrolls
    // A pause of 600 ms ends the series and the target is looked up anew, while the 100 ms above
    // kept it.
    clock += 600;
    send(WM_MOUSEWHEEL, 50, 50, notch);
    EXPECT_EQ(calls, (std::vector<std::string>{"outer.wheel -120", "outer.wheel -120", "list.wheel -120"}));
}

TEST_F(RouterTest, KeysGoToTheFocusOrTheShortcutsAndQueuedRepeatsAreDropped) {
    Target& field = add("field", {0, 0, 100, 100});
    std::vector<int32_t> shortcuts;
    // Takes every key it is offered, so the list shows exactly which keys went past the focus.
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
    // With a further key waiting, the field is not called and the dispatcher reports the message
    // as not taken. A slow field thus does not fall behind a held key.
    queued = true;
    EXPECT_FALSE(send(WM_KEYDOWN, 0, 0, 'B'));
    queued = false;
    send(WM_LBUTTONDOWN, 150, 150); // a press elsewhere takes the focus away
    EXPECT_FALSE(router().dispatcher(windowA, WM_CHAR, 'c', 0));
    EXPECT_EQ(shortcuts, (std::vector<int32_t>{'A'}));
    EXPECT_EQ(calls, (std::vector<std::string>{"field.key 66", "field.char 98", "field.killfocus"}));
    EXPECT_FALSE(field.focused);
}

// Alt or F10 made window A's bar active: it reads the keys first, until a press in the window or the
// loss of its keyboard ends that.
TEST_F(RouterTest, AnActiveMenuBarReadsTheKeysBeforeTheFocusAndTheShortcuts) {
    Target& field = add("field", {0, 0, 100, 100});
    int shortcuts = 0;
    // Counts the call and then yields true, so a key that wrongly got here would both raise the
    // count and look taken.
    router().shortcut = [&](WindowHandle*, int32_t) { return ++shortcuts, true; };
    bool active = false;
    router().menuBarActive = [&](WindowHandle* hwnd) { return hwnd == windowA && active; };
    router().leaveMenuBar = [&] { active = false; };
    for (const uint32_t ending : {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_KILLFOCUS}) {
        SCOPED_TRACE(ending);
        // Each round starts with the field focused, since the ending before it may have taken that
        // away. What this records is cleared at once.
        router().setFocus(&field);
        calls.clear();
        active = true;
        // Left, right, Enter and Escape. False leaves the message to the window, whose menu bar
        // reads it.
        for (const int32_t key : {0x25, 0x27, 0x0D, 0x1B})
            EXPECT_FALSE(send(WM_KEYDOWN, 0, 0, key)) << key;
        EXPECT_FALSE(send(WM_SYSKEYDOWN, 0, 0, 0x25));
        EXPECT_EQ(shortcuts, 0);
        // Window B's keys are not the bar's.
        EXPECT_TRUE(send(WM_KEYDOWN, 0, 0, 0x25, windowB));
        EXPECT_EQ(calls, (std::vector<std::string>{"field.key 37"}));
        // Both presses fall on the field. The release is the next message number after either
        // press, and it keeps a held button out of the next round.
        send(ending, 50, 50);
        if (ending != WM_KILLFOCUS)
            send(ending + 1, 50, 50); // the release
        EXPECT_FALSE(active);
    }
    router().setFocus(&field);
    calls.clear();
    EXPECT_TRUE(send(WM_KEYDOWN, 0, 0, 0x25));
    EXPECT_EQ(calls, (std::vector<std::string>{"field.key 37"}));
}

// Alt pressed and released alone opens the menu bar. After a wheel step in between, the release is
// reported as taken, so the window does not see a lone Alt.
TEST_F(RouterTest, AltWheelLeavesTheMenuBarClosed) {
    // No shortcut takes the key, so the press of Alt itself goes on to the window.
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
    // This press moves the focus from the field to the list, and its release is therefore taken.
    // The second pair finds the focus in place, and the false lets the menu follow.
    send(WM_RBUTTONDOWN, 150, 10);
    EXPECT_TRUE(send(WM_RBUTTONUP, 150, 10)); // taken: no WM_CONTEXTMENU follows
    send(WM_RBUTTONDOWN, 150, 10);
    EXPECT_FALSE(send(WM_RBUTTONUP, 150, 10));
}

TEST_F(RouterTest, AltLeftClickActsAsRightWithTheSetting) {
    Target& target = add("t", {0, 0, 100, 100});
    target.takesRightButton = true;
    // Alt counts as held for the whole test, so the setting is the one thing that differs between
    // the two presses.
    router().keyDown = [](int32_t key) { return key == 0x12; };
    send(WM_LBUTTONDOWN, 10, 10);
    send(WM_LBUTTONUP, 10, 10);
    router().altLeftClickToRightClick = true;
    // Puts the second press at the same point well past the double-click time.
    clock += 1000;
    send(WM_LBUTTONDOWN, 10, 10);
    // No "lup" follows the first press: a target that began no drag is not told of the release.
    EXPECT_EQ(calls, (std::vector<std::string>{"t.enter", "t.move 10,10", "t.ldown 10,10", "t.rdown 10,10"}));
}

// While a handler runs, messages that arrive from an inner loop reach no target in either window.
// The handler's own target could otherwise be called again halfway through, or another one change
// the state it is working with.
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
    // The press hovers and moves first, then takes the focus from the other target, then calls the
    // handler. The five nested messages leave no trace.
    EXPECT_EQ(calls, (std::vector<std::string>{"button.enter", "button.move 10,10", "other.killfocus",
                                               "button.ldown 10,10"}));
    send(WM_LBUTTONUP, 10, 10);
    calls.clear();
    send(WM_MOUSEMOVE, 20, 20); // the outer message has ended: targets are reached again
    send(WM_MOUSEMOVE, 150, 10);
    // The first move brings no enter, so the hover was kept across the nested loop.
    EXPECT_EQ(calls, (std::vector<std::string>{"button.move 20,20", "button.leave", "other.enter",
                                               "other.move 50,10"}));
}

// The counterpart to the case above: with a modal lock the inner window's targets are reached, and
// the outer press is given up when the lock is made.
TEST_F(RouterTest, AModalWindowOpenedInAHandlerTakesItsOwnInputAndEndsTheOuterPress) {
    Target& button = add("button", {0, 0, 100, 100});
    button.startsDrag = true;
    Target& field = add("field", {0, 0, 50, 20}, 0, windowB);
    // Starts as true, so the check below also fails if the handler never ran.
    bool pressedInside = true;
    button.nested = [&] {
        // A dialog's loop, run from the press handler as a button that acts on its press does.
        ModalLock lock;
        // Read after the lock is taken and before any inner message, which shows that the lock
        // itself ended the press.
        pressedInside = router().pressedTarget != nullptr;
        router().setFocus(&field);
        send(WM_MOUSEMOVE, 10, 10, 0, windowB);
        send(WM_LBUTTONDOWN, 10, 10, 0, windowB);
        send(WM_LBUTTONUP, 10, 10, 0, windowB);
        send(WM_KEYDOWN, 0, 0, 'X', windowB);
        router().dispatcher(windowB, WM_CHAR, 'x', 0);
    };
    send(WM_LBUTTONDOWN, 10, 10);
    EXPECT_FALSE(pressedInside);
    // The outer button gets its cancel and leave before the dialog's first event. The field's
    // leave closes the list, so no hover stays on a window that is going away.
    EXPECT_EQ(calls, (std::vector<std::string>{"button.enter", "button.move 10,10", "button.ldown 10,10",
                                               "button.cancel", "button.leave", "field.enter",
                                               "field.move 10,10", "field.ldown 10,10", "field.key 88",
                                               "field.char 120", "field.leave"}));
    // The outer press's release, and moves after it, find no gesture to go on with.
    calls.clear();
    // The button is entered afresh, as its hover ended with the lock. The release that follows
    // finds no holder and calls nobody.
    send(WM_MOUSEMOVE, 30, 30);
    send(WM_LBUTTONUP, 30, 30);
    EXPECT_EQ(calls, (std::vector<std::string>{"button.enter", "button.move 30,30"}));
    EXPECT_EQ(router().pressedTarget, nullptr);
    // The mark that a message is being handled must be gone after the nested run, or later
    // messages would reach no target.
    EXPECT_FALSE(Service::dispatching);
}

TEST_F(RouterTest, RemovingATargetClearsEveryReference) {
    Target& target = add("t", {0, 0, 100, 100});
    // With these switches the wheel, the focus call and the press together fill five of the six
    // references checked below.
    target.takesWheel = true;
    target.startsDrag = true;
    send(WM_MOUSEWHEEL, 10, 10, WPARAM(120) << 16);
    router().setFocus(&target);
    send(WM_LBUTTONDOWN, 10, 10);
    ASSERT_EQ(router().pressedTarget, &target);
    // Destroys the target in the middle of its own press, the moment when the router holds most
    // references to it.
    targets.clear();
    const Service& r = router();
    for (WindowMouse* reference : {r.focusTarget, r.pressedTarget, r.hoverTarget, r.dropTarget,
                                   r.lastLeftPressTarget, r.lastWheelTarget})
        EXPECT_EQ(reference, nullptr);
    // Two more messages of the same gesture, which a pointer left behind would carry to the
    // destroyed target.
    send(WM_MOUSEMOVE, 30, 30);
    send(WM_LBUTTONUP, 30, 30);
}

TEST_F(RouterTest, CursorIsShownOnlyWhenItChangesAndFallsBackToTheDefault) {
    Target& target = add("t", {0, 0, 100, 100});
    target.startsDrag = true;
    target.dragCursor = Cursor::SizeWE;
    send(WM_MOUSEMOVE, 10, 10);
    // The cursor is chosen at each message, but shown when it differs from the one on screen.
    // Three entries result: the arrow, the drag's cursor, and the arrow again after the release.
    send(WM_MOUSEMOVE, 20, 10); // the arrow again: nothing to show
    send(WM_LBUTTONDOWN, 20, 10);
    send(WM_MOUSEMOVE, 60, 10);
    send(WM_LBUTTONUP, 60, 10);
    // Repeats the rule of the fixture's loader, so the expected handles can be written by record
    // id.
    const auto handle = [](int32_t id) { return reinterpret_cast<Platform::CursorHandle>(intptr_t(id + 1)); };
    EXPECT_EQ(shown, (std::vector<Platform::CursorHandle>{handle(32512), handle(32644), handle(32512)}));
    EXPECT_EQ(router().mouseCursor.records[size_t(Cursor::SizeWE)].handle, handle(32644)); // loaded once
    // The footer's wait cursor goes through the router; a record that cannot load is a failure.
    RouterHooks::setWaitCursor(true);
    EXPECT_EQ(shown.back(), handle(32514));
    router().mouseCursor.load = [](const Service::MouseCursor::Record&) { return Platform::CursorHandle{}; };
    // Choosing a cursor loads nothing; the update does. This one has not been shown before, so no
    // kept handle can hide the failing loader.
    router().setCursor(Cursor::Program130);
    EXPECT_THROW(router().updateWindowCursor(), std::runtime_error);
    router().setCursor(Cursor::Hidden); // needs nothing loaded
    router().updateWindowCursor();
    // Hidden is shown as a null handle, which is a valid choice here and not a failed load.
    EXPECT_EQ(shown.back(), nullptr);
}

// A slider's drag has no end at the screen's edge: the pointer is put back after each step, and
// the steps are added up. The messages' own positions no longer matter then.
TEST_F(RouterTest, HiddenCursorDragKeepsThePointerAndAddsUpHorizontalMovement) {
    Target& slider = add("slider", {0, 0, 100, 100});
    slider.startsDrag = true;
    slider.dragCursor = Cursor::Hidden;
    pointer = {500, 300};
    send(WM_LBUTTONDOWN, 50, 50);
    clock += 600;
    // The drag begins with the ordinary offset from the press, 0,1. The pointer's place at this
    // moment, (500, 300), becomes the one it is returned to.
    send(WM_MOUSEMOVE, 50, 51); // past the time: the drag starts where the pointer is
    pointer = {510, 290};       // the pointer went 10 right and 10 up
    // The pointer is 10 to the right of its resting place, so the sum is 10. The vertical 10 is
    // dropped.
    EXPECT_TRUE(send(WM_MOUSEMOVE, 60, 40));
    EXPECT_EQ(pointer.x, 500); // put back
    EXPECT_EQ(pointer.y, 300);
    // The pointer is already at its resting place, so this move adds nothing and is not reported.
    send(WM_MOUSEMOVE, 50, 50); // the move the warp brings
    // 10 to the left of the resting place: 10 - 10 brings the sum back to 0, reported as 0,0.
    pointer = {490, 300};
    send(WM_MOUSEMOVE, 40, 50);
    send(WM_MOUSEMOVE, 50, 50);
    EXPECT_EQ(calls, (std::vector<std::string>{"slider.enter", "slider.move 50,50", "slider.ldown 50,50",
                                               "slider.drag 0,1", "slider.drag 10,0", "slider.drag 0,0"}));
}

TEST_F(RouterTest, KeyHoldEndsOnItsKeyOrTheFocusChange) {
    Target& a = add("a", {0, 0, 100, 100});
    Target& b = add("b", {100, 0, 100, 100});
    bool down = true;
    router().keyDown = [&](int32_t) { return down; };
    // The hold ends with a release callback. Another key's release leaves it alone, and so does an
    // activation while the key is still down; an activation with the key up ends it, as the
    // release went unseen.
    router().setKeyHold(&a, 'X');
    send(WM_KEYUP, 0, 0, 'Y');
    router().dispatcher(windowA, WM_ACTIVATE, 1, 0); // still down
    down = false;
    router().dispatcher(windowA, WM_ACTIVATE, 1, 0); // reactivated with the key up
    router().setKeyHold(&a, 'X');
    send(WM_KEYUP, 0, 0, 'X');
    router().setFocus(&b);
    // This kind of hold ignores key releases. It ends with the focus change, after the old focus
    // has been told.
    router().setKeyHold(&a, Service::kHoldUntilFocusChange);
    send(WM_KEYUP, 0, 0, 'X');
    router().setFocus(&a);
    EXPECT_EQ(calls, (std::vector<std::string>{"a.release", "a.release", "b.killfocus", "a.release"}));
    EXPECT_EQ(router().keyHoldTarget, nullptr);
}

// The held-key check of an activation waits while a button is down, so the release callback cannot
// arrive in the middle of a drag.
TEST_F(RouterTest, AnActivationDuringAPressChecksTheKeyHoldWhenThePressEnds) {
    Target& a = add("a", {0, 0, 100, 100});
    a.startsDrag = true;
    router().keyDown = [](int32_t) { return false; };
    send(WM_LBUTTONDOWN, 10, 10);
    router().setKeyHold(&a, 'X'); // a click's watch of a key that is not down
    send(WM_MOUSEMOVE, 30, 10);
    router().dispatcher(windowA, WM_ACTIVATE, 1, 0); // the drag goes on
    send(WM_MOUSEMOVE, 40, 10);
    send(WM_LBUTTONUP, 40, 10);
    // The release comes last, after the button's own release and cancel, although the activation
    // was received between the two drags.
    EXPECT_EQ(calls, (std::vector<std::string>{"a.enter", "a.move 10,10", "a.ldown 10,10", "a.drag 20,0",
                                               "a.drag 30,0", "a.lup 40,10", "a.cancel", "a.release"}));
    EXPECT_EQ(router().keyHoldTarget, nullptr);
}

TEST_F(RouterTest, TextInputFollowsTheFocusAndResultStringsNeedAnInputContext) {
    Target& field = add("field", {0, 0, 100, 100});
    std::u32string result = U"日本";
    router().compositionString = [&] { return result; };
    // Focusing a target turns the platform's text input on, whether or not that target accepts an
    // input context.
    router().setFocus(&field);
    EXPECT_TRUE(textInput);
    router().dispatcher(windowA, WM_IME_STARTCOMPOSITION, 0, 0);
    router().dispatcher(windowA, WM_IME_COMPOSITION, 0, GCS_RESULTSTR); // no context: nothing
    field.takesIme = true;
    // The target is asked again at each start of a composition, so a changed answer takes effect
    // here. That is the second "ime" entry.
    router().dispatcher(windowA, WM_IME_STARTCOMPOSITION, 0, 0);
    // The result string is handed over one code point at a time: 26085 and 26412 are its two
    // characters.
    router().dispatcher(windowA, WM_IME_COMPOSITION, 0, GCS_RESULTSTR);
    // Taken without a call to the target; passing it on as well would enter the character twice.
    EXPECT_TRUE(router().dispatcher(windowA, WM_IME_CHAR, U'日', 0)); // characters come as the string
    EXPECT_EQ(calls,
              (std::vector<std::string>{"field.ime", "field.ime", "field.char 26085", "field.char 26412"}));
    // A press on empty ground removes the focus, and with it both the text input and the context's
    // association.
    send(WM_LBUTTONDOWN, 150, 150);
    EXPECT_FALSE(textInput);
    EXPECT_FALSE(router().ime.associated);
}

TEST_F(RouterTest, DropsGoToTheTargetThatTakesThemAndLeaveTheOldOne) {
    Target& list = add("list", {0, 0, 100, 100});
    add("panel", {100, 0, 100, 100}); // takes no drops
    list.takesDrops = true;
    DropRecord drop;
    drop.files = {"/tmp/a.wav", "/tmp/b.png", "/tmp/c.avi"};
    // The record travels by address and carries the answer back. It is cleared before each
    // message, so an earlier acceptance cannot pass for a new one.
    auto over = [&](int32_t x, int32_t y, uint32_t message = WM_DRAGOVER) {
        drop.point = {x, y};
        drop.accepted = false;
        router().dispatcher(windowA, message, 0, reinterpret_cast<LPARAM>(&drop));
        return drop.accepted;
    };
    int tooltipHides = 0;
    // Counts the unconditional hides and leaves out those meant for pointer moves.
    router().hideTooltip = [&](bool onMoveOnly) { tooltipHides += onMoveOnly ? 0 : 1; };
    EXPECT_TRUE(over(10, 20));
    EXPECT_FALSE(over(150, 20)); // no target takes drops there: refused, the list is left
    // The drop finds its target by its own point; no drag message needs to have come back over the
    // list first.
    EXPECT_TRUE(over(30, 40, WM_DROP));
    router().dispatcher(windowA, WM_DRAGLEAVE, 0, 0);
    DropRecord empty;
    // A drag without files is reported as handled but offered to no target, so the log gains no
    // entry.
    EXPECT_TRUE(router().dispatcher(windowA, WM_DRAGOVER, 0, reinterpret_cast<LPARAM>(&empty)));
    EXPECT_EQ(calls, (std::vector<std::string>{"list.over 10,20", "list.dragleave", "list.drop 30,40",
                                               "list.dragleave"}));
    EXPECT_EQ(router().dropTarget, nullptr);
    EXPECT_EQ(tooltipHides, 3); // before each leave and the drop
}

// A pick ends with the first press, key or deactivation, and how it ends decides whether the
// target gets a colour or null.
TEST_F(RouterTest, ColourPickReadsOutsideItsTargetAndIsCancelledInsideOrByOtherInput) {
    Target& well = add("well", {0, 0, 50, 50});
    add("other", {100, 0, 100, 100});
    auto pick = [&](int32_t x, int32_t y, uint32_t message) {
        router().beginColorPick(&well, Cursor::Program129);
        send(WM_MOUSEMOVE, x, y);
        // The pointer is set apart from the message's position. 220,30 in the log therefore proves
        // that the pixel is read at the pointer, 120 + 100 and 10 + 20.
        pointer = {x + 100, y + 20};
        if (message == WM_ACTIVATE)
            return router().dispatcher(windowA, WM_ACTIVATE, 0, 0);
        // The key message needs a key code; for the buttons the parameter stays 0.
        return send(message, x, y, message == WM_KEYDOWN ? 'A' : 0);
    };
    // The press lies on the other target, which gets no call from it.
    EXPECT_FALSE(pick(120, 10, WM_LBUTTONDOWN)); // the press only ends the pick
    pick(120, 10, WM_ACTIVATE);                  // a click into another program
    pick(10, 10, WM_LBUTTONDOWN);                // inside the target: cancelled
    pick(120, 10, WM_RBUTTONDOWN);
    pick(120, 10, WM_KEYDOWN);
    // Moves during a pick reach nobody.
    EXPECT_EQ(calls, (std::vector<std::string>{"well.pick 220,30", "well.pick 220,30", "well.pick none",
                                               "well.pick none", "well.pick none"}));
    EXPECT_EQ(router().colorPickTarget, nullptr);
    EXPECT_EQ(router().mouseCursor.current, Cursor::Arrow);
}

// The press captures window A, so the loss of that window's focus ends it, with a cancel and
// without a release.
TEST_F(RouterTest, FocusLossOfTheCapturingWindowEndsTheDrag) {
    Target& target = add("t", {0, 0, 100, 100});
    target.startsDrag = true;
    std::vector<WindowHandle*> captures;
    router().setCapture = [&](WindowHandle* hwnd) { captures.push_back(hwnd); };
    send(WM_LBUTTONDOWN, 10, 10);
    router().dispatcher(windowB, WM_KILLFOCUS, 0, 0); // another window's focus: the drag goes on
    EXPECT_EQ(router().pressedTarget, &target);
    router().dispatcher(windowA, WM_KILLFOCUS, 0, 0);
    EXPECT_EQ(router().pressedTarget, nullptr);
    EXPECT_EQ(calls.back(), "t.cancel");
    // The capture is set once at the press and given up once when the hold ends; window B's
    // message causes neither.
    EXPECT_EQ(captures, (std::vector<WindowHandle*>{windowA, nullptr}));
}

// The reverse of the usual order: the router goes first and clears the link in its targets, so
// their destructors have no router to report to.
TEST_F(RouterTest, TargetsOutliveTheRouter) {
    Target& target = add("t", {0, 0, 100, 100});
    System::Singleton<Service>::release();
    EXPECT_EQ(target.router, nullptr);
    targets.clear();
    // TearDown releases the router once more, so one has to be there.
    System::Singleton<Service>::acquire();
}

} // namespace
