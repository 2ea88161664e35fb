// "縁取り", "ドロップシャドウ", "エッジ抽出", "凸エッジ", "シャープ" and "ノイズ除去" on the GPU against
// CPU references of their formulas, pattern pictures read from PNG files written into a temp folder,
// and the separate shadow through the video render worker.

#include "effect/filter/decoration/DecorationFilters.h"
#include "effect/filter/decoration/DetailFilters.h"

#include "edit/model/Object.h"
#include "effect/EditCommandAccess.h"
#include "effect/output/RenderTarget.h"
#include "tests/effect/filter/DistortionReference.h"
#include "tests/effect/filter/PictureFileKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using DistortionKit::shape;
using FilterKit::expectNear;
using FilterKit::Picture;
using Texel = std::array<float, 4>;

class DecorationFilters : public FilterKit::PictureFileTest {};

// A small opaque picture in 8-bit steps, to tile.
Picture tile(int32_t w, int32_t h) {
    return DistortionKit::eachPixel(w, h, [](int32_t x, int32_t y) {
        return Texel{static_cast<float>((x * 90 + 30) % 256) / 255, static_cast<float>((y * 70 + 60) % 256) / 255,
                     0.4f, 1};
    });
}

// The border's window, its smooth edge and the image over it, on both paths and from a pattern.
TEST_F(DecorationFilters, BordersMatchTheReference) {
    struct Case {
        const char* what;
        double size, blur;
        bool pattern;
    };
    const Case cases[] = {
        {"defaults", 5, 5, false},
        {"ぼかし 0: hard where the sum reaches 1", 6, 0, false},
        {"ぼかし 100", 3, 100, false},
        {"サイズ 40: direct", 40, 5, false},
        {"サイズ 41: reduced, m 2, o 21", 41, 5, false},
        {"small pattern tiling from the top-left", 4, 20, true},
        {"pattern on the reduced path", 45, 10, true},
    };
    const Picture image = shape();
    const Picture small = tile(3, 2);
    const std::string patternPath = file(small, "pattern");
    auto filter = make<Effect::BorderFilter>();
    filter->color.red = 255;
    filter->color.green = 102;
    filter->color.blue = 0;
    for (const Case& c : cases) {
        filter->size.setValue(c.size, 0);
        filter->blur.setValue(c.blur, 0);
        if (c.pattern)
            filter->pattern.setFilePath(patternPath);
        else
            filter->pattern.setFilePath("");
        const Effect::OutlinePlan plan = Effect::planOutline(22, 14, c.size, c.blur);
        const Picture got = run(*filter, image);
        const Picture expected =
            DistortionKit::border(image, plan, {1, 0.4f, 0, 1}, c.pattern ? &small : nullptr);
        expectNear(got, expected, 0.012f, c.what);
        saveOverBlack(got, std::string("border ") + c.what);
    }
    const Effect::OutlinePlan at41 = Effect::planOutline(22, 14, 41, 5);
    EXPECT_TRUE(at41.reduced);
    EXPECT_EQ(at41.factor, 2);
    EXPECT_EQ(at41.constants.range, 21);
    EXPECT_FALSE(Effect::planOutline(22, 14, 40, 5).reduced);
}

// "サイズ" 0 hands the image on, also with a pattern; an unreadable pattern leaves the colour; a drop
// takes the picture item's file types; a scene pattern is a reference.
TEST_F(DecorationFilters, BorderPassesOnAndFallsBackToItsColour) {
    auto filter = make<Effect::BorderFilter>();
    filter->pattern.setFilePath(file(tile(2, 2), "two"));
    filter->size.setValue(0, 0);
    auto image = FilterKit::upload(shape());
    Render::RenderVideoTarget target;
    EXPECT_EQ(filter->filterVideo(target, image), image);

    const std::string broken = folder_.path() + "/broken.png";
    std::ofstream(broken) << "not a picture";
    filter->pattern.setFilePath(broken);
    filter->size.setValue(3, 0);
    const Picture got = run(*filter, shape());
    expectNear(got, DistortionKit::border(shape(), Effect::planOutline(22, 14, 3, 5), {1, 1, 1, 1}, nullptr),
               0.012f, "unreadable pattern");

    EXPECT_TRUE(filter->canDropFile(nullptr, "/x/tile.PNG"));
    EXPECT_FALSE(filter->canDropFile(nullptr, "/x/notes.txt"));
    filter->pattern.scene = 2;
    filter->pattern.path.clear();
    EXPECT_TRUE(filter->isReferenceScene(2));
    EXPECT_FALSE(filter->isReferenceScene(1));
}

