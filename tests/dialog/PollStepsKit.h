#pragma once

// Scripted steps for modal dialogs on a real X server, once the dialog is shown where SDL has it: each
// step runs on the main thread's queue inside the innermost modal loop and is run again (a few milliseconds
// later) until it returns true, so that a step can wait for the input it sent through XTest to arrive. A step
// that does not finish within its bound fails the test and presses Escape until no modal window is left.

#include "core/thread/MainThread.h"
#include "platform/KeyMap.h"
#include "tests/core/Slowdown.h"
#include "tests/window/ModalStepKit.h"
#include "tests/window/SettleKit.h"
#include "tests/window/XTestKit.h"
#include "window/ModalLock.h"
#include "window/WindowHandle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace Test::PollSteps {

using Poll = std::function<bool(Window::WindowHandle&)>;

namespace Detail {
struct Run {
    std::vector<Poll> polls;
    std::size_t index = 0;
    std::chrono::steady_clock::time_point deadline;
};

inline void escapeAll() {
    System::MainThread::post([] {
        if (Window::WindowHandle* window = Window::ModalLock::innermostWindow()) {
            ModalSteps::key(*window, Platform::VK_ESCAPE);
            escapeAll();
        }
    });
}

// The caller's steps count from 0; before them the dialog is being placed.
inline std::string name(const Run& run) {
    return run.index == 0 ? "placing the dialog" : "step " + std::to_string(run.index - 1);
}

inline void next(std::shared_ptr<Run> run) {
    System::MainThread::post([run] {
        if (run->index >= run->polls.size())
            return;
        Window::WindowHandle* window = Window::ModalLock::innermostWindow();
        if (window == nullptr) {
            ADD_FAILURE() << Detail::name(*run) << " found no modal window";
            return;
        }
        if (run->polls[run->index](*window)) {
            ++run->index;
            run->deadline = std::chrono::steady_clock::now() + ::Test::scaledBound(std::chrono::seconds(60));
        } else if (std::chrono::steady_clock::now() > run->deadline) {
            ADD_FAILURE() << Detail::name(*run) << " did not finish";
            escapeAll();
            return;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
        next(run);
    });
}
} // namespace Detail

inline void post(std::vector<Poll> polls) {
    auto run = std::make_shared<Detail::Run>();
    // First the modal window where SDL says it is: a window manager may still move it as it maps it,
    // and a step points at places in it.
    run->polls.push_back([](Window::WindowHandle& window) {
        SDL_Window* shown = window.native().sdlWindow();
        return ::Test::XTest::viewable(::Test::XTest::windowOf(shown)) && ::Test::XTest::placed(shown);
    });
    run->polls.insert(run->polls.end(), polls.begin(), polls.end());
    run->deadline = std::chrono::steady_clock::now() + ::Test::scaledBound(std::chrono::seconds(60));
    Detail::next(run);
}

// A step that waits until the input sent so far has been handled, and the work it posted has run.
inline Poll settled() {
    auto stage = std::make_shared<int>(0);
    auto ran = std::make_shared<bool>(false);
    return [stage, ran](Window::WindowHandle&) {
        if (*stage == 0) {
            ::Test::queueMarker();
            *stage = 1;
        } else if (*stage == 1 && ::Test::markerTaken()) {
            System::MainThread::post([ran] { *ran = true; });
            *stage = 2;
        }
        return *ran;
    };
}

// Once: `action`; true.
inline Poll once(std::function<void(Window::WindowHandle&)> action) {
    return [action = std::move(action)](Window::WindowHandle& window) {
        action(window);
        return true;
    };
}

} // namespace Test::PollSteps
