/*
 * Checks the blur filters in two stages: first the plans, plain arithmetic that fixes output size,
 * offsets and sample counts, then the pixels drawn on the GPU. The pixel tests upload a small
 * picture, run a filter, download the result and compare it with a CPU reference from StreakKit
 * that is driven by the same plan function. An error in a plan would therefore reach both sides,
 * and the plan tests with their literal numbers are what catches it. The last tests run the blurs
 * through the render worker, where placement in the frame and allocation on warm frames matter
 * too.
 */
#include "effect/filter/blur/BokehFilter.h"
#include "effect/filter/blur/BorderBlurFilter.h"
#include "effect/filter/blur/StreakBlurFilters.h"
#include "effect/filter/blur/StreakPlan.h"

#include "effect/control/GroupControl.h"
#include "effect/output/RenderTarget.h"
#include "tests/effect/filter/FilterObjectKit.h"
#include "tests/effect/filter/StreakReference.h"
#include "tests/render/RenderWorkerKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace RenderKit;
using FilterKit::Picture;

namespace {

// ---- the plans

TEST(StreakPlan, RadialBoundsSamplesAndCentreMoves) {
    // Range is in percent, and x and y are offsets of the blur centre from the middle of the
    // image. A negative left or top is the number of pixels added before the image on that side.
    struct Case {
        const char* what;
        uint32_t width, height;
        float range, x, y;
        bool keep;
        int32_t left, top;
        uint32_t outWidth, outHeight;
        int32_t samples;
        float moveX, moveY;
    };
    // A side grows by its distance from the centre times r / (1 - r), rounded. With range 10 and X
    // 7000 on 16000 pixels the left edge is 15000 away and grows 1667, the right edge is 1000 away
    // and grows 111. Only 384 pixels remain up to 16384, so the left keeps 384 - 111 = 273. The
    // move is half the difference of the growths: (111 - 273) / 2 = -81.
    const Case cases[] = {
        {"centre inside grows on four sides", 24, 16, 50, 0, 0, false, -12, -8, 48, 32, 14, 0, 0},
        {"X 2000 grows left and moves the centre", 24, 16, 50, 2000, 0, false, -2012, -8, 2036, 32, 25, -1006,
         0},
        {"size kept", 24, 16, 50, 2000, 0, true, 0, 0, 24, 16, 25, 0, 0},
        {"a tiny image takes 10 samples", 1, 1, 1, 0, 0, false, 0, 0, 1, 1, 10, 0, 0},
        {"range 0 draws nothing", 24, 16, 0, 5, 5, false, 0, 0, 24, 16, 0, 0, 0},
        {"not a number draws nothing", 24, 16, std::nanf(""), 5, 5, false, 0, 0, 24, 16, 0, 0, 0},
        // Growth 1667 before and 111 after on a 16000-wide image: the larger is trimmed to fit.
        {"trimmed on the larger side", 16000, 16, 10, 7000, 0, false, -273, -1, 16384, 18, 1667, -81, 0},
        // Both growths larger than half of what is left: the image stays, centred in the rest.
        {"trimmed on both sides", 16000, 16, 50, 2000, 0, false, -192, -8, 16384, 32, 10000, 0, 0},
        {"growth past the largest texture", 16384, 16384, 80, 2000, 2000, false, 0, 0, 16384, 16384, 23170, 0,
         0},
    };
    for (const Case& c : cases) {
        const Effect::RadialPlan plan = Effect::planRadialBlur(c.width, c.height, c.range, c.x, c.y, c.keep);
        EXPECT_EQ(plan.left, c.left) << c.what;
        EXPECT_EQ(plan.top, c.top) << c.what;
        EXPECT_EQ(plan.width, c.outWidth) << c.what;
        EXPECT_EQ(plan.height, c.outHeight) << c.what;
        EXPECT_EQ(plan.samples, c.samples) << c.what;
        EXPECT_FLOAT_EQ(plan.moveX, c.moveX) << c.what;
        EXPECT_FLOAT_EQ(plan.moveY, c.moveY) << c.what;
        // The step divides the range by the sample count, so the cases that draw nothing, with 0
        // samples, have no step to compare. Range 50 with 14 samples gives 0.5 / 14, about 0.0357.
        if (c.samples > 0)
            EXPECT_FLOAT_EQ(plan.step, c.range * 0.01f / static_cast<float>(c.samples)) << c.what;
    }
}

// A long smear is read from a table whose rows and columns are ray angles and distances from the
// blur centre. The test checks that the table fits a texture and that its rays and cells reach the
// corners of the image, since a corner outside them would have nothing to read.
TEST(StreakPlan, RadialTableCoversTheImageAndFits) {
    struct Case {
        const char* what;
        uint32_t width, height;
        float range, x, y;
        bool used, fullTurn;
    };
    // A full turn is needed when the centre lies inside the image. X 900 is past the half width of
    // 160, so a sector is enough there, while X 2000 on a 16384 wide image is still inside the
    // half width of 8192.
    const Case cases[] = {
        {"short smears sum their samples", 24, 16, 50, 0, 0, false, false},
        {"centre inside: every direction", 320, 240, 50, 0, 0, true, true},
        {"centre outside: the image's sector", 320, 240, 50, 900, 40, true, false},
        {"the largest image fits", 16384, 16384, 80, 2000, 2000, true, true},
        {"a thin wide image", 16384, 2, 80, 2000, 0, true, true},
    };
    for (const Case& c : cases) {
        const Effect::RadialPlan plan = Effect::planRadialBlur(c.width, c.height, c.range, c.x, c.y, false);
        const Effect::RadialTable table = Effect::planRadialTable(c.width, c.height, plan);
        EXPECT_EQ(table.used, c.used) << c.what;
        // An unused table has no layout to check; the smear is summed sample by sample instead.
        if (!table.used)
            continue;
        EXPECT_EQ(table.fullTurn, c.fullTurn) << c.what;
        EXPECT_LE(table.angles, 16384u) << c.what;
        // Twice the cell count has to fit the texture side, which allows 8192 cells at most, while
        // the angles may use the full 16384.
        EXPECT_LE(2 * table.cells, 16384u) << c.what;
        EXPECT_LE(uint64_t{table.angles} * table.cells, Effect::kMaxRadialTableCells) << c.what;
        // Every corner of the image lies within the rays and cells.
        for (float cornerX : {0.0f, static_cast<float>(c.width)})
            for (float cornerY : {0.0f, static_cast<float>(c.height)}) {
                // The plan's centre is in image pixels, with the origin at the image corner, so it
                // can be subtracted from a corner directly. It may lie outside the image.
                const float vx = cornerX - plan.centerX, vy = cornerY - plan.centerY;
                const float r = std::hypot(vx, vy);
                // The tolerance is a thousandth of the distance, because rounding in a float grows
                // with the distance and the largest image puts corners many thousands of pixels
                // away.
                EXPECT_GE(r, table.radius0 - 1e-3f * r) << c.what;
                EXPECT_LE(r, table.radius0 + table.cellLength * table.cells + 1e-3f * r) << c.what;
                // With a full turn there is no first or last ray that a corner could fall beyond,
                // so only the distance is checked.
                if (table.fullTurn)
                    continue;
                // The angle is taken relative to the sector's axis, from the cross and dot
                // products with it. A sector around the axis then stays clear of the jump of atan2
                // at plus and minus pi, wherever the centre lies.
                const float angle =
                    std::atan2(table.axisX * vy - table.axisY * vx, table.axisX * vx + table.axisY * vy);
                // The corners must stay at least one ray inside the first one, so that reading
                // between neighbouring rays has a ray on both sides at the sector's edge.
                EXPECT_GE(angle, table.angle0 + table.angleStep) << c.what;
                EXPECT_LE(angle, table.angle0 + table.angleStep * (table.angles - 1)) << c.what;
            }
    }
}

// The directional smear extends the same distance on both sides of a pixel, so growth is even and
// the image stays in the middle of the output. Width follows the sine of the angle and height the
// cosine.
TEST(StreakPlan, DirectionalSizesAndSamples) {
    struct Case {
        const char* what;
        uint32_t width, height;
        float range, angle;
        bool keep;
        uint32_t outWidth, outHeight;
        int32_t samples;
    };
    // Growth per side is rounded up to whole pixels. Range 20 at angle 50 gives 15.32 and 12.86,
    // so 16 and 13 per side and 24 + 32 = 56 by 16 + 26 = 42. At 90 degrees the height must stay
    // exactly 16, so a tiny float remainder in the cosine may not be rounded up to a pixel.
    // Samples stop at the diagonal of the image, 28.8 rounded up to 29, but do not fall below 5.
    const Case cases[] = {
        {"angle 0 grows only in height", 24, 16, 20, 0, false, 24, 56, 20},
        {"angle 90 grows only in width", 24, 16, 20, 90, false, 64, 16, 20},
        {"angle -270 as 90", 24, 16, 20, -270, false, 64, 16, 20},
        {"angle 50", 24, 16, 20, 50, false, 56, 42, 20},
        {"size kept", 24, 16, 20, 50, true, 24, 16, 20},
        {"samples stop at the diagonal", 24, 16, 100, 0, false, 24, 216, 29},
        {"1 x 1 at 1000 takes 5 samples", 1, 1, 1000, 50, false, 1535, 1287, 5},
        {"cropped to the largest texture", 16000, 16, 1000, 90, false, 16384, 16, 1000},
        {"range 0 draws nothing", 24, 16, 0, 50, false, 24, 16, 0},
    };
    for (const Case& c : cases) {
        const Effect::DirectionalPlan plan =
            Effect::planDirectionalBlur(c.width, c.height, c.range, c.angle, c.keep);
        EXPECT_EQ(plan.width, c.outWidth) << c.what;
        EXPECT_EQ(plan.height, c.outHeight) << c.what;
        EXPECT_EQ(plan.samples, c.samples) << c.what;
        // The offset maps output to image coordinates and is half the growth, negated: (24 - 56) /
        // 2 = -16 at angle 50. It is 0 when the size is kept.
        EXPECT_FLOAT_EQ(plan.offsetX, (static_cast<float>(c.width) - static_cast<float>(c.outWidth)) * 0.5f)
            << c.what;
        // Capping the samples must lengthen the steps and leave the smear as long as before: range
        // 100 in 29 samples takes steps of about 3.45 pixels. Cases without samples have no step.
        if (c.samples > 0)
            EXPECT_NEAR(std::hypot(plan.stepX, plan.stepY) * static_cast<float>(c.samples), c.range, 1e-3f)
                << c.what;
    }
}

// A positive aspect shrinks the vertical radius and a negative one the horizontal radius, while
// the other keeps the full size.
TEST(StreakPlan, BorderRadiiFollowTheAspect) {
    struct Case {
        int32_t size;
        float aspect;
        int32_t rx, ry;
    };
    // Size 10 at aspect 0.5 keeps 10 across and leaves 10 * (1 - 0.5) = 5 down; size 1000 at -0.25
    // leaves 750 across. A negative size counts as 0.
    const Case cases[] = {{5, 0, 5, 5},      {10, 1, 10, 0}, {10, -1, 0, 10},
                          {10, 0.5f, 10, 5}, {0, 0, 0, 0},   {1000, -0.25f, 750, 1000},
                          {-3, 0, 0, 0}};
    for (const Case& c : cases) {
        const Effect::BorderPlan plan = Effect::planBorderBlur(c.size, c.aspect);
        EXPECT_EQ(plan.rangeX, c.rx) << c.size << " " << c.aspect;
        EXPECT_EQ(plan.rangeY, c.ry) << c.size << " " << c.aspect;
        // The window spans the radius on both sides plus the pixel itself, so radius 5 divides by
        // 11. Radius 0 divides by 1 and leaves that direction unchanged.
        EXPECT_FLOAT_EQ(plan.divideX, 1.0f / static_cast<float>(2 * c.rx + 1));
        EXPECT_FLOAT_EQ(plan.divideY, 1.0f / static_cast<float>(2 * c.ry + 1));
    }
}

TEST(StreakPlan, LensPathsFactorsAndOffsets) {
    struct Case {
        const char* what;
        uint32_t width, height;
        int32_t size;
        bool keep;
        uint32_t outWidth, outHeight;
        int32_t kernel, factor;
        bool reduced;
    };
    // The kernel side is 2 * size + 1 up to size 39. Beyond that the image is reduced by the
    // smallest whole factor that brings the size back to 39 or less, and the size is divided by
    // it: 1000 / 26 gives 38, so the kernel is 77. The output still grows by the full size, 24 + 2
    // * 40 = 104 for size 40, unless the size is kept.
    const Case cases[] = {
        {"size 0 draws nothing", 24, 16, 0, false, 24, 16, 0, 1, false},
        {"size 5 grows", 24, 16, 5, false, 34, 26, 11, 1, false},
        {"size 5 kept", 24, 16, 5, true, 24, 16, 11, 1, false},
        {"39 is the widest direct kernel", 24, 16, 39, false, 102, 94, 79, 1, false},
        {"40 halves the image", 24, 16, 40, false, 104, 96, 41, 2, true},
        {"1000 reduces by 26", 24, 16, 1000, true, 24, 16, 77, 26, true},
        {"cropped to the largest texture", 16380, 4, 1000, false, 16384, 2004, 77, 26, true},
    };
    for (const Case& c : cases) {
        const Effect::LensPlan plan = Effect::planLensBlur(c.width, c.height, c.size, c.keep);
        EXPECT_EQ(plan.width, c.outWidth) << c.what;
        EXPECT_EQ(plan.height, c.outHeight) << c.what;
        EXPECT_EQ(plan.kernel, c.kernel) << c.what;
        EXPECT_EQ(plan.factor, c.factor) << c.what;
        EXPECT_EQ(plan.reduced, c.reduced) << c.what;
    }
    // Direct: the window of an output pixel covers the image pixels within the size of it, rows from
    // the bottom up.
    const Effect::LensPlan grown = Effect::planLensBlur(24, 16, 5, false);
    // Output column 0 has its centre at 0.5 and stands for image column -5 after growth by 5. Its
    // window starts at column -10, which is 0.5 - 10.5.
    EXPECT_FLOAT_EQ(grown.offsetX, -10.5f);
    EXPECT_FLOAT_EQ(grown.offsetY, 0.5f);
    const Effect::LensPlan kept = Effect::planLensBlur(24, 16, 5, true);
    // Without growth the window of column 0 starts at 0.5 - 5.5 = -5. Rows are walked downwards
    // from one past the window's last row, 5, hence 0.5 + 5.5 = 6.
    EXPECT_FLOAT_EQ(kept.offsetX, -5.5f);
    EXPECT_FLOAT_EQ(kept.offsetY, 5.5f);
    // Reduced by 2 with an even size: the sample of kernel column (k - 1) / 2 and row (k + 1) / 2 - 1
    // lands on the output pixel's own place in the image, in normalised coordinates.
    const Effect::LensPlan half = Effect::planLensBlur(24, 16, 40, false);
    // The reduced image is the source divided by the factor, 24 / 2 by 16 / 2; growth is not part
    // of it.
    EXPECT_EQ(half.reducedWidth, 12u);
    EXPECT_EQ(half.reducedHeight, 8u);
    const float x = 50.5f, y = 30.5f; // image pixel (10, -10) + 0.5 after growth by 40
    // The kernel is 41 wide, so 20 is its middle column. Output 50.5 less the growth of 40 is
    // 10.5, and dividing by the width of 24 normalises it.
    EXPECT_NEAR(x * half.ratioX + half.offsetX + 20 * half.stepX, 10.5f / 24, 1e-6f);
    // Rows run backwards and start one past the end, so the middle row is reached after 21 steps
    // back, not 20.
    EXPECT_NEAR(y * half.ratioY + half.offsetY - 21 * half.stepY, -9.5f / 16, 1e-6f);
}

// ---- the filters on the GPU against the references

class StreakFilters : public FilterKit::FilterObjectTest {
public:
    // 24 x 16: stripes, a square, an opaque left half and a half-transparent right one, a transparent
    // notch; all in 8-bit steps.
    static Picture source() {
        // Pixels are premultiplied, red, green and blue being scaled by alpha below, so the notch
        // holds zero colour as well as zero alpha.
        Picture image{24, 16, {}};
        for (int32_t y = 0; y < image.height; ++y)
            for (int32_t x = 0; x < image.width; ++x) {
                // The notch is tested first because it lies in the half-transparent right half, at
                // columns 18 to 23 and rows 5 to 8.
                const float a = x >= 18 && y >= 5 && y < 9 ? 0 : x < 12 ? 1.0f : 128 / 255.0f;
                const float r = (x / 3) % 2 ? 1.0f : 0.0f,
                            g = y >= 4 && y < 10 && x >= 6 && x < 16 ? 1.0f : 0.0f;
                image.pixels.push_back({r * a, g * a, static_cast<float>(x * 10 % 256) / 255.0f * a, a});
            }
        return image;
    }
    // The picture as it would be seen, for a person to look at.
    static void savePicture(const Picture& picture, const std::string& name) {
        // The frame starts as opaque black and the picture is laid over it, so transparent parts
        // come out dark. A picture larger than the frame is cut off at its right and bottom; this
        // affects the saved image, not the comparisons.
        std::vector<Pixel> frame(kWidth * kHeight, Pixel{0, 0, 0, 1});
        for (int32_t y = 0; y < std::min(picture.height, kHeight); ++y)
            for (int32_t x = 0; x < std::min(picture.width, kWidth); ++x) {
                const Pixel p = picture.at(x, y);
                Pixel& out = frame[static_cast<std::size_t>(y) * kWidth + x];
                for (int c = 0; c < 3; ++c)
                    out[c] = p[c] + out[c] * (1 - p[3]);
            }
        savePng(frame, name);
    }
};

// Covers the short smears that are summed sample by sample; the smears long enough for the table
// have their own test.
TEST_F(StreakFilters, RadialBlurMatchesTheReference) {
    struct Case {
        const char* what;
        float range, x, y;
        bool keep;
    };
    const Case cases[] = {
        {"centre inside", 50, 0, 0, false},
        {"centre to the right", 50, 40, 0, false},
        {"centre below and left, size kept", 30, -5, 6, true},
        {"range 80", 80, 0, 0, false},
        {"range 0.5", 0.5f, 3, -2, false},
    };
    auto blur = make<Effect::BlurFilter>();
    const Picture image = source();
    for (const Case& c : cases) {
        // The centre starts at values other than 0 so that the checks below show the move being
        // subtracted from what the caller passed, not written over it.
        float cx = 1, cy = 2;
        auto result = blur->blurRadial(FilterKit::upload(image), cx, cy, c.range, c.x, c.y, c.keep);
        ASSERT_NE(result, nullptr) << c.what;
        const Effect::RadialPlan plan = Effect::planRadialBlur(24, 16, c.range, c.x, c.y, c.keep);
        const Picture got = download(*result);
        FilterKit::expectNear(got, StreakKit::radial(image, plan), 2 / 255.0f, c.what);
        EXPECT_FLOAT_EQ(cx, 1 - plan.moveX) << c.what;
        EXPECT_FLOAT_EQ(cy, 2 - plan.moveY) << c.what;
        savePicture(got, std::string("radial blur ") + c.what);
    }
    // Range 0 hands the same image on; the borrowed blur gives a copy of it.
    auto image0 = FilterKit::upload(image);
    float cx = 0, cy = 0;
    // This compares pointers: with nothing to draw, the input itself has to come back, without a
    // copy.
    EXPECT_EQ(blur->blurRadial(image0, cx, cy, 0, 10, 10, false), image0);
    // This call takes the buffer by reference and cannot hand back shared ownership of it, so even
    // range 0 has to produce a separate buffer with the same pixels.
    auto copy = blur->radialBlurBuffer(*image0, cx, cy, 0, 10, 10, false);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, image0);
    FilterKit::expectNear(download(*copy), image, 1 / 255.0f, "borrowed range 0");
}

