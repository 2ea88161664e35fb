#pragma once

// A clock of the test's own for the control timers: ticks run only when the test moves the time on.

#include "window/ControlTimer.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Test {

class FakeClock {
public:
    class Timer final : public Window::ControlTimer {
    public:
        explicit Timer(FakeClock& clock) : clock_(clock) { clock_.timers_.push_back(this); }
        ~Timer() override { std::erase(clock_.timers_, this); }
        void set(uint32_t ms, std::function<void()> tick) override {
            interval_ = std::max<uint32_t>(ms, 1);
            due_ = clock_.now + interval_;
            tick_ = std::move(tick);
            running_ = true;
        }
        void clear() override { running_ = false; }
        bool isRunning() const override { return running_; }

    private:
        friend class FakeClock;
        FakeClock& clock_;
        uint32_t interval_ = 0;
        uint32_t due_ = 0;
        bool running_ = false;
        std::function<void()> tick_;
    };

    // Every control timer made from now on runs on this clock.
    FakeClock() {
        Window::ControlTimer::factory = [this] { return std::make_unique<Timer>(*this); };
    }
    ~FakeClock() { Window::ControlTimer::factory = nullptr; }

    // Moves the time on by one millisecond at a time, running each tick that falls due.
    void advance(uint32_t ms) {
        for (uint32_t i = 0; i < ms; ++i) {
            ++now;
            for (std::size_t t = 0; t < timers_.size(); ++t) {
                Timer* timer = timers_[t];
                if (!timer->running_ || timer->due_ != now)
                    continue;
                timer->due_ += timer->interval_;
                std::function<void()> tick = timer->tick_; // the tick may re-arm the timer
                tick();
            }
        }
    }

    uint32_t now = 0;

private:
    std::vector<Timer*> timers_;
};

} // namespace Test
