// Menus on a real X server (a private Xvfb, see tests/x11-run), driven through XTest: a context menu
// opened by a right press and chosen by a click, without the owner losing the focus, and the menu bar
// reached by Alt. The fixture stands in for a window manager (_NET_SUPPORTING_WM_CHECK, the focus).

#include "core/app/SettingService.h"
#include "core/file/File.h"
#include "core/thread/MainThread.h"
#include "media/draw/Direct2DService.h"
#include "media/draw/ResourceService.h"
#include "media/gpu/Direct3DService.h"
#include "platform/InputEvent.h"
#include "platform/MainLoop.h"
#include "platform/Video.h"
#include "window/WindowHandle.h"
#include "window/WindowMouseService.h"
#include "window/WindowProc.h"
#include "window/popup/Menu.h"
#include "window/popup/PopupMenuWindow.h"
#include "window/popup/WindowMenu.h"

#include "SettleKit.h"
#include "XTestKit.h"

#include <SDL.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Window::WindowHandle;
using Window::WindowMouseService;
namespace X = Test::XTest;

// Pointer and key events are sent to the X server, and the tests pump the main loop until their
// effect shows. What the loop returns goes through dispatchInput to the main window, whose
// procedure counts focus losses, then offers each message to the router hook and to the menu bar
// when a test has set one. A right press ends in MenuTarget, whose popup runs a loop of its own,
// so anything that has to happen while the menu is open is posted to the main thread beforehand.
// focusLosses and bar are globals because procedure has no object to keep them in.
int focusLosses = 0;
Window::WindowMenuManager* bar = nullptr;

Window::LRESULT procedure(WindowHandle* hwnd, uint32_t message, Window::WPARAM wParam,
                          Window::LPARAM lParam) {
    // Counted before the router sees the message, so a focus loss that the router consumes still
    // counts.
    if (message == Window::WM_KILLFOCUS)
        ++focusLosses;
    if (Window::RouterHooks::dispatch && Window::RouterHooks::dispatch(hwnd, message, wParam, lParam))
        return 0;
    if (bar != nullptr) {
        if (bar->menuBarMessage(message, wParam, lParam))
            return 0;
        if (message == Window::WM_INITMENUPOPUP)
            bar->initMenuPopup();
        // A zero lParam marks a command from a menu rather than from a control, and the low word
        // of wParam is the item's id: 0x00010005 gives 5.
        if (message == Window::WM_COMMAND && lParam == 0)
            bar->menuCommand(static_cast<int32_t>(wParam & 0xFFFF));
    }
    return 0;
}

// Opens its context menu on a right press, as a control does.
class MenuTarget : public Window::WindowMouse {
public:
    MenuTarget(WindowHandle* host, Window::Rect rect) : WindowMouse(host, &rect_, 0), rect_(rect) {
        takesRightButton = true;
    }
    void procRButtonDown(int32_t, int32_t) override {
        // Posted and not called, because show() returns only once the menu has closed; the menu's
        // own loop runs the posted function while the menu is open.
        if (beforeShow)
            System::MainThread::post(beforeShow);
        Window::PopupMenu popup;
        popup.insertItem("First", [this] { ran.push_back("first"); });
        popup.insertItem("Second", [this] { ran.push_back("second"); });
        popup.show();
    }
    // Set by a test before it sends the right press. The lambdas refer to that test's locals, so
    // the menu must have finished before the test returns.
    std::function<void()> beforeShow;
    // Labels of the chosen items in the order they ran; it stays empty when the menu closes
    // without a choice.
    std::vector<std::string> ran;

private:
    Window::Rect rect_;
};

