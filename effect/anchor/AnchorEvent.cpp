/*
 * Turns a mouse step in pixels into a move in the creator's space: the point is projected, shifted
 * and brought back through the inverse matrix.
 */
#include "effect/anchor/AnchorEvent.h"

#include "effect/output/ObjectDrawing.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace Anchor {

namespace {

Vector4 transformRow(const Vector4& v, const Media::Matrix4& m) {
    Vector4 out{};
    for (int c = 0; c < 4; ++c)
        out[c] = v[0] * m[c] + v[1] * m[4 + c] + v[2] * m[8 + c] + v[3] * m[12 + c];
    return out;
}

} // namespace

Vector4 AnchorEvent::moveByScreenDelta(const Vector4& point, const Media::Matrix4& transform, float deltaX,
                                       float deltaY) const {
    const std::optional<Media::Matrix4> inverse = Effect::ObjectDrawing::inverse(transform);
    if (!inverse)
        return point;
    Vector4 q = transformRow(point, transform);
    const float w = std::max(std::abs(q[3]), 1.0f);
    // The factor w offsets the perspective division: with w 2 and a display 800 wide, 10 pixels
    // add 0.05.
    q[0] += 2 * deltaX * w / static_cast<float>(std::max(1, displayWidth));
    q[1] += -2 * deltaY * w / static_cast<float>(std::max(1, displayHeight));
    return transformRow(q, *inverse);
}

} // namespace Anchor
