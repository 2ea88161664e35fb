#pragma once

// What the script functions share: the call they run in and the entry that turns their failures into
// Lua errors.
//
// Every function runs through `entry`: arguments are read first with Lua's checking readers (no C++
// object is alive then, as a Lua error may skip destructors); a ScriptError becomes a Lua error with its
// text, any other exception ends the Lua call too and is thrown again after lua_pcall.

#include "script/LuaInstance.h"
#include "script/LuaModule.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

namespace Plugin::Script {

// A Lua error with this text, raised once the C++ frames are gone.
struct ScriptError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

inline thread_local std::string errorText;

struct Call {
    LuaInstance& run;
    const LuaModule& lua;
    Lua::lua_State* L;

    int top() const { return lua.lua_gettop(L); }
    double number(int index) const { return lua.luaL_checknumber(L, index); }
    int64_t integer(int index) const { return lua.luaL_checkinteger(L, index); }
    std::string_view text(int index) const {
        std::size_t length = 0;
        const char* data = lua.luaL_checklstring(L, index, &length);
        return {data, length};
    }
    int push(double value) const {
        lua.lua_pushnumber(L, value);
        return 1;
    }
    int pushInteger(int64_t value) const {
        lua.lua_pushinteger(L, static_cast<Lua::lua_Integer>(value));
        return 1;
    }
};

template <int (*F)(const Call&)> int entry(Lua::lua_State* L) {
    LuaInstance* run = LuaInstance::current();
    const LuaModule* lua = getCurrentModule();
    if (run == nullptr || lua == nullptr)
        return 0;
    bool failed = false;
    int results = 0;
    try {
        results = F(Call{*run, *lua, L});
    } catch (const ScriptError& error) {
        errorText = error.what();
        failed = true;
    } catch (const std::exception& exception) {
        run->setHostException(std::current_exception());
        errorText = exception.what();
        failed = true;
    }
    if (failed)
        return lua->luaL_error(L, "%s", errorText.c_str());
    return results;
}

// A path as a script names it: "\" as "/", absolute from "/", else from the script's folder.
inline std::string resolveScriptPath(const LuaInstance& run, std::string_view path) {
    std::string out(path);
    std::replace(out.begin(), out.end(), '\\', '/');
    if (!out.empty() && out[0] == '/')
        return out;
    return run.scriptFolder + out;
}

// The pixel, buffer and shader functions of obj (LuaPixelFunctions.cpp), registered after the others.
extern const Lua::luaL_Reg kPixelFunctions[];
// draw, drawpoly, load, setoption, getoption and module (LuaDrawFunctions.cpp).
extern const Lua::luaL_Reg kDrawFunctions[];

} // namespace Plugin::Script
