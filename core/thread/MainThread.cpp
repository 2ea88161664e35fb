#include "core/thread/MainThread.h"

#include "core/app/Application.h"
#include "core/app/InterfaceGuard.h"
#include "core/log/Exception.h"
#include "core/log/Log.h"
#include "core/thread/EditHold.h"
#include "core/thread/Sync.h"

#include <array>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>
#include <vector>

namespace System {
namespace {

constexpr uint64_t kWakeId = 0;
constexpr uint64_t kSignalId = 1;
constexpr const char* kConstructPlace = "System::MainThread::MainThread";
constexpr const char* kDispatchPlace = "System::MainThread::dispatch";

// Guards the one loop pointer and everything in it that other threads touch.
std::mutex& queueMutex() {
    static std::mutex mutex;
    return mutex;
}

// Signalled, with the queue mutex, when a wake hook call ends.
std::condition_variable& hookEnded() {
    static std::condition_variable ended;
    return ended;
}

MainThread* current = nullptr;

MainThread::EventCommandDispatcher& dispatcherSlot() {
    static MainThread::EventCommandDispatcher dispatcher;
    return dispatcher;
}

void addToEpoll(int epollFd, int fd, uint64_t id, const char* place) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = id;
    if (epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &event) != 0)
        throw Exception::fromLastError("epoll_ctl", place);
}

void closeFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

struct MainThread::Reply {
    std::mutex mutex;
    std::condition_variable done;
    bool answered = false;
    bool ran = false;
};

MainThread::Entry::Entry(Entry&& other) noexcept
    : closure(std::move(other.closure)), command(other.command), code(other.code),
      payload(std::move(other.payload)), reply(std::move(other.reply)) {}

MainThread::Entry& MainThread::Entry::operator=(Entry&& other) noexcept {
    if (this != &other) {
        answer(false);
        closure = std::move(other.closure);
        command = other.command;
        code = other.code;
        payload = std::move(other.payload);
        reply = std::move(other.reply);
    }
    return *this;
}

MainThread::Entry::~Entry() {
    answer(false);
}

void MainThread::Entry::answer(bool ran) {
    if (!reply)
        return;
    // The sender's captures may refer to its stack: they go before it is released.
    closure = nullptr;
    payload.reset();
    std::shared_ptr<Reply> r = std::move(reply);
    std::lock_guard lock(r->mutex);
    r->answered = true;
    r->ran = ran;
    r->done.notify_all();
}

MainThread::MainThread() : owner_(std::this_thread::get_id()) {
    if (Get() != nullptr)
        throw Exception::fromMessage(kConstructPlace, "main thread loop exists already.");
    try {
        epollFd_ = epoll_create1(EPOLL_CLOEXEC);
        if (epollFd_ < 0)
            throw Exception::fromLastError("epoll_create1", kConstructPlace);
        wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wakeFd_ < 0)
            throw Exception::fromLastError("eventfd", kConstructPlace);
        // The quit signals reach this descriptor only while every thread blocks them
        // (System::Process::blockQuitSignals, first thing in main).
        sigset_t signals = Process::quitSignals();
        signalFd_ = signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
        if (signalFd_ < 0)
            throw Exception::fromLastError("signalfd", kConstructPlace);
        addToEpoll(epollFd_, wakeFd_, kWakeId, kConstructPlace);
        addToEpoll(epollFd_, signalFd_, kSignalId, kConstructPlace);
    } catch (...) {
        closeFd(signalFd_);
        closeFd(wakeFd_);
        closeFd(epollFd_);
        throw;
    }
    std::lock_guard lock(queueMutex());
    current = this;
}

MainThread::~MainThread() {
    close();
    std::function<void()> hook;
    {
        std::unique_lock lock(queueMutex());
        if (current == this)
            current = nullptr;
        // A poster may still be inside the hook, and comes back to this object when it returns.
        hookEnded().wait(lock, [this] { return hooksRunning_ == 0; });
        hook = std::move(wakeHook_);
    }
    handles_.clear();
    closeFd(signalFd_);
    closeFd(wakeFd_);
    closeFd(epollFd_);
}

bool MainThread::enqueue(Entry&& entry, bool wait) {
    std::shared_ptr<Reply> reply;
    if (wait) {
        reply = std::make_shared<Reply>();
        entry.reply = reply;
    }
    MainThread* loop = nullptr;
    std::function<void()> hook;
    {
        std::lock_guard lock(queueMutex());
        if (current != nullptr && !current->closed_) {
            current->queue_.pushBack() = std::move(entry);
            hook = current->wakeLocked();
            loop = current;
        }
    }
    if (loop == nullptr) {
        // Destroyed here, outside the lock: a payload's destructor may post again.
        Entry dropped = std::move(entry);
        dropped.reply.reset();
        return false;
    }
    if (hook)
        loop->callWakeHook(hook);
    if (!wait)
        return true;
    std::unique_lock lock(reply->mutex);
    reply->done.wait(lock, [&] { return reply->answered; });
    return reply->ran;
}

