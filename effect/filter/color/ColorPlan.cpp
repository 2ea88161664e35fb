/*
 * Turns raw item values and colours into the constants and output sizes that the filters hand to
 * their shaders. Values are limited first, by within, std::clamp or one of the boundary functions,
 * and only then scaled and narrowed to float. The key and colour planners work in Y, U, V through
 * yuvOf, and those with a boundary share divideOfWindow. The functions keep no state between
 * calls, so they can run in any order; planColorShift and planNoise also report whether there is
 * anything to draw.
 */
#include "effect/filter/color/ColorPlan.h"

#include "core/HashSequence.h"
#include "effect/filter/FilterGeometry.h"
#include "media/gpu/GpuBuffer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Effect {

namespace {

// An item value within its range; not a number gives the low end.
double within(double value, double low, double high) {
    // The self-comparison has to come first: std::clamp would hand a NaN straight back, since both
    // of its comparisons are false.
    return value == value ? std::clamp(value, low, high) : low;
}

// One over the texel count of a square window: range 0 gives 1, range 1 gives 1/9, range 80 gives
// 1/25921. The divisor is never zero for the clamped ranges passed here.
float divideOfWindow(int32_t range) {
    const float side = static_cast<float>(2 * range + 1);
    return 1.0f / (side * side);
}

} // namespace

// The Y weights add up to 1 and the U and V weights to 0, so a grey has Y equal to its level and U
// and V at zero, up to rounding.
std::array<float, 3> yuvOf(const std::array<float, 3>& c) {
    return {0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2], -0.169f * c[0] - 0.331f * c[1] + 0.5f * c[2],
            0.5f * c[0] - 0.419f * c[1] - 0.081f * c[2]};
}

// The inverse of yuvOf only to about three decimals, as the coefficients are rounded; a round trip
// can move a colour slightly.
std::array<float, 3> rgbOf(const std::array<float, 3>& c) {
    return {c[0] + 1.402f * c[2], c[0] - 0.344f * c[1] - 0.714f * c[2], c[0] + 1.772f * c[1]};
}

// ---- the keys

int32_t chromaBoundary(double value) {
    return std::clamp(roundedItem(value), 0, 8);
}

int32_t colorKeyBoundary(double value) {
    return std::clamp(roundedItem(value), 0, 80);
}

// The hue is stored as an angle over pi, so it lies within -1..1. Pure red has U -0.169 and V 0.5,
// which gives keyH about 0.604 and keyS about 0.528; a hue range of 16 becomes 0.0625.
ChromaKeyConstants planChromaKey(const std::array<float, 3>& key, double hueRange, double saturationRange,
                                 int32_t boundary, bool correct, bool transparent) {
    const std::array<float, 3> yuv = yuvOf(key);
    ChromaKeyConstants c{};
    // A grey key has no hue: atan2 gives 0 there, as the shaders take it.
    c.keyH = std::atan2(yuv[2], yuv[1]) / std::numbers::pi_v<float>;
    // The floor keeps a grey key's saturation above zero, so the saturation range scaled from it
    // below does not collapse either.
    c.keyS = std::max(std::hypot(yuv[1], yuv[2]), 0.001f);
    c.lenH = static_cast<float>(within(hueRange, 0, 256) / 256);
    // The saturation range is relative to the key's own saturation: 96 accepts 96/256 = 0.375 of
    // keyS.
    c.lenS = static_cast<float>(within(saturationRange, 0, 256)) * c.keyS / 256;
    c.keyU = yuv[1];
    c.keyV = yuv[2];
    // Clamped again here because callers may pass any boundary; divie must be worked out from this
    // clamped range to match the window.
    c.range = std::clamp(boundary, 0, 8);
    c.divie = divideOfWindow(c.range);
    c.correct = correct ? 1.0f : 0.0f;
    // Inverted on purpose of the constant's layout: the option switched on is stored as 0, off as
    // 1.
    c.transparent = transparent ? 0.0f : 1.0f;
    return c;
}

