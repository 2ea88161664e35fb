/*
 * Bounds script runs in time and memory. A ScriptWatch registers with the one Watchdog when it is
 * made, states join and leave it as they run, and the watchdog thread puts a count hook on them
 * once the deadline has passed. A stop request for a render pass reaches the states through a
 * listener and sets another hook. The hooks raise their error through the module set for the
 * running thread, so setCurrentModule must come before the script runs. Watch flags and state
 * lists are changed under the watchdog's mutex, since the script's thread and the watchdog both
 * work on them.
 */
#include "script/ScriptLimits.h"

#include "script/LuaModule.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace Plugin {
namespace {

std::mutex limitsMutex;
ScriptLimits limitsInForce;
thread_local const LuaModule* currentModule = nullptr;
thread_local ScriptWatch* currentWatch = nullptr;
std::atomic<uint64_t> luaAllocations{0};

// Every instruction once the time is up: a script that catches the error raises it again with the
// next instruction of the function that caught it, so the run unwinds whatever it catches.
constexpr int kHookCount = 1;

// Runs on the script's own thread, inside the Lua call. With no current module there is nothing to
// raise the error with, so the script goes on.
void timeHook(Lua::lua_State* state, Lua::lua_Debug*) {
    if (const LuaModule* module = getCurrentModule())
        module->luaL_error(state, "script time limit exceeded");
}

void stopHook(Lua::lua_State* state, Lua::lua_Debug*) {
    if (const LuaModule* module = getCurrentModule())
        module->luaL_error(state, "script stopped for an edit");
}

// Declared early because Watchdog::add passes it on; the body needs the complete class and follows
// it.
void onStopRequest();

} // namespace

void setScriptLimits(const ScriptLimits& limits) {
    std::lock_guard lock(limitsMutex);
    limitsInForce = limits;
}

ScriptLimits getScriptLimits() {
    std::lock_guard lock(limitsMutex);
    return limitsInForce;
}

void* StateMemory::allocate(void* memory, void* pointer, std::size_t oldSize, std::size_t newSize) {
    auto* self = static_cast<StateMemory*>(memory);
    // Without a block there are no old bytes to subtract, whatever oldSize holds.
    const std::size_t old = pointer != nullptr ? oldSize : 0;
    if (newSize == 0) {
        std::free(pointer);
        self->used -= old;
        return nullptr;
    }
    // Only growth is refused, as Lua counts on shrinking to succeed. With used 900 and limit 1000,
    // growing a block from 100 to 250 would give 1050 and is refused; growing it to 200 gives
    // exactly 1000 and passes.
    if (self->enforced && newSize > old && self->used - old + newSize > self->limit) {
        self->refused = true;
        return nullptr;
    }
    void* grown = std::realloc(pointer, newSize);
    // A failed realloc leaves the old block alive, so used stays as it is. refused stays unset
    // too, which tells this case from the cap.
    if (grown == nullptr)
        return nullptr;
    if (newSize > old)
        luaAllocations.fetch_add(1, std::memory_order_relaxed);
    self->used = self->used - old + newSize;
    return grown;
}

void returnFreedMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

uint64_t getLuaAllocationCount() {
    return luaAllocations.load(std::memory_order_relaxed);
}

const LuaModule* getCurrentModule() {
    return currentModule;
}

// Gives back the module set before, so that a nested run can restore it when it ends.
const LuaModule* setCurrentModule(const LuaModule* module) {
    const LuaModule* before = currentModule;
    currentModule = module;
    return before;
}

