#pragma once

// The passes of the separable box blur, worked out from the image size and the blur's size, aspect
// and mode before anything is drawn: each pass's axis, radius and output size. Every size is cropped
// to the largest texture and every radius to it, so no pass reads or writes past a buffer whatever the
// input. Which engine runs a pass is measured on the device (crossoverRadius).

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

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
    uint32_t width = 0; // of the result
    uint32_t height = 0;
};

// The largest texture side (Media::kMaxTextureSide): every size and radius is cropped to it.
inline constexpr uint32_t kMaxBlurSide = 16384;

// The engines of a pass: a draw that loads 2r + 1 texels per pixel, or the compute engine's running sum
// per row or column, whose cost does not grow with the radius. Measured: the faster one for the pass's
// radius on the device in use.
enum class BlurEngine : int32_t { Measured = 0, Draw = 1, Compute = 2 };

// A crossover radius that no pass reaches: the draw always.
inline constexpr int32_t kDrawAlways = std::numeric_limits<int32_t>::max();

// The smallest radius from which the running sum is faster than the draw, from one pass of each
// timed on the device: the draw at radius 1 and at `far` (its cost grows linearly with the radius),
// the running sum at any radius. 1 when the sum beats even radius 1; kDrawAlways when the draw does
// not grow or a time is not a number.
int32_t crossoverRadius(double draw1, double drawFar, int32_t far, double sum);

// The size classes of passes, each measured once: the binary order of each side of the output, and
// the axis.
inline constexpr std::size_t kBlurSizeClasses = 15 * 15 * 2;
std::size_t blurSizeClass(uint32_t width, uint32_t height, bool vertical);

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
