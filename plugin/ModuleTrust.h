#pragma once

// The module trust list's check, which every plug-in family and the script loaders ask before they use
// a file. The trust list lives in its own library and installs itself here. Without an installed check
// no plug-in or user script file counts as trusted, and none is loaded.
//
// Threads: install and remove on the main thread while nothing loads modules. checkTrust is main-thread
// only (it may ask); isTrusted and requestTrust serve other threads (render threads loading script
// modules). Ownership: the installer owns the check.

#include <string>
#include <vector>

namespace Plugin {

class ModuleTrust {
public:
    // File types of the check.
    static constexpr int kPluginFile = 1;
    static constexpr int kScriptFile = 2;

    virtual ~ModuleTrust() = default;
    // True when the module may be used; may ask the user about a module not in the list yet. `key` is
    // the file name, or the sub-folder, "\" and the file name.
    virtual bool checkTrust(const std::string& key, int kind) = 0;
    // Any thread: true when `key` is trusted already; never asks. A hit counts as a check of this run.
    virtual bool isTrusted(const std::string& key) {
        (void)key;
        return false;
    }
    // Any thread: queues the question about `key` for the main thread, once a run per key; the answer
    // is remembered as checkTrust's is and serves the next isTrusted. True when it was queued now.
    virtual bool requestTrust(const std::string& key, int kind) {
        (void)key;
        (void)kind;
        return false;
    }

    // Main thread: the plug-in or script module file at `path` is trusted no more (it did not return from
    // its start); it is asked about again before it is used, also at the next start.
    virtual void distrust(const std::string& path) { (void)path; }

    // The installed check, or null.
    static ModuleTrust* Get();
    // Null removes it.
    static void install(ModuleTrust* trust);

    // The files matching `pattern` (a folder variable and a wildcard, "%Plugin%/*.tvi2") that the
    // installed check trusts, asked by file name in the order found; none without a check.
    static std::vector<std::string> trustedPluginFiles(const char* pattern);
};

} // namespace Plugin
