// The preview zoom list of system.conf ("PreviewZoom"), which comes from outside, through the Display
// menu's reading: any text gives entries whose labels are "WindowSize" for 0 and "<n>%" for a positive
// n, at most one per comma-separated part, or the ini reader's integer format error; nothing else.
// Input: the whole text.

#include "core/file/IniFile.h"
#include "dialog/menu/DisplayMenu.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    System::IniFile::VALUE value{std::string(reinterpret_cast<const char*>(data), size)};
    try {
        const std::vector<Menu::PreviewZoomEntry> entries = Menu::readPreviewZoomList(value);
        const std::size_t parts = static_cast<std::size_t>(std::count(value.text.begin(), value.text.end(), ',')) + 1;
        if (entries.size() > parts)
            std::abort();
        for (const Menu::PreviewZoomEntry& entry : entries) {
            const std::string expected = entry.zoom == 0 ? "WindowSize" : std::to_string(entry.zoom) + "%";
            if (entry.zoom < 0 || entry.label != expected)
                std::abort();
        }
    } catch (const std::runtime_error& error) {
        if (std::string(error.what()).find("ini file parameter invalid format(int).") == std::string::npos)
            std::abort();
    }
    return 0;
}
