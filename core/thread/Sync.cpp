/*
 * Implements the primitives through which threads and the main loop wait for each other. An event
 * keeps a flag under a mutex for waiting threads and, once a descriptor has been asked for,
 * mirrors that flag in an eventfd the loop can watch. The semaphore counts free units between zero
 * and its maximum. System::Timer builds on Sync::Timer: it registers one timerfd with the loop,
 * then arms and disarms it repeatedly, and the registered callback runs whatever function object
 * is current.
 */
#include "core/thread/Sync.h"

#include "core/log/Exception.h"
#include "core/thread/EditHelperWait.h"
#include "core/thread/MainThread.h"

#include <algorithm>
#include <cerrno>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace Sync {
namespace {

// Splits milliseconds into the seconds and nanoseconds of a timerfd: 1500 becomes 1 s and
// 500000000 ns, used for both the first expiry and the period. For 0 the period stays zero, so the
// timer fires once.
itimerspec intervalSpec(uint32_t ms) {
    itimerspec spec{};
    if (ms == 0) {
        // A zero due time would disarm the timer; the nearest meaning is "once, now".
        spec.it_value.tv_nsec = 1;
        return spec;
    }
    spec.it_value.tv_sec = ms / 1000;
    spec.it_value.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    spec.it_interval = spec.it_value;
    return spec;
}

void writeOne(int fd) {
    uint64_t one = 1;
    // EAGAIN means the counter is full: the descriptor is readable already.
    while (write(fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

// One read takes an eventfd's whole count back to zero. The descriptor is non-blocking, so an
// empty one ends the loop with EAGAIN instead of hanging.
void drain(int fd) {
    uint64_t value = 0;
    while (read(fd, &value, sizeof value) < 0 && errno == EINTR) {
    }
}

} // namespace

Event::~Event() {
    if (fd_ >= 0)
        close(fd_);
}

void Event::set() {
    // Notified under the lock: a waiter cannot return, and destroy the event, before we are done.
    std::lock_guard lock(mutex_);
    // Written only on the step from unset to set: two calls of set leave the count at 1, and reset
    // clears it with one drain.
    if (!set_ && fd_ >= 0)
        writeOne(fd_);
    set_ = true;
    signalled_.notify_all();
}

void Event::reset() {
    std::lock_guard lock(mutex_);
    if (set_ && fd_ >= 0)
        drain(fd_);
    set_ = false;
}

bool Event::isSet() const {
    std::lock_guard lock(mutex_);
    return set_;
}

bool Event::wait() {
    // A hold waiting here may wait for a helper queued behind a new pass (EditHelperWait.h).
    System::EditHelperWait helper;
    std::unique_lock lock(mutex_);
    // The predicate covers an event set before the wait began as well as spurious wake-ups.
    signalled_.wait(lock, [this] { return set_; });
    return true;
}

bool Event::waitFor(std::chrono::milliseconds timeout) {
    System::EditHelperWait helper;
    std::unique_lock lock(mutex_);
    return signalled_.wait_for(lock, timeout, [this] { return set_; });
}

int Event::handle() {
    std::lock_guard lock(mutex_);
    if (fd_ < 0) {
        // The starting count copies the flag, so an event set before its first handle() call is
        // readable at once.
        fd_ = eventfd(set_ ? 1 : 0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (fd_ < 0)
            throw System::Exception::fromLastError("eventfd", "Sync::Event::Event");
    }
    return fd_;
}

void Semaphore::setMax(int32_t count) {
    std::lock_guard lock(mutex_);
    // The first positive count wins. A maximum of 0 stands for "no bound", which is what exists()
    // tests.
    if (maximum_ != 0 || count <= 0)
        return;
    maximum_ = count;
    count_ = count;
}

bool Semaphore::exists() const {
    std::lock_guard lock(mutex_);
    return maximum_ != 0;
}

int32_t Semaphore::maximum() const {
    std::lock_guard lock(mutex_);
    return maximum_;
}

int32_t Semaphore::count() const {
    std::lock_guard lock(mutex_);
    return count_;
}

int32_t Semaphore::waiters() const {
    std::lock_guard lock(mutex_);
    return waiters_;
}

bool Semaphore::acquire() {
    std::unique_lock lock(mutex_);
    ++waiters_;
    freed_.wait(lock, [this] { return closed_ || count_ > 0; });
    --waiters_;
    // Checked before the count: after close even free units are refused.
    if (closed_)
        return false;
    --count_;
    return true;
}

void Semaphore::release(int32_t n) {
    if (n <= 0)
        return;
    {
        std::lock_guard lock(mutex_);
        // Capped at the maximum: with 3 of 4 units free, giving back 2 leaves 4.
        count_ = std::min(maximum_, count_ + n);
    }
    // Several units may have come free, so all waiters wake; those that find none left sleep
    // again.
    freed_.notify_all();
}

void Semaphore::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    freed_.notify_all();
}

Timer::Timer() {
    fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    if (fd_ < 0)
        throw System::Exception::fromLastError("timerfd_create", "Sync::Timer::Timer");
}

Timer::~Timer() {
    close(fd_);
}

void Timer::setInterval(uint32_t ms) {
    itimerspec spec = intervalSpec(ms);
    if (timerfd_settime(fd_, 0, &spec, nullptr) != 0)
        throw System::Exception::fromLastError("timerfd_settime", "Sync::Timer::setInterval");
}

void Timer::clear() {
    itimerspec off{};
    if (timerfd_settime(fd_, 0, &off, nullptr) != 0)
        throw System::Exception::fromLastError("timerfd_settime", "Sync::Timer::clear");
    acknowledge();
}

// A single read returns all expiries since the last one, so three missed periods come back as 3.
// With none pending the non-blocking read fails and the result is 0.
uint64_t Timer::acknowledge() {
    uint64_t ticks = 0;
    while (read(fd_, &ticks, sizeof ticks) < 0) {
        if (errno != EINTR)
            return 0;
    }
    return ticks;
}

} // namespace Sync

namespace System {

Timer::Timer() = default;

Timer::~Timer() {
    release();
}

void Timer::set(uint32_t ms, std::function<void()> function) {
    // Creates and registers a descriptor only the first time, or after the loop has dropped its
    // record; otherwise the existing one is re-armed below.
    if (timer_ == nullptr || registration_.expired()) {
        MainThread* loop = MainThread::Get();
        if (loop == nullptr || !MainThread::isMainThread())
            throw Exception::fromMessage("System::Timer::set", "no main loop on this thread.");
        release();
        auto timer = std::make_unique<Sync::Timer>();
        // Only the callback keeps this token alive after set returns, so the weak registration_
        // expires exactly when the callback is destroyed.
        auto registration = std::make_shared<char>(0);
        loop->registerHandle(*timer, [this, registration] {
            // This copy raises the use count above 1 while the function runs, which is how set and
            // clear notice that they are called from inside it.
            std::shared_ptr<std::function<void()>> current = function_;
            if (armed_ && current && *current)
                (*current)();
        });
        registration_ = registration;
        timer_ = std::move(timer);
        loop_ = loop;
    }
    // Replaced in place unless a callback running now holds the old one.
    if (function_ && function_.use_count() == 1)
        *function_ = std::move(function);
    else
        function_ = std::make_shared<std::function<void()>>(std::move(function));
    // At least 1 ms, because intervalSpec turns 0 into a single shot.
    itimerspec spec = Sync::intervalSpec(std::max<uint32_t>(ms, 1));
    if (timerfd_settime(timer_->handle(), 0, &spec, nullptr) != 0)
        throw Exception::fromLastError("timerfd_settime", "System::Timer::set");
    armed_ = true;
}

void Timer::clear() {
    armed_ = false;
    if (function_) {
        // Emptying in place keeps the shared block for the next set. During a callback only the
        // member's reference is dropped, and the function object dies when the callback returns.
        if (function_.use_count() == 1)
            *function_ = nullptr;
        else
            function_.reset();
    }
    if (timer_ == nullptr)
        return;
    // Disarmed and drained: a tick already seen by the loop finds nothing to acknowledge.
    itimerspec off{};
    timerfd_settime(timer_->handle(), 0, &off, nullptr);
    timer_->acknowledge();
}

void Timer::release() {
    armed_ = false;
    if (timer_ == nullptr)
        return;
    // Held locally so that the descriptor closes at the end of this function, after the loop has
    // let go of it.
    std::unique_ptr<Sync::Timer> timer = std::move(timer_);
    function_.reset();
    // Skipped when the loop has already dropped the handle or is no longer the current one, so
    // loop_ is not followed after its loop has gone.
    if (!registration_.expired() && loop_ != nullptr && MainThread::Get() == loop_)
        loop_->unregisterHandle(timer->handle());
    registration_.reset();
    loop_ = nullptr;
}

} // namespace System
