#pragma once

// Which hold on the edit lock the calling thread has. The lock is not recursive: a thread that holds it
// (or runs work under another thread's hold) must not wait for it again, nor wait for the main thread,
// which may itself be waiting for the lock.
//
// A pass is one stretch of reading under shared holds: the hold that began it and every hold taken on
// its behalf (by its own worker threads, or by helpers it waits for). The thread's pass token says
// which pass its work belongs to: set while the thread holds a shared hold, carried by a Borrow, and
// handed from poster to task by the worker threads. A shared request made with the token of a pass that
// still holds joins that pass, even while an edit waits: the pass may be waiting for it. While an edit
// waits, the passes under way are asked to stop at their next object or script hook.

#include <atomic>
#include <cstdint>

namespace System {

// A pass's slot in the lock that began it. `id` is 0 while the slot is free; a token whose id no longer
// matches names a pass that has ended.
struct EditPass {
    std::atomic<std::uint64_t> id{0};
    std::atomic<bool> stopRequested{false};
    // Holds of the pass, guarded by the lock's mutex.
    std::int32_t holds = 0;
};

// The pass a thread's work belongs to; empty when none.
struct EditPassToken {
    EditPass* pass = nullptr;
    std::uint64_t id = 0;
    // The pass has not ended, read without the lock: a hint, confirmed under the lock to join.
    bool live() const { return pass != nullptr && id != 0 && pass->id.load() == id; }
};

class EditHold {
public:
    enum class Kind : std::uint8_t { None, Shared, Exclusive, Borrowed };

    using Token = EditPassToken;

    static Kind current() { return kind_; }
    static bool isMarked() { return kind_ != Kind::None; }
    // Set by the lock as it is taken and released on this thread.
    static void set(Kind kind) { kind_ = kind; }

    static Token token() { return token_; }
    static void setToken(Token token) { token_ = token; }
    // An edit waits for the lock and has asked the calling thread's pass to stop: what the pass makes
    // now is thrown away and made again after the edit.
    static bool stopRequested() {
        const Token token = token_;
        return token.live() && token.pass->stopRequested.load(std::memory_order_relaxed);
    }

    // Called (on the waiting edit's thread, no lock held) each time passes are asked to stop, so that
    // long runs (scripts) can end early. One listener; null removes it.
    static void setStopListener(void (*listener)()) { stopListener_.store(listener); }
    static void notifyStop() {
        if (void (*listener)() = stopListener_.load())
            listener();
    }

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

    // Makes the thread work for `token`'s pass for its lifetime (a task posted by a thread of that pass).
    class Act {
    public:
        explicit Act(Token token) : previous_(token_) { token_ = token; }
        ~Act() { token_ = previous_; }
        Act(const Act&) = delete;
        Act& operator=(const Act&) = delete;

    private:
        Token previous_;
    };

private:
    static inline thread_local Kind kind_ = Kind::None;
    static inline thread_local Token token_{};
    static inline std::atomic<void (*)()> stopListener_{nullptr};
};

} // namespace System