// A border past the largest texture is cropped at its right; a 1 x 1 pattern on the reduced path gives
// finite pixels.
TEST_F(DecorationFilters, BordersOfExtremeSizesStayFinite) {
    const Effect::OutlinePlan widest = Effect::planOutline(16384, 1, 500, 100);
    EXPECT_EQ(widest.width, 16384u);
    EXPECT_EQ(widest.height, 1001u);
    EXPECT_EQ(widest.factor, 13);
    auto filter = make<Effect::BorderFilter>();
    filter->pattern.setFilePath(file(tile(1, 1), "one"));
    filter->size.setValue(100, 0);
    filter->blur.setValue(100, 0);
    const Picture thin = DistortionKit::eachPixel(40, 1, [](int32_t x, int32_t) {
        return x % 3 == 0 ? Texel{0.5f, 0.5f, 0.5f, 1} : Texel{};
    });
    const Picture got = run(*filter, thin);
    EXPECT_EQ(got.width, 240);
    EXPECT_EQ(got.height, 201);
    EXPECT_TRUE(std::all_of(got.pixels.begin(), got.pixels.end(), [](const Texel& t) {
        return std::all_of(t.begin(), t.end(), [](float c) { return std::isfinite(c); });
    }));
    EXPECT_GT(got.at(120, 100)[3], 0.0f);
}

// The shadow's tint, blur, offsets and growth, and the centre it moves.
TEST_F(DecorationFilters, DropShadowsMatchTheReference) {
    struct Case {
        const char* what;
        double x, y, density, spread;
    };
    const Case cases[] = {
        {"defaults, smaller", -6, 4, 40, 3},
        {"濃さ 0 still grows", 5, -3, 0, 2},
        {"X = Y = 0, 拡散 0: under the image", 0, 0, 100, 0},
        {"negative X grows to the left", -9, 0, 70, 0},
        {"X 1000 with 拡散 50", 1000, 2, 50, 50},
    };
    const Picture image = shape();
    auto filter = make<Effect::DropShadowFilter>();
    filter->color.red = 51;
    filter->color.green = 0;
    filter->color.blue = 204;
    for (const Case& c : cases) {
        filter->x.setValue(c.x, 0);
        filter->y.setValue(c.y, 0);
        filter->density.setValue(c.density, 0);
        filter->spread.setValue(c.spread, 0);
        Render::RenderVideoTarget target;
        const Picture got = run(*filter, image, target);
        const float k = static_cast<float>(c.density / 100);
        const Picture expected = DistortionKit::dropShadow(image, {0.2f * k, 0, 0.8f * k, k}, static_cast<int32_t>(c.x),
                                                           static_cast<int32_t>(c.y), static_cast<int32_t>(c.spread));
        expectNear(got, expected, 0.01f, c.what);
        EXPECT_EQ(got.width, 22 + std::abs(static_cast<int32_t>(c.x)) + 2 * static_cast<int32_t>(c.spread)) << c.what;
        EXPECT_FLOAT_EQ(target.drawParam.cx, static_cast<float>(-c.x / 2)) << c.what;
        EXPECT_FLOAT_EQ(target.drawParam.cy, static_cast<float>(-c.y / 2)) << c.what;
        saveOverBlack(got, std::string("shadow ") + c.what);
    }
}

// "影を別オブジェクトで描画": the shadow is drawn once through the object's output, offset, before the
// object, whose image keeps its size.
TEST_F(DecorationFilters, SeparateShadowIsDrawnBeforeTheObject) {
    auto filter = make<Effect::DropShadowFilter>();
    filter->separate.value = true;
    filter->x.setValue(-12, 0);
    filter->y.setValue(6, 0);
    filter->density.setValue(100, 0);
    filter->spread.setValue(0, 0);
    filter->color.fromString("00ff00");
    auto object = scene_->createEmptyObject(0, 0, 100);
    auto input = std::make_shared<RenderKit::SolidInput>();
    object->effects = {input, Effect::EffectService::Get()->findEffect(Effect::VideoOutput::kName).createEffect(),
                       filter};
    scene_->updateLayerObjectList();
    const std::vector<Texel> frame = render();
    ASSERT_FALSE(frame.empty());
    const Texel red{1, 0, 0, 1}, green{0, 1, 0, 1};
    // Over the frame's own background.
    expectFrame(frame, reference(frame[0], {centred(16, 8, green, -12, 6), centred(16, 8, red)}), "separate shadow");
}

