#pragma once

// One loaded plug-in shared object: the load sequence every plug-in family shares (load the library,
// hand it a logger when it exports "InitializeLogger", let "InitializePlugin" accept the host version)
// and the unload sequence ("UninitializePlugin", then the library is freed). Every call into the
// library runs through the crash guard.
//
// The start's calls each run on a thread of their own, waited for up to the guard's timeout: a plug-in that
// hangs there fails its load ("plug-in call not returning") and start-up goes on without it.
//
// Threads: load and unload on the main thread (start-up, shutdown); symbol lookups on any thread.
// Ownership: the module owns the library; the logger handle it gave out belongs to the logger service,
// which outlives every plug-in, also one whose failed start left its library mapped.

#include <string>

namespace Plugin {

class PluginModule {
public:
    // Runs the load sequence; `place` names the family's constructor in log lines and failures, and
    // `unloadPlace` its destructor. Throws when the library does not load, crashes in its start or
    // refuses to initialise ("initialize plugin failed", note "Plugin: <path>"); a library that failed its
    // start stays mapped, as threads it started may still run its code.
    PluginModule(const std::string& path, const char* place, const char* unloadPlace);
    // Runs the unload sequence; failures are logged, never thrown.
    ~PluginModule();
    PluginModule(const PluginModule&) = delete;
    PluginModule& operator=(const PluginModule&) = delete;

    // The export `name`, or null.
    void* symbol(const char* name) const;
    // The export `name`; throws the failure of "dlsym" with the construction place when it is missing.
    void* entryPoint(const char* name) const;
    // Calls the family's entry point `name` (void* ()) under the guard, labelled with the path, and gives
    // what it returns, null included: the family refuses a null table in its own words.
    void* callEntryPoint(const char* name, const char* callText);

    const std::string& path() const { return path_; }
    // The library's handle, handed to a plug-in's own settings dialog.
    void* handle() const { return library_; }

private:
    void unload() noexcept;
    // A call of the start (the logger, InitializePlugin, the entry point) as a timed call: one that does
    // not return in time leaves the library mapped and its file no longer trusted, and fails.
    template <class F> auto startCall(F function, const char* callText);

    std::string path_;
    const char* place_;
    const char* unloadPlace_;
    void* library_ = nullptr;
};

} // namespace Plugin