// Both ranges count 4096 as 1.0, so the value 400 becomes about 0.098. The key goes in as Y, U, V,
// and len holds the tolerance of each in the same order.
ColorKeyConstants planColorKey(const std::array<float, 3>& key, double luminanceRange, double colorRange,
                               int32_t boundary) {
    const std::array<float, 3> yuv = yuvOf(key);
    ColorKeyConstants c{};
    std::copy(yuv.begin(), yuv.end(), c.key);
    c.range = std::clamp(boundary, 0, 80);
    c.len[0] = static_cast<float>(within(luminanceRange, 0, 4096) / 4096);
    // One item value sets the tolerance of both U and V.
    c.len[1] = c.len[2] = static_cast<float>(within(colorRange, 0, 4096) / 4096);
    c.divie = divideOfWindow(c.range);
    return c;
}

// The inverse covers one row, not the square window: range 1 gives 1/3. The limit of 80 is the
// wider of the two keys' boundaries, because both use this pass.
KeyRowConstants planKeyRows(int32_t range) {
    range = std::clamp(range, 0, 80);
    return {range, 1.0f / static_cast<float>(2 * range + 1), {0, 0}};
}

// 4096 stands for 1.0, so the luminance may run from -1 to 2, beyond the visible range at both
// ends, while its range stays within 0..1.
LuminanceKeyConstants planLuminanceKey(int32_t mode, double luminance, double luminanceRange) {
    return {mode, static_cast<float>(within(luminance, -4096, 8192) / 4096),
            static_cast<float>(within(luminanceRange, 0, 4096) / 4096), 0};
}

// ---- the colour filters

ColorAdjustConstants planColorAdjust(double brightness, double contrast, double hue, double luminance,
                                     double saturation, bool saturate) {
    ColorAdjustConstants c{};
    c.contrast = static_cast<float>(within(contrast, 0, 200) / 100);
    // Needs the contrast from the line above. Added after the contrast, this offset holds mid grey
    // still: contrast 200 with brightness 100 gives -0.5, and 2 * 0.5 - 0.5 = 0.5. Both at 100
    // give 0.
    c.brightness = (static_cast<float>(within(brightness, 0, 200) / 100) - 1.5f) * c.contrast + 0.5f;
    // Degrees to radians, with the input limited to ten turns either way.
    c.hue = static_cast<float>(within(hue, -3600, 3600)) * 0.017453292f;
    c.luminance = static_cast<float>(within(luminance, 0, 200) / 100);
    c.chroma = static_cast<float>(within(saturation, 0, 200) / 100);
    c.processSaturate = saturate ? 1 : 0;
    // The exact comparisons work because 100 / 100 is exactly 1. A hue of 360 is not 0 and so
    // still takes the Y, U, V path.
    c.processYUV = c.hue != 0 || c.luminance != 1 || c.chroma != 1 ? 1 : 0;
    // RGB to Y, U, V (yuvOf), the scales and the turn, back to RGB (rgbOf), times the contrast.
    const double toYuv[3][3] = {{0.299, 0.587, 0.114}, {-0.169, -0.331, 0.5}, {0.5, -0.419, -0.081}};
    const double toRgb[3][3] = {{1, 0, 1.402}, {1, -0.344, -0.714}, {1, 1.772, 0}};
    const double s = std::sin(static_cast<double>(c.hue)), k = std::cos(static_cast<double>(c.hue));
    const double turn[3][3] = {
        {c.luminance, 0, 0}, {0, k * c.chroma, -s * c.chroma}, {0, s * c.chroma, k * c.chroma}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double sum = 0;
            // A neutral setting takes the exact identity, since toRgb times toYuv is only nearly
            // one and would tint the image slightly.
            if (c.processYUV == 0)
                sum = i == j ? 1 : 0;
            else
                for (int a = 0; a < 3; ++a)
                    for (int b = 0; b < 3; ++b)
                        sum += toRgb[i][a] * turn[a][b] * toYuv[b][j];
            // The contrast scales the result on both paths: contrast 150 alone leaves 1.5 on the
            // diagonal and 0 elsewhere.
            c.matrix[i][j] = static_cast<float>(sum * c.contrast);
        }
    return c;
}