// The check pair both ways, colour edges with both off, and the flat-area case.
TEST_F(DecorationFilters, EdgesMatchTheReference) {
    auto filter = make<Effect::EdgeFilter>();
    filter->color.fromString("33ff99");
    const Picture image = shape();
    struct Case {
        const char* what;
        bool luma, alpha;
        double threshold, strength;
        int kind;
    };
    const Case cases[] = {
        {"luma edges", true, false, 0, 100, 1},
        {"alpha edges", false, true, 10, 300, 2},
        {"both off: colour edges", false, false, 5, 150, 0},
        {"しきい値 -100 with 強さ 1000: flat areas full", false, false, -100, 1000, 0},
    };
    for (const Case& c : cases) {
        filter->lumaEdges.value = c.luma;
        filter->alphaEdges.value = c.alpha;
        filter->threshold.setValue(c.threshold, 0);
        filter->strength.setValue(c.strength, 0);
        Effect::EdgeConstants constants = Effect::planEdge(c.threshold, c.strength);
        const Texel colour{0.2f, 1, 0.6f, 1};
        std::copy(colour.begin(), colour.end(), constants.color);
        expectNear(run(*filter, image), DistortionKit::edges(image, constants, c.kind), 0.01f, c.what);
    }
    saveOverBlack(run(*filter, image), "edges");

    // At most one check is on: turning one on turns the other off and refreshes the setting window.
    const auto changed = [&](Effect::EffectItem& item) {
        Effect::EffectEvent event;
        event.kind = Effect::EffectEvent::ItemChanged;
        event.payload = &item;
        return filter->itemEvent(event);
    };
    filter->lumaEdges.value = true;
    filter->alphaEdges.value = true;
    EXPECT_TRUE(changed(filter->alphaEdges));
    EXPECT_FALSE(filter->lumaEdges.value);
    EXPECT_TRUE(filter->alphaEdges.value);
    filter->lumaEdges.value = true;
    EXPECT_TRUE(changed(filter->lumaEdges));
    EXPECT_TRUE(filter->lumaEdges.value);
    EXPECT_FALSE(filter->alphaEdges.value);
    filter->lumaEdges.value = false;
    EXPECT_TRUE(changed(filter->lumaEdges));
    EXPECT_FALSE(filter->lumaEdges.value || filter->alphaEdges.value);
    Effect::EffectEvent dropped;
    dropped.kind = Effect::EffectEvent::FileDropped;
    EXPECT_FALSE(filter->itemEvent(dropped));
}

// The rim raised and lowered along the light; an opaque image bevels along its border only; "幅" is
// limited to half the smaller side.
TEST_F(DecorationFilters, BevelsMatchTheReference) {
    auto filter = make<Effect::BevelFilter>();
    const Picture opaque = DistortionKit::eachPixel(20, 12, [](int32_t x, int32_t y) {
        return Texel{0.5f, static_cast<float>(x * 10) / 255, static_cast<float>(y * 20) / 255, 1};
    });
    struct Case {
        const char* what;
        const Picture* image;
        double width, height, angle;
    };
    const Picture image = shape();
    const Case cases[] = {
        {"defaults", &image, 4, 1, 45},
        {"opaque: along its border", &opaque, 3, 2, 120},
        {"幅 past half a side", &opaque, 100, 3, -30},
        {"角度 -3600", &image, 2, 0.5, -3600},
    };
    for (const Case& c : cases) {
        filter->width.setValue(c.width, 0);
        filter->height.setValue(c.height, 0);
        filter->angle.setValue(c.angle, 0);
        const Effect::BevelConstants constants =
            Effect::planBevel(static_cast<uint32_t>(c.image->width), static_cast<uint32_t>(c.image->height),
                              c.width, c.height, c.angle);
        const Picture got = run(*filter, *c.image);
        expectNear(got, DistortionKit::bevel(*c.image, constants), 0.01f, c.what);
        saveOverBlack(got, std::string("bevel ") + c.what);
    }
    EXPECT_EQ(Effect::planBevel(20, 12, 100, 1, 0).sampleNum, 6);
    // Inside an opaque image nothing changes.
    filter->width.setValue(3, 0);
    const Picture got = run(*filter, opaque);
    for (int32_t y = 4; y < 8; ++y)
        for (int32_t x = 4; x < 16; ++x)
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(got.at(x, y)[c], opaque.at(x, y)[c], 0.004f) << x << ", " << y;
    // "幅" 100 on 3 x 3 is one step; on 1 x 1 none.
    filter->width.setValue(100, 0);
    EXPECT_EQ(Effect::planBevel(3, 3, 100, 1, 45).sampleNum, 1);
    auto one = FilterKit::upload(DistortionKit::eachPixel(1, 1, [](int32_t, int32_t) { return Texel{1, 1, 1, 1}; }));
    Render::RenderVideoTarget target;
    EXPECT_EQ(filter->filterVideo(target, one), one);
}