class MenuOnX11 : public ::testing::Test {
protected:
    // Services start in the order in which they depend on the main thread and on each other, and
    // TearDown undoes them exactly backwards. A failed assertion leaves early, but TearDown still
    // runs, where resetting an empty optional does nothing.
    void SetUp() override {
        focusLosses = 0;
        ASSERT_TRUE(X::open()) << "no X server: run through tests/x11-run";
        X::publishWindowManager();
        // mkdtemp writes the folder's real name over the X characters, so this has to be a
        // writable array and not a literal.
        char pattern[] = "/tmp/tavrin2-menux11-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        setenv("TAVRIN2_APPDATA", root_.c_str(), 1);
        // If %AppData% resolves to anything but the new folder, the services would work on some
        // other folder, so the test is skipped before the first of them starts.
        if (System::FileName("%AppData%").str() != root_.string())
            GTEST_SKIP() << "needs a process of its own (run it through ctest)";
        mainThread_.emplace();
        settings_.emplace();
        direct2D_.emplace();
        direct3D_.emplace();
        resources_.emplace();
        video_.emplace();
        // With another SDL driver the window would not exist on the X server, and no XTest event
        // could reach it.
        ASSERT_STREQ(Platform::Video::driverName(), "x11");
        loop_.emplace(*mainThread_);
        router_.emplace();
        main_ = std::make_unique<WindowHandle>(procedure, "Main", 100, 100, 400, 300, 0);
        WindowMouseService::Get()->window = main_.get();
        main_->native().show();
        // Both conditions matter: the window must be viewable to take the focus and presses, and
        // its place must be settled because the tests compute root coordinates from position().
        ASSERT_TRUE(
            pumpUntil([&] { return X::viewable(xid(*main_)) && X::placed(main_->native().sdlWindow()); }));
        X::focus(xid(*main_));
        EXPECT_TRUE(settle());
        // Focus changes caused by the setup itself are handled by now and must not count against
        // the test.
        focusLosses = 0;
    }

    void TearDown() override {
        // The manager was a local of the test body and is already gone, so procedure must not
        // reach it through messages sent while the window is destroyed.
        bar = nullptr;
        // A test that failed between press and release would otherwise leave the button held on
        // the server.
        X::button(false);
        main_.reset();
        router_.reset();
        loop_.reset();
        video_.reset();
        resources_.reset();
        direct3D_.reset();
        direct2D_.reset();
        settings_.reset();
        mainThread_.reset();
        X::close();
        std::error_code ignored;
        // The error_code overload keeps a failed deletion from throwing out of TearDown.
        std::filesystem::remove_all(root_, ignored);
    }

    uint64_t xid(WindowHandle& hwnd) { return X::windowOf(hwnd.native().sdlWindow()); }
    // Handles at most one event and waits no longer than timeoutMs for it; any result but Event
    // dispatches nothing.
    void pumpOnce(int timeoutMs) {
        Platform::InputEvent event;
        if (Platform::pumpInput(*loop_, event, timeoutMs) == Platform::PumpResult::Event)
            WindowHandle::dispatchInput(event);
    }
    // Until the input sent so far has been handled.
    bool settle() { return ::Test::settle(*loop_); }
    // The bound only keeps a broken test from hanging.
    bool pumpUntil(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + ::Test::scaledBound(60s);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            // The short wait lets done() be asked again even when no event arrives, as it may test
            // server state that brings none.
            pumpOnce(10);
        }
        return true;
    }

    std::filesystem::path root_;
    std::optional<System::MainThread> mainThread_;
    std::optional<System::Singleton<Setting::SettingService>::Holder> settings_;
    std::optional<System::Singleton<Media::Direct2DService>::Holder> direct2D_;
    std::optional<System::Singleton<Media::Direct3DService>::Holder> direct3D_;
    std::optional<System::Singleton<Resource::ResourceService>::Holder> resources_;
    std::optional<Platform::Video> video_;
    std::optional<Platform::MainLoop> loop_;
    std::optional<System::Singleton<WindowMouseService>::Holder> router_;
    std::unique_ptr<WindowHandle> main_;
};

