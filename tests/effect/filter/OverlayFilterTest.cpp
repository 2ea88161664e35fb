// "グラデーション", "ノイズ" and "振動": the overlays on the GPU against CPU references of their formulas
// (blend modes through the layer compositing reference, noise over the same noise textures), the shake
// and the hash sequence against tables, and all three through the render worker.

#include "effect/filter/CatalogueFilters.h"
#include "effect/filter/color/OverlayFilters.h"
#include "effect/filter/distortion/QuakeFilter.h"

#include "core/HashSequence.h"
#include "effect/filter/color/ColorPlan.h"
#include "effect/output/RenderTarget.h"
#include "media/draw/NoiseTexture.h"
#include "tests/effect/filter/ColorReference.h"
#include "tests/effect/filter/FilterObjectKit.h"
#include "tests/media/BlendReference.h"
#include "tests/render/RenderWorkerKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

using namespace RenderKit;
using FilterKit::Picture;

namespace OverlayFilterTests {

// Three steps of an 8-bit channel. The reference runs in float on the CPU, so the GPU result may
// differ by some rounding but not by a visible amount.
constexpr float kTolerance = 3 / 255.0f;

// A 24 x 16 premultiplied picture with three alpha zones: clear in the top right corner (x from
// 20, y below 3), half covered in the bottom four rows, opaque elsewhere. Each overlay thus meets
// alpha 0, 128 and 255 in one run.
Picture source() {
    Picture image{24, 16, {}};
    // Rows are filled top to bottom, which the index y * width + x in the references below depends
    // on.
    for (int32_t y = 0; y < image.height; ++y)
        for (int32_t x = 0; x < image.width; ++x) {
            const int a = x >= 20 && y < 3 ? 0 : y >= 12 ? 128 : 255;
            // Red and blue are ramps that wrap at 256 (red at x = 20 is 260 % 256 = 4), green
            // jumps between 30 and 230 in cells three pixels wide. A shifted or swapped axis
            // therefore shows as a large difference.
            const int r = (x * 11 + 40) % 256, g = ((x / 3 + y) % 2) * 200 + 30, b = (y * 17 + x * 5) % 256;
            // Colour is multiplied by alpha in whole 8-bit steps first, so the stored value is
            // exact: 40 at alpha 128 gives 40 * 128 / 255 = 20, then 20 / 255.
            const auto channel = [a](int v) { return static_cast<float>(v * a / 255) / 255.0f; };
            image.pixels.push_back({channel(r), channel(g), channel(b), a / 255.0f});
        }
    return image;
}

// Eases t from 0 to 1 with a flat slope at both ends. It is symmetric, smoothCurve(1 - t) = 1 -
// smoothCurve(t), and it expects t already clamped to 0..1.
float smoothCurve(float t) {
    return t * t * (3 - 2 * t);
}

// The gradient's colour at a pixel, as the shader computes it.
Pixel gradient(const Effect::GradationConstants& k, int32_t x, int32_t y) {
    // Sampled at the pixel's centre, hence the half. The offset moves the origin, so px and py are
    // measured from the gradient's own centre.
    const float px = static_cast<float>(x) + 0.5f + k.offset[0],
                py = static_cast<float>(y) + 0.5f + k.offset[1];
    // The position is turned into the gradient's axes: along runs in the given direction, across
    // at right angles to it. The direction must have length 1, or distances would no longer be in
    // pixels.
    const float along = px * k.direction[0] + py * k.direction[1];
    const float across = -px * k.direction[1] + py * k.direction[0];
    // Distance as a share of the range, held to 0..1. With range 0 it becomes a hard step instead
    // of a division by zero: the centre itself gives 0, anything beyond it 1.
    const auto ratio = [&](float a) {
        return k.range > 0 ? std::clamp(a / k.range, 0.0f, 1.0f) : (a > 0 ? 1.0f : 0.0f);
    };
    // The weight of col1. A type that none of the branches handles keeps 0 and so paints plain
    // col0.
    float w = 0;
    // The linear ramp is centred on the origin and runs from col1 to col0. With range 10, along =
    // -5 gives w = 1, along = 0 gives 0.5 and along = 5 gives 0.
    if (k.type == 0)
        w = 1 - smoothCurve(std::clamp((along + k.range * 0.5f) / k.range, 0.0f, 1.0f));
    else if (k.type == 1)
        w = smoothCurve(ratio(std::hypot(px, py)));
    else if (k.type == 2)
        w = 1 - smoothCurve(1 - ratio(std::abs(along) + std::abs(across)));
    else if (k.type == 3)
        w = 1 - smoothCurve(1 - ratio(std::abs(along)));
    Pixel c;
    // Alpha is mixed along with the colour, so a gradient between a set and a clear colour fades
    // out instead of ending in black.
    for (int i = 0; i < 4; ++i)
        c[i] = k.col0[i] + w * (k.col1[i] - k.col0[i]);
    return c;
}

// The gradient laid over the image by blend mode at strength s, the image's alpha kept.
Picture gradation(const Picture& in, const Effect::GradationConstants& k, int32_t blend, float s) {
    // Starting from a copy lets a skipped pixel keep the image's value.
    Picture out = in;
    for (int32_t y = 0; y < in.height; ++y)
        for (int32_t x = 0; x < in.width; ++x) {
            const Pixel g = gradient(k, x, y);
            const Pixel d = in.at(x, y);
            Pixel src;
            if (blend == 0) {
                // Normal mode needs no backdrop: strength scales all four channels, and the
                // composition below does the rest.
                src = BlendKit::scale(g, s);
            } else {
                // A gradient pixel that is practically clear has no colour to blend, so the image
                // stays as it is there.
                if (g[3] < 0.001f)
                    continue;
                src = BlendKit::blendReference(g, d, blend, s, d);
            }
            Pixel& o = out.pixels[static_cast<std::size_t>(y) * in.width + x];
            // The overlay is weighted by the image's alpha and the image by what the overlay
            // leaves uncovered. Where the image is clear the first term is 0 and nothing is
            // painted. For example, overlay 0.5 at alpha 0.5 over 0.5 at alpha 0.5 gives 0.25 +
            // 0.25 = 0.5, still no more than the kept alpha.
            for (int c = 0; c < 3; ++c)
                o[c] = src[c] * d[3] + d[c] * (1 - src[3]);
            o[3] = d[3];
        }
    return out;
}

// ---- noise, over the values of the noise textures

struct NoiseTextures {
    std::vector<float> permutation = std::vector<float>(Resource::Noise::kCount);
    std::vector<float> smooth = std::vector<float>(Resource::Noise::kCount);
    // Fills both tables through the functions of the noise library, so the reference reads numbers
    // and not textures. The scratch buffer is needed only while the smooth table is computed.
    NoiseTextures() {
        Resource::Noise::permutationNoiseValues(permutation.data());
        std::vector<float> scratch(Resource::Noise::kCount);
        Resource::Noise::smoothNoiseValues(smooth.data(), scratch.data());
    }
};

// The factor by which the noise multiplies one pixel: 1 leaves it alone, 0 removes it. Types other
// than 3 sum octaves of lattice noise, type 3 reads the smooth table.
float noiseAlpha(const NoiseTextures& textures, const Effect::NoiseConstants& k, int32_t px, int32_t py) {
    // Unlike the gradient, noise is sampled at the pixel's whole coordinate, without the added
    // half.
    const float qx = static_cast<float>(px) * k.cycle[0] + k.offset[0];
    const float qy = static_cast<float>(py) * k.cycle[1] + k.offset[1];
    const float pi = std::numbers::pi_v<float>;
    float n;
    if (k.type == 3) {
        const std::vector<float>& t = textures.smooth;
        // Filters the table as a GPU sampler would, with texel centres at the halves and wrapping
        // at 256. The mask also wraps negative indices, -1 & 255 being 255, where a remainder
        // would stay negative.
        const auto bilinear = [&](float u, float v) {
            const float x = u - 0.5f, y = v - 0.5f, fx = std::floor(x), fy = std::floor(y);
            float sum = 0;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    const int ix = (static_cast<int>(fx) + dx) & 255, iy = (static_cast<int>(fy) + dy) & 255;
                    sum += (dx ? x - fx : 1 - (x - fx)) * (dy ? y - fy : 1 - (y - fy)) * t[iy * 256 + ix];
                }
            return sum;
        };
        // Change over time walks through layers, each the same table shifted by 79 texels on both
        // axes, and mixes two neighbours. An accelerate of 0.25 gives z = 2.5: layers 2 and 3,
        // shifted by 158 and 237, in equal parts.
        const float z = k.accelerate * 10, whole = std::floor(z);
        // The added half cancels the one bilinear takes off, so a whole coordinate reads exactly
        // one texel.
        const float a = bilinear(qx + 79 * whole + 0.5f, qy + 79 * whole + 0.5f);
        const float b = bilinear(qx + 79 * (whole + 1) + 0.5f, qy + 79 * (whole + 1) + 0.5f);
        // The threshold is only subtracted here. The stretch by limitRatio belongs to the lattice
        // types.
        n = std::clamp(a + (b - a) * (z - whole) - k.limit, 0.0f, 1.0f);
    } else {
        const std::vector<float>& t = textures.permutation;
        // Builds a three-dimensional lattice from the flat 256 x 256 table: layer l is the table
        // shifted by 79 in both directions, wrapped by the mask.
        const auto lattice = [&](int i, int j, int l) {
            return t[((j + 79 * l) & 255) * 256 + ((i + 79 * l) & 255)];
        };
        // Time is the third coordinate, and it goes through the octaves like x and y.
        float at[3] = {qx, qy, k.accelerate};
        float sum = 0;
        for (int octave = 0; octave < 6; ++octave) {
            int i[3];
            float w[3];
            for (int c = 0; c < 3; ++c) {
                const float whole = std::floor(at[c]);
                i[c] = static_cast<int>(whole);
                // Cosine easing between lattice points: a fraction of 0.5 stays 0.5, while 0.25
                // becomes about 0.15. The slope is 0 at each point, so the cells join without
                // creases.
                w[c] = (1 - std::cos(pi * (at[c] - whole))) / 2;
            }
            const auto lerp = [](float a, float b, float f) { return a + (b - a) * f; };
            float z[2];
            for (int l = 0; l < 2; ++l) {
                const float y0 = lerp(lattice(i[0], i[1], i[2] + l), lattice(i[0] + 1, i[1], i[2] + l), w[0]);
                const float y1 =
                    lerp(lattice(i[0], i[1] + 1, i[2] + l), lattice(i[0] + 1, i[1] + 1, i[2] + l), w[0]);
                z[l] = lerp(y0, y1, w[1]);
            }
            const float v = lerp(z[0], z[1], w[2]);
            // Halving the sum before each addition gives the last octave weight 1 and the first
            // 1/32. As the coordinates are halved too, the last octave is the coarsest, and large
            // shapes dominate. Types 1, 2 and 4 take the absolute value, which folds the noise
            // into creases where it crosses 0.
            sum = sum * 0.5f + (k.type == 0 || k.type == 5 ? v : std::abs(v));
            for (int c = 0; c < 3; ++c)
                at[c] = at[c] * 0.5f + k.step[c];
        }
        // Cuts off what lies below the threshold, then stretches the rest before clamping.
        const auto limited = [&](float v) { return std::clamp((v - k.limit) * k.limitRatio, 0.0f, 1.0f); };
        // Types 1 and 2 are opposites, bright and dark along the creases. Type 4 turns the sum
        // into bands that advance with x; type 5, the last branch, puts one sine inside another
        // for dense rings.
        n = k.type == 0   ? limited(sum + 0.5f)
            : k.type == 1 ? limited(1 - 2 * sum)
            : k.type == 2 ? limited(2 * sum)
            : k.type == 4 ? limited(0.5f + 0.5f * std::sin(4 * pi * (0.5f - sum + qx / 256)))
                          : limited(0.5f + 0.5f * std::sin(2 * pi * std::sin(8 * pi * sum)));
    }
    // Up to level 1 the noise fades in from no effect, above it everything fades to 0 at level 2.
    // With n = 0.4, level 0 gives 1, level 0.5 gives 0.7, level 1 gives 0.4 and level 1.5 gives
    // 0.2; both formulas give n at level 1, so there is no jump.
    return k.level > 1 ? (2 - k.level) * n : 1 - k.level * (1 - n);
}

