/*
 * Each whole-picture filter maps an output pixel back to input positions and gathers texels there,
 * with eachPixel driving the loop. The ripple and polar functions return one texel, so their
 * caller supplies the loop and can inspect pixels one by one. Colours are premultiplied
 * throughout, so results either scale all four channels together or clamp colour to alpha. Inputs
 * are taken by const reference and no state survives a call, which leaves the order of steps
 * inside each function as the only order that matters.
 */
#pragma once

// CPU versions of the outline, shadow, edge, sharpen and distortion filters for their tests, from the
// constants the plans give the shaders. Outside a picture is transparent black.

#include "effect/filter/distortion/DistortionPlan.h"
#include "tests/effect/filter/FilterPicture.h"
#include "tests/effect/filter/LightReference.h"
#include "tests/effect/filter/StreakReference.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace DistortionKit {

using FilterKit::Picture;
using Texel = std::array<float, 4>;

// A w x h shape in 8-bit steps: an opaque block, a half-transparent one and transparent margins.
inline Picture shape(int32_t w = 22, int32_t h = 14) {
    Picture p{w, h, {}};
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            // Integer bounds scale with the size. At 22 x 14 the opaque block covers columns 3 to
            // 11 and rows 2 to 10, the half one columns 12 to 18 and rows 5 to 12, so they touch
            // along part of one side.
            const bool solid = x >= w * 3 / 22 && x < w * 12 / 22 && y >= h * 2 / 14 && y < h * 11 / 14;
            const bool half = x >= w * 12 / 22 && x < w * 19 / 22 && y >= h * 5 / 14 && y < h * 13 / 14;
            const float a = solid ? 1.0f : half ? 128 / 255.0f : 0.0f;
            p.pixels.push_back({static_cast<float>((x * 29) % 256) / 255 * a, 0.5f * a,
                                static_cast<float>((y * 41) % 256) / 255 * a, a});
        }
    return p;
}

// Calls f row by row from the top left, the order Picture::at relies on when it indexes y * width
// + x.
template <class F> Picture eachPixel(int32_t width, int32_t height, F f) {
    Picture out{width, height, {}};
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            out.pixels.push_back(f(x, y));
    return out;
}

// ---- "縁取り": the border under the image.
inline Picture border(const Picture& in, const Effect::OutlinePlan& plan, const Texel& colour,
                      const Picture* pattern) {
    const Effect::OutlineConstants& c = plan.constants;
    const Picture source = plan.reduced ? StreakKit::reduce(in, plan.factor) : in;
    // The output has a margin of a pixels before the image, so output pixel x reads input pixel x
    // - a.
    const int32_t r = c.range, a = plan.size;
    return eachPixel(static_cast<int32_t>(plan.width), static_cast<int32_t>(plan.height), [&](int32_t x, int32_t y) {
        float sum = 0;
        for (int32_t j = -r; j <= r; ++j)
            for (int32_t i = -r; i <= r; ++i) {
                const float d = std::sqrt(static_cast<float>(i * i + j * j));
                if (!plan.reduced) {
                    // Weight falls linearly with distance and is cut off at zero, which rounds the
                    // square window. With inverseRange 0.25, distance 1 weighs 1, distance 3
                    // weighs 0.5 and distance 5 nothing; the centre weighs 1.25, as only the far
                    // end is limited.
                    const float w = 1 - std::min((d - 1) * c.inverseRange, 1.0f);
                    sum += w * in.at(x - a + i, y - a + j)[3];
                } else {
                    const float w = 1 - std::min((d - 0.5f) * c.inverseRange, 1.0f);
                    // i + r runs from 0 to 2r, so offset has to point at the window's first
                    // sample, not its middle.
                    const float u = (static_cast<float>(x) + 0.5f) * c.ratio[0] + c.offset[0] +
                                    static_cast<float>(i + r) * c.step[0];
                    const float v = (static_cast<float>(y) + 0.5f) * c.ratio[1] + c.offset[1] +
                                    static_cast<float>(j + r) * c.step[1];
                    sum += w * StreakKit::bilinear(source, u, v, false)[3];
                }
            }
        // Summed alpha of limit or more gives a full border. The smoothstep below eases both ends:
        // 0.25 becomes about 0.156, while 0.5 stays 0.5.
        const float t = std::clamp(sum / c.limit, 0.0f, 1.0f);
        const float f = t * t * (3 - 2 * t);
        // The pattern tiles from the output's corner, not the image's, and must not be empty
        // because its size is the divisor.
        const Texel fill = pattern != nullptr ? pattern->at(x % pattern->width, y % pattern->height) : colour;
        Texel b;
        for (int k = 0; k < 4; ++k)
            b[k] = fill[k] * f;
        return LightKit::over(in.at(x - a, y - a), b);
    });
}

