// The keys and the colour filters on the GPU against CPU references of their formulas, and through
// the render worker.

#include "effect/filter/CatalogueFilters.h"
#include "effect/filter/color/ColorFilters.h"
#include "effect/filter/color/ColorPlan.h"
#include "effect/filter/color/KeyFilters.h"

#include "effect/output/RenderTarget.h"
#include "media/gpu/ShaderCompile.h"
#include "tests/core/LogCapture.h"
#include "tests/effect/filter/ColorReference.h"
#include "tests/effect/filter/FilterObjectKit.h"
#include "tests/render/RenderWorkerKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace RenderKit;
using FilterKit::Picture;

namespace {

// Three 8-bit steps per channel between the GPU result and the CPU reference.
constexpr float kTolerance = 3 / 255.0f;

class ColorFilters : public FilterKit::FilterObjectTest {
public:
    // 24 x 16 in 8-bit steps: a green screen band with spill and a gradient towards it, greys, strong
    // colours, a half-transparent band and a transparent corner.
    static Picture source() {
        Picture image{24, 16, {}};
        for (int32_t y = 0; y < image.height; ++y)
            for (int32_t x = 0; x < image.width; ++x) {
                // The corner is tested before the band: alpha is 0 for x from 20 and y below 3,
                // 128 from row 13 down, else 255. The half-transparent rows therefore lie wholly
                // in the grey part.
                const int a = x >= 20 && y < 3 ? 0 : y >= 13 ? 128 : 255;
                int r, g, b;
                // The first row runs from (0, 200, 161) at x 0 to (207, 200, 0) at x 23, so the
                // keys meet greens at varying distances from the key colour.
                if (y < 6) { // green, shading into yellow and cyan
                    r = x * 9;
                    g = 200 + (y * 7) % 56;
                    b = (23 - x) * 7;
                } else if (y < 10) { // a gradient of greys and colours
                    r = (x * 11) % 256;
                    g = (x * 5 + y * 30) % 256;
                    b = (255 - x * 10) % 256;
                } else { // greys
                    // The largest value is 23 * 10 + 15 = 245, so the greys need no wrapping.
                    r = g = b = x * 10 + y;
                }
                const auto channel = [a](int v) { return static_cast<float>(v * a / 255) / 255.0f; };
                image.pixels.push_back({channel(r), channel(g), channel(b), a / 255.0f});
            }
        return image;
    }
};

std::array<float, 3> bytes(uint8_t r, uint8_t g, uint8_t b) {
    return {r / 255.0f, g / 255.0f, b / 255.0f};
}

// ---- the keys

TEST_F(ColorFilters, ChromaKeyMatchesTheReference) {
    // The reference takes its constants from planChromaKey() as well, so this compares the shader
    // with the CPU formula. The constants themselves are pinned by the KeyPlans test below.
    struct Case {
        const char* what;
        double hue, saturation, border;
        bool correct, transparent;
    };
    const Case cases[] = {
        {"defaults", 16, 96, 1, false, false},
        {"boundary 0", 16, 96, 0, false, false},
        {"boundary 3", 30, 120, 3, false, false},
        {"colour correction", 16, 96, 1, true, false},
        {"transparency correction", 16, 96, 0, false, true},
        {"both corrections, boundary 8", 40, 60, 8, true, true},
        {"ranges 0", 0, 0, 2, true, false},
    };
    auto key = make<Effect::ChromaKeyFilter>();
    const Picture image = source();
    // Unset: the same image handed on.
    auto same = FilterKit::upload(image);
    Render::RenderVideoTarget target;
    // This has to run before the colour is set, since it is the missing key colour that makes the
    // filter return its input buffer untouched.
    EXPECT_EQ(key->filterVideo(target, same), same);
    // The same colour is written as bytes in the planChromaKey() call below; the two must change
    // together.
    key->color.fromString("22d81e");
    // One filter serves all the cases, so each pass sets every item that the table varies;
    // otherwise a value from the case before would remain.
    for (const Case& c : cases) {
        key->hueRange.setValue(c.hue, 0);
        key->saturationRange.setValue(c.saturation, 0);
        key->border.setValue(c.border, 0);
        key->colorCorrection.value = c.correct;
        key->alphaCorrection.value = c.transparent;
        const Effect::ChromaKeyConstants k =
            Effect::planChromaKey(bytes(0x22, 0xd8, 0x1e), c.hue, c.saturation,
                                  Effect::chromaBoundary(c.border), c.correct, c.transparent);
        const Picture got = run(*key, image);
        FilterKit::expectNear(got, ColorKit::chromaKey(image, k), kTolerance, c.what);
        saveOverBlack(got, std::string("chroma key ") + c.what);
    }
}

TEST_F(ColorFilters, ColorKeyMatchesTheReference) {
    struct Case {
        const char* what;
        double luminance, color, border;
    };
    // The boundaries go from 0, through small ones, to 80, which is wider than the whole 24 x 16
    // image.
    const Case cases[] = {
        {"defaults", 400, 400, 1},
        {"boundary 0", 400, 400, 0},
        {"boundary 3", 600, 300, 3},
        {"boundary 80", 400, 400, 80},
        {"luminance range 0 keeps all", 0, 400, 0},
    };
    auto key = make<Effect::ColorKeyFilter>();
    const Picture image = source();
    auto same = FilterKit::upload(image);
    Render::RenderVideoTarget target;
    EXPECT_EQ(key->filterVideo(target, same), same);
    key->color.fromString("20d020");
    for (const Case& c : cases) {
        key->luminanceRange.setValue(c.luminance, 0);
        key->colorRange.setValue(c.color, 0);
        key->border.setValue(c.border, 0);
        const Effect::ColorKeyConstants k = Effect::planColorKey(bytes(0x20, 0xd0, 0x20), c.luminance,
                                                                 c.color, Effect::colorKeyBoundary(c.border));
        const Picture got = run(*key, image);
        const Picture expected = ColorKit::colorKey(image, k);
        FilterKit::expectNear(got, expected, kTolerance, c.what);
        saveOverBlack(got, std::string("colour key ") + c.what);
        // A second comparison, against the source itself, so that the shader and the reference
        // cannot pass by agreeing on the same wrong removal.
        if (c.luminance == 0)
            FilterKit::expectNear(got, image, kTolerance, "nothing removed");
    }
}

TEST_F(ColorFilters, LuminanceKeyModesMatchTheReference) {
    auto key = make<Effect::LuminanceKeyFilter>();
    const Picture image = source();
    // Each of the modes 0 to 5 runs with a range of 512 and with a range of 0, where the
    // transition has no width.
    for (int32_t mode = 0; mode <= 5; ++mode)
        for (double range : {512.0, 0.0}) {
            key->mode.value = mode;
            key->luminance.setValue(1900, 0);
            key->luminanceRange.setValue(range, 0);
            const std::string what =
                "luminance key mode " + std::to_string(mode) + " range " + std::to_string(range);
            const Picture got = run(*key, image);
            FilterKit::expectNear(got,
                                  ColorKit::luminanceKey(image, Effect::planLuminanceKey(mode, 1900, range)),
                                  kTolerance, what);
            saveOverBlack(got, what);
        }
}

// ---- the colour filters

TEST_F(ColorFilters, ColorAdjustMatchesTheReference) {
    struct Case {
        const char* what;
        double brightness, contrast, hue, luminance, saturation;
        bool saturate;
    };
    // The hue of -3600 is ten whole turns, which exercises angles far beyond one turn. The third
    // case leaves saturation off, so its channels may pass 1.
    const Case cases[] = {
        {"defaults", 100, 100, 0, 100, 100, true},
        {"luminance and saturation 0", 100, 100, 0, 0, 0, true},
        {"brighter unsaturated", 180, 130, 0, 100, 100, false},
        {"hue 120 saturation 150", 90, 110, 120, 120, 150, true},
        {"hue -3600", 100, 100, -3600, 100, 100, true},
    };
    auto filter = make<Effect::ColorFilter>();
    const Picture image = source();
    for (const Case& c : cases) {
        filter->brightness.setValue(c.brightness, 0);
        filter->contrast.setValue(c.contrast, 0);
        filter->hue.setValue(c.hue, 0);
        filter->luminance.setValue(c.luminance, 0);
        filter->saturation.setValue(c.saturation, 0);
        filter->saturate.value = c.saturate;
        const Picture got = run(*filter, image);
        const Picture expected =
            ColorKit::colorAdjust(image, Effect::planColorAdjust(c.brightness, c.contrast, c.hue, c.luminance,
                                                                 c.saturation, c.saturate));
        FilterKit::expectNear(got, expected, kTolerance, c.what);
        saveOverBlack(got, std::string("colour adjust ") + c.what);
    }
    // Defaults change nothing; luminance and saturation 0 give black with alpha kept; unsaturated
    // values pass 1.
    filter->brightness.setValue(100, 0);
    filter->contrast.setValue(100, 0);
    filter->hue.setValue(0, 0);
    filter->luminance.setValue(100, 0);
    filter->saturation.setValue(100, 0);
    filter->saturate.value = true;
    // The loop leaves the last case's values in the filter, hence the full reset before this
    // check. The tolerance is one 8-bit step here, tighter than for the references.
    FilterKit::expectNear(run(*filter, image), image, 1 / 255.0f, "defaults unchanged");
    filter->luminance.setValue(0, 0);
    filter->saturation.setValue(0, 0);
    // The source's alpha is carried over, so the check fails if the filter touches alpha while it
    // removes the light.
    Picture black = image;
    for (Pixel& p : black.pixels)
        p = {0, 0, 0, p[3]};
    FilterKit::expectNear(run(*filter, image), black, 1 / 255.0f, "black");
    filter->luminance.setValue(100, 0);
    filter->saturation.setValue(100, 0);
    filter->brightness.setValue(200, 0);
    filter->saturate.value = false;
    const Picture bright = run(*filter, image);
    // Pixel (20, 10) is an opaque grey of 20 * 10 + 10 = 210, or 0.82. Brightness 200 adds (2 -
    // 1.5) * 1 + 0.5 = 1, which gives about 1.82 when nothing is cut off at 1.
    EXPECT_GT(bright.at(20, 10)[0], 1.5f);
}

// Constants and pixels worked by hand from the formulas, so that a wrong unit or sign fails even
// where the references above take their constants from the plan.
TEST_F(ColorFilters, ColorAdjustConstantsAndPixelsWorkedByHand) {
    const Effect::ColorAdjustConstants k = Effect::planColorAdjust(120, 150, 90, 50, 0, true);
    EXPECT_FLOAT_EQ(k.contrast, 1.5f);
    EXPECT_NEAR(k.brightness, 0.05f, 1e-6f); // (1.2 - 1.5) x 1.5 + 0.5
    EXPECT_NEAR(k.hue, 1.5707963f, 1e-6f);   // 90 degrees in radians
    EXPECT_FLOAT_EQ(k.luminance, 0.5f);
    EXPECT_FLOAT_EQ(k.chroma, 0.0f);
    EXPECT_EQ(k.processSaturate, 1);
    EXPECT_EQ(k.processYUV, 1);
    // With hue 0 and luminance and saturation at 100 the YUV step is switched off, and the matrix
    // is left as the contrast on its diagonal.
    const Effect::ColorAdjustConstants plain = Effect::planColorAdjust(100, 150, 0, 100, 100, false);
    EXPECT_EQ(plain.processYUV, 0);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(plain.matrix[i][j], i == j ? 1.5f : 0.0f, 1e-6f) << i << "," << j;

    // (0.6, 0.4, 0.4) opaque; (0.5, 0.25, 0.75) at alpha 0.8 (premultiplied bytes 102, 51, 153, 204).
    const Picture image{2, 1, {{0.6f, 0.4f, 0.4f, 1}, {0.4f, 0.2f, 0.6f, 0.8f}}};
    // The expected pixels are premultiplied, but the formula works on the plain colour. For the
    // second pixel's red, 0.4 / 0.8 = 0.5, then 0.5 * 1.5 + 0.05 = 0.8, and times alpha again
    // 0.64.
    struct Case {
        const char* what;
        double brightness, contrast, hue, luminance, saturation;
        bool saturate;
        Pixel first, second;
    };
    const Case cases[] = {
        // c x 1.5 + 0.05; the second pixel's blue 1.175 is cut to 1 only when saturating.
        {"brightness 120 contrast 150",
         120,
         150,
         0,
         100,
         100,
         true,
         {0.95f, 0.65f, 0.65f, 1},
         {0.64f, 0.34f, 0.8f, 0.8f}},
        {"unsaturated", 120, 150, 0, 100, 100, false, {0.95f, 0.65f, 0.65f, 1}, {0.64f, 0.34f, 0.94f, 0.8f}},
        // Y 0.4598, U -0.0338, V 0.1 (and Y 0.38175, U 0.20775, V 0.0845) turned by +90 degrees:
        // U' = -V, V' = U.
        {"hue 90",
         100,
         100,
         90,
         100,
         100,
         true,
         {0.4124124f, 0.5183332f, 0.2826f, 1},
         {0.8f * 0.6730155f, 0.8f * 0.2624845f, 0.8f * 0.2320160f, 0.8f}},
        // Y halved, no colour left.
        {"luminance 50 saturation 0",
         100,
         100,
         0,
         50,
         0,
         true,
         {0.2299f, 0.2299f, 0.2299f, 1},
         {0.8f * 0.190875f, 0.8f * 0.190875f, 0.8f * 0.190875f, 0.8f}},
    };
    auto filter = make<Effect::ColorFilter>();
    // The expected colours are literals and do not pass through planColorAdjust(), so a wrong
    // constant cannot cancel out on both sides.
    for (const Case& c : cases) {
        filter->brightness.setValue(c.brightness, 0);
        filter->contrast.setValue(c.contrast, 0);
        filter->hue.setValue(c.hue, 0);
        filter->luminance.setValue(c.luminance, 0);
        filter->saturation.setValue(c.saturation, 0);
        filter->saturate.value = c.saturate;
        FilterKit::expectNear(run(*filter, image), Picture{2, 1, {c.first, c.second}}, 2 / 255.0f, c.what);
    }
}

// The keys' constants from the formulas: a pure green key, luminance and colour ranges in 4096ths.
TEST(KeyPlans, ConstantsWorkedByHand) {
    // Green: Y 0.587, U -0.331, V -0.419.
    const Effect::ChromaKeyConstants chroma = Effect::planChromaKey({0, 1, 0}, 16, 96, 1, true, true);
    EXPECT_NEAR(chroma.keyH, -0.7128216f, 1e-5f); // atan2(V, U) / pi
    EXPECT_NEAR(chroma.keyS, 0.5339682f, 1e-5f);  // hypot(U, V)
    EXPECT_NEAR(chroma.lenH, 0.0625f, 1e-7f);     // 16 / 256
    EXPECT_NEAR(chroma.lenS, 0.2002381f, 1e-5f);  // 96 x keyS / 256
    EXPECT_NEAR(chroma.keyU, -0.331f, 1e-6f);
    EXPECT_NEAR(chroma.keyV, -0.419f, 1e-6f);
    EXPECT_EQ(chroma.range, 1);
    // The divisor is the area of a square reaching range pixels to each side: (2 * 1 + 1)^2 = 9.
    EXPECT_NEAR(chroma.divie, 1 / 9.0f, 1e-7f);
    // The two flags go in opposite directions: correct becomes 1 when its option is on,
    // transparent becomes 0.
    EXPECT_EQ(chroma.correct, 1.0f);
    EXPECT_EQ(chroma.transparent, 0.0f); // "透過補正" on
    // White: Y 1, no colour.
    const Effect::ColorKeyConstants color = Effect::planColorKey({1, 1, 1}, 2048, 1024, 2);
    // The key is held in the order Y, U, V.
    EXPECT_NEAR(color.key[0], 1.0f, 1e-6f);
    EXPECT_NEAR(color.key[1], 0.0f, 1e-6f);
    EXPECT_NEAR(color.key[2], 0.0f, 1e-6f);
    EXPECT_EQ(color.range, 2);
    // The luminance range is 2048 / 4096 = 0.5 and belongs to Y. The colour range, 1024 / 4096 =
    // 0.25, is used for both U and V.
    EXPECT_FLOAT_EQ(color.len[0], 0.5f);
    EXPECT_FLOAT_EQ(color.len[1], 0.25f);
    EXPECT_FLOAT_EQ(color.len[2], 0.25f);
    EXPECT_FLOAT_EQ(color.divie, 0.04f); // 1 / 5^2
    // The arguments are mode, luminance and range; the mode passes through unchanged as type, and
    // the range becomes 512 / 4096 = 0.125.
    const Effect::LuminanceKeyConstants luminance = Effect::planLuminanceKey(2, 1900, 512);
    EXPECT_EQ(luminance.type, 2);
    EXPECT_FLOAT_EQ(luminance.offset, 0.4638672f); // 1900 / 4096
    EXPECT_FLOAT_EQ(luminance.range, 0.125f);
}

TEST_F(ColorFilters, MonochromeMatchesTheReference) {
    struct Case {
        const char* what;
        double strength;
        const char* color;
        bool keep;
    };
    const Case cases[] = {
        {"strength 0", 0, "ff0000", true},
        {"red keeping luminance", 100, "ff0000", true},
        {"red", 100, "ff0000", false},
        {"half sepia", 50, "a08060", false},
    };
    auto filter = make<Effect::MonochromeFilter>();
    const Picture image = source();
    for (const Case& c : cases) {
        filter->strength.setValue(c.strength, 0);
        filter->color.fromString(c.color);
        filter->keepLuminance.value = c.keep;
        // The colour is read back from the item, so the reference uses exactly the value the
        // filter parsed from the string.
        const std::array<float, 4> rgba = filter->color.getValue();
        const Picture got = run(*filter, image);
        FilterKit::expectNear(
            got,
            ColorKit::monochrome(image,
                                 Effect::planMonochrome(c.strength, {rgba[0], rgba[1], rgba[2]}, c.keep)),
            kTolerance, c.what);
        saveOverBlack(got, std::string("monochrome ") + c.what);
        // With strength 0 the result must also equal the source within one step, whatever the plan
        // returns.
        if (c.strength == 0)
            FilterKit::expectNear(got, image, 1 / 255.0f, "strength 0 unchanged");
    }
    // Keeping the luminance moves only U and V.
    filter->strength.setValue(100, 0);
    // The colour is still the one from the last case, a08060. Keeping the luminance is switched on
    // again because that case turned it off.
    filter->keepLuminance.value = true;
    const Picture kept = run(*filter, image);
    // Y is a weighted sum of the channels, so it can be compared on the premultiplied colours
    // without dividing by alpha. The ASSERT stops at the first pixel that differs.
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        const Pixel& a = image.pixels[i];
        const Pixel& b = kept.pixels[i];
        ASSERT_NEAR(Effect::yuvOf({a[0], a[1], a[2]})[0], Effect::yuvOf({b[0], b[1], b[2]})[0], 2 / 255.0f)
            << i;
    }
}

