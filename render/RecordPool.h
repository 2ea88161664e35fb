#pragma once

// Pooled records of the render workers (object tasks, frame requests): kept in `all` for the worker's
// life, handed out from `free`, made only when none is free. The caller holds the pool's lock.

#include <cstdint>
#include <memory>
#include <vector>

namespace Render {

template <class Record>
Record& takeRecord(std::vector<std::unique_ptr<Record>>& all, std::vector<Record*>& free) {
    if (free.empty()) {
        all.push_back(std::make_unique<Record>());
        // Giving every record back never grows the free list.
        free.reserve(all.size());
        return *all.back();
    }
    Record& record = *free.back();
    free.pop_back();
    return record;
}

// An object-task record (a record with a `chain` list) whose chain is its own again: an effect that kept a
// context copy past its task still sees the chain it was given.
template <class Task>
Task& takeTaskRecord(std::vector<std::unique_ptr<Task>>& all, std::vector<Task*>& free) {
    Task& task = takeRecord(all, free);
    if (task.chain.use_count() != 1)
        task.chain = std::make_shared<typename decltype(task.chain)::element_type>();
    return task;
}

// Makes `count` free records up front.
template <class Record>
void makeRecords(std::vector<std::unique_ptr<Record>>& all, std::vector<Record*>& free, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        all.push_back(std::make_unique<Record>());
        free.push_back(all.back().get());
    }
    free.reserve(all.size());
}

} // namespace Render

#include "core/thread/WorkerThread.h"

#include <cstddef>
#include <functional>
#include <mutex>
#include <utility>

namespace Render {

// The pooled frame requests of a render worker, with the coalescing of the preview types: a new
// request cancels the queued ones whose type the worker names. Any thread may queue and remove; the
// frame thread starts and gives back.
template <class Callback> class FrameRequests {
public:
    struct Request {
        int32_t type = 0;
        int32_t sceneIndex = 0;
        int32_t frame = 0;
        Callback callback;
        // Queued on the frame thread and not yet started; a newer request may cancel it.
        bool queued = false;
        bool cancelled = false;
        // Started and not given back. A cancel then only keeps it from being queued again.
        bool running = false;
    };

    // Makes records until there are `count` in all, free or in use.
    void reserve(int32_t count) {
        std::lock_guard lock(mutex_);
        makeRecords(all_, free_, count - static_cast<int32_t>(all_.size()));
    }
    // A record for a new request, after cancelling the queued requests of the same type when
    // `coalesce` is set.
    Request& take(int32_t type, int32_t sceneIndex, int32_t frame, Callback callback, bool coalesce) {
        std::lock_guard lock(mutex_);
        if (coalesce) {
            for (const std::unique_ptr<Request>& queued : all_) {
                if ((queued->queued || queued->running) && queued->type == type)
                    queued->cancelled = true;
            }
        }
        Request& request = takeRecord(all_, free_);
        request.type = type;
        request.sceneIndex = sceneIndex;
        request.frame = frame;
        request.callback = std::move(callback);
        request.queued = true;
        request.cancelled = false;
        request.running = false;
        return request;
    }
    // False when a newer request cancelled it while it waited.
    bool start(Request& request) {
        std::lock_guard lock(mutex_);
        request.queued = false;
        request.running = !request.cancelled;
        return request.running;
    }
    // A started request whose render an edit cut short goes back in the queue, unless a newer request
    // or a cancel came meanwhile: true when the caller is to post it again.
    bool requeue(Request& request) {
        std::lock_guard lock(mutex_);
        request.running = false;
        if (request.cancelled)
            return false;
        request.queued = true;
        return true;
    }
    void giveBack(Request& request) {
        // The callback goes outside the lock: what it holds may take locks of its own when released.
        Callback callback = std::move(request.callback);
        request.callback = nullptr;
        callback = nullptr;
        std::lock_guard lock(mutex_);
        request.queued = false;
        request.running = false;
        free_.push_back(&request);
    }
    // Removes the requests of `type` waiting on `thread`, queued there as `Run` tasks (a function object
    // holding the record as `request`), and gives their records back; other tasks of that key stay.
    // Returns how many went.
    template <class Run> std::size_t removeQueued(Worker::WorkerThread& thread, int32_t type) {
        std::vector<Request*> removed;
        thread.removeTask(type, [&](Worker::WorkerThread::Task& task) {
            const Run* run = task.template target<Run>();
            if (run == nullptr)
                return false;
            removed.push_back(run->request);
            return true;
        });
        for (Request* request : removed)
            giveBack(*request);
        return removed.size();
    }
    // Marks the queued requests of `type` cancelled: each goes back to the pool, unrun, when the frame
    // thread reaches it. Returns how many.
    std::size_t cancel(int32_t type) {
        std::lock_guard lock(mutex_);
        std::size_t count = 0;
        for (const std::unique_ptr<Request>& queued : all_) {
            if (queued->running && queued->type == type)
                queued->cancelled = true;
            if (queued->queued && !queued->cancelled && queued->type == type) {
                queued->cancelled = true;
                ++count;
            }
        }
        return count;
    }
    // The queued requests that will still render.
    std::size_t waiting() {
        std::lock_guard lock(mutex_);
        std::size_t count = 0;
        for (const std::unique_ptr<Request>& queued : all_)
            count += queued->queued && !queued->cancelled ? 1 : 0;
        return count;
    }
    // The records made so far, free or in use.
    std::size_t size() {
        std::lock_guard lock(mutex_);
        return all_.size();
    }
    // Gives the record back when the scope ends, unless kept (a cut render posts it again).
    struct Back {
        FrameRequests& requests;
        Request* request;
        ~Back() {
            if (request != nullptr)
                requests.giveBack(*request);
        }
        void keep() { request = nullptr; }
    };

private:
    std::mutex mutex_;
    std::vector<std::unique_ptr<Request>> all_;
    std::vector<Request*> free_;
};

} // namespace Render
