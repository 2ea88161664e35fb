#include "plugin/PluginModule.h"

#include "core/log/Exception.h"
#include "core/log/Log.h"
#include "core/text/String.h"
#include "plugin/ModuleTrust.h"
#include "plugin/PluginAbi.h"
#include "plugin/PluginGuard.h"
#include "plugin/PluginLoggerService.h"

#include <dlfcn.h>

#include <exception>

namespace Plugin {

namespace {

// The error codes of a module that does not load and of a missing export.
constexpr uint32_t kModuleNotFound = 0x8007007E;
constexpr uint32_t kProcedureNotFound = 0x8007007F;

std::string dlText() {
    const char* text = dlerror();
    return text != nullptr ? text : "unknown error";
}

} // namespace

template <class F> auto PluginModule::startCall(F function, const char* callText) {
    try {
        return timedCall(std::move(function), callText, place_, path_);
    } catch (const NotReturning&) {
        // Its code still runs on the thread left in it: the library stays mapped. Not loaded by itself
        // again until the user trusts it again.
        library_ = nullptr;
        if (ModuleTrust* trust = ModuleTrust::Get())
            trust->distrust(path_);
        throw;
    }
}

PluginModule::PluginModule(const std::string& path, const char* place, const char* unloadPlace)
    : path_(path), place_(place), unloadPlace_(unloadPlace) {
    const StartingPlugin starting;
    System::Log::info(place, "LoadLibrary: %s", path.c_str());
    dlerror();
    library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library_ == nullptr)
        throw System::Exception::fromLibraryError("dlopen", place, kModuleNotFound, dlText().c_str());
    // A failed start leaves the library loaded: its state is unknown, and its threads may still run.
    if (auto* initializeLogger = reinterpret_cast<void (*)(LOG_HANDLE*)>(symbol("InitializeLogger"))) {
        LOG_HANDLE* handle = PluginLoggerService::current().makeHandle(path);
        startCall([initializeLogger, handle] { initializeLogger(handle); },
                  "(void (*)(LOG_HANDLE*))initializeLoggerProc");
    }
    if (auto* initialize = reinterpret_cast<bool (*)(uint32_t)>(symbol("InitializePlugin"))) {
        const bool accepted = startCall([initialize] { return initialize(kPluginHostVersion); },
                                        "(bool (*)(DWORD))initializeProc");
        if (!accepted) {
            // Left mapped: a thread the plug-in started before refusing may still run its code.
            library_ = nullptr;
            throw System::Exception::fromMessageFormat(place, "initialize plugin failed", "Plugin: %s",
                                                       path.c_str());
        }
    }
}

PluginModule::~PluginModule() {
    unload();
}

void PluginModule::unload() noexcept {
    if (library_ == nullptr)
        return;
    try {
        if (auto* uninitialize = reinterpret_cast<void (*)()>(symbol("UninitializePlugin")))
            guardedUnloadCall(uninitialize, unloadPlace_, path_);
    } catch (const std::exception&) {
        // The failure has logged its line. The library stays loaded: its state is unknown after a crash.
        library_ = nullptr;
        return;
    }
    if (dlclose(library_) != 0)
        System::Log::error(unloadPlace_, "dlclose() failed. [%s]", dlText().c_str());
    library_ = nullptr;
}

void* PluginModule::symbol(const char* name) const {
    return library_ != nullptr ? dlsym(library_, name) : nullptr;
}

void* PluginModule::callEntryPoint(const char* name, const char* callText) {
    const StartingPlugin starting;
    auto* entry = reinterpret_cast<void* (*)()>(entryPoint(name));
    return startCall([entry] { return entry(); }, callText);
}

void* PluginModule::entryPoint(const char* name) const {
    dlerror();
    void* found = symbol(name);
    if (found == nullptr)
        throw System::Exception::fromLibraryError("dlsym", place_, kProcedureNotFound, dlText().c_str());
    return found;
}

} // namespace Plugin