TEST_F(ColorFilters, ColorShiftMatchesTheReference) {
    struct Case {
        const char* what;
        double shift, angle, strength;
        int32_t kind;
        bool filterObject;
    };
    // Each kind from 0 to 5 appears, with whole and fractional shifts and angles in different
    // quadrants. The last case runs as a filter object, where the image may not grow.
    const Case cases[] = {
        {"shift 0", 0, 90, 100, 0, false},
        {"shift 5 at 90", 5, 90, 100, 0, false},
        {"red blue A at 30", 3.5, 30, 100, 1, false},
        {"green blue A half", 4, -45, 50, 2, false},
        {"red green B", 5, 90, 100, 3, false},
        {"red blue B at 200", 2.5, 200, 80, 4, false},
        {"green blue B in a filter object", 6, 10, 100, 5, true},
    };
    auto filter = make<Effect::ColorShiftFilter>();
    const Picture image = source();
    for (const Case& c : cases) {
        filter->shift.setValue(c.shift, 0);
        filter->angle.setValue(c.angle, 0);
        filter->strength.setValue(c.strength, 0);
        filter->kind.value = c.kind;
        // Each case gets a fresh target, so nothing a previous run stored in it can affect the
        // next.
        Render::RenderVideoTarget target;
        target.filterObject = c.filterObject ? 1 : 0;
        // 24 and 16 are the size of source(); the plan derives the output size from them, and the
        // reference image is built to that size.
        const Effect::ColorShiftPlan plan =
            Effect::planColorShift(24, 16, c.shift, c.angle, c.strength, c.kind, c.filterObject);
        const Picture got = run(*filter, image, target);
        FilterKit::expectNear(got, ColorKit::colorShift(image, plan), kTolerance, c.what);
        saveOverBlack(got, std::string("colour shift ") + c.what);
    }
    EXPECT_EQ(Effect::planColorShift(24, 16, 0, 90, 100, 0, false).width, 24u);
    // A shift of 5 at 90 degrees is horizontal: 24 + 2 * 5 = 34 columns, room for 5 on each side,
    // while the 16 rows stay.
    const Effect::ColorShiftPlan grown = Effect::planColorShift(24, 16, 5, 90, 100, 0, false);
    EXPECT_EQ(grown.width, 34u);
    EXPECT_EQ(grown.height, 16u);
    // In a filter object the size is kept even for a shift of 2000, far larger than the image.
    const Effect::ColorShiftPlan kept = Effect::planColorShift(24, 16, 2000, 45, 100, 0, true);
    EXPECT_EQ(kept.width, 24u);
    EXPECT_EQ(kept.height, 16u);
    // A kind outside the list hands the image on.
    filter->kind.value = 6;
    auto same = FilterKit::upload(image);
    Render::RenderVideoTarget target;
    // 6 is one past the last kind the cases use; the filter must then return the same buffer.
    EXPECT_EQ(filter->filterVideo(target, same), same);
}

