#pragma once

#include "effect/EffectService.h"

#include <atomic>
#include <shared_mutex>
#include <thread>

namespace Test {

// Stands in for the edit lock until the edit service has one: a shared mutex that knows its writer.
class TestEditLock : public Effect::EditLockAccess {
public:
    void lockExclusive() override {
        mutex.lock();
        writer = std::this_thread::get_id();
        ++exclusiveCount;
    }
    void unlockExclusive() override {
        writer = std::thread::id();
        mutex.unlock();
    }
    bool holdsExclusive() const override { return writer == std::this_thread::get_id(); }

    std::shared_mutex mutex;
    std::atomic<std::thread::id> writer{};
    int exclusiveCount = 0;
};

} // namespace Test