// Unsharp masking against the clamped box blur, never above alpha nor below 0; "範囲" 0 hands the
// image on.
TEST_F(DecorationFilters, SharpenMatchesTheReference) {
    auto filter = make<Effect::ShapeFilter>();
    const Picture image = shape();
    for (auto [strength, range] : {std::pair{50.0, 5}, std::pair{800.0, 2}, std::pair{120.0, 1}}) {
        filter->strength.setValue(strength, 0);
        filter->range.setValue(range, 0);
        const Picture got = run(*filter, image);
        const std::string what = "強さ " + std::to_string(strength) + " 範囲 " + std::to_string(range);
        // The blur's half-float passes are scaled by the strength.
        expectNear(got, DistortionKit::sharpen(image, range, static_cast<float>(strength / 100)),
                   0.006f + 0.002f * static_cast<float>(strength / 100), what);
        for (const Texel& p : got.pixels)
            for (int c = 0; c < 3; ++c)
                EXPECT_TRUE(p[c] >= -0.001f && p[c] <= p[3] + 0.001f) << what;
    }
    saveOverBlack(run(*filter, image), "sharpen");
    filter->range.setValue(0, 0);
    auto held = FilterKit::upload(image);
    Render::RenderVideoTarget target;
    EXPECT_EQ(filter->filterVideo(target, held), held);
}

// One bright pixel on grey, worked by hand: "範囲" 1 is one clamped pass of radius 1 per axis, so
// every pixel's blur is 0.2666..., and the result is s + (s - 0.2666...) x "強さ" / 100 within
// 0 .. alpha.
TEST_F(DecorationFilters, SharpenWorkedByHand) {
    Picture image{3, 3, std::vector<Texel>(9, Texel{0.2f, 0.2f, 0.2f, 1})};
    image.pixels[4] = {0.8f, 0.8f, 0.8f, 1};
    auto filter = make<Effect::ShapeFilter>();
    filter->range.setValue(1, 0);
    for (auto [strength, centre, other] : {std::tuple{20.0, 0.9066667f, 0.1866667f}, {800.0, 1.0f, 0.0f}}) {
        filter->strength.setValue(strength, 0);
        Picture expected{3, 3, std::vector<Texel>(9, Texel{other, other, other, 1})};
        expected.pixels[4] = {centre, centre, centre, 1};
        expectNear(run(*filter, image), expected, 2 / 255.0f, "強さ " + std::to_string(strength));
    }
}

