#include "effect/script/ScriptService.h"

#include <atomic>

namespace Plugin {
namespace {

std::atomic<ScriptService*> installedService{nullptr};

} // namespace

ScriptService* ScriptService::Get() {
    return installedService.load(std::memory_order_acquire);
}

void ScriptService::install(ScriptService* service) {
    installedService.store(service, std::memory_order_release);
}

} // namespace Plugin
