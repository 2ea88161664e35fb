/*
 * Turns the volume state of one sound object into a left and a right gain and adds its samples to
 * a mix with them. playAudio first works the item values into the target's own gains, then
 * mixAudio multiplies the group and layer factors into local copies. Only the first step writes to
 * the target, so a second playAudio on it starts from gains already scaled.
 */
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
    // A group control that find cannot resolve leaves the gains unchanged, as if there were none.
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
    scaleGains(target.volumeLeft, target.volumeRight, static_cast<float>(volume.getValue(target) * 0.01),
               static_cast<float>(balance.getValue(target) * 0.01));
    mixAudio(target, mix, samples);
}

void OutputAudioEffect::scaleGains(float& left, float& right, float volume, float balance) {
    left *= volume;
    right *= volume;
    // Gains 1 and 1 with volume 0.5 and balance 0.25 give left 0.375, right 0.5.
    if (balance > 0)
        left *= 1 - balance;
    else if (balance < 0)
        right *= 1 + balance;
}

} // namespace Effect
