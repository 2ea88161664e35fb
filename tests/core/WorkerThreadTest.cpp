// Worker threads and the synchronisation primitives they stand on, with real threads. Threads meet
// through promises, gates and the primitives themselves; nothing waits on a clock to synchronise.

#include "core/thread/WorkerThread.h"
#include "core/thread/MainThread.h"
#include "core/thread/Sync.h"

#include "AllocationCount.h"
#include "TaskGate.h"
#include "ThreadLogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

using Test::Gate;
using Test::waitUntil;
using Worker::WorkerThread;

// What tasks ran, in order; written on the worker, read by the test.
class RunLog {
public:
    WorkerThread::Task task(int id) {
        // The closure holds a bare pointer to the log, so the log must outlive the tasks made
        // here. The tests declare the log after the worker, which means it is destroyed first;
        // they therefore flush or stop the worker before the scope ends.
        return [this, id] {
            std::lock_guard lock(mutex_);
            ids_.push_back(id);
        };
    }
    std::vector<int> ids() const {
        std::lock_guard lock(mutex_);
        return ids_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<int> ids_;
};

TEST(WorkerThread, RemoveTaskDropsOnlyThatKeyAndFreesItsBound) {
    WorkerThread worker("KeyWorker");
    worker.setQueueBound(4);
    Gate gate;
    RunLog log;
    worker.postTask(0, gate.task());
    // Once the gate's task is entered it has left the queue and given its place back, so the
    // counts below start from 4, and the worker takes nothing more until the gate opens.
    gate.waitEntered();
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    // Both closures of key 5 share the token, so the weak pointer expires only when the two of
    // them are destroyed.
    worker.postTask(5, [run = log.task(51), token] { run(); });
    worker.postTask(7, log.task(7));
    worker.postTask(5, [run = log.task(52), token] { run(); });
    token.reset();
    // Three tasks wait: 4 - 3 = 1. Removing the two of key 5 then brings it to 3.
    EXPECT_EQ(worker.queueBound().count(), 1);

    EXPECT_EQ(worker.removeTask(5), 2u);
    EXPECT_EQ(worker.queueBound().count(), 3);
    EXPECT_TRUE(watch.expired()) << "removed tasks are destroyed at once";
    EXPECT_EQ(worker.removeTask(5), 0u);

    gate.open();
    worker.flush();
    EXPECT_EQ(log.ids(), std::vector<int>{7});
    EXPECT_EQ(worker.queueBound().count(), 4);
}

TEST(WorkerThread, FlushReturnsAfterEveryEarlierTaskRanInOrder) {
    WorkerThread worker("FlushWorker");
    Gate gate;
    RunLog log;
    worker.postTask(0, gate.task());
    // Keys 1, 2 and 0 alternate, so a worker that grouped its tasks by key would run 1, 4 and 7
    // together and fail the order check below.
    for (int id = 1; id <= 20; ++id)
        worker.postTask(id % 3, log.task(id));
    // Flush needs another thread because the gate still holds the worker: called here, it would
    // wait for a gate this thread has yet to open. Whether it starts before or after the opening
    // does not matter, as the 20 tasks are already posted.
    std::future<void> flushed = std::async(std::launch::async, [&] { worker.flush(); });
    gate.open();
    flushed.get();
    std::vector<int> expected;
    for (int id = 1; id <= 20; ++id)
        expected.push_back(id);
    EXPECT_EQ(log.ids(), expected);
}

TEST(WorkerThread, FullQueueBlocksThePosterUntilTheWorkerTakesATask) {
    WorkerThread worker("BoundWorker");
    worker.setQueueBound(2);
    Gate gate;
    RunLog log;
    worker.postTask(0, gate.task());
    gate.waitEntered();
    worker.postTask(1, log.task(1));
    worker.postTask(1, log.task(2));
    // The gate's task is running and takes no place, so two posts use up the bound of 2.
    ASSERT_EQ(worker.queueBound().count(), 0);

    std::future<bool> third = std::async(std::launch::async, [&] { return worker.postTask(1, log.task(3)); });
    // The waiter count proves that the third post is really blocked. Without this wait the next
    // check could pass merely because the other thread had not started yet.
    waitUntil([&] { return worker.queueBound().waiters() == 1; });
    EXPECT_EQ(third.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

    gate.open();
    EXPECT_TRUE(third.get());
    worker.flush();
    EXPECT_EQ(log.ids(), (std::vector<int>{1, 2, 3}));
}

TEST(WorkerThread, StopLetsTheRunningTaskFinishAndDestroysTheRestUnrun) {
    WorkerThread worker("StopWorker");
    Gate gate;
    RunLog log;
    // A plain bool is enough: the worker writes it before stop can return, and the test reads it
    // after stopped.get().
    bool gateFinished = false;
    worker.postTask(0, [&, task = gate.task()] {
        task();
        gateFinished = true;
    });
    gate.waitEntered();
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    worker.postTask(1, [run = log.task(1), token] { run(); });
    worker.postTask(2, [run = log.task(2), token] { run(); });
    token.reset();

    std::future<void> stopped = std::async(std::launch::async, [&] { worker.stop(); });
    // The gate may open only once the stop is visible. Opened earlier, the worker could take tasks
    // 1 and 2 before stop reached it, and the log would not stay empty.
    waitUntil([&] { return !worker.isRunning(); });
    gate.open();
    stopped.get();

    EXPECT_TRUE(gateFinished);
    EXPECT_TRUE(log.ids().empty());
    EXPECT_TRUE(watch.expired());

    auto late = std::make_shared<int>(0);
    std::weak_ptr<int> lateWatch = late;
    EXPECT_FALSE(worker.postTask(3, [late] {}));
    late.reset();
    EXPECT_TRUE(lateWatch.expired()) << "a post to a stopped worker destroys its task";
    // A second stop, and a flush on a stopped worker, have to return instead of waiting for a
    // thread that is gone.
    worker.stop();
    worker.flush();
}

TEST(WorkerThread, StopReleasesABlockedPosterAndTheBoundOfDroppedTasks) {
    WorkerThread worker("StopBoundWorker");
    worker.setQueueBound(1);
    Gate gate;
    worker.postTask(0, gate.task());
    gate.waitEntered();
    worker.postTask(1, [] {});
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    // The lambda is mutable so that the token can be moved into the task. A copy would leave an
    // owner in the async state, and the weak pointer could then outlast the refused task.
    std::future<bool> blocked = std::async(std::launch::async, [&, token]() mutable {
        return worker.postTask(2, [token = std::move(token)] {});
    });
    token.reset();
    waitUntil([&] { return worker.queueBound().waiters() == 1; });

    std::future<void> stopped = std::async(std::launch::async, [&] { worker.stop(); });
    // Released by stop itself, while the worker still holds the gate.
    EXPECT_FALSE(blocked.get());
    EXPECT_TRUE(watch.expired());
    gate.open();
    stopped.get();
    // The dropped task 1 held the only place and has given it back.
    EXPECT_EQ(worker.queueBound().count(), 1);
}

TEST(WorkerThread, FlushWaitingBehindStopReturns) {
    WorkerThread worker("FlushStopWorker");
    worker.setQueueBound(4);
    Gate gate;
    worker.postTask(0, gate.task());
    gate.waitEntered();
    std::future<void> flushed = std::async(std::launch::async, [&] { worker.flush(); });
    waitUntil([&] { return worker.queueBound().count() == 3; }); // the flush task is queued
    std::future<void> stopped = std::async(std::launch::async, [&] { worker.stop(); });
    waitUntil([&] { return !worker.isRunning(); });
    gate.open();
    stopped.get();
    // Would hang if stop dropped the queued flush task without waking the thread that waits for
    // it.
    flushed.get();
}

TEST(WorkerThread, StopAndFlushOnTheWorkerItselfAreRefused) {
    const std::vector<std::pair<const char*, void (WorkerThread::*)()>> calls = {
        {"stop", &WorkerThread::stop},
        {"flush", &WorkerThread::flush},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        WorkerThread worker("SelfWorker");
        std::promise<std::string> refused;
        worker.postTask(0, [&, call = call] {
            try {
                (worker.*call)();
                // A call that simply returns then shows as a mismatch below instead of leaving the
                // future without a value.
                refused.set_value("returned");
            } catch (const std::system_error& error) {
                refused.set_value(error.what());
            }
        });
        EXPECT_EQ(refused.get_future().get(), "resource deadlock would occur");
        EXPECT_TRUE(worker.isRunning());
        // The refused call must leave the worker usable. This flush also makes sure the task has
        // finished with the promise, which is destroyed before the worker.
        worker.flush();
    }
}

// A worker made to post its failures hands them to the main thread to be thrown again; a worker made
// to log only (the render workers) leaves the main thread alone. Either goes on with its next task.
TEST(WorkerThread, TaskExceptionIsLoggedAndThrownAgainOnTheMainThreadUnlessTheWorkerLogsOnly) {
    // One failing task and what should come of it. The text in what must equal the exception's
    // own, because it also ends the expected log line.
    struct Case {
        const char* what;
        std::exception_ptr exception;
        bool (*sameType)(std::exception_ptr);
        const char* worker;
        Worker::TaskFailure failure;
    };
    // An exception_ptr cannot be inspected directly, so its type is tested by throwing it again.
    // An out_of_range is a logic_error, not a runtime_error, so the two checks never accept the
    // same exception.
    auto isOutOfRange = [](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::out_of_range&) {
            return true;
        } catch (...) {
            return false;
        }
    };
    auto isRuntimeError = [](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::runtime_error&) {
            return true;
        } catch (...) {
            return false;
        }
    };
    // The unary plus turns each captureless lambda into the plain function pointer that Case
    // stores.
    const std::vector<Case> cases = {
        {"index out of range", std::make_exception_ptr(std::out_of_range("index out of range")),
         +isOutOfRange, "EventTaskWorker", Worker::TaskFailure::PostToMainThread},
        {"failed to open file.", std::make_exception_ptr(std::runtime_error("failed to open file.")),
         +isRuntimeError, "PreLoadCache", Worker::TaskFailure::PostToMainThread},
        {"item value index out of range.",
         std::make_exception_ptr(std::runtime_error("item value index out of range.")), +isRuntimeError,
         "RenderObjectWorkerVideo", Worker::TaskFailure::LogOnly},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::Test::ThreadLogCapture log;
        System::MainThread mainThread;
        std::vector<std::pair<int32_t, std::exception_ptr>> delivered;
        // The dispatcher is set through a static call and refers to this iteration's vector, hence
        // the reset to nullptr at the end of the loop body.
        System::MainThread::setEventCommandDispatcher([&](int32_t code, std::any& payload) {
            delivered.emplace_back(code, std::any_cast<std::exception_ptr>(payload));
        });
        {
            WorkerThread worker(c.worker, c.failure);
            EXPECT_EQ(worker.taskFailure(), c.failure);
            RunLog runs;
            worker.postTask(0, [e = c.exception] { std::rethrow_exception(e); });
            worker.postTask(0, runs.task(2));
            worker.flush();
            EXPECT_EQ(runs.ids(), std::vector<int>{2}) << "the worker goes on";
        }
        EXPECT_TRUE(log.contains({"ERROR", "Worker::WorkerThread::processTask",
                                  std::string("[") + c.worker + "] exception.\n" + c.what}));
        // The main thread still answers: a closure posted after the failure runs, and only it.
        bool answered = false;
        ASSERT_TRUE(System::MainThread::post([&] { answered = true; }));
        if (c.failure == Worker::TaskFailure::PostToMainThread) {
            // Two are pending: the failure, posted before the flush above returned, and the
            // closure just posted. A worker that logs only leaves the closure alone.
            EXPECT_EQ(mainThread.processPending(), 2u);
            ASSERT_EQ(delivered.size(), 1u);
            EXPECT_EQ(delivered[0].first, 7);
            EXPECT_TRUE(c.sameType(delivered[0].second));
        } else {
            EXPECT_EQ(mainThread.processPending(), 1u);
            EXPECT_TRUE(delivered.empty());
        }
        EXPECT_TRUE(answered);
        System::MainThread::setEventCommandDispatcher(nullptr);
    }
}

