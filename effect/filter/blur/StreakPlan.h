#pragma once

// What the radial, directional, lens and boundary blurs draw, worked out on the CPU from the image size and
// the items before anything is drawn: output sizes and offsets, sample counts and steps, radii. Any
// value gives sizes within the largest texture, finite constants and sample counts the shaders accept.

#include <cstdint>

namespace Effect {

// "放射ブラー": every output pixel averages `samples` texels on the line from itself towards the
// centre, `step` of the way further each; output pixel v reads the image at v + (left, top).
struct RadialPlan {
    int32_t left = 0, top = 0;      // the output's corner in image pixels (0 or less)
    uint32_t width = 0, height = 0; // of the output
    int32_t samples = 0;            // 0: nothing to draw, the image passes
    float step = 0;
    float centerX = 0, centerY = 0; // in image pixels
    // How the caller's draw centre moves so the image's pixels stay where they were.
    float moveX = 0, moveY = 0;
};

// The fewest samples of a radial smear, and the most (the diagonal of the largest texture).
inline constexpr int32_t kMinRadialSamples = 10;
inline constexpr int32_t kMaxRadialSamples = 23171;

// `range` percent of the way towards the point (x, y) from the image's centre. Unless `keepSize` the
// output grows to hold the smear, each side cropped to the largest texture by trimming the larger
// growth first, so the image itself is never cut.
RadialPlan planRadialBlur(uint32_t width, uint32_t height, float range, float x, float y, bool keepSize);

// A long radial smear's table of integrals along rays around the centre (radialTable.cs.hlsl), read by
// radialBlurLong.ps.hlsl: `angles` rays, ray a at angle0 + (a + 0.5) x angleStep radians from the
// direction (axisX, axisY), each of `cells` cells of `cellLength` pixels from `radius0` outwards. Lines
// shorter than `nearLength` pixels are summed texel by texel.
struct RadialTable {
    bool used = false; // false: every pixel sums its samples one by one
    bool fullTurn = false;
    uint32_t angles = 0, cells = 0;
    float axisX = 1, axisY = 0;
    float angle0 = 0, angleStep = 0;
    float radius0 = 0, cellLength = 1;
    float nearLength = 0;
};

// Smears of at least this many samples read the table: a pixel costs a few loads whatever the length.
inline constexpr int32_t kTableRadialSamples = 128;
// The table's size in cells (16 bytes each).
inline constexpr uint64_t kMaxRadialTableCells = uint64_t{16} << 20;

// The table for `plan` over an image of width x height: finer for small images, coarser for large
// ones until it fits kMaxRadialTableCells and the largest texture (two texels per cell).
RadialTable planRadialTable(uint32_t width, uint32_t height, const RadialPlan& plan);

// "方向ブラー": output pixel v weighs texels at v + offset + i x step forwards and
// v + offset - i x step x stepRatio backwards, i < samples.
struct DirectionalPlan {
    uint32_t width = 0, height = 0;
    float offsetX = 0, offsetY = 0;
    float stepX = 0, stepY = 0;
    int32_t samples = 0; // 0: nothing to draw, the image passes
};

inline constexpr int32_t kMinDirectionalSamples = 5;
inline constexpr int32_t kMaxDirectionalSamples = 16384; // the streak shader's bound

// `range` pixels along `angle` degrees (0 points down the image). Unless `keepSize` each axis grows
// by the whole pixels the smear reaches past it; a reach of 1.0004 is 1 (single precision leaves a
// trace of the other axis at right angles).
DirectionalPlan planDirectionalBlur(uint32_t width, uint32_t height, float range, float angle, bool keepSize);

// "境界ぼかし": the fade's radii per axis and their box divisors.
struct BorderPlan {
    int32_t rangeX = 0, rangeY = 0;
    float divideX = 1, divideY = 1;
};

inline constexpr int32_t kMaxBorderRange = 16384;

BorderPlan planBorderBlur(int32_t size, float aspect);

// "レンズブラー": every output pixel weighs a kernel x kernel window of the image by the kernel figure's
// alpha. Up to a diameter of 80 the window is loaded texel by texel (output pixel v reads
// v + offset + (i, -1 - j)); past it the image is first reduced by `factor` and sampled filtered at
// v x ratio + offset + (i, -(j + 1)) x step, in the reduced image's normalised coordinates.
struct LensPlan {
    uint32_t width = 0, height = 0; // of the output
    int32_t kernel = 0;             // 0: nothing to draw, the image passes
    bool reduced = false;
    int32_t factor = 1;
    uint32_t reducedWidth = 0, reducedHeight = 0;
    float offsetX = 0, offsetY = 0;
    float stepX = 1, stepY = 1;
    float ratioX = 1, ratioY = 1;
};

// The widest kernel loaded texel by texel.
inline constexpr int32_t kMaxDirectLens = 80;

// A blur of `size` pixels around each pixel; unless `keepSize` the output grows by `size` on each side.
LensPlan planLensBlur(uint32_t width, uint32_t height, int32_t size, bool keepSize);

} // namespace Effect
