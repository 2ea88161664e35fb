// The main thread waiting in SDL: every wake source reaches it, timers keep their pace, nested loops
// keep waking, and SDL code running on other threads may call back into the main thread's queue.

#include "platform/MainLoop.h"

#include "core/app/Application.h"
#include "core/thread/MainThread.h"
#include "core/thread/Sync.h"
#include "tests/core/ThreadLogCapture.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Platform::MainLoop;
using Platform::PumpResult;
using System::MainThread;
using namespace std::chrono_literals;

// Far beyond any healthy wait, even on a loaded machine; only a loop that never wakes reaches it.
constexpr auto kDeadline = 30s;

class MainLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        // As main does, before any thread starts: only the main loop takes the quit signals.
        System::Process::blockQuitSignals();
        mainThread = std::make_unique<MainThread>();
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        loop = std::make_unique<MainLoop>(*mainThread);
    }
    void TearDown() override {
        loop.reset();
        SDL_Quit();
        MainThread::setEventCommandDispatcher(nullptr);
        mainThread.reset();
    }

    // Pumps until `done` holds, a quit is pending or the deadline passes; returns the last result.
    PumpResult pumpUntil(const std::function<bool()>& done) {
        SDL_Event event;
        PumpResult result = PumpResult::Timeout;
        auto deadline = Clock::now() + kDeadline;
        while (!done() && result != PumpResult::Quit && Clock::now() < deadline)
            result = loop->pumpOnce(event, 100);
        return result;
    }

    std::unique_ptr<MainThread> mainThread;
    std::unique_ptr<MainLoop> loop;
};

// What a wake source did, seen from the main thread.
struct Probe {
    std::atomic<bool> ran{false};
    std::atomic<bool> ranOnMain{false};
    Clock::time_point firedAt;
    Sync::Event event;
    System::Timer timer;

    void mark() {
        ranOnMain = MainThread::isMainThread();
        ran = true;
    }
};