Picture noise(const Picture& in, const NoiseTextures& textures, const Effect::NoiseConstants& k,
              bool darken) {
    Picture out = in;
    for (int32_t y = 0; y < in.height; ++y)
        for (int32_t x = 0; x < in.width; ++x) {
            const float a = noiseAlpha(textures, k, x, y);
            Pixel& o = out.pixels[static_cast<std::size_t>(y) * in.width + x];
            // Pixels are premultiplied: scaling all four channels makes them more transparent,
            // scaling only the colour darkens them and keeps the object's shape.
            for (int c = 0; c < (darken ? 3 : 4); ++c)
                o[c] *= a;
        }
    return out;
}

using Overlays = FilterKit::FilterObjectTest;

TEST_F(Overlays, GradationMatchesTheReference) {
    struct Case {
        const char* what;
        double strength, x, y, angle, width;
        int32_t blend, shape;
        const char* start;
        const char* end; // null: unset
    };
    // The rows cover all four shapes, width 0 in each kind of formula except the rectangle, and
    // several blend modes. Blend and shape are the raw item values.
    const Case cases[] = {
        {"linear defaults", 100, 0, 0, 0, 100, 0, 0, "ffffff", nullptr},
        {"linear width 0 at 30", 100, 2, -1, 30, 0, 0, 0, "ff0000", "0000ff"},
        {"circle", 80, 3, 2, 0, 9, 0, 1, "ffff00", "004080"},
        {"circle width 0", 100, 0.5, 0.5, 0, 0, 0, 1, "ffffff", "000000"},
        {"rectangle at 45 added", 100, -2, 0, 45, 8, 1, 2, "ff8000", "000040"},
        {"convex width 0 multiplied", 100, 0, 0, 90, 0, 3, 3, "ff00ff", "20ff20"},
        {"convex screen", 60, 1, 1, 20, 6, 4, 3, "00ffff", "ff0000"},
        {"linear overlay", 100, 0, 0, 180, 12, 5, 0, "ff2040", "2040ff"},
        {"linear difference", 100, 0, 0, 60, 10, 12, 0, "ffffff", "000000"},
        {"both unset", 100, 0, 0, 0, 10, 0, 0, nullptr, nullptr},
    };
    // One filter serves all rows, so each row must set every item it depends on, or values of the
    // row before would carry over.
    auto filter = make<Effect::GradationFilter>();
    const Picture image = source();
    for (const Case& c : cases) {
        filter->strength.setValue(c.strength, 0);
        filter->x.setValue(c.x, 0);
        filter->y.setValue(c.y, 0);
        filter->angle.setValue(c.angle, 0);
        filter->width.setValue(c.width, 0);
        filter->blend.value = c.blend;
        filter->shape.value = c.shape;
        filter->start.fromString(c.start != nullptr ? c.start : "");
        filter->end.fromString(c.end != nullptr ? c.end : "");
        // An unset colour counts as fully clear, whatever value the item still holds.
        const auto colour = [](const Effect::EffectItemColor& item) {
            return item.none != 0 ? std::array<float, 4>{0, 0, 0, 0} : item.getValue();
        };
        // The size has to match source(). The reference takes its constants from the planner, so
        // what is compared here is the drawing from those constants, not the geometry of the plan.
        const Effect::GradationConstants k = Effect::planGradation(
            24, 16, c.x, c.y, c.angle, c.width, c.shape, colour(filter->start), colour(filter->end));
        const Picture got = run(*filter, image);
        FilterKit::expectNear(got, gradation(image, k, c.blend, static_cast<float>(c.strength / 100)),
                              kTolerance, c.what);
        // The object's alpha never changes.
        for (std::size_t i = 0; i < got.pixels.size(); ++i)
            ASSERT_NEAR(got.pixels[i][3], image.pixels[i][3], 1 / 255.0f) << c.what;
        // Width 0 is where a division by the range could produce infinity or NaN.
        for (const Pixel& p : got.pixels)
            for (float v : p)
                ASSERT_TRUE(std::isfinite(v)) << c.what;
        saveOverBlack(got, std::string("gradation ") + c.what);
        if (c.start == nullptr && c.end == nullptr)
            FilterKit::expectNear(got, image, 1 / 255.0f, "both unset draws nothing");
    }
    // Strength 0 hands the image itself on.
    filter->strength.setValue(0, 0);
    auto same = FilterKit::upload(image);
    Render::RenderVideoTarget target;
    EXPECT_EQ(filter->filterVideo(target, same), same);
}

