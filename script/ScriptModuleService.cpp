/*
 * Loads script modules and makes their functions callable from Lua. The service registers modules
 * by name, and pushScriptModule builds a Lua table of closures that lead to dispatch. For each
 * call dispatch prepares a CallState on the thread and runs the module's function with hostTable,
 * whose functions read arguments from the Lua stack and collect results in that CallState. The
 * results go onto the stack only after the function has returned, and errors are raised only then
 * too, so no Lua error raised by dispatch jumps across the module's own frames.
 */
#include "script/ScriptModuleService.h"

#include "core/file/File.h"
#include "core/log/Exception.h"
#include "core/log/Log.h"
#include "dialog/ErrorBox.h"
#include "plugin/ModuleTrust.h"
#include "plugin/PluginGuard.h"
#include "plugin/PluginModule.h"
#include "script/LuaCall.h"
#include "script/LuaInstance.h"
#include "script/LuaModule.h"
#include "script/ScriptLimits.h"

#include <climits>
#include <cstring>
#include <exception>

namespace Plugin {
namespace {

constexpr const char* kModulePlace = "Plugin::ScriptModule::ScriptModule";
constexpr const char* kUnloadPlace = "Plugin::ScriptModule::~ScriptModule";
constexpr const char* kRegisterPlace = "Plugin::ScriptModuleService::registerPlugin";
constexpr const char* kCallPlace = "Plugin::ScriptModuleService::callFunction";
// What one call may hand back in all (values and table fields): past it the call fails.
constexpr std::size_t kMaxResultItems = std::size_t{1} << 20;

// The module's key from a path: no folder, no extension.
std::string moduleName(const std::string& path) {
    // expandVariable changes its argument in place, so it works on a copy.
    std::string expanded = path;
    System::FileName::expandVariable(expanded);
    return System::FileName::getBaseName(expanded);
}

// The part after the last '/': "a/b.mod2" gives "b.mod2", and a path without a slash comes back
// whole.
std::string fileName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ---- the call state of one module function call ----

// A result kept until the module returns: a value, or a table whose fields are items[begin, begin+count).
struct Result {
    // Table is for whole results only; the fields of one table share a single scalar kind, held in
    // fieldKind.
    enum Kind : uint8_t { Integer, Number, String, Data, Boolean, Table };
    Kind kind = Number;
    Kind fieldKind = Number; // tables
    bool keyed = false;      // tables: fields by key, else elements 1 .. count
    double number = 0;
    void* data = nullptr;
    std::size_t begin = 0, count = 0; // string bytes in text, or the table's items
};
// One table field. Strings are offsets into CallState::text, not pointers, because text may move
// as it grows.
struct Item {
    double number = 0;
    std::size_t key = 0, keyLength = 0;
    std::size_t value = 0, valueLength = 0;
};

// Arguments are read live from the Lua stack, while results are copied here until the function is
// done.
struct CallState {
    const LuaModule* lua = nullptr;
    Lua::lua_State* L = nullptr;
    int arguments = 0;
    std::vector<Result> results;
    std::vector<Item> items;
    std::string text; // the bytes of result strings and keys
    std::string error;
    bool hasError = false;

