#pragma once

// The main window on a real X server (a private Xvfb, see tests/x11-run): MainWindowKit's services and
// the input router, with a stand-in window manager's mark published before SDL looks for one; the
// window shown and given the keyboard focus. Events come from the server and are pumped as the main
// loop does.

#include "MainWindowKit.h"
#include "SettleKit.h"
#include "XTestKit.h"

#include <chrono>
#include <functional>
#include <optional>

namespace Test {

class MainWindowX11Kit : public MainWindowKit {
protected:
    // After the window is made, before it is mapped; and first thing in the tear-down.
    virtual void windowMade() {}
    virtual void windowGoing() {}

    void SetUp() override {
        ASSERT_TRUE(XTest::open()) << "no X server: run through tests/x11-run";
        XTest::publishWindowManager();
        MainWindowKit::SetUp();
        if (IsSkipped())
            return;
        ASSERT_STREQ(Platform::Video::driverName(), "x11");
        routerHolder_.emplace();
        startWindow();
        windowMade();
        ASSERT_TRUE(pumpUntil(
            [&] { return XTest::viewable(xid(hwnd())) && XTest::placed(hwnd().native().sdlWindow()); }));
        XTest::focus(xid(hwnd()));
        ASSERT_TRUE(settle());
    }
    void TearDown() override {
        windowGoing();
        XTest::button(false);
        MainWindowKit::TearDown();
        XTest::close();
    }

    uint64_t xid(Window::WindowHandle& window) { return XTest::windowOf(window.native().sdlWindow()); }
    bool pumpUntil(const std::function<bool()>& done) { return ::Test::pumpUntil(*loop_, done); }
    // Until the input sent so far has been handled.
    bool settle() { return ::Test::settle(*loop_); }
};

} // namespace Test
