// The CPU side of the filters that draw frames, pictures and light, and of masks, in/out filters and
// motion blur (MaskWipeMotionFuzz.h), from any item values and image sizes: the first byte picks the
// filter, the rest are its inputs. No side past the largest texture,
// every constant finite, sample counts within their limit.

#include "effect/filter/FilterGeometry.h"
#include "fuzz/FuzzRequire.h"
#include "fuzz/MaskWipeMotionFuzz.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {

using Fuzz::kMaxSide;
using Fuzz::require;

bool finite(const float* values, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        if (!std::isfinite(values[i]))
            return false;
    return true;
}

// "枠線": a frame of a side below 1 draws nothing; otherwise the sides are cropped and the constants
// finite, the radius within half of each side.
void frameLine(Fuzz::Input& in) {
    const auto w = in.number<uint32_t>(), h = in.number<uint32_t>();
    const auto size = in.number<double>(), x = in.number<double>(), y = in.number<double>(),
               roundness = in.number<double>();
    const Effect::FrameLinePlan plan = Effect::planFrameLine(w, h, size, x, y, roundness);
    if (!plan.drawn) {
        require(plan.width == 0 && plan.height == 0);
        return;
    }
    require(plan.width >= 1 && plan.width <= kMaxSide && plan.height >= 1 && plan.height <= kMaxSide);
    const Effect::FrameLineConstants& c = plan.constants;
    require(finite(c.center, 2) && finite(c.offset, 2) && finite(c.dist, 2) && std::isfinite(c.radius) &&
            std::isfinite(c.len));
    require(c.radius >= 0 && c.len >= 0);
    require(c.radius <= c.center[0] + 0.5f && c.radius <= c.center[1] + 0.5f);
}

// "画像合成": a plan is finite with a known blend state; its grid holds 1 to 16 samples a side.
void composite(Fuzz::Input& in) {
    const auto zoom = in.number<double>();
    const auto pw = in.number<uint32_t>(), ph = in.number<uint32_t>(), w = in.number<uint32_t>(),
               h = in.number<uint32_t>();
    const auto x = in.number<double>(), y = in.number<double>();
    const auto mode = in.number<int32_t>();
    Effect::CompositeConstants constants{};
    if (!Effect::planComposite(zoom, pw, ph, w, h, x, y, mode, constants))
        return;
    require(finite(constants.scale, 2) && finite(constants.offset, 2));
    require(constants.scale[0] > 0 && constants.type == mode);
    require(Effect::compositeBlendState(mode) >= 0);
    const int32_t n = Effect::compositeSamples(constants.scale[0], constants.scale[1]);
    require(n >= 1 && n <= 16);
}

// "ライト": the range within half the largest texture, the buffers within it and grown by 2r where
// not cropped, every factor finite and not negative.
void light(Fuzz::Input& in) {
    const auto w = in.number<uint32_t>(), h = in.number<uint32_t>();
    const auto strength = in.number<double>(), spread = in.number<double>(), ratio = in.number<double>();
    const bool back = (in.number<uint8_t>() & 1) != 0;
    const Effect::LightPlan plan = Effect::planLight(w, h, strength, spread, ratio, back);
    require(plan.range >= 0 && plan.range <= static_cast<int32_t>(kMaxSide / 2));
    for (float f : {plan.innerDivide[0], plan.innerDivide[1], plan.outerDivide[0], plan.outerDivide[1]})
        require(std::isfinite(f) && f >= 0);
    if (!plan.outer)
        return;
    const uint64_t r2 = 2 * static_cast<uint64_t>(plan.range);
    require(plan.glowWidth == std::min<uint64_t>(w + r2, kMaxSide));
    require(plan.glowHeight == std::min<uint64_t>(h + r2, kMaxSide));
    require(plan.columnWidth == std::min<uint32_t>(w, kMaxSide) && plan.columnHeight == plan.glowHeight);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz::Input in(data, size);
    switch (in.number<uint8_t>()) {
    case 0:
        frameLine(in);
        break;
    case 1:
        composite(in);
        break;
    case 2:
        light(in);
        break;
    case 3:
        fuzzMaskWipeMotion(data + 1, size - 1);
        break;
    default:
        break;
    }
    return 0;
}
