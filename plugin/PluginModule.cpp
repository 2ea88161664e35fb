#include "plugin/PluginModule.h"

#include "core/log/Exception.h"
#include "core/log/Log.h"
#include "core/text/String.h"
#include "plugin/PluginAbi.h"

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

// The handle the plug-in sees first, then the host's own part: the place of its lines.
struct PluginModule::Logger {
    LOG_HANDLE handle{};
    const std::string* source = nullptr;

    template <const System::LogLevel& level> static void write(LOG_HANDLE* handle, const wchar_t* text) {
        if (handle == nullptr || text == nullptr)
            return;
        // The handle is the first member: the plug-in hands back the address it was given.
        const auto* logger = reinterpret_cast<const Logger*>(handle);
        System::Log::write(level, *logger->source, System::String::wideToUtf8(text));
    }
};

PluginModule::PluginModule(const std::string& path, const char* place, const char* unloadPlace)
    : path_(path), place_(place), unloadPlace_(unloadPlace) {
    System::Log::info(place, "LoadLibrary: %s", path.c_str());
    dlerror();
    library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library_ == nullptr)
        throw System::Exception::fromLibraryError("dlopen", place, kModuleNotFound, dlText().c_str());
    // A crash inside the plug-in's start leaves the library loaded (its state is unknown); a clean
    // refusal frees it again.
    if (auto* initializeLogger = reinterpret_cast<void (*)(LOG_HANDLE*)>(symbol("InitializeLogger"))) {
        const std::size_t slash = path.find_last_of("/\\");
        logSource_ = "Plugin::" + (slash == std::string::npos ? path : path.substr(slash + 1));
        logger_ = std::make_unique<Logger>();
        logger_->source = &logSource_;
        logger_->handle = {&Logger::write<System::LogLevel::Plugin>, &Logger::write<System::LogLevel::Info>,
                           &Logger::write<System::LogLevel::Warn>, &Logger::write<System::LogLevel::Error>,
                           &Logger::write<System::LogLevel::Verbose>};
        LOG_HANDLE* handle = &logger_->handle;
        System::Exception::guardedCall("(void (*)(LOG_HANDLE*))initializeLoggerProc", place,
                                       [&] { initializeLogger(handle); }, path);
    }
    if (auto* initialize = reinterpret_cast<bool (*)(uint32_t)>(symbol("InitializePlugin"))) {
        const bool accepted = System::Exception::guardedCall(
            "(bool (*)(DWORD))initializeProc", place, [&] { return initialize(kPluginHostVersion); }, path);
        if (!accepted) {
            dlclose(library_);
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
            System::Exception::guardedCall("(void (*)())uninitializeProc", unloadPlace_, [&] { uninitialize(); });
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

void* PluginModule::entryPoint(const char* name) const {
    dlerror();
    void* found = symbol(name);
    if (found == nullptr)
        throw System::Exception::fromLibraryError("dlsym", place_, kProcedureNotFound, dlText().c_str());
    return found;
}

} // namespace Plugin