TEST_F(ColorFilters, ColorChangeMatchesTheReference) {
    struct Case {
        const char* what;
        double hue, saturation, border;
        const char* after;
        bool correct;
    };
    // Boundary 0 and the boundaries above it are named as two shaders, so both kinds need a case
    // here.
    const Case cases[] = {
        {"shader 1", 16, 96, 0, "ff4010", false},
        {"shader 2", 16, 96, 1, "ff4010", false},
        {"shader 2 boundary 4 with correction", 40, 120, 4, "2040ff", true},
        {"to white", 16, 96, 1, "ffffff", false},
    };
    auto filter = make<Effect::ColorChangeFilter>();
    const Picture image = source();
    auto same = FilterKit::upload(image);
    Render::RenderVideoTarget target;
    // As with the chroma key, the filter returns its input buffer while no colour to look for is
    // set, so this stands before fromString().
    EXPECT_EQ(filter->filterVideo(target, same), same) << "unset before colour";
    filter->before.fromString("22d81e");
    for (const Case& c : cases) {
        filter->hueRange.setValue(c.hue, 0);
        filter->saturationRange.setValue(c.saturation, 0);
        filter->border.setValue(c.border, 0);
        filter->after.fromString(c.after);
        filter->colorCorrection.value = c.correct;
        // The same range goes into both plans. The key and the colour change must agree on it, or
        // the mask and the replacement would use different boundaries.
        const int32_t range = Effect::chromaBoundary(c.border);
        const std::array<float, 4> to = filter->after.getValue();
        // The mask is planned with both corrections off; the filter's own correction option goes
        // to planColorChange() instead.
        const Effect::ChromaKeyConstants key =
            Effect::planChromaKey(bytes(0x22, 0xd8, 0x1e), c.hue, c.saturation, range, false, false);
        const Effect::ColorChangeConstants k =
            Effect::planColorChange(bytes(0x22, 0xd8, 0x1e), {to[0], to[1], to[2]}, range, c.correct);
        const Picture got = run(*filter, image);
        const Picture expected = ColorKit::colorChange(image, key, k);
        FilterKit::expectNear(got, expected, kTolerance, c.what);
        saveOverBlack(got, std::string("colour change ") + c.what);
        // Transparent pixels come out transparent black.
        EXPECT_EQ(got.at(22, 0), (Pixel{0, 0, 0, 0})) << c.what;
    }
}

