// Popup menus on the offscreen driver: the main window and its services as the program starts them,
// desktop events pushed into SDL's queue, and PopupMenu::show running its loop over them.

#include "window/popup/PopupMenuWindow.h"
#include "core/app/SettingService.h"
#include "core/thread/MainThread.h"
#include "platform/InputEvent.h"
#include "tests/window/MainWindowKit.h"
#include "window/WindowMouseService.h"
#include "window/popup/Menu.h"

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

TEST_F(PopupMenuWindowTest, ALevelTallerThanTheScreenScrollsByWheelAndKeys) {
    start();
    Setting::SettingService::System& system = Setting::SettingService::Get()->system;
    system.screenX = 0;
    system.screenY = 0;
    system.screenHeight = 300;
    MenuHandle menu;
    constexpr int kItems = 40;
    for (int i = 0; i < kItems; ++i) {
        MenuItem item;
        item.text = "Item " + std::to_string(i);
        item.id = 40000 + i;
        menu.append(std::move(item));
    }
    using T = Platform::InputEventType;
    const auto event = [](T type, POINT at, int32_t delta = 0) {
        Platform::InputEvent e;
        e.type = type;
        e.screenX = at.x;
        e.screenY = at.y;
        e.delta = delta;
        e.button = Platform::MouseButton::Left;
        return e;
    };
    // The item a release at `at` chooses after `notches` of the wheel (down for negative) there.
    const auto chosenAt = [&](POINT at, int32_t notches) {
        PopupMenuWindow window(menu, {40, 40}, &hwnd());
        if (notches != 0)
            window.handle(event(T::MouseWheel, at, notches * 120));
        window.handle(event(T::MouseMove, at));
        window.handle(event(T::MouseUp, at));
        return window.chosen();
    };

    PopupMenuWindow probe(menu, {40, 40}, &hwnd());
    ASSERT_EQ(probe.windows().size(), 1u);
    const Platform::WindowPoint at = probe.windows()[0]->native().position();
    const Platform::WindowSize size = probe.windows()[0]->native().size();
    // The screen's height, from its top: the rows do not all show.
    EXPECT_EQ(at.y, 0);
    EXPECT_EQ(size.height, 300);
    ASSERT_LT(size.height, kItems * PopupMenuWindow::itemHeight());

    const POINT middle{at.x + 20, at.y + 150};
    const int32_t first = chosenAt(middle, 0);
    ASSERT_GE(first, 40000);
    // A notch down brings the rows three further up; one up at the top leaves them.
    EXPECT_EQ(chosenAt(middle, -1), first + 3);
    EXPECT_EQ(chosenAt(middle, -2), first + 6);
    EXPECT_EQ(chosenAt(middle, 1), first);
    // The lowest pixel row is the arrow strip: a release there chooses nothing.
    EXPECT_EQ(chosenAt({at.x + 20, at.y + size.height - 2}, 0), 0);

    // Up from no hot item reaches the last one, which scrolls into view (the rows under the pointer
    // are then near the end); Return chooses it.
    Platform::InputEvent up = event(T::KeyDown, {});
    up.virtualKey = 0x26;
    {
        PopupMenuWindow window(menu, {40, 40}, &hwnd());
        window.handle(up);
        window.handle(event(T::MouseMove, middle));
        window.handle(event(T::MouseUp, middle));
        EXPECT_GT(window.chosen(), 40000 + kItems / 2);
    }
    PopupMenuWindow window(menu, {40, 40}, &hwnd());
    window.handle(up);
    Platform::InputEvent enter = up;
    enter.virtualKey = 0x0D;
    window.handle(enter);
    EXPECT_EQ(window.chosen(), 40000 + kItems - 1);
}
