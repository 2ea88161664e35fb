/*
 * Turns an image size and raw item values into the numbers the streak, border and lens blurs are
 * drawn with, keeping no state between calls. The radial, directional and lens planners first cap
 * the size to the largest texture and store it as the output size, so an early return with a
 * sample count or kernel of 0 still describes the unchanged image. Unless the size is kept they
 * then grow the output, cropped to the same limit. planRadialTable runs after planRadialBlur, for
 * the same image size, because it takes the centre and the sample count from that plan.
 */
#include "effect/filter/blur/StreakPlan.h"

#include "effect/filter/blur/BlurPlan.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Effect {

namespace {

constexpr int64_t kMaxSide = kMaxBlurSide;

// Not a number is 0; the rest within +-limit.
double bounded(double value, double limit) {
    // std::clamp hands NaN straight through, and converting NaN to an integer is undefined, so it
    // is caught first.
    return std::isnan(value) ? 0.0 : std::clamp(value, -limit, limit);
}

// Trims the growth before (-lo) and after (hi - side) until hi - lo fits the largest texture, the
// larger growth first; the image's own span stays.
void trimGrowth(int64_t& lo, int64_t& hi, int64_t side) {
    // Not negative, because callers cap `side` to kMaxSide beforehand.
    const int64_t allowed = kMaxSide - side;
    int64_t before = -lo, after = hi - side;
    if (before + after <= allowed)
        return;
    const int64_t smaller = std::min(before, after);
    // Trimming the larger growth alone is enough here: with 100 pixels allowed, growths of 30 and
    // 200 become 30 and 70.
    if (2 * smaller <= allowed) {
        (before <= after ? after : before) = allowed - smaller;
    } else {
        // Both growths exceed half the allowance, so they share it: 80 and 90 with 100 allowed
        // become 50 and 50. An odd pixel goes to the far side.
        before = allowed / 2;
        after = allowed - before;
    }
    lo = -before;
    hi = side + after;
}

} // namespace

RadialPlan planRadialBlur(uint32_t width, uint32_t height, float range, float x, float y, bool keepSize) {
    RadialPlan plan;
    const int64_t w = std::min<int64_t>(width, kMaxSide), h = std::min<int64_t>(height, kMaxSide);
    plan.width = static_cast<uint32_t>(w);
    plan.height = static_cast<uint32_t>(h);
    // Past 99 percent the bounds run away; the items stop at 80.
    const float r = static_cast<float>(bounded(range, 99));
    if (!(r > 0) || w == 0 || h == 0)
        return plan;
    const double cx = static_cast<double>(w) * 0.5 + bounded(x, 1.0e6);
    const double cy = static_cast<double>(h) * 0.5 + bounded(y, 1.0e6);
    // A pixel at distance d from the centre reads inwards to d x (1 - r/100), so the image's edge
    // is still reached from k times its own distance.
    const double k = 100.0 / (100.0 - r);
    // Positions past this are cropped anyway; the bound keeps the integer conversions defined.
    const auto edge = [](double v) { return static_cast<int64_t>(bounded(v, 1.0e9)); };
    // A 100 pixel side with a centred point and range 20 has k = 1.25 and spans -13 to 113. The
    // min and max against the image's own edges matter when the centre lies outside: the near edge
    // would otherwise move into the image and cut it.
    int64_t left = std::min<int64_t>(0, edge(cx - k * cx - 0.5));
    int64_t top = std::min<int64_t>(0, edge(cy - k * cy - 0.5));
    int64_t right = std::max<int64_t>(w, edge(cx - (cx - static_cast<double>(w)) * k + 0.5));
    int64_t bottom = std::max<int64_t>(h, edge(cy - (cy - static_cast<double>(h)) * k + 0.5));
    const int64_t gx = std::max(-left, right - w), gy = std::max(-top, bottom - h);
    const double diagonal =
        std::hypot(static_cast<double>(std::min(gx, w)), static_cast<double>(std::min(gy, h)));
    // The sample count follows the longest smear, about one per pixel of growth: 13 pixels on both
    // axes give a diagonal of 18.4 and so 18 samples.
    plan.samples = std::clamp(static_cast<int32_t>(diagonal), kMinRadialSamples, kMaxRadialSamples);
    plan.step = r * 0.01f / static_cast<float>(plan.samples);
    plan.centerX = static_cast<float>(cx);
    plan.centerY = static_cast<float>(cy);
    // The samples and step above come from the untrimmed growth, so a kept size smears exactly
    // like a grown one; only the corner, size and move stay at the image's own.
    if (keepSize)
        return plan;
    trimGrowth(left, right, w);
    trimGrowth(top, bottom, h);
    plan.left = static_cast<int32_t>(left);
    plan.top = static_cast<int32_t>(top);
    plan.width = static_cast<uint32_t>(right - left);
    plan.height = static_cast<uint32_t>(bottom - top);
    // Half the difference between the two growths, which is how far the output's middle lies from
    // the image's. Equal growth on both sides gives 0.
    plan.moveX = static_cast<float>(right - w + left) * 0.5f;
    plan.moveY = static_cast<float>(bottom - h + top) * 0.5f;
    return plan;
}

