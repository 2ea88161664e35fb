/*
 * Creates, lends and retires the Lua states of one script language. Pooled states have all
 * libraries and are used again, restricted ones are built new for each run, and a single immediate
 * state evaluates expressions. newState builds all of them, after which the create methods add the
 * script functions where scripts need them. On release, a faulted state is set aside unclosed and
 * one that hit a limit is closed. File modules that a pooled state requires go through the trust
 * list first.
 */
#include "script/LuaBase.h"

#include "core/file/File.h"
#include "core/log/Exception.h"
#include "plugin/ModuleTrust.h"
#include "script/LuaInstance.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace Plugin {
namespace {

// Run once in every restricted state: files and binary chunks stay out of reach.
constexpr const char* kRestrictedSetup = R"(
local compile, concat, type, byte = loadstring, table.concat, type, string.byte
local function text(s, name)
    if type(s) == "string" and byte(s, 1) == 27 then return nil, "binary chunks are not loaded" end
    return compile(s, name)
end
_G.dofile, _G.loadfile = nil, nil
_G.loadstring = text
_G.load = function(reader, name)
    if type(reader) == "string" then return text(reader, name) end
    local parts = {}
    while true do
        local part = reader()
        if part == nil or part == "" then break end
        parts[#parts + 1] = part
    end
    return text(concat(parts), name)
end
)";

// LuaJIT's compiler stays off: a compiled loop never reaches the count hook of the time limit.
constexpr const char* kJitSetup = "if jit then jit.on = function() end end";

// Run once in every pooled state: require's file loaders pass each file they found through the trust
// list (the check function is the chunk's argument) before they load it. A file not trusted yet fails
// the require; its question goes to the main thread and a later run finds the answer. package.loadlib
// would open any shared library without that question, so it is gone.
constexpr const char* kRequireSetup = R"(
local check = ...
package.loadlib = nil
local loaders = package.loaders
local loadC, loadCRoot = loaders[3], loaders[4]
local open, loadfile, concat, error, type, tostring = io.open, loadfile, table.concat, error, type, tostring
local gsub, gmatch, match = string.gsub, string.gmatch, string.match
local function search(name, path, field)
    if type(path) ~= "string" then error("'package." .. field .. "' must be a string", 0) end
    name = gsub(name, "%.", "/")
    local tried = {}
    for template in gmatch(path, "[^;]+") do
        local file = gsub(template, "%?", function() return name end)
        local handle = open(file, "r")
        if handle then
            handle:close()
            return file
        end
        tried[#tried + 1] = "\n\tno file '" .. file .. "'"
    end
    return nil, concat(tried)
end
local function trust(file)
    local trusted, key = check(file)
    if not trusted then error("module not trusted yet. file=" .. tostring(key or file), 0) end
end
loaders[2] = function(name)
    local file, tried = search(name, package.path, "path")
    if not file then return tried end
    trust(file)
    local chunk, message = loadfile(file)
    if not chunk then
        error("error loading module '" .. name .. "' from file '" .. file .. "':\n\t" .. message, 0)
    end
    return chunk
end
loaders[3] = function(name)
    local file, tried = search(name, package.cpath, "cpath")
    if not file then return tried end
    trust(file)
    return loadC(name)
end
loaders[4] = function(name)
    local root = match(name, "^([^.]*)%.")
    if not root then return nil end
    local file, tried = search(root, package.cpath, "cpath")
    if not file then return tried end
    trust(file)
    return loadCRoot(name)
end
)";

// The key of the last check, kept outside the C++ frames of the check: the push may raise.
thread_local std::string checkedKey;

// check(file) -> trusted, key. Asks the main thread about a file that is not trusted yet.
int checkModuleTrust(Lua::lua_State* state) {
    // Lua passes a C function nothing but the state, so the entry table comes from the current
    // module, which has to be set before a script runs. Returning 0 results makes check give nil,
    // which the require set-up treats as not trusted.
    const LuaModule* lua = getCurrentModule();
    if (lua == nullptr)
        return 0;
    std::size_t length = 0;
    const char* file = lua->lua_tolstring(state, 1, &length);
    if (file == nullptr)
        return 0;
    bool trusted = false;
    // A C++ exception must not travel through the Lua library's frames, so it ends here and the
    // file counts as not trusted.
    try {
        checkedKey = moduleTrustKey(std::string_view(file, length));
        ModuleTrust* trust = ModuleTrust::Get();
        trusted = trust != nullptr && trust->isTrusted(checkedKey);
        if (!trusted && trust != nullptr)
            trust->requestTrust(checkedKey, ModuleTrust::kScriptFile);
    } catch (const std::exception&) {
        trusted = false;
    }
    lua->lua_pushboolean(state, trusted ? 1 : 0);
    lua->lua_pushlstring(state, checkedKey.data(), checkedKey.size());
    return 2;
}

// Runs a set-up chunk in protected mode, with argument, if given, as the chunk's single parameter
// (the "..." that kRequireSetup reads). On failure the stack is emptied and an exception thrown,
// on which newState closes the state.
void runSetup(const LuaModule& lua, Lua::lua_State* state, const char* text,
              Lua::lua_CFunction argument = nullptr) {
    const bool loaded = lua.luaL_loadbuffer(state, text, std::strlen(text), "=setup") == 0;
    if (loaded && argument != nullptr)
        lua.lua_pushcclosure(state, argument, 0);
    if (!loaded || lua.lua_pcall(state, argument != nullptr ? 1 : 0, 0, 0) != 0) {
        lua.lua_settop(state, 0);
        throw std::runtime_error("script state setup failed.");
    }
}

} // namespace

