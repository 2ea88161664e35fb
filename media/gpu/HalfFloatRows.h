#pragma once

// Rows of an image turned on the CPU into the render pixel format (RGBA half floats, premultiplied),
// with the same arithmetic as the upload shaders of ResourceConvert: a YUV source through its
// transform, 8-bit RGBA and BGRA premultiplied, BGRX opaque, 16-bit RGBA as it is. A frame's upload
// then writes its texture once instead of drawing it through a second one.
//
// Needs AVX2, FMA and F16C: halfFloatRowsAvailable() says whether this processor has them; without
// them nothing here may be called.
// Threads: any; nothing is shared.

#include "media/image/YuvTable.h"

#include <cstdint>

namespace Media {

class ImageBuffer;

bool halfFloatRowsAvailable();

// Whether halfFloatRows takes the format (R16G16B16A16_FLOAT itself needs no conversion).
bool halfFloatRowsConvert(uint32_t format);

// Rows [top, top + count) of the image's first `width` pixels into `out`, `width` * 4 half floats a
// row, tightly packed. `transform` is used for YUY2 and YC48 (R16G16B16A16_SNORM) sources.
void halfFloatRows(const ImageBuffer& image, uint32_t top, uint32_t count, uint32_t width,
                   const YUVformat::Transform& transform, uint16_t* out);

} // namespace Media
