#pragma once

// Holding a worker inside a task until the test lets it go, for tests with real threads.

#include <chrono>
#include <functional>
#include <future>
#include <thread>

namespace Test {

// A task that holds its thread until the test opens the gate; one task per gate.
class Gate {
public:
    std::function<void()> task() {
        return [this] {
            entered_.set_value();
            opened_.wait();
        };
    }
    void waitEntered() { enteredFuture_.wait(); }
    // False when the task has not entered within `timeout`: a test fails instead of hanging.
    bool waitEnteredFor(std::chrono::seconds timeout) {
        return enteredFuture_.wait_for(timeout) == std::future_status::ready;
    }
    void open() { open_.set_value(); }

private:
    std::promise<void> entered_;
    std::future<void> enteredFuture_ = entered_.get_future();
    std::promise<void> open_;
    std::shared_future<void> opened_ = open_.get_future().share();
};

// Spins (yielding) until `condition` holds: for states that have no event of their own.
template <class Condition> void waitUntil(Condition condition) {
    while (!condition())
        std::this_thread::yield();
}

} // namespace Test
