#pragma once

// The main thread's command queue and wait.
//
// Other threads hand work to the main thread by posting closures or event commands (a code and an
// owned payload, the hand-back of worker results); a blocking send waits until its closure has run.
// The main loop (run, or an outer waiter calling dispatch) waits on one epoll set holding: the queue's
// wake eventfd, the quit signals (SIGTERM, SIGINT, and SIGUSR1 that System::Process::requestQuit
// raises) through a signalfd, and every handle registered by main-thread code (timers, events).
//
// Exactly one MainThread exists while the program runs; the thread that constructs it is the main
// thread. Closures, commands and handle callbacks run only on that thread, inside run, dispatch or
// processPending. An exception they throw is reported (System::reportFailure: the log and the error
// box) and the loop goes on with the next; only event command 7, a worker's failure handed over to end
// the program, leaves through that call. Payloads are owned by the queue from the post on: a command
// that can no longer be delivered (no loop, closed loop, loop destroyed, no receiver) is destroyed,
// never leaked.
//
// Allocation: the queue is a ring of pooled records (System::RecordRing) and a closure of up to 48
// bytes (a lambda capturing up to six pointers, or a std::function) is kept inside its record, so once
// the ring has reached the queue's steady length a post allocates nothing; a larger closure takes one
// heap block, and an event command's payload as much as its std::any does (nothing for an int, a
// pointer or a std::exception_ptr). The wake descriptor is written once per wake, not per post.
//
// The window layer waits on SDL's queue and on waitHandle() together (Platform::MainLoop); this loop
// is then served through dispatch(0). Nested loops (modal dialogs, popup menus) dispatch from inside a
// callback: a handle or timer callback that opens a modal loop is called again from inside that loop
// each time its handle is signalled meanwhile (a timer's callback is re-entered on its next tick), so
// such a callback must tolerate being re-entered or stop its timer before the loop opens. A quit
// request makes every nested loop return; the outermost one takes the reason (takeQuitReason).

#include "core/SmallFunction.h"
#include "core/app/EventCommand.h"
#include "core/thread/RecordRing.h"

#include <any>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <unordered_map>

namespace Sync {
class Timer;
}

namespace System {

class MainThread {
public:
    using Closure = SmallFunction<void()>;
    using HandleCallback = std::function<void()>;
    // Receives event commands on the main thread; installed by the event service.
    using EventCommandDispatcher = std::function<void(int32_t code, std::any& payload)>;

    // Failures: "epoll_create1", "eventfd", "signalfd", "epoll_ctl" at "System::MainThread::MainThread";
    // a second loop while one exists: "main thread loop exists already.".
    MainThread();
    // Closes the queue (see close) and frees every registered handle entry.
    ~MainThread();
    MainThread(const MainThread&) = delete;
    MainThread& operator=(const MainThread&) = delete;

    // ---- Any thread -------------------------------------------------------------------------------

    // Queues `closure` for the main thread. False when no open loop exists; the closure is then
    // destroyed unrun.
    static bool post(Closure closure);
    // Runs `closure` on the main thread and returns once it has run; on the main thread it runs at
    // once (and what it throws goes to the caller). True when it ran to the end; false when it was
    // dropped (no open loop, or the loop closed while it waited) or threw, in which case the failure is
    // reported on the main thread.
    static bool send(Closure closure);
    // Queues an event command; false when it cannot be delivered (the payload is destroyed).
    static bool postEventCommand(int32_t code, std::any payload = {});
    static bool postEventCommand(Event::EventCommandType code, std::any payload = {}) {
        return postEventCommand(static_cast<int32_t>(code), std::move(payload));
    }
    // Runs an event command on the main thread and waits, as send. The payload usually points into
    // the sender's own stack, which stays valid because the sender waits.
    static bool sendEventCommand(int32_t code, std::any payload = {});
    static bool sendEventCommand(Event::EventCommandType code, std::any payload = {}) {
        return sendEventCommand(static_cast<int32_t>(code), std::move(payload));
    }
    // Ends run (and makes dispatch return false) with `reason`; the first request wins until run
    // returns. Signals give their number, a request 0.
    static void requestQuit(int reason = 0);
    static bool isMainThread();

    // ---- Main thread only -------------------------------------------------------------------------

    // The loop of this process, null when none exists. The pointer is only valid on the main thread.
    static MainThread* Get();

