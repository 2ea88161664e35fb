#pragma once

// The passes of the separable box blur, worked out from the image size and the blur's size, aspect
// and mode before anything is drawn: each pass's axis, radius and output size, and which engine
// runs them. Every size is cropped to the largest texture and every radius to it, so no pass reads
// or writes past a buffer whatever the input.

#include <array>
#include <cstdint>

namespace Effect {

// The mode argument of the blur operations.
enum class BlurMode : int32_t {
    Expand = 0,          // the image grows by the radius on each side; outside is transparent
    KeepTransparent = 1, // the size stays; outside is transparent
    KeepClamp = 2,       // the size stays; outside is the nearest edge pixel
};

struct BlurPass {
    bool vertical = false;
    int32_t radius = 0;
    uint32_t width = 0; // of the pass's output
    uint32_t height = 0;
};

struct BlurPlan {
    std::array<BlurPass, 4> passes{};
    int32_t count = 0;
    // The compute engine: a running sum per row or column, whose cost does not grow with the radius.
    bool compute = false;
    uint32_t width = 0; // of the result
    uint32_t height = 0;
};

// The largest texture side (Media::kMaxTextureSide): every size and radius is cropped to it.
inline constexpr uint32_t kMaxBlurSide = 16384;

// Totals of at least this (vertical plus horizontal) run on the compute engine.
inline constexpr int32_t kComputeBlurTotal = 32;

// An item's value as a blur size in pixels: halves away from zero, at most a million; anything that is
// not a finite number above 0 gives 0.
int32_t roundedBlurSize(double value);

// The sizes of the two axes for a blur of `size`: `aspect` in -1 to 1 shortens the vertical axis
// (above 0) or the horizontal one (below 0), each truncated toward zero; a value outside is taken as its
// limit, and one that is not a number as 0. A size below 0 gives 0.
struct AxisSizes {
    int32_t horizontal = 0;
    int32_t vertical = 0;
};
AxisSizes splitAspect(int32_t size, float aspect);

// Two passes per axis whose radii add up to the axis's size: vertical then horizontal with the larger
// halves, then with the smaller. `aspect` in -1 to 1 shortens the vertical axis (above 0) or the
// horizontal one (below 0); a value outside is taken as its limit, and one that is not a number as 0.
// A mode that is none of BlurMode's is taken as KeepClamp.
BlurPlan planBlur(uint32_t width, uint32_t height, int32_t size, float aspect, int32_t mode);
// One pass per axis of radius `size`, vertical first.
BlurPlan planBlurOnce(uint32_t width, uint32_t height, int32_t size, int32_t mode);

} // namespace Effect
