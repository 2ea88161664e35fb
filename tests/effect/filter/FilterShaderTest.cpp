// The seven shaders of the catalogue's filters, drawn on the GPU with their constants packed as the
// shaders declare them, against CPU versions of what each computes.

#include "effect/filter/FilterShaders.h"

#include "media/gpu/GpuBuffer.h"
#include "media/gpu/PipelineState.h"
#include "tests/effect/filter/DistortionReference.h"
#include "tests/effect/filter/FilterPicture.h"
#include "tests/media/ServiceStack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace {

using Pixel = std::array<float, 4>;
using Media::TextureAddressMode;

using FilterKit::Picture;

// A load at a position: floored to the texel that holds it.
Pixel atPosition(const Picture& in, float x, float y) {
    // A plain cast would truncate towards zero and send -0.25 to texel 0; floor sends it to -1, so
    // positions left of or above the picture stay outside it.
    return in.at(static_cast<int32_t>(std::floor(x)), static_cast<int32_t>(std::floor(y)));
}

// A 24 x 16 premultiplied picture in 8-bit steps: gradients, stripes, a half-transparent band and a
// transparent corner.
Picture picture(int seed) {
    // Each seed gives different colours over the same alpha: red is shifted by seed * 40 and the
    // slope of blue depends on it, so two pictures with different seeds can be told apart in a
    // two-input shader.
    Picture p{24, 16, {}};
    for (int32_t y = 0; y < p.height; ++y)
        for (int32_t x = 0; x < p.width; ++x) {
            const int a = x >= 20 && y < 4 ? 0 : y >= 12 ? 128 : 255;
            // Green alternates between 30 and 230 in blocks three texels wide that swap on every
            // row. Red and blue are ramps that wrap at 256: with seed 1, red at x = 20 is 220 + 40
            // = 260, which becomes 4.
            const int r = (x * 11 + seed * 40) % 256, g = ((x / 3 + y) % 2) * 200 + 30,
                      b = (y * 17 + x * seed * 5) % 256;
            // The integer division keeps the premultiplied value on a whole 8-bit step and never
            // above alpha: 230 under alpha 128 is 29440 / 255 = 115, stored as 115 / 255.
            const auto channel = [a](int v) { return static_cast<float>(v * a / 255) / 255.0f; };
            p.pixels.push_back({channel(r), channel(g), channel(b), a / 255.0f});
        }
    return p;
}

using FilterKit::upload;

using FilterKit::sample;

// Copies the bit pattern rather than the number, so 1.0f becomes 0x3F800000 and a float can travel
// in the same word list as the integers.
uint32_t word(float value) {
    uint32_t w;
    std::memcpy(&w, &value, 4);
    return w;
}
// The conversion wraps modulo 2^32, which keeps the bits of a negative number: -5 becomes
// 0xFFFFFFFB.
uint32_t word(int32_t value) {
    return static_cast<uint32_t>(value);
}

// ---- CPU versions of the shaders, per output pixel (x, y) with the centre p = (x + 0.5, y + 0.5)

struct Streak {
    // The offset leads from the pixel centre to the first sample and the step from one sample to
    // the next. stepRatio scales the step on the backward side alone, so 0 there piles the
    // backward samples onto the first position.
    float offset[2], step[2], stepRatio;
    // Samples per direction, counting the shared first one: n gives 2n - 1 reads in total.
    int32_t sampleNum;
};

// Weighted mean of samples along a line through the pixel. With x = 0, offset 0.25, step 1.5,
// ratio 1 and four samples, the forward reads along x are at 0.75, 2.25, 3.75 and 5.25, the
// backward ones at -0.75, -2.25 and -3.75.
template <class Weight>
Pixel streak(const Picture& in, int32_t x, int32_t y, const Streak& s, Weight weight) {
    // Zero and negative counts must still read one sample, and the weights divide by n, so n may
    // not be 0. The upper bound limits the loop.
    const int32_t n = std::clamp(s.sampleNum, 1, 16384);
    const float fn = static_cast<float>(n);
    const float bx = static_cast<float>(x) + 0.5f + s.offset[0],
                by = static_cast<float>(y) + 0.5f + s.offset[1];
    Pixel sum{};
    float total = 0;
    const auto add = [&](float w, float px, float py) {
        const Pixel t = atPosition(in, px, py);
        for (int c = 0; c < 4; ++c)
            sum[c] += w * t[c];
        total += w;
    };
    // The forward loop owns k = 0 and the backward loop starts at 1; starting both at 0 would
    // count the first sample twice.
    for (int32_t k = 0; k < n; ++k)
        add(weight(static_cast<float>(k), fn), bx + static_cast<float>(k) * s.step[0],
            by + static_cast<float>(k) * s.step[1]);
    for (int32_t k = 1; k < n; ++k)
        add(weight(static_cast<float>(k), fn), bx - static_cast<float>(k) * s.step[0] * s.stepRatio,
            by - static_cast<float>(k) * s.step[1] * s.stepRatio);
    // Dividing by the summed weights keeps a uniform area unchanged for any n. Both weights used
    // here are 1 at k = 0, so the total is at least 1; the test for 0 covers a weight without that
    // property.
    for (float& c : sum)
        c = total > 0 ? c / total : 0;
    return sum;
}

