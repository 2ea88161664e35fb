#pragma once

// A named background thread with a keyed first-in-first-out task queue.
//
// Any thread may post, remove and flush. The owner sets the queue bound right after construction and
// stops the worker before releasing what its tasks use; stop, flush and the destructor must not run on
// the worker itself. Tasks run one at a time, in queue order, on the worker. A task's std::exception
// is logged and handed to the main thread as event command 7, where it is thrown again; the worker
// goes on with its next task.

#include "core/Sync.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace Worker {

class WorkerThread {
public:
    using Task = std::function<void()>;

    // Starts the thread; `name` (the first 15 bytes) names it for the system too. A thread that
    // cannot start throws the system error "resource unavailable try again".
    explicit WorkerThread(std::string name);
    // Stops the worker.
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // At most `count` tasks wait in the queue; a poster blocks while it is full. Once, by the owner,
    // before anything is posted; 0 or a second call changes nothing.
    void setQueueBound(int32_t count);
    const Sync::Semaphore& queueBound() const { return semaphore_; }

    // Queues `work` under `key` (-1 is flush's). On a stopped worker, or when stop releases a poster
    // blocked on the bound, the work is destroyed unrun and false is returned.
    bool postTask(int32_t key, Task&& work);
    bool postTask(int32_t key, const Task& work);
    // Destroys every queued task of `key`, keeping the order of the others; returns how many.
    std::size_t removeTask(int32_t key);
    // Returns once every task posted before it has run, or at once on a stopped worker; also when a
    // concurrent stop drops the tasks instead. On the worker itself it throws "resource deadlock
    // would occur".
    void flush();
    // Lets the running task finish, ends the thread, destroys the queued tasks unrun and releases any
    // poster blocked on the bound. A second call does nothing. On the worker itself it throws
    // "resource deadlock would occur".
    void stop();

    // True while a task is being taken or run.
    bool isBusy() const { return busy_.load(); }
    bool isRunning() const { return running_.load(); }
    bool isWorkerThread() const;
    const std::string& name() const { return name_; }

private:
    bool processTask();
    void threadMain();

    struct Entry {
        int32_t key;
        Task work;
    };

    std::mutex mutex_;
    Sync::Event wakeEvent_;
    std::thread thread_;
    std::deque<Entry> queue_;
    Sync::Semaphore semaphore_;
    std::atomic<bool> running_{true};
    std::atomic<bool> busy_{false};
    std::atomic<std::thread::id> workerId_{};
    const std::string name_;
};

} // namespace Worker
