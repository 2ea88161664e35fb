#pragma once

// What "モザイク", "リサイズ" and "インターレース解除" work out on the CPU before they draw: block
// margins and pass sizes, output sizes and ratios, from any item values. Pure functions for the fuzz
// target and the tests; sides stay at most Media::kMaxTextureSide and constants finite.

#include <cstdint>

namespace Effect {

struct MosaicPlan {
    // False: the image passes unchanged (a block of one pixel or less, an empty image).
    bool drawn = false;
    int32_t size = 0;
    // The margins that centre the block grid.
    int32_t marginX = 0, marginY = 0;
    // The column means (w x rows) and the block means (columns x rows), one extra block each side.
    uint32_t rows = 0, columns = 0;
};

// "サイズ" rounded, within 1..2000, on an image of w x h.
MosaicPlan planMosaic(uint32_t w, uint32_t h, double size);

struct ResizePlan {
    // Unchanged: the image itself goes on. Otherwise none when `width` or `height` is 0.
    bool unchanged = false;
    uint32_t width = 0, height = 0;
    // Source texels per target pixel.
    float inverseRatio[2] = {0, 0};
};

// "拡大率", "X", "Y" (percent, or pixels with `byPixels`) on an image of w x h; sizes past the
// largest texture are cropped.
ResizePlan planResize(uint32_t w, uint32_t h, double zoom, double x, double y, bool byPixels);

// "解除方法" within 0..2.
int32_t deinterlaceType(int32_t method);

} // namespace Effect
