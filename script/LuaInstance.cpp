/*
 * Runs Lua scripts for effects and movements on states borrowed from a LuaBase. Constructing a
 * LuaInstance takes the script lock and a state and links the run into a per-thread chain;
 * destruction undoes this, so nested runs must end in reverse order on their own thread. An effect
 * run puts item values and drawing parameters into the state, executes the chunk and reads the obj
 * table back into the target, while a movement run only takes one returned number. Both compile
 * through a per-state cache and run through one protected call, which applies the limits and turns
 * script errors into C++ exceptions.
 */
#include "script/LuaInstance.h"

#include "core/log/Exception.h"
#include "core/log/Log.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "effect/input/TextInput.h"
#include "effect/item/EffectItem.h"
#include "effect/item/EffectItemFile.h"
#include "effect/item/EffectItemNumber.h"
#include "effect/movement/ScriptMovement.h"
#include "effect/output/RenderTarget.h"
#include "effect/script/ScriptEffect.h"
#include "media/gpu/GpuBuffer.h"
#include "render/RenderService.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <limits>
#include <utility>

namespace Plugin {
namespace {

// Innermost run of this thread. The outer runs are reached from it through savedInstance_.
thread_local LuaInstance* currentInstance = nullptr;

// Registry key of the table that maps a chunk's full text to its compiled function.
constexpr const char* kChunkCache = "tavrin2.chunks";
// What a limit-stopped run may leave in its state's globals before the state is closed.
constexpr std::size_t kSpentGrowth = std::size_t(1) << 20;
// At this many stored chunks loadChunk starts a new empty table rather than dropping single
// entries.
constexpr int kChunkCacheSize = 256;

// Accepted names are pasted into the "local a,b=...;" line put before the script, so a character
// outside this ASCII set could change the meaning of that line. An empty name or a leading digit
// is refused.
bool isIdentifier(std::string_view name) {
    if (name.empty() || (name[0] >= '0' && name[0] <= '9'))
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

// Copies the plain value at `index` of `from` onto `to`: numbers, strings, booleans and tables of
// them. False (nothing pushed) for anything else, or past the depth and size bounds.
bool copyData(const LuaModule& lua, Lua::lua_State* from, int index, Lua::lua_State* to, int depth,
              int& budget) {
    // The budget is shared by reference through the whole recursion, so each key, value and table
    // visited costs one.
    if (--budget < 0)
        return false;
    switch (lua.lua_type(from, index)) {
    case Lua::LUA_TNIL:
        lua.lua_pushnil(to);
        return true;
    case Lua::LUA_TBOOLEAN:
        lua.lua_pushboolean(to, lua.lua_toboolean(from, index));
        return true;
    case Lua::LUA_TNUMBER:
        lua.lua_pushnumber(to, lua.lua_tonumber(from, index));
        return true;
    case Lua::LUA_TSTRING: {
        std::size_t length = 0;
        // Reached for real strings only. On a number lua_tolstring would convert the key in place,
        // and lua_next would then lose its position in the table.
        const char* text = lua.lua_tolstring(from, index, &length);
        lua.lua_pushlstring(to, text, length);
        return true;
    }
    case Lua::LUA_TTABLE: {
        // The outermost table has depth 0, so 17 nested levels pass and the next one fails. This
        // also ends the walk through a table that contains itself.
        if (depth > 16)
            return false;
        // The pushes below move the top, so a relative index is made absolute first: -1 with 5
        // values on the stack becomes 5 - 1 + 1 = 5.
        if (index < 0)
            index = lua.lua_gettop(from) + index + 1;
        lua.luaL_checkstack(from, 4, "value too deep");
        lua.luaL_checkstack(to, 4, "value too deep");
        lua.lua_createtable(to, 0, 0);
        // A nil key asks lua_next for the first pair.
        lua.lua_pushnil(from);
        while (lua.lua_next(from, index) != 0) {
            const int keyType = lua.lua_type(from, -2);
            if (keyType != Lua::LUA_TNUMBER && keyType != Lua::LUA_TSTRING && keyType != Lua::LUA_TBOOLEAN) {
                // Each failure path leaves both stacks as they were on entry: here the key and
                // value leave the source, and the unfinished table leaves the destination.
                lua.lua_settop(from, -3);
                lua.lua_settop(to, -2);
                return false;
            }
            if (!copyData(lua, from, -2, to, depth + 1, budget)) {
                lua.lua_settop(from, -3);
                // A failed copy pushes nothing, so only the unfinished table has to go.
                lua.lua_settop(to, -2);
                return false;
            }
            if (!copyData(lua, from, -1, to, depth + 1, budget)) {
                lua.lua_settop(from, -3);
                // The key's copy already lies above the table, so two values are dropped here.
                lua.lua_settop(to, -3);
                return false;
            }
            lua.lua_rawset(to, -3);
            // Drops the value but keeps the key, from which lua_next finds the following pair.
            lua.lua_settop(from, -2);
        }
        return true;
    }
    default:
        return false;
    }
}

// The error's chunk name ends at the "]" closing the first "["; then ":<line>:" and the message.
std::string describeError(std::string_view message, std::string_view chunk) {
    std::size_t at = 0;
    int depth = 0;
    bool opened = false;
    // Brackets are counted because the chunk name quotes script text that may hold pairs of its
    // own, as in a[1].
    for (; at < message.size(); ++at) {
        if (message[at] == '[') {
            ++depth;
            opened = true;
        } else if (message[at] == ']' && --depth == 0 && opened) {
            ++at;
            break;
        }
    }
    // Whenever the expected shape is not found, the message is returned unchanged rather than cut
    // at a guess.
    if (!opened || at >= message.size() || message[at] != ':')
        return std::string(message);
    std::size_t from = at + 1;
    while (from < message.size() && message[from] == ' ')
        ++from;
    std::size_t end = from;
    while (end < message.size() && static_cast<unsigned char>(message[end]) >= 0x20 && message[end] != ':')
        ++end;
    std::string_view number = message.substr(from, end - from);
    while (!number.empty() && number.back() == ' ')
        number.remove_suffix(1);
    // At most nine digits are accepted, so std::stol below cannot overflow even where long has 32
    // bits.
    if (end >= message.size() || number.empty() ||
        !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        number.size() > 9)
        return std::string(message);
    // Skips everything up to and including the first blank after the colon. In ":5: bad value" the
    // blank follows at once, which leaves "bad value".
    std::size_t proper = end + 1;
    while (proper < message.size() && static_cast<unsigned char>(message[proper]) > 0x20)
        ++proper;
    if (proper < message.size())
        ++proper;
    std::string_view text = message.substr(std::min(proper, message.size()));
    if (text.empty())
        return std::string(message);
    const long line = std::stol(std::string(number));
    std::size_t position = 0;
    for (long skip = line - 2; skip > 0 && position < chunk.size(); --skip) {
        const std::size_t lineEnd = chunk.find_first_of("\r\n", position);
        if (lineEnd == std::string_view::npos) {
            position = chunk.size();
            break;
        }
        // A "\r\n" pair counts as one line end, otherwise the excerpt would drift from Lua's own
        // line count.
        position =
            lineEnd +
            (chunk[lineEnd] == '\r' && lineEnd + 1 < chunk.size() && chunk[lineEnd + 1] == '\n' ? 2 : 1);
    }
    std::string out(text);
    // Shows up to three lines, fewer when the chunk ends earlier.
    for (int shown = 0; shown < 3 && position < chunk.size(); ++shown) {
        std::size_t lineEnd = chunk.find_first_of("\r\n", position);
        if (lineEnd == std::string_view::npos)
            lineEnd = chunk.size();
        out += "\r\n> ";
        out.append(chunk.substr(position, lineEnd - position));
        position = lineEnd;
        if (position < chunk.size())
            position +=
                chunk[position] == '\r' && position + 1 < chunk.size() && chunk[position + 1] == '\n' ? 2 : 1;
    }
    return out;
}

// Host-side table access goes around metamethods: a script's metatable never runs outside the
// protected call.
void rawGet(const LuaModule& l, Lua::lua_State* state, int table, std::string_view name) {
    // A relative index would point one slot off after the push below. Pseudo-indices such as the
    // globals and the registry lie at or below LUA_REGISTRYINDEX and must stay as they are.
    if (table < 0 && table > Lua::LUA_REGISTRYINDEX)
        table = l.lua_gettop(state) + table + 1;
    l.lua_pushlstring(state, name.data(), name.size());
    l.lua_rawget(state, table);
}

// Stores the value on top of the stack and pops it. A relative table index is counted with that
// value still in place, so the table just below it is -2.
void rawSet(const LuaModule& l, Lua::lua_State* state, int table, std::string_view name) {
    if (table < 0 && table > Lua::LUA_REGISTRYINDEX)
        table = l.lua_gettop(state) + table + 1;
    l.lua_pushlstring(state, name.data(), name.size());
    // lua_rawset wants the key below the value, but the value was there first.
    l.lua_insert(state, -2);
    l.lua_rawset(state, table);
}

// Collection can run finalizers, and those can raise errors, so this is a C function to be run
// through protectedCall. Having no upvalues, it finds the library through the current module.
int collectGarbage(Lua::lua_State* state) {
    if (const LuaModule* l = getCurrentModule())
        l->lua_gc(state, 2 /* LUA_GCCOLLECT */, 0);
    return 0;
}

// Puts the script functions into the state anew; restoreObjectTable runs it under a protected call
// because registering can raise.
int registerAgain(Lua::lua_State* state) {
    if (const LuaModule* l = getCurrentModule())
        registerScriptFunctions(*l, state);
    return 0;
}

// Runs `function` in the state under a protected call; false when it raised.
bool protectedCall(const LuaModule& l, Lua::lua_State* state, Lua::lua_CFunction function) {
    l.lua_pushcclosure(state, function, 0);
    if (l.lua_pcall(state, 0, 0, 0) == 0)
        return true;
    // A failed call leaves one error value. Dropping it keeps the stack height the same for both
    // outcomes.
    l.lua_settop(state, -2);
    return false;
}

} // namespace

namespace {

// Blocks of freed instances of this thread, each holding the next.
struct FreeBlocks {
    // Head of a list without nodes of its own: the first bytes of each free block hold the pointer
    // to the next.
    void* first = nullptr;
    ~FreeBlocks() {
        // The next pointer is read out before its block is deleted. This runs when the thread
        // ends.
        while (first != nullptr)
            ::operator delete(std::exchange(first, *static_cast<void**>(first)));
    }
};
// Being per thread, the list needs no lock; a block joins the list of the thread that frees it.
thread_local FreeBlocks freeInstances;

} // namespace

void* LuaInstance::operator new(std::size_t size) {
    // Only blocks of exactly this size are reused, so a larger derived object takes the general
    // allocator.
    if (size == sizeof(LuaInstance) && freeInstances.first != nullptr)
        return std::exchange(freeInstances.first, *static_cast<void**>(freeInstances.first));
    return ::operator new(size);
}

void LuaInstance::operator delete(void* block, std::size_t size) {
    if (block == nullptr)
        return;
    // Matches the test in operator new: a block of another size must not enter the list, from
    // which it would be handed out as a LuaInstance.
    if (size != sizeof(LuaInstance)) {
        ::operator delete(block);
        return;
    }
    *static_cast<void**>(block) = freeInstances.first;
    freeInstances.first = block;
}

// Gives each nesting level its own text buffers, so that an inner run cannot overwrite the chunk
// an outer one still uses. The level is the number of runs active on the thread: none gives slot
// 0, two give slot 2.
LuaInstance::RunText& LuaInstance::runText() const {
    // Runs nest at most kPoolSize deep; the run past that fails as it enters.
    thread_local std::array<RunText, LuaBase::kPoolSize + 1> texts;
    std::size_t depth = 0;
    for (const LuaInstance* run = currentInstance; run != nullptr && depth < LuaBase::kPoolSize;
         run = run->savedInstance_)
        ++depth;
    return texts[depth];
}

void logScriptError(const std::string& scriptName, std::string_view message, std::string_view chunk) {
    // The text goes through "%s" because script messages may contain percent signs.
    System::Log::script(scriptName.c_str(), "%s", describeError(message, chunk).c_str());
}

// The effect and target are kept as pointers, so both must outlive the instance.
LuaInstance::LuaInstance(LuaBase& plugin, Effect::EffectBase& effect, Render::RenderVideoTarget& target)
    : plugin_(plugin), effect_(&effect), target_(&target), context_(&target) {
    // Stays null for effects that are not script effects; setScriptVariables then has no items to
    // offer and returns 0.
    scriptEffect_ = dynamic_cast<Effect::ScriptEffect*>(&effect);
    if (scriptEffect_ != nullptr && scriptEffect_->commonResource) {
        scriptName = scriptEffect_->commonResource->scriptName;
        scriptFolder = scriptEffect_->commonResource->folder;
        legacyScript = scriptEffect_->commonResource->legacyScript;
    } else {
        scriptName = effect.name;
    }
    // Project text: the script control's text and the text snippets.
    const bool restricted = dynamic_cast<Effect::ScriptEdit*>(&effect) != nullptr ||
                            dynamic_cast<Effect::TextInput*>(&effect) != nullptr;
    enter(restricted);
}

// Movement runs carry no effect or target; the getters for those throw when a script function asks
// for them.
LuaInstance::LuaInstance(LuaBase& plugin, const Effect::ScriptMovement& movement,
                         const Effect::EffectItemNumber& item, const Render::SectionTime& time,
                         const Effect::VideoContext& context)
    : plugin_(plugin), movement_(&movement), item_(&item), section_(&time), context_(&context) {
    scriptName = movement.name;
    scriptFolder = movement.folder;
    enter(false);
}

void LuaInstance::enter(bool restricted) {
    // The search patterns are appended directly to the folder, so it must end in a slash.
    if (!scriptFolder.empty() && scriptFolder.back() != '/')
        scriptFolder += '/';
    // Taken before a state is fetched and held by the member, so it is released only after the
    // destructor's body has given the state back.
    lock_ = std::unique_lock(getScriptLock());
    if (restricted) {
        restrictedState_ = plugin_.createLuaStateRestricted();
        state_ = restrictedState_->lua;
    } else {
        state_entry_ = plugin_.createLuaState();
        state_ = state_entry_->lua;
    }
    try {
        // Only a run without a watch around it starts its own. A nested run joins the outer watch
        // and so shares its remaining time.
        if (ScriptWatch::current() == nullptr)
            watch_.emplace(getScriptLimits().runTime);
        ScriptWatch::current()->addState(plugin_.getModule(), state_);
    } catch (...) {
        // The destructor does not run for a constructor that throws, so the state must be handed
        // back here. The lock and the watch are members and unwind by themselves.
        if (restrictedState_)
            plugin_.releaseLuaStateRestricted(std::move(restrictedState_), false);
        else
            plugin_.releaseLuaState(state_entry_, false);
        throw;
    }
    // Linked in only after the steps guarded above, so a failed entry leaves the thread's chain
    // and current module untouched.
    savedInstance_ = currentInstance;
    currentInstance = this;
    savedModule_ = setCurrentModule(&plugin_.getModule());
    entered_ = true;
}

LuaInstance::~LuaInstance() {
    if (!entered_)
        return;
    // The watch must forget the state before it is released, since a release may close it.
    if (ScriptWatch* watch = ScriptWatch::current())
        watch->removeState(state_);
    if (restrictedState_ || state_entry_ == nullptr)
        plugin_.releaseLuaStateRestricted(std::move(restrictedState_), faulted_, spent_);
    else
        plugin_.releaseLuaState(state_entry_, faulted_, spent_);
    // Restores what enter saved, which is correct only when this run is the innermost one.
    currentInstance = savedInstance_;
    setCurrentModule(savedModule_);
    watch_.reset();
}

LuaInstance* LuaInstance::current() {
    return currentInstance;
}

// Lets other threads run scripts while this one waits. Every run on this thread may hold the lock,
// so releasing just the innermost would not be enough. The wait must not touch Lua states, as they
// are unguarded meanwhile.
void LuaInstance::waitUnlocked(const std::function<void()>& wait) {
    // Runs nest at most kPoolSize deep, restricted ones included.
    std::array<LuaInstance*, LuaBase::kPoolSize + 1> held{};
    std::size_t count = 0;
    for (LuaInstance* run = currentInstance; run != nullptr && count < held.size(); run = run->savedInstance_)
        if (run->lock_.owns_lock()) {
            run->lock_.unlock();
            held[count++] = run;
        }
    // Retaking in a destructor covers a wait that throws as well. Locks were released from the
    // innermost run outwards and are taken back in the opposite order.
    struct Retake {
        std::array<LuaInstance*, LuaBase::kPoolSize + 1>& held;
        std::size_t count;
        ~Retake() {
            for (std::size_t i = count; i-- > 0;)
                held[i]->lock_.lock();
        }
    } retake{held, count};
    wait();
}

namespace {
// Not owned. While it is null the render service's own worker is used.
std::atomic<Render::RenderAudioWorker*> installedAudioWorker{nullptr};
}

// The result is null when neither an installed worker nor a render service exists, so callers have
// to check it.
Render::RenderAudioWorker* getScriptAudioWorker() {
    if (Render::RenderAudioWorker* worker = installedAudioWorker.load())
        return worker;
    Render::RenderService* service = Render::RenderService::Get();
    return service != nullptr ? &service->audio() : nullptr;
}

void setScriptAudioWorker(Render::RenderAudioWorker* worker) {
    installedAudioWorker.store(worker);
}

// Script functions are shared by effect and movement runs, so each getter here reports a call from
// the wrong kind of run as an exception instead of dereferencing null.
Render::RenderVideoTarget& LuaInstance::getRenderVideoTarget() const {
    if (target_ == nullptr)
        throw System::Exception::fromMessage("Plugin::ScriptPluginInstance::getRenderVideoTarget",
                                             "not effect script.");
    return *target_;
}

Effect::EffectBase& LuaInstance::getEffect() const {
    if (effect_ == nullptr)
        throw System::Exception::fromMessage("Plugin::ScriptPluginInstance::getEffect", "not effect script.");
    return *effect_;
}

const Effect::ScriptMovement& LuaInstance::getMovement() const {
    if (movement_ == nullptr)
        throw System::Exception::fromMessage("Plugin::ScriptPluginInstance::getMovement",
                                             "not movement script.");
    return *movement_;
}

const Effect::EffectItemNumber& LuaInstance::getEffectItem() const {
    if (item_ == nullptr)
        throw System::Exception::fromMessage("Plugin::ScriptPluginInstance::getEffectItem",
                                             "not movement script.");
    return *item_;
}

const Render::SectionTime& LuaInstance::getTargetSection() const {
    if (section_ == nullptr)
        throw System::Exception::fromMessage("Plugin::ScriptPluginInstance::getTargetSection",
                                             "not movement script.");
    return *section_;
}

// Points require at the script's folder: "/a/" gives "/a/?.lua" and "/a/?.so". A reused state may
// still hold the folder of an earlier run. Restricted states are left alone.
void LuaInstance::setPackagePath() {
    if (restrictedState_)
        return;
    const LuaModule& l = lua();
    rawGet(l, state_, Lua::LUA_GLOBALSINDEX, "package");
    // A script may have replaced or removed package; then there is nothing to set.
    if (l.lua_type(state_, -1) == Lua::LUA_TTABLE) {
        // Set only when they differ: most runs find their own folder there already.
        auto set = [&](std::string_view field, std::string_view suffix) {
            rawGet(l, state_, -1, field);
            std::size_t length = 0;
            const char* now =
                l.lua_type(state_, -1) == Lua::LUA_TSTRING ? l.lua_tolstring(state_, -1, &length) : nullptr;
            // Length, prefix and suffix together prove equality without building the joined
            // string.
            const bool same = now != nullptr && length == scriptFolder.size() + suffix.size() &&
                              std::string_view(now, length).starts_with(scriptFolder) &&
                              std::string_view(now, length).ends_with(suffix);
            l.lua_settop(state_, -2);
            if (same)
                return;
            const std::string value = scriptFolder + std::string(suffix);
            l.lua_pushlstring(state_, value.data(), value.size());
            rawSet(l, state_, -2, field);
        };
        set("path", "?.lua");
        set("cpath", "?.so");
    }
    l.lua_settop(state_, -2);
}

// Leaves the obj table on top of the stack. A throw leaves nothing behind.
void LuaInstance::restoreObjectTable() {
    const LuaModule& l = lua();
    rawGet(l, state_, Lua::LUA_GLOBALSINDEX, "obj");
    if (l.lua_type(state_, -1) == Lua::LUA_TTABLE)
        return;
    // A script replaced obj: the state's own table comes back, functions included.
    l.lua_settop(state_, -2);
    // The outcome is not checked here, because the type test that follows also catches a failed
    // registration.
    protectedCall(l, state_, registerAgain);
    rawGet(l, state_, Lua::LUA_GLOBALSINDEX, "obj");
    if (l.lua_type(state_, -1) != Lua::LUA_TTABLE) {
        l.lua_settop(state_, -2);
        throw System::Exception::fromMessage(
            "Plugin::LuaInstance::VariableAccessSection::VariableAccessSection", "obj table not defined");
    }
}

// Hands the items to the script and returns how many values it left on the stack as chunk
// arguments. Items "@local a" and "@local b" push two values, set the prefix to "local a,b=...;"
// and return 2; names and values share one order. Expects obj at stack index 1.
int LuaInstance::setScriptVariables(std::string& prefix) {
    if (scriptEffect_ == nullptr)
        return 0;
    const LuaModule& l = lua();
    std::unique_ptr<LuaBase::State> values;
    // Evaluates a project expression as data in a state of its own; pushes the value or nil.
    auto pushExpression = [&](const std::string& key, const std::string& source) {
        // The extra state is made on the first expression and reused for the others, so scripts
        // without expressions don't pay for it.
        if (!values)
            values = plugin_.createValueState();
        Lua::lua_State* v = values->lua;
        // Each value has the time of an expression, whatever is left of the run.
        ScriptWatch watch(getScriptLimits().expressionTime);
        watch.addState(l, v);
        l.lua_settop(v, 0);
        bool copied = false;
        if (l.luaL_loadbuffer(v, source.data(), source.size(), "=value") == 0) {
            // The memory cap applies only while the expression itself runs, not to host work on
            // the state.
            values->memory->enforced = true;
            const int status =
                System::Exception::guardedCall("lua.pcall", "Plugin::LuaInstance::setScriptVariables",
                                               [&] { return l.lua_pcall(v, 0, 1, 0); });
            values->memory->enforced = false;
            // Each expression may yield at most 100000 keys and values in total.
            int budget = 100000;
            copied = status == 0 && copyData(l, v, 1, state_, 0, budget);
        }
        watch.removeState(v);
        l.lua_settop(v, 0);
        // One value is pushed in every case that returns, since the caller counts on it; a failed
        // expression becomes nil.
        if (!copied) {
            // A value cut short by an edit is no fault of the script.
            if (!watch.stopped())
                System::Log::script(scriptName.c_str(), "invalid script value. name=%s", key.c_str());
            l.lua_pushnil(state_);
        }
    };
    // Closes the state on exceptions too. Declared after values, it is destroyed first, while the
    // State and its memory record still exist.
    struct CloseValues {
        const LuaModule& l;
        std::unique_ptr<LuaBase::State>& values;
        ~CloseValues() {
            if (values)
                l.lua_close(values->lua);
        }
    } closeValues{l, values};

    int count = 0;
    std::string names;
    const Effect::VideoContext& context = *context_;
    for (const auto& entry : scriptEffect_->itemsByKey) {
        // Named, not a structured binding: the lambda below captures them.
        const auto& key = entry.first;
        const auto& item = entry.second;
        // "@name" declares a global and "@local name" a local. A key without "@" becomes an obj
        // field or a global, depending on its type.
        const bool declared = key.starts_with('@');
        std::string_view name = key;
        bool local = false;
        if (declared) {
            name.remove_prefix(1);
            local = name.starts_with("local ");
            if (local)
                name.remove_prefix(6);
            // Only declared names are checked. Other keys are used purely as table keys, where any
            // string is valid.
            if (!isIdentifier(name))
                continue;
        }
        // Each local leaves its value on the stack until the call, so room is requested for every
        // item.
        l.luaL_checkstack(state_, 4, "too many script values");
        // Pushes the item's value; false when the class gives the script nothing.
        const auto push = [&]() -> bool {
            switch (item->typeCode) {
            case Effect::EffectItem::Number:
                l.lua_pushnumber(state_, item->to<Effect::EffectItemNumber>().getValue(context));
                return true;
            case Effect::EffectItem::Check:
                l.lua_pushboolean(state_, item->to<Effect::EffectItemCheck>().value);
                return true;
            case Effect::EffectItem::CheckInteger:
                // In Lua 0 counts as true, so the two forms behave differently in a condition: a
                // declared variable gets 1 or 0, an undeclared one true or false.
                if (declared)
                    l.lua_pushnumber(state_, item->to<Effect::EffectItemCheck>().value ? 1 : 0);
                else
                    l.lua_pushboolean(state_, item->to<Effect::EffectItemCheck>().value);
                return true;
            case Effect::EffectItem::Text: {
                const std::string& text = item->to<Effect::EffectItemText>().text;
                l.lua_pushlstring(state_, text.data(), text.size());
                return true;
            }
            case Effect::EffectItem::String: {
                const std::string& text = item->to<Effect::EffectItemString>().text;
                l.lua_pushlstring(state_, text.data(), text.size());
                return true;
            }
            case Effect::EffectItem::ScriptValue:
            case Effect::EffectItem::ScriptTable: {
                const std::string& text = item->to<Effect::EffectItemString>().text;
                // An empty value is nil without a log entry. An empty table text goes on and
                // evaluates to an empty table.
                if (text.empty() && item->typeCode == Effect::EffectItem::ScriptValue) {
                    l.lua_pushnil(state_);
                    return true;
                }
                // The newline before the closing brace keeps a trailing "--" comment in the text
                // from swallowing it.
                pushExpression(std::string(name), item->typeCode == Effect::EffectItem::ScriptValue
                                                      ? "return " + text
                                                      : "return {" + text + "\n}");
                return true;
            }
            default:
                break;
            }
            // The remaining types reach the script only through a declaration; undeclared ones are
            // skipped.
            if (!declared)
                return false;
            switch (item->typeCode) {
            case Effect::EffectItem::File:
            case Effect::EffectItem::Folder:
            case Effect::EffectItem::ScriptFigureSelect:
            case Effect::EffectItem::FontSelect: {
                const std::string text = item->toString();
                l.lua_pushlstring(state_, text.data(), text.size());
                return true;
            }
            case Effect::EffectItem::Color:
            case Effect::EffectItem::ColorOrNone: {
                // Packs the components into one number: 255, 128, 0 gives 255 * 65536 + 128 * 256
                // = 16744448. A colour set to none becomes nil instead.
                const auto& color = item->to<Effect::EffectItemColor>();
                if (item->typeCode == Effect::EffectItem::ColorOrNone && color.none)
                    l.lua_pushnil(state_);
                else
                    l.lua_pushnumber(state_, color.red * 65536.0 + color.green * 256.0 + color.blue);
                return true;
            }
            case Effect::EffectItem::Select:
                l.lua_pushnumber(state_, item->to<Effect::EffectItemSelect>().value);
                return true;
            case Effect::EffectItem::Data:
            case Effect::EffectItem::GroupLabel:
                return false;
            default:
                throw System::Exception::fromMessage("Plugin::LuaInstance::setScriptVariables",
                                                     "not implement.");
            }
        };
        if (!push())
            continue;
        // The value stays on the stack as an argument; only its name is recorded.
        if (local) {
            names += names.empty() ? "local " : ",";
            names.append(name);
            ++count;
            continue;
        }
        if (declared) {
            rawSet(l, state_, Lua::LUA_GLOBALSINDEX, name);
            continue;
        }
        // Undeclared numbers and checks become fields of obj, while text and script values become
        // globals.
        switch (item->typeCode) {
        case Effect::EffectItem::Number:
        case Effect::EffectItem::Check:
        case Effect::EffectItem::CheckInteger:
            rawSet(l, state_, 1, key); // obj field
            break;
        default:
            rawSet(l, state_, Lua::LUA_GLOBALSINDEX, key);
            break;
        }
    }
    // Without locals the prefix stays as the caller passed it.
    if (count > 0)
        prefix = names + "=...;";
    return count;
}

// Leaves exactly one value on the stack: the compiled function when true, the compiler's message
// when false.
bool LuaInstance::loadChunk(const std::string& chunk) {
    const LuaModule& l = lua();
    LuaBase::State* entry = &this->entry();
    rawGet(l, state_, Lua::LUA_REGISTRYINDEX, kChunkCache);
    // Also taken for a state that has no cache yet. Replacing the full table lets the old
    // functions be collected.
    if (l.lua_type(state_, -1) != Lua::LUA_TTABLE || entry->chunkCount >= kChunkCacheSize) {
        l.lua_settop(state_, -2);
        l.lua_createtable(state_, 0, 0);
        // rawSet consumes one reference, and the other stays on the stack for the lookup.
        l.lua_pushvalue(state_, -1);
        rawSet(l, state_, Lua::LUA_REGISTRYINDEX, kChunkCache);
        entry->chunkCount = 0;
    }
    // The key includes the declaration prefix, so the same script with other locals is compiled
    // separately.
    l.lua_pushlstring(state_, chunk.data(), chunk.size());
    l.lua_rawget(state_, -2);
    if (l.lua_type(state_, -1) == Lua::LUA_TFUNCTION) {
        // Moves the function below the cache table and then pops the table.
        l.lua_insert(state_, -2);
        l.lua_settop(state_, -2);
        return true;
    }
    l.lua_settop(state_, -2);
    // The text doubles as the chunk name, so messages start with a quoted piece of it, which
    // describeError strips.
    if (l.luaL_loadbuffer(state_, chunk.data(), chunk.size(), chunk.c_str()) != 0) {
        l.lua_insert(state_, -2);
        l.lua_settop(state_, -2);
        return false;
    }
    l.lua_pushlstring(state_, chunk.data(), chunk.size());
    l.lua_pushvalue(state_, -2);
    // The stack is cache, function, key, function copy, so the cache is at -4.
    l.lua_rawset(state_, -4);
    // Failed compilations return earlier and are not counted, as nothing was stored for them.
    ++entry->chunkCount;
    l.lua_insert(state_, -2);
    l.lua_settop(state_, -2);
    return true;
}

// Takes the error value from the top of the stack and always throws.
void LuaInstance::raiseError(std::string_view shown) {
    const LuaModule& l = lua();
    std::string message;
    if (l.lua_type(state_, -1) == Lua::LUA_TSTRING || l.lua_type(state_, -1) == Lua::LUA_TNUMBER) {
        std::size_t length = 0;
        const char* text = l.lua_tolstring(state_, -1, &length);
        message.assign(text, length);
    } else {
        message = "(error object is not a string)";
    }
    l.lua_settop(state_, -2);
    // An exception kept from host code takes precedence and is not logged here as a script error.
    // The exchange clears it, so it cannot surface again in a later call.
    if (hostException_)
        std::rethrow_exception(std::exchange(hostException_, nullptr));
    logScriptError(scriptName, message, shown);
    // Carries the raw message; the log entry has the shortened one with the source excerpt.
    throw std::runtime_error(message);
}

// Expects the function with its arguments above it on the stack. On success the results replace
// them; a failure throws, except for a run stopped by the watch, which returns with no results.
void LuaInstance::call(int arguments, int results, std::string_view shown, const char* place) {
    const LuaModule& l = lua();
    startTime = std::chrono::steady_clock::now();
    int status = 0;
    StateMemory& memory = *entry().memory;
    // Baseline for judging what this run left behind, since a reused state already holds memory
    // from earlier ones.
    const std::size_t before = memory.used;
    memory.enforced = true;
    memory.refused = false;
    try {
        status = System::Exception::guardedCall("lua.pcall", place,
                                                [&] { return l.lua_pcall(state_, arguments, results, 0); });
    } catch (...) {
        // An exception that escapes the guarded call leaves the state's condition unknown, so the
        // destructor reports it as faulted on release.
        faulted_ = true;
        throw;
    }
    memory.enforced = false;
    const ScriptWatch* watch = ScriptWatch::current();
    const bool stopped = watch != nullptr && watch->stopped();
    // These tests don't depend on the status, because a script can catch the limit's error with
    // its own pcall and finish normally.
    if (memory.refused || stopped || (watch != nullptr && watch->expired())) {
        // Stopped by a limit: its garbage goes now, and a state whose globals still hold what the run
        // piled up is closed after the run rather than pooled with it. A cycle halves the string
        // table at most, so cycles go on while the heap shrinks.
        std::size_t last = std::numeric_limits<std::size_t>::max();
        for (int cycle = 0; cycle < 24 && memory.used < last; ++cycle) {
            last = memory.used;
            protectedCall(l, state_, collectGarbage);
        }
        // From a start of 10 MiB, more than 11 MiB after collection marks the state as spent.
        if (memory.used > before + kSpentGrowth)
            spent_ = true;
        else
            returnFreedMemory();
    } else if (memory.used > memory.limit / 2) {
        // What a run left past half the cap is collected now, so that the next run starts with room.
        protectedCall(l, state_, collectGarbage);
    }
    if (status != 0 && stopped && !hostException_) {
        // Not a failure: the pass it ran for is made again after the edit.
        l.lua_settop(state_, -2);
        return;
    }
    if (status != 0)
        raiseError(shown);
    // The script's own pcall may have hidden the error raised for a host exception, so it is
    // thrown even after a successful call.
    if (hostException_)
        std::rethrow_exception(std::exchange(hostException_, nullptr));
}

// The stack order matters: obj goes to index 1, the locals follow, and the function is then moved
// below them. Afterwards the stack is emptied for the next run.
void LuaInstance::executeEffect(std::string_view scriptText) {
    const LuaModule& l = lua();
    l.lua_settop(state_, 0);
    if (l.luaJIT_setmode != nullptr)
        l.luaJIT_setmode(state_, 0, Lua::LUAJIT_MODE_ENGINE | Lua::LUAJIT_MODE_OFF);
    // Drawing settings of an earlier script on this instance must not carry over.
    font = ScriptFont();
    drawState = false;
    pixel = PixelState();
    drawBuffer.reset();
    setPackagePath();
    restoreObjectTable(); // obj at 1
    std::string& chunk = text_.chunk;
    chunk.clear();
    const int count = setScriptVariables(chunk);
    // Comes after the item values, so an item named like a standard field, such as "w", is
    // overwritten.
    setObjectVariables();
    chunk.append(scriptText);
    // The declarations share line 1 with the script: the log shows the script's own lines.
    if (!loadChunk(chunk))
        raiseError(scriptText);
    // With two locals the stack goes from obj, a, b, function to obj, function, a, b, the layout
    // lua_pcall needs.
    l.lua_insert(state_, 2);
    call(count, 0, scriptText, "Plugin::LuaInstance::executeEffect");
    getObjectVariables();
    l.lua_settop(state_, 0);
    // A script that drew its object leaves no image for the output effect, only its anchors.
    Render::RenderVideoTarget& target = getRenderVideoTarget();
    if (target.filterObject == 0 && drawState && objectImage) {
        target.outputAnchors(static_cast<int32_t>(objectImage->getWidth()),
                             static_cast<int32_t>(objectImage->getHeight()));
        objectImage.reset();
    }
}

// Movement scripts get neither declared values nor refreshed obj fields here; their result is the
// chunk's first return value.
double LuaInstance::executeMovement(std::string_view scriptText) {
    const LuaModule& l = lua();
    l.lua_settop(state_, 0);
    setPackagePath();
    std::string& chunk = text_.chunk;
    chunk.assign(scriptText);
    if (!loadChunk(chunk))
        raiseError(scriptText);
    call(0, 1, scriptText, "Plugin::LuaInstance::executeMovement");
    // Gives 0 when the result is no number, and also after a stopped run, which leaves the stack
    // empty.
    const double value = l.lua_tonumber(state_, 1);
    l.lua_settop(state_, 0);
    return value;
}

void LuaInstance::setObjectVariables() {
    const LuaModule& l = lua();
    Render::RenderVideoTarget& target = getRenderVideoTarget();
    Effect::EffectBase& effect = getEffect();
    rawGet(l, state_, Lua::LUA_GLOBALSINDEX, "obj");
    if (l.lua_type(state_, -1) != Lua::LUA_TTABLE) {
        l.lua_settop(state_, -2);
        throw System::Exception::fromMessage(
            "Plugin::LuaInstance::VariableAccessSection::VariableAccessSection", "obj table not defined");
    }
    auto set = [&](const char* name, double value) {
        l.lua_pushnumber(state_, value);
        rawSet(l, state_, -2, name);
    };
    const Edit::Object* object = target.object.get();
    const Edit::Scene* scene = target.scene;
    const double rate = target.getSceneRate();
    const double scale = target.getSceneScale();
    const double start = object != nullptr ? object->start : 0;
    const double end = object != nullptr ? object->end : 0;
    // Seconds per frame: a rate of 30000 with a scale of 1001 gives about 0.0334. A rate of 0
    // gives 0 instead of a division by zero.
    const double perFrame = rate > 0 ? scale / rate : 0;
    set("w", objectImage ? objectImage->getWidth() : 0);
    set("h", objectImage ? objectImage->getHeight() : 0);
    set("index", target.index);
    set("num", target.num);
    set("id", object != nullptr ? static_cast<double>(object->id) : 0);
    set("effect_id", static_cast<double>(effect.id));
    set("frame", object != nullptr ? target.frame - target.delay - start : 0);
    set("time", object != nullptr ? (target.time - start - target.delay) * perFrame : 0);
    // The end frame is inclusive: start 10, end 39 and no delay make 30 frames, and a delay of 5
    // leaves 25.
    const double total = object != nullptr ? end - target.delay - start + 1 : 0;
    set("totalframe", total);
    set("totaltime", total * perFrame);
    set("framerate", scale > 0 ? rate / scale : 0);
    set("screen_w", scene != nullptr ? scene->videoWidth : 0);
    set("screen_h", scene != nullptr ? scene->videoHeight : 0);
    set("layer", object != nullptr ? object->layerIndex + 1 : target.layer + 1);
    if (effect.mediaType == Effect::EffectBase::kVideo) {
        const Render::DrawParam& draw = target.drawParam;
        // A copy, so that applying the output view doesn't alter the target's own parameters. The
        // script's x, y and z are the offset this adds, and 0 when no view is applied.
        Render::DrawParam view = draw;
        if (object != nullptr && target.objectChain && !target.objectChain->empty())
            target.getOutputView(view);
        set("x", view.ox - draw.ox);
        set("y", view.oy - draw.oy);
        set("z", view.oz - draw.oz);
        set("ox", draw.ox);
        set("oy", draw.oy);
        set("oz", draw.oz);
        set("rx", draw.rx);
        set("ry", draw.ry);
        set("rz", draw.rz);
        set("cx", draw.cx);
        set("cy", draw.cy);
        set("cz", draw.cz);
        // Legacy scripts see one zoom, the largest scale, and an aspect for the x to y ratio;
        // others get the three scales with a neutral zoom and aspect.
        if (legacyScript) {
            set("zoom", std::max({draw.sx, draw.sy, draw.sz}));
            double aspect = 0;
            // The divisor is the larger of the two and so above 0 here. Scales 2 and 1 give -0.5,
            // scales 1 and 2 give 0.5.
            if (draw.sx > 0 || draw.sy > 0)
                aspect = draw.sy > draw.sx ? 1 - draw.sx / draw.sy : draw.sy / draw.sx - 1;
            set("aspect", aspect);
        } else {
            set("zoom", 1);
            set("aspect", 0);
            set("sx", draw.sx);
            set("sy", draw.sy);
            set("sz", draw.sz);
        }
        set("alpha", draw.alpha);
    }
    l.lua_settop(state_, -2);
}

// Copies the fields a script may have changed back into the target; x, y and z are not among them.
// Runs for video effects only, matching the fields setObjectVariables wrote.
void LuaInstance::getObjectVariables() {
    Effect::EffectBase& effect = getEffect();
    Render::RenderVideoTarget& target = getRenderVideoTarget();
    if (effect.mediaType != Effect::EffectBase::kVideo)
        return;
    const LuaModule& l = lua();
    // Looked up again because the script may have assigned something else to obj.
    rawGet(l, state_, Lua::LUA_GLOBALSINDEX, "obj");
    if (l.lua_type(state_, -1) != Lua::LUA_TTABLE) {
        l.lua_settop(state_, -2);
        throw System::Exception::fromMessage(
            "Plugin::LuaInstance::VariableAccessSection::VariableAccessSection", "obj table not defined");
    }
    auto get = [&](const char* name) {
        rawGet(l, state_, -1, name);
        // A missing or non-numeric field reads as 0, so a script that sets obj.alpha to nil gets
        // alpha 0. Numeric strings are converted.
        const double value = l.lua_isnumber(state_, -1) ? l.lua_tonumber(state_, -1) : 0;
        l.lua_settop(state_, -2);
        return static_cast<float>(value);
    };
    Render::DrawParam& draw = target.drawParam;
    draw.ox = get("ox");
    draw.oy = get("oy");
    draw.oz = get("oz");
    draw.rx = get("rx");
    draw.ry = get("ry");
    draw.rz = get("rz");
    draw.cx = get("cx");
    draw.cy = get("cy");
    draw.cz = get("cz");
    const float zoom = get("zoom");
    const float aspect = get("aspect");
    if (legacyScript) {
        const float largest = std::max({draw.sx, draw.sy, draw.sz});
        // Without a positive scale there is no ratio to keep, so all three take the zoom.
        if (largest <= 0) {
            draw.sx = draw.sy = draw.sz = zoom;
        } else {
            // Scales the largest to the zoom and keeps the proportions: 2, 1, 1 with zoom 4
            // becomes 4, 2, 2.
            draw.sx *= zoom / largest;
            draw.sy *= zoom / largest;
            draw.sz *= zoom / largest;
        }
        // The larger of x and y is kept and the other derived from aspect, the inverse of
        // setObjectVariables: with 4 and an aspect of 0.5, x becomes 2 and y stays 4.
        const float g = std::max(draw.sx, draw.sy);
        if (aspect < 0) {
            draw.sx = g;
            draw.sy = g * (1 + aspect);
        } else {
            draw.sx = g * (1 - aspect);
            draw.sy = g;
        }
    } else {
        // Zoom started at 1 and aspect at 0, so a script that touches neither gets its scales back
        // unchanged.
        draw.sx = zoom * get("sx");
        draw.sy = zoom * get("sy");
        draw.sz = zoom * get("sz");
        // Aspect only ever shrinks one axis for values between -1 and 1: zoom 2, scales of 1 and
        // aspect 0.25 give x 1.5 and y 2.
        if (aspect > 0)
            draw.sx *= 1 - aspect;
        if (aspect < 0)
            draw.sy *= 1 + aspect;
    }
    draw.alpha = get("alpha");
    l.lua_settop(state_, -2);
}

} // namespace Plugin
