// The mask's geometry alone: no device, no registry (the fuzz target links it by itself).

#include "effect/filter/picture/MaskShape.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Effect {

int32_t maskSide(double size) {
    const double rounded = std::round(size);
    // The negated test is true for NaN as well, so NaN gives 0 and never reaches the cast, which
    // would be undefined for it. The upper limit is also applied before the cast, so infinity
    // becomes 16384.
    if (!(rounded >= 1))
        return 0;
    return static_cast<int32_t>(std::min(rounded, 16384.0));
}

bool maskCoversNothing(int32_t side, double aspect, bool fitArea) {
    // An aspect of 1 would multiply the width by 0 and one of -1 the height, see placeMask. A NaN
    // aspect fails both comparisons and so counts as covering nothing.
    return side < 1 || (!fitArea && !(aspect > -1 && aspect < 1));
}

std::optional<MaskPlacement> placeMask(const MaskGeometry& g) {
    // An empty mask would scale by a division by zero: it is no mask.
    const uint32_t longer = std::max(g.maskWidth, g.maskHeight);
    if (longer == 0 || g.shownWidth == 0 || g.shownHeight == 0)
        return std::nullopt;
    double width, height;
    if (g.fitArea) {
        width = g.width;
        height = g.height;
    } else {
        // The scale comes from the image before the blur but applies to the shown size, so a
        // blur's margin spreads outwards and the shape keeps its size. A 200 x 100 mask at side 50
        // has scale 0.25; grown to 240 x 140 it is placed at 60 x 35.
        const double scale = g.side / static_cast<double>(longer);
        width = g.shownWidth * scale;
        height = g.shownHeight * scale;
        // Aspect only narrows: 0.5 halves the width, -0.5 halves the height.
        if (g.aspect > 0)
            width *= 1 - g.aspect;
        else if (g.aspect < 0)
            height *= 1 + g.aspect;
    }
    if (!(width > 0 && height > 0))
        return std::nullopt;
    const double angle = std::fmod(g.degrees, 360.0) * std::numbers::pi / 180;
    MaskPlacement placement{};
    // Moves the origin from the area's corner to the mask's centre. With a width of 100 and x of
    // 10 the offset is -60, so area position 60 reads the middle of the mask.
    placement.offset[0] = static_cast<float>(-g.width / 2 - g.x);
    placement.offset[1] = static_cast<float>(-g.height / 2 - g.y);
    placement.inverseSize[0] = static_cast<float>(1 / width);
    placement.inverseSize[1] = static_cast<float>(1 / height);
    placement.angleS = static_cast<float>(std::sin(angle));
    placement.angleC = static_cast<float>(std::cos(angle));
    return placement;
}

Media::PixelRect maskBounds(const MaskPlacement& p, uint32_t maskWidth, uint32_t maskHeight, uint32_t width,
                            uint32_t height) {
    const Media::PixelRect area{0, 0, static_cast<int32_t>(std::min(width, 16384u)),
                                static_cast<int32_t>(std::min(height, 16384u))};
    const double inverseX = p.inverseSize[0], inverseY = p.inverseSize[1];
    // Values that cannot bound the mask give the whole area, which costs time but cuts nothing
    // off.
    if (!(inverseX > 0 && inverseY > 0) || maskWidth == 0 || maskHeight == 0 || !std::isfinite(p.offset[0]) ||
        !std::isfinite(p.offset[1]) || !std::isfinite(p.angleS) || !std::isfinite(p.angleC))
        return area;
    // Half the mask, a texel past its edge, in area pixels.
    const double halfX = (0.5 + 1.0 / maskWidth) / inverseX, halfY = (0.5 + 1.0 / maskHeight) / inverseY;
    const double s = p.angleS, c = p.angleC;
    double left = HUGE_VAL, top = HUGE_VAL, right = -HUGE_VAL, bottom = -HUGE_VAL;
    // The box around all four turned corners holds the whole mask at any angle.
    for (const double u : {-halfX, halfX})
        for (const double v : {-halfY, halfY}) {
            // The shader turns q by (c, s) into the mask; a corner turns back by the transpose.
            const double x = u * c - v * s - p.offset[0], y = u * s + v * c - p.offset[1];
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    // Clamping keeps far values within the cast's range, while -1 and limit + 1 still lie outside
    // the area, so a mask beyond an edge stays beyond it.
    const auto pixel = [](double v, int32_t limit) {
        return static_cast<int32_t>(std::clamp(v, -1.0, static_cast<double>(limit) + 1));
    };
    // Right and bottom are exclusive: edges at 10.3 and 20.2 become 9 and 23.
    const Media::PixelRect reach{
        pixel(std::floor(left) - 1, area.right), pixel(std::floor(top) - 1, area.bottom),
        pixel(std::ceil(right) + 2, area.right), pixel(std::ceil(bottom) + 2, area.bottom)};
    return reach.intersected(area);
}

} // namespace Effect
