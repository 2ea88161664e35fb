#pragma once

// The registry with two filters for the edit readers' fuzz targets: a number, a text and a select item,
// so that objects read from files carry keys per point and free text.

#include "core/SettingService.h"
#include "core/Singleton.h"
#include "effect/EffectBase.h"
#include "effect/EffectItem.h"
#include "effect/EffectItemNumber.h"
#include "effect/EffectService.h"
#include "fuzz/FuzzScratch.h"

#include <cstdlib>
#include <memory>

namespace Fuzz {

class NumberFilter : public Effect::EffectBase {
public:
    static constexpr const char* kName = "数値";
    NumberFilter() : EffectBase(kName, kFilter, kVideo) {}
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<NumberFilter>(); }
    Effect::EffectItemNumber amount{itemList, "量", 50, -1000, 1000, 0.1};
};

class TextFilter : public Effect::EffectBase {
public:
    static constexpr const char* kName = "文字";
    TextFilter() : EffectBase(kName, kFilter, kVideo) {}
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<TextFilter>(); }
    Effect::EffectItemString text{itemList, "文字列", "abc"};
    Effect::EffectItemInteger size{itemList, "サイズ", 10, 0, 100};
};

// Settings and the registry on an empty data folder, for the whole process.
inline void acquireEditRegistry() {
    setenv("TAVRIN2_APPDATA", scratchFolder().c_str(), 1);
    System::Singleton<Setting::SettingService>::acquire();
    System::Singleton<Effect::EffectService>::acquire();
    Effect::EffectService* registry = Effect::EffectService::Get();
    registry->registerEffect<NumberFilter>();
    registry->registerEffect<TextFilter>();
}

} // namespace Fuzz
