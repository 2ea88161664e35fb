/*
 * Works out fade progress and motion blur sub-frames from frame times. inOutFactor keeps no state;
 * planMotion updates the caller's MotionHistory on each accepted frame, and subFrameTime then
 * reads the plan it made.
 */
#include "effect/filter/FilterTiming.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Effect {

InOutFactor inOutFactor(float in, float out, double time, int32_t start, int32_t end, int32_t delay,
                        int32_t rate, int32_t scale) {
    InOutFactor result;
    if (rate <= 0)
        return result;
    const double seconds = static_cast<double>(scale) / rate;
    // Negative during the delay, which the clamp below turns into factor 0. At 30 frames a second,
    // frame 15 of a one second fade gives 0.5.
    const double elapsed = (time - start - delay) * seconds;
    const double remaining = (static_cast<double>(end) - start) * seconds - (time - start) * seconds;
    if (in > 0 && in > elapsed) {
        result.fadingIn = true;
        result.factor = static_cast<float>(std::clamp(elapsed / in, 0.0, 1.0));
    }
    if (out > 0 && out > remaining) {
        result.fadingOut = true;
        // Where both phases overlap, the smaller factor wins.
        result.factor = std::min(result.factor, static_cast<float>(std::clamp(remaining / out, 0.0, 1.0)));
    }
    return result;
}
bool planMotion(double interval, double resolution, double time, int32_t start, int32_t end, int32_t counter,
                MotionHistory& history, MotionPlan& plan) {
    if (!(interval > 0))
        return false;
    const double rounded = std::round(resolution);
    const int32_t n = rounded >= kMaxSubFrames ? kMaxSubFrames
                      : rounded >= 1           ? static_cast<int32_t>(rounded)
                                               : 1;
    // The longer the trail (interval x sub-frames), the more of it each blend keeps; near either end of
    // the object it is shortened to the frames that lie inside.
    const auto keep = [](double span) { return 1 - 1 / (std::max(span, 0.0) / std::numbers::pi + 1); };
    // A span of pi keeps 0.5 and a span of 0 keeps nothing, so the weight is 0 on the object's
    // start and end frames.
    const double e = std::min(interval, 1.0e6) * n;
    double w = keep(e);
    const double sinceStart = (time - start) * n, untilEnd = (end - time) * n;
    if (e > sinceStart)
        w = std::min(w, keep(sinceStart));
    if (e > untilEnd)
        w = std::min(w, keep(untilEnd));
    if (!(w > 0))
        w = 0;
    plan.count = n;
    plan.weight = static_cast<float>(std::min(w, 1.0));
    // Must be read before previousTime is overwritten. From 10 to 12 with n 4 the step is 0.5,
    // giving sub-frames at 12, 11.5, 11 and 10.5.
    plan.step = (time - history.previousTime) / n;
    if (!std::isfinite(plan.step))
        plan.step = 0;
    history.previousTime = time;
    // The history's initial counter is the largest int32_t, so a first frame lands here too and
    // its step from time 0 is dropped. An equal counter is no restart.
    if (history.previousCounter > counter) {
        plan.count = 1;
        plan.step = 0;
        plan.weight = 0;
    }
    history.previousCounter = counter;
    return true;
}

double subFrameTime(const MotionPlan& plan, double time, int32_t i, int32_t start, int32_t end) {
    const double at = time - i * plan.step;
    if (!std::isfinite(at))
        return start;
    // std::clamp needs ordered bounds, hence the max when end lies before start.
    return std::clamp(at, static_cast<double>(start), static_cast<double>(std::max(start, end)));
}

} // namespace Effect
