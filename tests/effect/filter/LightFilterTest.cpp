// "ライト" on the GPU against a CPU reference of its box sums: the inner light, the glow and their
// balance, the back light, and its colour through "拡張色設定".

#include "effect/filter/light/LightFilter.h"
#include "effect/filter/CatalogueFilters.h"
#include "effect/filter/FilterGeometry.h"

#include "effect/output/RenderTarget.h"
#include "tests/effect/filter/FilterPicture.h"
#include "tests/render/RenderWorkerKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

using FilterKit::Picture;
using Pixel = std::array<float, 4>;

// A 22 x 14 shape: an opaque block, a half-transparent one and transparent margins, in 8-bit steps.
Picture shape() {
    Picture p{22, 14, {}};
    for (int32_t y = 0; y < p.height; ++y)
        for (int32_t x = 0; x < p.width; ++x) {
            const bool solid = x >= 3 && x < 12 && y >= 2 && y < 11;
            const bool half = x >= 12 && x < 19 && y >= 5 && y < 13;
            const float a = solid ? 1.0f : half ? 128 / 255.0f : 0.0f;
            p.pixels.push_back({static_cast<float>((x * 29) % 256) / 255 * a, 0.5f * a,
                                static_cast<float>((y * 41) % 256) / 255 * a, a});
        }
    return p;
}

// The light as its description gives it: s, r and the ratio as the items hold them.
Picture lightReference(const Picture& in, double strength, int32_t r, double ratio, bool back, Pixel color) {
    // a scales the inner light and b the glow. A positive ratio takes from a, a negative one from
    // b: strength 150 with ratio 50 gives a = 0.75 and b = 1.5, strength 80 with ratio -50 gives a
    // = 0.8 and b = 0.4.
    const double s = strength * 0.01, k = ratio * 0.01;
    double a = s, b = s;
    if (k > 0)
        a = (1 - k) * s;
    if (k < 0)
        b = (1 + k) * s;
    const float n = static_cast<float>(2 * r + 1);
    Picture out = in;
    if (a > 0) {
        // Without the back light the inner light counts by half: a = 1 gives an amount of 0.5.
        const float amount = static_cast<float>(back ? a : a * 0.5);
        Picture light{in.width, in.height, {}};
        for (int32_t y = 0; y < in.height; ++y)
            for (int32_t x = 0; x < in.width; ++x) {
                // First half of the box: the alpha down 2r + 1 rows. With back the sum takes what
                // the image leaves open, so rows outside the picture, read as transparent, add 1
                // each.
                float sum = 0;
                for (int32_t j = y - r; j <= y + r; ++j)
                    sum += back ? 1 - in.at(x, j)[3] : in.at(x, j)[3];
                Pixel l;
                for (int c = 0; c < 4; ++c)
                    l[c] = color[c] * sum / n;
                light.pixels.push_back(l);
            }
        for (int32_t y = 0; y < in.height; ++y)
            for (int32_t x = 0; x < in.width; ++x) {
                Pixel& d = out.pixels[static_cast<std::size_t>(y * in.width + x)];
                for (int c = 0; c < 3; ++c) {
                    // Second half, along the row. The light picture is just as wide as the image,
                    // so columns beyond its sides add nothing, with back as well.
                    float sum = 0;
                    for (int32_t i = x - r; i <= x + r; ++i)
                        sum += light.at(i, y)[c];
                    // Scaling by d[3] keeps the light inside the shape. The channel loop stops
                    // before alpha, so d[3] is still the source's value here, and transparent
                    // pixels get no light.
                    d[c] += sum * amount / n * d[3];
                }
            }
    }
    // With ratio -100 or strength 0 there is no glow, and the picture keeps its size instead of
    // growing by r on each side.
    if (!(b > 0))
        return out;
    // Row y of the column is centred on source row y - r, which is why the window runs from y - 2r
    // to y. With r = 4, row 0 sums source rows -8 to 0 and so catches just the image's top row.
    Picture column{in.width, in.height + 2 * r, {}};
    for (int32_t y = 0; y < column.height; ++y)
        for (int32_t x = 0; x < column.width; ++x) {
            float sum = 0;
            for (int32_t j = y - 2 * r; j <= y; ++j)
                sum += out.at(x, j)[3];
            Pixel l;
            for (int c = 0; c < 4; ++c)
                l[c] = color[c] * sum / n;
            column.pixels.push_back(l);
        }
    Picture glow{in.width + 2 * r, column.height, {}};
    for (int32_t y = 0; y < glow.height; ++y)
        for (int32_t x = 0; x < glow.width; ++x) {
            Pixel g{};
            // The same shift along x. Each pass divides by n once, so the pair averages over a
            // square of 2r + 1 texels a side.
            for (int32_t i = x - 2 * r; i <= x; ++i)
                for (int c = 0; c < 4; ++c)
                    g[c] += column.at(i, y)[c] * static_cast<float>(b) / n;
            // The image sits r texels in from the glow's left and top. The glow goes beneath it,
            // weighted by 1 - o[3]: none shows under opaque pixels, about half under alpha 128 /
            // 255.
            const Pixel o = out.at(x - r, y - r);
            for (int c = 0; c < 4; ++c)
                g[c] = o[c] + g[c] * (1 - o[3]);
            glow.pixels.push_back(g);
        }
    return glow;
}

