#include "effect/control/TimeControl.h"

#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "effect/EffectDefine.h"
#include "effect/EffectService.h"
#include "effect/movement/MovementBase.h"
#include "effect/output/RenderTarget.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Effect {

namespace {

// t mod m for m > 0, never negative.
int64_t floorMod(int64_t t, int64_t m) {
    const int64_t r = t % m;
    return r < 0 ? r + m : r;
}

// The frame a mapped time falls in, within the frame numbers.
int32_t frameOf(double time) {
    return static_cast<int32_t>(std::clamp(time, static_cast<double>(std::numeric_limits<int32_t>::min()),
                                           static_cast<double>(std::numeric_limits<int32_t>::max())));
}

} // namespace

double TimeControl::mapTime(const Render::RenderTargetBase& target, int32_t drop) const {
    const Edit::Object* object = target.getObject();
    if (object == nullptr)
        return target.time;
    const int64_t start = object->start;
    // Never less than 0 frames long, so the wrap below is by at least 1.
    const int64_t length = std::max<int64_t>(0, static_cast<int64_t>(object->end) - start);
    // Stored files may carry values outside the items' ranges.
    const int64_t hold = std::max(1, drop);
    const int64_t times = std::max(1, repeat.value);
    int64_t t = static_cast<int64_t>(target.frame) - start;
    t -= floorMod(t, hold);
    // At most 2^32 frames times 2^31 repeats: within 64 bits.
    const int64_t u = floorMod(times * t, length + 1);
    double v = position.getValueAtFrame(target, static_cast<int32_t>(start + u));
    if (!std::isfinite(v))
        v = 0;
    return static_cast<double>(start) + v * 0.01 * static_cast<double>(length);
}

int64_t TimeControl::samplePositionAt(int32_t audioRate, int32_t rate, int32_t scale, double time) {
    if (rate == 0)
        return 0;
    // The same order as the worker's frame positions, so that unmapped times give the same samples.
    const double value = static_cast<double>(audioRate) * time * scale / rate;
    constexpr double kLimit = 9.0e18;
    if (std::isnan(value))
        return 0;
    return std::llround(std::clamp(value, -kLimit, kLimit));
}

void TimeControl::preInputVideo(Render::RenderVideoTarget& target) {
    const double mapped = mapTime(target, frameDrop.value);
    target.time = mapped;
    target.frame = frameOf(mapped);
}

void TimeControl::preInputAudio(Render::RenderAudioTarget& target) {
    const double mapped = mapTime(target, 1);
    target.time = mapped;
    target.frame = frameOf(mapped);
    if (target.scene != nullptr)
        target.samplePosition = samplePositionAt(target.scene->audioRate, target.scene->videoRate,
                                                 target.scene->videoScale, mapped);
}

void TimeControl::initDefine(EffectDefine& define) {
    position.setMovement(define.registry.linearSpeed.get());
    position.updateValueCount(2);
    position.setValue(0, 0);
    position.setValue(100, 1);
}

} // namespace Effect
