// The edit lock and the service's scopes on real threads. Waits are on the lock's own counts, never on
// sleeps: a thread that must be blocked is shown blocked by a flag it sets only after getting through.

#include "core/thread/EditHold.h"
#include "core/thread/MainThread.h"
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

TEST_F(EditLockTest, AnEditWaitsForAReaderAndAReaderForAnEdit) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::thread reader([&] {
        Edit::EditReadScope read = edit.beginRead();
        released.wait();
    });
    waitFor([&] { return lock.getReaderCount() == 1; });

    std::atomic<bool> edited{false};
    std::thread writer([&] {
        Edit::EditScope scope = edit.beginEdit();
        edited = true;
    });
    waitFor([&] { return lock.getWaitingWriterCount() == 1; });
    EXPECT_FALSE(edited);

    // A second reader gets in while the edit waits, and the edit still waits for both.
    std::promise<void> releaseSecond;
    std::shared_future<void> secondReleased = releaseSecond.get_future().share();
    std::thread secondReader([&] {
        Edit::EditReadScope read = edit.beginRead();
        secondReleased.wait();
    });
    waitFor([&] { return lock.getReaderCount() == 2; });
    release.set_value();
    reader.join();
    EXPECT_EQ(lock.getWaitingWriterCount(), 1);
    EXPECT_FALSE(edited);
    releaseSecond.set_value();
    secondReader.join();
    writer.join();
    EXPECT_TRUE(edited);

    // While an edit holds the lock, a reader waits for it to close.
    std::atomic<bool> read{false};
    std::thread lateReader;
    {
        Edit::EditScope scope = edit.beginEdit();
        lateReader = std::thread([&] {
            Edit::EditReadScope hold = edit.beginRead();
            read = true;
        });
        // The reader cannot show that it waits; it must not get through while the edit lives.
        for (int i = 0; i < 1000; ++i)
            std::this_thread::yield();
        EXPECT_FALSE(read);
    }
    lateReader.join();
    EXPECT_TRUE(read);
    EXPECT_EQ(lock.getReaderCount(), 0);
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
