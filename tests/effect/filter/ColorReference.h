/*
 * Builds the pictures that the keys and colour filters are expected to give. Each filter function
 * runs a per-pixel lambda through eachPixel, reading a constant input picture with premultiplied
 * alpha and returning a new one. Filters that compare or adjust real colours first divide by
 * alpha, work in YUV or RGB, and multiply alpha back at the end. Chroma key and colour change
 * share chromaMask, and together with the colour key they pass their keep factor through
 * boundaryKeep, which reads neighbouring pixels of the input, not of the output.
 */
#pragma once

// CPU versions of the keys and the colour filters, pixel by pixel in single precision as the shaders
// compute them, from the constants the filters plan (ColorPlan.h).

#include "effect/filter/color/ColorPlan.h"
#include "tests/effect/filter/FilterPicture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace ColorKit {

using Pixel = std::array<float, 4>;
using FilterKit::Picture;

// Undoes the alpha premultiplication. Alpha must not be zero, so callers first turn away pixels
// whose alpha is below 0.001.
inline std::array<float, 3> straight(const Pixel& c) {
    return {c[0] / c[3], c[1] / c[3], c[2] / c[3]};
}

// Calls f row by row, so the pixels are appended in row-major order.
template <class F> Picture eachPixel(int32_t width, int32_t height, F f) {
    Picture out{width, height, {}};
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            out.pixels.push_back(f(x, y));
    return out;
}

// The key mask's distance (x) and keep factor (y) of one pixel.
inline std::array<float, 2> chromaMask(const Pixel& c, const Effect::ChromaKeyConstants& k) {
    if (c[3] < 0.001f)
        return {0, 0};
    const std::array<float, 3> yuv = Effect::yuvOf(straight(c));
    const float sat = std::hypot(yuv[1], yuv[2]);
    // Hue is in half turns, -1 to 1. Near grey the angle means nothing, so it is fixed at 0.
    const float hue = sat > 1.0e-7f ? std::atan2(yuv[2], yuv[1]) / std::numbers::pi_v<float> : 0.0f;
    float hd = std::abs(hue - k.keyH);
    // Hue is circular, so the shorter way round counts: 0.9 against -0.8 differs by 1.7, which
    // becomes 0.3.
    if (hd >= 1)
        hd = 2 - hd;
    const float hx = std::max(hd - k.lenH, 0.0f);
    const float sx = std::max(std::abs(sat - k.keyS) - k.lenS, 0.0f);
    // The keep factor grows only outside the hue and saturation tolerances and is full once the
    // excesses add up to 0.125; 0.05 and 0.025 give 0.6. The distance ignores the saturation
    // tolerance.
    return {std::max(std::abs(k.keyS - sat) / k.keyS, 8 * hx), std::min(8 * (hx + sx), 1.0f)};
}

// The keep factor at (x, y) weighed by its (2 range + 1)^2 window's mean (zero outside).
template <class Keep>
float boundaryKeep(int32_t x, int32_t y, int32_t range, float keep, const Keep& keepAt) {
    // With range 0 the formula below would give 1 whatever keep is.
    if (range < 1)
        return keep;
    float sum = 0;
    for (int32_t j = -range; j <= range; ++j)
        for (int32_t i = -range; i <= range; ++i)
            sum += keepAt(x + i, y + j);
    const float side = static_cast<float>(2 * range + 1);
    // The falloff steepens with range: at range 2, a mean of 0.8 with keep 1 gives 0.6, and a
    // product of 0.5 or less gives 0.
    return std::max(0.0f, static_cast<float>(range) * (sum / (side * side) * keep - 1) + 1);
}

inline Picture chromaKey(const Picture& in, const Effect::ChromaKeyConstants& k) {
    const auto keepAt = [&](int32_t x, int32_t y) { return chromaMask(in.at(x, y), k)[1]; };
    return eachPixel(in.width, in.height, [&](int32_t x, int32_t y) -> Pixel {
        const Pixel s = in.at(x, y);
        const std::array<float, 2> m = chromaMask(s, k);
        // This also catches nearly transparent pixels, whose mask is 0, so straight() below never
        // divides by a tiny alpha.
        if (m[1] < 0.001f)
            return {0, 0, 0, 0};
        const float a =
            boundaryKeep(x, y, k.range, m[1], keepAt) * std::min(std::max(m[0], k.transparent), 1.0f);
        // A c between 0.001 and 1 pushes the chroma away from the key: u -0.1 with keyU -0.2 and c
        // 0.5 becomes 0. Outside that span the colour stays and only alpha scales it.
        const float c = m[0] * k.correct;
        if (c < 0.001f || c >= 1)
            return {s[0] * a, s[1] * a, s[2] * a, s[3] * a};
        const std::array<float, 3> yuv = Effect::yuvOf(straight(s));
        const float u = std::clamp((yuv[1] - k.keyU) / c + k.keyU, -0.5f, 0.5f);
        const float v = std::clamp((yuv[2] - k.keyV) / c + k.keyV, -0.5f, 0.5f);
        const std::array<float, 3> rgb = Effect::rgbOf({yuv[0], u, v});
        return {rgb[0] * s[3] * a, rgb[1] * s[3] * a, rgb[2] * s[3] * a, s[3] * a};
    });
}

