#pragma once

// Bounds on every script run. A run's time is watched by one thread: at the outermost run's deadline it
// sets a count hook on the states that run uses, and the next hook call raises "script time limit
// exceeded" in the running state. Each state allocates through a capped allocator: past the cap Lua
// raises "not enough memory" and the state stays usable for the rest of the run; its owner closes it
// after the run, as it does a state whose time ran out.
//
// A run made for a render pass (core/thread/EditHold.h) is also ended when an edit asks that pass to
// stop: the hook raises "script stopped for an edit", and the run is stopped(), not failed: its owner
// says nothing, since the pass's work is made again after the edit.
//
// Threads: any thread; a ScriptWatch belongs to the thread that made it.

#include "core/thread/EditHold.h"
#include "script/LuaApi.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Plugin {

class LuaModule;

struct ScriptLimits {
    std::chrono::milliseconds runTime{30000};
    std::chrono::milliseconds expressionTime{1000};
    std::size_t stateMemory = std::size_t(1) << 30;
};

// Tests and benches lower them; a run takes the values in force when it starts.
void setScriptLimits(const ScriptLimits& limits);
ScriptLimits getScriptLimits();

// The capped allocator of one state; the state's allocator argument points at it.
// The cap holds while the script runs (enforced); the host's own pushes around the run never fail.
struct StateMemory {
    std::size_t used = 0;
    std::size_t limit = 0;
    bool enforced = false;
    // Set when the cap refused a block; the run that owns the state clears it as it starts.
    bool refused = false;
    static void* allocate(void* memory, void* pointer, std::size_t oldSize, std::size_t newSize);
};

// Hands the heap that closed or collected states freed back to the system (it stays resident otherwise).
void returnFreedMemory();

// Lua allocations (new and growing blocks) of every state so far; for benches.
uint64_t getLuaAllocationCount();

// Script states running under a watch now, on every thread: tests wait for a run to be under way.
std::size_t getWatchedStateCount();

// The module whose entries the current script calls on this thread (set by the running instance).
const LuaModule* getCurrentModule();
const LuaModule* setCurrentModule(const LuaModule* module);

// One bounded run: the outermost script run of a thread, or one expression.
class ScriptWatch {
public:
    explicit ScriptWatch(std::chrono::milliseconds limit);
    ~ScriptWatch();
    ScriptWatch(const ScriptWatch&) = delete;
    ScriptWatch& operator=(const ScriptWatch&) = delete;

    // The state runs under this watch until removed; its hook is set at once when the time is up.
    void addState(const LuaModule& module, Lua::lua_State* state);
    // Clears the state's hook.
    void removeState(Lua::lua_State* state);
    // The deadline has passed: the runs under this watch are being ended.
    bool expired() const;
    // An edit asked the run's pass to stop: the runs under this watch are being ended, quietly.
    bool stopped() const;

    // The outermost watch of the calling thread, or null.
    static ScriptWatch* current();

private:
    friend class Watchdog;
    struct Entry {
        const LuaModule* module;
        Lua::lua_State* state;
    };
    // Runs nest a few deep, each with one state: room for them all, so a run allocates nothing.
    static constexpr std::size_t kMaxStates = 8;
    std::chrono::steady_clock::time_point deadline_;
    std::array<Entry, kMaxStates> states_{};
    std::size_t stateCount_ = 0;
    bool expired_ = false;
    bool stopped_ = false;
    // The render pass the run works for, if any.
    System::EditHold::Token pass_;
    ScriptWatch* outer_;
};

} // namespace Plugin