TEST_F(Overlays, NoiseMatchesTheReference) {
    struct Case {
        const char* what;
        Effect::NoiseSettings settings;
        bool darken;
        double seconds;
    };
    // The names count types from 1, the last number of each row from 0. The seeds include a
    // negative one and the largest 32-bit value, the periods include 0.
    const Case cases[] = {
        {"Type1 defaults", {100, 0, 0, 0, 1, 1, 0, 0, 0}, false, 0},
        {"Type2 moving", {70, 20, -10, 30, 0.5, 2, 10, 7, 1}, false, 1.5},
        {"Type3 darkened", {150, 0, 0, 5, 3, 3, 0, -1, 2}, true, 0.25},
        {"Type4", {100, 3, 0, 10, 1, 1, 20, 2147483647, 3}, false, 2},
        {"Type5 period 0", {100, 0, 0, 0, 0, 0, 0, 1, 4}, true, 0},
        {"Type6 period 100", {120, 0, 0, 2, 100, 100, 30, 0, 5}, false, 1},
    };
    // Built once, as the tables are the same for all cases.
    const NoiseTextures textures;
    auto filter = make<Effect::NoiseFilter>();
    const Picture image = source();
    for (const Case& c : cases) {
        const Effect::NoiseSettings& s = c.settings;
        filter->strength.setValue(s.strength, 0);
        filter->speedX.setValue(s.speedX, 0);
        filter->speedY.setValue(s.speedY, 0);
        filter->change.setValue(s.change, 0);
        filter->cycleX.setValue(s.cycleX, 0);
        filter->cycleY.setValue(s.cycleY, 0);
        filter->threshold.setValue(s.threshold, 0);
        filter->seed.value = s.seed;
        filter->type.value = s.type;
        filter->composition.value = c.darken ? 1 : 0;
        // Seconds at 30 frames a second from the object's start.
        auto object = scene_->createEmptyObject(5, 0, 1000);
        Render::RenderVideoTarget target;
        target.scene = scene_.get();
        target.object = object;
        // The target's time is in frames: seconds times the rate over the scale, so 1.5 seconds at
        // 30 frames a second is frame 45.
        target.time = c.seconds * scene_->videoRate / scene_->videoScale;
        const Effect::NoisePlan plan = Effect::planNoise(24, 16, s, c.seconds);
        // The constants are compared only for a plan that really draws.
        ASSERT_EQ(plan.action, Effect::NoisePlan::Draw) << c.what;
        const Picture got = run(*filter, image, target);
        FilterKit::expectNear(got, noise(image, textures, plan.constants, c.darken), kTolerance, c.what);
        saveOverBlack(got, std::string("noise ") + c.what);
        // The same frame gives the same pattern.
        FilterKit::expectNear(run(*filter, image, target), got, 0, std::string(c.what) + " again");
    }
    // Strength 0 hands the image on; 200, or threshold 100, leaves it transparent (or black in the
    // object's shape).
    Render::RenderVideoTarget target;
    // The last case left a threshold of 30 behind; it must be 0 here so that strength alone
    // decides.
    filter->threshold.setValue(0, 0);
    filter->strength.setValue(0, 0);
    auto same = FilterKit::upload(image);
    EXPECT_EQ(filter->filterVideo(target, same), same);
    Picture clear = image, black = image;
    for (Pixel& p : clear.pixels)
        p = {0, 0, 0, 0};
    // Black in the object's shape: colour gone, alpha kept, as composition 1 requires.
    for (Pixel& p : black.pixels)
        p = {0, 0, 0, p[3]};
    for (auto [strength, threshold] : {std::pair{200.0, 0.0}, std::pair{50.0, 100.0}}) {
        filter->strength.setValue(strength, 0);
        filter->threshold.setValue(threshold, 0);
        filter->composition.value = 0;
        FilterKit::expectNear(run(*filter, image), clear, 1 / 255.0f, "covered transparent");
        filter->composition.value = 1;
        FilterKit::expectNear(run(*filter, image), black, 1 / 255.0f, "covered black");
    }
}

