#pragma once

// What "画像ループ" and "オブジェクト分割" work out on the CPU before they draw: grid counts, the loop's
// texture coordinates and canvas, the tiles' and pieces' places, and the sub-object index and count
// they hand on. Pure functions, so the fuzz target and the tests reach them without a device.
//
// Every side stays at most Media::kMaxTextureSide and every value is finite, whatever the items hold
// (a crafted file may hold values far outside an item's range).

#include <cstdint>

namespace Effect {

// A grid count from its item: nearest, halves away from zero, held to 1 .. 100.
int32_t gridCount(double value);

// The sub-object index or count after multiplying by a grid's cells, or after adding a cell's number:
// held at +-(2^31 - 1) (a grid inside a grid inside text multiplies by up to 10,000 at each level).
int32_t heldProduct(int32_t value, int32_t factor);
int32_t heldSum(int32_t value, int32_t add);

// "画像ループ" on a width x height image.
struct LoopPlan {
    int32_t across = 1, down = 1;
    // The offset in image widths and heights, its whole part dropped (the wrap repeats the image).
    float shiftU = 0, shiftV = 0;
    // Into one image: the canvas (cropped at the largest texture side) and the texture coordinates
    // spanned over it (the tiles stay 1:1 when the canvas is cropped). One tile: the image's size, 1.
    uint32_t width = 0, height = 0;
    float spanU = 1, spanV = 1;
};
LoopPlan planImageLoop(double across, double down, double offsetX, double offsetY, uint32_t width,
                       uint32_t height, bool individual);

// Where tile `position` of `count` along a side lies from the image's centre: (position - (count - 1)
// / 2) x side.
float tileOffset(int32_t position, int32_t count, uint32_t side);

// A piece of a width x height image cut into across x down: columns c W / n to (c + 1) W / n (integer,
// truncating), so the pieces tile the image and differ by at most one pixel; `centreX`, `centreY` the
// piece's centre from the image's centre. Empty (0 wide or high) when there are more pieces than pixels.
struct PieceRect {
    uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float centreX = 0, centreY = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
};
PieceRect pieceRect(int32_t column, int32_t row, int32_t across, int32_t down, uint32_t width,
                    uint32_t height);

} // namespace Effect