bool MainThread::post(Closure closure) {
    // Straight into its record: the path every worker's hand-back takes.
    MainThread* loop = nullptr;
    std::function<void()> hook;
    {
        std::lock_guard lock(queueMutex());
        if (current == nullptr || current->closed_)
            return false; // `closure` goes with the call, outside the lock
        Entry& entry = current->queue_.pushBack();
        entry.closure = std::move(closure);
        entry.command = false;
        if (!current->wakeSignalled_ || (current->wakeHook_ && !current->wakePending_))
            hook = current->wakeLocked();
        loop = current;
    }
    if (hook)
        loop->callWakeHook(hook);
    return true;
}

// A thread under an edit hold would wait for a main thread that may be waiting for the edit lock.
static bool refusedUnderEditHold(const char* place) {
    if (!EditHold::isMarked())
        return false;
    Log::error(place, "refused: the calling thread holds the edit lock");
    return true;
}

bool MainThread::send(Closure closure) {
    if (isMainThread()) {
        closure();
        return true;
    }
    if (refusedUnderEditHold("System::MainThread::send"))
        return false;
    Entry entry;
    entry.closure = std::move(closure);
    return enqueue(std::move(entry), true);
}

bool MainThread::postEventCommand(int32_t code, std::any payload) {
    Entry entry;
    entry.command = true;
    entry.code = code;
    entry.payload = std::move(payload);
    return enqueue(std::move(entry), false);
}

bool MainThread::sendEventCommand(int32_t code, std::any payload) {
    if (isMainThread()) {
        dispatchCommand(code, payload);
        return true;
    }
    if (refusedUnderEditHold("System::MainThread::sendEventCommand"))
        return false;
    Entry entry;
    entry.command = true;
    entry.code = code;
    entry.payload = std::move(payload);
    return enqueue(std::move(entry), true);
}

void MainThread::requestQuit(int reason) {
    MainThread* loop = nullptr;
    std::function<void()> hook;
    {
        std::lock_guard lock(queueMutex());
        if (current == nullptr)
            return;
        if (!current->quitRequested_) {
            current->quitRequested_ = true;
            current->quitReason_ = reason;
        }
        hook = current->wakeLocked();
        loop = current;
    }
    if (hook)
        loop->callWakeHook(hook);
}

bool MainThread::isMainThread() {
    std::lock_guard lock(queueMutex());
    return current != nullptr && current->owner_ == std::this_thread::get_id();
}

MainThread* MainThread::Get() {
    std::lock_guard lock(queueMutex());
    return current;
}

std::function<void()> MainThread::wakeLocked() {
    // Once per wake: a post into a queue already signalled costs no system call.
    if (!wakeSignalled_) {
        uint64_t one = 1;
        while (write(wakeFd_, &one, sizeof one) < 0 && errno == EINTR) {
        }
        wakeSignalled_ = true;
    }
    if (!wakeHook_ || wakePending_)
        return {};
    wakePending_ = true;
    ++hooksRunning_;
    return wakeHook_;
}

void MainThread::callWakeHook(const std::function<void()>& hook) {
    // Outside the lock: the hook may run foreign code (SDL's event watches) that calls back into us.
    struct Ended {
        MainThread* self;
        ~Ended() {
            std::lock_guard lock(queueMutex());
            --self->hooksRunning_;
            hookEnded().notify_all();
        }
    } ended{this};
    hook();
}

void MainThread::setWakeHook(std::function<void()> hook) {
    std::function<void()> old;
    std::unique_lock lock(queueMutex());
    old = std::move(wakeHook_);
    wakeHook_ = std::move(hook);
    wakePending_ = false;
    hookEnded().wait(lock, [this] { return hooksRunning_ == 0; });
    lock.unlock();
    // `old` goes here, outside the lock.
}

void MainThread::registerHandle(int fd, HandleCallback callback) {
    uint64_t id = nextHandleId_++;
    addToEpoll(epollFd_, fd, id, "System::MainThread::registerHandle");
    handles_[id] = Handle{fd, std::make_shared<HandleCallback>(std::move(callback))};
    handleIds_[fd] = id;
}

void MainThread::registerHandle(Sync::Timer& timer, HandleCallback callback) {
    registerHandle(timer.handle(), [&timer, callback = std::move(callback)] {
        if (timer.acknowledge() != 0)
            callback();
    });
}

void MainThread::setTakesQuitSignals(bool takes) {
    constexpr const char* kPlace = "System::MainThread::setTakesQuitSignals";
    if (takes == takesSignals_)
        return;
    if (takes)
        addToEpoll(epollFd_, signalFd_, kSignalId, kPlace);
    else if (epoll_ctl(epollFd_, EPOLL_CTL_DEL, signalFd_, nullptr) != 0)
        throw Exception::fromLastError("epoll_ctl", kPlace);
    takesSignals_ = takes;
}

