/*
 * Turns a Lua shared library into a table of typed function pointers, built from one macro list so
 * that the fields, their lookup and their reset stay in step. loadModule fills the table and then
 * raises the loaded flag, which isLoaded reads without the mutex; freeModule or the destructor
 * takes it all down again. A caller must see isLoaded return true before it calls through an
 * entry. Lua states made through the table must be closed before the module is freed, because the
 * code that runs them lives in the library.
 */
#pragma once

// One Lua library opened at run time (dlopen with RTLD_LOCAL, never linked) and its table of entry
// points, looked up per handle. Every Lua call of the script runtime goes through the table of the
// library that runs the current script.
//
// A failed load is undone: the handle is closed and the table cleared, so the next run tries again.
// Threads: loadModule and freeModule are serialised by the module's own mutex; the table is read only
// once loaded.

#include "script/LuaApi.h"

#include <atomic>
#include <mutex>
#include <string>

namespace Plugin {

// name, result, arguments: the entries every library must export, in lookup order.
#define TAVRIN2_LUA_ENTRIES(X)                                                                               \
    X(luaL_checknumber, Lua::lua_Number, (Lua::lua_State*, int))                                             \
    X(luaL_checkinteger, Lua::lua_Integer, (Lua::lua_State*, int))                                           \
    X(luaL_checklstring, const char*, (Lua::lua_State*, int, std::size_t*))                                  \
    X(lua_pcall, int, (Lua::lua_State*, int, int, int))                                                      \
    X(lua_tolstring, const char*, (Lua::lua_State*, int, std::size_t*))                                      \
    X(luaL_loadstring, int, (Lua::lua_State*, const char*))                                                  \
    X(lua_settop, void, (Lua::lua_State*, int))                                                              \
    X(luaL_register, void, (Lua::lua_State*, const char*, const Lua::luaL_Reg*))                             \
    X(luaL_openlibs, void, (Lua::lua_State*))                                                                \
    X(luaL_newstate, Lua::lua_State*, ())                                                                    \
    X(lua_close, void, (Lua::lua_State*))                                                                    \
    X(lua_pushnumber, void, (Lua::lua_State*, Lua::lua_Number))                                              \
    X(lua_setfield, void, (Lua::lua_State*, int, const char*))                                               \
    X(lua_pushnil, void, (Lua::lua_State*))                                                                  \
    X(lua_getfield, void, (Lua::lua_State*, int, const char*))                                               \
    X(lua_tonumber, Lua::lua_Number, (Lua::lua_State*, int))                                                 \
    X(lua_tointeger, Lua::lua_Integer, (Lua::lua_State*, int))                                               \
    X(lua_pushinteger, void, (Lua::lua_State*, Lua::lua_Integer))                                            \
    X(lua_gettop, int, (Lua::lua_State*))                                                                    \
    X(lua_createtable, void, (Lua::lua_State*, int, int))                                                    \
    X(lua_pushboolean, void, (Lua::lua_State*, int))                                                         \
    X(lua_isnumber, int, (Lua::lua_State*, int))                                                             \
    X(lua_isstring, int, (Lua::lua_State*, int))                                                             \
    X(lua_sethook, int, (Lua::lua_State*, Lua::lua_Hook, int, int))                                          \
    X(luaL_error, int, (Lua::lua_State*, const char*, ...))                                                  \
    X(lua_settable, void, (Lua::lua_State*, int))                                                            \
    X(lua_type, int, (Lua::lua_State*, int))                                                                 \
    X(lua_gettable, void, (Lua::lua_State*, int))                                                            \
    X(lua_pushstring, void, (Lua::lua_State*, const char*))                                                  \
    X(lua_pushlightuserdata, void, (Lua::lua_State*, void*))                                                 \
    X(lua_touserdata, void*, (Lua::lua_State*, int))                                                         \
    X(lua_toboolean, int, (Lua::lua_State*, int))                                                            \
    X(lua_isuserdata, int, (Lua::lua_State*, int))                                                           \
    X(lua_newuserdata, void*, (Lua::lua_State*, std::size_t))                                                \
    X(lua_next, int, (Lua::lua_State*, int))                                                                 \
    X(lua_objlen, std::size_t, (Lua::lua_State*, int))                                                       \
    X(lua_rawget, void, (Lua::lua_State*, int))                                                              \
    X(lua_rawgeti, void, (Lua::lua_State*, int, int))                                                        \
    X(lua_rawseti, void, (Lua::lua_State*, int, int))                                                        \
    X(luaopen_base, int, (Lua::lua_State*))                                                                  \
    X(luaopen_math, int, (Lua::lua_State*))                                                                  \
    X(luaopen_string, int, (Lua::lua_State*))                                                                \
    X(luaopen_table, int, (Lua::lua_State*))                                                                 \
    X(lua_pushcclosure, void, (Lua::lua_State*, Lua::lua_CFunction, int))                                    \
    X(lua_call, void, (Lua::lua_State*, int, int))                                                           \
    X(lua_newstate, Lua::lua_State*, (Lua::lua_Alloc, void*))                                                \
    X(lua_gc, int, (Lua::lua_State*, int, int))                                                              \
    X(lua_pushlstring, void, (Lua::lua_State*, const char*, std::size_t))                                    \
    X(lua_pushvalue, void, (Lua::lua_State*, int))                                                           \
    X(lua_rawset, void, (Lua::lua_State*, int))                                                              \
    X(lua_setfenv, int, (Lua::lua_State*, int))                                                              \
    X(luaL_loadbuffer, int, (Lua::lua_State*, const char*, std::size_t, const char*))                        \
    X(luaL_checkstack, void, (Lua::lua_State*, int, const char*))                                            \
    X(lua_insert, void, (Lua::lua_State*, int))                                                              \
    X(lua_checkstack, int, (Lua::lua_State*, int))

// Owns the library handle. The fields bear the exported names, so module.lua_gettop(L) calls the
// function of whichever library this object opened, and two objects can hold two different
// libraries side by side.
class LuaModule {
public:
// Makes a pointer field of each row, null at first: the lua_gettop row becomes
// int(*lua_gettop)(Lua::lua_State*) = nullptr. A new row in the list also makes its symbol
// mandatory, since loadModule fails on the first one it can't find.
#define TAVRIN2_LUA_FIELD(name, result, args) result(*name) args = nullptr;
    TAVRIN2_LUA_ENTRIES(TAVRIN2_LUA_FIELD)
#undef TAVRIN2_LUA_FIELD
    // Only LuaJIT has it; null for the other library.
    int (*luaJIT_setmode)(Lua::lua_State*, int, int) = nullptr;

