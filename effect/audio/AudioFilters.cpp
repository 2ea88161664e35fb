/*
 * Three audio filters that adjust volume and balance, mix two channels into one signal, or fade an
 * object in and out. Each reads its settings once per call and returns the buffer it was given;
 * the mono and fade filters change the samples in place, while the volume filter just scales the
 * target's left and right gains.
 */
#include "effect/audio/AudioFilters.h"

#include "edit/model/Object.h"
#include "effect/output/OutputAudioEffect.h"
#include "effect/output/RenderTarget.h"
#include "media/audio/AudioBuffer.h"

#include <algorithm>

namespace Effect {

namespace {

// Sample loops run over whole groups of eight: the channel blocks are that long.
uint32_t paddedLength(const Media::AudioBuffer& samples) {
    // Rounds up to a multiple of eight: 1601 becomes 1608, while 1600 and 0 stay as they are.
    return (samples.getLength() + 7u) & ~7u;
}

} // namespace

Media::AudioBufferPtr AudioVolume::filterAudio(Render::RenderAudioTarget& target,
                                               Media::AudioBufferPtr samples) {
    OutputAudioEffect::scaleGains(target.volumeLeft, target.volumeRight,
                                  static_cast<float>(volume.getValue(target) * 0.01),
                                  static_cast<float>(balance.getValue(target) * 0.01));
    return samples;
}

Media::AudioBufferPtr AudioMonoFilter::filterAudio(Render::RenderAudioTarget& target,
                                                   Media::AudioBufferPtr samples) {
    if (samples == nullptr)
        return samples;
    const auto r = static_cast<float>(ratio.getValue(target) * 0.01);
    // A positive ratio turns the left side down, a negative one the right. At 0 both weights are
    // 1, so the sides are summed, not averaged; at 50 they are 0.5 and 1.
    const float wl = r > 0 ? 1 - r : 1.0f;
    const float wr = r < 0 ? 1 + r : 1.0f;
    const uint32_t n = paddedLength(*samples);
    float* left = samples->getBuffer(0);
    if (samples->getChannels() != 2) {
        // One channel stands for both sides.
        const float w = wl + wr;
        for (uint32_t i = 0; i < n; ++i)
            left[i] *= w;
        return samples;
    }
    float* right = samples->getBuffer(1);
    for (uint32_t i = 0; i < n; ++i) {
        // Both inputs are read before either channel is overwritten.
        const float m = wl * left[i] + wr * right[i];
        left[i] = m;
        right[i] = m;
    }
    return samples;
}

Media::AudioBufferPtr AudioFadeFilter::filterAudio(Render::RenderAudioTarget& target,
                                                   Media::AudioBufferPtr samples) {
    const int32_t rate = target.getSceneRate();
    const int32_t scale = target.getSceneScale();
    const Edit::Object* object = target.getObject();
    // The checks also protect the divisions below by the rate and by the sample count.
    if (samples == nullptr || samples->getLength() == 0 || object == nullptr || rate <= 0 || scale <= 0)
        return samples;
    const double perFrame = static_cast<double>(scale) / rate;
    const double since = (target.time - object->start) * perFrame;
    const double remain = static_cast<double>(object->end - object->start) * perFrame - since;
    float gStart = 1;
    float gEnd = 1;
    const auto in = static_cast<float>(fadeIn.getValue(target));
    if (in > 0 && in > since) {
        // The gain is taken at the start and end of one frame. For a one-second fade at 30 frames
        // per second, frame 15 runs from 0.5 to about 0.533.
        gStart = std::clamp(static_cast<float>(since / in), 0.0f, 1.0f);
        gEnd = std::clamp(static_cast<float>((since + perFrame) / in), 0.0f, 1.0f);
    }
    const auto out = static_cast<float>(fadeOut.getValue(target));
    if (out > 0 && out > remain) {
        // Where the fades overlap, the lower gain wins at each end; the two are not multiplied.
        gStart = std::min(gStart, std::clamp(static_cast<float>(remain / out), 0.0f, 1.0f));
        gEnd = std::min(gEnd, std::clamp(static_cast<float>((remain - perFrame) / out), 0.0f, 1.0f));
    }
    if (gStart == 1 && gEnd == 1)
        return samples;
    // Dividing by the true length, not the padded one, keeps the slope right: the sample after the
    // last real one would have gEnd, where the next frame starts.
    const float step = (gEnd - gStart) / static_cast<float>(samples->getLength());
    const uint32_t n = paddedLength(*samples);
    const int32_t channels = samples->getChannels() == 2 ? 2 : 1;
    for (int32_t c = 0; c < channels; ++c) {
        float* data = samples->getBuffer(c);
        for (uint32_t i = 0; i < n; ++i)
            data[i] *= gStart + step * static_cast<float>(i);
    }
    return samples;
}

} // namespace Effect