TEST(WorkerThread, ThreadCarriesItsNameCutToFifteenBytes) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"EventTaskWorker", "EventTaskWorker"},
        {"PreLoadCache", "PreLoadCache"},
        {"RenderObjectWorkerVideo", "RenderObjectWor"},
    };
    for (const auto& [name, systemName] : cases) {
        WorkerThread worker(name);
        std::promise<std::string> seen;
        worker.postTask(0, [&] {
            // Linux keeps a thread name in 16 bytes, terminator included.
            // "RenderObjectWorkerVideo" is therefore cut to "RenderObjectWor", while name() still
            // gives the whole string.
            char buffer[16] = {};
            pthread_getname_np(pthread_self(), buffer, sizeof buffer);
            seen.set_value(buffer);
        });
        EXPECT_EQ(seen.get_future().get(), systemName);
        EXPECT_EQ(worker.name(), name);
    }
}

// Holds the worker without allocating (a Gate's promises would): the task captures one pointer.
struct Hold {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;

    void wait() {
        std::unique_lock lock(mutex);
        // The predicate is tested under the lock before any waiting, so a release that comes
        // before the worker gets here is not lost.
        changed.wait(lock, [this] { return open; });
        // Closed again, so that the same Hold serves the next round.
        open = false;
    }
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
};

