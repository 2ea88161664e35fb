#include "plugin/ModuleTrust.h"

#include <atomic>

namespace Plugin {
namespace {

std::atomic<ModuleTrust*> installedTrust{nullptr};

} // namespace

ModuleTrust* ModuleTrust::Get() {
    return installedTrust.load(std::memory_order_acquire);
}

void ModuleTrust::install(ModuleTrust* trust) {
    installedTrust.store(trust, std::memory_order_release);
}

} // namespace Plugin
