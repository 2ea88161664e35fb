#pragma once

// Scripted steps for modal dialogs on a real X server: each step runs on the main thread's queue
// inside the innermost modal loop and is run again (a few milliseconds later) until it returns true,
// so that a step can wait for the input it sent through XTest to arrive. A step that does not finish
// within its bound fails the test and presses Escape until no modal window is left.

#include "core/thread/MainThread.h"
#include "platform/KeyMap.h"
#include "tests/core/Slowdown.h"
#include "tests/window/ModalStepKit.h"
#include "window/ModalLock.h"
#include "window/WindowHandle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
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

inline void next(std::shared_ptr<Run> run) {
    System::MainThread::post([run] {
        if (run->index >= run->polls.size())
            return;
        Window::WindowHandle* window = Window::ModalLock::innermostWindow();
        if (window == nullptr) {
            ADD_FAILURE() << "step " << run->index << " found no modal window";
            return;
        }
        if (run->polls[run->index](*window)) {
            ++run->index;
            run->deadline = std::chrono::steady_clock::now() + ::Test::scaledBound(std::chrono::seconds(10));
        } else if (std::chrono::steady_clock::now() > run->deadline) {
            ADD_FAILURE() << "step " << run->index << " did not finish";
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
    run->polls = std::move(polls);
    run->deadline = std::chrono::steady_clock::now() + ::Test::scaledBound(std::chrono::seconds(10));
    Detail::next(run);
}

// A step that waits until `time` has passed since it first ran.
inline Poll pause(std::chrono::milliseconds time) {
    auto start = std::make_shared<std::chrono::steady_clock::time_point>();
    return [start, time](Window::WindowHandle&) {
        const auto now = std::chrono::steady_clock::now();
        if (*start == std::chrono::steady_clock::time_point())
            *start = now;
        return now - *start >= time;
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
