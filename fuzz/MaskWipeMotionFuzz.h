/*
 * Turns input bytes into arguments for the mask, in/out and motion blur calculations and traps
 * when a result leaves its range. One byte selects a single calculation per call, and the
 * remaining bytes are consumed in sequence as its arguments. The mask path goes from side to
 * placement to bounds, while the motion path carries one history through several frames. Inputs
 * with nothing to verify return early or skip to the next frame.
 */
#pragma once

// The CPU side of "マスク", "フェード", "ワイプ" and "モーションブラー" from any item values, times,
// lengths and rates: mask constants finite, sides and drawn rectangles within 16384 and the area,
// in/out factors within 0 .. 1, motion weights within 0 .. 1, at most 100 sub-frames, their times
// inside the object. The first byte picks the filter. Links
// effect/filter/picture/MaskGeometry.cpp and effect/filter/FilterTiming.cpp (or the effect library).

#include "effect/filter/FilterTiming.h"
#include "effect/filter/picture/MaskShape.h"
#include "fuzz/FuzzInput.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

inline void fuzzMaskWipeMotion(const uint8_t* data, size_t size) {
    Fuzz::Input in(data, size);
    const auto finite = [](float v) { return std::isfinite(v); };
    switch (in.number<uint8_t>() % 3) {
    case 0: { // mask constants
        Effect::MaskGeometry g;
        // The remainder keeps sizes within 0 to 16384 inclusive: 16384 stays as it is and 16385
        // becomes 0, so empty areas are covered too.
        g.width = in.number<uint16_t>() % 16385;
        g.height = in.number<uint16_t>() % 16385;
        g.x = in.number<float>();
        g.y = in.number<float>();
        g.degrees = in.number<float>();
        g.side = Effect::maskSide(in.number<double>());
        g.aspect = in.number<float>();
        g.fitArea = in.number<uint8_t>() & 1;
        g.maskWidth = in.number<uint16_t>() % 16385;
        g.maskHeight = in.number<uint16_t>() % 16385;
        g.shownWidth = in.number<uint16_t>() % 16385;
        g.shownHeight = in.number<uint16_t>() % 16385;
        // Tested before the early returns below, so the side has to be in range even when the
        // other values are not finite.
        if (g.side < 0 || g.side > 16384)
            __builtin_trap();
        if (!std::isfinite(g.x) || !std::isfinite(g.y) || !std::isfinite(g.degrees) ||
            !std::isfinite(g.aspect))
            return;
        if (Effect::maskCoversNothing(g.side, g.aspect, g.fitArea))
            return;
        if (const auto placed = Effect::placeMask(g)) {
            const float values[] = {placed->offset[0],      placed->offset[1], placed->inverseSize[0],
                                    placed->inverseSize[1], placed->angleS,    placed->angleC};
            for (float v : values)
                if (!finite(v))
                    __builtin_trap();
            const Media::PixelRect reach =
                Effect::maskBounds(*placed, g.shownWidth, g.shownHeight, static_cast<uint32_t>(g.width),
                                   static_cast<uint32_t>(g.height));
            // An empty rectangle draws nothing, so its coordinates are not held to the area.
            if (!reach.empty() &&
                (reach.left < 0 || reach.top < 0 || reach.right > g.width || reach.bottom > g.height))
                __builtin_trap();
        } else if (g.maskWidth != 0 && g.maskHeight != 0 && g.shownWidth != 0 && g.shownHeight != 0 &&
                   !(g.fitArea && (g.width == 0 || g.height == 0))) {
            // Refusal is accepted for a zero side, or for an aspect at or beyond -1 or 1 without
            // fitArea. A side of 100 with aspect 0.5 and nonzero sizes must be placed.
            if (g.side > 0 && (g.fitArea || (g.aspect > -1 && g.aspect < 1)))
                __builtin_trap(); // a real mask was refused
        }
        break;
    }
    case 1: { // in/out factor
        const float fadeIn = in.number<float>(), fadeOut = in.number<float>();
        const int32_t start = in.number<int32_t>(), length = in.number<uint16_t>();
        // The `+ 1u` avoids a remainder by zero and lets the time reach the end. With start 5 and
        // length 10 it runs from 5 to just under 16, slightly past the end at 15.
        const double time =
            start + static_cast<double>(in.number<uint32_t>() % (length + 1u)) + in.number<uint8_t>() / 256.0;
        // The end is summed in 64 bits to avoid signed overflow. Near the top of int32_t the
        // narrowing can put it below the start, and the factor must still be in range.
        const Effect::InOutFactor f =
            Effect::inOutFactor(fadeIn, fadeOut, time, start, static_cast<int32_t>(start + int64_t{length}),
                                in.number<int16_t>(), in.number<int32_t>(), in.number<int32_t>());
        // Written as a negated range so that NaN, which fails both comparisons, traps too.
        if (!(f.factor >= 0 && f.factor <= 1))
            __builtin_trap();
        break;
    }
    default: { // motion blur over a few frames
        // Shared by all frames of this run, so later plans are made with what earlier calls left
        // in it.
        Effect::MotionHistory history;
        const double interval = in.number<double>(), resolution = in.number<double>();
        const int32_t start = in.number<int16_t>(), end = start + in.number<uint16_t>();
        for (int frame = 0; frame < 4 && in.left() > 0; ++frame) {
            // Steps of a seventh give fractional times up to about 9362 past the start, which can
            // lie well beyond a short object's end.
            const double time = start + in.number<uint16_t>() / 7.0;
            Effect::MotionPlan plan;
            if (!Effect::planMotion(interval, resolution, time, start, end, in.number<int32_t>(), history,
                                    plan))
                continue;
            if (plan.count < 1 || plan.count > Effect::kMaxSubFrames ||
                !(plan.weight >= 0 && plan.weight <= 1) || !std::isfinite(plan.step))
                __builtin_trap();
            // Visits every sub-frame, so a count of 3 checks 2, 1 and 0. Each time must lie
            // between start and end even when the frame's own time does not.
            for (int32_t i = plan.count - 1; i >= 0; --i) {
                const double at = Effect::subFrameTime(plan, time, i, start, end);
                if (!(at >= start && at <= end))
                    __builtin_trap();
            }
        }
        break;
    }
    }
}
