#include "core/WorkerThread.h"

#include "core/Application.h"
#include "core/EventCommand.h"
#include "core/Log.h"
#include "core/MainThread.h"
#include "core/StdError.h"

#include <exception>
#include <pthread.h>
#include <system_error>
#include <vector>

namespace Worker {
namespace {

constexpr std::size_t kSystemNameLength = 15;

class ThreadStartError : public std::system_error {
public:
    ThreadStartError() : std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)) {}
    const char* what() const noexcept override { return "resource unavailable try again"; }
};

// Flush waits for this to be destroyed: after its task ran, or when the task was dropped.
class FlushSignal {
public:
    explicit FlushSignal(Sync::Event& event) : event_(event) {}
    ~FlushSignal() { event_.set(); }
    FlushSignal(const FlushSignal&) = delete;
    FlushSignal& operator=(const FlushSignal&) = delete;

private:
    Sync::Event& event_;
};

} // namespace

WorkerThread::WorkerThread(std::string name) : name_(std::move(name)) {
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

bool WorkerThread::isWorkerThread() const {
    return workerId_.load() == std::this_thread::get_id();
}

bool WorkerThread::postTask(int32_t key, Task&& work) {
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
            wasEmpty = queue_.empty();
            queue_.push_back({key, std::move(work)});
        } else {
            if (bounded)
                semaphore_.release();
            return false;
        }
    }
    // The worker resets the event only under the lock after seeing an empty queue, so waking on the
    // empty-to-filled step alone loses nothing.
    if (wasEmpty)
        wakeEvent_.set();
    return true;
}

bool WorkerThread::postTask(int32_t key, const Task& work) {
    return postTask(key, Task(work));
}

std::size_t WorkerThread::removeTask(int32_t key) {
    std::vector<Task> removed;
    {
        std::lock_guard lock(mutex_);
        for (auto it = queue_.begin(); it != queue_.end();) {
            if (it->key == key) {
                removed.push_back(std::move(it->work));
                it = queue_.erase(it);
            } else {
                ++it;
            }
        }
    }
    if (!removed.empty() && semaphore_.exists())
        semaphore_.release(static_cast<int32_t>(removed.size()));
    // The tasks are destroyed here, outside the lock: their captures may post again.
    return removed.size();
}

void WorkerThread::flush() {
    if (isWorkerThread())
        System::Std::throwDeadlock();
    if (!running_)
        return;
    Sync::Event done;
    {
        auto signal = std::make_shared<FlushSignal>(done);
        postTask(-1, [signal] {});
    }
    done.wait();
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
    wakeEvent_.set();
    if (thread_.joinable())
        thread_.join();
    std::deque<Entry> dropped;
    {
        std::lock_guard lock(mutex_);
        dropped.swap(queue_);
    }
    if (!dropped.empty() && semaphore_.exists())
        semaphore_.release(static_cast<int32_t>(dropped.size()));
    // `dropped` is destroyed here, outside the lock, unrun.
}

bool WorkerThread::processTask() {
    busy_ = true;
    Task work;
    {
        std::lock_guard lock(mutex_);
        if (queue_.empty() || !running_) {
            busy_ = false;
            return false;
        }
        work = std::move(queue_.front().work);
        queue_.pop_front();
    }
    if (semaphore_.exists())
        semaphore_.release();
    try {
        work();
    } catch (const std::exception& exception) {
        System::Log::error("Worker::WorkerThread::processTask", "[%s] exception.\n%s", name_.c_str(),
                           exception.what());
        // Thrown again on the main thread, where it ends the program with an exception backup. With no
        // main loop left (shut-down) it is dropped: the line above is all that remains of it.
        System::MainThread::postEventCommand(Event::EventCommandType::ThrowException,
                                             std::current_exception());
    }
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

    while (running_) {
        std::unique_lock lock(mutex_);
        // Checked again under the lock: a stop between the loop test and here has already set the
        // wake event, and resetting it would wait for ever.
        if (!running_)
            break;
        if (queue_.empty()) {
            wakeEvent_.reset();
            lock.unlock();
            // A condition-variable wait cannot fail, so the loop has no failure to survive here.
            wakeEvent_.wait();
        } else {
            lock.unlock();
        }
        while (running_ && processTask()) {
        }
    }
}

} // namespace Worker