// A picture large enough for smears of 128 samples and more: soft gradients, a hard-edged square, a
// disc fading out and a half-transparent band; all in 8-bit steps.
Picture widePicture(int32_t width, int32_t height) {
    Picture image{width, height, {}};
    const float cx = width * 0.6f, cy = height * 0.4f, radius = height * 0.25f;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const float u = static_cast<float>(x) / width, v = static_cast<float>(y) / height;
            const bool square = x >= width / 8 && x < width / 3 && y >= height / 2 && y < height * 5 / 6;
            // The disc's edge fades over 6 pixels. At height 120 the radius is 30, so coverage is
            // 1 up to distance 24, one half at 27 and 0 from 30 outwards.
            const float disc = std::clamp((radius - std::hypot(x - cx, y - cy)) / 6, 0.0f, 1.0f);
            const float a = y >= height * 3 / 4 && x >= width / 2 ? 128 / 255.0f : 1.0f;
            // Rounds a straight colour to a multiple of 1/255 before alpha is applied: 0.5 becomes
            // 128/255.
            const auto byte = [](float value) {
                return std::round(std::clamp(value, 0.0f, 1.0f) * 255) / 255;
            };
            image.pixels.push_back({byte(square ? 1.0f : u * 0.8f) * a, byte(disc) * a,
                                    byte(0.5f * v + 0.3f * (1 - disc)) * a, a});
        }
    return image;
}