// The "拡張色設定" of the object feeds "特定色域変換"'s colours: the first the before colour, the second
// the after colour.
TEST_F(ColorFilters, ColorChangeTakesTwoExpandedColours) {
    auto filter = make<Effect::ColorChangeFilter>();
    // The filter's own colour is set to something nearly black, which does not match the green
    // image. A change in the result can then come only from the expanded colours.
    filter->before.fromString("000001");
    filter->border.setValue(0, 0);
    auto green = make<Effect::ExpandedColorFilter>();
    green->red.setValue(0, 0);
    green->green.setValue(255, 0);
    green->blue.setValue(0, 0);
    auto red = make<Effect::ExpandedColorFilter>();
    red->red.setValue(255, 0);
    red->green.setValue(0, 0);
    red->blue.setValue(0, 0);
    // The object is put together by hand, because the expanded colour settings must sit in the
    // same effect list as the filter that reads them.
    auto object = scene_->createEmptyObject(0, 0, 100);
    auto input = std::make_shared<SolidInput>();
    input->color = {0, 1, 0};
    // The order matters: green comes before red, so green is the colour to look for and red the
    // replacement. Swapping them would ask for red in a green image.
    object->effects = {input,
                       Effect::EffectService::Get()->findEffect(Effect::VideoOutput::kName).createEffect(),
                       filter, green, red};
    // Called once the effect list is complete and before the scene is rendered.
    scene_->updateLayerObjectList();
    // Green keyed by green turns wholly to red, the luminance scaled by red's over green's.
    const std::array<float, 3> g = Effect::yuvOf({0, 1, 0}), r = Effect::yuvOf({1, 0, 0});
    // The luminance becomes green's Y times red's Y over green's, 0.587 * 0.299 / 0.587 = 0.299,
    // which is red's own Y, so the conversion back gives plain red.
    const std::array<float, 3> rgb = Effect::rgbOf({g[0] * r[0] / g[0], r[1], r[2]});
    // Converting to YUV and back can leave a channel slightly outside 0 to 1, hence the clamp.
    const Pixel expected{std::clamp(rgb[0], 0.0f, 1.0f), std::clamp(rgb[1], 0.0f, 1.0f),
                         std::clamp(rgb[2], 0.0f, 1.0f), 1};
    expectFrame(render(), reference(kBlue, {centred(16, 8, expected)}), "colour change expanded colours");
}