// The first two numbers of a seed's sequence, spelled out from the definition of the sequence.
TEST(OverlayPlans, NoiseOffsetsFollowTheSeedSequence) {
    // One step of the sequence, each draw being made from the one before. It relies on unsigned
    // 64-bit arithmetic wrapping on overflow.
    const auto step = [](uint64_t h) {
        uint64_t t = h * 97555u - (h / 135829u) * 135829u;
        t = (t << 17) ^ t ^ 0x137bd137bd137bd1ull;
        t = (t >> 19) ^ t ^ 0x37bd137bd137bd13ull;
        t = (t << 41) ^ t ^ 0x7bd137bd137bd137ull;
        return (t >> 47) ^ t ^ 0xbd137bd137bd137bull;
    };
    for (int32_t seed : {0, 1, -1, 2147483647}) {
        // The seed is widened with its sign, so -1 becomes all ones in 64 bits. Widening it as an
        // unsigned 32-bit number would start another sequence.
        const uint64_t s = static_cast<uint64_t>(static_cast<int64_t>(seed));
        // The start value mixes the seed in three times, by the product and by the two additions,
        // which the later steps do not do.
        uint64_t a = s * 135829u;
        a = ((a << 17) ^ a ^ 0x137bd137bd137bd1ull) + s;
        a = (a >> 19) ^ a ^ 0x37bd137bd137bd13ull;
        a = ((a << 41) ^ a ^ 0x7bd137bd137bd137ull) + s;
        a = (a >> 47) ^ a ^ 0xbd137bd137bd137bull;
        // The start itself is not used as a number: the first draw is already one step on.
        const uint64_t h1 = step(a), h2 = step(h1);
        // The divisor of the remainder is 2^32 + 1, so the largest remainder is 2^32 and the
        // result covers 0 to 1 with both ends included.
        const float r1 = static_cast<float>(h1 % 4294967297ull) / 4294967296.0f;
        const float r2 = static_cast<float>(h2 % 4294967297ull) / 4294967296.0f;
        Effect::NoiseSettings settings;
        settings.seed = seed;
        const Effect::NoisePlan plan = Effect::planNoise(100, 50, settings, 0);
        // The first draw places x, the second y, each spread over the table's 256 texels and moved
        // back by half the image, 50 of 100 and 25 of 50. Time 0 keeps any speed out of the
        // offset.
        EXPECT_FLOAT_EQ(plan.constants.offset[0], 256 * r1 - 50) << seed;
        EXPECT_FLOAT_EQ(plan.constants.offset[1], 256 * r2 - 25) << seed;
    }
    // A scene without a rate keeps the time at the start.
    EXPECT_EQ(Effect::objectSeconds(50, 0, 1), 0);
    EXPECT_EQ(Effect::objectSeconds(60, 30, 1), 2);
}

