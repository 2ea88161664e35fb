/*
 * Holds the process-wide pointer to the installed check and passes a file search through it,
 * keeping only the paths whose names it accepts.
 */
#include "plugin/ModuleTrust.h"

#include "core/file/File.h"

#include <atomic>

namespace Plugin {
namespace {

std::atomic<ModuleTrust*> installedTrust{nullptr};

} // namespace

ModuleTrust* ModuleTrust::Get() {
    return installedTrust.load(std::memory_order_acquire);
}

void ModuleTrust::install(ModuleTrust* trust) {
    // Pairs with the acquire in Get: a thread that sees this pointer also sees everything written
    // before it was installed.
    installedTrust.store(trust, std::memory_order_release);
}

std::vector<std::string> ModuleTrust::trustedPluginFiles(const char* pattern) {
    std::vector<std::string> paths;
    ModuleTrust* trust = Get();
    if (trust == nullptr)
        return paths;
    for (const System::File::FileInfo& file : System::File::findFiles(System::FileName(pattern).str())) {
        // "/a/b.tvi2" is asked about as "b.tvi2"; a path without "/" is its own key.
        const std::size_t slash = file.path.find_last_of('/');
        if (trust->checkTrust(slash == std::string::npos ? file.path : file.path.substr(slash + 1),
                              kPluginFile))
            paths.push_back(file.path);
    }
    return paths;
}

} // namespace Plugin