RadialTable planRadialTable(uint32_t width, uint32_t height, const RadialPlan& plan) {
    RadialTable table;
    const double w = static_cast<double>(std::min<int64_t>(width, kMaxSide)),
                 h = static_cast<double>(std::min<int64_t>(height, kMaxSide));
    if (plan.samples < kTableRadialSamples || w == 0 || h == 0)
        return table;
    const double cx = plan.centerX, cy = plan.centerY;
    // Clamping the centre into the image gives the image point nearest to it, so rMin is 0 for a
    // centre inside.
    const double rMin = std::hypot(cx - std::clamp(cx, 0.0, w), cy - std::clamp(cy, 0.0, h));
    const double cornersX[4] = {0, w, 0, w}, cornersY[4] = {0, 0, h, h};
    double rMax = 0;
    for (int i = 0; i < 4; ++i)
        rMax = std::max(rMax, std::hypot(cornersX[i] - cx, cornersY[i] - cy));
    // Within a pixel of the image every direction may meet it; further out only the sector the
    // image fills, around the direction of its middle, with two empty rays on each side.
    table.fullTurn = rMin < 1;
    double low = -std::numbers::pi, span = 2 * std::numbers::pi;
    uint32_t margin = 0;
    if (!table.fullTurn) {
        const double ax = w * 0.5 - cx, ay = h * 0.5 - cy, norm = std::hypot(ax, ay);
        table.axisX = static_cast<float>(ax / norm);
        table.axisY = static_cast<float>(ay / norm);
        double high = -std::numbers::pi;
        low = std::numbers::pi;
        for (int i = 0; i < 4; ++i) {
            const double vx = cornersX[i] - cx, vy = cornersY[i] - cy;
            // The signed angle from the axis to the corner, by cross and dot product. Seen from
            // outside, the image spans less than half a turn around its middle, so these angles
            // cannot wrap at pi and a plain min and max bound the sector.
            const double angle = std::atan2(ax * vy - ay * vx, ax * vx + ay * vy);
            low = std::min(low, angle);
            high = std::max(high, angle);
        }
        span = high - low;
        margin = 2;
    }
    // The finest grain that fits: rays per pixel of arc at the farthest corner, cell length.
    constexpr double kGrains[][2] = {{4, 0.25}, {2, 0.25}, {2, 0.5}, {1, 0.5}, {1, 1}, {0.5, 1}, {0.5, 2}};
    // Starts the rays one pixel nearer the centre than the image does, but not below 0.
    const double inner = std::max(0.0, rMin - 1);
    const double radial = rMax - inner;
    const auto fits = [](uint64_t angles, uint64_t cells) {
        return angles <= kMaxSide && 2 * cells <= kMaxSide && angles * cells <= kMaxRadialTableCells;
    };
    uint64_t angles = 0, cells = 0;
    double cellLength = 0;
    // For 1000 x 1000 with the centre in the middle, rMax is 707.1. The first two grains exceed
    // the cell limit; the third gives 8886 rays of 1416 cells, about 12.6 million, and is taken.
    for (const auto& grain : kGrains) {
        angles = static_cast<uint64_t>(std::ceil(span * rMax * grain[0])) + 2 * margin;
        cells = static_cast<uint64_t>(std::ceil(radial / grain[1])) + 1;
        cellLength = grain[1];
        if (fits(angles, cells))
            break;
    }
    if (!fits(angles, cells)) {
        // Even the coarsest grain is too big: the cells are capped first and stretched to cover
        // the whole radius, then the rays take what is left of the cell budget.
        cells = std::min<uint64_t>(cells, kMaxSide / 2);
        cellLength = radial / static_cast<double>(cells - 1);
        angles = std::min<uint64_t>({angles, kMaxSide, kMaxRadialTableCells / cells});
    }
    // Keeps at least one ray besides the margins, so the division for angleStep cannot be by 0.
    angles = std::max<uint64_t>(angles, 2 * margin + 1);
    table.used = true;
    table.angles = static_cast<uint32_t>(angles);
    table.cells = static_cast<uint32_t>(cells);
    table.angleStep = static_cast<float>(span / static_cast<double>(angles - 2 * margin));
    // Starts `margin` steps before the sector, so the empty rays lie outside it and ray number
    // `margin` is the first one within.
    table.angle0 = static_cast<float>(low - margin * static_cast<double>(table.angleStep));
    table.radius0 = static_cast<float>(inner);
    table.cellLength = static_cast<float>(cellLength);
    // Within a cell the integral is taken as linear, at most half a cell's worth off at each end:
    // lines of 64 cells and more keep that under 1/64 of a hard edge's step, and shorter ones are
    // summed texel by texel.
    table.nearLength = static_cast<float>(64 * cellLength);
    return table;
}

