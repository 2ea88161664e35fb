#pragma once

// Script modules: native libraries (".mod2" in the script folder and its direct sub-folders, or tables a
// general plug-in registers) whose functions scripts reach through obj.module. A module function never
// touches the Lua state: it reads the arguments and gives its results through the host table.
//
// The host table's readers check the argument's type before any Lua call, so nothing inside them can
// raise a Lua error through the module's frames; results are kept aside during the call and pushed by the
// dispatcher once the module has returned. Every call into a module runs under the plug-in guard: a crash
// fails the script run ("script exception: ...") and never ends the editor.
//
// Threads: the service is built and released on the main thread; lookups and module calls run inside
// script runs, under the script lock. The call state is the calling thread's and is saved around nested
// calls.

#include "core/app/Singleton.h"
#include "plugin/PluginAbi.h"
#include "script/LuaApi.h"

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Plugin {

class PluginModule;
class LuaModule;

class ScriptModule {
public:
    // Loads the library at `path` (the plug-in load sequence), then copies its table.
    explicit ScriptModule(const std::string& path);
    // A table a general plug-in offers; `name` is read as a path would be.
    ScriptModule(const SCRIPT_MODULE_TABLE* table, const std::string& name);
    ~ScriptModule();
    ScriptModule(const ScriptModule&) = delete;
    ScriptModule& operator=(const ScriptModule&) = delete;

    // The module's key: the file name without folder and extension.
    std::string name;
    std::string information;
    // The entries and their names as UTF-8, in the table's order.
    std::vector<SCRIPT_MODULE_ENTRY> functions;
    std::vector<std::string> functionNames;

private:
    void initializeScriptModule(const SCRIPT_MODULE_TABLE* table, const std::string& path);

    std::unique_ptr<PluginModule> module_;
};

class ScriptModuleService final : public System::SingletonAccess<ScriptModuleService> {
public:
    static constexpr const char* kSingletonName = "Plugin::ScriptModuleService";

    // Registers the trusted modules of "%Script%" (or of `folder`) and its direct sub-folders.
    ScriptModuleService();
    explicit ScriptModuleService(const std::string& folder);
    ~ScriptModuleService();
    ScriptModuleService(const ScriptModuleService&) = delete;
    ScriptModuleService& operator=(const ScriptModuleService&) = delete;

    // Both show a box and register nothing on failure, or when the name is taken.
    void registerPlugin(const std::string& path);
    void registerPlugin(const SCRIPT_MODULE_TABLE* table, const std::string& name);

    // The module of that exact name, or null.
    const ScriptModule* findModule(std::string_view name) const;
    // The modules in the order they were registered.
    const std::vector<const ScriptModule*>& getModuleList() const { return order_; }

private:
    template <class Make> void registerModule(Make&& make);

    std::unordered_map<std::string, std::shared_ptr<ScriptModule>> modules_;
    std::vector<const ScriptModule*> order_;
};

// The one host table of the process.
SCRIPT_MODULE_HOST_TABLE* getScriptModuleHostTable();

// obj.module: the module's functions as a new table on the stack of `state`; raises "module not found".
int pushScriptModule(const LuaModule& lua, Lua::lua_State* state, std::string_view name);

} // namespace Plugin
