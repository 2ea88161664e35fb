#pragma once

// Where the sound of a frame lies in samples: the one rule that the audio render worker mixes by and
// that video effects showing a frame's sound read by, so that both take the same samples.
//
// Threads: any; the context forms read the scene, so they run where the scene may be read.

#include <cstdint>

namespace Edit {
class Scene;
} // namespace Edit

namespace Render {

class RenderTargetBase;

// A frame of a scene spans at most this many samples; a scene whose rates give more renders silence
// of at most this length.
inline constexpr int32_t kMaxFrameSamples = 1 << 20;

// Where the samples of a frame and of its object lie.
struct AudioSamplePosition {
    int64_t objectSamplePosition = 0;
    int32_t audioRate = 0;
    int64_t samplePosition = 0;
    int32_t sampleCount = 0;
};

// The first sample of `frame`: audioRate x frame x scale / rate, rounded half away from zero, and
// saturated for rates and frames no real scene has (a rate of 0 included).
int64_t getSamplePosition(int32_t audioRate, int32_t rate, int32_t scale, int64_t frame);
int64_t getSamplePosition(const Edit::Scene& scene, int64_t frame);
// The samples of `frame`, clamped to 0 .. kMaxFrameSamples.
int32_t getFrameSampleCount(const Edit::Scene& scene, int64_t frame);
// The samples of the context's frame and current object, from its scene's rates; all 0 without a
// scene.
AudioSamplePosition getAudioSamplePosition(const RenderTargetBase& target);

} // namespace Render
