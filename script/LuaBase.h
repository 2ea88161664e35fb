#pragma once

// The Lua script languages: LuaBase binds one Lua library (LuaModule) to a stack of pooled states, the
// restricted states of project text and the immediate state of number fields, and makes the per-run
// LuaInstance that script effects, scene changes, text snippets and script movements run through.
//
// Pooled states load modules through require only when the trust list trusts their files; a file not
// trusted yet fails that require and the question goes to the main thread. package.loadlib is gone.
//
// Pooled states keep their globals from run to run (one per nesting depth, at most four runs deep,
// restricted runs counted too). A run stopped by a limit is collected after; a state it left holding
// what it piled up is closed, not pooled again. Restricted states see only the base, table, string and math
// libraries, load text only and live for one run. The immediate state has no libraries at all. Every state
// allocates under the memory cap and every run under the time limit (ScriptLimits.h); LuaJIT's compiler is
// off in every state, so the time limit always reaches the running code.
//
// Threads: every pooled and restricted state is used only under the script lock (getScriptLock),
// which an instance holds for its whole life, so nested runs on one thread pass and other threads
// wait. The immediate state has its own mutex: a number field never waits for a render script.
// Ownership: the caller owns an instance and must destroy nested instances before outer ones.

#include "effect/script/ScriptService.h"
#include "script/LuaModule.h"
#include "script/ScriptLimits.h"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Plugin {

// The lock under which every pooled and restricted state runs.
std::recursive_mutex& getScriptLock();

// The trust list's key of a module file that require found: its path below the script folder with "\"
// between folders, or its whole normalised path when it lies elsewhere.
std::string moduleTrustKey(std::string_view file);
// Marks every module file under the script folder (".lua", ".so") that the trust list trusts as
// checked this run, so that the start-up save keeps their entries until a script requires them.
void keepTrustedModules();

class LuaBase : public ScriptPlugin {
public:
    static constexpr int kPoolSize = 4;

    // `libraryFile` is what dlopen looks up; nothing is loaded before the first run.
    LuaBase(std::string displayName, std::string key, std::string libraryFile);
    ~LuaBase() override;

    const std::string& getName() const override { return key; }
    std::unique_ptr<ScriptPluginInstance>
    createMovementInstance(const Effect::ScriptMovement& movement, const Effect::EffectItemNumber& item,
                           const Render::SectionTime& time, const Effect::VideoContext& context) override;
    std::unique_ptr<ScriptPluginInstance> createEffectInstance(Effect::EffectBase& effect,
                                                               Render::RenderVideoTarget& target) override;

    // Runs `text` in the immediate state and returns its first result as a number (0 when it is none).
    // Throws "loadstring failed" or "pcall failed" with Lua's message as the note.
    double executeScript(std::string_view text);

    const std::string displayName;
    const std::string key;
    const std::string libraryFile;

    // ---- for LuaInstance, under the script lock ----
    struct State {
        Lua::lua_State* lua = nullptr;
        std::unique_ptr<StateMemory> memory;
        bool restricted = false;
        // Chunks compiled in this state, by text (a registry table); cleared when it grows too long.
        int chunkCount = 0;
    };
    LuaModule& getModule() { return module_; }
    // A pooled state for one more nesting level; throws "lua recursive call limit exceeded.".
    State* createLuaState();
    // A fresh restricted state for one run (counts as a nesting level).
    std::unique_ptr<State> createLuaStateRestricted();
    // Gives back the innermost pooled state; one a fault hit is dropped (never closed: it cannot be
    // trusted, see dropState) and made anew on next need. One that a limit-stopped run left holding
    // what it piled up (`spent`) is closed and made anew too: that memory goes back to the system.
    void releaseLuaState(State* state, bool faulted, bool spent = false);
    void releaseLuaStateRestricted(std::unique_ptr<State> state, bool faulted, bool spent = false);
    // A bare restricted state that evaluates project values as data (no nesting level).
    std::unique_ptr<State> createValueState();

    // Keeps a state a fault hit: never closed, as its heap may be broken, but still referenced so that it
    // is no leak. At shut-down the dropped states pass to a list that lives as long as the process.
    void dropState(std::unique_ptr<State> state);
    std::size_t droppedCount();
    // Bytes the pooled states and the immediate state hold now; for tests and benches.
    std::size_t memoryInUse();

private:
    // Made in `holder` when given (a closed state's, reused), else in a new one.
    std::unique_ptr<State> newState(bool libraries, bool restricted, std::unique_ptr<State> holder = nullptr);
    void registerFunctions(Lua::lua_State* lua);

    LuaModule module_;
    std::vector<std::unique_ptr<State>> pool_;
    int inUse_ = 0;
    int restrictedInUse_ = 0;
    // Holders of closed restricted states, for the next restricted run.
    std::vector<std::unique_ptr<State>> spareRestricted_;
    std::mutex droppedMutex_;
    std::vector<std::unique_ptr<State>> dropped_;
    std::mutex immediateMutex_;
    std::unique_ptr<State> immediate_;
};

class LuaScript final : public LuaBase {
public:
    LuaScript() : LuaBase("Lua5.1.4", "lua", "liblua5.1.so.0") {}
};

class LuaJitScript final : public LuaBase {
public:
    LuaJitScript() : LuaBase("LuaJIT2.1", "luaJIT", "libluajit-5.1.so.2") {}
};

} // namespace Plugin
