// Packages: zip bytes (first byte even) or a list of named entries written by libzip (odd; see
// FuzzZipEntries.h) are opened as a package and extracted into a scratch root. Every listed entry lies
// under "Plugin/" or "Script/", and nothing appears outside the root or as a link inside it.

#include "fuzz/FuzzScratch.h"
#include "fuzz/FuzzZipEntries.h"
#include "plugin/ModuleService.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

namespace {

namespace fs = std::filesystem;

void check(bool condition, const char* what, const std::string& name) {
    if (!condition) {
        std::fprintf(stderr, "package check failed: %s: \"%s\"\n", what, name.c_str());
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string scratch = Fuzz::scratchFolder();
    static const std::string path = scratch + "/input.tv2pak";
    static const std::string root = scratch + "/root";
    static const std::string outside = scratch + "/outside";
    // The package's own copy goes to the scratch folder too.
    static const bool tmp = (setenv("TMPDIR", scratch.c_str(), 1), true);
    (void)tmp;
    if (size == 0)
        return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    if ((data[0] & 1) == 0) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(rest.data(), static_cast<std::streamsize>(rest.size()));
    } else {
        Fuzz::writeZipEntries(path, rest);
    }
    std::error_code ignored;
    fs::remove_all(root, ignored);
    fs::create_directories(root);
    fs::create_directories(outside);
    {
        Plugin::ModuleService::Package package(path);
        for (const std::string& entry : package.entries())
            check(entry.starts_with("Plugin/") || entry.starts_with("Script/"), "entry outside the folders",
                  entry);
        try {
            package.extract(root);
        } catch (const std::exception&) {
            // A failed extraction is fine; where it wrote is checked below.
        }
    }
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        check(!item.is_symlink(), "link made", item.path().string());
        const std::string relative = fs::relative(item.path(), root).string();
        check(relative.starts_with("Plugin") || relative.starts_with("Script"), "file outside the folders",
              relative);
    }
    check(fs::is_empty(outside), "file outside the root", outside);
    for (const auto& item : fs::directory_iterator(scratch)) {
        const std::string name = item.path().filename().string();
        check(name == "input.tv2pak" || name == "root" || name == "outside", "file left behind", name);
    }
    fs::remove(path, ignored);
    return 0;
}
