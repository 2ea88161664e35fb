// The edit service's lock keeps registry changes away from running readers.

#include "EditEffects.h"
#include "edit/EditService.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace {

using Edit::EditService;

// The service installs its lock in the registry that exists before it.
class EditLockRegistryTest : public ::Test::EditRegistry {};

TEST_F(EditLockRegistryTest, ARegistryChangeWaitsForAReader) {
    if (IsSkipped())
        return;
    System::Singleton<EditService>::Holder service;
    EditService& edit = *EditService::Get();
    Edit::EditLock& lock = edit.getLock();
    std::promise<void> release;
    std::thread reader([&, released = release.get_future()]() mutable {
        Edit::EditReadScope read = edit.beginRead();
        released.wait();
    });
    while (lock.getReaderCount() != 1)
        std::this_thread::yield();
    std::atomic<bool> changed{false};
    std::thread changer([&] {
        Effect::EffectService::RegistryChange change(registry());
        changed = true;
    });
    while (lock.getWaitingWriterCount() != 1)
        std::this_thread::yield();
    EXPECT_FALSE(changed);
    release.set_value();
    reader.join();
    changer.join();
    EXPECT_TRUE(changed);
}

} // namespace