// ---- "ドロップシャドウ" in one image.
inline Picture dropShadow(const Picture& in, const Texel& tint, int32_t t, int32_t v, int32_t spread) {
    Picture shadow = eachPixel(in.width, in.height, [&](int32_t x, int32_t y) {
        const float a = in.at(x, y)[3];
        return Texel{tint[0] * a, tint[1] * a, tint[2] * a, tint[3] * a};
    });
    if (spread > 0)
        shadow = LightKit::blur(shadow, spread, true);
    // The layout needs the shadow's size as it stands after the blur, so it can't be computed
    // earlier.
    const Effect::ShadowLayout layout = Effect::layoutShadow(static_cast<uint32_t>(shadow.width),
                                                             static_cast<uint32_t>(shadow.height), t, v, spread);
    Picture out = LightKit::placed(shadow, static_cast<int32_t>(layout.width), static_cast<int32_t>(layout.height),
                                   -layout.shadowOffset[0], -layout.shadowOffset[1]);
    LightKit::drawShifted(out, in, layout.imageOffset[0], layout.imageOffset[1], LightKit::over);
    return out;
}

// ---- "エッジ抽出": kind 0 colour, 1 luma, 2 alpha.
inline Picture edges(const Picture& in, const Effect::EdgeConstants& c, int kind) {
    // Unused slots stay zero and add nothing to the gradient sum, so one loop serves all three
    // kinds.
    const auto values = [kind](const Texel& t) -> std::array<float, 3> {
        const float y = 0.299f * t[0] + 0.587f * t[1] + 0.114f * t[2];
        if (kind == 1)
            return {y, 0, 0};
        if (kind == 2)
            return {t[3], 0, 0};
        return {y, -0.169f * t[0] - 0.331f * t[1] + 0.5f * t[2], 0.5f * t[0] - 0.419f * t[1] - 0.081f * t[2]};
    };
    return eachPixel(in.width, in.height, [&](int32_t x, int32_t y) {
        std::array<float, 3> gx{}, gy{};
        for (int32_t j = -1; j <= 1; ++j)
            for (int32_t i = -1; i <= 1; ++i) {
                // Clamped coordinates keep the picture's own border from counting as an edge.
                const auto f = values(in.at(std::clamp(x + i, 0, in.width - 1), std::clamp(y + j, 0, in.height - 1)));
                for (int k = 0; k < 3; ++k) {
                    // All three rows weigh the same, so an upright step from 0 to 1 gives a
                    // gradient of 3.
                    gx[k] += f[k] * static_cast<float>(i);
                    gy[k] += f[k] * static_cast<float>(j);
                }
            }
        float m = 0;
        for (int k = 0; k < 3; ++k)
            m += std::hypot(gx[k], gy[k]);
        const float e = std::clamp((m - c.limit) * c.ratio, 0.0f, 1.0f) * in.at(x, y)[3];
        return Texel{c.color[0] * e, c.color[1] * e, c.color[2] * e, c.color[3] * e};
    });
}

// ---- "凸エッジ"
inline Picture bevel(const Picture& in, const Effect::BevelConstants& c) {
    return eachPixel(in.width, in.height, [&](int32_t x, int32_t y) {
        const Texel p = in.at(x, y);
        // Also protects the division by alpha below.
        if (p[3] < 0.001f)
            return p;
        const float vx = static_cast<float>(x) + 0.5f, vy = static_cast<float>(y) + 0.5f;
        float s = 0;
        for (int32_t k = 1; k <= c.sampleNum; ++k) {
            const float dx = static_cast<float>(k) * c.step[0], dy = static_cast<float>(k) * c.step[1];
            // Alpha ahead minus alpha behind along the step: even coverage cancels to zero, and
            // only nearby outlines lighten or darken. Truncation goes towards zero, so position
            // -0.5 still reads column 0 while -1.5 falls outside.
            s += in.at(static_cast<int32_t>(std::trunc(vx + dx)), static_cast<int32_t>(std::trunc(vy + dy)))[3] -
                 in.at(static_cast<int32_t>(std::trunc(vx - dx)), static_cast<int32_t>(std::trunc(vy - dy)))[3];
        }
        Texel out = p;
        // The shift applies to straight colour, which is then multiplied by alpha again, so colour
        // can't exceed alpha.
        for (int k = 0; k < 3; ++k)
            out[k] = std::clamp(p[k] / p[3] + s * c.depth, 0.0f, 1.0f) * p[3];
        return out;
    });
}

// ---- "シャープ": the blur keeps the size with the edge texels repeated.
inline Picture clampedBox(const Picture& in, bool vertical, int32_t r) {
    return eachPixel(in.width, in.height, [&](int32_t x, int32_t y) {
        Texel sum{};
        for (int32_t i = -r; i <= r; ++i) {
            const Texel t = vertical ? in.at(x, std::clamp(y + i, 0, in.height - 1))
                                     : in.at(std::clamp(x + i, 0, in.width - 1), y);
            for (int c = 0; c < 4; ++c)
                sum[c] += t[c] / static_cast<float>(2 * r + 1);
        }
        return sum;
    });
}

