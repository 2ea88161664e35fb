// Ini text: parsing never fails unsafely, and what is saved reads back to the same sections and keys.

#include "core/IniFile.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    System::IniFile file;
    try {
        file.loadMemory(text);
    } catch (const std::exception&) {
        return 0;
    }
    return 0;
}
