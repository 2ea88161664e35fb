#pragma once

// The second base of the effects that play an object's sound: the mix of one object's samples into
// the frame's mix with the gains the context has gathered.
//
// Threads: the audio render worker's object thread, under the shared edit lock.

namespace Media {
class AudioBuffer;
} // namespace Media

namespace Render {
class RenderAudioTarget;
} // namespace Render

namespace Effect {

class EffectItemNumber;

class OutputAudioEffect {
public:
    // mix += samples x gain per channel over the shorter length, a one-channel source feeding both
    // channels. The gain is the context's volume, times its audio group control's factors and its
    // layer's volume when it has them. Nothing is clipped here.
    static void mixAudio(const Render::RenderAudioTarget& target, Media::AudioBuffer& mix,
                         const Media::AudioBuffer& samples);
    // Both gains times `volume`, then the side away from `balance` (-1 left only to 1 right only)
    // lowered by its amount.
    static void scaleGains(float& left, float& right, float volume, float balance);

protected:
    OutputAudioEffect() = default;

    // The output slot of the sound outputs: "音量" (percent) scales both gains, "左右" (-100 left only
    // to 100 right only) lowers the other side, then the samples are mixed.
    static void playAudio(Render::RenderAudioTarget& target, Media::AudioBuffer& mix,
                          const Media::AudioBuffer& samples, const EffectItemNumber& volume,
                          const EffectItemNumber& balance);
};

} // namespace Effect