// Smears of 128 samples and more read the table of integrals along rays: within 2/255 of the sum
// texel by texel, wherever the centre lies.
TEST_F(StreakFilters, LongRadialBlurMatchesTheReference) {
    struct Case {
        const char* what;
        int32_t width, height;
        float range, x, y;
        bool keep;
    };
    // The offsets count from the middle of the image, so X 80 on a width of 160 puts the centre
    // exactly on the right edge, between the full turn and the sector.
    const Case cases[] = {
        {"centre inside", 160, 120, 75, 0, 0, false},
        {"centre off the middle, size kept", 200, 150, 60, 30, -20, true},
        {"centre outside to the right", 160, 120, 60, 200, 10, false},
        {"centre far below", 120, 160, 80, -10, 900, false},
        {"centre on the edge", 160, 120, 50, 80, 0, false},
    };
    auto blur = make<Effect::BlurFilter>();
    for (const Case& c : cases) {
        const Picture image = widePicture(c.width, c.height);
        const auto w = static_cast<uint32_t>(c.width), h = static_cast<uint32_t>(c.height);
        const Effect::RadialPlan plan = Effect::planRadialBlur(w, h, c.range, c.x, c.y, c.keep);
        // Makes sure the case really takes the table path. If the threshold or the sample count
        // changed, the comparison could still pass on the direct sum and leave the table untested.
        ASSERT_TRUE(Effect::planRadialTable(w, h, plan).used) << c.what;
        float cx = 0, cy = 0;
        auto result = blur->blurRadial(FilterKit::upload(image), cx, cy, c.range, c.x, c.y, c.keep);
        ASSERT_NE(result, nullptr) << c.what;
        const Picture got = download(*result);
        FilterKit::expectNear(got, StreakKit::radial(image, plan), 2 / 255.0f, c.what);
        savePicture(got, std::string("long radial blur ") + c.what);
    }
}

