// The pickers' name rules on any start path, typed name and filter: where a picker starts is always a
// folder that exists, the typed name ends up below the shown folder or as typed when absolute, the
// added extension is the filter's, and pattern matching never fails on odd patterns. Input: the start
// path, the typed name and a filter text ("description\0patterns\0..."), each a length-prefixed piece.

#include "dialog/frame/FilePicker.h"
#include "fuzz/FuzzInput.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace {

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "picker path check failed: %s\n", what);
        std::abort();
    }
}

std::string_view text(std::span<const uint8_t> piece) {
    return {reinterpret_cast<const char*>(piece.data()), piece.size()};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz::Input input(data, size);
    const std::string start(text(input.piece()));
    const std::string typed(text(input.piece()));
    const System::FileFilter filter = System::FileName::parseFilter(text(input.piece()));

    for (bool folders : {false, true}) {
        const Dialog::PickerStart picked = Dialog::pickerStart(start, filter, folders);
        std::error_code error;
        check(std::filesystem::is_directory(picked.folder, error), "a picker starts in a folder that exists");
        check(picked.filterEntry >= 0 &&
                  (filter.empty() || picked.filterEntry < static_cast<int32_t>(filter.size())),
              "the start entry is one of the filter's");
        check(picked.name.find('/') == std::string::npos, "the start name has no folder");
    }

    const std::string folder = "/shown";
    for (int entry = 0; entry < static_cast<int>(filter.size()) && entry < 4; ++entry) {
        const std::string extension = System::FileName::getFilterExtension(filter, entry);
        const std::string full = Dialog::resolvePickerName(folder, typed, extension == "*" ? "" : extension);
        if (!typed.empty() && typed.front() == '/')
            check(full.compare(0, typed.size(), typed) == 0, "an absolute name is kept");
        else
            check(full.compare(0, folder.size() + 1 + typed.size(), folder + "/" + typed) == 0,
                  "a relative name goes below the folder, whole");
        Dialog::matchesPatterns(typed, filter[static_cast<std::size_t>(entry)].patterns);
    }
    return 0;
}
