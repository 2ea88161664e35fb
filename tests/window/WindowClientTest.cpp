// Tool windows, drawing controls and subclasses on the main window (SDL's offscreen driver): a control
// draws on its host's target and shows there, a tool window lies above the controls, and subclasses
// see messages newest first and pass on what they leave.

#include "MainWindowKit.h"

#include "tests/window/demo/DemoArea.h"
#include "window/WindowClient.h"
#include "window/WindowMouseService.h"
#include "window/popup/Menu.h"

#include <string>
#include <vector>

namespace {

using namespace Window;

// Fills its own visible part with opaque red and counts presses, so one object answers both
// questions of the first test: where a control's drawing lands and whether the router reached it.
class Swatch : public WindowControlRenderTarget {
public:
    using WindowControlRenderTarget::WindowControlRenderTarget;
    void procPaint() override {
        // The section takes left, top, right and bottom rather than a size. For the control at
        // (400, 200) sized 40 by 50 that is 400, 200, 440, 250.
        DrawSection section(*this, visibleRect.x, visibleRect.y, visibleRect.x + visibleRect.width,
                            visibleRect.y + visibleRect.height, true);
        fillArea(brush);
    }
    void procLButtonDown(int32_t, int32_t) override { ++presses; }
    Media::SolidColorBrush brush{Media::Color::RGBA{1.0f, 0.0f, 0.0f, 1.0f}};
    int presses = 0;
};

// Paints nothing, since the test asks just who receives a press. Its count is compared with the
// swatch's to tell which of the two overlapping targets the router chose.
class Tool : public WindowClientRenderTarget {
public:
    using WindowClientRenderTarget::WindowClientRenderTarget;
    void procPaint() override {}
    void recreateClient() override {}
    void procLButtonDown(int32_t, int32_t) override { ++presses; }
    int presses = 0;
};

class WindowClientTest : public Test::MainWindowKit {
protected:
    // Clock for the mouse events of the demo test. Each of them moves it on by 700 before use, so
    // the first carries 1700 and the next 2400.
    uint32_t time = 1000;
};

TEST_F(WindowClientTest, ControlDrawsOnItsHostAndAToolWindowLiesAboveIt) {
    startWindow();
    pumpAll();
    // Declared before the container, the swatch and the tool, which are destroyed in reverse order
    // and so go while the router still exists.
    System::Singleton<WindowMouseService>::Holder router;
    Rect area{0, 0, 800, 600};
    ControlContainer container(&hwnd(), 0, &area, &area);
    container.updateLayout();
    Swatch swatch(container, 400, 200, 40, 50);
    // The control borrows the brush list of its host's service, which makes a brush it owns usable
    // on the host's target.
    EXPECT_EQ(swatch.brushList, &service().brushList);
    swatch.procPaint();
    // (405, 205) lies 5 pixels inside the swatch's left and top edges; (445, 205) lies 5 pixels
    // past its right edge at 440.
    EXPECT_EQ(shownPixel(405, 205), 0xFF0000u);
    EXPECT_EQ(shownPixel(445, 205), 0x1E1F22u); // beside it: the main area as it was

    dispatch(Platform::InputEventType::MouseDown, 405, 205);
    dispatch(Platform::InputEventType::MouseUp, 405, 205);
    Tool tool(&hwnd());
    // Covers 300..500 by 100..300 and therefore the whole swatch, so the next press has two
    // candidates and must go to the tool.
    tool.clientRect = {300, 100, 200, 200};
    tool.title = "Tool";
    EXPECT_EQ(tool.getTabTitle(), "Tool");
    // Each press is one pixel below the one before, so no two fall on the same point and count as
    // a double click.
    dispatch(Platform::InputEventType::MouseDown, 405, 206);
    dispatch(Platform::InputEventType::MouseUp, 405, 206);
    EXPECT_EQ(swatch.presses, 1);
    EXPECT_EQ(tool.presses, 1);
    // A hidden window is no candidate, so the same spot belongs to the swatch again and its count
    // goes from 1 to 2.
    tool.setVisible(false);
    dispatch(Platform::InputEventType::MouseDown, 405, 207);
    EXPECT_EQ(swatch.presses, 2);

    ControlContainer hostless(nullptr, 0, &area, &area); // a host that draws nothing
    // The constructor throws for a host without a target. The container's list must then be empty,
    // or it would keep a pointer to an object that never came to exist.
    EXPECT_THROW(Swatch(hostless, 0, 0, 1, 1), std::runtime_error);
    EXPECT_TRUE(hostless.controls.empty());
}

TEST_F(WindowClientTest, SubclassesSeeMessagesNewestFirstAndPassOnWhatTheyLeave) {
    startWindow();
    pumpAll();
    std::vector<std::string> seen;
    Subclass outer;
    Subclass inner;
    // Registered first, so it is asked last. It returns false for every message and thereby never
    // ends the chain.
    outer.registerProc(&hwnd(), [&](WindowHandle*, uint32_t message, WPARAM, LPARAM) {
        if (message == WM_USER + 7)
            seen.push_back("outer");
        return false;
    });
    // Registered second, so it is asked first. Returning true ends the message there; false hands
    // it on to the older subclass.
    inner.registerProc(&hwnd(), [&](WindowHandle*, uint32_t message, WPARAM wParam, LPARAM) {
        if (message != WM_USER + 7)
            return false;
        seen.push_back("inner " + std::to_string(wParam));
        return wParam == 1; // takes 1, leaves the rest
    });
    // With 1 the inner one takes the message and the outer one sees nothing. With 2 both record
    // it. With 3, sent after the removal, the outer one alone is left.
    hwnd().send(WM_USER + 7, 1);
    hwnd().send(WM_USER + 7, 2);
    inner.removeProc();
    inner.removeProc(); // no window any more: nothing
    hwnd().send(WM_USER + 7, 3);
    EXPECT_EQ(seen, (std::vector<std::string>{"inner 1", "inner 2", "outer", "outer"}));

    // A destroyed window drops its subclasses: removing one then reports it, attaching one fails.
    WindowHandle dialog(DefWindowProc, "dialog", 0, 0, 10, 10, Platform::WindowHidden);
    Subclass row;
    row.registerProc(&dialog, nullptr);
    dialog.destroy();
    EXPECT_THROW(row.removeProc(), std::runtime_error);
    // The throw still leaves the subclass detached: its window pointer is cleared although there
    // was nothing left to remove it from.
    EXPECT_EQ(row.hwnd, nullptr);
    EXPECT_THROW(row.registerProc(&dialog, nullptr), std::runtime_error);
}

TEST_F(WindowClientTest, DemoControlShowsHoverPressDragWheelAndKeys) {
    System::Singleton<WindowMouseService>::Holder router; // made before the window, as the program does
    startWindow();
    pumpAll();
    ::Test::DemoArea area(service());
    DemoControl& demo = area.control;
    const Rect r = demo.visibleRect;
    ASSERT_GT(r.width, 0);
    // Body colour before any pointer event, read 4 pixels in from the bottom right corner, away
    // from the pointer positions used below. It serves as the reference for the hover and for the
    // return to rest.
    const uint32_t idle = shownPixel(r.x + r.width - 4, r.y + r.height - 4);
    // Sends one left-button event through the same entry as real input, with the window position
    // and the matching screen position. The wheel step is set for every type, so a total of
    // exactly -120 later shows that just the wheel event counted.
    auto event = [&](Platform::InputEventType type, int32_t x, int32_t y) {
        Platform::InputEvent e;
        e.type = type;
        e.windowId = hwnd().native().id();
        e.x = x;
        e.y = y;
        const Platform::WindowPoint origin = hwnd().native().position();
        e.screenX = origin.x + x;
        e.screenY = origin.y + y;
        e.button = Platform::MouseButton::Left;
        e.delta = -120;
        e.time = time += 700;
        WindowHandle::dispatchInput(e);
    };
    event(Platform::InputEventType::MouseMove, r.x + 20, r.y + 20);
    EXPECT_EQ(demo.stateText(), "hover");
    EXPECT_NE(shownPixel(r.x + r.width - 4, r.y + r.height - 4), idle); // the hover body
    event(Platform::InputEventType::MouseDown, r.x + 20, r.y + 20);
    EXPECT_EQ(demo.stateText(), "press");
    EXPECT_TRUE(demo.focused);
    event(Platform::InputEventType::MouseMove, r.x + 60, r.y + 30);
    // The drag is measured from the press: (60, 30) minus (20, 20) gives 40, 10. The marker is the
    // pointer's x within the control, hence 60.
    EXPECT_EQ(demo.stateText(), "drag 40, 10");
    EXPECT_EQ(demo.markerX(), 60);
    event(Platform::InputEventType::MouseUp, r.x + 60, r.y + 30);
    EXPECT_EQ(demo.stateText(), "release");
    event(Platform::InputEventType::MouseWheel, r.x + 60, r.y + 30);
    EXPECT_EQ(demo.wheelTotal(), -120);
    Platform::InputEvent key;
    key.type = Platform::InputEventType::KeyDown;
    key.windowId = hwnd().native().id();
    key.virtualKey = 'K';
    // A key event has no position. It reaches the demo because the press above gave it the focus;
    // 'K' is 0x4B.
    WindowHandle::dispatchInput(key);
    EXPECT_EQ(demo.stateText(), "key 0x4B");
    // A right click on the focused control opens its menu; the first item resets the wheel.
    int32_t offered = 0;
    // Answers in place of a menu on the screen, which would wait for a user: it notes how many
    // items were offered and returns the first one's id as the choice.
    PopupMenu::track = [&](MenuHandle& menu, POINT) {
        offered = static_cast<int32_t>(menu.size());
        return menu.items()[0].id;
    };
    auto right = [&](Platform::InputEventType type) {
        Platform::InputEvent e;
        e.type = type;
        e.windowId = hwnd().native().id();
        e.x = r.x + 30;
        e.y = r.y + 30;
        const Platform::WindowPoint origin = hwnd().native().position();
        e.screenX = origin.x + e.x;
        e.screenY = origin.y + e.y;
        e.button = Platform::MouseButton::Right;
        e.time = time += 700;
        WindowHandle::dispatchInput(e);
    };
    // The control already holds the focus from the left press. A right press that first had to
    // move the focus would open no menu.
    right(Platform::InputEventType::MouseDown);
    right(Platform::InputEventType::MouseUp);
    // The hook is static and its lambda refers to a local of this test, so it must be taken out
    // before the test returns.
    PopupMenu::track = nullptr;
    EXPECT_EQ(offered, 2);
    EXPECT_EQ(demo.wheelTotal(), 0);
    EXPECT_EQ(demo.stateText(), "wheel reset");
    // 50 pixels past the bottom right corner is outside the control, so the hover ends and the
    // sampled pixel must go back to the idle colour.
    event(Platform::InputEventType::MouseMove, r.x + r.width + 50, r.y + r.height + 50);
    EXPECT_EQ(demo.stateText(), "left");
    EXPECT_EQ(shownPixel(r.x + r.width - 4, r.y + r.height - 4), idle);
}

} // namespace
