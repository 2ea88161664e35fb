/*
 * Plans box blurs by arithmetic alone and works out from timings where the running sum overtakes
 * the draw. Both planners crop the image in start and then append passes through addPass, which
 * keeps the plan's width and height as a running size. Each pass records that size as its own
 * output, so the order of the calls is the order of drawing, and the plan ends with the size of
 * the result.
 */
#include "effect/filter/blur/BlurPlan.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace Effect {

namespace {

constexpr int32_t kMaxRadius = static_cast<int32_t>(kMaxBlurSide);

BlurMode modeOf(int32_t mode) {
    return mode == 0 ? BlurMode::Expand : mode == 1 ? BlurMode::KeepTransparent : BlurMode::KeepClamp;
}

uint32_t grown(uint32_t side, int32_t radius) {
    // The sum is made in 64 bits so that it cannot wrap before the crop: 16000 + 2 x 300 = 16600
    // becomes 16384.
    const uint64_t size = static_cast<uint64_t>(side) + 2 * static_cast<uint64_t>(radius);
    return static_cast<uint32_t>(std::min<uint64_t>(size, kMaxBlurSide));
}

void addPass(BlurPlan& plan, bool vertical, int32_t radius, BlurMode mode) {
    // A dropped pass leaves the count and the size alone, so the passes stay contiguous.
    if (radius <= 0)
        return;
    radius = std::min(radius, kMaxRadius);
    if (mode == BlurMode::Expand)
        (vertical ? plan.height : plan.width) = grown(vertical ? plan.height : plan.width, radius);
    plan.passes[static_cast<std::size_t>(plan.count++)] = {vertical, radius, plan.width, plan.height};
}

BlurPlan start(uint32_t width, uint32_t height) {
    BlurPlan plan;
    plan.width = std::min(width, kMaxBlurSide);
    plan.height = std::min(height, kMaxBlurSide);
    return plan;
}

} // namespace

int32_t roundedBlurSize(double value) {
    const double rounded = std::round(value);
    if (!(rounded > 0))
        return 0;
    return static_cast<int32_t>(std::min(rounded, 1.0e6));
}

AxisSizes splitAspect(int32_t size, float aspect) {
    if (size <= 0)
        return {};
    // std::clamp hands NaN back unchanged, so it is replaced first. For size 10, an aspect of 0.25
    // leaves a vertical size of 7 (7.5 truncated).
    const float a = std::isnan(aspect) ? 0.0f : std::clamp(aspect, -1.0f, 1.0f);
    AxisSizes sizes{size, size};
    if (a > 0)
        sizes.vertical = std::max(0, static_cast<int32_t>((1 - a) * static_cast<float>(size)));
    else if (a < 0)
        sizes.horizontal = std::max(0, static_cast<int32_t>((1 + a) * static_cast<float>(size)));
    return sizes;
}

int32_t crossoverRadius(double draw1, double drawFar, int32_t far, double sum) {
    // The negated test catches NaN, and a far of 1 would divide by zero below.
    if (!(draw1 >= 0 && drawFar >= 0 && sum >= 0) || far <= 1)
        return kDrawAlways;
    if (sum <= draw1)
        return 1;
    // With draw1 2, drawFar 9 and far 8 each radius step costs 1; a sum of 4.5 gives 1 + ceil(2.5)
    // = 4.
    const double perRadius = (drawFar - draw1) / (far - 1);
    if (!(perRadius > 0))
        return kDrawAlways;
    const double radius = 1 + std::ceil((sum - draw1) / perRadius);
    // Compared as a double, since a huge quotient would not fit the cast.
    return radius > kMaxRadius ? kDrawAlways : static_cast<int32_t>(radius);
}

std::size_t blurSizeClass(uint32_t width, uint32_t height, bool vertical) {
    const auto order = [](uint32_t side) {
        return static_cast<std::size_t>(
            std::min(static_cast<int>(std::bit_width(std::max(side, 1u))) - 1, 14));
    };
    // 1920 x 1080 vertical has orders 10 and 10, so (150 + 10) * 2 + 1 = 321. The largest index is
    // 449, the last of the 450 classes.
    return (order(width) * 15 + order(height)) * 2 + (vertical ? 1 : 0);
}

BlurPlan planBlur(uint32_t width, uint32_t height, int32_t size, float aspect, int32_t mode) {
    BlurPlan plan = start(width, height);
    if (size <= 0)
        return plan;
    // Each axis is split into two passes, so twice the largest radius is the most they can use.
    const auto [horizontal, vertical] = splitAspect(std::min(size, 2 * kMaxRadius), aspect);
    const BlurMode m = modeOf(mode);
    // Size 5 gives radii 3 and 2. In Expand mode 100 x 50 becomes 100 x 56, 106 x 56, 106 x 60 and
    // 110 x 60. For size 1 the second halves are 0 and addPass drops them.
    addPass(plan, true, vertical - vertical / 2, m);
    addPass(plan, false, horizontal - horizontal / 2, m);
    addPass(plan, true, vertical / 2, m);
    addPass(plan, false, horizontal / 2, m);
    return plan;
}

BlurPlan planBlurOnce(uint32_t width, uint32_t height, int32_t size, int32_t mode) {
    BlurPlan plan = start(width, height);
    if (size <= 0)
        return plan;
    const BlurMode m = modeOf(mode);
    addPass(plan, true, size, m);
    addPass(plan, false, size, m);
    return plan;
}

} // namespace Effect
