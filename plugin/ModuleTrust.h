#pragma once

// The module trust list's check, which every plug-in family and the script loaders ask before they use
// a file. The trust list lives in its own library and installs itself here. Without an installed check
// no plug-in or user script file counts as trusted, and none is loaded.
//
// Threads: install and remove on the main thread while nothing loads modules. Ownership: the installer
// owns the check.

#include <string>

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

    // The installed check, or null.
    static ModuleTrust* Get();
    // Null removes it.
    static void install(ModuleTrust* trust);
};

} // namespace Plugin