inline Picture sharpen(const Picture& in, int32_t size, float level) {
    Picture blurred = in;
    // Two box passes per axis whose radii add up to size: 5 gives 3 then 2, and 1 gives 1 then 0,
    // which is skipped.
    for (auto [vertical, r] : {std::pair{true, size - size / 2}, std::pair{false, size - size / 2},
                               std::pair{true, size / 2}, std::pair{false, size / 2}})
        if (r > 0)
            blurred = clampedBox(blurred, vertical, r);
    return eachPixel(in.width, in.height, [&](int32_t x, int32_t y) {
        const Texel s = in.at(x, y), b = blurred.at(x, y);
        Texel out = s;
        // Adds the difference from the blur, so 0.6 over a blurred 0.5 at level 1 becomes 0.7. The
        // upper limit is alpha, to keep the texel premultiplied.
        for (int k = 0; k < 3; ++k)
            out[k] = std::clamp(s[k] + (s[k] - b[k]) * level, 0.0f, s[3]);
        return out;
    });
}

// ---- "波紋" and "極座標変換" as their shaders compute them.
inline Texel ripple(const Picture& in, int32_t x, int32_t y, const Effect::RippleConstants& s,
                    Media::TextureAddressMode address) {
    const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
    const float dx = px - s.center[0], dy = py - s.center[1];
    const float r = std::sqrt(dx * dx + dy * dy);
    // The centre has no direction to move in, and k divides by r.
    if (r <= 0)
        return in.at(x, y);
    // Phase counts waves inwards from radius offset; n is the wave's number, negative outside that
    // radius. The cast truncates, so -0.3 needs the extra step down to -1.
    const float phase = (s.offset - r) * s.multiply[0];
    const int32_t n = static_cast<int32_t>(phase) - (phase < 0 ? 1 : 0);
    if (s.rippleNum > 0 && (n < 0 || n >= s.rippleNum))
        return in.at(x, y);
    if (s.interval > 0 && n % s.interval != 0)
        return in.at(x, y);
    // The cosine term is zero at both ends of a wave, so neighbouring waves join without a jump.
    // Dividing by r turns (dx, dy) into a unit direction.
    float k =
        (std::cos(2 * std::numbers::pi_v<float> * (phase - static_cast<float>(n))) - 1) * s.multiply[1] / r;
    const int32_t a = s.amplifier;
    // A positive a fades waves in: with 4, wave 1 moves by a quarter. A negative one flips the
    // direction and fades out: with -4, wave 1 keeps 0.75 and waves from 4 on stay still.
    if (a > 0 && n < a)
        k = k * static_cast<float>(n) / static_cast<float>(a);
    else if (a < 0)
        k = n < -a ? -k * (1 + static_cast<float>(n) / static_cast<float>(a)) : 0.0f;
    return FilterKit::sample(in, (px + dx * k) / static_cast<float>(in.width),
                             (py + dy * k) / static_cast<float>(in.height), address, address);
}

// `near` is set where the stretch lies within rounding of the switch to several samples.
inline Texel polar(const Picture& in, int32_t x, int32_t y, const Effect::PolarConstants& s, bool& near,
                   Media::TextureAddressMode addressU) {
    const float w = static_cast<float>(in.width), h = static_cast<float>(in.height);
    const float qx = static_cast<float>(x) + 0.5f - s.centre, qy = static_cast<float>(y) + 0.5f - s.centre;
    const float rad = std::sqrt(qx * qx + qy * qy);
    const float theta = rad > 0 ? std::atan2(qy, qx) : 0.0f;
    float u = (s.pix + s.pia * (s.rsize - rad) - theta) * s.kx;
    // Wraps u into the picture's width, negatives included: -30 at width 100 becomes 70.
    u = u - w * std::floor(u / w);
    const float v = rad * s.ky - s.offset;
    // Estimates how many source texels one output pixel spans along u. It grows towards the
    // centre, where the lower limit of 1 on the radius keeps it finite.
    const float stretch = s.kx / std::max(rad, 1.0f) * 1.41421f + s.pio;
    // Set before either return, so it holds for both branches.
    near = std::abs(std::abs(stretch) - 1.05f) < 1e-3f;
    const auto at = [&](float su, float sv) {
        return FilterKit::sample(in, su / w, sv / h, addressU, Media::TextureAddressMode::Border);
    };
    if (std::abs(stretch) < 1.05f)
        return at(u, v);
    // Sample count grows with the stretch: 5 gives 4 samples, and 29 or more gives 16.
    const int32_t m = static_cast<int32_t>(std::min(std::abs(stretch) * 0.5f + 1.5f, 16.0f));
    Texel sum{};
    for (int row = 0; row < 2; ++row)
        for (int32_t j = 0; j < m; ++j) {
            // Samples sit evenly about u, at -0.375, -0.125, 0.125 and 0.375 of the stretch for m
            // = 4, on two rows a quarter texel either side of v. They may leave the wrapped range,
            // where addressU decides what is read.
            const Texel t = at(u + stretch * ((static_cast<float>(j) + 0.5f) / static_cast<float>(m) - 0.5f),
                               v + (static_cast<float>(row) - 0.5f) * 0.5f);
            for (int c = 0; c < 4; ++c)
                sum[c] += t[c];
        }
    for (float& c : sum)
        c /= static_cast<float>(2 * m);
    return sum;
}

} // namespace DistortionKit
