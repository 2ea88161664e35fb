#pragma once

// The extra projection of a layer that is shifted on screen: applied after the view-projection of an
// object drawn without a camera, with the shift in whole pixels for the pixel-aligned paths.
//
// Threads: immutable once made; shared by every context that draws on the layer.

#include "media/gpu/Matrix4.h"

#include <cstdint>

namespace Media {

struct LayerMatrix {
    Matrix4 matrix{};
    int32_t offsetX = 0;
    int32_t offsetY = 0;
};

} // namespace Media
