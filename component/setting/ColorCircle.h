#pragma once

// The arithmetic of the colour window's circle: where the ring and the square lie in a box, the pixels
// of the hue ring and of the saturation-value square, which part a point is near and what a point of
// either part means. Pixels are premultiplied ARGB32 (cairo's native format), one row of c after the
// other. Plain functions: any thread; the window calls them on the main thread.

#include "core/Color.h"

#include <cstdint>
#include <span>

namespace Component {

struct CircleGeometry {
    int32_t c = 0;  // diameter of the circle box; 0: nothing drawn or hit
    int32_t r = 0;  // ring width
    int32_t q = 0;  // side of the square
    int32_t o = 0;  // the square's offset inside the box, in x and y
    int32_t x0 = 0; // the box's origin inside the control
    int32_t y0 = 0;
};

// The circle of a control of w x h pixels.
CircleGeometry circleGeometry(int32_t w, int32_t h);

// A base angle into 0..360: the menu's 0..360 stay, anything else is taken modulo one turn.
int32_t normalizeCircleAngle(int64_t angle);

// The ring's c x c pixels (transparent outside it) for the base angle in degrees.
void fillHueRing(std::span<uint32_t> pixels, const CircleGeometry& g, int32_t baseAngle);
// The square's q x q pixels at (o, o) for the hue in turns.
void fillValueSquare(std::span<uint32_t> pixels, const CircleGeometry& g, float hue);

// 0 none, 1 ring, 2 square for a point (x, y) of the control.
int32_t circleHitPart(const CircleGeometry& g, int32_t x, int32_t y);
// The hue in turns at a point of the control; none at the exact centre.
bool ringHueAt(const CircleGeometry& g, float x, float y, int32_t baseAngle, float& hue);
// Saturation and value in 0..1 at a point of the control, clamped to the square's edges.
void squareValueAt(const CircleGeometry& g, float x, float y, float& saturation, float& value);

} // namespace Component
