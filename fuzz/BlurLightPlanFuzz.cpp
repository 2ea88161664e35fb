// The radial, directional, lens and boundary blurs' plans and the light filters' from any image size and
// item values: sizes within the largest texture and holding the image, finite constants, radii within
// the largest texture, sample counts at their minimums or above and within the shaders' bounds.

#include "effect/filter/light/LightPlan.h"
#include "effect/filter/blur/StreakPlan.h"
#include "fuzz/FuzzRequire.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

using Fuzz::kMaxSide;
using Fuzz::require;

// The planned canvas is placed relative to the image: left and top are zero or negative, and the
// far edges must still reach the image's. An image 100 wide with left -20 and width 140 ends at
// 120, which covers it.
void checkRadial(const Effect::RadialPlan& plan, uint32_t width, uint32_t height, bool keep) {
    // Signed 64-bit sizes keep the sums with a negative left or top from wrapping.
    const int64_t w = std::min(width, kMaxSide), h = std::min(height, kMaxSide);
    require(plan.width <= kMaxSide && plan.height <= kMaxSide);
    require(plan.left <= 0 && plan.top <= 0);
    // The image itself is never cut.
    require(plan.left + static_cast<int64_t>(plan.width) >= w &&
            plan.top + static_cast<int64_t>(plan.height) >= h);
    // Zero samples stands for no blur; otherwise the count must lie between the two limits.
    require(plan.samples == 0 ||
            (plan.samples >= Effect::kMinRadialSamples && plan.samples <= Effect::kMaxRadialSamples));
    // The finite test matters for step because infinity would pass the comparison with zero.
    require(std::isfinite(plan.step) && plan.step >= 0 && std::isfinite(plan.centerX) &&
            std::isfinite(plan.centerY) && std::isfinite(plan.moveX) && std::isfinite(plan.moveY));
    // With the size kept, or nothing to blur, the canvas must be exactly the cropped image and
    // nothing may move.
    if (keep || plan.samples == 0)
        require(plan.left == 0 && plan.top == 0 && plan.width == w && plan.height == h && plan.moveX == 0 &&
                plan.moveY == 0);
}

// The canvas may only grow from the cropped image, and keep forbids even that. Offsets are zero or
// negative.
void checkDirectional(const Effect::DirectionalPlan& plan, uint32_t width, uint32_t height, bool keep) {
    const uint32_t w = std::min(width, kMaxSide), h = std::min(height, kMaxSide);
    require(plan.width <= kMaxSide && plan.height <= kMaxSide && plan.width >= w && plan.height >= h);
    require(!keep || (plan.width == w && plan.height == h));
    require(plan.samples == 0 || (plan.samples >= Effect::kMinDirectionalSamples &&
                                  plan.samples <= Effect::kMaxDirectionalSamples));
    require(std::isfinite(plan.offsetX) && std::isfinite(plan.offsetY) && plan.offsetX <= 0 &&
            plan.offsetY <= 0);
    require(std::isfinite(plan.stepX) && std::isfinite(plan.stepY));
}

// The kernel must be zero exactly when the size is not positive or the cropped image has an empty
// side, so a plan can neither skip a wanted blur nor run on nothing.
void checkLens(const Effect::LensPlan& plan, uint32_t width, uint32_t height, int32_t size, bool keep) {
    const uint32_t w = std::min(width, kMaxSide), h = std::min(height, kMaxSide);
    require(plan.width <= kMaxSide && plan.height <= kMaxSide && plan.width >= w && plan.height >= h);
    require(!keep || (plan.width == w && plan.height == h));
    require(plan.kernel >= 0 && plan.kernel <= Effect::kMaxDirectLens);
    require((plan.kernel == 0) == (size <= 0 || w == 0 || h == 0));
    // The reduced width must be the image width divided by the factor, rounded up: 101 at factor 4
    // gives 26, since 26 * 4 covers 101 and 25 * 4 does not. The products are 64-bit so they
    // cannot wrap. A plan that is not reduced has factor 1 and an odd kernel, which has a middle
    // sample.
    if (plan.reduced)
        require(plan.factor >= 2 && plan.reducedWidth >= 1 && plan.reducedHeight >= 1 &&
                static_cast<uint64_t>(plan.reducedWidth) * static_cast<uint32_t>(plan.factor) >= w &&
                static_cast<uint64_t>(plan.reducedWidth - 1) * static_cast<uint32_t>(plan.factor) < w);
    else
        require(plan.factor == 1 && (plan.kernel == 0 || plan.kernel % 2 == 1));
    for (float v : {plan.offsetX, plan.offsetY, plan.stepX, plan.stepY, plan.ratioX, plan.ratioY})
        require(std::isfinite(v));
}

// The divides must stay above zero and at most 1; a NaN fails these comparisons too, so no
// separate finite test is needed.
void checkBorder(const Effect::BorderPlan& plan) {
    require(plan.rangeX >= 0 && plan.rangeX <= Effect::kMaxBorderRange);
    require(plan.rangeY >= 0 && plan.rangeY <= Effect::kMaxBorderRange);
    require(plan.divideX > 0 && plan.divideX <= 1 && plan.divideY > 0 && plan.divideY <= 1);
}