inline Picture colorKey(const Picture& in, const Effect::ColorKeyConstants& k) {
    // Keep is 0 or 1 here: a pixel is keyed out only if all three YUV differences are strictly
    // below their limits, so a limit of 0 keeps even an exact match.
    const auto keepAt = [&](int32_t x, int32_t y) -> float {
        const Pixel c = in.at(x, y);
        if (c[3] < 0.001f)
            return 0;
        const std::array<float, 3> yuv = Effect::yuvOf(straight(c));
        for (int i = 0; i < 3; ++i)
            if (std::abs(yuv[i] - k.key[i]) >= k.len[i])
                return 1;
        return 0;
    };
    return eachPixel(in.width, in.height, [&](int32_t x, int32_t y) -> Pixel {
        const Pixel s = in.at(x, y);
        const float keep = keepAt(x, y);
        const float a = keep < 0.001f ? 0 : boundaryKeep(x, y, k.range, keep, keepAt);
        return {s[0] * a, s[1] * a, s[2] * a, s[3] * a};
    });
}

inline Picture luminanceKey(const Picture& in, const Effect::LuminanceKeyConstants& k) {
    return eachPixel(in.width, in.height, [&](int32_t x, int32_t y) -> Pixel {
        const Pixel c = in.at(x, y);
        if (c[3] < 0.001f)
            return c;
        const float d = Effect::yuvOf(straight(c))[0] - k.offset;
        // The floor avoids 0 / 0 at range 0 and turns the ramps into hard steps.
        const float r = std::max(k.range, 1.0e-30f);
        // Types 0 and 1 fade out below and above the offset, 2 on both sides, and 4 is the inverse
        // of 2; 3 and 5 are the hard-edged forms of 2 and 4. For type 0, d -0.1 with range 0.4
        // gives 0.75. Other types clear the pixel.
        const float f = k.type == 0   ? d / r + 1
                        : k.type == 1 ? -d / r + 1
                        : k.type == 2 ? 1 - std::abs(d) / r
                        : k.type == 3 ? (1 - std::abs(d) / r >= 0 ? 1.0f : 0.0f)
                        : k.type == 4 ? std::abs(d) / r
                        : k.type == 5 ? (std::abs(d) / r >= 1 ? 1.0f : 0.0f)
                                      : 0.0f;
        const float a = std::clamp(f, 0.0f, 1.0f);
        return {c[0] * a, c[1] * a, c[2] * a, c[3] * a};
    });
}

inline Picture colorAdjust(const Picture& in, const Effect::ColorAdjustConstants& k) {
    return eachPixel(in.width, in.height, [&](int32_t x, int32_t y) -> Pixel {
        const Pixel c = in.at(x, y);
        if (c[3] < 0.001f)
            return c;
        std::array<float, 3> rgb = straight(c);
        if (k.processYUV != 0) {
            const std::array<float, 3> yuv = Effect::yuvOf(rgb);
            const float s = std::sin(k.hue), co = std::cos(k.hue);
            // Hue turns the (u, v) vector by an angle in radians; chroma then scales its length,
            // leaving luma to its own factor.
            rgb = Effect::rgbOf({yuv[0] * k.luminance, (yuv[1] * co - yuv[2] * s) * k.chroma,
                                 (yuv[1] * s + yuv[2] * co) * k.chroma});
        }
        for (float& v : rgb) {
            v = v * k.contrast + k.brightness;
            if (k.processSaturate != 0)
                v = std::clamp(v, 0.0f, 1.0f);
        }
        return {rgb[0] * c[3], rgb[1] * c[3], rgb[2] * c[3], c[3]};
    });
}

