#pragma once

// An effect for model tests: a real Effect::EffectBase whose kind, media, disabled switch and layer
// range a test chooses.

#include "effect/EffectBase.h"
#include "effect/item/EffectItem.h"

#include <cstdint>
#include <memory>

namespace Test {

// What a test chooses of an effect.
struct TestEffect {
    std::uint8_t kind = 1;  // 1 input, 2 output, 3 filter, 4 control
    std::uint8_t media = 1; // 0 any, 1 video, 2 audio, 3 both, 4 camera
    bool disabled = false;
    std::int32_t layerRange = 0;
};

class TestEffectInstance : public Effect::EffectBase {
public:
    static constexpr const char* kName = "モデル試験";

    explicit TestEffectInstance(const TestEffect& values) : EffectBase(kName, values.kind, values.media) {
        disable = values.disabled;
        layerRange.value = values.layerRange;
    }

    std::shared_ptr<EffectBase> newInstance() override {
        return std::make_shared<TestEffectInstance>(TestEffect{effectType, mediaType});
    }
    Effect::EffectItemLayerRange& getLayerRange() override { return layerRange; }

    Effect::EffectItemLayerRange layerRange{itemList, "対象レイヤー数", 0, 0, 100};
};

inline std::shared_ptr<Effect::EffectBase> makeEffect(const TestEffect& values) {
    return std::make_shared<TestEffectInstance>(values);
}

// The layer-range item of an effect made by makeEffect.
inline Effect::EffectItemLayerRange& layerRangeItem(const std::shared_ptr<Effect::EffectBase>& effect) {
    return effect->getLayerRange();
}

} // namespace Test
