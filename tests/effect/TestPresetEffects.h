/*
 * Gives the tests five small video effects with known names, defaults and ranges. Each constructor
 * hands the class's own kName and its kind to EffectBase, which is built before the items, so the
 * inherited itemList exists when the items take it. registerPresetEffects passes the five classes
 * to an EffectService, and newInstance makes another object of the same class.
 */
#pragma once

// Small effects whose presets the preset tests and the preset fuzz target save and apply: an input
// with a button (left out of presets), two outputs and two filters.

#include "effect/EffectBase.h"
#include "effect/item/EffectItem.h"
#include "effect/EffectService.h"

#include <memory>

namespace Test {

class PresetSource : public Effect::EffectBase {
public:
    static constexpr const char* kName = "試験入力";
    PresetSource() : EffectBase(kName, kInput, kVideo) {}
    // Nothing is copied from this object: an instance whose size was changed to 40 still yields
    // one with size 10.
    std::shared_ptr<Effect::EffectBase> newInstance() override { return std::make_shared<PresetSource>(); }
    Effect::EffectItemInteger size{itemList, "サイズ", 10, 0, 100};
    Effect::EffectItemColor color{itemList, "色", 0xffffff};
    Effect::EffectItemButton run{itemList, "実行"};
};

class PresetOutput : public Effect::EffectBase {
public:
    // Belongs to the class, so a caller can name the effect without an instance and the base
    // constructor can already use it.
    static constexpr const char* kName = "試験出力";
    PresetOutput() : EffectBase(kName, kOutput, kVideo) {}
    std::shared_ptr<Effect::EffectBase> newInstance() override { return std::make_shared<PresetOutput>(); }
    Effect::EffectItemInteger alpha{itemList, "透明度", 0, 0, 100};
};

class OtherOutput : public Effect::EffectBase {
public:
    static constexpr const char* kName = "別出力";
    OtherOutput() : EffectBase(kName, kOutput, kVideo) {}
    std::shared_ptr<Effect::EffectBase> newInstance() override { return std::make_shared<OtherOutput>(); }
    // The only integer item of the five effects whose range goes below zero.
    Effect::EffectItemInteger angle{itemList, "回転", 0, -360, 360};
};

class SoftBlur : public Effect::EffectBase {
public:
    static constexpr const char* kName = "試験ぼかし";
    SoftBlur() : EffectBase(kName, kFilter, kVideo) {}
    std::shared_ptr<Effect::EffectBase> newInstance() override { return std::make_shared<SoftBlur>(); }
    // Two items of the same type in one effect, told apart by their names.
    Effect::EffectItemInteger range{itemList, "範囲", 5, 0, 500};
    Effect::EffectItemInteger strength{itemList, "強さ", 1, 0, 10};
};

class Shade : public Effect::EffectBase {
public:
    static constexpr const char* kName = "試験陰影";
    Shade() : EffectBase(kName, kFilter, kVideo) {}
    std::shared_ptr<Effect::EffectBase> newInstance() override { return std::make_shared<Shade>(); }
    Effect::EffectItemInteger depth{itemList, "濃さ", 50, 0, 100};
};

// Registers the five with the registry.
inline void registerPresetEffects(Effect::EffectService& registry) {
    registry.registerEffect<PresetSource>();
    registry.registerEffect<PresetOutput>();
    registry.registerEffect<OtherOutput>();
    registry.registerEffect<SoftBlur>();
    registry.registerEffect<Shade>();
}

} // namespace Test
