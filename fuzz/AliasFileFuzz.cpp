// Object and effect alias files in all three layouts, through the readers the alias commands use:
// reading never fails unsafely, whatever loads saves, loads and saves again to the same bytes, a
// several-objects alias finds its place past a blocking object, and an effect alias goes before an
// effect of an object (and may replace it) without losing the object's first effect.

#include "core/file/File.h"
#include "edit/EffectManager.h"
#include "edit/LayerObjectManager.h"
#include "edit/ObjectList.h"
#include "edit/model/Scene.h"
#include "fuzz/FuzzEditEffects.h"
#include "fuzz/FuzzScratch.h"

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace {

std::string saved(const std::function<void(System::IniFile::Save&)>& write) {
    const std::string path = Fuzz::scratchFolder() + "/alias.ini";
    {
        System::IniFile::Save save(path);
        write(save);
    }
    return Fuzz::readAll(path);
}

// Loads with `load` from `text`, saves with `save`; the second round must give the first's bytes.
template <class Load, class Save> void roundTrip(std::string_view text, Load load, Save save) {
    System::IniFile ini;
    ini.loadMemory(text);
    std::string first;
    {
        Edit::Scene scene(0, 0);
        try {
            auto loaded = load(scene, ini);
            first = saved([&](System::IniFile::Save& writer) { save(writer, *loaded); });
        } catch (const std::exception&) {
            scene.clear();
            return;
        }
        scene.clear();
    }
    System::IniFile again;
    again.loadMemory(first);
    Edit::Scene scene(0, 0);
    auto loaded = load(scene, again);
    if (saved([&](System::IniFile::Save& writer) { save(writer, *loaded); }) != first)
        __builtin_trap();
    scene.clear();
}

// A several-objects alias placed as the command does: measured, moved past a blocker on every layer
// until it fits; each round must move it later.
void placeList(std::string_view text) {
    System::IniFile ini;
    ini.loadMemory(text);
    Edit::Scene scene(0, 0);
    try {
        std::unique_ptr<Edit::ObjectList> list = Edit::LayerObjectManager::loadObjectListFromAliasFile(ini);
        list->calcRange();
        for (std::int32_t layer = list->range.lowestLayer; layer <= list->range.highestLayer && layer < 8; ++layer)
            if (layer >= 0)
                scene.createEmptyObject(layer, 10, 40);
        std::int32_t frameOffset = 20 - list->range.earliestStart;
        for (int round = 0; round < 64; ++round) {
            const std::int32_t was = frameOffset;
            if (list->checkSpace(scene, 0, frameOffset) || frameOffset == INT32_MAX)
                break;
            if (frameOffset <= was)
                __builtin_trap();
        }
    } catch (const std::exception&) {
    }
    scene.clear();
}

// An effect alias put before the last effect of a filter stack, then the same with replace.
void addBefore(std::string_view text, bool replace) {
    static const std::string kBase = "[Effect.0]\neffect.name=数値\n[Effect.1]\neffect.name=文字\n";
    System::IniFile base;
    base.loadMemory(kBase);
    System::IniFile ini;
    ini.loadMemory(text);
    Edit::Scene scene(0, 0);
    std::shared_ptr<Edit::Object> object = Edit::LayerObjectManager::loadObjectAliasFileEffect(scene, base, 0, 0, 99);
    const std::shared_ptr<Effect::EffectBase> first = object->effects.front();
    const std::shared_ptr<Effect::EffectBase> before = object->effects.back();
    try {
        object->loadEffectAliasFile(ini, before.get());
        Edit::EffectManager manager(*object);
        if (replace)
            manager.removeEffect(*before);
        manager.updateEffectList();
        const std::string path = Fuzz::scratchFolder() + "/effects.ini";
        System::IniFile::Save save(path);
        object->saveEffectIniFile(save, "Effect");
    } catch (const std::exception&) {
    }
    if (object->effects.empty() || object->effects.front() != first)
        __builtin_trap();
    scene.clear();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz::acquireEditRegistry();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    using Edit::LayerObjectManager;
    roundTrip(
        text,
        [](Edit::Scene& scene, const System::IniFile& ini) {
            return LayerObjectManager::loadObjectAliasFile(scene, ini, 0, 0, 99, true);
        },
        [](System::IniFile::Save& writer, const Edit::Object& object) {
            LayerObjectManager::saveObjectAlias(writer, object, true);
        });
    roundTrip(
        text,
        [](Edit::Scene&, const System::IniFile& ini) { return LayerObjectManager::loadObjectListFromAliasFile(ini); },
        [](System::IniFile::Save& writer, const Edit::ObjectList& list) {
            LayerObjectManager::saveObjectListAlias(writer, list.objects);
        });
    roundTrip(
        text,
        [](Edit::Scene& scene, const System::IniFile& ini) {
            return LayerObjectManager::loadObjectAliasFileEffect(scene, ini, 0, 0, 99);
        },
        [](System::IniFile::Save& writer, const Edit::Object& object) { object.saveEffectIniFile(writer, "Effect"); });
    placeList(text);
    addBefore(text, false);
    addBefore(text, true);
    return 0;
}
