// The distortion filters' sizes and constants alone: no device, no registry (the fuzz target links
// them by themselves).

#include "effect/filter/distortion/DistortionPlan.h"

#include "effect/filter/FilterGeometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Effect {

namespace {

// Turns item values and image sizes into output sizes and shader constants, with one independent
// function per filter. Each brings its item values into range first, through roundedItem or
// bounded, so the arithmetic after that can neither overflow nor divide by zero. No state is kept,
// so the functions can be called in any order. Where there is nothing to draw, the early return
// leaves the defaults (drawn false, side 0, sampleNum 0), which callers must check before using
// the constants.
constexpr int64_t kMaxSide = 16384;
constexpr double kPi = std::numbers::pi;

// A value within an item's range; not a number gives `otherwise`.
double bounded(double value, double low, double high, double otherwise = 0) {
    // std::clamp passes a NaN through, because every comparison with it is false, so it is tested
    // first. Infinities simply land on low or high.
    return std::isnan(value) ? otherwise : std::clamp(value, low, high);
}

// Sides arrive in 64 bits, so a sum is clamped before it is narrowed and cannot wrap to a small
// size.
uint32_t cropped(int64_t side) {
    return static_cast<uint32_t>(std::clamp<int64_t>(side, 0, kMaxSide));
}

// Unlike bounded, an infinite time becomes 0 rather than a limit.
double finiteSeconds(double seconds) {
    return std::isfinite(seconds) ? std::clamp(seconds, -1.0e9, 1.0e9) : 0.0;
}

} // namespace

// ---- "縁取り"

OutlinePlan planOutline(uint32_t w, uint32_t h, double size, double blur) {
    OutlinePlan plan;
    const int32_t a = std::clamp(roundedItem(size), 0, 500);
    if (a == 0 || w == 0 || h == 0)
        return plan;
    const int32_t b = std::clamp(roundedItem(blur), 0, 100);
    plan.drawn = true;
    plan.size = a;
    plan.width = cropped(int64_t{w} + 2 * a);
    plan.height = cropped(int64_t{h} + 2 * a);
    OutlineConstants& c = plan.constants;
    // The squared width of the soft edge plus one: range 20 with blur 50 gives 11, so 121. Blur 0
    // still leaves 1.
    const auto limitOf = [b](int32_t range) {
        const float soft = static_cast<float>(range * b) / 100 + 1;
        return soft * soft;
    };
    if (a <= kDirectOutline) {
        c.offset[0] = c.offset[1] = static_cast<float>(-a);
        c.range = a;
        c.inverseRange = 1.0f / static_cast<float>(a);
        c.limit = limitOf(a);
        return plan;
    }
    // The reduction that brings the range back to at most kDirectOutline: size 100 gives m = 3 and
    // o = 103 / 3 = 34, size 119 gives 3 and 40.
    const int32_t m = a / kDirectOutline + 1;
    const int32_t o = (a + m) / m;
    plan.reduced = true;
    plan.factor = m;
    c.range = o;
    c.inverseRange = 1.0f / static_cast<float>(o);
    c.ratio[0] = 1.0f / static_cast<float>(w);
    c.ratio[1] = 1.0f / static_cast<float>(h);
    // From here distances are fractions of the image. Size 100 reaches 104 pixels in 34 steps, and
    // the offset comes to -(100 + 104) pixels times the ratio.
    const float reach = static_cast<float>((m - 1) * 2 + a);
    for (int i = 0; i < 2; ++i) {
        c.step[i] = reach * c.ratio[i] / static_cast<float>(o);
        c.offset[i] = c.ratio[i] * static_cast<float>(-a) - static_cast<float>(o) * c.step[i];
    }
    c.limit = limitOf(o);
    return plan;
}

// ---- "ドロップシャドウ"

int32_t shadowShift(double value) {
    return std::clamp(roundedItem(value), -static_cast<int32_t>(kMaxSide), static_cast<int32_t>(kMaxSide));
}

