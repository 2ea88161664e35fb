// The explorer's bookmark file: any bytes load without a fault, and the list loaded saves and loads back
// the same. Input: the bytes of explorer.ini.

#include "component/tool/ExplorerComponent.h"
#include "fuzz/FuzzScratch.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = Fuzz::scratchFolder() + "/explorer.ini";
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    using Component::ExplorerComponent;
    ExplorerComponent::loadBookmark(path);
    const std::vector<ExplorerComponent::Bookmark> first = ExplorerComponent::bookmarks();
    ExplorerComponent::saveBookmark(path);
    ExplorerComponent::loadBookmark(path);
    if (ExplorerComponent::bookmarks() != first)
        __builtin_trap();
    return 0;
}