// A registry without "クロマキー" (its shader broke): "特定色域変換" hands the image on with one warning.
TEST_F(ColorFilters, ColorChangeWithoutChromaKeyPassesTheImage) {
    {
        Media::ShaderCode broken = Media::requireBuiltInShader("chromaKeyMask");
        broken.glsl = "#version 450\nvoid main() { undefined_call(); }\n";
        // The services were already started by the fixture with working shaders. They are taken
        // down first, so that the registry is built anew while the hook is set.
        TearDown();
        Effect::setFilterShaderHook(
            [&](std::string_view name) { return name == "chromaKeyMask" ? &broken : nullptr; });
        ::Test::LogCapture quiet;
        // The log capture above takes in what the broken shader reports during this start. The
        // hook is cleared straight after it, while the code it points to still exists.
        SetUp();
        Effect::setFilterShaderHook({});
    }
    // The precondition of the test: if the key were still registered, the checks below would say
    // nothing about the fallback.
    ASSERT_EQ(Effect::EffectService::Get()->findEffectIfAny("クロマキー"), nullptr);
    auto filter = make<Effect::ColorChangeFilter>();
    // Red is the colour of the image, so the filter has something to replace and cannot leave the
    // picture alone for want of a match.
    filter->before.fromString("ff0000");
    filteredImage(filter);
    ::Test::LogCapture log;
    const std::vector<Pixel> expected = reference(kBlue, {centred(16, 8, kRed)});
    // Rendered twice on purpose: the picture must stay the same, and the count below shows whether
    // the second frame warns again.
    expectFrame(render(), expected, "colour change without chroma key");
    expectFrame(render(), expected, "colour change without chroma key again");
    int warnings = 0;
    // Each matching entry adds 1. The capture began after the restart, so messages from the start
    // of the services are not counted.
    for (const auto& entry : log.entries)
        warnings += entry.text.find("default effect not found") != std::string::npos;
    EXPECT_EQ(warnings, 1);
}