// The plan knows nothing of the step ratio, which scales the steps on the backward side, so it
// goes to the filter and to the reference separately.
TEST_F(StreakFilters, DirectionalBlurMatchesTheReference) {
    struct Case {
        const char* what;
        float range, angle, stepRatio;
        bool keep;
    };
    // Angle -130 is 50 - 180, the same line walked the other way. Range 40 exceeds the picture's
    // diagonal of 28.8, so there the samples are capped and lie more than a pixel apart.
    const Case cases[] = {
        {"angle 0", 6, 0, 1, false},
        {"angle 90", 6, 90, 1, false},
        {"angle 50", 9, 50, 1, false},
        {"angle -130 size kept", 9, -130, 1, true},
        {"half the steps back", 8, 30, 0.5f, false},
        {"longer than the image", 40, 20, 1, false},
    };
    auto blur = make<Effect::BlurDirectionFilter>();
    const Picture image = source();
    for (const Case& c : cases) {
        auto result = blur->blurDirection(FilterKit::upload(image), c.range, c.angle, c.stepRatio, c.keep);
        ASSERT_NE(result, nullptr) << c.what;
        const Effect::DirectionalPlan plan = Effect::planDirectionalBlur(24, 16, c.range, c.angle, c.keep);
        const Picture got = download(*result);
        FilterKit::expectNear(got, StreakKit::directional(image, plan, c.stepRatio), 2 / 255.0f, c.what);
        savePicture(got, std::string("directional blur ") + c.what);
    }
    auto image0 = FilterKit::upload(image);
    // Range 0 returns the input pointer itself, as the radial blur does.
    EXPECT_EQ(blur->blurDirection(image0, 0, 50, 1, false), image0);
}

