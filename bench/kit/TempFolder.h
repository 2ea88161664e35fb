#pragma once

// Scratch folders of the benchmarks: "tavrin2-bench-XXXXXX" in the temporary folder, removed with all
// they hold when their owner goes. Folders that live as long as the run (a data folder fixed at its
// first use) go at the program's end (BenchMain.cpp, or finishRun in a benchmark's own main), and every
// live folder is also removed when the program dies by a fatal signal.

#include <string>

namespace Bench {

class TempFolder {
public:
    // In `parent` when given (a memory file system, say), else in the temporary folder.
    explicit TempFolder(const std::string& parent = {});
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    // A path inside the folder.
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The folder of the whole run, made at the first call.
const std::string& runFolder();

// Removes the run's folder now (Targets.h's finishRun does it at a bench's end).
void removeRunFolder();

} // namespace Bench