// Gives a file one name however its path was written. With the script folder at /data/Script,
// /data/Script/sub/../lib/a.lua becomes lib\a.lua, while /opt/x.so lies outside and keeps its full
// path with forward slashes. The folder itself (".") counts as outside too. If no absolute path
// can be made, the path is used as given.
std::string moduleTrustKey(std::string_view file) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path path = fs::absolute(fs::path(file), error);
    if (error)
        path = fs::path(file);
    path = path.lexically_normal();
    const fs::path root = fs::path(System::FileName("%Script%").str()).lexically_normal();
    const fs::path inside = path.lexically_relative(root);
    std::string key;
    if (!root.empty() && !inside.empty() && *inside.begin() != ".." && *inside.begin() != ".") {
        key = inside.generic_string();
        std::replace(key.begin(), key.end(), '/', '\\');
    } else {
        key = path.generic_string();
    }
    return key;
}

void keepTrustedModules() {
    ModuleTrust* trust = ModuleTrust::Get();
    if (trust == nullptr)
        return;
    namespace fs = std::filesystem;
    const fs::path root(System::FileName("%Script%").str());
    std::error_code error;
    // With the error code passed in, a missing folder throws nothing: error is set and the loop
    // below does not start.
    fs::recursive_directory_iterator walk(root, fs::directory_options::skip_permission_denied, error);
    // Bounded: a script folder holding a large tree stalls no start-up.
    int budget = 20000;
    // The budget is lowered before it is tested, so at most 19999 entries are looked at. The error
    // tested here is that of the last increment, so a failed is_directory or is_regular_file does
    // not end the walk.
    for (; !error && walk != fs::recursive_directory_iterator() && --budget > 0; walk.increment(error)) {
        const fs::path& path = walk->path();
        if (path.filename().string().starts_with('.')) {
            // The continue skips just this entry; without turning recursion off, the walk would
            // still go down into a folder whose name starts with a dot.
            if (walk->is_directory(error))
                walk.disable_recursion_pending();
            continue;
        }
        // Entries directly in the root have depth 0, so a/b/c/d/x.lua at depth 4 is still seen and
        // anything deeper is not.
        if (walk.depth() >= 4)
            walk.disable_recursion_pending();
        const fs::path extension = path.extension();
        if ((extension == ".lua" || extension == ".so") && walk->is_regular_file(error))
            trust->isTrusted(moduleTrustKey(path.string()));
    }
}

// Recursive, so a thread that already holds it can call memoryInUse, which locks it again.
std::recursive_mutex& getScriptLock() {
    static std::recursive_mutex lock;
    return lock;
}

