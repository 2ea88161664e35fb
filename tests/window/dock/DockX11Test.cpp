// Docked and floating tool windows on a real X server (a private Xvfb, see tests/x11-run) with a
// stand-in window manager and XTest input: a separator dragged with the pointer, a detached window
// owned by the main window, and a floating window that takes no clicks under a modal lock.

#include "../MainWindowX11Kit.h"

#include "window/ModalLock.h"
#include "window/WindowClient.h"
#include "window/WindowMouseService.h"
#include "window/dock/DockPlaceholder.h"
#include "window/dock/WindowFloating.h"

#include <chrono>
#include <optional>

namespace {

using namespace std::chrono_literals;
using namespace Window;
namespace X = Test::XTest;

class DockOnX11 : public Test::MainWindowX11Kit {
protected:
    void windowMade() override {
        tools_.emplace(1);
        service().updateWindowLayout();
    }
    void windowGoing() override { tools_.reset(); }

    DockPlaceholder& tool(const char* section) { return *tools_->find(section); }
    // Pointer to a client point of `window`.
    void moveTo(WindowHandle& window, int32_t x, int32_t y) {
        const Platform::WindowPoint origin = window.native().position();
        X::moveTo(origin.x + x, origin.y + y);
        EXPECT_TRUE(settle());
    }
    // The floating window of a detached scene list, shown.
    WindowHandle& detachSceneList() {
        tool("Window.scene.list").setFloating(true);
        EXPECT_TRUE(settle());
        WindowHandle& floating = *tool("Window.scene.list").floatingWindow->hwnd;
        EXPECT_TRUE(pumpUntil([&] { return X::viewable(xid(floating)); }));
        return floating;
    }

    std::optional<DockPlaceholders> tools_;
};

TEST_F(DockOnX11, SeparatorDragWithThePointerMovesTheFractionsUnderTheSizingCursor) {
    const Rect explorer = tool("Window.explorer:1").clientRect;
    const int32_t x = explorer.x + explorer.width + 2, y = explorer.y + explorer.height / 2;
    moveTo(hwnd(), x, y);
    EXPECT_EQ(WindowMouseService::Get()->mouseCursor.lastApplied, Cursor::SizeWE);
    X::button(true);
    EXPECT_TRUE(settle());
    for (int step = 1; step <= 4; ++step)
        moveTo(hwnd(), x + 20 * step, y);
    EXPECT_TRUE(service().separatorDrag.active());
    EXPECT_EQ(WindowMouseService::Get()->mouseCursor.lastApplied, Cursor::SizeWE);
    X::button(false);
    ASSERT_TRUE(pumpUntil([&] { return !service().separatorDrag.active(); }));
    const float moved = 0.2F + 80.0F / static_cast<float>(service().dockWidth());
    EXPECT_NEAR(tool("Window.explorer:1").layout.right, moved, 0.002F);
    EXPECT_NEAR(tool("Window.edit").layout.left, moved, 0.002F);
}

TEST_F(DockOnX11, DetachedWindowIsTransientForTheMainWindow) {
    WindowHandle& floating = detachSceneList();
    EXPECT_EQ(X::transientFor(xid(floating)), xid(hwnd()));
    EXPECT_EQ(floating.native().size().width, tool("Window.scene.list").clientRect.width);
}

TEST_F(DockOnX11, ClicksInAFloatingWindowUnderAModalLockAreDropped) {
    WindowHandle& floating = detachSceneList();
    int presses = 0;
    Subclass counter;
    counter.registerProc(&floating, [&](WindowHandle*, uint32_t message, WPARAM, LPARAM) {
        presses += message == WM_LBUTTONDOWN ? 1 : 0;
        return false;
    });
    auto click = [&] {
        moveTo(floating, 40, 40);
        X::button(true);
        EXPECT_TRUE(settle());
        X::button(false);
        EXPECT_TRUE(settle());
    };
    {
        ModalLock lock;
        click();
        EXPECT_EQ(presses, 0);
    }
    // The lock's end raises the main window; without a window manager nothing keeps the owned window
    // above it.
    floating.native().raise();
    EXPECT_TRUE(settle());
    click();
    EXPECT_EQ(presses, 1);
    counter.removeProc();
}

} // namespace
