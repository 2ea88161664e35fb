/*
 * Turns item values and buffer sizes into the numbers the light filters draw with, without
 * touching the GPU. Inputs are made finite and clamped before they are converted or multiplied, so
 * odd item values still give usable plans. A glow takes two steps: planGlow lists the streaks of a
 * shape, and planRay then turns one streak into shader constants for a given pair of buffer sizes.
 */
#include "effect/filter/light/LightPlan.h"

#include "effect/filter/blur/BlurPlan.h"

#include <algorithm>
#include <cmath>

namespace Effect {

namespace {

// A finite value, else `fallback`.
double finite(double value, double fallback) {
    return std::isfinite(value) ? value : fallback;
}

// A strength or threshold in percent, far past what the items allow but within single precision.
double percent(double value) {
    return std::clamp(finite(value, 0), -1.0e6, 1.0e6);
}

// Halves away from zero, within the largest texture's offsets.
int32_t roundedOffset(double value) {
    const double limit = 2.0 * kMaxBlurSide;
    // The clamp must come before the cast, as converting a double outside the integer's range is
    // undefined.
    return static_cast<int32_t>(std::round(std::clamp(finite(value, 0), -limit, limit)));
}

} // namespace

BloomPlan planBloom(double strength, double spread, double threshold, double spreadSpeed) {
    BloomPlan plan;
    const double f = std::max(percent(strength), 0.0) * 0.01;
    // Above 100 percent the gain climbs three times as fast, and both branches meet at 1. A
    // strength of 40 gives 0.4 x 1.25 = 0.5, and 150 gives (4.5 - 2) x 1.25 = 3.125.
    plan.gain = static_cast<float>((f <= 1 ? f : 3 * f - 2) * 1.25);
    plan.threshold = static_cast<float>(percent(threshold) * 0.01);
    plan.radius = std::min(roundedBlurSize(spread), static_cast<int32_t>(kMaxBlurSide));
    // Each radius a share of the one before; above 50 they grow, each within the largest texture.
    const int64_t e = std::lround(std::clamp(finite(spreadSpeed, 0), -50.0, 1000.0)) + 50;
    int64_t r = plan.radius;
    // A speed of 25 makes e 75, so a radius of 100 gives 100, 75, 56 and 42, each division
    // dropping its fraction. A speed of -50 leaves only the first radius above 0.
    for (int32_t& radius : plan.radii) {
        radius = static_cast<int32_t>(r);
        r = std::min<int64_t>(e * r / 100, kMaxBlurSide);
    }
    return plan;
}

GlowPlan planGlow(int32_t shape, double strength, int32_t radius, double ratio, double angle) {
    GlowPlan plan;
    plan.halo = shape < 1 || shape > 6;
    plan.gain = static_cast<float>(std::max(percent(strength), 0.0) * 0.01 * 32 * (plan.halo ? 4 : 1));
    if (plan.halo)
        return plan;
    const float k = static_cast<float>(std::clamp(radius, 0, static_cast<int32_t>(kMaxBlurSide)));
    const float m = static_cast<float>(std::clamp(finite(ratio, 0) * 0.01, 0.0, 1.0));
    // The secondary length: at a ratio of 0 it is 0, and planRay then gives such a streak no
    // samples.
    const float n = m * k;
    // Past a turn the angle only loses precision.
    const float o = static_cast<float>(std::fmod(finite(angle, 0), 360.0));
    const auto add = [&](float length, float back, float degrees) {
        plan.streaks[static_cast<std::size_t>(plan.count++)] = {length, back, o + degrees};
    };
    // A back ratio of 1 makes a streak reach equally far both ways, so the even shapes need one
    // streak per pair of rays. Shapes 2 and 4 have rays with no opposite partner and pass the
    // ratio as the back reach instead. No shape adds more than the six streaks the array holds.
    switch (shape) {
    case 1:
        add(k, 1, 0), add(n, 1, 90);
        break;
    case 2:
        for (float d : {0.0f, 120.0f, -120.0f})
            add(k, m, d);
        break;
    case 3:
        add(k, 1, 0), add(n, 1, 45), add(k, 1, 90), add(n, 1, -45);
        break;
    case 4:
        for (float d : {0.0f, 72.0f, 144.0f, 216.0f, 288.0f})
            add(k, m, d);
        break;
    case 5:
        for (int32_t i = 0; i < 6; ++i)
            add(i % 2 == 0 ? k : n, 1, 30.0f * static_cast<float>(i));
        break;
    default:
        add(n, 1, 90);
        break;
    }
    return plan;
}

RayPlan planRay(uint32_t lightWidth, uint32_t lightHeight, uint32_t targetWidth, uint32_t targetHeight,
                const GlowStreak& streak) {
    RayPlan plan;
    const float length = streak.length;
    // Written as a negated test so that NaN is refused too; the plan then keeps its 0 samples.
    if (!(length > 0) || !std::isfinite(length))
        return plan;
    const float theta = (std::isfinite(streak.angle) ? streak.angle : 0.0f) * 0.017453292f;
    const double diagonal = std::hypot(static_cast<double>(lightWidth), static_cast<double>(lightHeight));
    // About one sample a pixel, but no more than the light's diagonal. For a light of 300 x 400, a
    // length of 200 takes 200 samples one pixel apart, and a length of 2000 takes 500 samples four
    // pixels apart.
    const double reach = std::ceil(std::min(diagonal, static_cast<double>(length)));
    plan.samples = static_cast<int32_t>(std::clamp(reach, double{kMinRaySamples}, double{kMaxRaySamples}));
    const float n = static_cast<float>(plan.samples);
    plan.offsetX = (static_cast<float>(lightWidth) - static_cast<float>(targetWidth)) * 0.5f;
    plan.offsetY = (static_cast<float>(lightHeight) - static_cast<float>(targetHeight)) * 0.5f;
    plan.stepX = -std::sin(theta) * length / n;
    plan.stepY = std::cos(theta) * length / n;
    plan.stepRatio = std::isfinite(streak.backRatio) ? streak.backRatio : 1.0f;
    return plan;
}

FlashPlacement placeFlash(uint32_t width, uint32_t height, uint32_t flashWidth, uint32_t flashHeight,
                          float shiftX, float shiftY) {
    // An image 100 wide in a flash 300 wide, with a shift of 10, gives -100 - 10 = -110: the image
    // starts at flash pixel 110.
    const double gx = (static_cast<double>(width) - flashWidth) * 0.5 - static_cast<double>(shiftX);
    const double gy = (static_cast<double>(height) - flashHeight) * 0.5 - static_cast<double>(shiftY);
    return {roundedOffset(gx), roundedOffset(gy)};
}

} // namespace Effect
