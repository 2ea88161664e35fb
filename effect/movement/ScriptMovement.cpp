/*
 * Holds a movement's script text, reads its directives into the movement's settings and runs the
 * text for each value requested. setScript has to come before makeScriptParams, which parses the
 * stored text and also resolves the script plugin that getValue needs. Both parsing and evaluation
 * catch standard exceptions and log them, so a faulty script leaves partial settings or the value
 * 0.
 */
#include "effect/movement/ScriptMovement.h"

#include "core/log/Exception.h"
#include "core/log/Log.h"
#include "core/log/StdError.h"

#include <exception>

namespace Effect {
namespace {

constexpr const char* kParamsPlace = "Effect::ScriptMovement::makeScriptParams";

// The text after the line's first ":", or empty; `skipSpaces` for the numeric directives.
std::string_view valueOf(std::string_view line, bool skipSpaces) {
    // Only the first colon separates, so "--label:a:b" yields "a:b".
    std::size_t colon = line.find(':');
    std::string_view value = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
    while (skipSpaces && !value.empty() && value.front() == ' ')
        value.remove_prefix(1);
    return value;
}

} // namespace

// The name is put on the heap first, so that its characters have a fixed address before the base
// class receives a pointer to them.
ScriptMovement::ScriptMovement(const std::string& movementName)
    : ScriptMovement(std::make_unique<const std::string>(movementName)) {}

// The base is initialised before nameText_, so it must read the parameter. Moving the unique_ptr
// afterwards transfers ownership without moving the string, and the base's pointer stays valid.
ScriptMovement::ScriptMovement(std::unique_ptr<const std::string> nameText)
    : MovementBase(nameText->c_str()), nameText_(std::move(nameText)) {}

void ScriptMovement::setScript(ScriptSection section, const std::string& scriptFolder) {
    scriptText = std::move(section.text);
    folder = scriptFolder;
}

// Parameters are appended to the existing lists, so a second call on the same movement would add
// them again.
void ScriptMovement::makeScriptParams(std::string* label, const char* language) {
    bool languageChosen = false;
    try {
        std::string_view text = scriptText;
        LineReader lines(text);
        std::string_view line;
        while (lines.next(line)) {
            // Other lines are skipped rather than ending the scan, so directives further down
            // still count.
            if (!line.starts_with("--")) {
                continue;
            } else if (line.starts_with("--twopoint")) {
                twoPointSetting = 2;
            } else if (line.starts_with("--speed")) {
                std::string_view value = valueOf(line, true);
                std::size_t comma = value.find(',');
                // "--speed:1,0" switches acceleration on and deceleration off. Without a comma the
                // whole value is the acceleration, and deceleration is off.
                accelerationSetting = System::Std::stod(value.substr(0, comma)) > 0 ? 1 : 0;
                decelerationSetting =
                    comma != std::string_view::npos && System::Std::stod(value.substr(comma + 1)) > 0 ? 1 : 0;
            } else if (line.starts_with("--param")) {
                std::string_view value = valueOf(line, true);
                std::size_t comma = value.find(',');
                if (comma == std::string_view::npos) {
                    // A parameter without a comma has a value but no name, so the two lists can
                    // differ in length.
                    defaultParams.push_back(System::Std::stod(value));
                } else {
                    // Parsed before either list grows, so a throw adds neither a name nor a value.
                    const double number = System::Std::stod(value.substr(comma + 1));
                    paramNames.emplace_back(value.substr(0, comma));
                    defaultParams.push_back(number);
                }
            } else if (line.starts_with("--timecontrol")) {
                timeControl = true;
                anchorEditable = false;
            } else if (line.starts_with("--script")) {
                scriptPluginName.assign(valueOf(line, false));
                if (Plugin::ScriptService* service = Plugin::ScriptService::Get())
                    scriptPlugin = service->findScriptPlugin(scriptPluginName.c_str());
                // Set even when no service is there to look the plugin up, so the named language
                // is not replaced by the caller's below.
                languageChosen = true;
            } else if (line.starts_with("--label")) {
                if (label != nullptr)
                    label->assign(valueOf(line, false));
            } else if (line.starts_with("--information")) {
                information.assign(valueOf(line, false));
            } else if (line.starts_with("--[[")) {
                // line is a view into text, which makes the pointer difference the line's offset;
                // 4 steps over "--[[".
                const std::size_t from = static_cast<std::size_t>(line.data() - text.data()) + 4;
                const std::size_t end = findBlockEnd(text, from);
                // An end equal to from counts as a closed block only if "]]" stands right there.
                // Otherwise nothing is skipped and the scan goes on with the next line.
                if (end != from || text.substr(from).starts_with("]]"))
                    lines.skipToLineAfter(end);
            }
        }
    } catch (const std::exception& exception) {
        // Directives read before the failing line keep their effect, and the language fallback
        // below still runs.
        System::Log::warn(kParamsPlace, "script params load faild [%s]\n%s", name, exception.what());
    }
    if (languageChosen)
        return;
    scriptPluginName = language != nullptr ? language : "";
    if (Plugin::ScriptService* service = Plugin::ScriptService::Get())
        scriptPlugin = service->findScriptPlugin(language);
}

double ScriptMovement::getValue(const EffectItemNumber& item, const Render::SectionTime& time,
                                const VideoContext& context) const {
    try {
        // Thrown inside the try, so a missing plugin takes the same path as a failing script: a
        // warning and 0.
        if (!scriptPlugin)
            throw System::Exception::fromMessage("Effect::ScriptMovement::getValue",
                                                 "not found script plugin.");
        // Each evaluation gets its own instance, released on return or throw, so simultaneous
        // calls share no instance.
        std::unique_ptr<Plugin::ScriptPluginInstance> instance =
            scriptPlugin->createMovementInstance(*this, item, time, context);
        return instance->executeMovement(scriptText);
    } catch (const std::exception& exception) {
        System::Log::warn("Effect::ScriptMovement::getValue", "script exception: %s", exception.what());
        return 0;
    }
}

} // namespace Effect