DirectionalPlan planDirectionalBlur(uint32_t width, uint32_t height, float range, float angle,
                                    bool keepSize) {
    DirectionalPlan plan;
    const int64_t w = std::min<int64_t>(width, kMaxSide), h = std::min<int64_t>(height, kMaxSide);
    plan.width = static_cast<uint32_t>(w);
    plan.height = static_cast<uint32_t>(h);
    const float r = static_cast<float>(bounded(range, 1.0e6));
    if (!(r > 0) || w == 0 || h == 0)
        return plan;
    const float theta = static_cast<float>(bounded(angle, 1.0e6)) * 0.017453292f;
    // Angle 0 gives (0, r) and 90 gives (-r, 0), to the left.
    const float dx = -std::sin(theta) * r, dy = std::cos(theta) * r;
    if (!keepSize) {
        const auto grown = [](int64_t side, float reach) {
            // The 0.001 is taken off before rounding up, so the tiny cosine left at 90 degrees
            // does not add a pixel on each side: range 20 at 90 degrees turns 100 x 50 into 140 x
            // 50.
            const double whole = std::ceil(static_cast<double>(std::abs(reach)) - 0.001);
            return static_cast<uint32_t>(std::min<double>(
                static_cast<double>(side) + 2 * std::max(whole, 0.0), static_cast<double>(kMaxSide)));
        };
        plan.width = grown(w, dx);
        plan.height = grown(h, dy);
    }
    // More samples than the image's diagonal are not taken, while the steps still cover the full
    // range: range 1000 over a 30 x 40 image gives 50 samples, 20 pixels apart.
    const double reach = std::min<double>(r, std::hypot(static_cast<double>(w), static_cast<double>(h)));
    plan.samples =
        std::clamp(static_cast<int32_t>(std::ceil(reach)), kMinDirectionalSamples, kMaxDirectionalSamples);
    plan.offsetX = (static_cast<float>(w) - static_cast<float>(plan.width)) * 0.5f;
    plan.offsetY = (static_cast<float>(h) - static_cast<float>(plan.height)) * 0.5f;
    plan.stepX = dx / static_cast<float>(plan.samples);
    plan.stepY = dy / static_cast<float>(plan.samples);
    return plan;
}

