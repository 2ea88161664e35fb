/*
 * Turns frame numbers into sample positions and gathers them for a render context. The other
 * functions all derive from the four-argument getSamplePosition, so starts, lengths and object
 * offsets share its rounding.
 */
#include "effect/output/SamplePosition.h"

#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "effect/output/RenderTarget.h"

#include <algorithm>
#include <cmath>

namespace Render {

int64_t getSamplePosition(int32_t audioRate, int32_t rate, int32_t scale, int64_t frame) {
    // In this order, so that every user of the rule gets the same rounding.
    const double value = static_cast<double>(audioRate) * static_cast<double>(frame) * scale / rate;
    // Just below the int64_t limit of about 9.22e18, so llround stays in range even when a zero
    // rate yields infinity.
    constexpr double kLimit = 9.0e18;
    if (std::isnan(value))
        return 0;
    return std::llround(std::clamp(value, -kLimit, kLimit));
}

int64_t getSamplePosition(const Edit::Scene& scene, int64_t frame) {
    return getSamplePosition(scene.audioRate, scene.videoRate, scene.videoScale, frame);
}

int32_t getFrameSampleCount(const Edit::Scene& scene, int64_t frame) {
    // Subtracting rounded starts makes neighbouring frames abut: at 44100 Hz and 30000/1001,
    // starts 0, 1471, 2943 give lengths 1471, then 1472.
    const int64_t count = getSamplePosition(scene, frame + 1) - getSamplePosition(scene, frame);
    return static_cast<int32_t>(std::clamp<int64_t>(count, 0, kMaxFrameSamples));
}

AudioSamplePosition getAudioSamplePosition(const RenderTargetBase& target) {
    AudioSamplePosition out;
    if (target.scene == nullptr)
        return out;
    const Edit::Scene& scene = *target.scene;
    out.audioRate = scene.audioRate;
    out.samplePosition = getSamplePosition(scene, target.frame);
    out.sampleCount = getFrameSampleCount(scene, target.frame);
    const int32_t start = target.object != nullptr ? target.object->start : 0;
    // Without an object, this counts from frame 0.
    out.objectSamplePosition = out.samplePosition - getSamplePosition(scene, start);
    return out;
}

} // namespace Render
