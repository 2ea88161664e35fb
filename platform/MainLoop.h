#pragma once

// The main thread's one wait: SDL's event queue together with everything System::MainThread waits on
// (posted closures and commands, timers, the quit signals, registered handles).
//
// A bridge thread watches the main thread's wait handle; when it becomes readable it pushes one SDL
// event of a type of its own and waits until the main thread has served it, so the main thread can
// sleep in SDL's wait alone. pumpOnce is the one step that the main loop and every nested loop (modal
// dialogs, popup menus, message boxes) repeat.
//
// The quit signals wake it when sent to the process (kill, as they come from outside and from
// System::Process::requestQuit); one aimed at the main thread alone (pthread_kill) is seen only at the
// next wake, because the bridge thread cannot see it pending.
//
// Main thread only, except as noted. At most one MainLoop exists at a time; it must not outlive the
// System::MainThread it serves. It starts SDL's event queue itself (SDL_INIT_EVENTS); the video
// subsystem, when wanted, is started by its owner.

#include "core/thread/Sync.h"

#include <atomic>
#include <cstdint>
#include <thread>

union SDL_Event;

namespace System {
class MainThread;
}

namespace Platform {

enum class PumpResult {
    Event,   // an SDL event was taken into `event`, for the caller to handle
    Work,    // main-thread work ran (posted closures, commands, handle or timer callbacks)
    Timeout, // nothing arrived in time
    Quit,    // a quit is pending: every loop returns until the outermost takes it
};

class MainLoop {
public:
    // Failures: "SDL_InitSubSystem", "SDL_RegisterEvents" at "Platform::MainLoop::MainLoop", "eventfd" at
    // "Sync::Event::Event";
    // a second loop while one exists: "main loop exists already.".
    explicit MainLoop(System::MainThread& mainThread);
    // Stops the bridge thread and releases SDL's event queue.
    ~MainLoop();
    MainLoop(const MainLoop&) = delete;
    MainLoop& operator=(const MainLoop&) = delete;

    // The loop of this process, null when none exists.
    static MainLoop* Get();

    // Waits up to `timeoutMs` (-1: no limit) for an SDL event or main-thread work. Work is done here
    // (System::MainThread::dispatch) and reported as Work; an SDL event is returned to the caller.
    // While a quit is pending it returns Quit at once, without waiting. Exceptions of the work leave
    // through this call. Failure: "SDL_WaitEvent" at "Platform::MainLoop::pumpOnce".
    PumpResult pumpOnce(SDL_Event& event, int timeoutMs = -1);

    // The SDL event type the bridge pushes; any thread.
    uint32_t wakeEventType() const { return wakeType_; }

private:
    void bridge();
    void settle();
    // True while one of our events waits in SDL's queue.
    bool wakeQueued() const;

    System::MainThread& mainThread_;
    uint32_t wakeType_ = 0;
    // Set by the main thread to tell the bridge that it has served a wake (or must stop).
    Sync::Event control_;
    std::atomic<bool> stop_{false};
    // A wake was taken and its work is running or was left by a pending quit: the bridge still waits.
    bool settleOwed_ = false;
    std::thread bridge_;
};

} // namespace Platform
