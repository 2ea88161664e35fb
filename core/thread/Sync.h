#pragma once

// Synchronisation and timer primitives of the workers and the main loop.
//
// Sync::Event and Sync::Timer are file descriptors (eventfd, timerfd), so that the main loop can wait
// on them together with its other handles (System::MainThread::registerHandle). Sync::Semaphore bounds
// a worker's queue. System::Timer runs a function object on the main thread at an interval.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace Sync {

// Manual-reset event, not signalled at creation: once set it stays set until reset. Any thread may
// set, reset and wait, and a waiter may destroy the event as soon as its wait returns. handle() gives
// a descriptor that is readable while the event is set, for the main loop; it belongs to the event,
// and its waiter resets the event instead of reading it.
class Event {
public:
    Event() = default;
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void set();
    void reset();
    bool isSet() const;

    // Waits without time limit; returns true once signalled.
    bool wait();
    // As wait(), giving up after `timeout`; false when it ran out.
    bool waitFor(std::chrono::milliseconds timeout);

    // Created on first use. Failure: "eventfd" at "Sync::Event::Event".
    int handle();

private:
    mutable std::mutex mutex_;
    std::condition_variable signalled_;
    bool set_ = false;
    int fd_ = -1;
};

// Counting semaphore used as a queue bound. There is no bound until setMax is called with a count
// other than 0; from then on at most that many units can be taken. Any thread may acquire and
// release; close is for the owner shutting the queue down.
class Semaphore {
public:
    Semaphore() = default;
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // Creates the bound with `count` units free. Ignored when a bound exists already or count is 0.
    void setMax(int32_t count);
    bool exists() const;
    int32_t maximum() const;
    // Free units now.
    int32_t count() const;
    // Threads blocked in acquire now.
    int32_t waiters() const;

    // Takes a unit, waiting while none is free. False when the semaphore was closed (nothing taken).
    bool acquire();
    // Gives back n units, never beyond the maximum.
    void release(int32_t n = 1);
    // Releases every waiter for good; later acquires fail at once.
    void close();

private:
    mutable std::mutex mutex_;
    std::condition_variable freed_;
    int32_t maximum_ = 0;
    int32_t count_ = 0;
    int32_t waiters_ = 0;
    bool closed_ = false;
};

// Periodic waitable timer whose handle the main loop waits on. Auto-reset: a waiter consumes the
// ticks with acknowledge (System::MainThread::registerHandle does that for timers). Main thread
// only; the handle belongs to the timer.
class Timer {
public:
    // Failure: "timerfd_create" at "Sync::Timer::Timer".
    Timer();
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    // Signals `ms` milliseconds from now and every `ms` milliseconds after that; 0 signals once, at
    // once. Failure: "timerfd_settime" at "Sync::Timer::setInterval".
    void setInterval(uint32_t ms);
    // Stops the timer. Failure: "timerfd_settime" at "Sync::Timer::clear".
    void clear();
    // Takes the ticks that elapsed since the last call; 0 when none (the handle is then not signalled).
    uint64_t acknowledge();

    int handle() const { return fd_; }

private:
    int fd_ = -1;
};

} // namespace Sync

namespace System {

class MainThread;

// Runs a function object on the main thread every `ms` milliseconds while the main loop runs.
// Main thread only; the timer must exist on the thread that runs System::MainThread.
class Timer {
public:
    Timer();
    // Stops the timer (closing a descriptor cannot fail).
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    // Starts the timer, or changes the interval of the running one; `function` replaces the previous
    // function object. An interval of 0 counts as 1 ms. Failures: those of Sync::Timer's constructor,
    // "timerfd_settime" at "System::Timer::set", and, off the main thread or without a main loop, "no main
    // loop on this thread.".
    void set(uint32_t ms, std::function<void()> function);
    // Stops the timer and destroys its function object; nothing when it is not running. May be
    // called from the timer's own function. Never throws.
    void clear();
    bool isRunning() const { return armed_; }

private:
    // Unregisters the descriptor and closes it.
    void release();

    // Kept registered with the loop while disarmed, so that a timer set and cleared again and again
    // (hover, tooltips, caret) costs no allocation after the first set.
    std::unique_ptr<Sync::Timer> timer_;
    MainThread* loop_ = nullptr;
    // Lives in the loop's record of the handle: expired once the loop dropped it (or ended).
    std::weak_ptr<void> registration_;
    bool armed_ = false;
    // Shared with the running callback, so that clear() inside the callback does not destroy it
    // while it runs.
    std::shared_ptr<std::function<void()>> function_;
};

} // namespace System
