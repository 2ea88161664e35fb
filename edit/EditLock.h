#pragma once

// The edit lock: edits hold it exclusively on the main thread, render passes and plug-in queries hold
// it shared. An edit that waits stops new passes from starting and asks the passes under way to stop
// at their next object or script hook (System::EditHold), so that it waits for about one object's work.
// A shared request that carries the token of a pass still holding joins that pass and gets in even
// while an edit waits: a pass that keeps its hold while a helper (its object thread, the other render
// worker, a pre-load) takes one on its behalf would otherwise dead-lock behind the waiting edit. A
// helper queued on a worker behind a new pass is reached too: while a hold waits for another thread
// (System::EditHelperWait), new passes get in past a waiting edit, born asked to stop. Not
// recursive: the calling thread's hold mark refuses a second request. Holds stay on the thread that
// took them.
//
// Threads: any.

#include "core/thread/EditHold.h"
#include "effect/EffectService.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace Edit {

class EditLock final : public Effect::EditLockAccess {
public:
    // Each throws "resource deadlock would occur." on a thread that holds the lock or works under a hold.
    void lockExclusive() override;
    void lockShared();
    // Asks the passes holding now to stop, as a waiting edit does, without keeping new ones out: an edit
    // about to wait for something those passes finish first (playback's frames) calls it.
    void requestStop();
    // Releasing a hold the calling thread does not have is logged and ignored.
    void unlockExclusive() override;
    void unlockShared();
    bool holdsExclusive() const override;

    // Edits waiting for the lock now.
    std::int32_t getWaitingWriterCount() const;
    // Shared requests waiting for the lock now.
    std::int32_t getWaitingReaderCount() const;
    // Shared holds now.
    std::int32_t getReaderCount() const;
    // Passes holding now (a pass counts once however many holds joined it).
    std::int32_t getPassCount() const;

private:
    // Passes holding at once: the two render workers' frames and a few helpers. A new pass waits for a
    // free slot rather than allocate.
    static constexpr std::size_t kPasses = 32;

    System::EditPass* freePass();
    // Under the mutex: marks every pass holding; false when none does.
    bool stopPasses();

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::int32_t readers_ = 0;
    std::int32_t waitingWriters_ = 0;
    std::int32_t waitingReaders_ = 0;
    bool writer_ = false;
    std::thread::id writerThread_;
    std::array<System::EditPass, kPasses> passes_{};
    std::uint64_t lastPassId_ = 0;
};

} // namespace Edit
