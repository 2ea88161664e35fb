#pragma once

// A named background thread with a keyed first-in-first-out task queue.
//
// Any thread may post, remove and flush. The owner sets the queue bound right after construction and
// stops the worker before releasing what its tasks use; stop, flush and the destructor must not run on
// the worker itself. Tasks run one at a time, in queue order, on the worker. A task's std::exception
// is logged and, as the worker was made to (TaskFailure), handed to the main thread as event command
// 7, where it is thrown again, or left at the log line; the worker goes on with its next task.
//
// A task runs with its poster's edit pass token (core/thread/EditHold.h): a shared take it makes joins
// the poster's pass while that still holds.
//
// Allocation: the queue is a ring that only grows, and flush waits on the worker's own signal, so once
// the ring has reached the queue's steady length neither a post nor a flush allocates, provided the
// task does not: a task capturing at most two pointers (any trivially copyable capture of up to 16
// bytes) is held inside the Task itself.

#include "core/thread/EditHold.h"
#include "core/thread/RecordRing.h"
#include "core/thread/Sync.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Worker {

// What becomes of an exception that escapes a task.
enum class TaskFailure : uint8_t {
    // Logged, then thrown again on the main thread, where it ends the program with an exception
    // backup: a failed task of this worker leaves the program in a state nobody planned for.
    PostToMainThread,
    // Logged only. For workers whose tasks each stand alone and whose owner leaves out what failed
    // (the render workers: a frame without the broken object), so that one bad task never ends the
    // editor.
    LogOnly,
};

class WorkerThread {
public:
    using Task = std::function<void()>;

    // Starts the thread; `name` (the first 15 bytes) names it for the system too. A thread that
    // cannot start throws the system error "resource unavailable try again".
    explicit WorkerThread(std::string name, TaskFailure failure = TaskFailure::PostToMainThread);
    // Stops the worker.
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // At most `count` tasks wait in the queue; a poster blocks while it is full. Once, by the owner,
    // before anything is posted; 0 or a second call changes nothing.
    void setQueueBound(int32_t count);
    const Sync::Semaphore& queueBound() const { return semaphore_; }
    // Makes room for `count` waiting tasks now, so that a queue that long later grows nothing.
    void reserveQueue(std::size_t count);

    // Queues `work` under `key` (-1 is flush's). On a stopped worker, or when stop releases a poster
    // blocked on the bound, the work is destroyed unrun and false is returned.
    bool postTask(int32_t key, Task&& work);
    bool postTask(int32_t key, const Task& work);
    // Destroys every queued task of `key`, keeping the order of the others; returns how many.
    std::size_t removeTask(int32_t key);
    // The same for the tasks of `key` that `chosen` picks. `chosen` runs under the queue's lock and may
    // take from the task what its owner gives back (a pooled record); it must not call the worker.
    std::size_t removeTask(int32_t key, const std::function<bool(Task& task)>& chosen);
    // The tasks waiting in the queue, the running one not counted.
    std::size_t waitingTasks() const;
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
    TaskFailure taskFailure() const { return failure_; }

private:
    // What a flush waits for: set under the lock once its entry ran or was dropped.
    struct FlushWaiter {
        bool done = false;
    };
    struct Entry {
        int32_t key = 0;
        Task work;
        FlushWaiter* flush = nullptr;
        // The edit pass of the poster: the task works on its behalf.
        System::EditHold::Token pass;
    };

    bool enqueue(int32_t key, Task&& work, FlushWaiter* flush);
    bool processTask();
    void threadMain();
    // Under the lock.
    void pushBack(int32_t key, Task&& work, FlushWaiter* flush);
    // Under the lock: tells the flush of a dropped or taken entry that it may return.
    void finishFlush(Entry& entry);

    mutable std::mutex mutex_;
    std::condition_variable flushed_;
    std::condition_variable wake_;
    std::thread thread_;
    System::RecordRing<Entry> ring_;
    Sync::Semaphore semaphore_;
    std::atomic<bool> running_{true};
    std::atomic<bool> busy_{false};
    std::atomic<std::thread::id> workerId_{};
    const std::string name_;
    const TaskFailure failure_;
};

} // namespace Worker
