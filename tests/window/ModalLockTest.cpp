// The modal lock over the main window on SDL's offscreen driver: playback stops first, input to the
// locked window is dropped, nested locks restore only at the outermost end, and a window disabled
// before the lock stays disabled.

#include "MainWindowKit.h"

#include "window/ModalLock.h"
#include "window/WindowProc.h"

#include <string>
#include <vector>

namespace {

using Platform::InputEventType;
using namespace Window;

// Modal locks are nested and combined with disabled, floating and closed windows, while the tests
// check which windows take input at each stage. Each test starts the main window, installs the
// hooks it needs and opens its locks in inner scopes, so leaving a scope is what ends a lock. The
// hooks are static and outlive a test's locals, which their lambdas refer to.
class ModalLockTest : public Test::MainWindowKit {
protected:
    void TearDown() override {
        // Cleared before the kit's own teardown, because the lambdas point at locals of a test
        // body that has already returned.
        ModalLock::stopPlayback = nullptr;
        ModalLock::floatingWindows = nullptr;
        MainWindowKit::TearDown();
    }
};

TEST_F(ModalLockTest, StopsPlaybackAndLocksUntilTheOutermostLockEnds) {
    startWindow();
    std::vector<std::string> steps;
    ModalLock::stopPlayback = [&] {
        // Records the window's state at the moment of the call: the outer lock calls this before
        // disabling the window, the nested one finds it disabled already.
        steps.push_back(hwnd().native().isEnabled() ? "stop while enabled" : "stop while disabled");
    };
    int presses = 0;
    RouterHooks::dispatch = [&](WindowHandle*, uint32_t message, WPARAM, LPARAM) {
        presses += message == WM_LBUTTONDOWN;
        // False lets the message go on to its usual handling; the hook only counts.
        return false;
    };
    {
        ModalLock outer;
        EXPECT_FALSE(hwnd().native().isEnabled());
        dispatch(InputEventType::MouseDown, 10, 10);
        { ModalLock inner; }
        // The inner lock has come and gone, and its end must not enable what the outer one still
        // holds.
        EXPECT_FALSE(hwnd().native().isEnabled());
        dispatch(InputEventType::MouseDown, 10, 10);
    }
    EXPECT_TRUE(hwnd().native().isEnabled());
    dispatch(InputEventType::MouseDown, 10, 10);
    // Three presses were sent, two of them under the lock, so only the last one is counted.
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(steps, (std::vector<std::string>{"stop while enabled", "stop while disabled"}));
}

TEST_F(ModalLockTest, WindowDisabledBeforeStaysDisabledAndFloatingWindowsAreLockedToo) {
    startWindow();
    WindowHandle floating(DefWindowProc, "floating", 0, 0, 100, 100, Platform::WindowHidden);
    ModalLock::floatingWindows = [&] { return std::vector<WindowHandle*>{&floating}; };
    hwnd().native().setEnabled(false);
    {
        ModalLock lock;
        EXPECT_FALSE(floating.native().isEnabled());
    }
    // The end of a lock brings back the state found at its start: disabled for this window,
    // enabled for the floating one.
    EXPECT_FALSE(hwnd().native().isEnabled());
    EXPECT_TRUE(floating.native().isEnabled());
}

TEST_F(ModalLockTest, WindowClosedDuringTheLockIsLeftAlone) {
    startWindow();
    auto floating =
        std::make_unique<WindowHandle>(DefWindowProc, "floating", 0, 0, 100, 100, Platform::WindowHidden);
    ModalLock::floatingWindows = [&] { return std::vector<WindowHandle*>{floating.get()}; };
    {
        ModalLock lock;
        // The lock collected this window when it began, so its end must notice that the window is
        // gone instead of enabling it through an old pointer.
        floating.reset();
    }
    EXPECT_TRUE(hwnd().native().isEnabled());
}

TEST_F(ModalLockTest, PressOrCloseOnALockedWindowRaisesTheInnermostModalWindow) {
    startWindow();
    WindowHandle first(DefWindowProc, "first", 0, 0, 100, 100, Platform::WindowHidden);
    auto second =
        std::make_unique<WindowHandle>(DefWindowProc, "second", 0, 0, 100, 100, Platform::WindowHidden);
    std::vector<WindowHandle*> raised;
    {
        ModalLock outer;
        outer.setWindow(&first);
        {
            ModalLock inner;
            inner.setWindow(second.get());
            EXPECT_EQ(ModalLock::innermostWindow(), second.get());
            // The installed finder is copied first, since the wrapper below replaces it and still
            // has to call it.
            const auto find = WindowHandle::modalWindow;
            WindowHandle::modalWindow = [&] {
                raised.push_back(find());
                return raised.back();
            };
            dispatch(InputEventType::MouseDown, 10, 10);
            dispatch(InputEventType::MouseMove, 10, 10); // only a press or a close raises
            dispatch(InputEventType::Close);             // and the locked window stays
            EXPECT_FALSE(hwnd().isDestroyed());
            // Put back before this scope ends, as the wrapper refers to find, a local of the
            // scope.
            WindowHandle::modalWindow = find;
            second.reset(); // closed while its lock runs: the outer window is next
            EXPECT_EQ(ModalLock::innermostWindow(), &first);
        }
        EXPECT_EQ(ModalLock::innermostWindow(), &first);
    }
    EXPECT_EQ(ModalLock::innermostWindow(), nullptr);
    // The press and the close each asked for the modal window once, the move did not: two entries.
    EXPECT_EQ(raised.size(), 2u);
}

} // namespace