class LightFilterTest : public RenderKit::RenderVideoWorkerTest {
public:
    static std::shared_ptr<Effect::LightFilter> light() {
        return std::dynamic_pointer_cast<Effect::LightFilter>(
            Effect::EffectService::Get()->findEffect(Effect::LightFilter::kName).createEffect());
    }
    static Picture download(Media::ResourceBuffer& buffer) {
        return {static_cast<int32_t>(buffer.getWidth()), static_cast<int32_t>(buffer.getHeight()),
                Stack::readTexture(buffer.texture(), buffer.getWidth(), buffer.getHeight())};
    }
};

TEST_F(LightFilterTest, MatchesTheReference) {
    struct Case {
        const char* what;
        double strength, spread, ratio;
        bool back;
        int32_t width, height;
    };
    // The sizes carry the growth rule: a glow adds 2r to both sides, so 22 x 14 with spread 4
    // becomes 30 x 22. Cases without a glow stay at 22 x 14.
    const Case cases[] = {
        {"defaults, smaller", 100, 4, 0, false, 30, 22},
        {"拡散 0", 100, 0, 0, false, 22, 14},
        {"比率 100: only the glow", 100, 3, 100, false, 28, 20},
        {"比率 -100: only the inner light", 100, 3, -100, false, 22, 14},
        {"比率 50", 150, 2, 50, false, 26, 18},
        {"比率 -50 逆光", 80, 5, -50, true, 32, 24},
        {"逆光 only inside", 200, 3, -100, true, 22, 14},
        {"強さ 0", 0, 3, 0, false, 22, 14},
    };
    const Picture image = shape();
    auto filter = light();
    filter->color.red = 255;
    filter->color.green = 153;
    filter->color.blue = 51;
    const Pixel colour{1, 0.6f, 0.2f, 1};
    for (const Case& c : cases) {
        filter->strength.setValue(c.strength, 0);
        filter->spread.setValue(c.spread, 0);
        filter->ratio.setValue(c.ratio, 0);
        filter->backLight.value = c.back;
        Render::RenderVideoTarget target;
        // One filter serves all cases, so each case sets all four items; the image is uploaded
        // anew so that no case sees another's drawing.
        auto result = filter->filterVideo(target, FilterKit::upload(image));
        ASSERT_NE(result, nullptr) << c.what;
        EXPECT_EQ(result->getWidth(), static_cast<uint32_t>(c.width)) << c.what;
        EXPECT_EQ(result->getHeight(), static_cast<uint32_t>(c.height)) << c.what;
        const Picture got = download(*result);
        FilterKit::savePng(got, std::string("light ") + c.what);
        FilterKit::expectNear(
            got, lightReference(image, c.strength, static_cast<int32_t>(c.spread), c.ratio, c.back, colour),
            3 / 512.0f, c.what);
    }
}

// "拡散" past its range from a file stays within the largest texture, its factors finite.
TEST(LightPlan, ALongSpreadOrStrengthStaysCroppedAndFinite) {
    // A range of 8192 would widen 22 to 22 + 2 x 8192 = 16406, so the glow is cropped, while the
    // column pass grows in height and keeps the width of 22. Ratio -50 leaves both lights on, so
    // both pairs of factors have to be usable.
    const Effect::LightPlan plan = Effect::planLight(22, 14, 1.0e300, 9000, -50, false);
    EXPECT_EQ(plan.range, 8192);
    EXPECT_EQ(plan.glowWidth, Media::kMaxTextureSide);
    EXPECT_EQ(plan.glowHeight, Media::kMaxTextureSide);
    EXPECT_EQ(plan.columnWidth, 22u);
    for (float f : {plan.innerDivide[0], plan.innerDivide[1], plan.outerDivide[0], plan.outerDivide[1]})
        EXPECT_TRUE(std::isfinite(f) && f > 0) << f;
    // A NaN strength turns both lights off, and a negative spread ends at 0.
    const Effect::LightPlan none = Effect::planLight(22, 14, std::nan(""), -3, 0, true);
    EXPECT_FALSE(none.inner);
    EXPECT_FALSE(none.outer);
    EXPECT_EQ(none.range, 0);
}

// The light's colour follows the first "拡張色設定" after it while the render's flag is set.
TEST_F(LightFilterTest, TheColourFollowsTheExpandedSetting) {
    auto filter = light();
    filter->spread.setValue(2, 0);
    auto setting = std::dynamic_pointer_cast<Effect::ExpandedColorFilter>(
        Effect::EffectService::Get()->findEffect(Effect::ExpandedColorFilter::kName).createEffect());
    setting->red.setValue(0, 0);
    setting->green.setValue(102, 0);
    setting->blue.setValue(255, 0);
    auto object = std::make_shared<Edit::Object>(Effect::EffectService::Get());
    object->effects = {filter, setting};
    const Picture image = shape();
    for (uint8_t mark : {0, 1}) {
        Render::RenderVideoTarget target;
        target.object = object;
        target.extendedColorMark = mark;
        const Picture got = download(*filter->filterVideo(target, FilterKit::upload(image)));
        // 102 / 255 = 0.4. With the mark at 0 the filter's own colour applies, white as created;
        // strength 100, ratio 0 and no back light are likewise the values it starts with.
        const Pixel colour = mark != 0 ? Pixel{0, 0.4f, 1, 1} : Pixel{1, 1, 1, 1};
        FilterKit::expectNear(got, lightReference(image, 100, 2, 0, false, colour), 3 / 512.0f,
                              mark != 0 ? "expanded" : "stored");
    }
}

} // namespace
