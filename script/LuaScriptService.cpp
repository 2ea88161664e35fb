/*
 * Keeps a map of script languages by key and hands them out by name, with an empty or null name
 * standing for the default. The constructor fills the map, picks the default from it and only then
 * installs the object as the current script service, so lookups through the service find it
 * complete.
 */
#include "script/LuaScriptService.h"

#include "core/log/Exception.h"
#include "core/log/Log.h"

namespace Plugin {

LuaScriptService::LuaScriptService() {
    registerPlugin(std::make_shared<LuaScript>());
    registerPlugin(std::make_shared<LuaJitScript>());
    // If the key is absent, default_ stays null: findScriptPlugin then returns null for an empty
    // name, and executeCalc throws.
    auto found = plugins_.find("luaJIT");
    if (found != plugins_.end())
        default_ = found->second;
    install(this);
    keepTrustedModules();
}

LuaScriptService::~LuaScriptService() {
    // Another service may have been installed since; that one must stay in place.
    if (ScriptService::Get() == this)
        install(nullptr);
}

void LuaScriptService::registerPlugin(std::shared_ptr<LuaBase> plugin) {
    System::Log::info("Plugin::ScriptService::registerPlugin", "register script plugin [%s]",
                      plugin->displayName.c_str());
    plugins_.try_emplace(plugin->key, std::move(plugin));
}

std::shared_ptr<ScriptPlugin> LuaScriptService::findScriptPlugin(const char* name) {
    if (name == nullptr || *name == '\0')
        return default_;
    auto found = plugins_.find(name);
    if (found == plugins_.end())
        throw System::Exception::fromMessage("Plugin::ScriptService::findScriptPlugin",
                                             "not found script plugin.", name);
    return found->second;
}

double LuaScriptService::executeCalc(const std::string& text) {
    if (!default_)
        throw System::Exception::fromMessage("Plugin::ScriptService::executeCalc",
                                             "no default script plugin.");
    // The prefix turns an expression into a chunk that yields its value: "1+2" runs as "return
    // 1+2".
    return default_->executeScript("return " + text);
}

} // namespace Plugin