// Keeping the luminance zeroes only the first level: strength 40 then gives 0, 0.4, 0.4, otherwise
// 0.4 three times. The colour is stored as Y, U, V.
MonochromeConstants planMonochrome(double strength, const std::array<float, 3>& color, bool keepLuminance) {
    const float s = static_cast<float>(within(strength, 0, 100) / 100);
    const std::array<float, 3> yuv = yuvOf(color);
    return {{keepLuminance ? 0.0f : s, s, s, 0}, {yuv[0], yuv[1], yuv[2]}, 0};
}

// Angle 0 shifts along positive y and angle 90 along negative x. Two channels move by the same
// distance in opposite directions, so the frame grows by the margin on both sides unless keepSize
// holds it.
ColorShiftPlan planColorShift(uint32_t w, uint32_t h, double shift, double angle, double strength,
                              int32_t kind, bool keepSize) {
    ColorShiftPlan plan;
    // An empty image must leave here, as its sides are divisors below; a kind outside 0..5 would
    // index past the channel table or give an unlisted mode.
    if (w == 0 || h == 0 || kind < 0 || kind > 5)
        return plan;
    const double theta = within(angle, -3600, 3600) * std::numbers::pi / 180;
    const double width = within(shift, 0, 2000);
    const double dx = -std::sin(theta) * width, dy = std::cos(theta) * width;
    // The 0.001 absorbs rounding noise: a shift of 5 at 90 degrees gives px 5, while its dy of
    // about 3e-16 adds no row.
    const int64_t px =
        keepSize ? 0 : std::max<int64_t>(0, static_cast<int64_t>(std::ceil(std::abs(dx) - 0.001)));
    const int64_t py =
        keepSize ? 0 : std::max<int64_t>(0, static_cast<int64_t>(std::ceil(std::abs(dy) - 0.001)));
    plan.drawn = true;
    plan.whole = std::abs(dx - std::round(dx)) < 1e-4 && std::abs(dy - std::round(dy)) < 1e-4;
    // The sum is taken in 64 bits, so a huge side cannot wrap before it is capped.
    plan.width = static_cast<uint32_t>(std::min<int64_t>(w + 2 * px, Media::kMaxTextureSide));
    plan.height = static_cast<uint32_t>(std::min<int64_t>(h + 2 * py, Media::kMaxTextureSide));
    ColorShiftConstants& c = plan.constants;
    // Taken from the source size, not the grown output, and so are the channel offsets below.
    c.inverseSize[0] = 1.0f / static_cast<float>(w);
    c.inverseSize[1] = 1.0f / static_cast<float>(h);
    c.offset[0] = -static_cast<float>(px);
    c.offset[1] = -static_cast<float>(py);
    const float d[2] = {static_cast<float>(dx / w), static_cast<float>(dy / h)};
    // The channel pairs for kind % 3, while kind / 3 is the mode: kind 4 moves red and blue in
    // mode 1. The channel not picked keeps its zero offset.
    float* const toward[3][2] = {{c.offsetR, c.offsetG}, {c.offsetR, c.offsetB}, {c.offsetG, c.offsetB}};
    float* plus = toward[kind % 3][0];
    float* minus = toward[kind % 3][1];
    for (int i = 0; i < 2; ++i) {
        plus[i] = d[i];
        minus[i] = -d[i];
    }
    c.alpha = static_cast<float>(within(strength, 0, 100) / 100);
    c.mode = kind / 3;
    return plan;
}

// Both colours go in as Y, U, V. Only the source luma has a floor, which keeps a black source
// colour above zero.
ColorChangeConstants planColorChange(const std::array<float, 3>& before, const std::array<float, 3>& after,
                                     int32_t boundary, bool correct) {
    const std::array<float, 3> b = yuvOf(before), a = yuvOf(after);
    ColorChangeConstants c{};
    c.afterY = a[0];
    c.afterU = a[1];
    c.afterV = a[2];
    c.beforeY = std::max(b[0], 0.001f);
    c.beforeU = b[1];
    c.beforeV = b[2];
    c.range = std::clamp(boundary, 0, 8);
    c.divie = divideOfWindow(c.range);
    c.correct = correct ? 1.0f : 0.0f;
    return c;
}

