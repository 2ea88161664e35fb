#pragma once

// Holds waiting for work of another thread. A pass that holds the edit lock shared and waits (on a
// Sync::Event) may be waiting for a helper queued on a worker behind a new pass, which waits for an edit
// that waits for the holder. While such a wait lasts, new passes get in past a waiting edit, born asked
// to stop (System::EditHold), so that the queue moves on and they end at once.
//
// Threads: any.

#include "core/thread/EditHold.h"

#include <atomic>
#include <cstdint>

namespace System {

class EditHelperWait {
public:
    // Counts while the calling thread holds the lock shared or works under a hold.
    EditHelperWait() : counted_(EditHold::isMarked() && EditHold::current() != EditHold::Kind::Exclusive) {
        if (!counted_)
            return;
        waits_.fetch_add(1);
        if (void (*listener)() = listener_.load())
            listener();
    }
    ~EditHelperWait() {
        if (counted_)
            waits_.fetch_sub(1);
    }
    EditHelperWait(const EditHelperWait&) = delete;
    EditHelperWait& operator=(const EditHelperWait&) = delete;

    // Holds waiting now.
    static std::int32_t count() { return waits_.load(); }
    // Called as a hold begins waiting, so that shared requests look again. One listener.
    static void setListener(void (*listener)()) { listener_.store(listener); }

private:
    bool counted_;
    static inline std::atomic<std::int32_t> waits_{0};
    static inline std::atomic<void (*)()> listener_{nullptr};
};

} // namespace System
