#pragma once

// The Lua 5.1 C API as both script libraries export it, declared here because neither library is linked:
// each is opened at run time and every call goes through its LuaModule entry table.

#include <cstddef>

namespace Lua {

struct lua_State;
struct lua_Debug;

using lua_CFunction = int (*)(lua_State*);
using lua_Alloc = void* (*)(void* ud, void* ptr, std::size_t osize, std::size_t nsize);
using lua_Hook = void (*)(lua_State*, lua_Debug*);
using lua_Number = double;
using lua_Integer = std::ptrdiff_t;

struct luaL_Reg {
    const char* name;
    lua_CFunction func;
};

constexpr int LUA_REGISTRYINDEX = -10000;
constexpr int LUA_GLOBALSINDEX = -10002;
constexpr int LUA_MULTRET = -1;
constexpr int lua_upvalueindex(int i) {
    return LUA_GLOBALSINDEX - i;
}

constexpr int LUA_TNONE = -1;
constexpr int LUA_TNIL = 0;
constexpr int LUA_TBOOLEAN = 1;
constexpr int LUA_TLIGHTUSERDATA = 2;
constexpr int LUA_TNUMBER = 3;
constexpr int LUA_TSTRING = 4;
constexpr int LUA_TTABLE = 5;
constexpr int LUA_TFUNCTION = 6;
constexpr int LUA_TUSERDATA = 7;

constexpr int LUA_MASKCOUNT = 1 << 3;

// luaJIT_setmode: the whole engine, switched off or its traces flushed.
constexpr int LUAJIT_MODE_ENGINE = 0;
constexpr int LUAJIT_MODE_OFF = 0x0000;
constexpr int LUAJIT_MODE_FLUSH = 0x0200;

} // namespace Lua