TEST_F(MainLoopTest, EveryWakeSourceEndsTheSdlWait) {
    const uint32_t userType = SDL_RegisterEvents(1);
    struct Case {
        const char* name;
        // -1: the source runs work on the main thread or hands back an SDL event; else the quit reason.
        int quitReason;
        // On the main thread before the wait.
        std::function<void(Probe&)> arrange;
        // On another thread while the main thread waits in SDL.
        std::function<void(Probe&)> fire;
    };
    auto none = [](Probe&) {};
    const std::vector<Case> cases = {
        {"posted closure", -1, none, [](Probe& probe) { MainThread::post([&probe] { probe.mark(); }); }},
        {"event command", -1,
         [](Probe& probe) {
             MainThread::setEventCommandDispatcher([&probe](int32_t, std::any&) { probe.mark(); });
         },
         [](Probe&) { MainThread::postEventCommand(Event::EventCommandType::WaveformUpdate); }},
        {"registered event", -1,
         [this](Probe& probe) {
             mainThread->registerHandle(probe.event.handle(), [this, &probe] {
                 probe.event.reset();
                 mainThread->unregisterHandle(probe.event.handle());
                 probe.mark();
             });
         },
         [](Probe& probe) { probe.event.set(); }},
        {"timer", -1,
         [](Probe& probe) {
             probe.firedAt = Clock::now() + 40ms;
             probe.timer.set(40, [&probe] {
                 probe.timer.clear();
                 probe.mark();
             });
         },
         nullptr},
        {"SDL event from another thread", -1, none,
         [userType](Probe&) {
             SDL_Event event{};
             event.type = userType;
             SDL_PushEvent(&event);
         }},
        {"SIGTERM", SIGTERM, none, [](Probe&) { kill(getpid(), SIGTERM); }},
        {"SIGINT", SIGINT, none, [](Probe&) { kill(getpid(), SIGINT); }},
        {"quit request", 7, none, [](Probe&) { MainThread::requestQuit(7); }},
        {"System::Process::requestQuit", 0, none, [](Probe&) { System::Process::requestQuit(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Probe probe;
        c.arrange(probe);
        std::thread firing;
        if (c.fire) {
            // Late enough that the main thread sleeps in SDL's wait by then.
            firing = std::thread([&] {
                std::this_thread::sleep_for(30ms);
                probe.firedAt = Clock::now();
                c.fire(probe);
            });
        }
        SDL_Event event;
        PumpResult result = PumpResult::Timeout;
        auto deadline = Clock::now() + kDeadline;
        bool handedBack = false;
        while (!probe.ran && !handedBack && result != PumpResult::Quit && Clock::now() < deadline) {
            result = loop->pumpOnce(event, -1);
            handedBack = result == PumpResult::Event && event.type == userType;
        }
        auto endedAt = Clock::now();
        if (firing.joinable())
            firing.join();

        if (c.quitReason >= 0) {
            ASSERT_EQ(result, PumpResult::Quit);
            EXPECT_EQ(loop->pumpOnce(event, -1), PumpResult::Quit) << "the quit stays until taken";
            EXPECT_EQ(mainThread->takeQuitReason(), c.quitReason);
        } else {
            ASSERT_TRUE(probe.ran || handedBack);
            EXPECT_EQ(probe.ran, probe.ranOnMain);
        }
        // The wait ends within milliseconds; the margin only keeps a loaded machine from failing.
        EXPECT_LT(endedAt - probe.firedAt, 1s);
    }
}

TEST_F(MainLoopTest, TwelveMillisecondTimerKeepsItsPaceWhileWaitingInSdl) {
    System::Timer timer;
    int ticks = 0;
    timer.set(12, [&] { ++ticks; });
    SDL_Event event;
    auto start = Clock::now();
    // A loop deaf to its timers runs one tick and then waits for other wakes.
    while (ticks < 25 && Clock::now() - start < kDeadline)
        loop->pumpOnce(event, -1);
    const auto elapsed = Clock::now() - start;
    timer.clear();
    EXPECT_GE(ticks, 25);
    // Never more ticks than were due.
    EXPECT_LE(ticks, elapsed / 12ms + 1);
}

TEST_F(MainLoopTest, TimerCallbackOpeningAModalLoopIsReenteredAndTheModalLoopKeepsWaking) {
    System::Timer timer;
    int depth = 0;
    int deepest = 0;
    std::atomic<int> reentries{0};
    bool ended = false;
    timer.set(10, [&] {
        ++depth;
        deepest = std::max(deepest, depth);
        if (depth > 1)
            ++reentries;
        if (depth == 1 && !ended) {
            // A modal loop that only work posted from another thread ends, once the timer's ticks have
            // re-entered it a few times (a loop that woke only by the lost-event check saw 1).
            auto closed = std::make_shared<bool>(false);
            std::thread closer([closed, &reentries] {
                const auto deadline = Clock::now() + kDeadline;
                while (reentries < 3 && Clock::now() < deadline)
                    std::this_thread::sleep_for(1ms);
                MainThread::post([closed] { *closed = true; });
            });
            pumpUntil([&] { return *closed; });
            closer.join();
            ended = *closed;
        }
        --depth;
    });
    EXPECT_NE(pumpUntil([&] { return ended; }), PumpResult::Quit);
    timer.clear();
    EXPECT_TRUE(ended) << "the modal loop stopped waking";
    EXPECT_EQ(deepest, 2) << "the timer's next ticks re-enter its callback";
    EXPECT_GE(reentries, 3);
}

TEST_F(MainLoopTest, QuitEndsNestedLoopsAndTheOutermostTakesIt) {
    int modalResults = 0;
    MainThread::post([&] {
        std::thread quitter([] {
            std::this_thread::sleep_for(20ms);
            MainThread::requestQuit(5);
        });
        EXPECT_EQ(pumpUntil([] { return false; }), PumpResult::Quit);
        ++modalResults;
        quitter.join();
    });
    EXPECT_EQ(pumpUntil([] { return false; }), PumpResult::Quit);
    EXPECT_EQ(modalResults, 1);
    EXPECT_EQ(mainThread->takeQuitReason(), 5);
    // Taken, the quit no longer stops the loop.
    bool ran = false;
    std::thread([&] { MainThread::post([&] { ran = true; }); }).join();
    EXPECT_NE(pumpUntil([&] { return ran; }), PumpResult::Quit);
    EXPECT_TRUE(ran);
}

TEST_F(MainLoopTest, OnlyAHandedOverWorkerFailureLeavesThroughThePumpAndTheLoopStillWakes) {
    // Any other work that throws is reported and the pump goes on.
    ::Test::ThreadLogCapture log;
    bool ran = false;
    std::thread([&] {
        MainThread::post([] { throw std::runtime_error("broken"); });
        MainThread::post([&] { ran = true; });
    }).join();
    EXPECT_NE(pumpUntil([&] { return ran; }), PumpResult::Quit);
    EXPECT_TRUE(ran);
    EXPECT_TRUE(log.contains({"ERROR", "System::MainThread::dispatch", "exception.\nbroken"}));

    MainThread::setEventCommandDispatcher([](int32_t, std::any& payload) {
        std::rethrow_exception(std::any_cast<std::exception_ptr>(payload));
    });
    std::thread([] {
        MainThread::postEventCommand(Event::EventCommandType::ThrowException,
                                     std::make_exception_ptr(std::runtime_error("worker failed")));
    }).join();
    EXPECT_THROW(pumpUntil([] { return false; }), std::runtime_error);
    MainThread::setEventCommandDispatcher(nullptr);
    ran = false;
    std::thread([&] { MainThread::post([&] { ran = true; }); }).join();
    pumpUntil([&] { return ran; });
    EXPECT_TRUE(ran);
}

TEST_F(MainLoopTest, LostWakeEventIsPushedAgain) {
    bool ran = false;
    std::thread([&] { MainThread::post([&] { ran = true; }); }).join();
    // Someone else empties SDL's queue before the main thread takes our event.
    auto deadline = Clock::now() + kDeadline;
    while (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, loop->wakeEventType(), loop->wakeEventType()) == 0 &&
           Clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    pumpUntil([&] { return ran; });
    EXPECT_TRUE(ran);
}

// SDL calls its event watches on the thread that pushes; a watch may call back into the main thread's
// queue without dead-locking whoever pushed.
struct Watch {
    uint32_t type = 0;
    std::atomic<int> calls{0};
    std::atomic<int> onMainThread{0};
    std::atomic<int> reposts{0};

    static int call(void* data, SDL_Event* event) {
        auto* watch = static_cast<Watch*>(data);
        if (event->type != watch->type)
            return 1;
        int call = ++watch->calls;
        if (MainThread::isMainThread())
            ++watch->onMainThread;
        if (call <= 3 && MainThread::post([] {}))
            ++watch->reposts;
        return 1;
    }
};

// Four threads posting 50 closures each, which count in `ran`.
std::vector<std::thread> startPosters(std::atomic<int>& ran) {
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t)
        posters.emplace_back([&ran] {
            for (int i = 0; i < 50; ++i)
                MainThread::post([&ran] { ++ran; });
        });
    return posters;
}

TEST_F(MainLoopTest, EventWatchCallingBackIntoTheMainThreadDoesNotDeadlock) {
    Watch watch;
    watch.type = loop->wakeEventType();
    SDL_AddEventWatch(&Watch::call, &watch);
    std::atomic<int> ran{0};
    std::vector<std::thread> posters = startPosters(ran);
    pumpUntil([&] { return ran == 200; });
    for (std::thread& poster : posters)
        poster.join();
    SDL_DelEventWatch(&Watch::call, &watch);
    EXPECT_EQ(ran, 200);
    EXPECT_GT(watch.calls, 0);
    EXPECT_EQ(watch.onMainThread, 0);
}

// The wake hook alone, pushing SDL events from the posting threads: a watch calling back into the
// queue must not find it locked, and posts from the watch add no second wake.
TEST(MainThreadWakeHook, PushesSdlEventsThatAWatchMayAnswer) {
    System::Process::blockQuitSignals();
    MainThread mainThread;
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    Watch watch;
    watch.type = SDL_RegisterEvents(1);
    SDL_AddEventWatch(&Watch::call, &watch);
    std::atomic<int> hooks{0};
    mainThread.setWakeHook([&] {
        ++hooks;
        SDL_Event event{};
        event.type = watch.type;
        SDL_PushEvent(&event);
    });
    std::atomic<int> ran{0};
    std::vector<std::thread> posters = startPosters(ran);
    auto deadline = Clock::now() + kDeadline;
    while (ran < 200 && Clock::now() < deadline) {
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, 100) == 1 && event.type == watch.type)
            mainThread.dispatch(0);
    }
    for (std::thread& poster : posters)
        poster.join();
    mainThread.setWakeHook(nullptr);
    SDL_DelEventWatch(&Watch::call, &watch);
    SDL_Quit();
    EXPECT_EQ(ran, 200);
    EXPECT_GT(watch.calls, 0);
    EXPECT_EQ(watch.reposts, std::min(watch.calls.load(), 3));
    EXPECT_LE(hooks, 200) << "one wake per sleep, not one per post";
}

} // namespace
