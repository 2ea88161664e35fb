/*
 * Turns raw item values into sizes and ratios the draw passes can use, without touching the GPU.
 * Input is clamped before it enters the arithmetic, and a plan left at its defaults means there is
 * nothing to draw.
 */
#include "effect/filter/distortion/ResamplePlan.h"

#include "effect/filter/FilterGeometry.h"
#include "media/gpu/GpuBuffer.h"

#include <algorithm>
#include <cmath>

namespace Effect {

namespace {

// A NaN is the one value unequal to itself; it becomes the lower bound, since std::clamp would let
// it through.
double within(double value, double low, double high) {
    return value == value ? std::clamp(value, low, high) : low;
}

} // namespace

MosaicPlan planMosaic(uint32_t w, uint32_t h, double size) {
    MosaicPlan plan;
    const int32_t a = std::clamp(roundedItem(size), 0, 2000);
    if (a <= 1 || w == 0 || h == 0)
        return plan;
    plan.drawn = true;
    plan.size = a;
    // Taking the remainder over two blocks puts a block boundary at the centre. For w = 100 and
    // size 12, 100 % 24 = 4 gives a margin of 2, then eight whole blocks and 2 pixels left.
    plan.marginX = static_cast<int32_t>(w % (2u * a)) / 2;
    plan.marginY = static_cast<int32_t>(h % (2u * a)) / 2;
    plan.rows = h / a + 2;
    // The two extra blocks cover both margins: 100 / 12 + 2 = 10 columns, reaching from -10 to
    // 110.
    plan.columns = w / a + 2;
    return plan;
}

ResizePlan planResize(uint32_t w, uint32_t h, double zoom, double x, double y, bool byPixels) {
    ResizePlan plan;
    if (w == 0 || h == 0)
        return plan;
    const double z = within(zoom, 0, 10000) / 100;
    double sx, sy;
    if (byPixels) {
        // The wanted pixel count becomes a factor of the source side, so the zoom still applies on
        // top of it.
        sx = static_cast<double>(roundedItem(within(x, 0, 10000))) / w;
        sy = static_cast<double>(roundedItem(within(y, 0, 10000))) / h;
    } else {
        sx = within(x, 0, 10000) / 100;
        sy = within(y, 0, 10000) / 100;
    }
    const double kx = z * sx, ky = z * sy;
    if (kx == 1 && ky == 1) {
        plan.unchanged = true;
        plan.width = w;
        plan.height = h;
        return plan;
    }
    if (!(kx > 0) || !(ky > 0))
        return plan;
    const auto side = [](double length) {
        return static_cast<uint32_t>(
            std::min(std::round(length), static_cast<double>(Media::kMaxTextureSide)));
    };
    // Halves round away from zero: 101 pixels at 50 percent are 50.5 and become 51.
    plan.width = side(w * kx);
    plan.height = side(h * ky);
    if (plan.width == 0 || plan.height == 0) {
        plan.width = plan.height = 0;
        return plan;
    }
    // Taken from the unrounded factors, so those 101 pixels keep a ratio of exactly 2 rather than
    // 101 / 51.
    plan.inverseRatio[0] = static_cast<float>(1 / kx);
    plan.inverseRatio[1] = static_cast<float>(1 / ky);
    return plan;
}

int32_t deinterlaceType(int32_t method) {
    return std::clamp(method, 0, 2);
}

} // namespace Effect
