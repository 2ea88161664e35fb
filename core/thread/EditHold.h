#pragma once

// Which hold on the edit lock the calling thread has. The lock is not recursive: a thread that holds it
// (or runs work under another thread's hold) must not wait for it again, nor wait for the main thread,
// which may itself be waiting for the lock.

#include <cstdint>

namespace System {

class EditHold {
public:
    enum class Kind : std::uint8_t { None, Shared, Exclusive, Borrowed };

    static Kind current() { return kind_; }
    static bool isMarked() { return kind_ != Kind::None; }
    // Set by the lock as it is taken and released on this thread.
    static void set(Kind kind) { kind_ = kind; }

    // Marks a worker while it runs work for a thread that holds the lock.
    class Borrow {
    public:
        Borrow() : previous_(kind_) { kind_ = Kind::Borrowed; }
        ~Borrow() { kind_ = previous_; }
        Borrow(const Borrow&) = delete;
        Borrow& operator=(const Borrow&) = delete;

    private:
        Kind previous_;
    };

private:
    static inline thread_local Kind kind_ = Kind::None;
};

} // namespace System
