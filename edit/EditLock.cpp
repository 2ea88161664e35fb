#include "edit/EditLock.h"

#include "core/thread/EditHold.h"
#include "core/log/Exception.h"
#include "core/log/Log.h"

namespace Edit {

namespace {

void refuseReentry(const char* place) {
    if (System::EditHold::isMarked())
        throw System::Exception::fromMessage(place, "resource deadlock would occur.");
}

} // namespace

void EditLock::lockExclusive() {
    refuseReentry("Edit::EditLock::lockExclusive");
    std::unique_lock guard(mutex_);
    ++waitingWriters_;
    changed_.wait(guard, [this] { return !writer_ && readers_ == 0; });
    --waitingWriters_;
    writer_ = true;
    writerThread_ = std::this_thread::get_id();
    System::EditHold::set(System::EditHold::Kind::Exclusive);
}

void EditLock::lockShared() {
    refuseReentry("Edit::EditLock::lockShared");
    std::unique_lock guard(mutex_);
    changed_.wait(guard, [this] { return !writer_; });
    ++readers_;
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
    if (System::EditHold::current() != System::EditHold::Kind::Shared) {
        System::Log::error("Edit::EditLock::unlockShared", "the calling thread holds no shared lock");
        return;
    }
    bool last = false;
    {
        std::lock_guard guard(mutex_);
        last = --readers_ == 0;
    }
    System::EditHold::set(System::EditHold::Kind::None);
    if (last)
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

std::int32_t EditLock::getReaderCount() const {
    std::lock_guard guard(mutex_);
    return readers_;
}

} // namespace Edit
