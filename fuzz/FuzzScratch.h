#pragma once

// A scratch folder for fuzz targets whose code under test reads or writes files. Made once per process
// and removed with its content when the process ends normally. A crash skips that removal, so the
// runner names a folder of its own in TAVRIN2_FUZZ_SCRATCH, which it removes whatever the run's end;
// without it the folder lives in memory where the system offers a memory file system (a run writes
// files thousands of times a second).

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace Fuzz {

inline const std::string& scratchFolder() {
    // Never destroyed, so that the removal at exit still finds the name.
    static const std::string* folder = [] {
        const char* runner = std::getenv("TAVRIN2_FUZZ_SCRATCH");
        std::filesystem::path base;
        if (runner != nullptr && *runner != '\0') {
            base = runner;
            std::error_code error;
            std::filesystem::create_directories(base, error);
        } else {
            base = ::access("/dev/shm", W_OK) == 0 ? std::filesystem::path("/dev/shm")
                                                   : std::filesystem::temp_directory_path();
        }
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
