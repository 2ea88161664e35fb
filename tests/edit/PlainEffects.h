#pragma once

// Two filters with a number, a text and an integer item, for programs without the test framework (fuzz
// targets, benchmarks) that read and write objects.

#include "effect/EffectBase.h"
#include "effect/item/EffectItem.h"
#include "effect/item/EffectItemNumber.h"
#include "effect/EffectService.h"

#include <memory>

namespace Test::Plain {

class NumberFilter : public Effect::EffectBase {
public:
    static constexpr const char* kName = "数値";
    NumberFilter() : EffectBase(kName, kFilter, kVideo) {}
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<NumberFilter>(); }
    Effect::EffectItemNumber x{itemList, "X", 0, -1000, 1000, 0.1};
    Effect::EffectItemNumber y{itemList, "Y", 0, -1000, 1000, 0.1};
};

class TextFilter : public Effect::EffectBase {
public:
    static constexpr const char* kName = "文字";
    TextFilter() : EffectBase(kName, kFilter, kVideo) {}
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<TextFilter>(); }
    Effect::EffectItemString text{itemList, "文字列", "abc"};
    Effect::EffectItemInteger size{itemList, "サイズ", 10, 0, 100};
};

inline void registerEffects(Effect::EffectService& registry) {
    registry.registerEffect<NumberFilter>();
    registry.registerEffect<TextFilter>();
}

} // namespace Test::Plain
