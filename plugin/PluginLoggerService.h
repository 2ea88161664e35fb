#pragma once

// The owner of every logger handle given to a plug-in. A handle writes the plug-in's texts as they are
// (never as formats) under the place "Plugin::<file name>". Handles are freed only with the service,
// which goes after every plug-in service, so a plug-in thread still writing after a failed start (its
// library stays mapped) never writes through a freed handle.
//
// Threads: handles are made on the main thread at start-up (and by tests on theirs); the handles'
// functions run on any thread. Ownership: the service owns the handles.

#include "core/app/Singleton.h"
#include "plugin/PluginAbi.h"

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

namespace Plugin {

class PluginLoggerService : public System::SingletonAccess<PluginLoggerService> {
public:
    static constexpr const char* kSingletonName = "Plugin::PluginLoggerService";

    PluginLoggerService();
    ~PluginLoggerService();
    PluginLoggerService(const PluginLoggerService&) = delete;
    PluginLoggerService& operator=(const PluginLoggerService&) = delete;

    // A new handle for the plug-in file at `path` (a file loaded twice gets two).
    LOG_HANDLE* makeHandle(const std::string& path);
    std::size_t size() const;

    // The running service, or, where none runs (tests, tools), one that lives until the process ends.
    static PluginLoggerService& current();

private:
    struct Handle;
    mutable std::mutex mutex_;
    std::deque<std::unique_ptr<Handle>> handles_;
};

} // namespace Plugin
