/*
 * Turns item values, which may be out of range or not numbers, into output sizes, shader constants
 * and shader choices for the frame, picture and light filters. Frame and light sizes pass through
 * roundedItem first, are worked out in 64 bits, and are cut by croppedSide only at the end.
 * planComposite accepts a mode only when compositeBlendState has a state for it, and
 * compositeShader then picks a shader from the scale and offset it filled in. Nothing is kept
 * between calls.
 */
#include "effect/filter/FilterGeometry.h"

#include "media/gpu/GpuBuffer.h"

#include <algorithm>
#include <cmath>

namespace Effect {

namespace {

uint32_t croppedSide(int64_t side) {
    return static_cast<uint32_t>(std::clamp<int64_t>(side, 0, Media::kMaxTextureSide));
}

bool finite(float value) {
    return std::isfinite(value);
}

} // namespace

int32_t roundedItem(double value) {
    // Only NaN differs from itself. std::clamp would let it through, and converting it to an
    // integer is undefined.
    if (!(value == value))
        return 0;
    return static_cast<int32_t>(std::round(std::clamp(value, -1.0e6, 1.0e6)));
}

FrameLinePlan planFrameLine(uint32_t w, uint32_t h, double size, double x, double y, double roundness) {
    FrameLinePlan plan;
    // The item's range starts at 0: a negative size from a file draws no band.
    const int64_t s = std::max(roundedItem(size), 0);
    // Negative x or y eat into the band and then the image: w 100, size 10 and x -60 give mx -50
    // and a width of 0, so nothing is drawn.
    const int64_t mx = s + roundedItem(x), my = s + roundedItem(y);
    const int64_t width = static_cast<int64_t>(w) + 2 * mx, height = static_cast<int64_t>(h) + 2 * my;
    if (width < 1 || height < 1)
        return plan;
    plan.drawn = true;
    plan.width = croppedSide(width);
    plan.height = croppedSide(height);
    // The corner radius stops at half the shorter side, measured before cropping.
    const int64_t radius =
        std::max<int64_t>(0, std::min({static_cast<int64_t>(roundedItem(roundness)), width / 2, height / 2}));
    FrameLineConstants& c = plan.constants;
    // These use the uncropped size, so cropping does not shift the frame. With w 100 and mx 10,
    // width is 120, center 60, offset -10 and dist 60.5.
    c.center[0] = static_cast<float>(static_cast<double>(width) * 0.5);
    c.center[1] = static_cast<float>(static_cast<double>(height) * 0.5);
    c.offset[0] = static_cast<float>(static_cast<double>(static_cast<int64_t>(w) - width) * 0.5);
    c.offset[1] = static_cast<float>(static_cast<double>(static_cast<int64_t>(h) - height) * 0.5);
    c.dist[0] = static_cast<float>((static_cast<double>(w) + 1) * 0.5 + static_cast<double>(mx));
    c.dist[1] = static_cast<float>((static_cast<double>(h) + 1) * 0.5 + static_cast<double>(my));
    c.radius = static_cast<float>(radius);
    c.len = static_cast<float>(s);
    return plan;
}

bool planComposite(double zoom, uint32_t pw, uint32_t ph, uint32_t w, uint32_t h, double x, double y,
                   int32_t mode, CompositeConstants& out) {
    const double k = zoom * 0.01;
    // Written as a negated test so that a NaN zoom is refused too. `out` is still untouched here,
    // but a false from the last line leaves it overwritten.
    if (!(k > 0) || compositeBlendState(mode) < 0 || pw == 0 || ph == 0)
        return false;
    out = {};
    const float scale = static_cast<float>(1 / k);
    out.scale[0] = out.scale[1] = scale;
    // Puts the picture's centre on the image's centre moved by (x, y). Zoom 50, pw 200, w 100 and
    // x 0 give scale 2 and offset 100 - 50 / 0.5 = 0.
    out.offset[0] = static_cast<float>(pw * 0.5 - (w * 0.5 + x) / k);
    out.offset[1] = static_cast<float>(ph * 0.5 - (h * 0.5 + y) / k);
    out.type = mode;
    // A zoom so large that its scale is 0 in single precision would spread one texel over the image.
    return scale > 0 && finite(scale) && finite(out.offset[0]) && finite(out.offset[1]);
}

int32_t compositeSamples(float scale, float otherScale) {
    const float a = std::abs(scale), b = std::abs(otherScale);
    if (a < 1.05f && b < 1.05f)
        return 1;
    // The cast truncates: scale 2 gives 2.5, so 2 samples; the cap of 16 is reached at scale 29.
    return static_cast<int32_t>(std::min(a * 0.5f + 1.5f, 16.0f));
}

int32_t compositeShader(const CompositeConstants& c) {
    const int32_t n = compositeSamples(c.scale[0], c.scale[1]);
    const int32_t m = compositeSamples(c.scale[1], c.scale[0]);
    // An odd size difference breaks this: pw 101 on w 100 at zoom 100 gives offset 0.5, so shader
    // 0 is used instead of 3.
    const bool whole = std::floor(c.offset[0]) == c.offset[0] && std::floor(c.offset[1]) == c.offset[1];
    if (n == 1 && m == 1)
        return whole && c.scale[0] == 1 && c.scale[1] == 1 ? 3 : 0;
    if (n == 2 && m == 2)
        return whole && c.scale[0] == 2 && c.scale[1] == 2 ? 4 : 2;
    return 1;
}

int32_t compositeBlendState(int32_t mode) {
    constexpr int32_t kStates[] = {0, 1, 15, 10, 8};
    return mode >= 0 && mode < 5 ? kStates[mode] : -1;
}

LightPlan planLight(uint32_t w, uint32_t h, double strength, double spread, double ratio, bool backLight) {
    LightPlan plan;
    const double s = strength * 0.01;
    const double k = ratio * 0.01;
    // Half the largest side reaches past any output; longer windows add only empty texels.
    const int32_t r = std::clamp(roundedItem(spread), 0, static_cast<int32_t>(Media::kMaxTextureSide / 2));
    // The ratio weakens one light and leaves the other at full strength: strength 100 with ratio
    // 50 gives a 0.5 and b 1, while ratio -100 gives b 0 and no glow.
    double a = s, b = s;
    if (k > 0)
        a = (1 - k) * s;
    if (k < 0)
        b = (1 + k) * s;
    // Past any item's range a strength only saturates: kept finite.
    a = std::min(a, 1.0e6);
    b = std::min(b, 1.0e6);
    plan.range = r;
    // The mean over a window of 2r + 1 texels, so r 2 gives 1/5. The strength is multiplied into
    // the second factor of each pair only.
    const float divide = 1.0f / static_cast<float>(2 * r + 1);
    if (a > 0) {
        plan.inner = true;
        if (!backLight)
            a *= 0.5;
        plan.innerDivide[0] = divide;
        plan.innerDivide[1] = static_cast<float>(a) * divide;
    }
    if (b > 0 && w > 0 && h > 0) {
        plan.outer = true;
        plan.outerDivide[0] = divide;
        plan.outerDivide[1] = static_cast<float>(b) * divide;
        plan.columnWidth = croppedSide(w);
        plan.columnHeight = croppedSide(static_cast<int64_t>(h) + 2 * r);
        plan.glowWidth = croppedSide(static_cast<int64_t>(w) + 2 * r);
        plan.glowHeight = plan.columnHeight;
    }
    return plan;
}

} // namespace Effect
