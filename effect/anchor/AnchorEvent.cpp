#include "effect/anchor/AnchorEvent.h"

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

// Gauss-Jordan with partial pivoting, in double: anchor transforms mix large pixel offsets with
// small perspective terms.
std::optional<Media::Matrix4> invert(const Media::Matrix4& m) {
    double a[4][8];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            a[r][c] = m[r * 4 + c];
            a[r][c + 4] = r == c ? 1.0 : 0.0;
        }
    for (int c = 0; c < 4; ++c) {
        int pivot = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::abs(a[r][c]) > std::abs(a[pivot][c]))
                pivot = r;
        if (!(std::abs(a[pivot][c]) > 1e-12))
            return std::nullopt;
        std::swap(a[c], a[pivot]);
        const double scale = 1.0 / a[c][c];
        for (double& value : a[c])
            value *= scale;
        for (int r = 0; r < 4; ++r) {
            if (r == c || a[r][c] == 0)
                continue;
            const double factor = a[r][c];
            for (int k = 0; k < 8; ++k)
                a[r][k] -= factor * a[c][k];
        }
    }
    Media::Matrix4 out{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[r * 4 + c] = static_cast<float>(a[r][c + 4]);
    return out;
}

} // namespace

Vector4 AnchorEvent::moveByScreenDelta(const Vector4& point, const Media::Matrix4& transform, float deltaX,
                                       float deltaY) const {
    const std::optional<Media::Matrix4> inverse = invert(transform);
    if (!inverse)
        return point;
    Vector4 q = transformRow(point, transform);
    const float w = std::max(std::abs(q[3]), 1.0f);
    q[0] += 2 * deltaX * w / static_cast<float>(std::max(1, displayWidth));
    q[1] += -2 * deltaY * w / static_cast<float>(std::max(1, displayHeight));
    return transformRow(q, *inverse);
}

} // namespace Anchor