// The first entry of radii must repeat the plan's radius, and each entry stays within the largest
// texture side.
void checkBloom(const Effect::BloomPlan& plan) {
    require(std::isfinite(plan.gain) && plan.gain >= 0 && std::isfinite(plan.threshold));
    require(plan.radius >= 0 && plan.radius <= static_cast<int32_t>(kMaxSide) && plan.radii[0] == plan.radius);
    for (int32_t r : plan.radii)
        require(r >= 0 && r <= static_cast<int32_t>(kMaxSide));
}

void checkGlow(const Effect::GlowPlan& plan, uint32_t width, uint32_t height) {
    require(std::isfinite(plan.gain) && plan.gain >= 0);
    // Checked before the loop below, which indexes streaks up to count.
    require(plan.count >= 0 && plan.count <= static_cast<int32_t>(plan.streaks.size()));
    // A halo and streaks exclude each other.
    require(!plan.halo || plan.count == 0);
    const uint32_t w = std::min(width, kMaxSide), h = std::min(height, kMaxSide);
    for (int32_t i = 0; i < plan.count; ++i) {
        const Effect::GlowStreak& streak = plan.streaks[static_cast<std::size_t>(i)];
        require(std::isfinite(streak.length) && streak.length >= 0 &&
                streak.length <= static_cast<float>(kMaxSide));
        require(std::isfinite(streak.angle) && streak.backRatio >= 0 && streak.backRatio <= 1);
        // The third argument comes out as kMaxSide for any w, while the height stays the image's.
        // Each streak's ray is planned from values already checked above.
        const Effect::RayPlan ray = Effect::planRay(w, h, std::min(w + 2 * kMaxSide, kMaxSide), h, streak);
        require(ray.samples == 0 ||
                (ray.samples >= Effect::kMinRaySamples && ray.samples <= Effect::kMaxRaySamples));
        require(std::isfinite(ray.offsetX) && std::isfinite(ray.offsetY) && std::isfinite(ray.stepX) &&
                std::isfinite(ray.stepY) && std::isfinite(ray.stepRatio));
    }
}

// Chains two plans: a radial blur at a fixed range of 75 gives the canvas size and the move, and
// the flash is placed from that size and the negated move.
void checkFlash(uint32_t width, uint32_t height, float x, float y, bool keep) {
    const Effect::RadialPlan plan = Effect::planRadialBlur(width, height, 75, x, y, keep);
    const Effect::FlashPlacement at = Effect::placeFlash(std::min(width, kMaxSide), std::min(height, kMaxSide),
                                                         plan.width, plan.height, -plan.moveX, -plan.moveY);
    // The image's corner inside the flash: zero or negative, within the largest texture.
    require(at.x <= 0 && at.y <= 0 && at.x >= -static_cast<int32_t>(kMaxSide) &&
            at.y >= -static_cast<int32_t>(kMaxSide));
}

} // namespace

// Eight 4-byte fields fill bytes 0 to 31 and the switches sit in byte 32, hence the minimum of 33.
// The fields are reused across the filters, so one input exercises every plan.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 33)
        return 0;
    uint32_t width, height;
    float range, x, y, angle, aspect;
    int32_t border;
    // Copying the bytes avoids unaligned reads and lets the floats take any bit pattern, NaN and
    // infinities included.
    std::memcpy(&width, data, 4);
    std::memcpy(&height, data + 4, 4);
    std::memcpy(&range, data + 8, 4);
    std::memcpy(&x, data + 12, 4);
    std::memcpy(&y, data + 16, 4);
    std::memcpy(&angle, data + 20, 4);
    std::memcpy(&aspect, data + 24, 4);
    std::memcpy(&border, data + 28, 4);
    const bool keep = (data[32] & 1) != 0;
    // Sizes past the texture limit matter only as far as they are cropped; keep most runs small.
    if ((data[32] & 2) == 0) {
        // The remainder is 0 to 4095, so empty images still occur; with bit 1 set the full 32-bit
        // size goes through.
        width %= 4096;
        height %= 4096;
    }
    // Planner and check both get the uncropped size; the check crops it to kMaxSide itself, so a
    // planner that forgets to crop is caught.
    checkRadial(Effect::planRadialBlur(width, height, range, x, y, keep), width, height, keep);
    checkDirectional(Effect::planDirectionalBlur(width, height, range, angle, keep), width, height, keep);
    // Here border is the lens size, and it may be zero or negative.
    checkLens(Effect::planLensBlur(width, height, border, keep), width, height, border, keep);
    checkBorder(Effect::planBorderBlur(border, aspect));
    checkBloom(Effect::planBloom(range, x, y, angle));
    checkFlash(width, height, x, y, keep);
    // The width doubles as a signed item value: 4294967295 arrives as -1, though only when the
    // sizes were not reduced above.
    checkGlow(Effect::planGlow(border, range, static_cast<int32_t>(width), aspect, angle), width, height);
    return 0;
}
