#include "core/thread/WorkerThread.h"

#include "core/app/Application.h"
#include "core/app/EventCommand.h"
#include "core/log/Log.h"
#include "core/log/StdError.h"
#include "core/thread/MainThread.h"

#include <algorithm>
#include <exception>
#include <pthread.h>
#include <system_error>
#include <utility>
#include <vector>

namespace Worker {
namespace {

constexpr std::size_t kSystemNameLength = 15;

class ThreadStartError : public std::system_error {
public:
    ThreadStartError() : std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)) {}
    const char* what() const noexcept override { return "resource unavailable try again"; }
};

} // namespace

WorkerThread::WorkerThread(std::string name, TaskFailure failure)
    : name_(std::move(name)), failure_(failure) {
    try {
        thread_ = std::thread([this] { threadMain(); });
    } catch (const std::system_error&) {
        throw ThreadStartError();
    }
}

WorkerThread::~WorkerThread() {
    stop();
}

void WorkerThread::setQueueBound(int32_t count) {
    semaphore_.setMax(count);
}

void WorkerThread::reserveQueue(std::size_t count) {
    std::lock_guard lock(mutex_);
    ring_.reserve(count);
}

bool WorkerThread::isWorkerThread() const {
    return workerId_.load() == std::this_thread::get_id();
}

bool WorkerThread::postTask(int32_t key, Task&& work) {
    return enqueue(key, std::move(work), nullptr);
}

bool WorkerThread::postTask(int32_t key, const Task& work) {
    return postTask(key, Task(work));
}

bool WorkerThread::enqueue(int32_t key, Task&& work, FlushWaiter* flush) {
    if (!running_)
        return false;
    const bool bounded = semaphore_.exists();
    if (bounded && !semaphore_.acquire())
        return false;
    bool wasEmpty = false;
    {
        std::lock_guard lock(mutex_);
        // stop() may have begun while we waited for the bound.
        if (running_) {
            wasEmpty = ring_.empty();
            pushBack(key, std::move(work), flush);
        } else {
            if (bounded)
                semaphore_.release();
            return false;
        }
    }
    // The worker sleeps only under the lock after seeing an empty queue, so waking on the
    // empty-to-filled step alone loses nothing.
    if (wasEmpty)
        wake_.notify_one();
    return true;
}

void WorkerThread::pushBack(int32_t key, Task&& work, FlushWaiter* flush) {
    Entry& entry = ring_.pushBack();
    entry.key = key;
    entry.work = std::move(work);
    entry.flush = flush;
    entry.pass = System::EditHold::token();
}

void WorkerThread::finishFlush(Entry& entry) {
    if (entry.flush != nullptr) {
        entry.flush->done = true;
        entry.flush = nullptr;
        flushed_.notify_all();
    }
}

std::size_t WorkerThread::removeTask(int32_t key) {
    return removeTask(key, nullptr);
}

std::size_t WorkerThread::removeTask(int32_t key, const std::function<bool(Task& task)>& chosen) {
    std::vector<Task> removed;
    {
        std::lock_guard lock(mutex_);
        ring_.removeIf([&](Entry& entry) { return entry.key != key || (chosen && !chosen(entry.work)); },
                       [&](Entry& entry) {
                           finishFlush(entry);
                           removed.push_back(std::move(entry.work));
                           entry.work = nullptr;
                       });
    }
    if (!removed.empty() && semaphore_.exists())
        semaphore_.release(static_cast<int32_t>(removed.size()));
    // The tasks are destroyed here, outside the lock: their captures may post again.
    return removed.size();
}

std::size_t WorkerThread::waitingTasks() const {
    std::lock_guard lock(mutex_);
    return ring_.size();
}

void WorkerThread::flush() {
    if (isWorkerThread())
        System::Std::throwDeadlock();
    FlushWaiter waiter;
    if (!enqueue(-1, nullptr, &waiter))
        return;
    std::unique_lock lock(mutex_);
    flushed_.wait(lock, [&] { return waiter.done; });
}

void WorkerThread::stop() {
    if (isWorkerThread())
        System::Std::throwDeadlock();
    {
        std::lock_guard lock(mutex_);
        if (!running_)
            return;
        running_ = false;
    }
    // Posters blocked on a full queue would otherwise wait for a worker that never comes.
    semaphore_.close();
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
    std::vector<Entry> dropped;
    std::size_t droppedCount = 0;
    {
        std::lock_guard lock(mutex_);
        droppedCount = ring_.size();
        dropped = ring_.release();
    }
    if (droppedCount != 0 && semaphore_.exists())
        semaphore_.release(static_cast<int32_t>(droppedCount));
    {
        // Flushes waiting behind the dropped tasks return now.
        std::lock_guard lock(mutex_);
        for (Entry& entry : dropped)
            finishFlush(entry);
    }
    // `dropped` is destroyed here, outside the lock, unrun.
}

bool WorkerThread::processTask() {
    busy_ = true;
    Task work;
    FlushWaiter* flush = nullptr;
    System::EditHold::Token pass;
    {
        std::lock_guard lock(mutex_);
        if (ring_.empty() || !running_) {
            busy_ = false;
            return false;
        }
        Entry& front = ring_.front();
        work = std::move(front.work);
        front.work = nullptr;
        flush = std::exchange(front.flush, nullptr);
        pass = std::exchange(front.pass, {});
        ring_.popFront();
    }
    if (semaphore_.exists())
        semaphore_.release();
    if (flush != nullptr) {
        // Every task posted before the flush has run: the worker takes one at a time.
        busy_ = false;
        std::lock_guard lock(mutex_);
        flush->done = true;
        flushed_.notify_all();
        return true;
    }
    std::exception_ptr failure;
    try {
        System::EditHold::Act act(pass);
        work();
    } catch (const std::exception& exception) {
        System::Log::error("Worker::WorkerThread::processTask", "[%s] exception.\n%s", name_.c_str(),
                           exception.what());
        if (failure_ == TaskFailure::PostToMainThread)
            failure = std::current_exception();
    }
    // Thrown again on the main thread, where it ends the program with an exception backup. With no
    // main loop left (shut-down) it is dropped: the line above is all that remains of it. It is posted
    // once the handler here has let go, so that the main thread is the last to hold it.
    if (failure != nullptr)
        System::MainThread::postEventCommand(Event::EventCommandType::ThrowException, std::move(failure));
    busy_ = false;
    work = nullptr;
    return true;
}

void WorkerThread::threadMain() {
    workerId_ = std::this_thread::get_id();
    pthread_setname_np(pthread_self(), name_.substr(0, kSystemNameLength).c_str());
    // Quit signals belong to the main loop, whichever thread started this one.
    System::Process::blockQuitSignals();
    System::Process::SetThreadPriority("WorkerThreadPriority");

    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return !running_ || !ring_.empty(); });
        if (!running_)
            break;
        lock.unlock();
        while (running_ && processTask()) {
        }
        lock.lock();
    }
}

} // namespace Worker
