// The main window's menu bar on the offscreen driver, filled by a small builder: the strip above the
// main area, opening by click, by Alt and by mnemonics, and the pointer moving between top menus.

#include "platform/Pointer.h"
#include "tests/window/MainWindowKit.h"
#include "window/WindowMouseService.h"
#include "window/popup/PopupMenuWindow.h"
#include "window/popup/WindowMenu.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Window;

// Fills one top menu with a single "&Open" item and writes to a log shared with the test whatever
// the menu calls back: "file:refresh" when the item's state is asked for, "file:open" when it is
// chosen. The tests push SDL events, pump them and read that log, so it shows both what ran and in
// which order.
class Builder : public Menu::MenuBase {
public:
    Builder(WindowMenu& menu, std::string name, std::vector<std::string>& log)
        : MenuBase(menu), name_(std::move(name)), log_(log) {}
    void initialize() override {
        // Both callbacks capture this, so the builder must stay alive while its menu can still
        // call them. The state callback answers true each time: the item can be chosen, and the
        // call itself is what the log records.
        menu.insertItem("&Open", [this] { log_.push_back(name_ + ":open"); }).setEnable([this] {
            log_.push_back(name_ + ":refresh");
            return true;
        });
    }

private:
    std::string name_;
    std::vector<std::string>& log_;
};

class MenuBarTest : public Test::MainWindowKit {
protected:
    void TearDown() override {
        // The reverse of start(): the builders refer to the service's menus and go first, then the
        // window, then the router that was there before it.
        builders_.clear();
        window_.reset();
        router_.reset();
        MainWindowKit::TearDown();
    }

    // Called first by each test. It must add nothing to the log, since the tests count entries
    // from the beginning.
    void start() {
        router_.emplace();
        startWindow();
        builders_.push_back(std::make_unique<Builder>(service().getMenu(0), "file", log));
        builders_.push_back(std::make_unique<Builder>(service().getMenu(1), "edit", log));
        // The service gets raw pointers, builders_ keeps the ownership; both are added before
        // initializeMenus().
        for (auto& builder : builders_)
            service().addBuilder(builder.get());
        service().initializeMenus();
        pumpAll();
    }

    // Only queues the event; nothing handles it before a pump, so several calls in a row form one
    // sequence. A pushed event does not change SDL's own keyboard state, so the modifiers must be
    // given in mod.
    void key(SDL_Keycode sym, SDL_Scancode scancode, bool down = true, uint16_t mod = KMOD_NONE) {
        SDL_Event event{};
        event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.windowID = hwnd().native().id();
        event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        event.key.keysym.sym = sym;
        event.key.keysym.scancode = scancode;
        event.key.keysym.mod = mod;
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    }
    void mouse(uint32_t type, int32_t x, int32_t y) {
        SDL_Event event{};
        event.type = type;
        // SDL_Event is a union, so the type decides which member may be filled. Anything but a
        // motion is filled as a left button event.
        if (type == SDL_MOUSEMOTION) {
            event.motion.windowID = hwnd().native().id();
            event.motion.x = x;
            event.motion.y = y;
        } else {
            event.button.windowID = hwnd().native().id();
            event.button.button = SDL_BUTTON_LEFT;
            event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
            event.button.clicks = 1;
            event.button.x = x;
            event.button.y = y;
        }
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    }

    std::vector<std::string> log;
    std::vector<std::unique_ptr<Builder>> builders_;
    std::optional<System::Singleton<WindowMouseService>::Holder> router_;
};

TEST_F(MenuBarTest, TheStripSitsAboveTheMainArea) {
    start();
    const int32_t bar = service().menuBarHeight();
    EXPECT_EQ(bar, PopupMenuWindow::itemHeight());
    EXPECT_GT(bar, 10);
    // The strip and the main area below it show different brushes.
    EXPECT_NE(shownPixel(600, bar / 2), shownPixel(600, bar + 20));
    // x = 2 lies before the first title and hits none; x = 10 is on title 0, which is why the
    // clicks below use 10.
    EXPECT_EQ(service().menuBarHit(2), -1);
    EXPECT_EQ(service().menuBarHit(10), 0);
}