    // Calls `callback` on the main thread whenever `fd` is readable (level-triggered: the callback
    // must consume what made it readable, e.g. reset a Sync::Event). Failure: "epoll_ctl" at
    // "System::MainThread::registerHandle".
    void registerHandle(int fd, HandleCallback callback);
    // A timer's ticks are consumed before `callback` runs, once per wake however many elapsed.
    void registerHandle(Sync::Timer& timer, HandleCallback callback);
    // Unknown handles are ignored. A callback may unregister its own handle.
    void unregisterHandle(int fd);
    // Whether this loop reads the quit signals (from construction it does). While it does not, they stay
    // pending for whoever reads them meanwhile (the start-up's own watch), and the loop finds those still
    // pending once it takes them again. Failure: "epoll_ctl" at "System::MainThread::setTakesQuitSignals".
    void setTakesQuitSignals(bool takes);

    // Called on the posting thread, outside the queue's lock, when a post, send or quit request finds
    // the loop asleep: once per wake, until the main thread has taken the queue (dispatch or
    // processPending). It lets an outer waiter wake (e.g. by pushing an SDL event), which must then call
    // dispatch(0). The hook must be quick, thread-safe and must not throw; it may call MainThread (a post
    // from it adds no second wake), but must not wait for the main thread. Replacing or clearing it waits
    // until no call of the old hook is running, so it must not be done from inside the hook.
    void setWakeHook(std::function<void()> hook);
    // Readable whenever dispatch has something to do: lets an outer waiter poll it among its own.
    int waitHandle() const { return epollFd_; }

    // Loops until a quit request or quit signal; returns its reason (0 for a request, else the
    // signal number) and consumes the request (takeQuitReason).
    int run();
    // True while a quit request waits to be taken; dispatch returns false meanwhile.
    bool isQuitPending() const;
    // Takes the pending quit request, for a loop of its own that ends on it: returns its reason (0 also
    // when none was pending) and lets dispatch go on.
    int takeQuitReason();
    // Waits up to `timeoutMs` (-1: no limit) for a command, a handle or a quit, handles what is ready,
    // and returns false while a quit is pending (it stays pending for run). Failure: "epoll_wait" at
    // "System::MainThread::dispatch".
    bool dispatch(int timeoutMs);
    // Runs the closures and commands queued when it starts, without waiting; returns how many ran.
    std::size_t processPending();
    // Stops accepting work: queued closures and commands are destroyed unrun, blocked senders are
    // released (send returns false), and later posts and sends are refused at once. Called as soon as
    // the main loop has ended (and before any service is released, also when start-up fails), so that
    // no worker waits on it while the services go. Calling it again does nothing.
    void close();

    // Main thread only; an empty dispatcher drops commands with a VERBOSE line.
    static void setEventCommandDispatcher(EventCommandDispatcher dispatcher);

private:
    // A queued closure or command. A send's waiter learns through `reply` whether it ran; an entry
    // destroyed unrun answers false.
    struct Reply;
    struct Entry {
        Closure closure;
        bool command = false;
        int32_t code = 0;
        std::any payload;
        std::shared_ptr<Reply> reply;

        Entry() = default;
        Entry(Entry&& other) noexcept;
        Entry& operator=(Entry&& other) noexcept;
        ~Entry();
        void answer(bool ran);
    };
    struct Handle {
        int fd;
        std::shared_ptr<HandleCallback> callback;
    };

    static bool enqueue(Entry&& entry, bool wait);
    static void dispatchCommand(int32_t code, std::any& payload);
    // Under the queue's lock: makes waitHandle readable and returns the hook to call once unlocked.
    std::function<void()> wakeLocked();
    void callWakeHook(const std::function<void()>& hook);
    void readSignals();

    // Guarded by the process-wide queue mutex.
    System::RecordRing<Entry> queue_;
    bool closed_ = false;
    bool wakeSignalled_ = false; // the wake descriptor is readable (written and not drained since)
    bool quitRequested_ = false;
    int quitReason_ = 0;
    std::function<void()> wakeHook_;
    bool wakePending_ = false; // the hook ran and the main thread has not taken the queue since
    int hooksRunning_ = 0;

    // Main thread only.
    std::thread::id owner_;
    int epollFd_ = -1;
    int wakeFd_ = -1;
    int signalFd_ = -1;
    bool takesSignals_ = true;
    uint64_t nextHandleId_ = 2;
    std::map<uint64_t, Handle> handles_;
    std::unordered_map<int, uint64_t> handleIds_;
};

} // namespace System