// ---- "振動"

TEST(QuakePlan, WavesStrengthsAndOctaves) {
    // The values are the X, Y and Z strengths, the period in frames, then the switches for random
    // strengths and for octaves.
    Effect::QuakeSettings plain{10, -4, 2, 2, false, false};
    const double frame = 1.0 / 30;
    // Period 2 without random: 0, X, 0, -X.
    const float expected[] = {0, 1, 0, -1};
    for (int f = 0; f < 4; ++f) {
        const std::array<float, 3> o = Effect::quakeOffset(plain, f, frame, 0);
        EXPECT_NEAR(o[0], 10 * expected[f], 1e-4f) << f;
        EXPECT_NEAR(o[1], -4 * expected[f], 1e-4f) << f;
        EXPECT_NEAR(o[2], 2 * expected[f], 1e-4f) << f;
    }
    // Period 1 alternates between + and - the strengths; with random strengths the sign still alternates.
    Effect::QuakeSettings fast{10, 10, 0, 1, true, false};
    const uint32_t word = Effect::quakeSeedWord(0, 99, 0, 3);
    for (int f = 0; f < 6; ++f) {
        const std::array<float, 3> o = Effect::quakeOffset(fast, f, frame, word);
        // A random strength may be 0, so the sign is tested with both bounds included.
        EXPECT_TRUE(f % 2 == 0 ? o[0] >= 0 && o[1] >= 0 : o[0] <= 0 && o[1] <= 0) << f;
        EXPECT_LE(std::abs(o[0]), 10.0f);
        EXPECT_EQ(o[2], 0) << "Z 0 never moves in depth";
        // The strengths of period index f, from the keyed start of the sequence.
        namespace Hash = System::HashSequence;
        // The period index and the seed word together key the sequence, so the strengths of any
        // period can be found without running through the earlier ones. The first draw belongs to
        // X.
        Hash::Draws draws(Hash::start(Hash::widen(f), Hash::widen(static_cast<int32_t>(word))));
        const float r1 = draws.nextUniform();
        EXPECT_NEAR(o[0], r1 * 10 * (f % 2 == 0 ? 1 : -1), 1e-4f) << f;
    }
    // Pieces of one object differ; the same piece repeats.
    const uint32_t other = Effect::quakeSeedWord(0, 99, 1, 3);
    EXPECT_NE(Effect::quakeOffset(fast, 2, frame, word)[0], Effect::quakeOffset(fast, 2, frame, other)[0]);
    EXPECT_EQ(Effect::quakeOffset(fast, 2, frame, word), Effect::quakeOffset(fast, 2, frame, word));
    // Octaves: period 8 sums periods 8, 4, 2 and 1 weighted 1, 1/2, 1/4, 1/8.
    Effect::QuakeSettings complex{16, 0, 0, 8, false, true};
    for (double f : {0.0, 3.0, 5.5, 13.0}) {
        double sum = 0, weight = 1;
        for (int r : {8, 4, 2, 1}) {
            // Each octave runs half a wave in r frames, and an odd count of halves adds pi to flip
            // the sign. At frame 3 with r = 2, u is 1.5, so d = 1.5 pi and the sine is -1.
            const double u = f / r, whole = std::trunc(u),
                         d = std::numbers::pi * (u - whole) +
                             (std::fmod(whole, 2.0) == 1 ? std::numbers::pi : 0);
            // At whole frames the sine of period 1 would always be 0, so that octave uses the
            // cosine and alternates between +1 and -1.
            sum += weight * 16 * (r == 1 ? std::cos(d) : std::sin(d));
            weight /= 2;
        }
        EXPECT_NEAR(Effect::quakeOffset(complex, f, frame, 0)[0], sum, 1e-3) << f;
    }
    // Without a frame length the time stays at the start; a period below 1 shakes nothing.
    EXPECT_EQ(Effect::quakeOffset(plain, 1, 0, 0)[0], 0);
    // Random strengths and octaves are both on, to show that the short period wins over them.
    Effect::QuakeSettings none{10, 10, 10, 0.2, true, true};
    EXPECT_EQ(Effect::quakeOffset(none, 5, frame, 0), (std::array<float, 3>{0, 0, 0}));
}

