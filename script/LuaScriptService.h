#pragma once

// The script service: the two Lua languages ("lua" and "luaJIT", the default) and the number fields'
// expressions. Made once at start-up; nothing loads a library before the first run, so a missing
// library fails runs, not start-up.
//
// Threads: the language map is written in the constructor only; findScriptPlugin and executeCalc may be
// called from any thread.

#include "core/app/Singleton.h"
#include "script/LuaBase.h"

#include <memory>
#include <string>
#include <unordered_map>

namespace Plugin {

class LuaScriptService final : public ScriptService, public System::SingletonAccess<LuaScriptService> {
public:
    // Registers both languages and installs itself as the script service.
    LuaScriptService();
    ~LuaScriptService() override;

    std::shared_ptr<ScriptPlugin> findScriptPlugin(const char* name) override;
    // The text as a Lua expression in the default language ("return " in front); throws when it does
    // not compile or run ("loadstring failed", "pcall failed").
    double executeCalc(const std::string& text);

    // Adds a language; a key already present keeps the first one.
    void registerPlugin(std::shared_ptr<LuaBase> plugin);

private:
    std::unordered_map<std::string, std::shared_ptr<LuaBase>> plugins_;
    std::shared_ptr<LuaBase> default_;
};

} // namespace Plugin