TEST_F(MenuOnX11, RightPressOpensTheMenuAndAClickRunsAnItemWithoutTakingTheFocus) {
    MenuTarget target(main_.get(), {0, 0, 400, 300});
    const Platform::WindowPoint origin = main_->native().position();
    // With the window at 100, 100 this is the root point 200, 180.
    const int32_t px = origin.x + 100, py = origin.y + 80;
    X::moveTo(px, py);
    EXPECT_TRUE(settle());
    // Runs inside the menu's loop: release the right button, then click the second row.
    target.beforeShow = [&] {
        X::buttonOf(3, false);
        const int32_t row = Window::PopupMenuWindow::itemHeight();
        // One and a half rows past the offset of 3 is the middle of the second row: with rows of
        // 20 pixels it is py + 33, between py + 23 and py + 43.
        X::moveTo(px + 30, py + 3 + row + row / 2);
        // This second move starts and ends inside the row, so the menu sees motion there before
        // the click.
        X::moveTo(px + 31, py + 3 + row + row / 2);
        X::button(true);
        X::button(false);
    };
    X::buttonOf(3, true);
    // The press is dispatched from inside this call, which therefore stays in the menu's loop
    // until the click ends it; the time bound is checked only between pumps.
    ASSERT_TRUE(pumpUntil([&] { return !target.ran.empty(); }));
    EXPECT_EQ(target.ran, std::vector<std::string>{"second"});
    // Lets a late focus change arrive before the counter is read.
    EXPECT_TRUE(settle());
    EXPECT_EQ(focusLosses, 0);
    EXPECT_FALSE(WindowMouseService::dispatching);
}

TEST_F(MenuOnX11, AClickOutsideClosesTheMenuWithNoCommand) {
    MenuTarget target(main_.get(), {0, 0, 400, 300});
    const Platform::WindowPoint origin = main_->native().position();
    X::moveTo(origin.x + 100, origin.y + 80);
    EXPECT_TRUE(settle());
    bool closed = false;
    target.beforeShow = [&] {
        X::buttonOf(3, false);
        // Inside the 400 by 300 owner but left of and below the press point, away from the menu.
        X::moveTo(origin.x + 5, origin.y + 290);
        X::button(true);
        X::button(false);
        System::MainThread::post([&] { closed = true; });
    };
    X::buttonOf(3, true);
    // popupFlag alone is no proof, being false before the menu opens too; closed alone is not
    // either, as its post may run while the menu is still up.
    ASSERT_TRUE(pumpUntil([&] { return closed && !Window::PopupMenu::popupFlag; }));
    EXPECT_TRUE(settle());
    EXPECT_TRUE(target.ran.empty());
    EXPECT_EQ(focusLosses, 0);
}

TEST_F(MenuOnX11, AltThenEnterThenAMnemonicRunsAFileItem) {
    Window::WindowMenuManager manager;
    manager.setWindowMenu(main_.get());
    bar = &manager;
    std::vector<std::string> ran;
    manager.getMenu(0).insertItem("&Open", [&] { ran.push_back("open"); });
    manager.getMenu(0).insertItem("&Save", [&] { ran.push_back("save"); });
    X::keysym(XK_Alt_L, true);
    X::keysym(XK_Alt_L, false);
    // The lone Alt must have been handled before Return is sent, since Return opens a menu only
    // once the bar is active.
    EXPECT_TRUE(settle());
    X::keysym(XK_Return, true);
    X::keysym(XK_Return, false);
    // The menu's loop reads the mnemonic.
    System::MainThread::post([] {
        // The server keeps the order of sent keys, so S follows Return; it matches the letter
        // after the ampersand in "&Save".
        X::key('s', true);
        X::key('s', false);
    });
    ASSERT_TRUE(pumpUntil([&] { return !ran.empty(); }));
    EXPECT_EQ(ran, std::vector<std::string>{"save"});
    EXPECT_EQ(focusLosses, 0);
}

} // namespace
