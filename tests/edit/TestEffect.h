#pragma once

// A stand-in for effects while the model is tested on its own: the four values the model reads of an
// effect, behind the model's forward-declared effect type. Link TestEffect.cpp, which answers the
// model's effect reads from these values.

#include <cstdint>
#include <memory>

namespace Effect {
class EffectBase;
} // namespace Effect

namespace Test {

struct TestEffect {
    std::uint8_t kind = 1;  // 1 input, 2 output, 3 filter, 4 control
    std::uint8_t media = 1; // 0 any, 1 video, 2 audio, 3 both, 4 camera
    bool disabled = false;
    std::int32_t layerRange = 0;
};

std::shared_ptr<Effect::EffectBase> makeEffect(const TestEffect& values);
TestEffect& values(const std::shared_ptr<Effect::EffectBase>& effect);

} // namespace Test
