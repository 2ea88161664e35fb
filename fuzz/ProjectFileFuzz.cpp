// Project and scene files: reading never fails unsafely, and whatever loads saves, loads and saves
// again to the same bytes.

#include "core/file/File.h"
#include "edit/model/Project.h"
#include "fuzz/FuzzEditEffects.h"
#include "fuzz/FuzzScratch.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using Fuzz::readAll;
using Fuzz::writeAll;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Runs once, before the first input, so the registry is in place before any project is loaded.
    Fuzz::acquireEditRegistry();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input = Fuzz::scratchFolder() + "/input.tvp2";
    const std::string first = Fuzz::scratchFolder() + "/first.tvp2";
    const std::string second = Fuzz::scratchFolder() + "/second.tvp2";
    writeAll(input, data, size);

    Edit::Project project;
    bool loaded = true;
    try {
        project.loadProjectFile(input);
    } catch (const std::exception&) {
        loaded = false;
    }
    if (loaded) {
        // The saves and the second load stand outside the try: once an input has loaded, an
        // exception from here on ends the run as a finding.
        project.saveProjectFile(first);
        Edit::Project again;
        again.loadProjectFile(first);
        again.saveProjectFile(second);
        // The first save is compared with the second, not with the input, because loading may
        // accept text that saving writes differently.
        if (readAll(first) != readAll(second))
            __builtin_trap();
        again.clear();
    }
    project.clear();

    // The scene reading gets its own project and runs whether or not the input loaded as a
    // project.
    Edit::Project holder;
    std::shared_ptr<Edit::Scene> scene = holder.getOrCreateScene(1);
    try {
        holder.loadSceneFile(input, *scene);
    } catch (const std::exception&) {
        holder.clear();
        return 0;
    }
    holder.saveSceneFile(first, *scene);
    // Kept in memory because the save below writes over the same file.
    const std::string saved = readAll(first);
    Edit::Project other;
    std::shared_ptr<Edit::Scene> copy = other.getOrCreateScene(1);
    other.loadSceneFile(first, *copy);
    other.saveSceneFile(first, *copy); // the file names itself: the same name for both
    if (readAll(first) != saved)
        __builtin_trap();
    holder.clear();
    other.clear();
    return 0;
}
