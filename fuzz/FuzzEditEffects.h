#pragma once

// The settings and the registry with two plain filters for the edit readers' fuzz targets, writing an
// input to a file and reading back what a writer put down.

#include "core/file/File.h"
#include "core/app/SettingService.h"
#include "core/app/Singleton.h"
#include "effect/EffectService.h"
#include "fuzz/FuzzScratch.h"
#include "tests/edit/PlainEffects.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace Fuzz {

// Settings and the registry on an empty data folder, for the whole process.
inline void acquireEditRegistry() {
    setenv("TAVRIN2_APPDATA", scratchFolder().c_str(), 1);
    System::Singleton<Setting::SettingService>::acquire();
    System::Singleton<Effect::EffectService>::acquire();
    Test::Plain::registerEffects(*Effect::EffectService::Get());
}

inline void writeAll(const std::string& path, const uint8_t* data, size_t size) {
    System::File file;
    file.open(path, System::File::kWrite);
    file.write(data, size);
}

inline std::string readAll(const std::string& path) {
    std::string text;
    System::File file;
    file.open(path, System::File::kRead);
    text.resize(file.size());
    file.readBlock(text.data(), text.size());
    return text;
}

} // namespace Fuzz
