#include "plugin/PluginLoggerService.h"

#include "core/log/Log.h"
#include "core/text/String.h"
#include "plugin/PluginGuard.h"

#include <cstddef>

namespace Plugin {

// The handle the plug-in sees first, then the host's own part.
struct PluginLoggerService::Handle {
    LOG_HANDLE handle{};
    std::string source;

    template <const System::LogLevel& level> static void write(LOG_HANDLE* handle, const wchar_t* text) {
        hostBoundary("Plugin::PluginLoggerService::write", [&] {
            if (handle == nullptr || text == nullptr)
                return;
            // The handle is the first member: the plug-in hands back the address it was given.
            static_assert(offsetof(Handle, handle) == 0);
            const auto* owner = reinterpret_cast<const Handle*>(handle);
            System::Log::write(level, owner->source, readPluginText(text));
        });
    }
};

PluginLoggerService::PluginLoggerService() = default;
PluginLoggerService::~PluginLoggerService() = default;

LOG_HANDLE* PluginLoggerService::makeHandle(const std::string& path) {
    auto handle = std::make_unique<Handle>();
    const std::size_t slash = path.find_last_of("/\\");
    handle->source = "Plugin::" + (slash == std::string::npos ? path : path.substr(slash + 1));
    handle->handle = {&Handle::write<System::LogLevel::Plugin>, &Handle::write<System::LogLevel::Info>,
                      &Handle::write<System::LogLevel::Warn>, &Handle::write<System::LogLevel::Error>,
                      &Handle::write<System::LogLevel::Verbose>};
    LOG_HANDLE* result = &handle->handle;
    std::lock_guard lock(mutex_);
    handles_.push_back(std::move(handle));
    return result;
}

std::size_t PluginLoggerService::size() const {
    std::lock_guard lock(mutex_);
    return handles_.size();
}

PluginLoggerService& PluginLoggerService::current() {
    if (PluginLoggerService* service = Get())
        return *service;
    // Never freed: handles given out without the service stay valid for the process's life.
    static PluginLoggerService* fallback = new PluginLoggerService;
    return *fallback;
}

} // namespace Plugin