// ---- the overlays

GradationConstants planGradation(uint32_t w, uint32_t h, double centreX, double centreY, double angle,
                                 double width, int32_t shape, const std::array<float, 4>& start,
                                 const std::array<float, 4>& end) {
    // The offset is the negated centre, so adding it measures a position from there: 1920 wide
    // with centreX 100 gives -1060. Angle 0 points along negative y.
    GradationConstants c{};
    const float theta = static_cast<float>(within(angle, -3600, 3600) * std::numbers::pi / 180);
    c.direction[0] = std::sin(theta);
    c.direction[1] = -std::cos(theta);
    std::copy(start.begin(), start.end(), c.col0);
    std::copy(end.begin(), end.end(), c.col1);
    c.offset[0] = -static_cast<float>(w * 0.5 + within(centreX, -1.0e6, 1.0e6));
    c.offset[1] = -static_cast<float>(h * 0.5 + within(centreY, -1.0e6, 1.0e6));
    const float range = static_cast<float>(within(width, 0, 2000));
    // Shape 0 never gets a range below 1, even at width 0; the other shapes may get 0.
    c.range = shape == 0 ? range + 1 : range;
    c.type = shape;
    return c;
}

// With rate 30000 and scale 1001, 30 frames give 1.001 seconds. The product is taken in double, so
// it cannot overflow as an integer would.
double objectSeconds(double elapsed, int32_t rate, int32_t scale) {
    if (rate <= 0 || !std::isfinite(elapsed))
        return 0;
    return std::clamp(elapsed * scale / rate, -1.0e9, 1.0e9);
}

NoisePlan planNoise(uint32_t w, uint32_t h, const NoiseSettings& s, double seconds) {
    NoisePlan plan;
    const float level = static_cast<float>(within(s.strength, 0, 200) / 100);
    const float limit = static_cast<float>(within(s.threshold, 0, 100) / 100);
    // Tested before the cover case, so strength 0 passes the image on even at threshold 100.
    if (level <= 0)
        return plan;
    // Leaving at limit 1 also keeps the division for limitRatio finite; a threshold of 50 gives 2.
    if (level >= 2 || limit >= 1) {
        plan.action = NoisePlan::Cover;
        return plan;
    }
    plan.action = NoisePlan::Draw;
    NoiseConstants& c = plan.constants;
    c.step[0] = 0.02734375f;
    c.step[1] = 0.06640625f;
    c.step[2] = 0.12109375f;
    c.type = s.type;
    c.level = level;
    c.limit = limit;
    c.limitRatio = 1 / (1 - limit);
    const double cycleX = within(s.cycleX, 0, 100), cycleY = within(s.cycleY, 0, 100);
    c.cycle[0] = static_cast<float>(cycleX);
    c.cycle[1] = static_cast<float>(cycleY);
    const double t = std::isfinite(seconds) ? std::clamp(seconds, -1.0e9, 1.0e9) : 0.0;
    c.accelerate = static_cast<float>(within(s.change, 0, 800) * t * 3);
    System::HashSequence::Draws draws(System::HashSequence::start(s.seed));
    // The declarators run left to right, so x takes the first draw and y the second; swapping them
    // would move the noise of existing seeds.
    const double r1 = draws.nextUniform(), r2 = draws.nextUniform();
    // Travel over time, plus a seeded start, minus half the image's extent in cycles: 640 wide at
    // cycle 2 takes away 640. The sum stays in double until the end.
    c.offset[0] = static_cast<float>(within(s.speedX, -800, 800) * t * 30 + 256 * r1 - w * cycleX * 0.5);
    c.offset[1] = static_cast<float>(within(s.speedY, -800, 800) * t * 30 + 256 * r2 - h * cycleY * 0.5);
    return plan;
}

} // namespace Effect
