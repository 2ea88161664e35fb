// Script files and their header directives: any bytes split into sections, and every section's header
// parsed into a prototype and copied into an instance, without a crash or a stray exception.

#include "core/text/String.h"
#include "effect/movement/ScriptMovement.h"
#include "effect/script/ScriptEffect.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // The first byte chooses the reading: legacy or not, sectioned or not.
    const uint8_t mode = size > 0 ? data[0] : 0;
    if (size > 0)
        bytes.remove_prefix(1);
    std::string text = (mode & 1) != 0 ? System::String::ansiToUtf8(bytes) : std::string(bytes);
    const bool sectioned = (mode & 2) != 0;
    for (Effect::ScriptSection& section :
         Effect::ScriptFileParser::splitScriptText(text, "@fuzz", sectioned)) {
        if (section.name.empty())
            std::abort();
        auto prototype = std::make_shared<Effect::ScriptFilter>(section.name);
        prototype->createResource();
        std::string label;
        prototype->setScript(section, "/fuzz", &label, (mode & 4) != 0 ? "lua" : nullptr);
        if (prototype->itemList.size() != prototype->commonResource->entries.size())
            std::abort();
        auto instance = prototype->newInstance();
        if (instance->itemList.size() != prototype->itemList.size())
            std::abort();
        instance->setItemData(*prototype);

        Effect::ScriptMovement movement(section.name);
        movement.setScript(std::move(section), "/fuzz");
        movement.makeScriptParams(&label, nullptr);
    }
    return 0;
}
