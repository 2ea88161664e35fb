#pragma once

// Movements written as scripts ("*.tra2", legacy "*.tra"). The header directives set the movement's
// options ("--twopoint", "--speed:1,0", "--param:周期,15", "--timecontrol") and its language, label and
// information text; getValue runs the script through the script service.
//
// A script that fails, or a movement evaluated while no script service or language is there, gives 0
// and one warning per evaluation: script failures never reach the renderer.
//
// Threads: built and reloaded on the main thread (a reload holds the edit lock exclusively); getValue
// runs on render threads and the main thread at once and changes nothing in the movement.

#include "effect/movement/MovementBase.h"
#include "effect/script/ScriptFileParser.h"
#include "effect/script/ScriptService.h"

#include <memory>
#include <string>

namespace Effect {

class ScriptMovement final : public MovementBase, public Plugin::ScriptInstance, public ScriptFileParser {
public:
    explicit ScriptMovement(const std::string& movementName);

    // Takes the section's text and the file's folder.
    void setScript(ScriptSection section, const std::string& scriptFolder);
    // A changed text for a registered movement; nothing else changes.
    void reloadScript(ScriptSection section) { scriptText = std::move(section.text); }
    // Reads the header directives. `label` receives a "--label" text (may be null); `language` names the
    // language when no "--script" does (null: the default language).
    void makeScriptParams(std::string* label, const char* language);

    double getValue(const EffectItemNumber& item, const Render::SectionTime& time,
                    const VideoContext& context) const override;

    std::string information;
    std::string folder;
    std::string scriptText;
    std::shared_ptr<Plugin::ScriptPlugin> scriptPlugin; // null while no script service resolved it
    std::string scriptPluginName;

private:
    ScriptMovement(std::unique_ptr<const std::string> nameText);

    std::unique_ptr<const std::string> nameText_; // what `name` points at
};

} // namespace Effect
