#pragma once

// Layer compositing by blend mode on the CPU, as the layer shaders compute it: the reference the
// shader tests compare with and the benchmark's baseline.

#include <algorithm>
#include <array>
#include <cmath>

namespace BlendKit {

using Pixel = std::array<float, 4>;

inline Pixel scale(const Pixel& p, float k) {
    return {p[0] * k, p[1] * k, p[2] * k, p[3] * k};
}

inline std::array<float, 3> lumaWithChroma(const std::array<float, 3>& lumaOf,
                                           const std::array<float, 3>& chromaOf) {
    const float y = 0.299f * lumaOf[0] + 0.587f * lumaOf[1] + 0.114f * lumaOf[2];
    const float cb = -0.169f * chromaOf[0] - 0.331f * chromaOf[1] + 0.5f * chromaOf[2];
    const float cr = 0.5f * chromaOf[0] - 0.419f * chromaOf[1] - 0.081f * chromaOf[2];
    return {y + 1.402f * cr, y - 0.344f * cb - 0.714f * cr, y + 1.772f * cb};
}

// a x C / C.alpha; transparent where C.alpha is 0.
inline Pixel toAlpha(float a, const Pixel& c) {
    return c[3] > 0 ? scale(c, a / c[3]) : Pixel{0, 0, 0, 0};
}

// The shader's output for one pixel; `kept` where the shader discards (the target keeps its colour).
inline Pixel blendReference(const Pixel& S, const Pixel& D, int blend, float k, const Pixel& kept) {
    if (S[3] < 0.001f)
        return kept;
    const float sa = S[3], da = D[3];
    const Pixel sk = scale(S, k);
    switch (blend) {
    case 20:
        return toAlpha(std::min(sk[3] + da, 1.0f), {sk[0] + D[0], sk[1] + D[1], sk[2] + D[2], sk[3] + da});
    case 21: {
        const float keep = 1 - sk[3];
        return toAlpha(std::min(sk[3] + da, 1.0f),
                       {sk[0] + D[0] * keep, sk[1] + D[1] * keep, sk[2] + D[2] * keep, sk[3] + da * keep});
    }
    case 22:
        return toAlpha(std::max(da, sk[3]), {sk[0] + D[0], sk[1] + D[1], sk[2] + D[2], sk[3] + da});
    case 23:
        return da > 0 ? scale(D, std::max(da - sa * k, 0.0f) / da) : Pixel{0, 0, 0, 0};
    default:
        break;
    }
    if (blend < 1 || blend > 12)
        return sk;
    std::array<float, 3> c{}, s{S[0], S[1], S[2]}, d{D[0], D[1], D[2]}, dsa{};
    for (int i = 0; i < 3; ++i)
        dsa[i] = d[i] * sa;
    if (blend == 8)
        c = lumaWithChroma(s, dsa);
    if (blend == 9)
        c = lumaWithChroma(dsa, s);
    for (int i = 0; i < 3; ++i) {
        switch (blend) {
        case 1:
            c[i] = s[i] + dsa[i];
            break;
        case 2:
            c[i] = dsa[i] - s[i];
            break;
        case 3:
            c[i] = s[i] * d[i];
            break;
        case 4:
            c[i] = s[i] + d[i] * (sa - s[i]);
            break;
        case 5:
            c[i] = d[i] < 0.5f ? 2 * d[i] * s[i] : 2 * (s[i] + d[i] * (sa - s[i])) - sa;
            break;
        case 6:
            c[i] = std::max(s[i], dsa[i]);
            break;
        case 7:
            c[i] = std::min(s[i], dsa[i]);
            break;
        case 10:
            c[i] = std::min(sa, std::max(0.0f, s[i] + dsa[i] - sa));
            break;
        case 11:
            c[i] = std::min(sa, std::max(0.0f, 2 * s[i] + dsa[i] - sa));
            break;
        case 12:
            c[i] = std::abs(dsa[i] - s[i]);
            break;
        default:
            break;
        }
    }
    return scale(Pixel{c[0], c[1], c[2], sa}, k);
}

// A premultiplied source over a premultiplied destination.
inline Pixel over(const Pixel& source, const Pixel& destination) {
    Pixel out{};
    for (int c = 0; c < 4; ++c)
        out[c] = source[c] + destination[c] * (1 - source[3]);
    return out;
}

// One pixel of a frame drawn with depth and its work buffers: a fragment within one depth step in front
// of the stored surface fades in, translucent fragments gather in the transparency layer in depth order,
// and the layer resolves over the frame. Opaque fragments go over the frame (`composite`) or replace it.
struct DepthReference {
    Pixel frame{};
    bool composite = false;
    float depth = 0;
    Pixel transparent{};
    float transparentDepth = 0;

    Pixel onto(const Pixel& color) const { return composite ? over(color, frame) : color; }

    void draw(const Pixel& color, float z) {
        if (depth > 0) {
            const float edge = 51.2f / depth - 51.2f / z + 0.5f;
            if (edge <= 0)
                return;
            if (edge < 1) {
                frame = onto(scale(color, edge));
                return;
            }
        }
        if (color[3] < 0.99f) {
            if (color[3] < 0.001f)
                return;
            const Pixel old = transparent;
            if (z >= transparentDepth) {
                transparentDepth = z;
                for (int c = 0; c < 4; ++c)
                    transparent[c] = old[c] * (1 - color[3]) + color[c];
            } else {
                for (int c = 0; c < 4; ++c)
                    transparent[c] = color[c] * (1 - old[3]) + old[c];
            }
            return;
        }
        if (transparentDepth < z) {
            transparentDepth = z;
            transparent = {};
        }
        depth = z;
        frame = onto(color);
    }
    Pixel resolved() const { return transparentDepth > depth ? over(transparent, frame) : frame; }
};

} // namespace BlendKit
