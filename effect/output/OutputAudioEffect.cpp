#include "effect/output/OutputAudioEffect.h"

#include "edit/model/Object.h"
#include "effect/item/EffectItemNumber.h"
#include "effect/output/RenderTarget.h"
#include "media/audio/AudioBuffer.h"
#include "media/audio/Volume.h"

namespace Effect {

void OutputAudioEffect::mixAudio(const Render::RenderAudioTarget& target, Media::AudioBuffer& mix,
                                 const Media::AudioBuffer& samples) {
    float left = target.volumeLeft;
    float right = target.volumeRight;
    if (target.groupControl) {
        if (const ControlVolume* group = ControlVolume::find(*target.groupControl)) {
            const Media::Volume factor = group->getControlVolume(target);
            left *= factor.left;
            right *= factor.right;
        }
    }
    if (target.layerVolume) {
        left *= target.layerVolume->left;
        right *= target.layerVolume->right;
    }
    mix.mix(samples, left, right);
}

void OutputAudioEffect::playAudio(Render::RenderAudioTarget& target, Media::AudioBuffer& mix,
                                  const Media::AudioBuffer& samples, const EffectItemNumber& volume,
                                  const EffectItemNumber& balance) {
    const auto gain = static_cast<float>(volume.getValue(target) * 0.01);
    target.volumeLeft *= gain;
    target.volumeRight *= gain;
    const auto pan = static_cast<float>(balance.getValue(target) * 0.01);
    if (pan > 0)
        target.volumeLeft *= 1 - pan;
    else if (pan < 0)
        target.volumeRight *= 1 + pan;
    mixAudio(target, mix, samples);
}

} // namespace Effect