// Falls as a parabola from 1 at k = 0 and stays above 0 because k < n: with n = 4 the last sample,
// k = 3, weighs 1 - 9 / 16 = 0.4375.
float directionalWeight(float k, float n) {
    return 1 - k * k / (n * n);
}
// A smoothstep over the remaining distance, so the tail fades faster than in directionalWeight:
// with n = 4, k = 2 gives 0.5 and k = 3 gives 0.0625 * 2.5 = 0.15625.
float glowWeight(float k, float n) {
    const float s = std::clamp((n - k) / n, 0.0f, 1.0f);
    return s * s * (3 - 2 * s);
}

// Takes per channel the brighter of the input and the frame's colour scaled by the input's alpha,
// so the frame contributes nothing where the input is transparent. The level multiplies alpha as
// well as colour, and nothing is clamped here.
Pixel diffusion(const Picture& in, const Picture& frame, int32_t x, int32_t y, int32_t ox, int32_t oy,
                float level) {
    const Pixel c = in.at(x, y), f = frame.at(x + ox, y + oy);
    return {std::max(c[0], f[0] * c[3]) * level, std::max(c[1], f[1] * c[3]) * level,
            std::max(c[2], f[2] * c[3]) * level, c[3] * level};
}

// Pulls each colour towards its neighbours, but ignores large differences as edges. A neighbour's
// pull rises with its difference up to the limit, then falls back to 0 at twice the limit. The sum
// is not divided by the number of neighbours, so the level has to allow for the range.
Pixel noiseReduction(const Picture& in, int32_t x, int32_t y, int32_t range, float level, float limit) {
    const Pixel c = in.at(x, y);
    if (c[3] < 0.001f)
        return c;
    float sum[3] = {};
    for (int32_t dy = -range; dy <= range; ++dy)
        for (int32_t dx = -range; dx <= range; ++dx) {
            const Pixel n = in.at(x + dx, y + dy);
            for (int k = 0; k < 3; ++k) {
                const float d = n[k] - c[k];
                // With limit 0.1, a difference of 0.05 pulls by 0.05, one of 0.15 by 0.15 - 2 *
                // 0.05 = 0.05, and one of 0.25 comes out negative and is cut to 0. Limit 0
                // therefore leaves the pixel as it was.
                float e = std::max(std::abs(d) - 2 * std::max(std::abs(d) - limit, 0.0f), 0.0f);
                // The smaller of the two alphas caps the pull, so a transparent neighbour has no
                // influence on a visible pixel.
                e = std::min(e, std::min(c[3], n[3]));
                sum[k] += d > 0 ? e : d < 0 ? -e : 0;
            }
        }
    return {c[0] + sum[0] * level, c[1] + sum[1] * level, c[2] + sum[2] * level, c[3]};
}

