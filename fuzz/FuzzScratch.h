#pragma once

// A scratch folder for fuzz targets whose code under test reads or writes files. Made once per process
// and removed with its content when the process ends. It lives in memory where the system offers a
// memory file system: a run writes files thousands of times a second.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace Fuzz {

inline const std::string& scratchFolder() {
    // Never destroyed, so that the removal at exit still finds the name.
    static const std::string* folder = [] {
        std::filesystem::path base = ::access("/dev/shm", W_OK) == 0 ? std::filesystem::path("/dev/shm")
                                                                     : std::filesystem::temp_directory_path();
        auto* name = new std::string((base / "tavrin2-fuzz-XXXXXX").string());
        if (::mkdtemp(name->data()) == nullptr)
            std::abort();
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(scratchFolder(), ignored);
        });
        return name;
    }();
    return *folder;
}

} // namespace Fuzz