// ---- through the render worker

// "振動" moves the image by the period 2 wave: 0, X, 0, -X on frames 0 to 3.
TEST_F(Overlays, QuakeMovesTheObject) {
    auto quake = make<Effect::QuakeFilter>();
    quake->x.setValue(6, 0);
    quake->y.setValue(-3, 0);
    quake->period.setValue(2, 0);
    // Random strengths are switched off so that the offsets are exact: a quarter wave per frame
    // reaches the full 6 and -3 on frame 1.
    quake->randomStrength.value = false;
    filteredImage(quake);
    const int32_t dx[] = {0, 6, 0, -6}, dy[] = {0, -3, 0, 3};
    for (int32_t f = 0; f < 4; ++f)
        expectFrame(render(f), reference(kBlue, {centred(16, 8, kRed, dx[f], dy[f])}),
                    "quake frame " + std::to_string(f));
    // Renders of one frame repeat with random strengths.
    quake->randomStrength.value = true;
    EXPECT_EQ(render(1), render(1));
}

// One cached picture in two objects: noise on one leaves the other's untouched.
TEST_F(Overlays, NoiseLeavesASharedPictureAlone) {
    auto noisy = make<Effect::NoiseFilter>();
    // Strength 200 wipes the first object out completely, so a change to the shared buffer could
    // not be missed in the second.
    noisy->strength.setValue(200, 0);
    auto first = scene_->createEmptyObject(0, 0, 100);
    auto input = std::make_shared<SolidInput>();
    input->keepImage = true;
    first->effects = {
        input, Effect::EffectService::Get()->findEffect(Effect::VideoOutput::kName).createEffect(), noisy};
    // The second object shows the very same image, moved down.
    auto second = scene_->createEmptyObject(1, 0, 100);
    auto output = Effect::EffectService::Get()->findEffect(Effect::VideoOutput::kName).createEffect();
    auto shared = std::make_shared<SolidInput>();
    // The second input takes over the first one's image as it is asked for its own. That works
    // because layer 0 is drawn before layer 1. The lambda holds plain pointers: it is stored in
    // the input it refers to, and a shared pointer to that would never be released.
    shared->onInput = [first = input.get(), self = shared.get()](Render::RenderVideoTarget&) {
        self->kept = first->kept;
    };
    shared->keepImage = true;
    second->effects = {shared, output};
    scene_->updateLayerObjectList();
    render();
    // The noisy object is all transparent; the other shows its red image, the very same buffer.
    const std::vector<Pixel> frame = render();
    // Checked first, since two null pointers would also compare as equal.
    ASSERT_NE(input->kept, nullptr);
    EXPECT_EQ(shared->kept, input->kept);
    expectFrame(frame, reference(kBlue, {centred(16, 8, kRed)}), "shared picture with noise");
}