void MainThread::unregisterHandle(int fd) {
    auto found = handleIds_.find(fd);
    if (found == handleIds_.end())
        return;
    epoll_ctl(epollFd_, EPOLL_CTL_DEL, fd, nullptr);
    handles_.erase(found->second);
    handleIds_.erase(found);
}

void MainThread::readSignals() {
    signalfd_siginfo info{};
    while (read(signalFd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        int signal = static_cast<int>(info.ssi_signo);
        requestQuit(signal == SIGUSR1 ? 0 : signal);
    }
}

int MainThread::run() {
    while (dispatch(-1)) {
    }
    return takeQuitReason();
}

bool MainThread::isQuitPending() const {
    std::lock_guard lock(queueMutex());
    return quitRequested_;
}

int MainThread::takeQuitReason() {
    std::lock_guard lock(queueMutex());
    quitRequested_ = false;
    int reason = quitReason_;
    quitReason_ = 0;
    return reason;
}

bool MainThread::dispatch(int timeoutMs) {
    {
        std::lock_guard lock(queueMutex());
        // The waiter has come: a post from now on wakes it again, also while a quit keeps it out.
        wakePending_ = false;
        if (quitRequested_)
            return false;
    }

    epoll_event events[32];
    int count = epoll_wait(epollFd_, events, 32, timeoutMs);
    if (count < 0) {
        if (errno != EINTR)
            throw Exception::fromLastError("epoll_wait", "System::MainThread::dispatch");
        count = 0;
    }
    // At most one entry per event: kept on the stack, a timer's tick allocates nothing.
    std::array<uint64_t, 32> ready{};
    std::size_t readyCount = 0;
    bool woken = false;
    for (int i = 0; i < count; ++i) {
        uint64_t id = events[i].data.u64;
        if (id == kWakeId) {
            woken = true;
        } else if (id == kSignalId) {
            readSignals();
        } else {
            ready[readyCount++] = id;
        }
    }
    for (std::size_t i = 0; i < readyCount; ++i) {
        const uint64_t id = ready[i];
        // A callback may have unregistered this one.
        auto found = handles_.find(id);
        if (found == handles_.end())
            continue;
        std::shared_ptr<HandleCallback> callback = found->second.callback;
        callGuarded(kDispatchPlace, *callback);
    }
    if (woken) {
        // Drained just before the queue is read: a post from now on signals again, and what stays
        // queued when processPending leaves signals through its rearm.
        std::lock_guard lock(queueMutex());
        uint64_t value = 0;
        while (read(wakeFd_, &value, sizeof value) < 0 && errno == EINTR) {
        }
        wakeSignalled_ = false;
    }
    processPending();
    return !isQuitPending();
}

std::size_t MainThread::processPending() {
    std::size_t limit = 0;
    {
        std::lock_guard lock(queueMutex());
        limit = queue_.size();
        // Posts from here on find the queue taken and wake the hook again.
        wakePending_ = false;
    }
    // Whatever is still queued when we leave (posted meanwhile, or left by a throw) needs a wake.
    struct Rearm {
        MainThread* self;
        ~Rearm() {
            std::function<void()> hook;
            {
                std::lock_guard lock(queueMutex());
                if (self->queue_.empty())
                    return;
                hook = self->wakeLocked();
            }
            if (hook)
                self->callWakeHook(hook);
        }
    } rearm{this};

    std::size_t ran = 0;
    while (ran < limit) {
        Entry entry;
        {
            std::lock_guard lock(queueMutex());
            if (queue_.empty())
                break;
            Entry& front = queue_.front();
            entry = std::move(front);
            front.payload.reset();
            queue_.popFront();
        }
        ++ran;
        if (entry.command && entry.code == static_cast<int32_t>(Event::EventCommandType::ThrowException)) {
            // A worker's failure handed over to end the program: it leaves through here on purpose.
            dispatchCommand(entry.code, entry.payload);
            entry.answer(true);
            continue;
        }
        entry.answer(callGuarded(kDispatchPlace, [&] {
            if (entry.command)
                dispatchCommand(entry.code, entry.payload);
            else if (entry.closure)
                entry.closure();
        }));
    }
    return ran;
}

void MainThread::close() {
    std::vector<Entry> dropped;
    {
        std::lock_guard lock(queueMutex());
        closed_ = true;
        dropped = queue_.release();
    }
    // `dropped` goes here, outside the lock; its senders are answered false.
}

void MainThread::setEventCommandDispatcher(EventCommandDispatcher dispatcher) {
    dispatcherSlot() = std::move(dispatcher);
}

void MainThread::dispatchCommand(int32_t code, std::any& payload) {
    // A copy: a command may replace the dispatcher while it runs.
    EventCommandDispatcher dispatcher = dispatcherSlot();
    if (!dispatcher) {
        Log::verbose("System::MainThread::dispatch", "no receiver for EventCommandType %d.", code);
        return;
    }
    dispatcher(code, payload);
}

} // namespace System
