#pragma once

// Legacy object files ("*.fdo"): one timeline of objects in the older ini layout, read in the legacy
// code page, imported as a new scene.
//
// The layout: a header section "fendra" ("width", "height", "rate", "scale", "audio_rate"), then object
// sections "0", "1", ... ("layer", "start", "end" 1-based; "group", "chain", "camera", "overlay") with
// their effect sections "<n>.0", "<n>.1", ... ("_name", for script effects "name" and "type", and the
// parameters in their legacy forms). A piece with "chain" set continues the object before it as a
// further section; movements are mode numbers that convertTrackMode turns into movement names.
//
// An object that cannot be read (missing keys, a layer outside 1 .. the layer limit, a start below 1, a
// range meeting an object read before on its layer, an unknown effect, a filter without "overlay") is
// skipped and the import goes on; skips are reported once, in the deferred error box.
//
// Threads: main thread, inside an edit scope; convertTrackMode wherever number items read legacy text
// (it only reads the effect settings).

#include "core/file/IniFile.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace Edit {

class Scene;

class ProjectConvert {
public:
    // Fills an empty scene from the file (read as CP932). An unreadable file, a missing or empty
    // "fendra" section or a header without its required keys throws; objects that fail are skipped.
    // Returns how many were skipped (after posting "一部のオブジェクトの読み込みに失敗しました" once).
    static std::int32_t loadSceneFromFdo(Scene& scene, const std::string& path);
    // Name (the scene index's default name when `name` is empty), video size and rates, audio rate.
    static void loadFdoHeader(Scene& scene, const System::IniFile::SectionRef& header,
                              const std::string& name);
    // The effect name a legacy effect section stands for: "_name", or for the legacy script effects
    // their "name" or the effect settings' mapping of their "type".
    static std::string getLegacyEffectName(const System::IniFile::SectionRef& section);
    // "a,b,mode[,params]" with a numeric movement mode (optionally "@script") into
    // "a,b,movement,flags[|params]"; texts of fewer than three parts come back unchanged. A mode that
    // is no number throws as std::stoi does.
    static std::string convertTrackMode(std::string_view value);
};

} // namespace Edit