// Warm frames draw into kept canvases with constants from the ring: nothing is allocated.
TEST_F(Overlays, WarmFramesAllocateNothing) {
    // The items are chosen to reach different drawing paths: a plain and a blended gradient, noise
    // that changes with time, and the smooth type darkening the image.
    auto linear = make<Effect::GradationFilter>();
    auto overlay = make<Effect::GradationFilter>();
    overlay->blend.value = 5;
    overlay->shape.value = 1;
    auto noisy = make<Effect::NoiseFilter>();
    noisy->change.setValue(10, 0);
    auto smooth = make<Effect::NoiseFilter>();
    smooth->type.value = 3;
    smooth->composition.value = 1;
    filteredImage(linear);
    filteredImage(overlay);
    filteredImage(noisy);
    filteredImage(smooth);
    filteredImage(make<Effect::QuakeFilter>());
    // The count is taken on warm frames, after the canvases have been created.
    EXPECT_EQ(warmFrameAllocations(), 0u);
}

} // namespace OverlayFilterTests

namespace OverlayFilterTests {

// Every filter of this family on a 1 x 1 and a 16384 x 2 image with items at their limits: finite
// pixels within the largest texture, or no image where a side vanishes.
TEST_F(Overlays, ExtremeSizesAndItemsStayFinite) {
    auto chroma = make<Effect::ChromaKeyFilter>();
    chroma->color.fromString("00ff00");
    chroma->border.setValue(8, 0);
    chroma->colorCorrection.value = true;
    auto colorKey = make<Effect::ColorKeyFilter>();
    colorKey->color.fromString("808080");
    colorKey->border.setValue(80, 0);
    auto luminance = make<Effect::LuminanceKeyFilter>();
    luminance->luminanceRange.setValue(0, 0);
    auto adjust = make<Effect::ColorFilter>();
    adjust->saturate.value = false;
    adjust->brightness.setValue(200, 0);
    adjust->contrast.setValue(200, 0);
    auto shift = make<Effect::ColorShiftFilter>();
    shift->shift.setValue(2000, 0);
    shift->angle.setValue(90, 0); // sideways: the 16384-wide image stays two rows high
    auto change = make<Effect::ColorChangeFilter>();
    change->before.fromString("000000");
    change->border.setValue(8, 0);
    auto gradient = make<Effect::GradationFilter>();
    gradient->width.setValue(0, 0);
    gradient->shape.value = 1;
    auto noisy = make<Effect::NoiseFilter>();
    // One period at 100 and the other at 0, so both ends are met in a single draw.
    noisy->cycleX.setValue(100, 0);
    noisy->cycleY.setValue(0, 0);
    noisy->seed.value = -7;
    auto mosaic = make<Effect::MosaicFilter>();
    mosaic->size.setValue(2000, 0);
    auto resize = make<Effect::ResizeFilter>();
    resize->zoom.setValue(10000, 0);
    resize->y.setValue(1, 0);
    auto deinterlace = make<Effect::DeinterlaceFilter>();
    const std::shared_ptr<Effect::EffectBase> filters[] = {
        chroma, colorKey, luminance, adjust, shift, change, gradient, noisy, mosaic, resize, deinterlace};
    // The smallest image and the widest one. The second is only two rows high, which keeps reading
    // it back cheap.
    for (auto [w, h] : {std::pair{1, 1}, std::pair{16384, 2}}) {
        const Picture image{w, h,
                            std::vector<Pixel>(static_cast<std::size_t>(w) * h, Pixel{0.2f, 0.9f, 0.1f, 1})};
        // The same filter objects go through both sizes and both kinds of object, so anything they
        // keep from the small image must also cope with the large one.
        for (const auto& filter : filters)
            for (bool inFilterObject : {false, true}) {
                const std::string what = std::string(filter->name) + " on " + std::to_string(w) + " x " +
                                         std::to_string(h) + (inFilterObject ? " in a filter object" : "");
                Render::RenderVideoTarget target;
                target.filterObject = inFilterObject ? 1 : 0;
                auto result = filter->filterVideo(target, FilterKit::upload(image));
                ASSERT_NE(result, nullptr) << what;
                EXPECT_LE(result->getWidth(), 16384u) << what;
                EXPECT_LE(result->getHeight(), 16384u) << what;
                if (result->getWidth() * result->getHeight() > 16384u * 2)
                    continue; // the resize's enlargement: its pixels are checked by its own test
                // Bad values are counted and reported once; an assertion for each of the up to
                // 131072 channel values could flood the log.
                int bad = 0;
                for (const Pixel& p : download(*result).pixels)
                    for (float v : p)
                        bad += std::isfinite(v) ? 0 : 1;
                EXPECT_EQ(bad, 0) << what;
            }
    }
}

} // namespace OverlayFilterTests
