#pragma once

// The main window on a real X server (a private Xvfb, see tests/x11-run) with a stand-in window
// manager and the input router, mapped and focused before the test begins; XTest drives the pointer.

#include "MainWindowKit.h"
#include "PumpKit.h"
#include "XTestKit.h"

#include "window/WindowMouseService.h"

#include <chrono>
#include <functional>
#include <optional>

namespace Test {

class X11MainWindowKit : public MainWindowKit {
protected:
    // After the window is made, before it is mapped; and first thing in the tear-down.
    virtual void windowMade() {}
    virtual void windowGoing() {}

    void SetUp() override {
        using namespace std::chrono_literals;
        ASSERT_TRUE(XTest::open()) << "no X server: run through tests/x11-run";
        XTest::publishWindowManager();
        MainWindowKit::SetUp();
        if (IsSkipped())
            return;
        ASSERT_STREQ(Platform::Video::driverName(), "x11");
        router_.emplace(); // before the window, as the program makes it
        startWindow();
        windowMade();
        ASSERT_TRUE(pumpUntil([&] { return XTest::viewable(xid(hwnd())); }));
        XTest::focus(xid(hwnd()));
        pumpFor(150ms);
    }
    void TearDown() override {
        windowGoing();
        window_.reset();
        router_.reset();
        MainWindowKit::TearDown();
        XTest::close();
    }

    uint64_t xid(Window::WindowHandle& window) { return XTest::windowOf(window.native().sdlWindow()); }
    void pumpFor(std::chrono::milliseconds time) { ::Test::pumpFor(*loop_, time); }
    bool pumpUntil(const std::function<bool()>& done) { return ::Test::pumpUntil(*loop_, done); }

    std::optional<System::Singleton<Window::WindowMouseService>::Holder> router_;
};

} // namespace Test
