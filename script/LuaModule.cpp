/*
 * Loads and unloads one Lua library behind a single mutex. loadModule opens the file, resolves
 * each required symbol into its pointer and only then raises the loaded flag. A missing symbol and
 * freeModule both end in clear(), which brings the object back to its unloaded state, ready for
 * another load.
 */
#include "script/LuaModule.h"

#include "core/log/Exception.h"
#include "core/log/Log.h"

#include <dlfcn.h>

namespace Plugin {

void LuaModule::loadModule(const std::string& libraryFile) {
    if (isLoaded())
        return;
    std::lock_guard lock(mutex_);
    // Tested again under the lock, since another thread may have finished loading while this one
    // waited.
    if (isLoaded())
        return;
    constexpr const char* kPlace = "Plugin::LuaModule::loadModule";
    System::Log::info(kPlace, "load script module [%s]", libraryFile.c_str());
    handle_ = dlopen(libraryFile.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* reason = dlerror();
        throw System::Exception::fromLibraryError("dlopen", kPlace, 0, reason != nullptr ? reason : "");
    }
// clear() runs before the throw, so entries already resolved don't outlive the closed handle. The
// error text is the symbol's name, not dlerror().
#define TAVRIN2_LUA_LOOKUP(name, result, args)                                                               \
    name = reinterpret_cast<result(*) args>(dlsym(handle_, #name));                                          \
    if (name == nullptr) {                                                                                   \
        clear();                                                                                             \
        throw System::Exception::fromLibraryError("dlsym", kPlace, 0, #name);                                \
    }
    TAVRIN2_LUA_ENTRIES(TAVRIN2_LUA_LOOKUP)
#undef TAVRIN2_LUA_LOOKUP
    luaJIT_setmode = reinterpret_cast<int (*)(Lua::lua_State*, int, int)>(dlsym(handle_, "luaJIT_setmode"));
    // Stored last: the release makes the pointers above visible to a thread whose isLoaded()
    // returns true.
    loaded_.store(true, std::memory_order_release);
}

void LuaModule::freeModule() {
    std::lock_guard lock(mutex_);
    if (handle_ == nullptr)
        return;
    System::Log::info("Plugin::LuaModule::freeModule", "free script module");
    clear();
}

void LuaModule::clear() {
    // Lowered first, so that new callers turn away before the pointers go null and the library is
    // closed.
    loaded_.store(false, std::memory_order_release);
#define TAVRIN2_LUA_RESET(name, result, args) name = nullptr;
    TAVRIN2_LUA_ENTRIES(TAVRIN2_LUA_RESET)
#undef TAVRIN2_LUA_RESET
    luaJIT_setmode = nullptr;
    if (handle_ != nullptr)
        dlclose(handle_);
    handle_ = nullptr;
}

} // namespace Plugin
