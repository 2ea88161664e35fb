#pragma once

// The edit lock: edits hold it exclusively on the main thread, render passes and plug-in queries hold
// it shared. A shared request waits only while a writer holds the lock, never behind a writer that
// merely waits: a render pass that keeps its hold while another worker takes one of its own would
// otherwise dead-lock behind a waiting edit. Not recursive: the calling thread's hold mark
// (System::EditHold) refuses a second request. Holds stay on the thread that took them.
//
// Threads: any.

#include "effect/EffectService.h"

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
    // Releasing a hold the calling thread does not have is logged and ignored.
    void unlockExclusive() override;
    void unlockShared();
    bool holdsExclusive() const override;

    // Edits waiting for the lock now.
    std::int32_t getWaitingWriterCount() const;
    // Shared holds now.
    std::int32_t getReaderCount() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::int32_t readers_ = 0;
    std::int32_t waitingWriters_ = 0;
    bool writer_ = false;
    std::thread::id writerThread_;
};

} // namespace Edit
