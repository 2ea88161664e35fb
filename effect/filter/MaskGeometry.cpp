// The mask's geometry alone: no device, no registry (the fuzz target links it by itself).

#include "effect/filter/MaskShape.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Effect {

int32_t maskSide(double size) {
    const double rounded = std::round(size);
    // The negated test also catches NaN, which must not reach the cast. 0.5 rounds to 1 and is
    // kept, 0.4 gives 0.
    if (!(rounded >= 1))
        return 0;
    return static_cast<int32_t>(std::min(rounded, 16384.0));
}

bool maskCoversNothing(int32_t side, double aspect, bool fitArea) {
    // At an aspect of 1 or -1 one side shrinks to nothing, and NaN fails both comparisons. With
    // fitArea the aspect plays no part.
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
        // A 200 x 50 mask with side 100 has scale 0.5 and becomes 100 x 25; an aspect of 0.5 then
        // halves the width to 50.
        const double scale = g.side / static_cast<double>(longer);
        width = g.shownWidth * scale;
        height = g.shownHeight * scale;
        if (g.aspect > 0)
            width *= 1 - g.aspect;
        else if (g.aspect < 0)
            height *= 1 + g.aspect;
    }
    // NaN fails here too, so the reciprocals below only see positive sizes.
    if (!(width > 0 && height > 0))
        return std::nullopt;
    const double angle = std::fmod(g.degrees, 360.0) * std::numbers::pi / 180;
    MaskPlacement placement{};
    // Added to a pixel position, this makes the mask's centre the origin: width 200 and x 10 give
    // -110, so pixel 110 maps to 0.
    placement.offset[0] = static_cast<float>(-g.width / 2 - g.x);
    placement.offset[1] = static_cast<float>(-g.height / 2 - g.y);
    placement.inverseSize[0] = static_cast<float>(1 / width);
    placement.inverseSize[1] = static_cast<float>(1 / height);
    placement.angleS = static_cast<float>(std::sin(angle));
    placement.angleC = static_cast<float>(std::cos(angle));
    return placement;
}

} // namespace Effect
