// The main thread's queue and wait, driven by real threads: what wakes the loop, what a send waits
// for, where undeliverable payloads go, and the timers the loop serves.

#include "core/thread/MainThread.h"
#include "core/app/Application.h"
#include "core/app/InterfaceGuard.h"
#include "core/thread/Sync.h"
#include "core/thread/WorkerThread.h"
#include "tests/core/AllocationCount.h"

#include "ThreadLogCapture.h"
#include "tests/core/QuitSignalsBlocked.h"

#include <gtest/gtest.h>

#include <any>
#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <future>
#include <memory>
#include <poll.h>
#include <pthread.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using System::MainThread;
using Clock = std::chrono::steady_clock;

// A timeout of 0 makes this a peek: it returns at once and reads nothing, so the descriptor stays
// signalled for the loop.
bool readable(int fd) {
    pollfd entry{fd, POLLIN, 0};
    return poll(&entry, 1, 0) == 1;
}

// Each way of waking the loop: `start` arranges, from another thread, for the loop to be woken and to
// end with `reason`; `check` runs afterwards on the main thread.
TEST(MainThread, RunWakesForEachSourceAndReturnsTheReason) {
    struct Case {
        const char* name;
        int reason;
        std::function<void(MainThread& loop, std::thread::id mainId, std::vector<std::thread>& threads)>
            start;
    };
    const std::vector<Case> cases = {
        {"posted closure", 0,
         [](MainThread&, std::thread::id mainId, std::vector<std::thread>& threads) {
             // The closure is posted from the helper thread but has to run on the main one.
             // requestQuit without an argument ends the loop with reason 0.
             threads.emplace_back([mainId] {
                 MainThread::post([mainId] {
                     EXPECT_EQ(std::this_thread::get_id(), mainId);
                     MainThread::requestQuit();
                 });
             });
         }},
        {"event command", 4,
         [](MainThread&, std::thread::id mainId, std::vector<std::thread>& threads) {
             // The dispatcher is set before the thread starts, so the command finds a receiver. It
             // passes the command's code on as the quit reason, which ties WaveformUpdate to 4.
             MainThread::setEventCommandDispatcher([mainId](int32_t code, std::any& payload) {
                 EXPECT_EQ(std::this_thread::get_id(), mainId);
                 EXPECT_EQ(std::any_cast<int>(payload), 120);
                 MainThread::requestQuit(code);
             });
             threads.emplace_back(
                 [] { MainThread::postEventCommand(Event::EventCommandType::WaveformUpdate, 120); });
         }},
        {"quit request", 9,
         [](MainThread&, std::thread::id, std::vector<std::thread>& threads) {
             threads.emplace_back([] { MainThread::requestQuit(9); });
         }},
        {"registered event", 5,
         [](MainThread& loop, std::thread::id, std::vector<std::thread>& threads) {
             auto event = std::make_shared<Sync::Event>();
             // Both lambdas share ownership of the event, because start returns before the loop
             // runs. The callback resets the event, then unregisters its own handle while it is
             // being called, which the loop has to allow.
             loop.registerHandle(event->handle(), [&loop, event] {
                 event->reset();
                 loop.unregisterHandle(event->handle());
                 MainThread::requestQuit(5);
             });
             threads.emplace_back([event] { event->set(); });
         }},
        {"timer", 3,
         [](MainThread& loop, std::thread::id, std::vector<std::thread>&) {
             auto timer = std::make_shared<Sync::Timer>();
             auto ticks = std::make_shared<int>(0);
             // The timer object itself is registered, not its bare handle, and the callback
             // acknowledges no tick itself. The third tick, after about 15 ms, stops the timer and
             // quits.
             loop.registerHandle(*timer, [&loop, timer, ticks] {
                 if (++*ticks == 3) {
                     timer->clear();
                     loop.unregisterHandle(timer->handle());
                     MainThread::requestQuit(3);
                 }
             });
             timer->setInterval(5);
         }},
        {"SIGTERM", SIGTERM,
         [](MainThread&, std::thread::id, std::vector<std::thread>& threads) {
             // Taken here, on the main thread: inside the lambda pthread_self() would name the
             // helper thread, and the signal would go there.
             pthread_t main = pthread_self();
             threads.emplace_back([main] { pthread_kill(main, SIGTERM); });
         }},
        {"SIGINT", SIGINT,
         [](MainThread&, std::thread::id, std::vector<std::thread>& threads) {
             pthread_t main = pthread_self();
             threads.emplace_back([main] { pthread_kill(main, SIGINT); });
         }},
        {"System::Process::requestQuit", 0,
         [](MainThread&, std::thread::id, std::vector<std::thread>& threads) {
             threads.emplace_back([] { System::Process::requestQuit(); });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::Test::QuitSignalsBlocked blocked;
        // The loop is declared after the signal guard, so it is destroyed first and the guard
        // covers its whole life. A new loop for each case keeps a quit or a handle from reaching
        // the next one.
        MainThread loop;
        std::vector<std::thread> threads;
        c.start(loop, std::this_thread::get_id(), threads);
        EXPECT_EQ(loop.run(), c.reason);
        // A helper may still be returning from the call that ended the loop, and destroying a
        // thread that was not joined would terminate the program.
        for (std::thread& thread : threads)
            thread.join();
        // The dispatcher is set through a static call and not on this loop object, so it is
        // cleared here before the next case.
        MainThread::setEventCommandDispatcher(nullptr);
    }
}

TEST(MainThread, ClosuresAndCommandsRunInPostingOrder) {
    MainThread loop;
    std::vector<int> order;
    // Codes both kinds of work into one list: closure i records i and command 1 with payload i
    // records 100 + i, so i = 2 gives 2 and then 102.
    MainThread::setEventCommandDispatcher(
        [&](int32_t code, std::any& payload) { order.push_back(code * 100 + std::any_cast<int>(payload)); });
    std::thread poster([&] {
        for (int i = 0; i < 3; ++i) {
            MainThread::post([&order, i] { order.push_back(i); });
            MainThread::postEventCommand(1, i);
        }
        MainThread::requestQuit();
    });
    EXPECT_EQ(loop.run(), 0);
    poster.join();
    // A pending quit stops dispatching, so run() may return with work still queued. The poster is
    // joined first, so this call finds all that is left.
    loop.processPending();
    EXPECT_EQ(order, (std::vector<int>{0, 100, 1, 101, 2, 102}));
    MainThread::setEventCommandDispatcher(nullptr);
}

TEST(MainThread, SendWaitsUntilTheClosureRanOnTheMainThread) {
    MainThread loop;
    // On the main thread a send runs at once.
    bool direct = false;
    // No loop is running here, so a send that queued its closure and waited would block this
    // thread for good.
    EXPECT_TRUE(MainThread::send([&] { direct = true; }));
    EXPECT_TRUE(direct);

    std::thread::id ranOn;
    int value = 0;
    std::future<bool> sent = std::async(std::launch::async, [&] {
        // The closure changes a local of the sending thread by reference. That is valid because
        // send does not return before the closure has run, and 41 becomes 42.
        int local = 41;
        bool ran = MainThread::send([&] {
            ranOn = std::this_thread::get_id();
            ++local;
        });
        value = local;
        MainThread::requestQuit();
        return ran;
    });
    loop.run();
    EXPECT_TRUE(sent.get());
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_EQ(value, 42);
}

TEST(MainThread, BlockedSenderIsReleasedWhenTheLoopCloses) {
    MainThread loop;
    std::promise<void> queued;
    // The hook tells the test that the closure is in the queue. Without it the close could come
    // before the send, and the blocked sender would not be tested.
    loop.setWakeHook([&] { queued.set_value(); });
    auto token = std::make_shared<int>(0);
    // The token ends up owned by the queued closure alone, so the weak pointer shows whether that
    // closure was destroyed or is still kept somewhere.
    std::weak_ptr<int> watch = token;
    std::future<bool> sent = std::async(std::launch::async, [token = std::move(token)]() mutable {
        return MainThread::send([token = std::move(token)] { ADD_FAILURE() << "ran after close"; });
    });
    queued.get_future().wait();
    EXPECT_TRUE(readable(loop.waitHandle()));
    // The promise is declared after the loop and is destroyed before it, so the hook that refers
    // to it has to be taken out first.
    loop.setWakeHook(nullptr);
    loop.close();
    // The close answers the blocked send with false and frees its closure without running it.
    // Later posts are refused as well.
    EXPECT_FALSE(sent.get());
    EXPECT_TRUE(watch.expired());
    EXPECT_FALSE(MainThread::post([] {}));
    // The main thread itself needs no queue.
    EXPECT_TRUE(MainThread::send([] {}));
}

// Work that throws is reported (the log line, then the failure box) and the loop goes on: the work
// queued behind it runs, and a sender learns that its closure did not run to the end.
TEST(MainThread, WorkThatThrowsIsReportedAndTheLoopGoesOn) {
    struct Case {
        const char* name;
        const char* message;
        // Arranges the failing work on `loop`; returns the answer of a send waiting for it, if any.
        std::function<std::future<bool>(MainThread& loop, Sync::Event& handle)> arrange;
    };
    // The box function captures nothing, so it collects the messages in a static vector, which is
    // emptied before each case.
    static std::vector<std::string> shown;
    System::setFailureBox([](const char* message) { shown.emplace_back(message); });
    const std::vector<Case> cases = {
        {"posted closure", "broken closure",
         [](MainThread&, Sync::Event&) {
             MainThread::post([] { throw std::runtime_error("broken closure"); });
             return std::future<bool>();
         }},
        {"sent closure", "broken send",
         [](MainThread& loop, Sync::Event&) {
             std::promise<void> queued;
             loop.setWakeHook([&] { queued.set_value(); });
             std::future<bool> sent = std::async(std::launch::async, [] {
                 return MainThread::send([] { throw std::runtime_error("broken send"); });
             });
             // Waits until the send is queued, so that the closure posted later stands behind it
             // and the single dispatch below meets both. The hook is cleared before the local
             // promise goes.
             queued.get_future().wait();
             loop.setWakeHook(nullptr);
             return sent;
         }},
        {"event command", "broken command",
         [](MainThread&, Sync::Event&) {
             MainThread::setEventCommandDispatcher(
                 [](int32_t, std::any&) { throw std::logic_error("broken command"); });
             MainThread::postEventCommand(12);
             return std::future<bool>();
         }},
        {"handle callback", "broken handle",
         [](MainThread& loop, Sync::Event& handle) {
             loop.registerHandle(handle.handle(), [&handle] {
                 // The reset comes before the throw; otherwise the handle would stay signalled
                 // after the callback failed.
                 handle.reset();
                 throw std::runtime_error("broken handle");
             });
             handle.set();
             return std::future<bool>();
         }},
        {"not a std::exception", "unknown exception.",
         [](MainThread&, Sync::Event&) {
             // An int has no what() text, so the report falls back to the fixed message of this
             // case.
             MainThread::post([] { throw 42; });
             return std::future<bool>();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shown.clear();
        ::Test::ThreadLogCapture log;
        MainThread loop;
        Sync::Event handle;
        std::future<bool> sent = c.arrange(loop, handle);
        bool after = false;
        MainThread::post([&] { after = true; });
        // One pass with no waiting has to handle the failure and the closure behind it. True means
        // that no quit is pending: the failure did not end the loop.
        EXPECT_TRUE(loop.dispatch(0));
        EXPECT_TRUE(after) << "the work behind the failure runs";
        EXPECT_TRUE(
            log.contains({"ERROR", "System::MainThread::dispatch", std::string("exception.\n") + c.message}));
        EXPECT_EQ(shown, std::vector<std::string>{c.message});
        // Just the sent closure case returns a future with a state; calling get() on the empty
        // ones would be an error.
        if (sent.valid()) {
            EXPECT_FALSE(sent.get());
        }
        MainThread::setEventCommandDispatcher(nullptr);
        // Most cases never registered this handle, so unregistering an unknown one has to be
        // harmless.
        loop.unregisterHandle(handle.handle());
    }
    System::setFailureBox(nullptr);
}

// A worker's failure handed over as event command 7 is the one command meant to end the program.
TEST(MainThread, HandedOverWorkerFailureLeavesTheLoop) {
    MainThread loop;
    // The dispatcher rethrows the exception carried in the payload. For this command the loop lets
    // it through to the caller instead of reporting it.
    MainThread::setEventCommandDispatcher([](int32_t, std::any& payload) {
        std::rethrow_exception(std::any_cast<std::exception_ptr>(payload));
    });
    MainThread::postEventCommand(Event::EventCommandType::ThrowException,
                                 std::make_exception_ptr(std::runtime_error("worker failed")));
    bool after = false;
    MainThread::post([&] { after = true; });
    // The throw uses up the command but leaves the closure behind it queued: the next dispatch
    // runs that closure and does not throw again.
    EXPECT_THROW(loop.processPending(), std::runtime_error);
    EXPECT_FALSE(after);
    // What is left keeps the loop awake.
    EXPECT_TRUE(readable(loop.waitHandle()));
    EXPECT_TRUE(loop.dispatch(0));
    EXPECT_TRUE(after);
    MainThread::setEventCommandDispatcher(nullptr);
}

TEST(MainThread, UndeliverablePayloadsAreFreed) {
    struct Case {
        const char* name;
        // Accepted means queued, not delivered: a command that dies with its loop, or finds no
        // receiver, was still accepted.
        bool accepted;
        // Posts `payload` in some state of the loop and lets it go; returns what the post answered.
        std::function<bool(std::any payload)> post;
    };
    const std::vector<Case> cases = {
        {"no loop", false,
         [](std::any payload) { return MainThread::postEventCommand(9, std::move(payload)); }},
        {"closed loop", false,
         [](std::any payload) {
             MainThread loop;
             loop.close();
             return MainThread::postEventCommand(9, std::move(payload));
         }},
        {"loop destroyed with the command queued", true,
         [](std::any payload) {
             MainThread loop;
             return MainThread::postEventCommand(9, std::move(payload));
         }},
        {"no receiver", true,
         [](std::any payload) {
             MainThread loop;
             bool accepted = MainThread::postEventCommand(9, std::move(payload));
             // A command without a receiver still counts as one piece of work taken from the
             // queue.
             EXPECT_EQ(loop.processPending(), 1u);
             return accepted;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::Test::ThreadLogCapture log;
        auto token = std::make_shared<int>(0);
        std::weak_ptr<int> watch = token;
        // The post runs on a thread of its own, and the cases that need a loop construct it there,
        // which makes that thread the main one for the time. The token moves into the payload, so
        // the watch expires once the payload is freed.
        bool accepted = std::async(std::launch::async, [&, token = std::move(token)]() mutable {
                            return c.post(std::move(token));
                        }).get();
        EXPECT_EQ(accepted, c.accepted);
        EXPECT_TRUE(watch.expired());
    }
    ::Test::ThreadLogCapture log;
    {
        MainThread loop;
        MainThread::postEventCommand(12);
        loop.processPending();
    }
    EXPECT_TRUE(
        log.contains({"VERBOSE", "System::MainThread::dispatch", "no receiver for EventCommandType 12."}));
}

TEST(MainThread, ProcessPendingRunsOnlyWhatWasQueuedWhenItStarted) {
    MainThread loop;
    int runs = 0;
    // Each run posts a copy of itself. Were new work taken in the same pass, processPending would
    // never return.
    std::function<void()> again = [&] {
        ++runs;
        MainThread::post(again);
    };
    MainThread::post(again);
    EXPECT_EQ(loop.processPending(), 1u);
    EXPECT_EQ(loop.processPending(), 1u);
    EXPECT_EQ(runs, 2);
    // What is left keeps the loop awake.
    EXPECT_TRUE(readable(loop.waitHandle()));
    EXPECT_TRUE(loop.dispatch(0));
    EXPECT_EQ(runs, 3);
    // The third run has queued a fourth closure, which the close drops.
    loop.close();
}

TEST(MainThread, PendingQuitStopsEveryDispatchUntilRunTakesIt) {
    MainThread loop;
    bool ran = false;
    MainThread::post([&] { ran = true; });
    MainThread::requestQuit(3);
    // The first request wins: run() returns 3, and the 4 is lost.
    MainThread::requestQuit(4);
    // A refused dispatch does not use up the quit, so the second call answers false too and the
    // closure stays queued. After run() has taken the reason, dispatching works again.
    EXPECT_FALSE(loop.dispatch(0));
    EXPECT_FALSE(loop.dispatch(0));
    EXPECT_FALSE(ran);
    EXPECT_EQ(loop.run(), 3);
    EXPECT_TRUE(loop.dispatch(0));
    EXPECT_TRUE(ran);

    // A loop of its own (the window layer's) takes the reason the same way.
    EXPECT_FALSE(loop.isQuitPending());
    MainThread::requestQuit(6);
    EXPECT_TRUE(loop.isQuitPending());
    EXPECT_FALSE(loop.dispatch(0));
    EXPECT_EQ(loop.takeQuitReason(), 6);
    EXPECT_FALSE(loop.isQuitPending());
    // With no quit pending the answer is 0, the same as for a quit with reason 0. A caller that
    // needs to tell them apart asks isQuitPending first.
    EXPECT_EQ(loop.takeQuitReason(), 0);
    EXPECT_TRUE(loop.dispatch(0));
}

TEST(MainThread, WakeHookRunsOutsideTheLockOncePerWake) {
    MainThread loop;
    // Atomic, because the hook runs on the posting threads while the test reads the counts on the
    // main one.
    std::atomic<int> hooks{0};
    std::atomic<int> seenOnMain{0};
    loop.setWakeHook([&] {
        // Calls back into the queue, as an SDL event watch may.
        if (MainThread::isMainThread())
            ++seenOnMain;
        // Posting from inside the hook would deadlock if the queue's lock were held during the
        // call. Just the first call posts, and as the loop is already woken this brings no second
        // one.
        if (++hooks == 1)
            MainThread::post([] {});
    });
    std::thread([] {
        for (int i = 0; i < 5; ++i)
            MainThread::post([] {});
        MainThread::requestQuit(2);
    }).join();
    EXPECT_EQ(hooks, 1) << "the main thread slept through all of it: one wake";
    EXPECT_EQ(loop.run(), 2);
    // Five posts and the one made by the hook give 6; the quit request is not counted.
    EXPECT_EQ(loop.processPending(), 6u);
    std::thread([] { MainThread::post([] {}); }).join();
    EXPECT_EQ(hooks, 2) << "the queue was taken: the next post wakes again";
    EXPECT_EQ(seenOnMain, 0);

    // Clearing the hook waits for a call still running on a poster.
    loop.processPending();
    std::promise<void> entered;
    std::promise<void> release;
    std::atomic<bool> released{false};
    // This hook holds its poster until the release. It uses locals by reference, so
    // setWakeHook(nullptr) must not return while a call is still inside it.
    loop.setWakeHook([&] {
        entered.set_value();
        release.get_future().wait();
    });
    std::thread poster([] { MainThread::post([] {}); });
    entered.get_future().wait();
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Set before the hook is let go, so a setWakeHook that really waited sees true. The 50 ms
        // give one that does not wait the time to return too early and fail the check.
        released = true;
        release.set_value();
    });
    loop.setWakeHook(nullptr);
    EXPECT_TRUE(released);
    poster.join();
    releaser.join();
    loop.close();
}

// The ended loop during shut-down: a worker that sends to it, blocked before the close or sending after
// it, gets false at once, so that stopping the worker (a service going) cannot hang.
TEST(MainThread, SendDuringShutDownReturnsFalse) {
    for (bool sendAfterClose : {false, true}) {
        SCOPED_TRACE(sendAfterClose ? "sent after the close" : "blocked when the loop ended");
        MainThread loop;
        Worker::WorkerThread worker("ShutDownSender");
        // -1 means that the send has not answered; false is stored as 0.
        std::atomic<int> answers{-1};
        auto sendFromWorker = [&] {
            worker.postTask(0,
                            [&] { answers = MainThread::send([] { ADD_FAILURE() << "ran after close"; }); });
        };
        // With the quit already pending, run() returns without delivering the closure, so the
        // sender stays blocked until the close.
        MainThread::requestQuit();
        if (!sendAfterClose) {
            std::promise<void> queued;
            loop.setWakeHook([&] { queued.set_value(); });
            sendFromWorker();
            queued.get_future().wait();
            loop.setWakeHook(nullptr);
        }
        EXPECT_EQ(loop.run(), 0);
        loop.close();
        if (sendAfterClose)
            sendFromWorker();
        // Waits for the task that sends. A send that was never answered would hang here, which is
        // the hang this test guards against.
        worker.flush();
        worker.stop();
        EXPECT_EQ(answers, 0);
    }
}

TEST(MainThread, OnlyTheConstructingThreadIsTheMainThread) {
    // Without a loop no thread counts as the main thread, not even the one running the tests.
    EXPECT_FALSE(MainThread::isMainThread());
    MainThread loop;
    EXPECT_TRUE(MainThread::isMainThread());
    EXPECT_EQ(MainThread::Get(), &loop);
    EXPECT_FALSE(std::async(std::launch::async, [] { return MainThread::isMainThread(); }).get());
}

TEST(SyncTimer, SignalsAfterTheIntervalThenEveryIntervalUntilCleared) {
    Sync::Timer timer;
    EXPECT_EQ(timer.acknowledge(), 0u);
    pollfd entry{timer.handle(), POLLIN, 0};
    auto start = Clock::now();
    timer.setInterval(40);
    ASSERT_EQ(poll(&entry, 1, 5000), 1);
    auto first = Clock::now();
    // The time checks are lower bounds, with 5 seconds of patience in poll, so a slow machine does
    // not fail them. The second tick is due 2 x 40 = 80 ms after the start.
    EXPECT_GE(first - start, std::chrono::milliseconds(40));
    EXPECT_GE(timer.acknowledge(), 1u);
    ASSERT_EQ(poll(&entry, 1, 5000), 1);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(80));
    // Takes the second tick off the handle before the clear. The 100 ms wait that follows spans
    // two intervals, so a timer still running would show.
    timer.acknowledge();
    timer.clear();
    EXPECT_EQ(poll(&entry, 1, 100), 0) << "a cleared timer stays silent";
}

TEST(SystemTimer, SetOnARunningTimerReplacesIntervalAndFunction) {
    MainThread loop;
    System::Timer timer;
    timer.clear(); // not running: nothing
    EXPECT_FALSE(timer.isRunning());
    int slowTicks = 0;
    int fastTicks = 0;
    timer.set(60000, [&] { ++slowTicks; });
    timer.set(5, [&] {
        if (++fastTicks == 2) {
            // The timer is cleared while its own function runs, so the clear must not pull that
            // function away from under the call.
            timer.clear(); // from its own function
            MainThread::requestQuit();
        }
    });
    auto start = Clock::now();
    loop.run();
    // Had the first interval stayed in force, the loop would have run for 60 seconds; ending
    // within 30 shows that the second set replaced it.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(slowTicks, 0);
    EXPECT_EQ(fastTicks, 2);
    EXPECT_FALSE(timer.isRunning());
}

// Hover and tooltip timers are set and cleared on every pointer move: after the first set that costs
// no allocation, a cleared timer stays silent, and a timer outliving its loop works on the next one.
TEST(SystemTimer, SetAndClearAgainAllocateNothingAndSurviveANewLoop) {
    // Declared outside the block, so that it outlives the first loop and is set again on the next
    // one.
    System::Timer timer;
    int ticks = 0;
    {
        MainThread loop;
        // This first set and clear may allocate; the count is taken after it, so that the 100
        // rounds measure repeated use alone.
        timer.set(1, [&] { ++ticks; });
        timer.clear();
        const uint64_t before = ::Test::allocationCount();
        for (int i = 0; i < 100; ++i) {
            timer.set(60000, [&] { ++ticks; });
            EXPECT_TRUE(timer.isRunning());
            timer.clear();
        }
        EXPECT_EQ(::Test::allocationCount() - before, 0u);
        EXPECT_FALSE(timer.isRunning());
        // Cleared after its tick was due: the tick does not run.
        timer.set(1, [&] { ++ticks; });
        // After 20 ms the 1 ms tick is long due but not yet dispatched. The clear has to cancel
        // it, so that the dispatch finds nothing to run.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        timer.clear();
        loop.dispatch(0);
        EXPECT_EQ(ticks, 0);
    }
    MainThread next;
    timer.set(5, [&] {
        ++ticks;
        timer.clear();
        MainThread::requestQuit();
    });
    const auto start = Clock::now();
    next.run();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));
    // The count was still 0 when the first loop went, so the 1 is the single tick on the new loop.
    EXPECT_EQ(ticks, 1);
}

TEST(SystemTimer, NeedsAMainLoop) {
    ::Test::ThreadLogCapture log;
    System::Timer timer;
    // A set that fails for want of a loop throws and leaves the timer not running.
    EXPECT_THROW(timer.set(10, [] {}), std::runtime_error);
    EXPECT_FALSE(timer.isRunning());
}

} // namespace
