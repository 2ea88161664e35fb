// Preset files: any bytes either apply to the objects or change nothing at all (every effect list,
// value, switch and hidden mark as before, no undo step left).

#include "core/log/Log.h"
#include "edit/model/Object.h"
#include "effect/EffectPresetManager.h"
#include "effect/EffectService.h"
#include "fuzz/FuzzScratch.h"
#include "tests/effect/TestEditCommands.h"
#include "tests/effect/TestPresetEffects.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Setup {
    Setup() {
        setenv("TAVRIN2_APPDATA", Fuzz::scratchFolder().c_str(), 1);
        System::Log::setSink([](const System::LogLevel&, const char*, const char*) {});
        Test::registerPresetEffects(registry);
        Effect::setEditCommandAccess(&commands);
    }
    Effect::EffectService registry;
    Test::RecordingCommands commands;
};

Setup& setup() {
    static Setup* instance = new Setup();
    return *instance;
}

std::shared_ptr<Edit::Object> makeObject(std::initializer_list<const char*> names) {
    auto object = std::make_shared<Edit::Object>(&setup().registry);
    for (const char* name : names)
        object->effects.push_back(setup().registry.findEffect(name).createEffect());
    return object;
}

std::vector<std::string> state(const Edit::Object& object) {
    std::vector<std::string> lines;
    for (const auto& effect : object.effects) {
        lines.push_back(std::to_string(reinterpret_cast<std::uintptr_t>(effect.get())) + effect->name +
                        (effect->disable ? "d" : "") + (effect->hide ? "h" : "") + (effect->lock ? "l" : ""));
        for (const Effect::EffectItem* item : effect->itemList)
            lines.push_back(item->name + "=" + item->toString() + (item->hidden ? "h" : ""));
    }
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Setup& s = setup();
    const std::string path = Fuzz::scratchFolder() + "/fuzz.preset";
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    // Applied to the input (with its output) and, on fresh objects, to a filter.
    for (const std::size_t index : {0, 2}) {
        auto focus = makeObject({Test::PresetSource::kName, Test::PresetOutput::kName, Test::SoftBlur::kName,
                                 Test::Shade::kName});
        auto selected =
            makeObject({Test::PresetSource::kName, Test::OtherOutput::kName, Test::SoftBlur::kName});
        s.commands.selection = {focus, selected};
        s.commands.closed.clear();
        const std::vector<std::string> focusBefore = state(*focus);
        const std::vector<std::string> selectedBefore = state(*selected);
        if (Effect::EffectPresetManager::loadMultiEffectPresetFile(path, focus, *focus->effects[index]))
            continue;
        if (state(*focus) != focusBefore || state(*selected) != selectedBefore)
            std::abort();
        for (const auto& scope : s.commands.closed)
            if (!scope.committed.empty())
                std::abort();
    }
    // Nothing of this input stays for the next: the record of calls would grow without end, and what an
    // input leaves allocated makes libFuzzer run its leak check after it.
    s.commands.calls = {};
    s.commands.closed = {};
    s.commands.selection = {};
    return 0;
}
