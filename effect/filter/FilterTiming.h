#pragma once

// The timing of the filters that work over an object's life: how far "フェード" and "ワイプ" have
// brought it in or out, and the sub-frames and trail weight of "モーションブラー". Pure functions: no
// device, no registry (the fuzz target links them by themselves).

#include <cstdint>
#include <limits>

namespace Effect {

// How far an object has come in (or still is before going out), 0 to 1.
struct InOutFactor {
    float factor = 1;
    bool fadingIn = false;  // the in phase applies
    bool fadingOut = false; // the out phase applies (it wins the wipe's invert switch)
};

// `in` and `out` in seconds; `time` the frame time with a fraction, `start`, `end` the object's first
// and last frames, `delay` frames the in phase starts late. A rate that is not above 0 fades nothing.
InOutFactor inOutFactor(float in, float out, double time, int32_t start, int32_t end, int32_t delay,
                        int32_t rate, int32_t scale);

// The most sub-frames one frame of motion blur renders.
inline constexpr int32_t kMaxSubFrames = 100;

// What a motion blur remembers between its frames.
struct MotionHistory {
    double previousTime = 0;
    // The render section's frame counter at the previous frame: a smaller one now means a new start
    // or a step back.
    int32_t previousCounter = std::numeric_limits<int32_t>::max();
};

// One frame's sub-frames: `count` renders `step` frames apart ending at the current time, each
// blended over the trail kept at `weight` (0: the trail is cleared first).
struct MotionPlan {
    int32_t count = 1;
    double step = 0;
    float weight = 0;
};

// The plan for the frame at `time` of an object of frames start .. end from "間隔" and "分解能";
// false (history untouched) when the interval is not above 0. The weight keeps the trail inside the
// object's life; the first frame, and a counter gone back, start afresh.
bool planMotion(double interval, double resolution, double time, int32_t start, int32_t end, int32_t counter,
                MotionHistory& history, MotionPlan& plan);

// Sub-frame i (count - 1 the oldest, 0 the current time), limited to start .. end.
double subFrameTime(const MotionPlan& plan, double time, int32_t i, int32_t start, int32_t end);

} // namespace Effect