// ---- through the render worker

// A filter object keys out the green frame: the red image shows over transparent black.
TEST_F(ColorFilters, ChromaKeyInAFilterObjectRemovesTheGreenFrame) {
    // The green comes from the scene's background, and the image lies on layer 0 below the filter
    // object on layer 1, so the key works on the finished frame and not on the image alone.
    scene_->background = {0, 1, 0, 1};
    auto image = addImage(0);
    auto key = make<Effect::ChromaKeyFilter>();
    key->color.fromString("00ff00");
    auto object = scene_->createEmptyObject(1, 0, 100);
    // The filter object effect goes into the list first and the key follows it.
    object->effects.push_back(
        Effect::EffectService::Get()->findEffect(Effect::FilterObject::kName).createEffect());
    object->effects.push_back(key);
    scene_->updateLayerObjectList();
    // The frame as it stands before the key: the red 16 x 8 image centred on opaque green. The
    // reference key then runs over all of it.
    const Picture frame{kWidth, kHeight, reference({0, 1, 0, 1}, {centred(16, 8, kRed)})};
    // 16, 96 and 1 with both corrections off are the filter's defaults, as listed in the catalogue
    // test; only the colour was set above.
    const Effect::ChromaKeyConstants k = Effect::planChromaKey({0, 1, 0}, 16, 96, 1, false, false);
    expectFrame(render(), ColorKit::chromaKey(frame, k).pixels, "chroma key filter object");
}