// The border's and the edges' constants from the formulas.
TEST(DecorationPlans, ConstantsWorkedByHand) {
    // Direct: a = 4, b = 50: limit (4 x 50 / 100 + 1)^2.
    const Effect::OutlinePlan direct = Effect::planOutline(22, 14, 4, 50);
    EXPECT_FALSE(direct.reduced);
    EXPECT_EQ(direct.width, 30u);
    EXPECT_EQ(direct.height, 22u);
    EXPECT_EQ(direct.constants.offset[0], -4.0f);
    EXPECT_EQ(direct.constants.offset[1], -4.0f);
    EXPECT_EQ(direct.constants.range, 4);
    EXPECT_FLOAT_EQ(direct.constants.inverseRange, 0.25f);
    EXPECT_FLOAT_EQ(direct.constants.limit, 9.0f);
    // Reduced: a = 41 gives m = 2, o = 21; step = 43 / 21 texels of the full image, offset
    // -41 texels - 21 steps; b = 100: limit (21 + 1)^2.
    const Effect::OutlinePlan reduced = Effect::planOutline(22, 14, 41, 100);
    EXPECT_TRUE(reduced.reduced);
    EXPECT_EQ(reduced.factor, 2);
    EXPECT_EQ(reduced.width, 104u);
    EXPECT_EQ(reduced.height, 96u);
    EXPECT_EQ(reduced.constants.range, 21);
    EXPECT_FLOAT_EQ(reduced.constants.inverseRange, 1 / 21.0f);
    EXPECT_FLOAT_EQ(reduced.constants.ratio[0], 1 / 22.0f);
    EXPECT_FLOAT_EQ(reduced.constants.ratio[1], 1 / 14.0f);
    EXPECT_NEAR(reduced.constants.step[0], 43 / 462.0f, 1e-6f);
    EXPECT_NEAR(reduced.constants.step[1], 43 / 294.0f, 1e-6f);
    EXPECT_NEAR(reduced.constants.offset[0], -84 / 22.0f, 1e-5f);
    EXPECT_NEAR(reduced.constants.offset[1], -6.0f, 1e-5f);
    EXPECT_FLOAT_EQ(reduced.constants.limit, 484.0f);
    // Edges: "しきい値" and "強さ" in hundredths.
    const Effect::EdgeConstants edge = Effect::planEdge(-50, 250);
    EXPECT_FLOAT_EQ(edge.limit, -0.5f);
    EXPECT_FLOAT_EQ(edge.ratio, 2.5f);
    // A bevel 30 degrees round, the angle's sign reversed; n = min(100, 20 / 2, 12 / 2) = 6.
    const Effect::BevelConstants bevel = Effect::planBevel(20, 12, 100, 3, 30);
    EXPECT_NEAR(bevel.step[0], -0.5f, 1e-6f);
    EXPECT_NEAR(bevel.step[1], 0.8660254f, 1e-6f);
    EXPECT_EQ(bevel.sampleNum, 6);
    EXPECT_FLOAT_EQ(bevel.depth, 0.25f); // 3 x 0.5 / 6
}

// "しきい値" 0 changes nothing; neighbours past twice the threshold are ignored (edges stay); pixels
// within it are pulled together; transparent pixels stay.
TEST_F(DecorationFilters, NoiseReductionKeepsEdgesAndTransparency) {
    auto filter = make<Effect::NoiseReductionFilter>();
    // Two flat halves with a step of 0.5 between them, a little noise around them, and a transparent
    // corner.
    const Picture image = DistortionKit::eachPixel(16, 10, [](int32_t x, int32_t y) {
        if (x < 3 && y < 3)
            return Texel{};
        const float base = x < 8 ? 0.2f : 0.7f;
        const float noise = static_cast<float>((x * 7 + y * 3) % 5 - 2) / 255;
        return Texel{base + noise, base, base - noise, 1};
    });
    filter->threshold.setValue(0, 0);
    expectNear(run(*filter, image), image, 0.002f, "しきい値 0");

    filter->threshold.setValue(20, 0);
    filter->range.setValue(2, 0);
    const Picture got = run(*filter, image);
    float spreadIn = 0, spreadOut = 0;
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 16; ++x) {
            const Texel in = image.at(x, y), out = got.at(x, y);
            if (in[3] == 0) {
                EXPECT_EQ(out, in) << "transparent " << x << ", " << y;
                continue;
            }
            // The other half lies 0.5 away, far past 2 x 20 / 512: the step stays.
            EXPECT_NEAR(out[1], in[1], 0.002f) << "edge " << x << ", " << y;
            spreadIn += std::abs(in[0] - in[2]);
            spreadOut += std::abs(out[0] - out[2]);
        }
    // The small differences are pulled together.
    EXPECT_LT(spreadOut, spreadIn * 0.7f);
    saveOverBlack(got, "noise reduction");
}

} // namespace