LuaBase::LuaBase(std::string name, std::string languageKey, std::string library)
    : displayName(std::move(name)), key(std::move(languageKey)), libraryFile(std::move(library)) {
    // releaseLuaStateRestricted keeps at most kPoolSize holders, so with this space reserved its
    // push_back never allocates.
    spareRestricted_.reserve(kPoolSize);
}

LuaBase::~LuaBase() {
    // newState loads the module before it makes a state, so without a loaded module there is
    // nothing to close.
    if (!module_.isLoaded())
        return;
    // lua_close is the library's code and frees through each state's StateMemory, so it has to run
    // before the holders are cleared and before freeModule.
    for (std::unique_ptr<State>& state : pool_)
        if (state && state->lua != nullptr)
            module_.lua_close(state->lua);
    if (immediate_)
        module_.lua_close(immediate_->lua);
    pool_.clear();
    inUse_ = 0;
    std::lock_guard lock(droppedMutex_);
    if (!dropped_.empty()) {
        // Closing a state a fault hit is never safe; the process keeps it.
        static auto* kept = new std::vector<std::unique_ptr<State>>;
        // droppedMutex_ belongs to one LuaBase, so the list shared by all of them needs a mutex of
        // its own.
        static std::mutex keptMutex;
        std::lock_guard keptLock(keptMutex);
        for (std::unique_ptr<State>& state : dropped_)
            kept->push_back(std::move(state));
        dropped_.clear();
    }
    module_.freeModule();
}

void LuaBase::dropState(std::unique_ptr<State> state) {
    if (!state)
        return;
    std::lock_guard lock(droppedMutex_);
    dropped_.push_back(std::move(state));
}

std::size_t LuaBase::droppedCount() {
    std::lock_guard lock(droppedMutex_);
    return dropped_.size();
}

// Builds a state in a new holder or in the one passed in. Restricted gives four libraries and the
// guarded loaders, libraries alone gives the full set with the require check, and neither gives a
// bare state with no library functions. If set-up throws, the Lua state is closed before the
// exception goes on.
std::unique_ptr<LuaBase::State> LuaBase::newState(bool libraries, bool restricted,
                                                  std::unique_ptr<State> holder) {
    module_.loadModule(libraryFile);
    std::unique_ptr<State> state = holder ? std::move(holder) : std::make_unique<State>();
    // Reset in place when a holder is used again. The Lua state keeps this address as its
    // allocator's argument, so the StateMemory must not move and must outlive the state.
    if (state->memory)
        *state->memory = StateMemory{};
    else
        state->memory = std::make_unique<StateMemory>();
    state->chunkCount = 0;
    state->memory->limit = getScriptLimits().stateMemory;
    state->restricted = restricted;
    state->lua = module_.lua_newstate(&StateMemory::allocate, state->memory.get());
    if (state->lua == nullptr)
        throw System::Exception::fromMessage(restricted ? "Plugin::LuaBase::createLuaStateRestricted"
                                                        : "Plugin::LuaBase::createLuaState",
                                             "luaL_newstate() failed.");
    Lua::lua_State* lua = state->lua;
    try {
        // Null when the library has no such entry, as with plain Lua, which has no compiler to
        // switch off.
        if (module_.luaJIT_setmode != nullptr)
            module_.luaJIT_setmode(lua, 0, Lua::LUAJIT_MODE_ENGINE | Lua::LUAJIT_MODE_OFF);
        if (restricted) {
            const Lua::lua_CFunction openers[] = {module_.luaopen_base, module_.luaopen_table,
                                                  module_.luaopen_string, module_.luaopen_math};
            const char* names[] = {"", "table", "string", "math"};
            for (int i = 0; i < 4; ++i) {
                module_.lua_pushcclosure(lua, openers[i], 0);
                module_.lua_pushstring(lua, names[i]);
                // Each opener runs under lua_pcall, so an error in it comes back as a status that
                // can be thrown from here.
                if (module_.lua_pcall(lua, 1, 0, 0) != 0)
                    throw std::runtime_error("script state setup failed.");
            }
            // Comes after the openers because the chunk picks up loadstring, table.concat and
            // string.byte from them.
            runSetup(module_, lua, kRestrictedSetup);
        } else if (libraries) {
            module_.luaL_openlibs(lua);
            runSetup(module_, lua, kJitSetup);
            runSetup(module_, lua, kRequireSetup, checkModuleTrust);
        }
        module_.lua_settop(lua, 0);
    } catch (...) {
        module_.lua_close(lua);
        throw;
    }
    return state;
}