TEST(WorkerThread, PostAndFlushAllocateNothingOnceTheRingHasGrown) {
    // With 0 the worker has no bound. 300 leaves room for the largest round: the hold, 280 tasks
    // and the flush make 282. A smaller bound could block the poster before it reaches release(),
    // and the round would hang.
    for (int32_t bound : {0, 300}) {
        SCOPED_TRACE(bound);
        WorkerThread worker("QuietWorker");
        worker.setQueueBound(bound);
        std::vector<int> order;
        // Reserved for the largest round, so that push_back on the worker adds no allocation of
        // its own to the count.
        order.reserve(280);
        Hold hold;
        // The worker waits while the ring fills to 256, then runs it: the ring wraps, and the order
        // must survive. The worker may take the waiting task before or after the others are posted, so
        // the warm-up round posts more than any later round can hold at once.
        auto round = [&](int count) {
            // Needs no lock: the previous round's flush has returned, so no task is using the
            // vector.
            order.clear();
            worker.postTask(0, [&hold] { hold.wait(); });
            for (int i = 0; i < count; ++i)
                worker.postTask(1, [&order, i] { order.push_back(i); });
            hold.release();
            worker.flush();
        };
        round(280);
        const uint64_t before = ::Test::allocationCount();
        for (int i = 0; i < 4; ++i) {
            round(256);
            ASSERT_EQ(order.size(), 256u);
            EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
        }
        EXPECT_EQ(::Test::allocationCount() - before, 0u);
    }
}