TEST_F(StreakFilters, BoundaryBlurMatchesTheReference) {
    struct Case {
        const char* what;
        double range, aspect;
        bool alpha;
        bool opaque; // a fully opaque image instead of the source
    };
    const Case cases[] = {
        {"range 0 unchanged", 0, 0, false, false},
        {"range 0 at the alpha boundaries", 0, 0, true, false},
        {"aspect 100 fades left and right", 6, 100, false, false},
        {"aspect -100 fades top and bottom", 6, -100, false, false},
        {"range 5", 5, 0, false, false},
        {"range 3 at the alpha boundaries", 3, 30, true, false},
        {"an opaque image still fades at its edges", 2, 0, true, true},
        {"range 1000", 1000, 0, false, false},
    };
    // One filter serves the whole list with its settings changed between runs, so a result that
    // depended on the case before it would show up as a mismatch.
    auto blur = make<Effect::BorderBlurFilter>();
    Picture opaque{24, 16, std::vector<Pixel>(24 * 16, Pixel{0.2f, 0.6f, 1, 1})};
    for (const Case& c : cases) {
        blur->range.setValue(c.range, 0);
        blur->aspect.setValue(c.aspect, 0);
        blur->alphaBorder.value = c.alpha;
        const Picture image = c.opaque ? opaque : source();
        Render::RenderVideoTarget target;
        auto result = blur->filterVideo(target, FilterKit::upload(image));
        ASSERT_NE(result, nullptr) << c.what;
        // The filter's aspect is in percent and the plan's is a fraction, and the range is cut to
        // a whole number, so the track values are converted here before the reference uses them.
        const Effect::BorderPlan plan =
            Effect::planBorderBlur(static_cast<int32_t>(c.range), static_cast<float>(c.aspect) * 0.01f);
        const Picture expected = c.alpha ? StreakKit::borderAlpha(image, plan.rangeX, plan.rangeY)
                                         : StreakKit::borderFade(image, plan.rangeX, plan.rangeY);
        const Picture got = download(*result);
        FilterKit::expectNear(got, expected, 2 / 255.0f, c.what);
        savePicture(got, std::string("boundary blur ") + c.what);
    }
}

