// Popup menus on the offscreen driver: the main window and its services as the program starts them,
// desktop events pushed into SDL's queue, and PopupMenu::show running its loop over them.

#include "window/popup/PopupMenuWindow.h"
#include "core/thread/MainThread.h"
#include "tests/window/MainWindowKit.h"
#include "window/popup/Menu.h"
#include "window/WindowMouseService.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace Window;

class PopupMenuWindowTest : public Test::MainWindowKit {
protected:
    void TearDown() override {
        PopupMenu::cursorPosition = nullptr;
        window_.reset();
        router_.reset();
        MainWindowKit::TearDown();
    }

    void start() {
        router_.emplace();
        startWindow();
        pumpAll();
        const Platform::WindowPoint origin = hwnd().native().position();
        origin_ = {origin.x, origin.y};
        // The menu opens 40 pixels into the main window.
        PopupMenu::cursorPosition = [this] { return POINT{origin_.x + 40, origin_.y + 40}; };
    }

    void key(SDL_Keycode sym, SDL_Scancode scancode) {
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.windowID = hwnd().native().id();
        event.key.state = SDL_PRESSED;
        event.key.keysym.sym = sym;
        event.key.keysym.scancode = scancode;
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    }
    // A press or release at a point of the main window.
    void button(bool down, int32_t x, int32_t y, uint8_t which = SDL_BUTTON_LEFT) {
        SDL_Event event{};
        event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        event.button.windowID = hwnd().native().id();
        event.button.button = which;
        event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        event.button.clicks = 1;
        event.button.x = x;
        event.button.y = y;
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    }
    void move(int32_t x, int32_t y) {
        SDL_Event event{};
        event.type = SDL_MOUSEMOTION;
        event.motion.windowID = hwnd().native().id();
        event.motion.x = x;
        event.motion.y = y;
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    }

    std::optional<System::Singleton<WindowMouseService>::Holder> router_;
    POINT origin_;
};

// A control under the menu: it records whatever reaches it.
class Recorder : public WindowMouse {
public:
    // Made while the router lives, so it registers itself.
    Recorder(WindowHandle* host, Rect rect) : WindowMouse(host, &rect_, 100), rect_(rect) {}
    void procLButtonDown(int32_t, int32_t) override { calls.push_back("ldown"); }
    void procLButtonUp(int32_t, int32_t) override { calls.push_back("lup"); }
    void procMouseMove(int32_t, int32_t) override { calls.push_back("move"); }
    bool procKeyDown(int32_t) override {
        calls.push_back("key");
        return true;
    }
    std::vector<std::string> calls;

private:
    Rect rect_;
};

TEST_F(PopupMenuWindowTest, ArrowsAndEnterChooseWhileMainThreadWorkStillRuns) {
    start();
    std::vector<std::string> ran;
    PopupMenu popup;
    popup.insertItem("&One", [&] { ran.push_back("one"); });
    popup.insertSeparator();
    popup.insertItem("&Two\tCtrl+T", [&] { ran.push_back("two"); });
    BaseMenu sub(popup, "&More");
    sub.insertItem("&Inner", [&] { ran.push_back("inner"); });

    // Work posted to the main thread runs inside the menu's loop, and only then come the keys.
    bool workRan = false;
    System::MainThread::post([&] {
        workRan = true;
        EXPECT_TRUE(PopupMenu::popupFlag);
        key(SDLK_DOWN, SDL_SCANCODE_DOWN);
        key(SDLK_DOWN, SDL_SCANCODE_DOWN); // skips the separator
        key(SDLK_RETURN, SDL_SCANCODE_RETURN);
    });
    popup.show();
    EXPECT_TRUE(workRan);
    EXPECT_EQ(ran, std::vector<std::string>{"two"});

    // A mnemonic opens the submenu, the next one chooses in it.
    ran.clear();
    key(SDLK_m, SDL_SCANCODE_M);
    key(SDLK_i, SDL_SCANCODE_I);
    popup.show();
    EXPECT_EQ(ran, std::vector<std::string>{"inner"});

    // Escape closes with no command; the after-close callback runs alone.
    ran.clear();
    key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
    popup.show([&] { ran.push_back("closed"); });
    EXPECT_EQ(ran, std::vector<std::string>{"closed"});
}

TEST_F(PopupMenuWindowTest, ClicksChooseInsideAndCloseOutsideWithoutReachingControls) {
    start();
    Recorder control(&hwnd(), {200, 200, 30, 30});
    std::vector<std::string> ran;
    PopupMenu popup;
    popup.insertItem("First", [&] { ran.push_back("first"); });
    popup.insertItem("Second", [&] { ran.push_back("second"); });
    const int32_t row = PopupMenuWindow::itemHeight();

    // A click on the control outside the menu closes it; the control hears nothing.
    button(true, 210, 210);
    button(false, 210, 210);
    popup.show();
    EXPECT_TRUE(ran.empty());
    EXPECT_TRUE(control.calls.empty());
    EXPECT_FALSE(WindowMouseService::dispatching);

    // The right button chooses too: on the second row.
    const int32_t y = 40 + 3 + row + row / 2;
    move(60, y);
    button(true, 60, y, SDL_BUTTON_RIGHT);
    button(false, 60, y, SDL_BUTTON_RIGHT);
    popup.show();
    EXPECT_EQ(ran, std::vector<std::string>{"second"});
    EXPECT_TRUE(control.calls.empty());

    // After the menu the control takes clicks again.
    pumpAll();
    dispatch(Platform::InputEventType::MouseDown, 210, 210);
    EXPECT_NE(std::find(control.calls.begin(), control.calls.end(), "ldown"), control.calls.end());
}

TEST_F(PopupMenuWindowTest, LevelsStayInsideTheScreenAndDrawTheirRows) {
    start();
    MenuHandle menu;
    for (int i = 0; i < 30; ++i) {
        MenuItem item;
        item.text = "Item " + std::to_string(i) + "\tCtrl+" + std::to_string(i % 10);
        item.id = 40000 + i;
        item.checked = i == 1;
        item.enabled = i != 2;
        menu.append(std::move(item));
    }
    const Setting::SettingService::System& system = Setting::SettingService::Get()->system;
    const POINT corner{system.screenX + system.screenWidth - 5, system.screenY + system.screenHeight - 5};
    PopupMenuWindow window(menu, corner, &hwnd());
    ASSERT_EQ(window.windows().size(), 1u);
    const Platform::WindowPoint at = window.windows()[0]->native().position();
    const Platform::WindowSize size = window.windows()[0]->native().size();
    EXPECT_LE(at.x + size.width, system.screenX + system.screenWidth);
    EXPECT_LE(at.y + size.height, system.screenY + system.screenHeight);
    EXPECT_GE(size.height, 30 * PopupMenuWindow::itemHeight());
    EXPECT_GT(size.width, 0);
}

} // namespace
