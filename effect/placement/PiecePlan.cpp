/*
 * Works out where repeated tiles and cut pieces lie, and the canvas and texture coordinates for a
 * loop. Integer products are formed in 64 bits and only then held or capped, so large counts and
 * sides do not overflow on the way.
 */
#include "effect/placement/PiecePlan.h"

#include "effect/filter/FilterGeometry.h"
#include "media/gpu/GpuBuffer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Effect {

namespace {

// The lower bound is -kHeld, one above the smallest int32_t, so a held value can be negated
// without overflow.
constexpr int64_t kHeld = std::numeric_limits<int32_t>::max();

int32_t held(int64_t value) {
    return static_cast<int32_t>(std::clamp(value, -kHeld, kHeld));
}

// The fraction of offset / side in [0, 1); 0 for a value that is not finite.
float wrappedShift(double offset, uint32_t side) {
    if (!std::isfinite(offset) || side == 0)
        return 0;
    // Floor rather than truncation keeps negative offsets in range: -25 on a side of 100 gives
    // -0.25, floor -1, fraction 0.75.
    const double shift = std::clamp(offset, -10000.0, 10000.0) / side;
    // A fraction just below 1 rounds up to 1 as a float: that is a whole tile, so 0.
    const float fraction = static_cast<float>(shift - std::floor(shift));
    return fraction < 1.0f ? fraction : 0.0f;
}

} // namespace

int32_t gridCount(double value) {
    return std::clamp(roundedItem(value), 1, 100);
}

int32_t heldProduct(int32_t value, int32_t factor) {
    return held(int64_t{value} * factor);
}

int32_t heldSum(int32_t value, int32_t add) {
    return held(int64_t{value} + add);
}

LoopPlan planImageLoop(double across, double down, double offsetX, double offsetY, uint32_t width,
                       uint32_t height, bool individual) {
    LoopPlan plan;
    plan.across = gridCount(across);
    plan.down = gridCount(down);
    width = std::min(width, Media::kMaxTextureSide);
    height = std::min(height, Media::kMaxTextureSide);
    plan.shiftU = wrappedShift(offsetX, width);
    plan.shiftV = wrappedShift(offsetY, height);
    plan.width = width;
    plan.height = height;
    // A zero side has to leave here, before it becomes a divisor below.
    if (individual || width == 0 || height == 0)
        return plan;
    plan.width =
        static_cast<uint32_t>(std::min<uint64_t>(uint64_t{width} * plan.across, Media::kMaxTextureSide));
    plan.height =
        static_cast<uint32_t>(std::min<uint64_t>(uint64_t{height} * plan.down, Media::kMaxTextureSide));
    // Taken from the capped width: 200 pixels 3 times across give a canvas of 600 and a span of 3,
    // less if the cap cut the canvas.
    plan.spanU = static_cast<float>(plan.width) / static_cast<float>(width);
    plan.spanV = static_cast<float>(plan.height) / static_cast<float>(height);
    return plan;
}

float tileOffset(int32_t position, int32_t count, uint32_t side) {
    // Three tiles of 100 lie at -100, 0 and 100; two lie at -50 and 50.
    return (static_cast<float>(position) - static_cast<float>(count - 1) * 0.5f) * static_cast<float>(side);
}

PieceRect pieceRect(int32_t column, int32_t row, int32_t across, int32_t down, uint32_t width,
                    uint32_t height) {
    PieceRect rect;
    across = std::max(across, 1);
    down = std::max(down, 1);
    column = std::clamp(column, 0, across - 1);
    row = std::clamp(row, 0, down - 1);
    // One formula gives a piece's right edge and its neighbour's left edge, so no gap or overlap
    // arises: 10 pixels in 3 are cut at 0, 3, 6 and 10.
    const auto cut = [](int32_t i, int32_t n, uint32_t side) {
        return static_cast<uint32_t>(int64_t{i} * side / n);
    };
    rect.x0 = cut(column, across, width);
    rect.x1 = cut(column + 1, across, width);
    rect.y0 = cut(row, down, height);
    rect.y1 = cut(row + 1, down, height);
    // (x1 - x0 - W) / 2 + x0 in halves, so an odd piece of an odd image lands on the pixel grid.
    rect.centreX = static_cast<float>((int64_t{rect.x1} + rect.x0 - width) * 0.5);
    rect.centreY = static_cast<float>((int64_t{rect.y1} + rect.y0 - height) * 0.5);
    return rect;
}

} // namespace Effect