TEST_F(StreakFilters, LensBlurMatchesTheReference) {
    struct Case {
        const char* what;
        int32_t size, shape;
        bool keep;
        bool point; // one white pixel in the middle of 9 x 9 instead of the source
    };
    // Sizes 39 and 40 lie on either side of the switch from the direct kernel to the reduced
    // image. The single-pixel cases draw the kernel's own outline, so a triangle or heart that
    // came out mirrored or upside down would not match.
    const Case cases[] = {
        {"circle 3", 3, 1, false, false},
        {"square 3 size kept", 3, 2, true, false},
        {"circle 39 direct", 39, 1, false, false},
        {"circle 40 reduced", 40, 1, false, false},
        {"circle 40 reduced size kept", 40, 1, true, false},
        {"triangle", 6, 3, false, true},
        {"heart", 6, 7, false, true},
        {"background", 2, 0, false, true},
    };
    auto blur = make<Effect::BokehFilter>();
    Picture point{9, 9, std::vector<Pixel>(81, Pixel{0, 0, 0, 0})};
    // Index 40 is row 4, column 4 of the 9 x 9 picture: 4 * 9 + 4.
    point.pixels[40] = {1, 1, 1, 1};
    for (const Case& c : cases) {
        const Picture image = c.point ? point : source();
        const auto width = static_cast<uint32_t>(image.width), height = static_cast<uint32_t>(image.height);
        const Effect::LensPlan plan = Effect::planLensBlur(width, height, c.size, c.keep);
        auto kernel = blur->kernelFigure(c.shape, plan.kernel);
        ASSERT_NE(kernel, nullptr) << c.what;
        ASSERT_EQ(kernel->getWidth(), static_cast<uint32_t>(plan.kernel)) << c.what;
        // The weights are read back from the filter's own kernel, so the comparison tests how the
        // kernel is applied and not how the figure is drawn.
        const Picture weights = download(*kernel);
        auto result = blur->blurShape(FilterKit::upload(image), c.shape, c.size, c.keep);
        ASSERT_NE(result, nullptr) << c.what;
        const Picture expected = plan.reduced ? StreakKit::lensReduced(image, weights, plan, c.keep)
                                              : StreakKit::lensDirect(image, weights, plan, c.keep);
        const Picture got = download(*result);
        // The reduced path is allowed twice the error, since it resamples the image on the way
        // down and again on the way up.
        FilterKit::expectNear(got, expected, plan.reduced ? 4 / 255.0f : 2 / 255.0f, c.what);
        savePicture(got, std::string("lens blur ") + c.what);
    }
    // "背景" is the whole square at the kernel's size.
    const Picture background = download(*blur->kernelFigure(0, 5));
    ASSERT_EQ(background.width, 5);
    for (const Pixel& p : background.pixels)
        EXPECT_NEAR(p[3], 1, 1e-3f);
}