// `near` is set where the hard steps' condition lies within rounding of its edge.
Pixel luminanceKey(const Picture& in, int32_t x, int32_t y, int32_t type, float offset, float range,
                   bool& near) {
    const Pixel c = in.at(x, y);
    if (c[3] < 0.001f)
        return c;
    // The luminance is that of the straight colour, so a half-transparent white still measures 1.
    // The return above for near-zero alpha keeps these divisions defined.
    const float luma = 0.299f * c[0] / c[3] + 0.587f * c[1] / c[3] + 0.114f * c[2] / c[3];
    // A range of 0 would divide by zero. The tiny floor turns the ramps into steps instead: a
    // nonzero d gives a huge quotient that the clamp brings to 0 or 1.
    const float r = std::max(range, 1.0e-30f);
    const float d = luma - offset;
    float k = 0;
    // Types 0 and 1 are ramps that reach 1 at the offset from below and from above, 2 is a tent
    // around it, 4 the tent inverted, and 3 and 5 their hard-edged forms. For offset 0.4137, range
    // 0.2213 and luma 0.3, d / r is -0.514: type 0 gives 0.486, type 1 gives 1.514 before the
    // clamp, type 4 gives 0.514.
    switch (type) {
    case 0:
        k = d / r + 1;
        break;
    case 1:
        k = -d / r + 1;
        break;
    case 2:
        k = 1 - std::abs(d) / r;
        break;
    case 3:
        k = 1 - std::abs(d) / r >= 0 ? 1.0f : 0.0f;
        break;
    case 4:
        k = std::abs(d) / r;
        break;
    case 5:
        k = std::abs(d) / r >= 1 ? 1.0f : 0.0f;
        break;
    default:
        // Any other type leaves k at 0, so the pixel becomes fully transparent.
        break;
    }
    near = (type == 3 || type == 5) && std::abs(std::abs(d) - range) < 1e-4f;
    // A vanishing range steps at the offset itself.
    near = near || (range == 0 && std::abs(d) < 1e-4f);
    // The ramps overshoot on their far side and are cut here. Scaling all four channels by the
    // same k keeps the pixel premultiplied.
    k = std::clamp(k, 0.0f, 1.0f);
    return {c[0] * k, c[1] * k, c[2] * k, c[3] * k};
}

using Ripple = Effect::RippleConstants;
using Polar = Effect::PolarConstants;
using DistortionKit::polar;
using DistortionKit::ripple;

// ---- the table

struct Case {
    std::string what;
    const char* shader;
    // The constant buffer as raw 32-bit words, in the order the shader declares its constants; a
    // swapped pair would still upload and would show up as wrong pixels.
    std::vector<uint32_t> constants;
    int32_t width, height; // of the output
    // Addressing of sampler 0 along u and v, for the shaders that sample.
    TextureAddressMode addressU, addressV;
    // The expected pixel; sets its flag where the comparison is left out (a step within rounding).
    std::function<Pixel(const Picture& in, const Picture& frame, int32_t x, int32_t y, bool& skip)> reference;
    // The largest accepted absolute difference in a single channel.
    float tolerance;
};

// Six values and two zeros, which fill two groups of four words.
std::vector<uint32_t> streakWords(const Streak& s) {
    return {word(s.offset[0]),
            word(s.offset[1]),
            word(s.step[0]),
            word(s.step[1]),
            word(s.stepRatio),
            word(s.sampleNum),
            0,
            0};
}

