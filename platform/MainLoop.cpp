#include "platform/MainLoop.h"

#include "core/log/Exception.h"
#include "core/thread/MainThread.h"

#include <SDL.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <poll.h>
#include <pthread.h>

namespace Platform {
namespace {

constexpr const char* kConstructPlace = "Platform::MainLoop::MainLoop";
// How often the bridge looks whether its pushed event is still queued: someone may have flushed SDL's
// queue or filtered the event away, and the main thread would then never answer.
constexpr int kRecheckMs = 100;

MainLoop* current = nullptr;

} // namespace

MainLoop::MainLoop(System::MainThread& mainThread) : mainThread_(mainThread) {
    if (current != nullptr)
        throw System::Exception::fromMessage(kConstructPlace, "main loop exists already.");
    if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0)
        throw System::Exception::fromMessage(kConstructPlace, "SDL_InitSubSystem() failed.", SDL_GetError());
    try {
        wakeType_ = SDL_RegisterEvents(1);
        if (wakeType_ == static_cast<uint32_t>(-1))
            throw System::Exception::fromMessage(kConstructPlace, "SDL_RegisterEvents() failed.",
                                                 SDL_GetError());
        control_.handle();
        // The bridge takes no signal: the quit signals belong to the main thread's signal descriptor.
        sigset_t all;
        sigset_t previous;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &previous);
        try {
            bridge_ = std::thread([this] { bridge(); });
        } catch (...) {
            pthread_sigmask(SIG_SETMASK, &previous, nullptr);
            throw;
        }
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    } catch (...) {
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
        throw;
    }
    current = this;
}

MainLoop::~MainLoop() {
    stop_ = true;
    control_.set();
    bridge_.join();
    SDL_FlushEvent(wakeType_);
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
    current = nullptr;
}

MainLoop* MainLoop::Get() {
    return current;
}

bool MainLoop::wakeQueued() const {
    return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, wakeType_, wakeType_) > 0;
}

void MainLoop::bridge() {
    const int waitFd = mainThread_.waitHandle();
    const int controlFd = control_.handle();
    // One event at a time: the wait handle stays readable until the main thread has dispatched.
    bool pushed = false;
    for (;;) {
        pollfd fds[2] = {{controlFd, POLLIN, 0}, {waitFd, POLLIN, 0}};
        int count = poll(fds, pushed ? 1 : 2, pushed ? kRecheckMs : -1);
        if (count < 0) {
            if (errno != EINTR)
                std::this_thread::sleep_for(std::chrono::milliseconds(kRecheckMs));
            continue;
        }
        if (count == 0) {
            if (!wakeQueued())
                pushed = false;
            continue;
        }
        if (fds[0].revents != 0) {
            control_.reset();
            if (stop_)
                return;
            pushed = false;
            continue;
        }
        if (fds[1].revents != 0) {
            SDL_Event event{};
            event.type = wakeType_;
            // A refused push (queue full, filtered) is tried again after the recheck interval.
            SDL_PushEvent(&event);
            pushed = true;
        }
    }
}

void MainLoop::settle() {
    if (!settleOwed_)
        return;
    settleOwed_ = false;
    control_.set();
}

PumpResult MainLoop::pumpOnce(SDL_Event& event, int timeoutMs) {
    if (mainThread_.isQuitPending())
        return PumpResult::Quit;
    // A loop nested in a callback of the wake being served answers for it, or it would never wake.
    settle();
    int got = timeoutMs < 0 ? SDL_WaitEvent(&event) : SDL_WaitEventTimeout(&event, timeoutMs);
    if (got == 0) {
        if (timeoutMs < 0)
            throw System::Exception::fromMessage("Platform::MainLoop::pumpOnce", "SDL_WaitEvent() failed.",
                                                 SDL_GetError());
        return PumpResult::Timeout;
    }
    if (event.type != wakeType_)
        return PumpResult::Event;
    settleOwed_ = true;
    // Left owed by a throw or a pending quit: the next pump answers, and the bridge stays quiet meanwhile.
    if (!mainThread_.dispatch(0))
        return PumpResult::Quit;
    settle();
    return PumpResult::Work;
}

} // namespace Platform