    void reset(const LuaModule& module, Lua::lua_State* state) {
        lua = &module;
        L = state;
        // Taken before a reader pushes anything, so values pushed later never count as arguments.
        arguments = module.lua_gettop(state);
        // Clearing normally keeps the capacity, so repeated calls at the same depth rarely
        // allocate.
        results.clear();
        items.clear();
        text.clear();
        error.clear();
        hasError = false;
    }
    // The Lua index of argument `index`, or 0 outside the call's arguments.
    int argument(int32_t index) const { return index >= 0 && index < arguments ? index + 1 : 0; }
    // Copies the bytes to the end of text and gives their offset: with "ab" kept already, "xyz"
    // gets offset 2 and length 3. Null is kept as an empty string, and a string ends at its first
    // zero byte.
    std::size_t keep(const char* value, std::size_t& length) {
        const std::size_t at = text.size();
        length = value != nullptr ? std::strlen(value) : 0;
        text.append(value != nullptr ? value : "", length);
        return at;
    }
    // Counts tables, their fields and plain results together, so a table of three fields costs 4.
    // An error that is already set keeps its message.
    bool room(std::size_t more) {
        if (items.size() + results.size() + more <= kMaxResultItems)
            return true;
        if (!hasError) {
            hasError = true;
            error = "too many results";
        }
        return false;
    }
};

// The calls of this thread, innermost last; states are kept for reuse.
thread_local std::vector<std::unique_ptr<CallState>> callStates;
// The number of calls under way, not the size of callStates: states above it are idle and wait for
// the next nested call.
thread_local std::size_t callDepth = 0;

CallState* current() {
    return callDepth > 0 ? callStates[callDepth - 1].get() : nullptr;
}

// A host function used while no module call is active on this thread has no stack to read and
// gives the fallback.
template <class R, class F> R read(F&& body, R fallback = R()) {
    CallState* call = current();
    if (call == nullptr)
        return fallback;
    return hostBoundary(kCallPlace, [&] { return body(*call); }, fallback);
}
// The counterpart of read for results and errors: outside a call the value is dropped.
template <class F> void write(F&& body) {
    CallState* call = current();
    if (call == nullptr)
        return;
    hostBoundary(kCallPlace, [&] { body(*call); });
}

// Pushes the field `key` of table argument `index` and gives its stack index, or 0 (nothing pushed)
// when the argument is not a table. Raw: no metamethod runs inside module code.
int pushField(CallState& c, int32_t index, const char* key) {
    const int at = c.argument(index);
    // The two slots are asked for because earlier string reads may have left values on the stack.
    // Failing here leaves the stack as it was.
    if (at == 0 || key == nullptr || c.lua->lua_type(c.L, at) != Lua::LUA_TTABLE || !c.lua->lua_checkstack(c.L, 2))
        return 0;
    c.lua->lua_pushstring(c.L, key);
    // lua_rawget replaces the key with the value, so one slot stays in use. A missing key leaves
    // nil, which the pop functions turn into 0, false or null.
    c.lua->lua_rawget(c.L, at);
    // Callers test this only for zero and read the field at index -1.
    return 1;
}
int pushElement(CallState& c, int32_t index, int32_t element) {
    const int at = c.argument(index);
    // Modules count elements from 0 and Lua from 1, so element 0 reads t[1]. INT_MAX is turned
    // away because adding 1 would overflow.
    if (at == 0 || element < 0 || element == INT_MAX || c.lua->lua_type(c.L, at) != Lua::LUA_TTABLE ||
        !c.lua->lua_checkstack(c.L, 1))
        return 0;
    c.lua->lua_rawgeti(c.L, at, element + 1);
    return 1;
}
// The value on top as the reader's type; pops it.
int32_t popInt(CallState& c) {
    const auto value = static_cast<int32_t>(c.lua->lua_tointeger(c.L, -1));
    // Setting the top to -2 removes exactly one value, the field that was pushed.
    c.lua->lua_settop(c.L, -2);
    return value;
}
double popDouble(CallState& c) {
    const double value = c.lua->lua_tonumber(c.L, -1);
    c.lua->lua_settop(c.L, -2);
    return value;
}
bool popBoolean(CallState& c) {
    const bool value = c.lua->lua_toboolean(c.L, -1) != 0;
    c.lua->lua_settop(c.L, -2);
    return value;
}
// A string field stays alive in its table after the pop; a number's new text stays on the stack until
// the call ends, so that the pointer holds for the whole call.
const char* popString(CallState& c) {
    const int type = c.lua->lua_type(c.L, -1);
    // lua_tolstring turns the number into a string in its stack slot; the table keeps its number.
    // This path does not pop, and dispatch clears the slot after the call.
    if (type == Lua::LUA_TNUMBER)
        return c.lua->lua_tolstring(c.L, -1, nullptr);
    const char* value = type == Lua::LUA_TSTRING ? c.lua->lua_tolstring(c.L, -1, nullptr) : nullptr;
    c.lua->lua_settop(c.L, -2);
    return value;
}

// One double serves the three scalar kinds: it holds every int32_t exactly, and a boolean comes as
// 1 or 0.
void pushValue(Result::Kind kind, double number) {
    write([&](CallState& c) {
        if (!c.room(1))
            return;
        Result result;
        result.kind = kind;
        result.number = number;
        c.results.push_back(result);
    });
}

// Copies a whole array into items. A negative count or null values gives an empty table, which is
// still one result.
template <class Value> void pushTable(const char** keys, const Value* values, int32_t count, Result::Kind kind) {
    write([&](CallState& c) {
        const std::size_t n = count > 0 ? static_cast<std::size_t>(count) : 0;
        // Checked before anything is stored, so a refused table leaves no stray items behind. The
        // extra 1 is the table itself.
        if (!c.room(n + 1))
            return;
        Result result;
        result.kind = Result::Table;
        result.fieldKind = kind;
        result.keyed = keys != nullptr;
        // The table's fields lie side by side from here: after a table of 3 fields, the next one
        // begins at 3.
        result.begin = c.items.size();
        result.count = values != nullptr ? n : 0;
        for (std::size_t i = 0; i < result.count; ++i) {
            Item item;
            if (keys != nullptr)
                item.key = c.keep(keys[i], item.keyLength);
            // String bytes are copied at once, so the module may reuse its buffers as soon as the
            // host function returns.
            if constexpr (std::is_same_v<Value, const char*>)
                item.value = c.keep(values[i], item.valueLength);
            else
                item.number = static_cast<double>(values[i]);
            c.items.push_back(item);
        }
        c.results.push_back(result);
    });
}

// Filled by position: the order of these functions must match the members of
// SCRIPT_MODULE_HOST_TABLE. The lambdas capture nothing, which lets them become plain function
// pointers.
SCRIPT_MODULE_HOST_TABLE hostTable = {
    [] { return read<int32_t>([](CallState& c) { return c.arguments; }); },
    [](int32_t index) {
        return read<int32_t>([&](CallState& c) {
            // Argument numbers start at 0, so index 0 reads Lua index 1. An index outside the call
            // gives 0 here, not an error.
            const int at = c.argument(index);
            return at == 0 ? 0 : static_cast<int32_t>(c.lua->lua_tointeger(c.L, at));
        });
    },
    [](int32_t index) {
        return read<double>([&](CallState& c) {
            const int at = c.argument(index);
            return at == 0 ? 0.0 : c.lua->lua_tonumber(c.L, at);
        });
    },
    [](int32_t index) {
        return read<const char*>([&](CallState& c) -> const char* {
            const int at = c.argument(index);
            if (at == 0)
                return nullptr;
            // A number is turned into a string in its own argument slot. The pointer holds while
            // that slot does, and a later type check of this argument sees a string.
            const int type = c.lua->lua_type(c.L, at);
            return type == Lua::LUA_TSTRING || type == Lua::LUA_TNUMBER ? c.lua->lua_tolstring(c.L, at, nullptr)
                                                                         : nullptr;
        });
    },
    [](int32_t index) {
        return read<void*>([&](CallState& c) {
            const int at = c.argument(index);
            return at == 0 ? nullptr : c.lua->lua_touserdata(c.L, at);
        });
    },
    [](int32_t index, const char* key) {
        // The pop runs only after a successful push; popping after a failed one would take an
        // argument off the stack.
        return read<int32_t>([&](CallState& c) { return pushField(c, index, key) ? popInt(c) : 0; });
    },
    [](int32_t index, const char* key) {
        return read<double>([&](CallState& c) { return pushField(c, index, key) ? popDouble(c) : 0.0; });
    },
    [](int32_t index, const char* key) {
        return read<const char*>(
            [&](CallState& c) { return pushField(c, index, key) ? popString(c) : nullptr; });
    },
    [](int32_t index) {
        return read<int32_t>([&](CallState& c) {
            const int at = c.argument(index);
            if (at == 0 || c.lua->lua_type(c.L, at) != Lua::LUA_TTABLE)
                return 0;
            // The raw length, without metamethods. It is cut to INT_MAX because the module
            // receives an int32_t.
            const std::size_t length = c.lua->lua_objlen(c.L, at);
            return static_cast<int32_t>(std::min<std::size_t>(length, INT_MAX));
        });
    },
    [](int32_t index, int32_t element) {
        return read<int32_t>([&](CallState& c) { return pushElement(c, index, element) ? popInt(c) : 0; });
    },
    [](int32_t index, int32_t element) {
        return read<double>(
            [&](CallState& c) { return pushElement(c, index, element) ? popDouble(c) : 0.0; });
    },
    [](int32_t index, int32_t element) {
        return read<const char*>(
            [&](CallState& c) { return pushElement(c, index, element) ? popString(c) : nullptr; });
    },
    [](int32_t value) { pushValue(Result::Integer, value); },
    [](double value) { pushValue(Result::Number, value); },
    [](const char* value) {
        write([&](CallState& c) {
            if (!c.room(1))
                return;
            Result result;
            result.kind = Result::String;
            // keep() also writes the length into result.count, which pushResults uses as the byte
            // count.
            result.begin = c.keep(value, result.count);
            c.results.push_back(result);
        });
    },
    [](void* value) {
        write([&](CallState& c) {
            if (!c.room(1))
                return;
            Result result;
            result.kind = Result::Data;
            // Only the pointer is kept. The script gets it as light userdata, so Lua neither owns
            // nor frees what it points at.
            result.data = value;
            c.results.push_back(result);
        });
    },
    [](const char** keys, int32_t* values, int32_t count) {
        // With null keys the count becomes 0, so the script gets an empty table and not an array
        // of the values.
        pushTable<int32_t>(keys, values, keys != nullptr ? count : 0, Result::Integer);
    },
    [](const char** keys, double* values, int32_t count) {
        pushTable<double>(keys, values, keys != nullptr ? count : 0, Result::Number);
    },
    [](const char** keys, const char** values, int32_t count) {
        pushTable<const char*>(keys, values, keys != nullptr ? count : 0, Result::String);
    },
    [](int32_t* values, int32_t count) { pushTable<int32_t>(nullptr, values, count, Result::Integer); },
    [](double* values, int32_t count) { pushTable<double>(nullptr, values, count, Result::Number); },
    [](const char** values, int32_t count) { pushTable<const char*>(nullptr, values, count, Result::String); },
    [](const char* message) {
        write([&](CallState& c) {
            // Unlike room(), this replaces an earlier message, so the last one set is raised.
            // Results already kept are then not pushed.
            c.hasError = true;
            c.error.assign(message != nullptr ? message : "");
        });
    },
    [](int32_t index) {
        return read<bool>([&](CallState& c) {
            // Lua's own truth test: only nil and false are false, so the number 0 and an empty
            // string give true.
            const int at = c.argument(index);
            return at != 0 && c.lua->lua_toboolean(c.L, at) != 0;
        });
    },
    [](bool value) { pushValue(Result::Boolean, value ? 1 : 0); },
    [](int32_t index, const char* key) {
        return read<bool>([&](CallState& c) { return pushField(c, index, key) ? popBoolean(c) : false; });
    },
};

// The offset and length matter for strings only; the other kinds use number.
void pushScalar(CallState& c, Result::Kind kind, double number, std::size_t at, std::size_t length) {
    const LuaModule& l = *c.lua;
    switch (kind) {
    case Result::Integer:
        l.lua_pushinteger(c.L, static_cast<Lua::lua_Integer>(number));
        break;
    case Result::Boolean:
        l.lua_pushboolean(c.L, number != 0);
        break;
    case Result::String:
        l.lua_pushlstring(c.L, c.text.data() + at, length);
        break;
    default:
        l.lua_pushnumber(c.L, number);
        break;
    }
}

// Pushes the kept results; false when the stack cannot hold them.
bool pushResults(CallState& c) {
    const LuaModule& l = *c.lua;
    // Room is made for all results at once. The extra slots cover the value and key that lie above
    // a table while it is filled.
    if (c.results.size() > INT_MAX - 8 || !l.lua_checkstack(c.L, static_cast<int>(c.results.size()) + 3))
        return false;
    for (const Result& result : c.results) {
        switch (result.kind) {
        case Result::Data:
            l.lua_pushlightuserdata(c.L, result.data);
            break;
        case Result::Table: {
            const int n = static_cast<int>(result.count);
            // Sized for its fields up front, in the array part or the hash part, so that filling
            // it need not grow it step by step.
            l.lua_createtable(c.L, result.keyed ? 0 : n, result.keyed ? n : 0);
            for (std::size_t i = 0; i < result.count; ++i) {
                const Item& item = c.items[result.begin + i];
                pushScalar(c, result.fieldKind, item.number, item.value, item.valueLength);
                if (result.keyed) {
                    l.lua_pushlstring(c.L, c.text.data() + item.key, item.keyLength);
                    // lua_rawset wants the key below the value. The value was pushed first, so the
                    // key is moved under it, with the table then at -3.
                    l.lua_insert(c.L, -2);
                    l.lua_rawset(c.L, -3);
                } else {
                    // Item 0 becomes element 1. The call pops the value and leaves the table on
                    // top for the next item.
                    l.lua_rawseti(c.L, -2, static_cast<int>(i + 1));
                }
            }
            break;
        }
        default:
            pushScalar(c, result.kind, result.number, result.begin, result.count);
            break;
        }
    }
    return true;
}

// Counts a call for as long as it lives, so the depth also drops when an exception leaves the
// module.
struct Depth {
    Depth() { ++callDepth; }
    ~Depth() { --callDepth; }
};

// The C function behind every module function: upvalue 1 the entry, 2 the module.
int dispatch(Lua::lua_State* L) {
    LuaInstance* run = LuaInstance::current();
    const LuaModule* lua = getCurrentModule();
    // Without a module there is no luaL_error to call either, so the function just returns no
    // values.
    if (run == nullptr || lua == nullptr)
        return 0;
    auto* entry = static_cast<SCRIPT_MODULE_ENTRY*>(lua->lua_touserdata(L, Lua::lua_upvalueindex(1)));
    auto* module = static_cast<const ScriptModule*>(lua->lua_touserdata(L, Lua::lua_upvalueindex(2)));
    if (entry == nullptr || entry->func == nullptr || module == nullptr)
        return lua->luaL_error(L, "undefine function");
    // Failures are only noted inside the block below and raised after it. luaL_error does not
    // return, so Depth must have counted down and the catch block must have ended by then.
    bool failed = false;
    int results = 0;
    {
        try {
            // Adds a state when this depth is reached for the first time. The states are held by
            // pointer, so a nested call that grows the vector does not move the one an outer call
            // is using.
            if (callStates.size() <= callDepth)
                callStates.push_back(std::make_unique<CallState>());
            Depth depth;
            // Depth has already counted this call: the first one on a thread makes it 1 and uses
            // slot 0.
            CallState& call = *callStates[callDepth - 1];
            call.reset(*lua, L);
            guardedCall([&] { entry->func(&hostTable); }, "(void (*)(SCRIPT_MODULE_HOST_TABLE*))func", kCallPlace,
                        module->name);
            if (call.hasError) {
                // Copied out of the CallState, since the error is raised after this call has given
                // that state up.
                Script::errorText = call.error;
                failed = true;
            } else {
                // Drops whatever the readers left above the arguments, such as number texts from
                // popString, so that the results alone lie on top.
                lua->lua_settop(L, call.arguments);
                if (!pushResults(call)) {
                    Script::errorText = "stack overflow";
                    failed = true;
                }
                results = static_cast<int>(call.results.size());
            }
        } catch (const std::exception& exception) {
            // A crash or an exception out of the module: the run fails and its state is not reused.
            run->markFaulted();
            // The Lua error carries only text, so the exception itself is handed to the instance
            // before the catch block ends.
            run->setHostException(std::current_exception());
            Script::errorText = exception.what();
            failed = true;
        }
    }
    // The message goes through "%s", so a percent sign in it is not taken for a format.
    if (failed)
        return lua->luaL_error(L, "%s", Script::errorText.c_str());
    // Tells Lua how many values on top of the stack are results; the arguments below them are
    // discarded.
    return results;
}

} // namespace

SCRIPT_MODULE_HOST_TABLE* getScriptModuleHostTable() {
    return &hostTable;
}

// ---- modules ----

ScriptModule::ScriptModule(const std::string& path) {
    // Loaded first and kept as a member, because the table and the functions it lists live in the
    // loaded module.
    module_ = std::make_unique<PluginModule>(path, kModulePlace, kUnloadPlace);
    auto* table = static_cast<const SCRIPT_MODULE_TABLE*>(
        module_->callEntryPoint("GetScriptModuleTable", "(SCRIPT_MODULE_TABLE * (*)())proc"));
    initializeScriptModule(table, path);
}

ScriptModule::ScriptModule(const SCRIPT_MODULE_TABLE* table, const std::string& name) {
    // Nothing is loaded here, so module_ stays empty and the table's functions must remain
    // callable for as long as this object is used.
    initializeScriptModule(table, name);
}

ScriptModule::~ScriptModule() = default;

void ScriptModule::initializeScriptModule(const SCRIPT_MODULE_TABLE* table, const std::string& path) {
    if (table == nullptr)
        throw System::Exception::fromMessage(kModulePlace, "no script module table.");
    name = moduleName(path);
    // The table is module memory, so reading it is guarded in the same way as calling the module's
    // functions.
    guardedCall(
        [&] {
            information = readPluginText(table->information);
            // The list ends at the first entry without a name. A null list gives a module with no
            // functions.
            for (const SCRIPT_MODULE_ENTRY* entry = table->functions; entry != nullptr && entry->name != nullptr;
                 ++entry) {
                // Entries and names are added in pairs, so one index fits both vectors;
                // pushScriptModule relies on that.
                functions.push_back(*entry);
                functionNames.push_back(readPluginText(entry->name));
            }
        },
        "initializeScriptModule", kModulePlace, path);
}

// ---- the service ----

ScriptModuleService::ScriptModuleService() : ScriptModuleService(System::FileName("%Script%").str()) {}

ScriptModuleService::ScriptModuleService(const std::string& folder) {
    ModuleTrust* trust = ModuleTrust::Get();
    // Without a ModuleTrust object no file can be checked, so none is registered.
    if (trust == nullptr)
        return;
    // Files directly in the folder come before those in subfolders, which decides who keeps a name
    // that occurs twice.
    for (const System::File::FileInfo& file : System::File::findFiles(folder + "/*.mod2")) {
        if (trust->checkTrust(fileName(file.path), ModuleTrust::kScriptFile))
            registerPlugin(file.path);
    }
    // Goes exactly one level down; deeper folders are not searched.
    for (const System::File::FileInfo& sub : System::File::findFolders(folder + "/*")) {
        for (const System::File::FileInfo& file : System::File::findFiles(folder + "/" + sub.path + "/*.mod2")) {
            // The file is checked under its folder and name joined by a backslash, such as
            // "tools\a.mod2", while the search itself uses '/'.
            if (trust->checkTrust(sub.path + "\\" + fileName(file.path),
                                  ModuleTrust::kScriptFile))
                registerPlugin(file.path);
        }
    }
}

ScriptModuleService::~ScriptModuleService() = default;

// Shared by both registerPlugin forms; make does the loading. A module that fails is reported and
// left out, and the caller goes on with the next one.
template <class Make> void ScriptModuleService::registerModule(Make&& make) {
    std::shared_ptr<ScriptModule> module;
    try {
        module = make();
    } catch (const std::exception& exception) {
        Dialog::showError("Failed to register script module.\n\n%s", exception.what());
        return;
    }
    // The name and the bare pointer are taken before the module is moved into the map.
    const std::string name = module->name;
    ScriptModule* registered = module.get();
    // emplace leaves an existing entry alone, so the first module of a name stays. The key has no
    // folder or extension, so "a.mod2" and "tools/a.mod2" collide.
    if (!modules_.emplace(name, std::move(module)).second) {
        Dialog::showError("Failed to register script module. [%s]\n\n%s", name.c_str(),
                          "Duplicate effects with the same key exist.");
        return;
    }
    // Keeps the order of registration next to the map. These pointers own nothing; modules_ keeps
    // the modules alive.
    order_.push_back(registered);
    System::Log::info(kRegisterPlace, "register script module [%s]", name.c_str());
}

void ScriptModuleService::registerPlugin(const std::string& path) {
    registerModule([&] { return std::make_shared<ScriptModule>(path); });
}

void ScriptModuleService::registerPlugin(const SCRIPT_MODULE_TABLE* table, const std::string& name) {
    registerModule([&] { return std::make_shared<ScriptModule>(table, name); });
}

// The name must match the key exactly. Null means that no such module is registered.
const ScriptModule* ScriptModuleService::findModule(std::string_view name) const {
    const auto found = modules_.find(std::string(name));
    return found != modules_.end() ? found->second.get() : nullptr;
}

int pushScriptModule(const LuaModule& lua, Lua::lua_State* state, std::string_view name) {
    const ScriptModuleService* service = ScriptModuleService::Get();
    const ScriptModule* module = service != nullptr ? service->findModule(name) : nullptr;
    // Thrown as a C++ exception, not raised as a Lua error, and before anything is pushed, so the
    // caller finds its stack unchanged.
    if (module == nullptr)
        throw Script::ScriptError("module not found");
    // The table and the two upvalues take three slots at the same time.
    lua.luaL_checkstack(state, 4, "module");
    lua.lua_createtable(state, 0, static_cast<int>(module->functions.size()));
    for (std::size_t i = 0; i < module->functions.size(); ++i) {
        // The closure holds bare pointers to the entry and the module. Changing the functions
        // vector or freeing the module would leave them dangling in each state that still has the
        // table.
        lua.lua_pushlightuserdata(state, const_cast<SCRIPT_MODULE_ENTRY*>(&module->functions[i]));
        lua.lua_pushlightuserdata(state, const_cast<ScriptModule*>(module));
        // Takes both upvalues off the stack and leaves the closure, which lua_setfield then stores
        // and pops. If a name occurs twice, the later function replaces the earlier one.
        lua.lua_pushcclosure(state, dispatch, 2);
        lua.lua_setfield(state, -2, module->functionNames[i].c_str());
    }
    return 1;
}

} // namespace Plugin