// The pool works as a stack: inUse_ is both the number lent and the index of the next slot. With
// two states out and a pool of two, the pool grows to three and slot 2 is lent. States therefore
// have to come back in reverse order. No lock is taken here, and memoryInUse reads the pool under
// getScriptLock(), so the caller has to hold that lock.
LuaBase::State* LuaBase::createLuaState() {
    if (inUse_ + restrictedInUse_ >= kPoolSize)
        throw System::Exception::fromMessage("Plugin::LuaBase::createLuaState",
                                             "lua recursive call limit exceeded.");
    if (static_cast<int>(pool_.size()) <= inUse_)
        pool_.resize(static_cast<std::size_t>(inUse_) + 1);
    std::unique_ptr<State>& entry = pool_[static_cast<std::size_t>(inUse_)];
    if (!entry) {
        std::unique_ptr<State> state = newState(true, false);
        registerScriptFunctions(module_, state->lua);
        // Stored only once the functions are registered, so a failure leaves the slot empty and
        // inUse_ as it was.
        entry = std::move(state);
    }
    // Set at each loan, so a pooled state follows a limit changed since it was made.
    entry->memory->limit = getScriptLimits().stateMemory;
    ++inUse_;
    return entry.get();
}

std::unique_ptr<LuaBase::State> LuaBase::createLuaStateRestricted() {
    if (inUse_ + restrictedInUse_ >= kPoolSize)
        throw System::Exception::fromMessage("Plugin::LuaBase::createLuaStateRestricted",
                                             "lua recursive call limit exceeded.");
    // The holder of a closed state is taken again: only the Lua state itself is new each run.
    std::unique_ptr<State> spare;
    if (!spareRestricted_.empty()) {
        spare = std::move(spareRestricted_.back());
        spareRestricted_.pop_back();
    }
    std::unique_ptr<State> state = newState(false, true, std::move(spare));
    registerScriptFunctions(module_, state->lua);
    ++restrictedInUse_;
    return state;
}

// Gets no script functions and is not counted in restrictedInUse_, so it must not go back through
// releaseLuaStateRestricted, which lowers that count.
std::unique_ptr<LuaBase::State> LuaBase::createValueState() {
    return newState(false, true);
}

// A normal release leaves the state in its slot with its globals for the next loan. A faulted or
// spent one leaves the slot empty but in place, since slots are found by index, and createLuaState
// fills it again at that depth. A fault outweighs spent: such a state is not closed.
void LuaBase::releaseLuaState(State* state, bool faulted, bool spent) {
    --inUse_;
    if (!faulted && !spent)
        return;
    for (std::unique_ptr<State>& entry : pool_)
        if (entry.get() == state) {
            if (faulted) {
                dropState(std::move(entry));
            } else {
                module_.lua_close(entry->lua);
                entry.reset();
                returnFreedMemory();
            }
        }
}

void LuaBase::releaseLuaStateRestricted(std::unique_ptr<State> state, bool faulted, bool spent) {
    --restrictedInUse_;
    // The count above goes down even for a null state, so each successful create needs exactly one
    // release.
    if (!state)
        return;
    if (faulted) {
        dropState(std::move(state));
        return;
    }
    // Closing still frees through the holder's StateMemory, so the holder may be kept for newState
    // to reset only after this.
    module_.lua_close(state->lua);
    state->lua = nullptr;
    if (spent)
        returnFreedMemory();
    if (spareRestricted_.size() < kPoolSize)
        spareRestricted_.push_back(std::move(state));
}

// Adds up the pooled states and the immediate one; restricted states in use and dropped states are
// not in the sum. The inner block lets go of the script lock before the second is taken, so the
// two are never held together here.
std::size_t LuaBase::memoryInUse() {
    std::size_t total = 0;
    {
        std::lock_guard lock(getScriptLock());
        for (const std::unique_ptr<State>& state : pool_)
            if (state)
                total += state->memory->used;
    }
    std::lock_guard lock(immediateMutex_);
    if (immediate_)
        total += immediate_->memory->used;
    return total;
}

