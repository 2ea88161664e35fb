// The edit lock and the service's scopes on real threads. Waits are on the lock's own counts, never on
// sleeps: a thread that must be blocked is shown blocked by a flag it sets only after getting through.

#include "core/thread/EditHold.h"
#include "core/thread/MainThread.h"
#include "core/thread/Sync.h"
#include "core/thread/WorkerThread.h"
#include "edit/EditService.h"
#include "effect/EffectService.h"
#include "tests/core/QuitSignalsBlocked.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <future>
#include <stdexcept>
#include <thread>

namespace {

using Edit::EditService;

class EditLockTest : public ::testing::Test {
protected:
    System::Singleton<EditService>::Holder service_;
    EditService& edit = *EditService::Get();
    Edit::EditLock& lock = edit.getLock();

    template <class Predicate> static void waitFor(Predicate predicate) {
        while (!predicate())
            std::this_thread::yield();
    }
};

TEST_F(EditLockTest, AWaitingEditStopsNewPassesAndAsksTheHoldersToStop) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> stopSeen{false};
    std::thread reader([&] {
        Edit::EditReadScope read = edit.beginRead();
        EXPECT_FALSE(System::EditHold::stopRequested());
        // Asked to stop once the edit waits; it keeps its hold until it is done.
        waitFor([] { return System::EditHold::stopRequested(); });
        stopSeen = true;
        released.wait();
    });
    waitFor([&] { return lock.getReaderCount() == 1; });

    std::atomic<bool> edited{false};
    std::thread writer([&] {
        Edit::EditScope scope = edit.beginEdit();
        edited = true;
    });
    waitFor([&] { return lock.getWaitingWriterCount() == 1; });
    waitFor([&] { return stopSeen.load(); });
    EXPECT_FALSE(edited);

    // A new reader waits behind the waiting edit and reads what the edit made.
    std::atomic<bool> secondSawEdit{false};
    std::thread secondReader([&] {
        Edit::EditReadScope read = edit.beginRead();
        secondSawEdit = edited.load();
        EXPECT_FALSE(System::EditHold::stopRequested());
    });
    waitFor([&] { return lock.getWaitingReaderCount() == 1; });
    EXPECT_EQ(lock.getReaderCount(), 1);
    EXPECT_FALSE(edited);
    release.set_value();
    reader.join();
    writer.join();
    secondReader.join();
    EXPECT_TRUE(edited);
    EXPECT_TRUE(secondSawEdit);
    EXPECT_EQ(lock.getPassCount(), 0);

    // While an edit holds the lock, a reader waits for it to close.
    std::atomic<bool> read{false};
    std::thread lateReader;
    {
        Edit::EditScope scope = edit.beginEdit();
        lateReader = std::thread([&] {
            Edit::EditReadScope hold = edit.beginRead();
            read = true;
        });
        waitFor([&] { return lock.getWaitingReaderCount() == 1; });
        EXPECT_FALSE(read);
    }
    lateReader.join();
    EXPECT_TRUE(read);
    EXPECT_EQ(lock.getReaderCount(), 0);
}

