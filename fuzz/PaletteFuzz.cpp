// Palette text: any bytes give 64 entries, and what is written reads back to the same entries.

#include "effect/Palette.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<Effect::PaletteColor> entries = Effect::PaletteDefine::parsePaletteText(text);
    if (entries.size() != Effect::Palette::kEntryCount)
        std::abort();
    std::string written = Effect::PaletteDefine::formatPaletteText(entries);
    if (Effect::PaletteDefine::parsePaletteText(written) != entries)
        std::abort();
    return 0;
}