// The exponential weighting runs also at "範囲" 0; bright pixels spread more than in a plain blur.
TEST_F(StreakFilters, LensBlurWeighsBrightPixelsAndKeepsItsKernels) {
    auto blur = make<Effect::BokehFilter>();
    const Picture image = source();
    for (double size : {0.0, 4.0}) {
        blur->range.setValue(size, 0);
        Render::RenderVideoTarget target;
        auto input = FilterKit::upload(image);
        auto result = blur->filterVideo(target, input);
        ASSERT_NE(result, nullptr);
        EXPECT_NE(result, input) << "the curves draw new buffers";
        // The base is 5.8, so black becomes exp(1), about 2.7, and white exp(6.8), about 898. An
        // even mix of the two averages 450 and comes back as (ln 450 - 1) / 5.8, about 0.88, where
        // a plain blur would give 0.5.
        const float base = 32 * 0.15f + 1;
        Picture curved = image;
        for (Pixel& p : curved.pixels)
            for (int c = 0; c < 3; ++c)
                p[c] = std::exp(std::clamp(p[c], 0.0f, 1.0f) * base + 1);
        // Size 0 gives kernel 0, and then the expectation is the curve and its inverse alone,
        // without asking for a kernel of no size.
        const Effect::LensPlan plan = Effect::planLensBlur(24, 16, static_cast<int32_t>(size), false);
        Picture expected =
            plan.kernel > 0
                ? StreakKit::lensDirect(curved, download(*blur->kernelFigure(1, plan.kernel)), plan, false)
                : curved;
        // Undoes the curve on the colours and leaves alpha as it is. Where the kernel found no
        // image the colour is 0, so the floor of 1e-30 keeps the logarithm finite and the outer
        // maximum turns the negative result into 0.
        for (Pixel& p : expected.pixels)
            for (int c = 0; c < 3; ++c)
                p[c] = std::max((std::log(std::max(p[c], 1.0e-30f)) - 1) / base, 0.0f);
        FilterKit::expectNear(download(*result), expected, 3 / 255.0f, "範囲 " + std::to_string(size));
    }
    // A kernel is drawn once per figure and side; a figure the list does not have blurs nothing.
    EXPECT_EQ(blur->kernelFigure(3, 11), blur->kernelFigure(3, 11));
    // The side is part of the key: a kernel kept for side 11 must not be handed out for side 13.
    EXPECT_NE(blur->kernelFigure(3, 11), blur->kernelFigure(3, 13));
    EXPECT_EQ(blur->kernelFigure(9999, 11), nullptr);
    auto input = FilterKit::upload(image);
    // An unknown figure has no kernel, and the input itself comes back instead of an empty result.
    EXPECT_EQ(blur->blurShape(input, 9999, 5, false), input);
}

// Sizes at the limits give finite pixels and sizes within the largest texture.
TEST_F(StreakFilters, ExtremeValuesStayFiniteAndCropped) {
    auto radial = make<Effect::BlurFilter>();
    auto directional = make<Effect::BlurDirectionFilter>();
    auto border = make<Effect::BorderBlurFilter>();
    // A failed assertion inside the lambda leaves the lambda only, so the other extremes are still
    // run.
    const auto check = [](const std::shared_ptr<Media::ResourceBuffer>& result, uint32_t width,
                          uint32_t height, const std::string& what) {
        ASSERT_NE(result, nullptr) << what;
        EXPECT_EQ(result->getWidth(), width) << what;
        EXPECT_EQ(result->getHeight(), height) << what;
        // Bad values are counted and reported once, otherwise a broken result would print a
        // failure for thousands of pixels. The small margins around 0 and 1 allow for float
        // rounding.
        int bad = 0;
        for (const Pixel& p : download(*result).pixels)
            for (float v : p)
                bad += std::isfinite(v) && v >= -1e-6f && v <= 1.001f ? 0 : 1;
        EXPECT_EQ(bad, 0) << what;
    };
    const auto solid = [](int32_t w, int32_t h) {
        return FilterKit::upload(
            Picture{w, h, std::vector<Pixel>(static_cast<std::size_t>(w) * h, Pixel{1, 0.5f, 0, 1})});
    };
    float cx = 0, cy = 0;
    // The width is already at the limit and cannot grow. Range 80 grows a side by 0.8 / 0.2 = 4
    // times its distance from the centre, which is 1 pixel vertically, so the height is 2 + 4 + 4
    // = 10.
    check(radial->blurRadial(solid(16384, 2), cx, cy, 80, 2000, 0, false), 16384, 10,
          "radial 80 X 2000 16384 wide");
    check(directional->blurDirection(solid(1, 1), 1000, 50, 1, false), 1535, 1287,
          "directional 1000 on 1 x 1");
    auto lens = make<Effect::BokehFilter>();
    lens->range.setValue(1000, 0);
    lens->light.setValue(60, 0);
    lens->fixedSize.value = true;
    Render::RenderVideoTarget lensTarget;
    check(lens->filterVideo(lensTarget, solid(30, 20)), 30, 20, "lens 1000 size kept");
    // The two runs differ in the alpha border as well as the aspect, so both ways of drawing are
    // tried with a window of 2001 pixels on an image of 30 x 20.
    for (double aspect : {100.0, -100.0}) {
        border->range.setValue(1000, 0);
        border->aspect.setValue(aspect, 0);
        border->alphaBorder.value = aspect > 0;
        Render::RenderVideoTarget target;
        check(border->filterVideo(target, solid(30, 20)), 30, 20,
              "boundary 1000 aspect " + std::to_string(aspect));
    }
}

