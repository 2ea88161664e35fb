#pragma once

// What script effects and script movements need of the script runtime and of the module trust list.
// The runtime (Lua) and the trust list live in their own libraries and install themselves here; the
// effect code only calls these interfaces.
//
// Without an installed script service, script headers still parse (the language stays a name) but no
// script runs: a script movement's value is 0 with a warning. Without an installed trust check, every
// user script file counts as untrusted and is not registered.
//
// Threads: install and remove on the main thread while no render worker runs. findScriptPlugin runs on
// the main thread (registration); createMovementInstance and the instance's calls run on the thread that
// evaluates the movement, render workers included, so implementations must allow that.
// Ownership: the installer owns the service and the trust check; script plug-ins are shared.

#include "effect/output/VideoContext.h"
#include "plugin/ModuleTrust.h"

#include <memory>
#include <string>
#include <string_view>

namespace Effect {
class EffectBase;
class EffectItemNumber;
class ScriptMovement;
} // namespace Effect

namespace Plugin {

// One run of a script: made for one call, released afterwards.
class ScriptPluginInstance {
public:
    virtual ~ScriptPluginInstance() = default;
    // Runs a movement script and returns the number it gives. Script errors throw with their text.
    virtual double executeMovement(std::string_view scriptText) = 0;
    // Runs an effect's script (UTF-8) in the instance's effect and context. Script errors throw with
    // their text; a runtime without effect scripts throws "not implement.".
    virtual void executeEffect(std::string_view scriptText);
    // The object image the script starts with (a scene change's copy of the before frame); set before
    // executeEffect. The instance may keep it for the run only.
    virtual void setObjectImage(std::shared_ptr<Media::ResourceBuffer>) {}
    // A scene change's progress, 0 .. 1, as the script reads it ("scenechange"); set before executeEffect.
    virtual void setSceneChangeProgress(float) {}
    // The object image the script left, taken out of the instance; empty when it drew none.
    virtual std::shared_ptr<Media::ResourceBuffer> takeObjectImage() { return nullptr; }
    // What the script printed (mes), in the order printed.
    virtual const std::string& getMessage() const;
};

// A script language.
class ScriptPlugin {
public:
    virtual ~ScriptPlugin() = default;
    virtual const std::string& getName() const = 0;
    // An instance bound to one movement evaluation; the arguments outlive the instance.
    virtual std::unique_ptr<ScriptPluginInstance>
    createMovementInstance(const Effect::ScriptMovement& movement, const Effect::EffectItemNumber& item,
                           const Render::SectionTime& time, const Effect::VideoContext& context) = 0;
    // An instance bound to one run of an effect's script in a render context; both outlive it. A
    // runtime without effect scripts throws "not implement.".
    virtual std::unique_ptr<ScriptPluginInstance> createEffectInstance(Effect::EffectBase& effect,
                                                                       Render::RenderVideoTarget& target);
};

class ScriptService {
public:
    virtual ~ScriptService() = default;
    // The language of that name; null names the default language. Throws "not found script plugin."
    // for a name no language has.
    virtual std::shared_ptr<ScriptPlugin> findScriptPlugin(const char* name) = 0;

    // The installed service, or null.
    static ScriptService* Get();
    // Null removes it.
    static void install(ScriptService* service);
};

// The mixin of script effects and movements: the script service they run through (null while none).
class ScriptInstance {
public:
    ScriptInstance() : scriptService(ScriptService::Get()) {}
    ScriptService* scriptService;
};

} // namespace Plugin
