/*
 * Checks the bloom, diffusion, glow and flash filters at three levels. The plan functions, which
 * turn control values into gains, radii, rays and placements, are tested as plain arithmetic. The
 * filters then draw a small picture on the GPU and are compared with CPU references that take most
 * of their sizes from those same plans, so a wrong number in a plan has to be caught by the plan
 * tests. Last, whole frames go through the render worker to test filter objects, absent blurs,
 * placement and allocations.
 */
#include "effect/filter/light/BloomFilter.h"
#include "effect/filter/light/FlashFilter.h"
#include "effect/filter/light/GlowFilter.h"
#include "effect/filter/light/LightPlan.h"
#include "effect/filter/blur/StreakPlan.h"

#include "effect/control/GroupControl.h"
#include "effect/filter/FilterShaders.h"
#include "effect/output/RenderTarget.h"
#include "tests/core/LogCapture.h"
#include "tests/effect/filter/FilterObjectKit.h"
#include "tests/effect/filter/LightReference.h"
#include "tests/effect/filter/StreakReference.h"
#include "tests/render/RenderWorkerKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace RenderKit;
using FilterKit::Picture;
using LightKit::Texel;

namespace {

// ---- the plans

TEST(LightPlan, BloomGainThresholdAndRadii) {
    struct Case {
        const char* what;
        double strength, spread, threshold, speed;
        float gain, th;
        int32_t radius;
        std::array<int32_t, 4> radii;
    };
    // The expected gains fit 0.0125 per point of strength up to 100 and 0.0375 beyond: 1.25 at
    // 100, 5 at 200. The radii fit a factor of 0.5 + speed / 100 from one to the next, cut to
    // whole pixels: 250, 125, 62, 31 at speed 0, and 100, 110, 121, 133 at speed 60. NaN gives
    // zeros, and radii stop at 16384.
    const Case cases[] = {
        {"defaults", 100, 250, 80, 0, 1.25f, 0.8f, 250, {250, 125, 62, 31}},
        {"強さ 200 gives 5", 200, 10, 0, 0, 5, 0, 10, {10, 5, 2, 1}},
        {"強さ 50", 50, 10, 200, 0, 0.625f, 2, 10, {10, 5, 2, 1}},
        {"拡散速度 60 grows", 100, 100, 80, 60, 1.25f, 0.8f, 100, {100, 110, 121, 133}},
        {"拡散 rounds halves away", 100, 10.5, 80, 0.5, 1.25f, 0.8f, 11, {11, 5, 2, 1}},
        {"not a number", std::nan(""), std::nan(""), std::nan(""), std::nan(""), 0, 0, 0, {0, 0, 0, 0}},
        {"past every limit", 1e30, 1e30, 1e30, 1e30, 37497.5f, 1e4f, 16384, {16384, 16384, 16384, 16384}},
    };
    for (const Case& c : cases) {
        const Effect::BloomPlan plan = Effect::planBloom(c.strength, c.spread, c.threshold, c.speed);
        EXPECT_FLOAT_EQ(plan.gain, c.gain) << c.what;
        EXPECT_FLOAT_EQ(plan.threshold, c.th) << c.what;
        EXPECT_EQ(plan.radius, c.radius) << c.what;
        EXPECT_EQ(plan.radii, c.radii) << c.what;
    }
}

// Each table row is length, back ratio and angle, in the order the plan must list them. The given
// angle turns the whole figure: shape 2 places its rays 120 degrees apart at 25, 145 and 25 - 120
// = -95, shape 4 places five of them 72 degrees apart.
TEST(LightPlan, GlowStreakTables) {
    using Table = std::vector<std::array<float, 3>>;
    // "拡散" 50, "比率" 50 (N = 25), "角度" 25.
    const struct {
        int32_t shape;
        Table streaks;
    } cases[] = {
        {1, {{50, 1, 25}, {25, 1, 115}}},
        {2, {{50, 0.5f, 25}, {50, 0.5f, 145}, {50, 0.5f, -95}}},
        {3, {{50, 1, 25}, {25, 1, 70}, {50, 1, 115}, {25, 1, -20}}},
        {4, {{50, 0.5f, 25}, {50, 0.5f, 97}, {50, 0.5f, 169}, {50, 0.5f, 241}, {50, 0.5f, 313}}},
        {5, {{50, 1, 25}, {25, 1, 55}, {50, 1, 85}, {25, 1, 115}, {50, 1, 145}, {25, 1, 175}}},
        {6, {{25, 1, 115}}},
    };
    for (const auto& c : cases) {
        const Effect::GlowPlan plan = Effect::planGlow(c.shape, 40, 50, 50, 25);
        EXPECT_FALSE(plan.halo) << c.shape;
        EXPECT_FLOAT_EQ(plan.gain, 12.8f) << c.shape;
        Table got;
        // Entries from count onwards are not part of the plan and are not looked at.
        for (int32_t i = 0; i < plan.count; ++i) {
            const Effect::GlowStreak& streak = plan.streaks[static_cast<std::size_t>(i)];
            got.push_back({streak.length, streak.backRatio, streak.angle});
        }
        EXPECT_EQ(got, c.streaks) << c.shape;
    }
    // "通常" and values past the list make the halo, four times brighter.
    for (int32_t shape : {0, 7, -1}) {
        const Effect::GlowPlan plan = Effect::planGlow(shape, 40, 50, 50, 25);
        EXPECT_TRUE(plan.halo) << shape;
        EXPECT_EQ(plan.count, 0) << shape;
        EXPECT_FLOAT_EQ(plan.gain, 51.2f) << shape;
    }
    // A ray takes a sample per pixel of its length, at least 5 and at most the light's diagonal.
    const struct {
        float length;
        int32_t samples;
    } rays[] = {{0, 0}, {-3, 0}, {2, 5}, {12.2f, 13}, {500, 29}};
    for (const auto& r : rays) {
        // The light is 24 x 16 and the canvas 34 x 26, so a centred light starts 5 pixels in,
        // which is the offset of -5 expected on both axes.
        const Effect::RayPlan ray = Effect::planRay(24, 16, 34, 26, {r.length, 0.5f, 90});
        EXPECT_EQ(ray.samples, r.samples) << r.length;
        if (ray.samples == 0)
            continue;
        EXPECT_FLOAT_EQ(ray.offsetX, -5);
        EXPECT_FLOAT_EQ(ray.offsetY, -5);
        // The samples together span the full length even when their number is capped: length 500
        // over 29 samples steps by about -17.2. At 90 degrees the whole step lies along x.
        EXPECT_NEAR(ray.stepX * static_cast<float>(ray.samples), -r.length, 1e-3f) << r.length;
        EXPECT_NEAR(ray.stepY, 0, 1e-6f) << r.length;
        EXPECT_FLOAT_EQ(ray.stepRatio, 0.5f);
    }
}

// The object image lands at the radial growth's corner inside the flash.
TEST(LightPlan, FlashPlacementIsTheGrowthCorner) {
    // Centres at the middle, far to the right and far to the upper or lower left, plus one with
    // the size kept, so the growth is tried both even and lopsided.
    for (auto [x, y, keep] : {std::tuple{0.0f, 0.0f, false}, std::tuple{2000.0f, -30.0f, false},
                              std::tuple{-700.0f, 900.0f, false}, std::tuple{50.0f, 50.0f, true}}) {
        const Effect::RadialPlan plan = Effect::planRadialBlur(24, 16, 75, x, y, keep);
        // placeFlash gets the plan's moves negated, the same sign in which the flash filter
        // applies them to the draw centre.
        const Effect::FlashPlacement at =
            Effect::placeFlash(24, 16, plan.width, plan.height, -plan.moveX, -plan.moveY);
        EXPECT_EQ(at.x, plan.left) << x << " " << y;
        EXPECT_EQ(at.y, plan.top) << x << " " << y;
    }
}

// ---- the filters on the GPU against the references

class LightFilters : public FilterKit::FilterObjectTest {
public:
    // 24 x 16: a white square, bright and dark stripes, an opaque left half and a half-transparent
    // right one, a transparent notch; all in 8-bit steps.
    static Picture source() {
        Picture image{24, 16, {}};
        for (int32_t y = 0; y < image.height; ++y)
            for (int32_t x = 0; x < image.width; ++x) {
                // The notch covers x from 18 up and y from 5 to 8. Elsewhere the left 12 columns
                // are opaque and the rest has alpha 128 / 255.
                const float a = x >= 18 && y >= 5 && y < 9 ? 0 : x < 12 ? 1.0f : 128 / 255.0f;
                // The square spans x 8 to 13 and so crosses the alpha edge at x = 12, which puts
                // bright light on both opaque and half-transparent pixels.
                const bool white = x >= 8 && x < 14 && y >= 4 && y < 10;
                const float r = white || (x / 3) % 2 ? 1.0f : 0.0f, g = white ? 1.0f : y * 16 / 255.0f;
                const float b = white ? 1.0f : static_cast<float>(x * 10 % 256) / 255.0f;
                image.pixels.push_back({r * a, g * a, b * a, a});
            }
        return image;
    }
    // The picture over black, for a person to look at.
    static void savePicture(const Picture& picture, const std::string& name) {
        // Premultiplied colour over black is the colour itself, so replacing alpha with 1 is
        // enough.
        Picture seen = picture;
        for (Texel& p : seen.pixels)
            p = {p[0], p[1], p[2], 1};
        FilterKit::savePng(seen, name);
    }
    // A null result ends this helper but not the calling test. The picture is saved after the
    // comparison, so a mismatch can be looked at as well.
    static void expectSame(Media::ResourceBuffer* got, const Picture& expected, float tolerance,
                           const std::string& what) {
        ASSERT_NE(got, nullptr) << what;
        const Picture picture = download(*got);
        FilterKit::expectNear(picture, expected, tolerance, what);
        savePicture(picture, what);
    }
};

// "発光": the light above the threshold, coloured when "光色" is set, added at its four radii into the
// image grown by "拡散" (or kept).
Picture bloomReference(const Picture& image, const Effect::BloomPlan& plan, bool keep, const Texel* color) {
    // The threshold and gain are applied before the tint, so the light colour has no say in which
    // pixels pass.
    Picture light = LightKit::brightPass(image, plan.threshold, plan.gain);
    if (color != nullptr)
        LightKit::tint(light, (*color)[0], (*color)[1], (*color)[2]);
    // The canvas grows by the plan's radius, not by the largest of the four. At high speed the
    // later radii exceed the margin, such as 133 around a margin of 100.
    const int32_t r = keep ? 0 : plan.radius;
    Picture out = LightKit::placed(image, image.width + 2 * r, image.height + 2 * r, r, r);
    // The light is blurred afresh from the bright pass for each radius, not from the previous
    // blur, and the four results add up over the image.
    for (int32_t radius : plan.radii)
        LightKit::addCentred(out, LightKit::blur(light, radius, !keep));
    return out;
}

TEST_F(LightFilters, BloomMatchesTheReference) {
    struct Case {
        const char* what;
        double strength, spread, threshold, speed;
        bool keep;
        bool colored;
    };
    // Threshold 200 becomes 2, which no colour of the source reaches, so the first case expects
    // the image with an empty margin. The others let light through, with and without growth,
    // colour and growing radii.
    const Case cases[] = {
        {"bloom しきい値 200 is the image grown", 100, 10, 200, 0, false, false},
        {"bloom 強さ 200 拡散 10", 200, 10, 60, 0, false, false},
        {"bloom 強さ 40 size kept", 40, 12, 30, 20, true, false},
        {"bloom 光色 takes the colour", 150, 10, 50, 0, false, true},
        {"bloom 拡散速度 60", 100, 10, 50, 60, false, false},
    };
    // One effect serves every case, so each pass has to set all controls that the table varies, or
    // a value from the previous case would linger.
    auto bloom = make<Effect::BloomFilter>();
    const Picture image = source();
    // The same colour as the "ff8000" set below; change both together.
    const Texel color{1, 128 / 255.0f, 0, 1};
    for (const Case& c : cases) {
        bloom->strength.setValue(c.strength, 0);
        bloom->spread.setValue(c.spread, 0);
        bloom->threshold.setValue(c.threshold, 0);
        bloom->spreadSpeed.setValue(c.speed, 0);
        bloom->fixedSize.value = c.keep;
        bloom->color.fromString(c.colored ? "ff8000" : "");
        Render::RenderVideoTarget target;
        auto result = bloom->filterVideo(target, FilterKit::upload(image));
        // The radii and gain come from planBloom itself, so this test covers the drawing while the
        // LightPlan tests cover the numbers.
        const Effect::BloomPlan plan = Effect::planBloom(c.strength, c.spread, c.threshold, c.speed);
        expectSame(result.get(), bloomReference(image, plan, c.keep, c.colored ? &color : nullptr),
                   3 / 255.0f, c.what);
    }
}

TEST_F(LightFilters, DiffusionMatchesTheReference) {
    struct Case {
        const char* what;
        double strength, spread;
        bool keep;
    };
    const Case cases[] = {
        {"diffusion 拡散 0 adds the image over itself", 50, 0, false},
        {"diffusion 拡散 4", 50, 4, false},
        {"diffusion 強さ 100 拡散 3 size kept", 100, 3, true},
    };
    auto diffusion = make<Effect::DiffusionFilter>();
    const Picture image = source();
    for (const Case& c : cases) {
        diffusion->strength.setValue(c.strength, 0);
        diffusion->spread.setValue(c.spread, 0);
        diffusion->fixedSize.value = c.keep;
        Render::RenderVideoTarget target;
        auto result = diffusion->filterVideo(target, FilterKit::upload(image));
        // The blur sets the size of the result, larger than the image unless the size is kept;
        // everything after it is placed relative to this picture.
        const Picture b = LightKit::blur(image, static_cast<int32_t>(c.spread), !c.keep);
        Picture expected = LightKit::placed(image, b.width, b.height, (b.width - image.width) / 2,
                                            (b.height - image.height) / 2);
        Picture lit = b;
        // Zero or negative: it leads from a pixel of the blurred picture back to the image. If the
        // blur is 8 pixels wider, pixel 4 reads image column 0.
        const int32_t ox = (image.width - b.width) / 2, oy = (image.height - b.height) / 2;
        const auto level = static_cast<float>(c.strength * 0.01);
        for (int32_t y = 0; y < b.height; ++y)
            for (int32_t x = 0; x < b.width; ++x) {
                const Texel s = image.at(x + ox, y + oy), g = b.at(x, y);
                Texel& out = lit.pixels[static_cast<std::size_t>(y) * b.width + x];
                // The sharp image is premultiplied by its own alpha and is scaled by the blurred
                // alpha as well before the two are compared, so the brighter one wins without
                // adding light where the blur is transparent.
                for (int k = 0; k < 3; ++k)
                    out[k] = std::max(g[k], s[k] * g[3]) * level;
                out[3] = g[3] * level;
            }
        // The lit picture goes over the sharp image, which was already centred in a canvas of the
        // same size.
        LightKit::drawShifted(expected, lit, 0, 0, LightKit::over);
        expectSame(result.get(), expected, 3 / 255.0f, c.what);
    }
}

struct GlowCase {
    const char* what;
    int32_t shape;
    double strength, spread, angle, threshold, ratio, blur;
    bool lightOnly, keep, colored;
};

// "グロー" from the streak and halo references.
Picture glowReference(const Picture& image, const GlowCase& c) {
    // The reference works in whole pixels, so a fraction in the spread would be dropped here.
    const auto r = static_cast<int32_t>(c.spread);
    const Effect::GlowPlan plan = Effect::planGlow(c.shape, c.strength, r, c.ratio, c.angle);
    Picture light = LightKit::brightPass(image, static_cast<float>(c.threshold * 0.01), plan.gain);
    // The tint is the "00ff80" that the test gives the filter; the two must stay equal.
    if (c.colored)
        LightKit::tint(light, 0, 1, 128 / 255.0f);
    // The spread is added on both sides, so the canvas widens by twice its value; the final blur
    // adds its own margin later.
    const int32_t grow = c.keep ? 0 : 2 * r;
    Picture out = LightKit::blank(image.width + grow, image.height + grow);
    // The 24 and 16 are the size of source(), so this reference holds for that picture alone. A
    // plan with a halo has no streaks and skips the loop.
    for (int32_t i = 0; i < plan.count; ++i)
        LightKit::addRay(out, light,
                         Effect::planRay(24, 16, static_cast<uint32_t>(out.width),
                                         static_cast<uint32_t>(out.height),
                                         plan.streaks[static_cast<std::size_t>(i)]));
    // The halo is two layers: the light blurred by half the spread, and that result blurred again
    // by the rest. Taking r - r / 2 for the second keeps the sum at r for odd spreads, as in 5 = 2
    // + 3.
    if (plan.halo) {
        const Picture inner = LightKit::blur(light, r / 2, true);
        LightKit::addCentred(out, inner);
        LightKit::addCentred(out, LightKit::blurOnce(inner, r - r / 2, true));
    }
    // Rays and halo are softened together, before the image joins, so the image itself stays
    // sharp.
    out = LightKit::blurOnce(out, static_cast<int32_t>(c.blur), !c.keep);
    // The image is centred in a canvas that may have grown. With spread 6 and blur 1 the canvas is
    // 24 + 12 + 2 = 38 wide and the shift (24 - 38) / 2 = -7.
    if (!c.lightOnly)
        LightKit::drawShifted(out, image, (image.width - out.width) / 2, (image.height - out.height) / 2,
                              LightKit::addUnder);
    return out;
}

TEST_F(LightFilters, GlowMatchesTheReference) {
    const GlowCase cases[] = {
        {"glow 通常", 0, 4, 6, 0, 50, 100, 1, false, false, false},
        {"glow 通常 size kept cuts the halo", 0, 4, 6, 0, 50, 100, 0, false, true, false},
        {"glow クロス(4本) 比率 50", 1, 5, 7, 25, 60, 50, 1, false, false, false},
        {"glow クロス(6本) 比率 0 one-sided", 2, 5, 6, 10, 60, 0, 0, false, false, false},
        {"glow クロス(8本) light only", 3, 5, 6, 0, 60, 60, 2, true, false, false},
        {"glow クロス(10本) 光色", 4, 5, 5, 30, 60, 70, 0, false, false, true},
        {"glow クロス(12本) size kept", 5, 5, 6, 0, 60, 50, 1, false, true, false},
        {"glow ライン", 6, 5, 6, 20, 60, 100, 0, false, false, false},
        {"glow 拡散 0 leaves a margin of ぼかし", 1, 5, 0, 0, 60, 100, 2, false, false, false},
    };
    // Shared by every case, so all ten controls are set again on each pass.
    auto glow = make<Effect::GlowFilter>();
    const Picture image = source();
    for (const GlowCase& c : cases) {
        glow->shape.value = c.shape;
        glow->strength.setValue(c.strength, 0);
        glow->spread.setValue(c.spread, 0);
        glow->angle.setValue(c.angle, 0);
        glow->threshold.setValue(c.threshold, 0);
        glow->ratio.setValue(c.ratio, 0);
        glow->blur.setValue(c.blur, 0);
        glow->lightOnly.value = c.lightOnly;
        glow->fixedSize.value = c.keep;
        glow->color.fromString(c.colored ? "00ff80" : "");
        Render::RenderVideoTarget target;
        auto result = glow->filterVideo(target, FilterKit::upload(image));
        expectSame(result.get(), glowReference(image, c), 4 / 255.0f, c.what);
    }
}

TEST_F(LightFilters, FlashMatchesTheReference) {
    struct Case {
        const char* what;
        double strength, x, y;
        int32_t mode;
        bool keep, colored;
    };
    // The three compositions are covered with centred and off-centre points. Strength 0 with light
    // only must give a transparent picture, not a missing one.
    const Case cases[] = {
        {"flash in front", 100, 0, 0, 0, false, false},
        {"flash behind towards the right", 100, 30, -10, 1, false, false},
        {"flash 強さ 60 光色", 60, -8, 5, 0, false, true},
        {"flash light only size kept", 50, 5, 5, 2, true, false},
        {"flash 強さ 0 light only is transparent", 0, 10, 0, 2, false, true},
    };
    auto flash = make<Effect::FlashFilter>();
    const Picture image = source();
    for (const Case& c : cases) {
        flash->strength.setValue(c.strength, 0);
        flash->x.setValue(c.x, 0);
        flash->y.setValue(c.y, 0);
        flash->composition.value = c.mode;
        flash->fixedSize.value = c.keep;
        flash->color.fromString(c.colored ? "ffff00" : "");
        Render::RenderVideoTarget target;
        // Starting from a centre other than 0 shows whether the filter adds its move to the
        // existing values or overwrites them.
        target.drawParam.cx = 3;
        target.drawParam.cy = -2;
        auto result = flash->filterVideo(target, FilterKit::upload(image));
        const Effect::RadialPlan plan = Effect::planRadialBlur(
            24, 16, Effect::FlashFilter::kRange, static_cast<float>(c.x), static_cast<float>(c.y), c.keep);
        // The order is streaks, tint, then strength. Scaling alpha along with the colours keeps
        // the light premultiplied, and the image is combined afterwards so that strength does not
        // dim it.
        Picture expected = StreakKit::radial(image, plan);
        if (c.colored)
            LightKit::tint(expected, 1, 1, 0);
        for (Texel& p : expected.pixels)
            for (float& v : p)
                v *= static_cast<float>(c.strength * 0.01);
        // The image belongs at the growth's corner.
        if (c.mode != Effect::FlashFilter::kLightOnly)
            LightKit::drawShifted(expected, image, plan.left, plan.top,
                                  c.mode == Effect::FlashFilter::kFront ? LightKit::addUnder
                                                                        : LightKit::over);
        expectSame(result.get(), expected, 3 / 255.0f, c.what);
        // Lopsided growth shifts the middle of the result away from the image. The filter takes
        // the plan's move off the draw centre to make up for it.
        EXPECT_FLOAT_EQ(target.drawParam.cx, 3 - plan.moveX) << c.what;
        EXPECT_FLOAT_EQ(target.drawParam.cy, -2 - plan.moveY) << c.what;
    }
}

// Sizes at the limits give finite pixels and sizes within the largest texture.
TEST_F(LightFilters, ExtremeValuesStayFiniteAndCropped) {
    const auto check = [](const std::shared_ptr<Media::ResourceBuffer>& result, uint32_t width,
                          uint32_t height, const std::string& what) {
        ASSERT_NE(result, nullptr) << what;
        EXPECT_EQ(result->getWidth(), width) << what;
        EXPECT_EQ(result->getHeight(), height) << what;
        // Bad channels are counted and reported once, since these results run to millions of
        // values. NaN, infinities and clearly negative values count; -1e-6 leaves room for
        // rounding.
        int bad = 0;
        for (const Texel& p : download(*result).pixels)
            for (float v : p)
                bad += std::isfinite(v) && v >= -1e-6f ? 0 : 1;
        EXPECT_EQ(bad, 0) << what;
    };
    const auto solid = [](int32_t w, int32_t h) {
        return FilterKit::upload(
            Picture{w, h, std::vector<Texel>(static_cast<std::size_t>(w) * h, Texel{1, 1, 1, 1})});
    };
    auto bloom = make<Effect::BloomFilter>();
    bloom->spread.setValue(1000, 0);
    bloom->spreadSpeed.setValue(60, 0);
    bloom->strength.setValue(500, 0);
    Render::RenderVideoTarget target;
    // The size follows the spread alone: 30 + 2 * 1000 = 2030 and 20 + 2000 = 2020, although speed
    // 60 makes the later radii larger.
    check(bloom->filterVideo(target, solid(30, 20)), 2030, 2020, "bloom 拡散 1000 拡散速度 60");
    auto diffusion = make<Effect::DiffusionFilter>();
    diffusion->spread.setValue(500, 0);
    // Growth would give 16380 + 1000 = 17380, which is cut to 16384. The height has room and
    // becomes 2 + 1000 = 1002.
    check(diffusion->filterVideo(target, solid(16380, 2)), 16384, 1002, "diffusion 拡散 500 16380 wide");
    auto glow = make<Effect::GlowFilter>();
    glow->spread.setValue(500, 0);
    glow->shape.value = 5;
    glow->blur.setValue(50, 0);
    // Spread and blur both add to the margin: 30 + 2 * (500 + 50) = 1130 and 20 + 1100 = 1120.
    check(glow->filterVideo(target, solid(30, 20)), 1130, 1120, "glow 拡散 500 クロス(12本)");
    auto flash = make<Effect::FlashFilter>();
    flash->strength.setValue(0, 0);
    flash->composition.value = Effect::FlashFilter::kLightOnly;
    flash->x.setValue(-2000, 0);
    auto dark = flash->filterVideo(target, solid(30, 20));
    const Effect::RadialPlan plan =
        Effect::planRadialBlur(30, 20, Effect::FlashFilter::kRange, -2000, 0, false);
    check(dark, plan.width, plan.height, "flash 強さ 0 光成分のみ");
    // Exact zeros are expected, with no tolerance, because strength 0 leaves no light and the
    // image is not drawn in this mode.
    for (const Texel& p : download(*dark).pixels)
        ASSERT_EQ(p, (Texel{0, 0, 0, 0}));
}

// ---- through the render worker

class LightObjects : public LightFilters {
public:
    // Builds an object whose first effect is the FilterObject and whose second is the given
    // filter. The layer list is updated once both are in place.
    void filterObject(std::shared_ptr<Effect::EffectBase> filter) {
        auto object = scene_->createEmptyObject(1, 0, 100);
        object->effects.push_back(
            Effect::EffectService::Get()->findEffect(Effect::FilterObject::kName).createEffect());
        object->effects.push_back(std::move(filter));
        scene_->updateLayerObjectList();
    }
};

// A filter object shines the whole frame in place: the frame keeps its size.
TEST_F(LightObjects, BloomInAFilterObjectKeepsTheFrame) {
    addImage(0);
    auto bloom = make<Effect::BloomFilter>();
    bloom->spread.setValue(10, 0);
    bloom->threshold.setValue(20, 0);
    filterObject(bloom);
    const Picture frame{kWidth, kHeight, reference(kBlue, {centred(16, 8, kRed)})};
    // Strength 100 and speed 0 are not set on the effect above, so they have to equal its
    // defaults.
    const Effect::BloomPlan plan = Effect::planBloom(100, 10, 20, 0);
    // The size counts as kept although fixedSize is not set on the effect, because the frame must
    // not grow.
    Picture expected = bloomReference(frame, plan, true, nullptr);
    expectFrame(render(), expected.pixels, "bloom filter object");
}

// Without the borrowed blur in the registry the light filters hand their images on, with one warning
// per object.
TEST_F(LightObjects, MissingBlurWarnsOnceAndPassesTheImage) {
    struct Case {
        const char* shader; // broken, which leaves its filter out of the registry
        const char* missing;
    };
    const Case cases[] = {
        {"boxBlur0", "ぼかし"},
        {"radialBlur", "放射ブラー"},
    };
    for (const Case& c : cases) {
        {
            // A copy of the built-in code with a body that cannot compile. It must live until
            // SetUp has returned, since the hook hands out a pointer to it and captures it by
            // reference.
            Media::ShaderCode broken = Media::requireBuiltInShader(c.shader);
            broken.glsl = "#version 450\nvoid main() { undefined_call(); }\n";
            // The fixture is taken down and set up again so that the registry is built while the
            // hook is in force. The hook is then cleared, so the broken code does not reach later
            // loads.
            TearDown();
            Effect::setFilterShaderHook(
                [&](std::string_view name) { return name == c.shader ? &broken : nullptr; });
            ::Test::LogCapture quiet;
            SetUp();
            Effect::setFilterShaderHook({});
        }
        // Confirms that the blur really is absent; otherwise the frames below would prove nothing.
        ASSERT_EQ(Effect::EffectService::Get()->findEffectIfAny(c.missing), nullptr) << c.missing;
        std::vector<std::shared_ptr<Effect::EffectBase>> filters;
        // Bloom, diffusion and glow borrow the box blur, while flash borrows the radial one.
        if (std::string(c.missing) == "ぼかし")
            filters = {make<Effect::BloomFilter>(), make<Effect::DiffusionFilter>(),
                       make<Effect::GlowFilter>()};
        else
            filters = {make<Effect::FlashFilter>()};
        // Each filter gets an image object of its own at index i, so warnings can be counted per
        // object.
        for (std::size_t i = 0; i < filters.size(); ++i)
            filteredImage(filters[i], static_cast<int32_t>(i));
        ::Test::LogCapture log;
        // The plain red image over blue, as if no filter were present.
        const std::vector<Pixel> expected = reference(kBlue, {centred(16, 8, kRed)});
        expectFrame(render(), expected, std::string("light filters without ") + c.missing);
        // A second frame with the same objects must look the same and add no warning, so after
        // both frames the count is three in the first case and one in the second.
        expectFrame(render(), expected, std::string("light filters without ") + c.missing + " again");
        int warnings = 0;
        for (const auto& entry : log.entries)
            warnings += entry.text.find("default effect not found") != std::string::npos;
        EXPECT_EQ(warnings, static_cast<int>(filters.size())) << c.missing;
    }
}

// "閃光" towards a point far to the right grows the image to the left; the red image itself stays at
// the frame centre, in front of the streaks.
TEST_F(LightObjects, FlashFarRightKeepsTheImageInPlace) {
    auto flash = make<Effect::FlashFilter>();
    flash->x.setValue(2000, 0);
    flash->strength.setValue(50, 0);
    filteredImage(flash);
    const Picture red{16, 8, std::vector<Texel>(16 * 8, Texel{1, 0, 0, 1})};
    const Effect::RadialPlan plan =
        Effect::planRadialBlur(16, 8, Effect::FlashFilter::kRange, 2000, 0, false);
    // Makes sure the growth to the left is as large as the test needs; with a small growth a
    // misplaced image could go unnoticed.
    ASSERT_LT(plan.left, -1000);
    Picture streaks = StreakKit::radial(red, plan);
    // The 0.5 is strength 50. It is applied to the streaks before the red image joins them, so the
    // image keeps its full colour.
    for (Texel& p : streaks.pixels)
        for (float& v : p)
            v *= 0.5f;
    // The composition is not set on the effect, so this blend, the one used for kFront, relies on
    // its default.
    LightKit::drawShifted(streaks, red, plan.left, plan.top, LightKit::addUnder);
    // The shift adds to the frame position to give the streak column. At frame x = 24 it is 24 -
    // 24 - plan.left = -plan.left, the column where the red image begins.
    Picture expected{kWidth, kHeight, reference(kBlue, {})};
    // The image's left edge at frame x 24, its top at 20.
    LightKit::drawShifted(expected, streaks, -24 - plan.left, -20 - plan.top, LightKit::over);
    expectFrame(render(), expected.pixels, "flash X 2000");
}

// Warm frames draw into kept canvases with constants from the ring: nothing is allocated.
TEST_F(LightObjects, WarmFramesAllocateNothing) {
    // Five objects cover the filters' different drawing paths: bloom and flash with a colour, so
    // the tint is drawn too, and glow both as the halo of shape 0 and with its default shape.
    auto bloom = make<Effect::BloomFilter>();
    bloom->spread.setValue(20, 0);
    bloom->color.fromString("80ff00");
    filteredImage(bloom, 0);
    filteredImage(make<Effect::DiffusionFilter>(), 1);
    auto halo = make<Effect::GlowFilter>();
    halo->shape.value = 0;
    filteredImage(halo, 2);
    filteredImage(make<Effect::GlowFilter>(), 3);
    auto flash = make<Effect::FlashFilter>();
    flash->strength.setValue(50, 0);
    flash->color.fromString("ffff00");
    filteredImage(flash, 4);
    EXPECT_EQ(warmFrameAllocations(), 0u);
}

} // namespace