// Builds every case up front. The reference lambdas capture their parameters by value because they
// run after the loop variables are gone.
std::vector<Case> cases() {
    constexpr float kExact = 2 / 512.0f;   // integer loads: the output format's rounding
    constexpr float kSampled = 4 / 512.0f; // bilinear weights have 8 bits on the software driver
    constexpr auto kClamp = TextureAddressMode::Clamp, kWrap = TextureAddressMode::Wrap,
                   kBorder = TextureAddressMode::Border;
    std::vector<Case> list;
    // Steps and offsets keep every position a quarter off the texel edges, so floors agree exactly.
    const Streak streaks[] = {
        {{0.25f, 0.25f}, {1.5f, 0.5f}, 1.0f, 4},
        {{-2.25f, 1.25f}, {0.5f, -1.0f}, 0.5f, 7},
        {{0, 0}, {2.0f, 0}, 3.0f, 12},
        {{0.25f, -0.25f}, {1.0f, 1.0f}, 1.0f, 0}, // fewer than one sample acts as one
        {{0.25f, -0.25f}, {1.0f, 1.0f}, 1.0f, -5},
    };
    // Both streak shaders take the same constants, and their references differ in the weight
    // function alone.
    for (const Streak& s : streaks) {
        const std::string what = " offset (" + std::to_string(s.offset[0]) + ", " +
                                 std::to_string(s.offset[1]) + ") sampleNum " + std::to_string(s.sampleNum);
        list.push_back({"directional" + what, "directionalBlur", streakWords(s), 24, 16, kBorder, kBorder,
                        [s](const Picture& in, const Picture&, int32_t x, int32_t y, bool&) {
                            return streak(in, x, y, s, directionalWeight);
                        },
                        kExact});
        list.push_back({"glow" + what, "glowStreak", streakWords(s), 24, 16, kBorder, kBorder,
                        [s](const Picture& in, const Picture&, int32_t x, int32_t y, bool&) {
                            return streak(in, x, y, s, glowWeight);
                        },
                        kExact});
    }
    // The offset of -30 moves every frame read left of the 24-wide frame, to x from -30 to -7, so
    // that case tests reads entirely outside it.
    const struct {
        int32_t ox, oy;
        float level;
    } diffusions[] = {{0, 0, 1.0f}, {3, -2, 0.5f}, {-30, 0, 1.5f}};
    for (auto d : diffusions)
        list.push_back({"diffusion offset (" + std::to_string(d.ox) + ", " + std::to_string(d.oy) +
                            ") level " + std::to_string(d.level),
                        "diffusionCombine",
                        {word(d.ox), word(d.oy), word(d.level), 0},
                        24,
                        16,
                        kBorder,
                        kBorder,
                        [d](const Picture& in, const Picture& frame, int32_t x, int32_t y, bool&) {
                            return diffusion(in, frame, x, y, d.ox, d.oy, d.level);
                        },
                        kExact});
    // Range 0 compares a pixel with itself alone and limit 0 removes every pull, so both rows
    // expect the input unchanged.
    const struct {
        int32_t range;
        float level, limit;
    } noises[] = {{0, 1.0f, 0.1f}, {1, 1.0f, 0.1f}, {2, 0.5f, 0.3f}, {3, 0.04f, 0.05f}, {1, 1.0f, 0}};
    for (auto n : noises)
        list.push_back({"noise range " + std::to_string(n.range) + " level " + std::to_string(n.level) +
                            " limit " + std::to_string(n.limit),
                        "noiseReduction",
                        {word(n.range), word(n.level), word(n.limit), 0},
                        24,
                        16,
                        kBorder,
                        kBorder,
                        [n](const Picture& in, const Picture&, int32_t x, int32_t y, bool&) {
                            return noiseReduction(in, x, y, n.range, n.level, n.limit);
                        },
                        kExact});
    // Type 6 lies past the known types and expects transparency; range 0 turns the soft types into
    // steps at the offset.
    for (int32_t type = 0; type <= 6; ++type)
        for (auto [offset, range] : {std::pair{0.4137f, 0.2213f}, std::pair{0.6071f, 0.0f}}) {
            list.push_back(
                {"luminance key type " + std::to_string(type) + " range " + std::to_string(range),
                 "luminanceKey",
                 {word(type), word(offset), word(range), 0},
                 24,
                 16,
                 kBorder,
                 kBorder,
                 [type, offset, range](const Picture& in, const Picture&, int32_t x, int32_t y, bool& skip) {
                     return luminanceKey(in, x, y, type, offset, range, skip);
                 },
                 kExact});
        }
    const Ripple ripples[] = {
        {{12, 8}, {0.2f, 3.0f}, 9.3f, 0, 0, 0},        {{5.5f, 3.25f}, {0.35f, 4.0f}, 20.0f, 3, 2, 0},
        {{12, 8}, {0.25f, 5.0f}, 11.0f, 0, 0, 2},      {{18, 2}, {0.3f, 2.5f}, 6.0f, 0, 0, -2},
        {{12.5f, 8.5f}, {0.2f, 3.0f}, -4.0f, 0, 0, 0}, // waves of negative number
        {{12, 8}, {0.3f, 3.0f}, -2.0f, 0, 3, 0},
    };
    for (const Ripple& r : ripples) {
        const std::vector<uint32_t> words{word(r.center[0]),   word(r.center[1]), word(r.multiply[0]),
                                          word(r.multiply[1]), word(r.offset),    word(r.rippleNum),
                                          word(r.interval),    word(r.amplifier)};
        list.push_back({"ripple centre (" + std::to_string(r.center[0]) + ", " + std::to_string(r.center[1]) +
                            ") rippleNum " + std::to_string(r.rippleNum) + " interval " +
                            std::to_string(r.interval) + " amplifier " + std::to_string(r.amplifier),
                        "ripple", words, 24, 16, kClamp, kClamp,
                        [r](const Picture& in, const Picture&, int32_t x, int32_t y, bool&) {
                            return ripple(in, x, y, r, TextureAddressMode::Clamp);
                        },
                        kSampled});
    }
    // The 24 is the width of picture(); the two must change together.
    const float turn = 24 / (2 * std::numbers::pi_v<float>); // one turn spans the width
    const Polar polars[] = {
        {16, 0, 0, 0, 0, turn, 1, 16},
        {10, 2.5f, 1.0f, 0.3f, 0, turn, 0.75f, 10},
        {12, 0, 0.5f, 0, 3.0f, turn, 1.25f, 12},  // stretched: averaged samples everywhere
        {9, -1.0f, 0, 0, -2.2f, turn * 2, 1, 9},  // a negative stretch
        {12, 0, 0, 0, 0, turn, 1, 10},            // the square cropped: the middle kept
    };
    for (const Polar& p : polars) {
        // The output is a square around the centre. The centres are whole numbers, so the cast
        // loses nothing: 10 gives 20 pixels where rsize 12 alone would suggest 24.
        const int32_t side = static_cast<int32_t>(2 * p.centre);
        list.push_back({"polar rsize " + std::to_string(p.rsize) + " pio " + std::to_string(p.pio),
                        "polar",
                        {word(p.rsize), word(p.offset), word(p.pix), word(p.pia), word(p.pio), word(p.kx),
                         word(p.ky), word(p.centre)},
                        side,
                        side,
                        kWrap,
                        kBorder,
                        [p](const Picture& in, const Picture&, int32_t x, int32_t y, bool& skip) {
                            return polar(in, x, y, p, skip, TextureAddressMode::Wrap);
                        },
                        kSampled});
    }
    return list;
}

