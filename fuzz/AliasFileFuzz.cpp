// Object and effect alias files in all three layouts: reading never fails unsafely, and whatever loads
// saves, loads and saves again to the same bytes.

#include "core/file/File.h"
#include "edit/LayerObjectManager.h"
#include "edit/ObjectList.h"
#include "edit/model/Scene.h"
#include "fuzz/FuzzEditEffects.h"
#include "fuzz/FuzzScratch.h"

#include <cstddef>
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
    return 0;
}