// A pass that keeps its hold while helpers take holds on its behalf (its worker's tasks, a thread it
// hands its token) goes on while an edit waits; a token of a pass that ended lets nothing in.
TEST_F(EditLockTest, TakesOnBehalfOfAHoldingPassGetInWhileAnEditWaits) {
    Worker::WorkerThread helper("EditLockHelper");
    std::atomic<bool> edited{false};
    std::atomic<int> helpersIn{0};
    System::EditHold::Token ended;
    auto helped = [&] {
        Edit::EditReadScope read = edit.beginRead();
        EXPECT_FALSE(edited.load());
        // Holds of one pass: the edit asked that pass to stop, and counts it once.
        EXPECT_TRUE(System::EditHold::stopRequested());
        EXPECT_EQ(lock.getPassCount(), 1);
        ++helpersIn;
    };
    std::thread pass([&] {
        Edit::EditReadScope read = edit.beginRead();
        ended = System::EditHold::token();
        waitFor([&] { return lock.getWaitingWriterCount() == 1; });
        // The pass waits for its helpers while it holds: they must not wait for the edit.
        helper.postTask(0, helped);
        helper.flush();
        std::thread([&, token = System::EditHold::token()] {
            System::EditHold::Act act(token);
            helped();
        }).join();
    });
    waitFor([&] { return lock.getReaderCount() == 1; });
    std::thread writer([&] {
        Edit::EditScope scope = edit.beginEdit();
        edited = true;
    });
    pass.join();
    writer.join();
    EXPECT_EQ(helpersIn, 2);
    EXPECT_TRUE(edited);

    std::atomic<bool> lateSawEdit{false};
    std::thread late;
    {
        Edit::EditScope scope = edit.beginEdit();
        edited = false;
        late = std::thread([&] {
            System::EditHold::Act act(ended);
            Edit::EditReadScope read = edit.beginRead();
            lateSawEdit = edited.load();
        });
        waitFor([&] { return lock.getWaitingReaderCount() == 1; });
        edited = true;
    }
    late.join();
    EXPECT_TRUE(lateSawEdit);
    EXPECT_EQ(lock.getReaderCount(), 0);
    EXPECT_EQ(lock.getPassCount(), 0);
}

// A helper queued on a worker behind a new pass (a preview request, say) while its pass waits for it:
// the wait lets the new pass in past the edit, asked to stop at once, and the queue reaches the helper.
TEST_F(EditLockTest, AHelperQueuedBehindANewPassIsReachedWithoutDeadLock) {
    Worker::WorkerThread queue("EditLockQueue");
    std::atomic<bool> edited{false};
    std::atomic<bool> newPassStopped{false};
    std::atomic<bool> newPassSawEdit{true};
    Sync::Event helped;
    std::thread pass([&] {
        Edit::EditReadScope read = edit.beginRead();
        waitFor([&] { return lock.getWaitingWriterCount() == 1; });
        {
            System::EditHold::Act none(System::EditHold::Token{});
            queue.postTask(0, [&] {
                Edit::EditReadScope newPass = edit.beginRead();
                newPassSawEdit = edited.load();
                newPassStopped = System::EditHold::stopRequested();
            });
        }
        queue.postTask(0, [&] {
            Edit::EditReadScope helper = edit.beginRead();
            helped.set();
        });
        helped.wait();
    });
    waitFor([&] { return lock.getReaderCount() == 1; });
    std::thread writer([&] {
        Edit::EditScope scope = edit.beginEdit();
        edited = true;
    });
    pass.join();
    writer.join();
    queue.flush();
    EXPECT_TRUE(edited);
    EXPECT_FALSE(newPassSawEdit);
    EXPECT_TRUE(newPassStopped);
    EXPECT_EQ(lock.getPassCount(), 0);
}

TEST_F(EditLockTest, ReentryThrowsAndAReadInsideTheOwnEditTakesNoLock) {
    {
        Edit::EditScope scope = edit.beginEdit();
        EXPECT_TRUE(lock.holdsExclusive());
        EXPECT_THROW(edit.beginEdit(), std::runtime_error);
        {
            Edit::EditReadScope read = edit.beginRead();
            EXPECT_EQ(read.lock, nullptr);
            EXPECT_EQ(read.scene, edit.getCurrentScene());
        }
        EXPECT_TRUE(lock.holdsExclusive());
    }
    EXPECT_FALSE(lock.holdsExclusive());
    EXPECT_EQ(System::EditHold::current(), System::EditHold::Kind::None);

    std::thread([&] {
        Edit::EditReadScope read = edit.beginRead();
        EXPECT_THROW(edit.beginRead(), std::runtime_error);
        EXPECT_THROW(edit.beginEdit(), std::runtime_error);
    }).join();
    std::thread([&] {
        // A worker running work under another thread's hold.
        System::EditHold::Borrow borrowed;
        EXPECT_THROW(edit.beginRead(), std::runtime_error);
    }).join();
    EXPECT_EQ(lock.getReaderCount(), 0);
    // Nothing was left held.
    Edit::EditScope scope = edit.beginEdit();
}