// Relies on x and y limited by shadowShift, so that abs and negation cannot overflow. The output
// starts at whichever lies further left or up. With spread 5, x = 10 gives shadow offset -10 and
// image offset -5; x = -10 gives 0 and -15.
ShadowLayout layoutShadow(uint32_t sw, uint32_t sh, int32_t x, int32_t y, int32_t spread) {
    ShadowLayout layout;
    layout.width = cropped(int64_t{sw} + std::abs(x));
    layout.height = cropped(int64_t{sh} + std::abs(y));
    layout.shadowOffset[0] = x < 0 ? 0 : -x;
    layout.shadowOffset[1] = y < 0 ? 0 : -y;
    layout.imageOffset[0] = layout.shadowOffset[0] + x - spread;
    layout.imageOffset[1] = layout.shadowOffset[1] + y - spread;
    return layout;
}

// ---- "エッジ抽出" and "凸エッジ"

EdgeConstants planEdge(double threshold, double strength) {
    EdgeConstants c{};
    c.limit = static_cast<float>(bounded(threshold, -100, 100) * 0.01);
    c.ratio = static_cast<float>(bounded(strength, 0, 1000) * 0.01);
    return c;
}

BevelConstants planBevel(uint32_t w, uint32_t h, double width, double height, double angle) {
    BevelConstants c{};
    // Degrees to radians with the sign turned: 90 gives a step of about (-1, 0).
    const float theta = static_cast<float>(bounded(angle, -3600, 3600)) * -0.017453292f;
    c.step[0] = std::sin(theta);
    c.step[1] = std::cos(theta);
    // Half the shorter side caps the samples, so an image one pixel wide or high gets n = 0 and
    // passes unchanged.
    const int32_t n = std::min({std::clamp(roundedItem(width), 0, 100), static_cast<int32_t>(w / 2),
                                static_cast<int32_t>(h / 2)});
    if (n <= 0)
        return c;
    c.sampleNum = n;
    c.depth = static_cast<float>(bounded(height, 0, 3) * 0.5 / n);
    return c;
}

// ---- "ノイズ除去"

NoiseReductionConstants planNoiseReduction(double strength, double range, double threshold) {
    NoiseReductionConstants c{};
    c.range = std::clamp(roundedItem(range), 1, 8);
    // The strength is shared over the whole square window: range 2 and strength 50 give 0.5 / 25 =
    // 0.02.
    const double side = 2.0 * c.range + 1;
    c.level = static_cast<float>(bounded(strength, 0, 100) * 0.01 / (side * side));
    c.limit = static_cast<float>(bounded(threshold, 0, 200) / 512);
    return c;
}

// ---- "ディスプレイスメントマップ"

bool displacementLength(int32_t method, double moveX, double moveY, double zoom, double zoomAspect,
                        double turn, float (&len)[2]) {
    switch (method) {
    case 0:
        len[0] = static_cast<float>(bounded(moveX, -5000, 5000) * 2);
        len[1] = static_cast<float>(bounded(moveY, -5000, 5000) * 2);
        return true;
    case 1: {
        const double v = bounded(zoom, -5000, 5000) / 100, a = bounded(zoomAspect, -100, 100) / 100;
        // A positive aspect weakens the horizontal zoom only, a negative one the vertical only.
        const double g[2] = {a > 0 ? v * (1 - a) : v, a < 0 ? v * (1 + a) : v};
        // The two branches meet at 0 with the same slope. A gain of 1 gives -1 and a gain of -1
        // gives 2; large positive gains approach -2, and the divisor stays above 1.
        for (int i = 0; i < 2; ++i)
            len[i] = static_cast<float>(g[i] > 0 ? 2 / (g[i] + 1) - 2 : -2 * g[i]);
        return true;
    }
    case 2:
        len[0] = static_cast<float>(bounded(turn, -5000, 5000) / 100 * (-4 * kPi));
        len[1] = 0;
        return true;
    default:
        return false;
    }
}

// ---- "ラスター"

