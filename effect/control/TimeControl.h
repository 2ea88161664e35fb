#pragma once

// "時間制御(オブジェクト)": while its object lasts, the layers it covers are looked up and rendered at
// a time mapped from its items instead of the frame being rendered (slow motion, freezes, reversed,
// stepped and repeated play). The effect only computes the mapped time; the render sections keep it
// for the covered layers.
//
// Threads: the pre-input slots run on the render workers' frame threads, under the shared edit lock.
// Nothing is kept between calls.

#include "effect/BuiltinEffects.h"
#include "effect/item/EffectItem.h"
#include "effect/item/EffectItemNumber.h"

#include <cstdint>

namespace Render {
class RenderTargetBase;
} // namespace Render

namespace Effect {

class TimeControl final : public BuiltinEffect<TimeControl> {
public:
    static constexpr const char* kName = "時間制御(オブジェクト)";
    TimeControl() : BuiltinEffect(kControl, kVideoAudio, kNone, "オブジェクト制御", false) {}

    // The context's frame and time become the mapped ones.
    void preInputVideo(Render::RenderVideoTarget& target) override;
    // The same without frame dropping, and the sample position of the mapped time.
    void preInputAudio(Render::RenderAudioTarget& target) override;
    EffectItemLayerRange& getLayerRange() override { return layerRange; }
    // The registered instance runs "位置" from 0 to 100 over the object, so new objects play as is.
    void initDefine(EffectDefine& define) override;

    // The mapped time, in frames, for the context's current object (the time control's) at its
    // frame, holding frames `drop` at a time.
    double mapTime(const Render::RenderTargetBase& target, int32_t drop) const;
    // round(audioRate x time x scale / rate), 0 for a rate of 0.
    static int64_t samplePositionAt(int32_t audioRate, int32_t rate, int32_t scale, double time);

    EffectItemNumber position{itemList, "位置", 0, 0, 100, 0.001};
    EffectItemInteger repeat{itemList, "繰り返し", 1, 1, 100};
    EffectItemInteger frameDrop{itemList, "コマ落ち", 1, 1, 100};
    EffectItemLayerRange layerRange{itemList, "対象レイヤー数", 0, 0, 1000};
};

} // namespace Effect
