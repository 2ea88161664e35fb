// The title bar of a floating tool window and a number slider on a real X server (a private Xvfb, see
// tests/x11-run) with XTest input: the bar moves its window with the pointer, a click in place opens
// the window's system menu, and a slider dragged with the pointer hidden keeps counting past the
// screen's edge.

#include "MainWindowX11Kit.h"

#include "core/thread/MainThread.h"
#include "tests/window/demo/DemoToolWindow.h"
#include "window/WindowMouseService.h"
#include "window/dock/DockPlaceholder.h"
#include "window/dock/WindowFloating.h"
#include "window/popup/PopupMenuWindow.h"

#include <chrono>
#include <optional>

namespace {

using namespace std::chrono_literals;
using namespace Window;
namespace X = Test::XTest;

class ControlsOnX11 : public Test::MainWindowX11Kit {
protected:
    std::string stateFile() const override { return "[Window.setting]\r\nSliderMoveMode=2\r\n"; }
    void windowMade() override {
        tools_.emplace(1, ::Test::demoToolWindows([this] { return &*tools_; }));
        service().updateWindowLayout();
    }
    void windowGoing() override {
        slider_.reset();
        container_.reset();
        tools_.reset();
    }

    ::Test::DemoToolWindow& layer() { return ::Test::demoToolWindow(*tools_, "Window.layer.setting"); }
    // The layer settings window floating, shown and mapped.
    WindowHandle& floatLayer() {
        layer().setVisible(true);
        layer().setFloating(true);
        EXPECT_TRUE(settle());
        EXPECT_TRUE(layer().isFloating());
        WindowHandle& floating = *layer().floatingWindow->hwnd;
        EXPECT_TRUE(pumpUntil(
            [&] { return X::viewable(xid(floating)) && X::placed(floating.native().sdlWindow()); }));
        EXPECT_TRUE(settle());
        return floating;
    }
    void moveTo(WindowHandle& window, int32_t x, int32_t y) {
        const Platform::WindowPoint origin = window.native().position();
        X::moveTo(origin.x + x, origin.y + y);
        EXPECT_TRUE(settle());
    }

    std::optional<DockPlaceholders> tools_;
    Rect area_{0, 0, 0, 0};
    std::optional<ControlContainer> container_;
    std::optional<Control::SliderInputControl> slider_;
};

TEST_F(ControlsOnX11, DraggingTheTitleBarMovesTheFloatingWindowByThePointerTravel) {
    WindowHandle& floating = floatLayer();
    const Platform::WindowPoint start = floating.native().position();
    moveTo(floating, 60, 10);
    X::button(true);
    EXPECT_TRUE(settle());
    for (int step = 1; step <= 4; ++step) {
        X::moveTo(start.x + 60 + 10 * step, start.y + 10 + 5 * step);
        EXPECT_TRUE(settle());
    }
    X::button(false);
    ASSERT_TRUE(pumpUntil([&] {
        const Platform::WindowPoint now = floating.native().position();
        return now.x == start.x + 40 && now.y == start.y + 20;
    })) << floating.native().position().x
        << "," << floating.native().position().y;
    EXPECT_TRUE(
        pumpUntil([&] { return layer().layout.x == start.x + 40 && layer().layout.y == start.y + 20; }));
    EXPECT_EQ(layer().layout.x, start.x + 40);
    EXPECT_EQ(layer().layout.y, start.y + 20);
    EXPECT_TRUE(layer().isFloating());
}

TEST_F(ControlsOnX11, AClickInPlaceOpensTheSystemMenuWhoseFirstItemDocksTheWindow) {
    WindowHandle& floating = floatLayer();
    Component::WindowTitleControl& bar = layer().controls->titleBar;
    const Platform::WindowPoint origin = floating.native().position();
    const int32_t menuX = origin.x + bar.fullRect.x, menuY = origin.y + bar.fullRect.y + bar.fullRect.height;
    auto open = bar.clickCallback;
    bool opened = false;
    bar.clickCallback = [&, open](Component::WindowTitleControl& self) {
        opened = true;
        // Runs inside the menu's loop: a click on the first row.
        System::MainThread::post([&] {
            const int32_t row = PopupMenuWindow::itemHeight();
            X::moveTo(menuX + 30, menuY + 3 + row / 2);
            X::moveTo(menuX + 31, menuY + 3 + row / 2);
            X::button(true);
            X::button(false);
        });
        open(self);
    };
    moveTo(floating, 60, 10);
    X::button(true);
    EXPECT_TRUE(settle());
    X::button(false);
    ASSERT_TRUE(pumpUntil([&] { return !layer().isFloating(); }));
    EXPECT_TRUE(opened);
    EXPECT_TRUE(settle());
    EXPECT_FALSE(layer().floatingWindow);
    EXPECT_FALSE(layer().isHidden());
}

TEST_F(ControlsOnX11, HiddenPointerSliderDragKeepsCountingPastTheScreenEdge) {
    const Platform::WindowPoint origin = hwnd().native().position();
    area_ = {0, 0, 600, 300};
    container_.emplace(&hwnd(), 200, &area_, &area_);
    slider_.emplace(*container_, 100, 100, 22);
    slider_->w = 311;
    slider_->hideMouse = true;
    container_->updateLayout();
    slider_->setRange(50000, 0, 100000, 1);
    ASSERT_FLOAT_EQ(slider_->dragRatio, 10.0f);
    moveTo(hwnd(), 150, 110);
    X::button(true);
    EXPECT_TRUE(settle());
    EXPECT_EQ(WindowMouseService::Get()->mouseCursor.current, Cursor::Hidden);
    const int32_t pixels = origin.x + 150 + 300; // well past the screen's left edge
    for (int moved = 0; moved < pixels; moved += 50) {
        X::moveBy(-50, 0);
        EXPECT_TRUE(settle());
    }
    X::button(false);
    EXPECT_TRUE(settle());
    // Without the hidden pointer the drag could not pass the edge: (origin.x + 150) pixels at most.
    EXPECT_LT(slider_->position, 50000 - 10 * (origin.x + 150 + 100));
    int32_t x = 0, y = 0;
    X::pointer(x, y);
    EXPECT_EQ(x, origin.x + 150); // put back in place
}

} // namespace