    // Opens nothing: all pointers stay null until loadModule succeeds.
    LuaModule() = default;
    // Does nothing when no library is open. No other thread may still be using the object or its
    // entries at this point.
    ~LuaModule() {
        freeModule();
    }
    // Not copyable, as two owners of one handle would each call dlclose for a single dlopen.
    LuaModule(const LuaModule&) = delete;
    LuaModule& operator=(const LuaModule&) = delete;

    // Opens the library and fills the table; nothing when already loaded. Throws the "dlopen" or
    // "dlsym" failure (place "Plugin::LuaModule::loadModule") and leaves the module unloaded.
    void loadModule(const std::string& libraryFile);
    // Closes the library and nulls the table under the mutex; on an unloaded module it returns at
    // once. A pointer copied out of the table earlier must not be called afterwards.
    void freeModule();
    // The acquire load pairs with the release store at the end of loadModule: a thread that sees
    // true also sees the pointers written before it. It takes no lock, so the answer holds only as
    // long as nobody calls freeModule.
    bool isLoaded() const {
        return loaded_.load(std::memory_order_acquire);
    }

private:
    // The common way back to the unloaded state, for a failed lookup and for freeModule. The
    // caller must already hold mutex_, which isn't recursive, so this must not lock it again. It
    // copes with a table that is only partly filled.
    void clear();

    // Guards handle_ and writes to the table. Calls through the table don't take it.
    std::mutex mutex_;
    // The result of dlopen, null while closed. It is set before the lookups start, so it can be
    // non-null while loaded_ is still false; that is why freeModule tests the handle and not the
    // flag.
    void* handle_ = nullptr;
    // True only once all entries of the list are resolved. luaJIT_setmode may be null even then
    // and needs its own test.
    std::atomic<bool> loaded_{false};
};

} // namespace Plugin