TEST(SyncEvent, StaysSetUntilResetAndWakesAnotherThread) {
    Sync::Event event;
    EXPECT_FALSE(event.isSet());
    // The waiter may arrive before or after set(); it gets true both ways, since the event stays
    // set.
    std::future<bool> woken = std::async(std::launch::async, [&] { return event.wait(); });
    event.set();
    EXPECT_TRUE(woken.get());
    // Manual reset: every later wait passes until reset.
    EXPECT_TRUE(event.wait());
    EXPECT_TRUE(event.waitFor(std::chrono::milliseconds(0)));
    event.reset();
    EXPECT_FALSE(event.waitFor(std::chrono::milliseconds(0)));
    // Sets do not add up: one reset undoes both.
    event.set();
    event.set();
    event.reset();
    EXPECT_FALSE(event.isSet());
}

// A wait that released and retook a reader-writer hold would release a hold the waiting thread may not
// own, which such locks leave undefined; the event offers none.
template <class E, class Lock>
concept WaitsGivingUpAHold = requires(E& event, Lock& lock) {
    // The concept holds when this call compiles, so the assertions below stop the build if an
    // overload taking such a lock is added.
    event.wait(lock);
};
static_assert(!WaitsGivingUpAHold<Sync::Event, std::shared_timed_mutex>);
static_assert(!WaitsGivingUpAHold<Sync::Event, std::shared_mutex>);

TEST(SyncSemaphore, BoundCountsAndCloseReleasesWaiters) {
    Sync::Semaphore semaphore;
    semaphore.setMax(0);
    EXPECT_FALSE(semaphore.exists());
    semaphore.setMax(2);
    // The first maximum above 0 stays; the later 5 changes nothing.
    semaphore.setMax(5);
    EXPECT_EQ(semaphore.maximum(), 2);
    EXPECT_TRUE(semaphore.acquire());
    EXPECT_TRUE(semaphore.acquire());
    EXPECT_EQ(semaphore.count(), 0);
    semaphore.release(5);
    EXPECT_EQ(semaphore.count(), 2) << "never beyond the maximum";

    // Takes both places again, so that the next acquire has to wait.
    EXPECT_TRUE(semaphore.acquire());
    EXPECT_TRUE(semaphore.acquire());
    std::future<bool> blocked = std::async(std::launch::async, [&] { return semaphore.acquire(); });
    waitUntil([&] { return semaphore.waiters() == 1; });
    semaphore.close();
    EXPECT_FALSE(blocked.get());
    // A release after close does not bring the semaphore back into use: acquire goes on failing.
    semaphore.release();
    EXPECT_FALSE(semaphore.acquire());
}

} // namespace
