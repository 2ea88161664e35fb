#pragma once

// CPU versions of the radial, directional and boundary blurs' shaders, from the same plans, for the
// filter and scene change tests. Positions are floored to the texel that holds them; outside the
// picture is transparent black.

#include "effect/filter/StreakPlan.h"
#include "tests/effect/filter/FilterPicture.h"

#include <algorithm>
#include <cmath>

namespace StreakKit {

using FilterKit::Picture;
using Texel = std::array<float, 4>;

inline Texel floored(const Picture& in, float x, float y) {
    return in.at(static_cast<int32_t>(std::floor(x)), static_cast<int32_t>(std::floor(y)));
}

inline void add(Texel& sum, const Texel& t, float weight) {
    for (int c = 0; c < 4; ++c)
        sum[c] += t[c] * weight;
}

inline Picture radial(const Picture& in, const Effect::RadialPlan& plan) {
    Picture out{static_cast<int32_t>(plan.width), static_cast<int32_t>(plan.height), {}};
    for (int32_t y = 0; y < out.height; ++y)
        for (int32_t x = 0; x < out.width; ++x) {
            const float px = static_cast<float>(x) + 0.5f + static_cast<float>(plan.left);
            const float py = static_cast<float>(y) + 0.5f + static_cast<float>(plan.top);
            const float dx = (plan.centerX - px) * plan.step, dy = (plan.centerY - py) * plan.step;
            Texel sum{};
            for (int32_t i = 0; i < plan.samples; ++i)
                add(sum, floored(in, px + static_cast<float>(i) * dx, py + static_cast<float>(i) * dy), 1);
            for (float& c : sum)
                c /= static_cast<float>(plan.samples);
            out.pixels.push_back(sum);
        }
    return out;
}

inline Picture directional(const Picture& in, const Effect::DirectionalPlan& plan, float stepRatio) {
    Picture out{static_cast<int32_t>(plan.width), static_cast<int32_t>(plan.height), {}};
    const float n = static_cast<float>(plan.samples);
    for (int32_t y = 0; y < out.height; ++y)
        for (int32_t x = 0; x < out.width; ++x) {
            const float px = static_cast<float>(x) + 0.5f + plan.offsetX;
            const float py = static_cast<float>(y) + 0.5f + plan.offsetY;
            Texel sum{};
            float total = 0;
            for (int32_t i = 0; i < plan.samples; ++i) {
                const float k = static_cast<float>(i), w = 1 - k * k / (n * n);
                add(sum, floored(in, px + k * plan.stepX, py + k * plan.stepY), w);
                total += w;
                if (i > 0) {
                    add(sum, floored(in, px - k * plan.stepX * stepRatio, py - k * plan.stepY * stepRatio),
                        w);
                    total += w;
                }
            }
            for (float& c : sum)
                c /= total;
            out.pixels.push_back(sum);
        }
    return out;
}

// The edge fade: per axis t = d / range (1 at range 0), s = 1 - t²(3 - 2t), scaled by
// max(0, 1 - |s|).
inline Picture borderFade(const Picture& in, int32_t rangeX, int32_t rangeY) {
    Picture out = in;
    const auto t = [](float d, int32_t range) {
        return range > 0 ? std::clamp(d / range, 0.0f, 1.0f) : 1.0f;
    };
    for (int32_t y = 0; y < in.height; ++y)
        for (int32_t x = 0; x < in.width; ++x) {
            const float vx = x + 0.5f, vy = y + 0.5f;
            const float tx = t(std::min(vx, in.width - vx), rangeX),
                        ty = t(std::min(vy, in.height - vy), rangeY);
            const float sx = 1 - tx * tx * (3 - 2 * tx), sy = 1 - ty * ty * (3 - 2 * ty);
            const float f = std::max(0.0f, 1 - std::sqrt(sx * sx + sy * sy));
            for (float& c : out.pixels[static_cast<std::size_t>(y) * in.width + x])
                c *= f;
        }
    return out;
}

// The boundary softening: the alpha boxed over (2 rx + 1) x (2 ry + 1) with 0 outside, m, scales each
// pixel of alpha a by saturate(2 m a - 1).
inline Picture borderAlpha(const Picture& in, int32_t rangeX, int32_t rangeY) {
    Picture out = in;
    for (int32_t y = 0; y < in.height; ++y)
        for (int32_t x = 0; x < in.width; ++x) {
            float m = 0;
            for (int32_t j = -rangeY; j <= rangeY; ++j)
                for (int32_t i = -rangeX; i <= rangeX; ++i)
                    m += in.at(x + i, y + j)[3];
            m /= static_cast<float>((2 * rangeX + 1) * (2 * rangeY + 1));
            Texel& p = out.pixels[static_cast<std::size_t>(y) * in.width + x];
            const float f = std::clamp(2 * m * p[3] - 1, 0.0f, 1.0f);
            for (float& c : p)
                c *= f;
        }
    return out;
}

} // namespace StreakKit
