// Which press counts as the click that brought its window forward: the events go through SDL's own
// queue in batches, as one read from the desktop brings them.

#include "platform/InputEvent.h"
#include "platform/MainLoop.h"

#include "core/app/Application.h"
#include "core/thread/MainThread.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using Platform::InputEvent;
using Platform::InputEventType;
using Platform::PumpResult;

enum class Step { Gain, Lose, Press, Batch };

struct Case {
    const char* name;
    std::vector<Step> steps;
    bool lastPressActivates;
};

class InputEventTest : public ::testing::Test {
protected:
    void SetUp() override {
        System::Process::blockQuitSignals();
        mainThread_ = std::make_unique<System::MainThread>();
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        loop_ = std::make_unique<Platform::MainLoop>(*mainThread_);
    }
    void TearDown() override {
        loop_.reset();
        SDL_Quit();
        mainThread_.reset();
    }

    // Everything queued translated; the last call finds the queue empty, so what is pushed next is
    // a batch of its own.
    void drain(std::vector<InputEvent>& presses) {
        InputEvent event;
        for (int i = 0; i < 1000; ++i) {
            const PumpResult result = Platform::pumpInput(*loop_, event, 0);
            if (result == PumpResult::Timeout)
                return;
            if (result == PumpResult::Event && event.type == InputEventType::MouseDown)
                presses.push_back(event);
        }
        FAIL() << "the queue never ran empty";
    }

    std::unique_ptr<System::MainThread> mainThread_;
    std::unique_ptr<Platform::MainLoop> loop_;
};

void pushWindowEvent(uint32_t window, SDL_WindowEventID id) {
    SDL_Event sdl{};
    sdl.type = SDL_WINDOWEVENT;
    sdl.window.windowID = window;
    sdl.window.event = static_cast<uint8_t>(id);
    SDL_PushEvent(&sdl);
}

void pushPress(uint32_t window) {
    SDL_Event sdl{};
    sdl.type = SDL_MOUSEBUTTONDOWN;
    sdl.button.windowID = window;
    sdl.button.button = SDL_BUTTON_LEFT;
    sdl.button.state = SDL_PRESSED;
    sdl.button.clicks = 1;
    sdl.button.x = 10;
    sdl.button.y = 10;
    SDL_PushEvent(&sdl);
}

TEST_F(InputEventTest, OnlyTheFirstPressBesideAFocusGainActivatesItsWindow) {
    using enum Step;
    const Case cases[] = {
        {"a press beside its window's focus gain", {Gain, Press}, true},
        {"a press in a later batch than the gain", {Gain, Batch, Press}, false},
        // A window manager that focuses a window late: the gain arrives beside the second press.
        {"a second press beside a late focus gain", {Press, Batch, Gain, Press}, false},
        {"a press after the window lost the keyboard", {Press, Batch, Lose, Batch, Gain, Press}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A window of its own for each case, so that no case inherits another's presses.
        SDL_Window* window = SDL_CreateWindow("input", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        const uint32_t id = SDL_GetWindowID(window);
        std::vector<InputEvent> presses;
        drain(presses);
        presses.clear();
        for (const Step step : c.steps) {
            if (step == Gain)
                pushWindowEvent(id, SDL_WINDOWEVENT_FOCUS_GAINED);
            else if (step == Lose)
                pushWindowEvent(id, SDL_WINDOWEVENT_FOCUS_LOST);
            else if (step == Press)
                pushPress(id);
            else
                drain(presses);
        }
        drain(presses);
        SDL_DestroyWindow(window);
        ASSERT_FALSE(presses.empty());
        EXPECT_EQ(presses.back().activating, c.lastPressActivates);
    }
}

} // namespace