// ---- through the render worker

using StreakObjects = StreakFilters;

// The smear towards a point far to the right grows the image to the left by 2000 pixels; the red
// image itself stays at the frame centre and the smear reaches left of it.
TEST_F(StreakObjects, RadialBlurFarRightKeepsTheImageInPlace) {
    auto blur = make<Effect::BlurFilter>();
    blur->range.setValue(50, 0);
    blur->x.setValue(2000, 0);
    filteredImage(blur);
    const Picture red{16, 8, std::vector<Pixel>(16 * 8, Pixel{1, 0, 0, 1})};
    const Effect::RadialPlan plan = Effect::planRadialBlur(16, 8, 50, 2000, 0, false);
    // Guards the premise: without large growth to the left, the image would stay in place even if
    // the centre move were lost.
    ASSERT_LT(plan.left, -1000);
    const Picture smeared = StreakKit::radial(red, plan);
    std::vector<Pixel> expected(kWidth * kHeight, kBlue);
    // The image's left edge at frame x 24, its top at 20.
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            // The growth is 2008 on the left, so image column 0 is column 2008 of the smear and
            // frame x 24 maps onto it. From frame x 40 the lookup passes the smear's right edge at
            // 2024, where it has to yield a transparent pixel.
            const Pixel p = smeared.at(x - 24 - plan.left, y - 20 - plan.top);
            Pixel& out = expected[static_cast<std::size_t>(y) * kWidth + x];
            // Both colours are premultiplied, so the smear is laid over blue by adding what its
            // alpha leaves uncovered; alpha is combined the same way.
            for (int c = 0; c < 4; ++c)
                out[c] = p[c] + out[c] * (1 - p[3]);
        }
    expectFrame(render(), expected, "radial blur X 2000");
}

// In a filter object the smear keeps the frame's size and place: the whole frame smeared towards a
// point far to the right, nothing moved.
TEST_F(StreakObjects, RadialBlurInAFilterObjectKeepsTheFrame) {
    auto image = addImage(0);
    auto blur = make<Effect::BlurFilter>();
    blur->range.setValue(50, 0);
    blur->x.setValue(2000, 0);
    auto object = scene_->createEmptyObject(1, 0, 100);
    // The filter object effect goes in first and the blur after it, which makes the blur work on
    // the frame composed from the layer below.
    object->effects.push_back(
        Effect::EffectService::Get()->findEffect(Effect::FilterObject::kName).createEffect());
    object->effects.push_back(blur);
    scene_->updateLayerObjectList();
    const Picture frame{kWidth, kHeight, reference(kBlue, {centred(16, 8, kRed)})};
    // The plan is made with the size kept although the blur's own setting is not touched: in a
    // filter object the frame's size applies regardless.
    const Effect::RadialPlan plan = Effect::planRadialBlur(kWidth, kHeight, 50, 2000, 0, true);
    expectFrame(render(), StreakKit::radial(frame, plan).pixels, "radial blur filter object");
}

// Warm frames draw into kept canvases with constants from the ring: nothing is allocated.
TEST_F(StreakObjects, WarmFramesAllocateNothing) {
    auto radial = make<Effect::BlurFilter>();
    auto directional = make<Effect::BlurDirectionFilter>();
    auto border = make<Effect::BorderBlurFilter>();
    border->alphaBorder.value = true;
    auto lens = make<Effect::BokehFilter>();
    // The figure here is the one the lens test calls heart, so this run also covers finding a
    // drawn kernel again on later frames.
    lens->shape.index = 7;
    filteredImage(radial);
    filteredImage(lens);
    filteredImage(directional);
    filteredImage(border);
    EXPECT_EQ(warmFrameAllocations(), 0u);
}

} // namespace