RasterPlan planRaster(uint32_t w, uint32_t h, double width, double height, double period, bool vertical,
                      bool random, bool filterObject, double seconds) {
    RasterPlan plan;
    const int32_t l = std::clamp(roundedItem(width), 0, 2000);
    const int32_t p = std::clamp(roundedItem(height), 0, 2000);
    if (l == 0 || p == 0 || w == 0 || h == 0)
        return plan;
    plan.drawn = true;
    // A filter object keeps its size, so the shader gets the amplitude as an offset only in that
    // case.
    const int64_t grow = filterObject ? 0 : 2 * l;
    plan.width = cropped(int64_t{w} + (vertical ? 0 : grow));
    plan.height = cropped(int64_t{h} + (vertical ? grow : 0));
    RasterConstants& c = plan.constants;
    c.type = random ? 1 : 0;
    c.offset = filterObject ? l : 0;
    c.length = static_cast<float>(l);
    c.PI2divideRange = static_cast<float>(2 * kPi / p);
    c.divideRange = 1.0f / static_cast<float>(p);
    const double across = vertical ? w : h;
    // At time 0 the middle of the image falls on a whole number of waves: across 250 and p 100
    // give 300 - 125 = 175, and 125 + 175 = 300. Each second then adds `period` waves.
    double cycle = finiteSeconds(seconds) * bounded(period, -40, 40) * p + p * (std::floor(across / p) + 1) -
                   across / 2;
    // Whole turns of every term (the quarter-speed base's 256 noise columns included) change nothing:
    // they are dropped so that the constant keeps its precision however long the object runs.
    const double turns = 1024.0 * p;
    cycle = std::fmod(cycle, turns);
    // fmod keeps the sign of its dividend. A negative cycle is lifted because rasterShift
    // truncates towards zero, which would pick the wrong noise column below 0.
    if (cycle < 0)
        cycle += turns;
    c.cycle = static_cast<float>(cycle);
    return plan;
}

// ---- "波紋" and "極座標変換"

RippleConstants planRipple(uint32_t w, uint32_t h, double x, double y, double width, double height,
                           double speed, int32_t count, int32_t interval, int32_t amplifier, double seconds) {
    RippleConstants c{};
    c.center[0] = static_cast<float>(w / 2.0 + bounded(x, -5000, 5000));
    c.center[1] = static_cast<float>(h / 2.0 + bounded(y, -5000, 5000));
    // The fallback of 1 for a NaN width keeps the divisor at 2 or more.
    c.multiply[0] = static_cast<float>(1 / (2 * bounded(width, 1, 400, 1)));
    c.multiply[1] = static_cast<float>(bounded(height, -400, 400) / 2);
    c.offset = static_cast<float>(finiteSeconds(seconds) * bounded(speed, -2000, 2000));
    // Count and amplifier are scaled by the same spacing: count 3 with interval 2 gives interval 3
    // and rippleNum 9. A count of 0 stays 0.
    c.interval = std::clamp(interval, 0, 100) + 1;
    c.rippleNum = std::clamp(count, 0, 100) * c.interval;
    c.amplifier = std::clamp(amplifier, -100, 100) * c.interval;
    return c;
}

PolarPlan planPolar(uint32_t w, uint32_t h, double centreWidth, double zoom, double rotation, double swirl) {
    PolarPlan plan;
    if (w == 0 || h == 0)
        return plan;
    const double e = bounded(centreWidth, 0, 2000);
    // At zoom 100 this is (w + h) / pi. The zoom's lower limit and the size check above keep it
    // positive, which the divisions by span and f need.
    const double span = bounded(zoom, 100, 800, 100) / 100 * (static_cast<double>(w) + h) / kPi;
    const double f = span + e;
    double turn = std::fmod(bounded(rotation, -3600, 3600), 360.0);
    if (turn < 0)
        turn += 360;
    PolarConstants& c = plan.constants;
    c.rsize = static_cast<float>(f);
    c.offset = static_cast<float>(e);
    c.pix = static_cast<float>(turn * 2 * kPi / 360 + 3.5 * kPi);
    // Swirl 1 makes one full turn over the span, not counting the centre width.
    const double pia = bounded(swirl, -8, 8) * 2 * kPi / span;
    c.pia = static_cast<float>(pia);
    // pia * w / (2 pi) is the columns shifted per unit of radius; the result is capped at the
    // image width.
    c.pio = static_cast<float>(std::min(std::abs(pia * w * 2 * std::numbers::sqrt2 / (2 * kPi)), static_cast<double>(w)));
    c.kx = static_cast<float>(w / (2 * kPi));
    c.ky = static_cast<float>((h + e) / f);
    // With f = 10000, whole is 20000 and side 16384, so the centre moves from 10000 to 8192.
    const int64_t whole = static_cast<int64_t>(std::ceil(2 * f));
    plan.side = cropped(whole);
    // A crop keeps the circle's middle: the centre moves with it.
    c.centre = static_cast<float>(f - static_cast<double>(whole - plan.side) / 2);
    return plan;
}

} // namespace Effect
