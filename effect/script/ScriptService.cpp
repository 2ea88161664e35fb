/*
 * Holds the one installed script service and the default behaviour of plug-ins without effect
 * scripts, which throw when asked to make or run one.
 */
#include "effect/script/ScriptService.h"

#include <atomic>
#include <stdexcept>

namespace Plugin {
namespace {

// The release store in install pairs with the acquire load in Get, so a thread that sees the
// pointer also sees the finished service.
std::atomic<ScriptService*> installedService{nullptr};

} // namespace

void ScriptPluginInstance::executeEffect(std::string_view) {
    throw std::runtime_error("not implement.");
}

const std::string& ScriptPluginInstance::getMessage() const {
    static const std::string none;
    return none;
}

std::unique_ptr<ScriptPluginInstance> ScriptPlugin::createEffectInstance(Effect::EffectBase&,
                                                                         Render::RenderVideoTarget&) {
    throw std::runtime_error("not implement.");
}

ScriptService* ScriptService::Get() {
    return installedService.load(std::memory_order_acquire);
}

void ScriptService::install(ScriptService* service) {
    installedService.store(service, std::memory_order_release);
}

} // namespace Plugin