std::unique_ptr<ScriptPluginInstance> LuaBase::createMovementInstance(const Effect::ScriptMovement& movement,
                                                                      const Effect::EffectItemNumber& item,
                                                                      const Render::SectionTime& time,
                                                                      const Effect::VideoContext& context) {
    return std::make_unique<LuaInstance>(*this, movement, item, time, context);
}

std::unique_ptr<ScriptPluginInstance> LuaBase::createEffectInstance(Effect::EffectBase& effect,
                                                                    Render::RenderVideoTarget& target) {
    return std::make_unique<LuaInstance>(*this, effect, target);
}

// Runs text as a whole chunk in the bare immediate state: "return 2*3" gives 6, while "2*3" alone
// fails to load. A chunk that returns nothing, or something that is not a number, gives 0. Globals
// an expression sets stay for later calls until the state is replaced.
double LuaBase::executeScript(std::string_view text) {
    constexpr const char* kPlace = "Plugin::LuaBase::executeScript";
    std::lock_guard lock(immediateMutex_);
    if (!immediate_) {
        try {
            // If this throws, immediate_ stays empty and the next call tries again.
            immediate_ = newState(false, false);
        } catch (const std::exception& exception) {
            throw System::Exception::fromMessage("Plugin::LuaBase::getImmediateLuaState", exception.what());
        }
    }
    Lua::lua_State* lua = immediate_->lua;
    immediate_->memory->limit = getScriptLimits().stateMemory;
    const LuaModule* savedModule = setCurrentModule(&module_);
    // Puts the earlier module back on every way out, exceptions included, so a script further up
    // on the same thread finds its own again.
    struct Restore {
        const LuaModule* module;
        ~Restore() { setCurrentModule(module); }
    } restore{savedModule};
    module_.lua_settop(lua, 0);
    auto failure = [&](const char* message) {
        std::size_t length = 0;
        const char* reason = module_.lua_tolstring(lua, -1, &length);
        // Copied before the stack is emptied, as the text belongs to Lua and may be collected
        // afterwards. An error value that is neither string nor number gives an empty note.
        const std::string note = reason != nullptr ? std::string(reason, length) : std::string();
        module_.lua_settop(lua, 0);
        return System::Exception::fromMessage(kPlace, message, note.c_str());
    };
    if (module_.luaL_loadbuffer(lua, text.data(), text.size(), "=expression") != 0)
        throw failure("loadstring failed");
    int status = 0;
    bool spent = false;
    {
        ScriptWatch watch(getScriptLimits().expressionTime);
        watch.addState(module_, lua);
        // Set just around the protected call, where Lua turns a failed allocation into an error
        // status; outside it such a failure would have no handler.
        immediate_->memory->enforced = true;
        immediate_->memory->refused = false;
        try {
            status = System::Exception::guardedCall("pcall", kPlace,
                                                    [&] { return module_.lua_pcall(lua, 0, 1, 0); });
        } catch (...) {
            // The fault may have left the state half changed, so it is set aside. immediate_ is
            // then empty and the next expression gets a new state.
            dropState(std::move(immediate_));
            throw;
        }
        immediate_->memory->enforced = false;
        // Read while the watch still exists. It can be true although the call succeeded; the value
        // is then still returned and the state closed after it.
        spent = immediate_->memory->refused || watch.expired();
    }
    // A limit stopped it: the state goes with what the expression piled up.
    struct Spend {
        LuaBase& base;
        bool spent;
        // Runs after the value or the error text has been read from the state, and before Restore
        // and the lock end, so the state closes with its module current and the mutex held.
        ~Spend() {
            if (!spent || !base.immediate_)
                return;
            base.module_.lua_close(base.immediate_->lua);
            base.immediate_.reset();
            returnFreedMemory();
        }
    } spend{*this, spent};
    if (status != 0)
        throw failure("pcall failed");
    const double value = module_.lua_tonumber(lua, 1);
    module_.lua_settop(lua, 0);
    return value;
}

} // namespace Plugin