// The thread that ends runs past their deadline. It lives from the first run to the end of the process.
class Watchdog {
public:
    static Watchdog& get() {
        static Watchdog watchdog;
        return watchdog;
    }
    ~Watchdog() {
        // The listener goes first, so that a late stop request does not call into an object being
        // destroyed.
        System::EditHold::setStopListener(nullptr);
        {
            // Set under the mutex: otherwise the loop could test stop_, miss the change and the
            // wake-up, and sleep on while join() waits.
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }

    void add(ScriptWatch& watch) {
        std::lock_guard lock(mutex_);
        // The new thread blocks on the mutex until this call returns, so its first pass sees the
        // watch added below.
        if (!thread_.joinable()) {
            thread_ = std::thread([this] { loop(); });
            System::EditHold::setStopListener(onStopRequest);
        }
        watches_.push_back(&watch);
        // The new deadline may be earlier than the one the loop sleeps towards, so it must work
        // out its wait again.
        wake_.notify_all();
    }
    void remove(ScriptWatch& watch) {
        std::lock_guard lock(mutex_);
        watches_.erase(std::remove(watches_.begin(), watches_.end(), &watch), watches_.end());
    }
    void addState(ScriptWatch& watch, const LuaModule& module, Lua::lua_State* state) {
        std::lock_guard lock(mutex_);
        if (watch.stateCount_ == watch.states_.size())
            throw std::runtime_error("too many script states in one run.");
        watch.states_[watch.stateCount_++] = {&module, state};
        // The loop skips expired watches, so a state that joins one late must get its hook here.
        if (watch.expired_)
            module.lua_sethook(state, timeHook, Lua::LUA_MASKCOUNT, kHookCount);
        else if (stopping(watch))
            stop(watch);
    }
    void removeState(ScriptWatch& watch, Lua::lua_State* state) {
        std::lock_guard lock(mutex_);
        auto* const first = watch.states_.begin();
        auto* const end = first + watch.stateCount_;
        for (auto* entry = first; entry != end; ++entry)
            if (entry->state == state) {
                // A state may outlive the run: with the hook left on, its next script would fail
                // at the first instruction.
                if (watch.expired_ || watch.stopped_)
                    entry->module->lua_sethook(state, nullptr, 0, 0);
                // Closes the gap and keeps the order: a, b, c without b becomes a, c with a count
                // of 2.
                std::move(entry + 1, end, entry);
                --watch.stateCount_;
                break;
            }
    }

    std::size_t stateCount() {
        std::lock_guard lock(mutex_);
        std::size_t count = 0;
        for (const ScriptWatch* watch : watches_)
            count += watch->stateCount_;
        return count;
    }

    bool expired(const ScriptWatch& watch) {
        std::lock_guard lock(mutex_);
        return watch.expired_;
    }
    bool stopped(const ScriptWatch& watch) {
        std::lock_guard lock(mutex_);
        return watch.stopped_;
    }

    // Ends the runs whose pass an edit asked to stop.
    void stopPasses() {
        std::lock_guard lock(mutex_);
        for (ScriptWatch* watch : watches_)
            if (stopping(*watch))
                stop(*watch);
    }

private:
    // True once per watch at most, since stop() sets stopped_. live() is asked before the pass
    // pointer is followed.
    static bool stopping(const ScriptWatch& watch) {
        return !watch.stopped_ && watch.pass_.live() && watch.pass_.pass->stopRequested.load();
    }
    // Under the mutex. A run whose time is up has its hook already.
    static void stop(ScriptWatch& watch) {
        // Set for an expired run as well, so both flags can be true; such a run keeps the time
        // limit message.
        watch.stopped_ = true;
        if (watch.expired_)
            return;
        for (std::size_t i = 0; i < watch.stateCount_; ++i)
            watch.states_[i].module->lua_sethook(watch.states_[i].state, stopHook, Lua::LUA_MASKCOUNT,
                                                 kHookCount);
    }

    // Holds the mutex except while it waits. Each wake-up goes through the watches again, so a
    // spurious one does no harm.
    void loop() {
        std::unique_lock lock(mutex_);
        while (!stop_) {
            auto next = std::chrono::steady_clock::time_point::max();
            const auto now = std::chrono::steady_clock::now();
            for (ScriptWatch* watch : watches_) {
                if (watch->expired_)
                    continue;
                if (watch->deadline_ <= now) {
                    watch->expired_ = true;
                    for (std::size_t i = 0; i < watch->stateCount_; ++i)
                        watch->states_[i].module->lua_sethook(watch->states_[i].state, timeHook,
                                                              Lua::LUA_MASKCOUNT, kHookCount);
                } else {
                    next = std::min(next, watch->deadline_);
                }
            }
            // No deadline is pending: sleep without a timeout until add() or the destructor
            // notifies.
            if (next == std::chrono::steady_clock::time_point::max())
                wake_.wait(lock);
            else
                wake_.wait_until(lock, next);
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<ScriptWatch*> watches_;
    std::thread thread_;
    bool stop_ = false;
};

namespace {
void onStopRequest() {
    Watchdog::get().stopPasses();
}
} // namespace

ScriptWatch::ScriptWatch(std::chrono::milliseconds limit)
    : deadline_(std::chrono::steady_clock::now() + limit), pass_(System::EditHold::token()),
      outer_(currentWatch) {
    // Registration comes last, because the watchdog may read the deadline and the pass as soon as
    // the watch is in its list.
    currentWatch = this;
    Watchdog::get().add(*this);
}

ScriptWatch::~ScriptWatch() {
    Watchdog& watchdog = Watchdog::get();
    // States still listed lose their hooks before the watch leaves the watchdog, which keeps a
    // bare pointer to it until remove().
    while (stateCount_ > 0)
        watchdog.removeState(*this, states_[stateCount_ - 1].state);
    watchdog.remove(*this);
    currentWatch = outer_;
}

void ScriptWatch::addState(const LuaModule& module, Lua::lua_State* state) {
    Watchdog::get().addState(*this, module, state);
}

void ScriptWatch::removeState(Lua::lua_State* state) {
    Watchdog::get().removeState(*this, state);
}

std::size_t getWatchedStateCount() {
    return Watchdog::get().stateCount();
}

bool ScriptWatch::expired() const {
    return Watchdog::get().expired(*this);
}

bool ScriptWatch::stopped() const {
    return Watchdog::get().stopped(*this);
}

ScriptWatch* ScriptWatch::current() {
    return currentWatch;
}

} // namespace Plugin
