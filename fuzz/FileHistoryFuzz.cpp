// The recent-project file, backup file names and the command line: reading never fails unsafely, keys
// past "100" are never read, a list saves and loads back the same, a name is a backup name exactly when
// it matches the backup pattern, and only "tvp2" project arguments and "-restart" are taken.
// Input: a 16-bit-sized piece of history.ini bytes, a count byte and as many sized names, then sized
// arguments to the end.

#include "core/file/File.h"
#include "edit/EditService.h"
#include "edit/FileHistory.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzScratch.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

namespace {

std::string text(std::span<const uint8_t> bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void writeAll(const std::string& path, const std::string& bytes) {
    System::File file;
    file.open(path, System::File::kWrite);
    file.write(bytes.data(), bytes.size());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // history.ini is read and written in %AppData%: never the user's own.
    setenv("TAVRIN2_APPDATA", (Fuzz::scratchFolder() + "/appdata").c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz::Input input(data, size);

    writeAll(System::FileName(Edit::ProjectHistory::kPath), text(input.piece()));
    Edit::ProjectHistory history;
    history.load();
    if (history.getList().size() > 100)
        __builtin_trap();
    history.save();
    Edit::ProjectHistory again;
    again.load();
    // A value with a line break or a NUL is no path a load can give back; any other comes back.
    const bool plain = std::none_of(history.getList().begin(), history.getList().end(), [](const std::string& path) {
        return path.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
    });
    if (plain && again.getList() != history.getList())
        __builtin_trap();

    static const std::regex backup(
        "^(AutoBackup|ExceptionBackup)_[0-9]+-[0-9]+-[0-9]+_[0-9]+-[0-9]+-[0-9]+-[0-9]+\\.tvp2$");
    for (int count = input.number<uint8_t>() % 16; count > 0; --count) {
        const std::string name = text(input.piece());
        if (Edit::BackupHistory::isBackupName(name) != std::regex_match(name, backup))
            __builtin_trap();
    }

    std::vector<std::string> arguments;
    while (input.left() > 0)
        arguments.push_back(text(input.piece()));
    const Edit::EditService::Options options = Edit::EditService::parseArguments(arguments);
    std::string project;
    bool restart = false;
    for (const std::string& argument : arguments) {
        if (argument == "-restart")
            restart = true;
        if (argument.empty() || argument[0] == '-')
            continue;
        std::string path = argument;
        std::replace(path.begin(), path.end(), '\\', '/');
        std::string expanded = path;
        System::FileName::expandVariable(expanded);
        if (System::FileName::getExtension(expanded) == "tvp2")
            project = path;
    }
    for (const auto& [key, value] : options) {
        if (key == Edit::EditService::kOptionProject ? value != project
            : key == Edit::EditService::kOptionRestart ? !restart || !value.empty()
                                                        : true)
            __builtin_trap();
    }
    if (options.contains(Edit::EditService::kOptionProject) != !project.empty() ||
        options.contains(Edit::EditService::kOptionRestart) != restart)
        __builtin_trap();
    return 0;
}