BorderPlan planBorderBlur(int32_t size, float aspect) {
    const AxisSizes sizes = splitAspect(std::min(size, kMaxBorderRange), aspect);
    BorderPlan plan;
    plan.rangeX = sizes.horizontal;
    plan.rangeY = sizes.vertical;
    // A box of radius n covers 2n + 1 texels: radius 2 divides by 5, and radius 0 leaves the value
    // as it is.
    plan.divideX = 1.0f / static_cast<float>(2 * plan.rangeX + 1);
    plan.divideY = 1.0f / static_cast<float>(2 * plan.rangeY + 1);
    return plan;
}

LensPlan planLensBlur(uint32_t width, uint32_t height, int32_t size, bool keepSize) {
    LensPlan plan;
    const int64_t w = std::min<int64_t>(width, kMaxSide), h = std::min<int64_t>(height, kMaxSide);
    plan.width = static_cast<uint32_t>(w);
    plan.height = static_cast<uint32_t>(h);
    if (size <= 0 || w == 0 || h == 0)
        return plan;
    // Past this every output is cropped to the largest texture anyway.
    const int64_t a = std::min<int64_t>(size, kMaxSide);
    if (!keepSize) {
        plan.width = static_cast<uint32_t>(std::min(w + 2 * a, kMaxSide));
        plan.height = static_cast<uint32_t>(std::min(h + 2 * a, kMaxSide));
    }
    // Odd, so the window has a middle texel: size 39 gives 79 and is loaded directly, size 40
    // gives 81 and is reduced.
    const int64_t e = 2 * a + 1;
    const double growX = static_cast<double>(w - plan.width) * 0.5,
                 growY = static_cast<double>(h - plan.height) * 0.5;
    if (e <= kMaxDirectLens) {
        plan.kernel = static_cast<int32_t>(e);
        plan.offsetX = static_cast<float>(growX - static_cast<double>(e) * 0.5);
        plan.offsetY = static_cast<float>(growY + static_cast<double>(e) * 0.5);
        return plan;
    }
    // This factor keeps the reduced kernel within kMaxDirectLens: size 100 gives e = 201, t = 3
    // and k = 68.
    const int64_t t = e / kMaxDirectLens + 1;
    const int64_t k = (t + e) / t;
    plan.reduced = true;
    plan.factor = static_cast<int32_t>(t);
    plan.kernel = static_cast<int32_t>(k);
    // Rounded up so the last partial block is kept: 100 pixels at factor 3 become 34, spanning
    // 102. The ratios, steps and offsets below divide by that span, not by the image's width,
    // which makes one step exactly one reduced texel.
    plan.reducedWidth = static_cast<uint32_t>((w + t - 1) / t);
    plan.reducedHeight = static_cast<uint32_t>((h + t - 1) / t);
    // Image pixels over the reduced image's span, which may reach past the image by less than t.
    const double spanX = static_cast<double>(t * plan.reducedWidth),
                 spanY = static_cast<double>(t * plan.reducedHeight);
    const double half = static_cast<double>(t) * 0.5;
    plan.ratioX = static_cast<float>(1 / spanX);
    plan.ratioY = static_cast<float>(1 / spanY);
    plan.stepX = static_cast<float>(static_cast<double>(t) / spanX);
    plan.stepY = static_cast<float>(static_cast<double>(t) / spanY);
    plan.offsetX = static_cast<float>((growX - static_cast<double>(k - 1) * half) / spanX);
    plan.offsetY = static_cast<float>((growY + static_cast<double>(k + 1) * half) / spanY);
    return plan;
}

} // namespace Effect
