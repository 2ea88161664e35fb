#pragma once

// CPU versions of the light filters' passes ("発光", "拡散光", "グロー", "閃光") for their tests:
// the box blur as "ぼかし" describes it, the light extraction, the streak and the blends they draw
// with. Outside a picture is transparent black.

#include "effect/filter/light/LightPlan.h"
#include "tests/effect/filter/FilterPicture.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace LightKit {

using FilterKit::Picture;
using Texel = std::array<float, 4>;

inline Picture blank(int32_t width, int32_t height) {
    return {width, height, std::vector<Texel>(static_cast<std::size_t>(width) * height, Texel{})};
}

// One box pass of radius r along an axis; `grow` widens that axis by 2r, else the size stays with
// transparent outside.
inline Picture boxPass(const Picture& in, bool vertical, int32_t r, bool grow) {
    const int32_t g = grow ? r : 0;
    Picture out = blank(in.width + (vertical ? 0 : 2 * g), in.height + (vertical ? 2 * g : 0));
    for (int32_t y = 0; y < out.height; ++y)
        for (int32_t x = 0; x < out.width; ++x) {
            Texel sum{};
            for (int32_t i = -r; i <= r; ++i) {
                const Texel t = vertical ? in.at(x, y - g + i) : in.at(x - g + i, y);
                for (int c = 0; c < 4; ++c)
                    sum[c] += t[c] / static_cast<float>(2 * r + 1);
            }
            out.pixels[static_cast<std::size_t>(y) * out.width + x] = sum;
        }
    return out;
}

// "ぼかし" of `size`: vertical then horizontal by the larger halves, then by the smaller.
inline Picture blur(Picture image, int32_t size, bool grow) {
    for (auto [vertical, r] : {std::pair{true, size - size / 2}, std::pair{false, size - size / 2},
                               std::pair{true, size / 2}, std::pair{false, size / 2}})
        if (r > 0)
            image = boxPass(image, vertical, r, grow);
    return image;
}

inline Picture blurOnce(Picture image, int32_t size, bool grow) {
    if (size > 0) {
        image = boxPass(image, true, size, grow);
        image = boxPass(image, false, size, grow);
    }
    return image;
}

inline Picture brightPass(const Picture& in, float threshold, float gain) {
    Picture out = in;
    for (Texel& p : out.pixels) {
        const float k = std::max(0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2] - threshold, 0.0f) * gain;
        p = {std::min(k * p[0], gain), std::min(k * p[1], gain), std::min(k * p[2], gain), std::min(k, 1.0f)};
    }
    return out;
}

inline void tint(Picture& light, float r, float g, float b) {
    for (Texel& p : light.pixels)
        p = {r * p[3], g * p[3], b * p[3], p[3]};
}

using Blend = std::function<Texel(const Texel& source, const Texel& destination)>;

inline Texel add(const Texel& s, const Texel& d) {
    return {s[0] + d[0], s[1] + d[1], s[2] + d[2], s[3] + d[3] * (1 - s[3])};
}
inline Texel addUnder(const Texel& s, const Texel& d) {
    return {s[0] + d[0], s[1] + d[1], s[2] + d[2], s[3] * (1 - d[3]) + d[3]};
}
inline Texel over(const Texel& s, const Texel& d) {
    Texel out;
    for (int c = 0; c < 4; ++c)
        out[c] = s[c] + d[c] * (1 - s[3]);
    return out;
}

// Target pixel p blends in the source at p + (ox, oy).
inline void drawShifted(Picture& target, const Picture& source, int32_t ox, int32_t oy, const Blend& blend) {
    for (int32_t y = 0; y < target.height; ++y)
        for (int32_t x = 0; x < target.width; ++x) {
            Texel& d = target.pixels[static_cast<std::size_t>(y) * target.width + x];
            d = blend(source.at(x + ox, y + oy), d);
        }
}

inline void addCentred(Picture& target, const Picture& source) {
    drawShifted(target, source, (source.width - target.width) / 2, (source.height - target.height) / 2, add);
}

// `image` at (left, top) in a transparent picture of width x height.
inline Picture placed(const Picture& image, int32_t width, int32_t height, int32_t left, int32_t top) {
    Picture out = blank(width, height);
    drawShifted(out, image, -left, -top, over);
    return out;
}

// The streak shader of "グロー" into `target` (added).
inline void addRay(Picture& target, const Picture& light, const Effect::RayPlan& plan) {
    if (plan.samples == 0)
        return;
    const auto n = static_cast<float>(plan.samples);
    const auto weight = [n](float i) {
        const float x = std::clamp((n - i) / n, 0.0f, 1.0f);
        return x * x * (3 - 2 * x);
    };
    const auto floored = [&](float x, float y) {
        return light.at(static_cast<int32_t>(std::floor(x)), static_cast<int32_t>(std::floor(y)));
    };
    Picture streak = blank(target.width, target.height);
    for (int32_t y = 0; y < target.height; ++y)
        for (int32_t x = 0; x < target.width; ++x) {
            const float px = static_cast<float>(x) + 0.5f + plan.offsetX,
                        py = static_cast<float>(y) + 0.5f + plan.offsetY;
            Texel sum{};
            float total = 0;
            for (int32_t i = 0; i < plan.samples; ++i) {
                const float w = weight(static_cast<float>(i));
                const float fi = static_cast<float>(i);
                const Texel a = floored(px + fi * plan.stepX, py + fi * plan.stepY);
                for (int c = 0; c < 4; ++c)
                    sum[c] += w * a[c];
                total += w;
                if (i > 0) {
                    const Texel b =
                        floored(px - fi * plan.stepX * plan.stepRatio, py - fi * plan.stepY * plan.stepRatio);
                    for (int c = 0; c < 4; ++c)
                        sum[c] += w * b[c];
                    total += w;
                }
            }
            for (int c = 0; c < 4; ++c)
                sum[c] /= total;
            streak.pixels[static_cast<std::size_t>(y) * target.width + x] = sum;
        }
    drawShifted(target, streak, 0, 0, add);
}

} // namespace LightKit
