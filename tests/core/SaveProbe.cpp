// Saves one file many times through IniFile::Save, so that a test can run two of these at once on one
// file as two editors on one data folder would.
//   save_probe <path> <tag> <count> <gate>
// Waits until the file <gate> exists (both writers start together), then saves saveProbeText(tag, i)
// for i = 0..count-1. Exits 1 at the first failed save, with its text on standard error.

#include "core/file/IniFile.h"
#include "tests/core/SaveProbeText.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <thread>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 5)
        return 2;
    const std::string path = argv[1];
    const std::string tag = argv[2];
    const int count = std::atoi(argv[3]);
    for (int wait = 0; ::access(argv[4], F_OK) != 0; ++wait) {
        if (wait > 60000)
            return 3;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (int i = 0; i < count; ++i) {
        try {
            System::IniFile::Save save(path);
            save.write(Test::saveProbeText(tag, i));
            save.close();
        } catch (const std::exception& failure) {
            std::fprintf(stderr, "save %d of %s failed: %s\n", i, tag.c_str(), failure.what());
            return 1;
        }
    }
    return 0;
}