TEST_F(EditLockTest, NoThreadReleasesAnothersHold) {
    Edit::EditScope scope = edit.beginEdit();
    std::thread([&] {
        lock.unlockExclusive();
        lock.unlockShared();
    }).join();
    EXPECT_TRUE(lock.holdsExclusive());
    EXPECT_EQ(lock.getReaderCount(), 0);
}

TEST_F(EditLockTest, EveryEditCountsAndStopsPlaybackFirst) {
    struct Playback : Edit::PlaybackAccess {
        Edit::EditLock* lock = nullptr;
        int stops = 0;
        bool heldAtStop = false;
        void stop() override {
            ++stops;
            heldAtStop = lock->holdsExclusive();
        }
    } playback;
    playback.lock = &lock;
    Edit::setPlaybackAccess(&playback);
    const std::uint64_t before = EditService::getEditCount();
    { Edit::EditScope scope = edit.beginEdit(); }
    { Edit::EditReadScope read = edit.beginRead(); }
    Edit::setPlaybackAccess(nullptr);
    EXPECT_EQ(EditService::getEditCount(), before + 1);
    EXPECT_EQ(playback.stops, 1);
    EXPECT_FALSE(playback.heldAtStop);
}

TEST_F(EditLockTest, ASendUnderAHoldIsRefusedInsteadOfDeadLocking) {
    ::Test::QuitSignalsBlocked blocked;
    System::MainThread loop;
    std::atomic<bool> sent{true};
    std::atomic<bool> commandSent{true};
    std::thread reader([&] {
        Edit::EditReadScope read = edit.beginRead();
        // The main thread waits for the lock below and runs no loop: a waiting send would never return.
        waitFor([&] { return lock.getWaitingWriterCount() == 1; });
        sent = System::MainThread::send([] {});
        commandSent = System::MainThread::sendEventCommand(Event::EventCommandType::WaveformUpdate);
    });
    waitFor([&] { return lock.getReaderCount() == 1; });
    { Edit::EditScope scope = edit.beginEdit(); }
    reader.join();
    EXPECT_FALSE(sent);
    EXPECT_FALSE(commandSent);
}

} // namespace

namespace {

TEST_F(EditLockTest, ItemsLookUpTheProjectsScenesWithoutAHoldOfTheirOwnWhereOneIsTaken) {
    Effect::SceneAccess* scenes = Effect::getSceneAccess();
    ASSERT_NE(scenes, nullptr);
    std::shared_ptr<Edit::Scene> second = edit.getProject().getOrCreateScene(3);
    second->name = "Intro";
    second->videoRate = 60;
    second->videoScale = 1;
    second->audioRate = 48000;
    edit.getProject().getOrCreateScene(5)->name = "Intro";

    EXPECT_TRUE(scenes->sceneExists(3));
    EXPECT_FALSE(scenes->sceneExists(4));
    EXPECT_EQ(scenes->getSceneName(3), "Intro");
    EXPECT_EQ(scenes->getSceneName(4), "");
    EXPECT_EQ(scenes->findSceneByName("Intro"), 3);
    EXPECT_EQ(scenes->findSceneByName("intro"), -1);
    EXPECT_FALSE(scenes->getSceneInfo(4).has_value());
    // Inside the thread's own edit, and on a render thread under its read scope: no second hold.
    {
        Edit::EditScope scope = edit.beginEdit();
        EXPECT_EQ(scenes->getSceneInfo(3)->videoRate, 60);
    }
    std::thread([&] {
        Edit::EditReadScope read = edit.beginRead();
        std::optional<Cache::SceneInfo> info = scenes->getSceneInfo(3);
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(info->audioRate, 48000u);
    }).join();
    EXPECT_EQ(lock.getReaderCount(), 0);
}

} // namespace