class FilterShaders : public Stack::ServiceStack {};

// Draws each case once, reads the result back and compares it with the reference pixel by pixel.
// The mismatches of a case are counted together, so one bad shader does not flood the log or stop
// the cases after it.
TEST_F(FilterShaders, EachMatchesItsCpuVersion) {
    const Picture image = picture(1), frame = picture(3);
    auto input = upload(image), second = upload(frame);
    Media::Direct3DService& device = *Media::Direct3DService::Get();
    device.makeCurrent();
    for (const Case& c : cases()) {
        Media::PixelShader shader;
        Effect::loadFilterShader(shader, c.shader);
        Media::SamplerDesc desc;
        desc.filter = Media::Filter::MinMagMipLinear;
        desc.addressU = c.addressU;
        desc.addressV = c.addressV;
        desc.addressW = c.addressV;
        desc.comparisonFunc = Media::ComparisonFunc::Always;
        std::unique_ptr<Media::SamplerState> sampler;
        ASSERT_EQ(Media::SamplerState::create(desc, sampler), 0u) << c.what;
        Media::ResourceBuffer output(static_cast<uint32_t>(c.width), static_cast<uint32_t>(c.height));
        device.setConstantBuffer(Media::ShaderStage::Pixel, 0,
                                 shader.streamConstants(0, std::as_bytes(std::span(c.constants))));
        device.setSampler(Media::ShaderStage::Pixel, 0, sampler.get());
        // The one shader here that reads two inputs. Wrapping the name in std::string compares the
        // text, where == on two const char* would compare addresses.
        if (std::string(c.shader) == "diffusionCombine")
            shader.drawResource2(output, *input, *second, nullptr);
        else
            shader.drawResource(output, *input, nullptr);
        // The device was given a raw pointer, and the sampler is destroyed at the end of this
        // iteration, so it is unbound first.
        device.setSampler(Media::ShaderStage::Pixel, 0, nullptr);
        const std::vector<Pixel> got =
            Stack::readTexture(output.texture(), output.getWidth(), output.getHeight());
        // Fatal, because the loops below index the result by the case's own size.
        ASSERT_EQ(got.size(), static_cast<std::size_t>(c.width) * c.height) << c.what;
        int failures = 0, compared = 0;
        for (int32_t y = 0; y < c.height; ++y)
            for (int32_t x = 0; x < c.width; ++x) {
                bool skip = false;
                const Pixel expected = c.reference(image, frame, x, y, skip);
                const Pixel& pixel = got[static_cast<std::size_t>(y) * c.width + x];
                // Checked before the skip, so a pixel left out of the comparison must still be
                // finite.
                for (int k = 0; k < 4; ++k)
                    ASSERT_TRUE(std::isfinite(pixel[k])) << c.what << " at (" << x << ", " << y << ")";
                if (skip)
                    continue;
                // A 24 x 16 case has 384 pixels and 384 * 9 / 10 is 345, so at least 346 must be
                // compared and at most 38 may be skipped.
                ++compared;
                // The negated <= also catches NaN. The count goes up on a mismatch alone, and the
                // first three are printed with their values.
                for (int k = 0; k < 4; ++k)
                    if (!(std::abs(pixel[k] - expected[k]) <= c.tolerance) && ++failures <= 3)
                        ADD_FAILURE() << c.what << " at (" << x << ", " << y << ") channel " << k << ": "
                                      << pixel[k] << " against " << expected[k];
            }
        EXPECT_EQ(failures, 0) << c.what;
        // The few pixels left out at steps never make a case vacuous.
        EXPECT_GT(compared, c.width * c.height * 9 / 10) << c.what;
    }
}

} // namespace
