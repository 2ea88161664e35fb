#pragma once

// CPU versions of the radial, directional and boundary blurs' shaders, from the same plans, for the
// filter and scene change tests. Positions are floored to the texel that holds them; outside the
// picture is transparent black.

#include "effect/filter/blur/StreakPlan.h"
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

// The kernel x kernel window of every output pixel weighed by `kernel`'s alpha; `texel` (x, y, i, j)
// gives the window's texel at column i and row j.
template <class TexelAt>
Picture lensWindow(const Picture& kernel, const Effect::LensPlan& plan, const TexelAt& texel) {
    Picture out{static_cast<int32_t>(plan.width), static_cast<int32_t>(plan.height), {}};
    for (int32_t y = 0; y < out.height; ++y)
        for (int32_t x = 0; x < out.width; ++x) {
            Texel sum{};
            float total = 0;
            for (int32_t j = 0; j < plan.kernel; ++j)
                for (int32_t i = 0; i < plan.kernel; ++i) {
                    const float w = kernel.at(i, j)[3];
                    add(sum, texel(x, y, i, j), w);
                    total += w;
                }
            for (float& c : sum)
                c = total > 0 ? c / total : 0;
            out.pixels.push_back(sum);
        }
    return out;
}

// The lens window over `in`, texel by texel: transparent outside, or clamped into the picture.
inline Picture lensDirect(const Picture& in, const Picture& kernel, const Effect::LensPlan& plan,
                          bool clamped) {
    return lensWindow(kernel, plan, [&](int32_t x, int32_t y, int32_t i, int32_t j) {
        int32_t sx = static_cast<int32_t>(std::floor(x + 0.5f + plan.offsetX + static_cast<float>(i)));
        int32_t sy = static_cast<int32_t>(std::floor(y + 0.5f + plan.offsetY - 1 - static_cast<float>(j)));
        if (clamped) {
            sx = std::clamp(sx, 0, in.width - 1);
            sy = std::clamp(sy, 0, in.height - 1);
        }
        return in.at(sx, sy);
    });
}

// The mean of each factor x factor block, indexes clamped to the picture.
inline Picture reduce(const Picture& in, int32_t factor) {
    Picture out{(in.width + factor - 1) / factor, (in.height + factor - 1) / factor, {}};
    for (int32_t y = 0; y < out.height; ++y)
        for (int32_t x = 0; x < out.width; ++x) {
            Texel sum{};
            for (int32_t j = 0; j < factor; ++j)
                for (int32_t i = 0; i < factor; ++i)
                    add(sum,
                        in.at(std::min(x * factor + i, in.width - 1),
                              std::min(y * factor + j, in.height - 1)),
                        1.0f / static_cast<float>(factor * factor));
            out.pixels.push_back(sum);
        }
    return out;
}

// A bilinear sample at normalised (u, v): transparent outside, or the edge texels repeated.
inline Texel bilinear(const Picture& in, float u, float v, bool clamped) {
    const float fx = u * static_cast<float>(in.width) - 0.5f, fy = v * static_cast<float>(in.height) - 0.5f;
    const int32_t x0 = static_cast<int32_t>(std::floor(fx)), y0 = static_cast<int32_t>(std::floor(fy));
    const float ax = fx - static_cast<float>(x0), ay = fy - static_cast<float>(y0);
    const auto texel = [&](int32_t x, int32_t y) {
        if (clamped)
            return in.at(std::clamp(x, 0, in.width - 1), std::clamp(y, 0, in.height - 1));
        return in.at(x, y);
    };
    Texel out{};
    add(out, texel(x0, y0), (1 - ax) * (1 - ay));
    add(out, texel(x0 + 1, y0), ax * (1 - ay));
    add(out, texel(x0, y0 + 1), (1 - ax) * ay);
    add(out, texel(x0 + 1, y0 + 1), ax * ay);
    return out;
}

// The lens window over `in` reduced by the plan's factor, sampled bilinearly.
inline Picture lensReduced(const Picture& in, const Picture& kernel, const Effect::LensPlan& plan,
                           bool clamped) {
    const Picture reduced = reduce(in, plan.factor);
    return lensWindow(kernel, plan, [&](int32_t x, int32_t y, int32_t i, int32_t j) {
        const float u = (x + 0.5f) * plan.ratioX + plan.offsetX + static_cast<float>(i) * plan.stepX;
        const float v = (y + 0.5f) * plan.ratioY + plan.offsetY - static_cast<float>(j + 1) * plan.stepY;
        return bilinear(reduced, u, v, clamped);
    });
}

} // namespace StreakKit
