// Legacy object files: an import never fails unsafely, and the scene it makes saves to a scene text
// that reads back without a skip and saves to the same bytes.

#include "edit/ProjectConvert.h"
#include "edit/model/Project.h"
#include "effect/item/EffectItemNumber.h"
#include "fuzz/FuzzEditEffects.h"
#include "fuzz/FuzzScratch.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz::acquireEditRegistry();
    // Tables for the movement modes and the legacy script effects, as a user's effect.conf would hold.
    System::IniFile& conf = Setting::SettingService::Get()->effectFile;
    const std::string movements[] = {"移動無し", "直線移動",     "補間移動",
                                     "瞬間移動", "ランダム移動", "移動量指定"};
    int mode = 0;
    for (const std::string& movement : movements)
        conf.getValue("OldScript.trackmode", std::to_string(mode++)).text = movement;
    conf.getValue("OldScript.trackmode", "SingleSection").text =
        std::string("3"); // a literal here trips a false -Wrestrict in GCC 12
    conf.getValue("OldScript.アニメーション効果", "1").text = "座標";
    conf.getValue("OldScript.カスタムオブジェクト", "1").text = "図形";
    conf.getValue("OldScript.カメラ効果", "1").text = "並行光源(カメラ制御)";
    conf.getValue("OldScript.図形", "color").text = "色";
    conf.getValue("OldScript", "旧数値").text = "数値";
    Effect::EffectItemNumber::setTrackModeConverter(&Edit::ProjectConvert::convertTrackMode);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input = Fuzz::scratchFolder() + "/input.fdo";
    const std::string saved = Fuzz::scratchFolder() + "/saved.scene";
    Fuzz::writeAll(input, data, size);

    Edit::Project project;
    std::shared_ptr<Edit::Scene> scene = project.getOrCreateScene(1);
    try {
        Edit::ProjectConvert::loadSceneFromFdo(*scene, input);
    } catch (const std::exception&) {
        project.clear();
        return 0;
    }
    project.saveSceneFile(saved, *scene);
    const std::string text = Fuzz::readAll(saved);
    Edit::Project other;
    std::shared_ptr<Edit::Scene> copy = other.getOrCreateScene(1);
    if (other.loadSceneFile(saved, *copy) != 0)
        __builtin_trap();
    other.saveSceneFile(saved, *copy); // the file names itself: the same name for both
    if (Fuzz::readAll(saved) != text)
        __builtin_trap();
    project.clear();
    other.clear();
    return 0;
}
