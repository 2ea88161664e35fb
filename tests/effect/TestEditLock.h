#pragma once

#include "edit/EditLock.h"
#include "effect/EffectService.h"

namespace Test {

// The edit lock, counting the exclusive holds taken through it: install it in a registry to see how
// often a change locks. It wraps its own lock or the edit service's.
class CountingEditLock final : public Effect::EditLockAccess {
public:
    CountingEditLock() : lock(own_) {}
    explicit CountingEditLock(Edit::EditLock& wrapped) : lock(wrapped) {}
    CountingEditLock(const CountingEditLock&) = delete;
    CountingEditLock& operator=(const CountingEditLock&) = delete;

    void lockExclusive() override {
        lock.lockExclusive();
        ++exclusiveCount;
    }
    void unlockExclusive() override { lock.unlockExclusive(); }
    bool holdsExclusive() const override { return lock.holdsExclusive(); }

private:
    Edit::EditLock own_;

public:
    Edit::EditLock& lock;
    int exclusiveCount = 0;
};

} // namespace Test