TEST_F(MenuBarTest, ClickRefreshesOpensAndRunsTheCommand) {
    start();
    const int32_t bar = service().menuBarHeight();
    // All four events are queued before the one pump, so those after the press are already waiting
    // when the menu opens.
    mouse(SDL_MOUSEBUTTONDOWN, 10, bar / 2);
    mouse(SDL_MOUSEBUTTONUP, 10, bar / 2);
    key(SDLK_DOWN, SDL_SCANCODE_DOWN);
    key(SDLK_RETURN, SDL_SCANCODE_RETURN);
    pumpAll();
    // The opening refreshes every state callback of the bar once, before the choice runs.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log.back(), "file:open");
    EXPECT_EQ(std::count(log.begin(), log.end(), "file:refresh"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "edit:refresh"), 1);
    EXPECT_FALSE(WindowMouseService::dispatching);
    // The press on the bar left no capture behind: its release went to the menu.
    EXPECT_EQ(WindowMouseService::Get()->captureWindow, nullptr);
    EXPECT_EQ(Platform::mouseCaptureWindow(), 0u);
}

TEST_F(MenuBarTest, AltThenMnemonicsRunAnItem) {
    start();
    // Alt goes down and up with no other key between, which activates the bar. Right moves from
    // "file" to "edit", Return opens it and "o" picks "&Open". Had Right been lost, the last entry
    // would be "file:open".
    key(SDLK_LALT, SDL_SCANCODE_LALT, true, KMOD_LALT);
    key(SDLK_LALT, SDL_SCANCODE_LALT, false);
    // The untranslated titles carry no mnemonic: the arrows move along the bar.
    key(SDLK_RIGHT, SDL_SCANCODE_RIGHT);
    key(SDLK_RETURN, SDL_SCANCODE_RETURN);
    key(SDLK_o, SDL_SCANCODE_O);
    pumpAll();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "edit:open");
}

TEST_F(MenuBarTest, MovingAcrossTheBarSwitchesTopMenus) {
    start();
    const int32_t bar = service().menuBarHeight();
    mouse(SDL_MOUSEBUTTONDOWN, 10, bar / 2);
    // Over the second title while the first menu is open.
    int32_t second = 0;
    // Finds the first column that hits title 1 and goes two pixels further in, off its edge; the
    // non-zero result ends the loop.
    for (int32_t x = 0; x < 400 && second == 0; ++x)
        if (service().menuBarHit(x) == 1)
            second = x + 2;
    mouse(SDL_MOUSEMOTION, second, bar / 2);
    key(SDLK_o, SDL_SCANCODE_O);
    pumpAll();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "edit:open");
    // Each opening refreshes the whole bar, so "edit" is refreshed once with the first menu and
    // once more on the switch.
    EXPECT_EQ(std::count(log.begin(), log.end(), "edit:refresh"), 2); // two openings
}

TEST_F(MenuBarTest, GreyedTopMenusShowGreyAndOpenNeitherByClickNorByKey) {
    start();
    const int32_t bar = service().menuBarHeight();
    // Samples the middle half of the bar's height over the first 120 columns: a bar 20 high gives
    // rows 5 to 14, so 1200 pixels. The order is fixed, so two samples compare directly.
    const auto titleRow = [&] {
        std::vector<uint32_t> row;
        for (int32_t x = 0; x < 120; ++x)
            for (int32_t y = bar / 4; y < bar * 3 / 4; ++y)
                row.push_back(shownPixel(x, y));
        return row;
    };
    const std::vector<uint32_t> enabled = titleRow();
    service().enableTopMenus(false);
    service().DrawMenuBar();
    pumpAll();
    EXPECT_NE(titleRow(), enabled);

    // An opening alone would log a refresh, so the empty log below shows that no menu opened, not
    // merely that no command ran.
    mouse(SDL_MOUSEBUTTONDOWN, 10, bar / 2);
    mouse(SDL_MOUSEBUTTONUP, 10, bar / 2);
    key(SDLK_DOWN, SDL_SCANCODE_DOWN);
    key(SDLK_RETURN, SDL_SCANCODE_RETURN);
    key(SDLK_LALT, SDL_SCANCODE_LALT, true, KMOD_LALT);
    key(SDLK_LALT, SDL_SCANCODE_LALT, false);
    key(SDLK_RETURN, SDL_SCANCODE_RETURN);
    key(SDLK_o, SDL_SCANCODE_O);
    pumpAll();
    EXPECT_TRUE(log.empty());

    // The same click now works, which shows that the greying, and not lost input, kept the log
    // empty.
    service().enableTopMenus(true);
    service().DrawMenuBar();
    pumpAll();
    EXPECT_EQ(titleRow(), enabled);
    mouse(SDL_MOUSEBUTTONDOWN, 10, bar / 2);
    mouse(SDL_MOUSEBUTTONUP, 10, bar / 2);
    key(SDLK_DOWN, SDL_SCANCODE_DOWN);
    key(SDLK_RETURN, SDL_SCANCODE_RETURN);
    pumpAll();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "file:open");
}

} // namespace