inline Picture monochrome(const Picture& in, const Effect::MonochromeConstants& k) {
    return eachPixel(in.width, in.height, [&](int32_t x, int32_t y) -> Pixel {
        const Pixel c = in.at(x, y);
        // This works on premultiplied colour without dividing, so the target is scaled by alpha
        // instead. With target 0.6, alpha 0.5, p 0.1 and level 0.5, the result is 0.2.
        std::array<float, 3> p = Effect::yuvOf({c[0], c[1], c[2]});
        for (int i = 0; i < 3; ++i)
            p[i] += (k.yuv[i] * c[3] - p[i]) * k.level[i];
        const std::array<float, 3> rgb = Effect::rgbOf(p);
        return {rgb[0], rgb[1], rgb[2], c[3]};
    });
}

inline Picture colorShift(const Picture& in, const Effect::ColorShiftPlan& plan) {
    const Effect::ColorShiftConstants& k = plan.constants;
    using Media::TextureAddressMode;
    return eachPixel(static_cast<int32_t>(plan.width), static_cast<int32_t>(plan.height),
                     [&](int32_t x, int32_t y) -> Pixel {
                         // Maps the output pixel's centre into input texels, as the planned output
                         // may differ in size from the input.
                         const float qx = static_cast<float>(x) + 0.5f + k.offset[0];
                         const float qy = static_cast<float>(y) + 0.5f + k.offset[1];
                         const float u = qx * k.inverseSize[0], v = qy * k.inverseSize[1];
                         const auto at = [&](const float* o) {
                             return FilterKit::sample(in, u + o[0], v + o[1], TextureAddressMode::Border,
                                                      TextureAddressMode::Border);
                         };
                         const Pixel r = at(k.offsetR), g = at(k.offsetG), b = at(k.offsetB);
                         const float a = (r[3] + g[3] + b[3]) / 3;
                         Pixel shifted{r[0], g[1], b[2], a};
                         // Mode 0 multiplies the colours by the mean alpha as well; where only the
                         // red sample hits an opaque red pixel, red and alpha both become 1/3.
                         if (k.mode == 0)
                             for (int i = 0; i < 3; ++i)
                                 shifted[i] *= a;
                         // floor matters left of and above the image: a plain cast would turn -0.5
                         // into 0 and read an edge pixel.
                         const Pixel o = in.at(static_cast<int32_t>(std::floor(qx)),
                                               static_cast<int32_t>(std::floor(qy)));
                         Pixel out;
                         for (int i = 0; i < 4; ++i)
                             out[i] = o[i] + (shifted[i] - o[i]) * k.alpha;
                         return out;
                     });
}

inline Picture colorChange(const Picture& in, const Effect::ChromaKeyConstants& key,
                           const Effect::ColorChangeConstants& k) {
    const auto keepAt = [&](int32_t x, int32_t y) { return chromaMask(in.at(x, y), key)[1]; };
    return eachPixel(in.width, in.height, [&](int32_t x, int32_t y) -> Pixel {
        const Pixel s = in.at(x, y);
        if (s[3] < 0.001f)
            return {0, 0, 0, 0};
        const std::array<float, 3> yuv = Effect::yuvOf(straight(s));
        const std::array<float, 2> m = chromaMask(s, key);
        // Keep 1 retains the pixel's own colour and 0 gives the replacement; alpha is left
        // unchanged. The window size comes from k, not from the key.
        const float keep = boundaryKeep(x, y, k.range, m[1], keepAt);
        float u = yuv[1], v = yuv[2];
        const float c = m[0] * k.correct;
        if (c > 0 && c < 1) {
            u = std::clamp(k.beforeU + (u - k.beforeU) / c, -0.5f, 0.5f);
            v = std::clamp(k.beforeV + (v - k.beforeV) / c, -0.5f, 0.5f);
        }
        // Luma up to beforeY scales in proportion and brighter luma stops at afterY: with 0.5 and
        // 0.8, 0.25 becomes 0.4 and 0.75 becomes 0.8.
        const float yk = yuv[0] * k.afterY / std::max(yuv[0], k.beforeY);
        const std::array<float, 3> rgb = Effect::rgbOf(
            {yk + keep * (yuv[0] - yk), k.afterU + keep * (u - k.afterU), k.afterV + keep * (v - k.afterV)});
        return {rgb[0] * s[3], rgb[1] * s[3], rgb[2] * s[3], s[3]};
    });
}

} // namespace ColorKit
