// Effect sections from ini text: reading never fails unsafely, and whatever an effect read saves,
// loads and saves again to the same bytes.

#include "core/file/IniFile.h"
#include "core/app/Singleton.h"
#include "media/draw/Direct2DService.h"
#include "tests/effect/TestEffect.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

std::string saveText(const Effect::EffectBase& effect) {
    std::string text = "[E]\r\n";
    effect.appendIniSectionParameter(text);
    return text;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The font select item lists the installed fonts once per process.
    System::Singleton<Media::Direct2DService>::acquire();
    Test::loadColorSpaces();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    System::IniFile file;
    file.loadMemory(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const System::IniFile::SectionRef& section : file.sections()) {
        // A switch value that is no integer fails a whole load, legacy or not.
        try {
            Test::AllItemsEffect legacy;
            legacy.loadFdoSectionParameter(section);
        } catch (const std::exception&) {
        }

        Test::AllItemsEffect effect;
        try {
            effect.loadIniSectionParameter(section);
        } catch (const std::exception&) {
            continue;
        }
        const std::string first = saveText(effect);
        System::IniFile again;
        again.loadMemory(first);
        Test::AllItemsEffect copy;
        copy.loadIniSectionParameter(again.findSection("E"));
        if (saveText(copy) != first)
            __builtin_trap();
    }
    return 0;
}
