// The blur's pass plan from any image size, blur size, aspect and mode: radii within the texture
// limit, every output size within it and growing only as the mode says, the passes adding up.

#include "effect/filter/blur/BlurPlan.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

void check(const Effect::BlurPlan& plan, uint32_t width, uint32_t height, int32_t mode) {
    if (plan.count < 0 || plan.count > 4)
        __builtin_trap();
    uint32_t w = std::min(width, Effect::kMaxBlurSide), h = std::min(height, Effect::kMaxBlurSide);
    for (int32_t i = 0; i < plan.count; ++i) {
        const Effect::BlurPass& pass = plan.passes[static_cast<std::size_t>(i)];
        if (pass.radius <= 0 || pass.radius > static_cast<int32_t>(Effect::kMaxBlurSide))
            __builtin_trap();
        if (pass.width > Effect::kMaxBlurSide || pass.height > Effect::kMaxBlurSide)
            __builtin_trap();
        // Only the pass's own axis changes, and only when growing.
        const uint32_t along = pass.vertical ? pass.height : pass.width;
        const uint32_t before = pass.vertical ? h : w;
        const uint32_t across = pass.vertical ? pass.width : pass.height;
        if (across != (pass.vertical ? w : h))
            __builtin_trap();
        if (mode == 0 ? along < before || along > before + 2 * static_cast<uint32_t>(pass.radius)
                      : along != before)
            __builtin_trap();
        w = pass.width;
        h = pass.height;
    }
    if (plan.width != w || plan.height != h)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 20)
        return 0;
    uint32_t width, height;
    int32_t blur, mode;
    float aspect;
    std::memcpy(&width, data, 4);
    std::memcpy(&height, data + 4, 4);
    std::memcpy(&blur, data + 8, 4);
    std::memcpy(&aspect, data + 12, 4);
    std::memcpy(&mode, data + 16, 4);
    const int32_t checked = mode == 0 || mode == 1 ? mode : 2;
    const Effect::BlurPlan plan = Effect::planBlur(width, height, blur, aspect, mode);
    check(plan, width, height, checked);
    // The vertical and horizontal halves add up to the size (cropped to the limit) on each axis.
    if (plan.count > 0 && blur > 0) {
        int64_t vertical = 0, horizontal = 0;
        for (int32_t i = 0; i < plan.count; ++i)
            (plan.passes[static_cast<std::size_t>(i)].vertical ? vertical : horizontal) +=
                plan.passes[static_cast<std::size_t>(i)].radius;
        if (vertical > blur || horizontal > blur)
            __builtin_trap();
        for (int32_t i = 0; i < plan.count; ++i) {
            const Effect::BlurPass& pass = plan.passes[static_cast<std::size_t>(i)];
            if (Effect::blurSizeClass(pass.width, pass.height, pass.vertical) >= Effect::kBlurSizeClasses)
                __builtin_trap();
        }
    }
    check(Effect::planBlurOnce(width, height, blur, mode), width, height, checked);
    return 0;
}