// Warm frames draw into kept canvases with constants from the ring: nothing is allocated.
TEST_F(ColorFilters, WarmFramesAllocateNothing) {
    // The two keys and the colour change need their colour set, since without one they return the
    // input and draw nothing, which would leave their canvases out of the measurement.
    auto chroma = make<Effect::ChromaKeyFilter>();
    chroma->color.fromString("ff0000");
    chroma->colorCorrection.value = true;
    chroma->hueRange.setValue(0, 0);
    auto colorKey = make<Effect::ColorKeyFilter>();
    colorKey->color.fromString("00ff00");
    // A boundary of 3 instead of the default 1, so the wider neighbourhood is part of the measured
    // work.
    colorKey->border.setValue(3, 0);
    auto change = make<Effect::ColorChangeFilter>();
    change->before.fromString("ff0000");
    auto shift = make<Effect::ColorShiftFilter>();
    // Each filter gets an image of its own, so one frame runs all seven and a single allocation in
    // any of them makes the count non-zero.
    filteredImage(chroma);
    filteredImage(colorKey);
    filteredImage(make<Effect::LuminanceKeyFilter>());
    filteredImage(make<Effect::ColorFilter>());
    filteredImage(make<Effect::MonochromeFilter>());
    filteredImage(shift);
    filteredImage(change);
    EXPECT_EQ(warmFrameAllocations(), 0u);
}

} // namespace
