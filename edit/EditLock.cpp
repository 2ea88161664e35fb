#include "edit/EditLock.h"

#include "core/log/Exception.h"
#include "core/log/Log.h"
#include "core/thread/EditHelperWait.h"

#include <atomic>
#include <utility>

namespace Edit {

namespace {

void refuseReentry(const char* place) {
    if (System::EditHold::isMarked())
        throw System::Exception::fromMessage(place, "resource deadlock would occur.");
}

// The pass a shared hold of this thread belongs to, and the token the thread had before it.
thread_local System::EditPass* heldPass = nullptr;
thread_local System::EditHold::Token tokenBeforeHold{};

// The lock whose shared requests wait now, for the helper-wait listener.
std::atomic<EditLock*> waitingLock{nullptr};

} // namespace

System::EditPass* EditLock::freePass() {
    for (System::EditPass& pass : passes_)
        if (pass.id.load(std::memory_order_relaxed) == 0)
            return &pass;
    return nullptr;
}

bool EditLock::stopPasses() {
    bool any = false;
    for (System::EditPass& pass : passes_)
        if (pass.id.load(std::memory_order_relaxed) != 0) {
            pass.stopRequested.store(true);
            any = true;
        }
    return any;
}

void EditLock::requestStop() {
    bool any = false;
    {
        std::lock_guard guard(mutex_);
        any = stopPasses();
    }
    if (any)
        System::EditHold::notifyStop();
}

void EditLock::lockExclusive() {
    refuseReentry("Edit::EditLock::lockExclusive");
    std::unique_lock guard(mutex_);
    ++waitingWriters_;
    // The passes under way end early; what they made is made again after the edit.
    if (stopPasses()) {
        guard.unlock();
        System::EditHold::notifyStop();
        guard.lock();
    }
    changed_.wait(guard, [this] { return !writer_ && readers_ == 0; });
    --waitingWriters_;
    writer_ = true;
    writerThread_ = std::this_thread::get_id();
    System::EditHold::set(System::EditHold::Kind::Exclusive);
}

void EditLock::lockShared() {
    refuseReentry("Edit::EditLock::lockShared");
    const System::EditHold::Token token = System::EditHold::token();
    std::unique_lock guard(mutex_);
    System::EditPass* pass = nullptr;
    const auto at = reinterpret_cast<std::uintptr_t>(token.pass);
    const auto first = reinterpret_cast<std::uintptr_t>(passes_.data());
    const bool ours = at >= first && at < first + sizeof passes_;
    if (ours && token.id != 0 && token.pass->id.load(std::memory_order_relaxed) == token.id &&
        token.pass->holds > 0) {
        // On behalf of a pass that holds: no edit can hold meanwhile, and one waiting waits for it.
        pass = token.pass;
    } else {
        ++waitingReaders_;
        // A hold that begins waiting for a helper wakes this request to look again; under the mutex,
        // so that a request between its test and its wait sees the count.
        waitingLock.store(this);
        System::EditHelperWait::setListener(+[] {
            if (EditLock* lock = waitingLock.load()) {
                { std::lock_guard wake(lock->mutex_); }
                lock->changed_.notify_all();
            }
        });
        changed_.wait(guard, [this] {
            return !writer_ && freePass() != nullptr &&
                   (waitingWriters_ == 0 || System::EditHelperWait::count() > 0);
        });
        if (--waitingReaders_ == 0) {
            EditLock* self = this;
            waitingLock.compare_exchange_strong(self, nullptr);
        }
        pass = freePass();
        pass->holds = 0;
        // Past a waiting edit only to let the queue it stands in move on: it ends at once.
        pass->stopRequested.store(waitingWriters_ > 0);
        pass->id.store(++lastPassId_);
    }
    ++pass->holds;
    ++readers_;
    guard.unlock();
    heldPass = pass;
    tokenBeforeHold = token;
    System::EditHold::setToken({pass, pass->id.load(std::memory_order_relaxed)});
    System::EditHold::set(System::EditHold::Kind::Shared);
}

void EditLock::unlockExclusive() {
    {
        std::lock_guard guard(mutex_);
        if (!writer_ || writerThread_ != std::this_thread::get_id()) {
            System::Log::error("Edit::EditLock::unlockExclusive",
                               "the calling thread holds no exclusive lock");
            return;
        }
        writer_ = false;
        writerThread_ = std::thread::id();
    }
    System::EditHold::set(System::EditHold::Kind::None);
    changed_.notify_all();
}

void EditLock::unlockShared() {
    if (System::EditHold::current() != System::EditHold::Kind::Shared || heldPass == nullptr) {
        System::Log::error("Edit::EditLock::unlockShared", "the calling thread holds no shared lock");
        return;
    }
    bool wake = false;
    {
        std::lock_guard guard(mutex_);
        System::EditPass* pass = std::exchange(heldPass, nullptr);
        if (--pass->holds == 0) {
            pass->id.store(0);
            pass->stopRequested.store(false);
            wake = true; // a slot came free
        }
        wake = --readers_ == 0 || wake;
    }
    System::EditHold::setToken(std::exchange(tokenBeforeHold, {}));
    System::EditHold::set(System::EditHold::Kind::None);
    if (wake)
        changed_.notify_all();
}

bool EditLock::holdsExclusive() const {
    std::lock_guard guard(mutex_);
    return writer_ && writerThread_ == std::this_thread::get_id();
}

std::int32_t EditLock::getWaitingWriterCount() const {
    std::lock_guard guard(mutex_);
    return waitingWriters_;
}

std::int32_t EditLock::getWaitingReaderCount() const {
    std::lock_guard guard(mutex_);
    return waitingReaders_;
}

std::int32_t EditLock::getReaderCount() const {
    std::lock_guard guard(mutex_);
    return readers_;
}

std::int32_t EditLock::getPassCount() const {
    std::lock_guard guard(mutex_);
    std::int32_t count = 0;
    for (const System::EditPass& pass : passes_)
        count += pass.id.load(std::memory_order_relaxed) != 0 ? 1 : 0;
    return count;
}

} // namespace Edit
