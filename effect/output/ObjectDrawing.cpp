#include "effect/output/ObjectDrawing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>

namespace Effect::ObjectDrawing {

namespace {

using Vec3 = std::array<float, 3>;

Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
float dot(const Vec3& a, const Vec3& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
float length(const Vec3& a) {
    return std::sqrt(dot(a, a));
}
Vec3 scaled(const Vec3& a, float k) {
    return {a[0] * k, a[1] * k, a[2] * k};
}

// A unit vector at right angles to `a` (non-zero).
Vec3 perpendicular(const Vec3& a) {
    const Vec3 axis = std::abs(a[0]) <= std::abs(a[1]) && std::abs(a[0]) <= std::abs(a[2]) ? Vec3{1, 0, 0}
                      : std::abs(a[1]) <= std::abs(a[2])                                   ? Vec3{0, 1, 0}
                                                                                           : Vec3{0, 0, 1};
    const Vec3 p = cross(a, axis);
    return scaled(p, 1 / length(p));
}

// Per-context textures, kept while the context lives.
struct Kept {
    std::unique_ptr<Media::ResourceBuffer> empty;
    // One destination copy per pixel format, grown to the largest target it served.
    std::vector<std::unique_ptr<Media::ResourceBuffer>> copies;
};

Kept& kept(Media::Direct3DService& device) {
    static const char key = 0;
    std::shared_ptr<void>& slot = device.contextScratch(&key);
    if (!slot)
        slot = std::make_shared<Kept>();
    return *static_cast<Kept*>(slot.get());
}

Media::ResourceBuffer& destinationCopy(Media::Direct3DService& device, uint32_t format, uint32_t width,
                                       uint32_t height) {
    std::vector<std::unique_ptr<Media::ResourceBuffer>>& copies = kept(device).copies;
    for (std::unique_ptr<Media::ResourceBuffer>& copy : copies) {
        if (copy->getFormat() != format)
            continue;
        if (copy->getWidth() < width || copy->getHeight() < height)
            copy = std::make_unique<Media::ResourceBuffer>(std::max(width, copy->getWidth()),
                                                           std::max(height, copy->getHeight()), format);
        return *copy;
    }
    copies.push_back(std::make_unique<Media::ResourceBuffer>(width, height, format));
    return *copies.back();
}

template <class V>
bool vertexBounds(const Media::VertexList& list, const Matrix4& m, float& minX, float& minY, float& maxX,
                  float& maxY) {
    const auto* typed = dynamic_cast<const Media::VertexListTemplate<V>*>(&list);
    if (typed == nullptr)
        return false;
    for (const V& v : typed->vertices) {
        const float x = v.x * m[0] + v.y * m[4] + v.z * m[8] + m[12];
        const float y = v.x * m[1] + v.y * m[5] + v.z * m[9] + m[13];
        const float w = v.x * m[3] + v.y * m[7] + v.z * m[11] + m[15];
        if (!(w > 1e-6f))
            return false;
        minX = std::min(minX, x / w);
        maxX = std::max(maxX, x / w);
        minY = std::min(minY, y / w);
        maxY = std::max(maxY, y / w);
    }
    return true;
}

PixelRect listBounds(const Media::VertexList& vertices, const Matrix4& wvp, uint32_t width, uint32_t height) {
    const PixelRect whole{0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
    float minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    const bool known = vertexBounds<Media::XYZ_UV>(vertices, wvp, minX, minY, maxX, maxY) ||
                       vertexBounds<Media::XYZ_UV_NORM>(vertices, wvp, minX, minY, maxX, maxY) ||
                       vertexBounds<Media::XYZ_COL>(vertices, wvp, minX, minY, maxX, maxY) ||
                       vertexBounds<Media::XYZ_COL_NORM>(vertices, wvp, minX, minY, maxX, maxY);
    if (!known || !std::isfinite(minX) || !std::isfinite(minY) || !std::isfinite(maxX) ||
        !std::isfinite(maxY))
        return whole;
    // Clip y = +1 is row 0.
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    const float left = std::floor((minX + 1) * 0.5f * w) - 1, right = std::ceil((maxX + 1) * 0.5f * w) + 1;
    const float top = std::floor((1 - maxY) * 0.5f * h) - 1, bottom = std::ceil((1 - minY) * 0.5f * h) + 1;
    PixelRect rect;
    rect.left = static_cast<int32_t>(std::clamp(left, 0.0f, w));
    rect.right = static_cast<int32_t>(std::clamp(right, 0.0f, w));
    rect.top = static_cast<int32_t>(std::clamp(top, 0.0f, h));
    rect.bottom = static_cast<int32_t>(std::clamp(bottom, 0.0f, h));
    return rect;
}

// What screenBounds and listTakesSingleSample work out from every vertex of a long list, remembered per
// thread for the last few lists: a kept model of 100,000 triangles drawn unchanged frame after frame
// would otherwise be gone through twice a frame. A list is known as its kept GPU vertices know it (address,
// revision, vertex storage and size) and also by its first and last vertices, which a new list at a freed
// address would have to repeat as well.
struct ListQuestion {
    const Media::VertexList* list = nullptr;
    uint64_t revision = 0;
    const void* data = nullptr;
    std::size_t bytes = 0;
    std::array<float, 20> ends{};
    Matrix4 matrix{};
    float imageWidth = 0, imageHeight = 0; // negative: the bounds are asked
    uint32_t width = 0, height = 0;
    bool operator==(const ListQuestion&) const = default;
};

template <class V> bool describeList(const Media::VertexList& list, ListQuestion& question) {
    static_assert(sizeof(V) <= sizeof(float) * 10);
    const auto* typed = dynamic_cast<const Media::VertexListTemplate<V>*>(&list);
    if (typed == nullptr)
        return false;
    question.data = typed->vertices.data();
    question.bytes = typed->vertices.size() * sizeof(V);
    if (!typed->vertices.empty()) {
        std::memcpy(question.ends.data(), &typed->vertices.front(), sizeof(V));
        std::memcpy(question.ends.data() + 10, &typed->vertices.back(), sizeof(V));
    }
    return true;
}

// Shorter lists are gone through again: cheaper than keeping them.
constexpr std::size_t kRememberedListBytes = 1024 * sizeof(Media::XYZ_UV);

struct ListAnswer {
    ListQuestion question;
    PixelRect bounds;
    bool singleSample = false;
};

// Null when the list is not worth remembering; otherwise its entry, `known` when it holds the answer.
ListAnswer* rememberedAnswer(const Media::VertexList& list, const Matrix4& m, float imageWidth, float imageHeight,
                             uint32_t width, uint32_t height, bool& known) {
    ListQuestion question;
    if (!describeList<Media::XYZ_UV>(list, question) && !describeList<Media::XYZ_UV_NORM>(list, question) &&
        !describeList<Media::XYZ_COL>(list, question) && !describeList<Media::XYZ_COL_NORM>(list, question))
        return nullptr;
    if (question.bytes < kRememberedListBytes)
        return nullptr;
    question.list = &list;
    question.revision = list.revision();
    question.matrix = m;
    question.imageWidth = imageWidth;
    question.imageHeight = imageHeight;
    question.width = width;
    question.height = height;
    thread_local std::array<ListAnswer, 4> answers;
    thread_local std::size_t next = 0;
    for (ListAnswer& answer : answers)
        if (answer.question == question) {
            known = true;
            return &answer;
        }
    ListAnswer& answer = answers[next];
    next = (next + 1) % answers.size();
    answer.question = question;
    known = false;
    return &answer;
}

} // namespace

Matrix4 identity() {
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

Matrix4 multiply(const Matrix4& a, const Matrix4& b) {
    Matrix4 r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r[i * 4 + j] = a[i * 4] * b[j] + a[i * 4 + 1] * b[4 + j] + a[i * 4 + 2] * b[8 + j] +
                           a[i * 4 + 3] * b[12 + j];
    return r;
}

Matrix4 transposed(const Matrix4& m) {
    Matrix4 r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r[j * 4 + i] = m[i * 4 + j];
    return r;
}

bool allFinite(const Matrix4& m) {
    return std::all_of(m.begin(), m.end(), [](float v) { return std::isfinite(v); });
}

Matrix4 normalInverse(const Matrix4& world) {
    // Rows are the images of the axes; a flattened axis has a (near) zero row. It is replaced by a
    // tiny row at right angles to the others, which is where the row tends as its scale goes to zero.
    std::array<Vec3, 3> r{};
    float largest = 0;
    for (int i = 0; i < 3; ++i) {
        r[i] = {world[i * 4], world[i * 4 + 1], world[i * 4 + 2]};
        largest = std::max(largest, length(r[i]));
    }
    if (!(largest > 0) || !std::isfinite(largest))
        return identity();
    const float small = largest * 1e-6f;
    bool replaced[3] = {};
    int zero = 0;
    for (int i = 0; i < 3; ++i) {
        if (length(r[i]) <= small) {
            replaced[i] = true;
            ++zero;
        }
    }
    for (int i = 0; i < 3 && zero > 0; ++i) {
        if (!replaced[i])
            continue;
        const Vec3& a = r[(i + 1) % 3];
        const Vec3& b = r[(i + 2) % 3];
        const float la = length(a), lb = length(b);
        Vec3 direction = cross(a, b);
        if (!(length(direction) > 1e-6f * la * lb)) {
            // The others are parallel or one of them is flattened too: any direction across the
            // remaining one will do.
            const Vec3& longer = la >= lb ? a : b;
            direction = std::max(la, lb) > 0 ? perpendicular(longer) : Vec3{0, 0, 0};
        }
        const float n = length(direction);
        if (n > 0)
            r[i] = scaled(direction, small / n);
    }
    float det = dot(r[0], cross(r[1], r[2]));
    if (zero > 0 && det < 0) {
        for (int i = 0; i < 3; ++i) {
            if (replaced[i]) {
                r[i] = scaled(r[i], -1);
                break;
            }
        }
        det = -det;
    }
    if (!(std::abs(det) > 0))
        return identity();
    // The inverse's columns are the cross products of the rows over the determinant.
    const Vec3 c0 = scaled(cross(r[1], r[2]), 1 / det);
    const Vec3 c1 = scaled(cross(r[2], r[0]), 1 / det);
    const Vec3 c2 = scaled(cross(r[0], r[1]), 1 / det);
    Matrix4 inverse{c0[0], c1[0], c2[0], 0, c0[1], c1[1], c2[1], 0, c0[2], c1[2], c2[2], 0, 0, 0, 0, 1};
    const Vec3 t{world[12], world[13], world[14]};
    for (int j = 0; j < 3; ++j)
        inverse[12 + j] = -(t[0] * inverse[j] + t[1] * inverse[4 + j] + t[2] * inverse[8 + j]);
    return allFinite(inverse) ? inverse : identity();
}

Matrix4 billboardRotation(float dx, float dy, float dz) {
    const Vec3 direction{dx, dy, dz};
    const float n = length(direction);
    if (!(n > 0) || !std::isfinite(n))
        return identity();
    const Vec3 z = scaled(direction, 1 / n);
    const Vec3 side = cross(Vec3{0, 1, 0}, z);
    const float sn = length(side);
    if (!(sn > 1e-6f))
        return identity();
    const Vec3 x = scaled(side, 1 / sn);
    const Vec3 y = cross(z, x);
    // The inverse of the look-to rotation: its transpose, the camera's axes as rows.
    return {x[0], x[1], x[2], 0, y[0], y[1], y[2], 0, z[0], z[1], z[2], 0, 0, 0, 0, 1};
}

std::optional<Matrix4> inverse(const Matrix4& m) {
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
    Matrix4 out{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[r * 4 + c] = static_cast<float>(a[r][c + 4]);
    return out;
}

Matrix4 lookTo(const Vec3& eye, const Vec3& direction, const Vec3& up) {
    auto unit = [](const Vec3& v, const Vec3& fallback) {
        const float n = length(v);
        return n > 0 && std::isfinite(n) ? scaled(v, 1 / n) : fallback;
    };
    const Vec3 z = unit(direction, {0, 0, 1});
    Vec3 hint = unit(up, {0, 1, 0});
    Vec3 side = cross(hint, z);
    if (!(length(side) > 1e-4f)) {
        const Vec3 nudge = std::abs(z[2]) < 0.9f ? Vec3{0, 0, 1} : Vec3{1, 0, 0};
        for (int i = 0; i < 3; ++i)
            hint[i] += 1e-3f * nudge[i];
        side = cross(hint, z);
    }
    const Vec3 x = unit(side, {1, 0, 0});
    const Vec3 y = cross(z, x);
    return {x[0], y[0], z[0], 0, x[1],         y[1],         z[1],         0,
            x[2], y[2], z[2], 0, -dot(x, eye), -dot(y, eye), -dot(z, eye), 1};
}

PixelRect screenBounds(const Media::VertexList& vertices, const Matrix4& wvp, uint32_t width,
                       uint32_t height) {
    bool known = false;
    ListAnswer* answer = rememberedAnswer(vertices, wvp, -1, -1, width, height, known);
    if (known)
        return answer->bounds;
    const PixelRect rect = listBounds(vertices, wvp, width, height);
    if (answer != nullptr)
        answer->bounds = rect;
    return rect;
}


namespace {

// Where a point lands on a `width` x `height` target through `m`, in pixels (pixel edges on whole
// numbers); returns its clip w.
float projectToPixel(const Matrix4& m, float x, float y, float z, uint32_t width, uint32_t height, float& px,
                     float& py) {
    const float w = x * m[3] + y * m[7] + z * m[11] + m[15];
    px = ((x * m[0] + y * m[4] + z * m[8] + m[12]) / w + 1) * 0.5f * static_cast<float>(width);
    py = (1 - (x * m[1] + y * m[5] + z * m[9] + m[13]) / w) * 0.5f * static_cast<float>(height);
    return w;
}

// True when the three clip w agree (no perspective across them) and are in front of the camera.
bool sameW(float first, float second, float third) {
    return first > 0 && std::abs(second - first) <= 1e-5f * first && std::abs(third - first) <= 1e-5f * first;
}

// The texels a pixel step covers on each axis, f = size x (|dUV/dx| + |dUV/dy|), for a triangle whose
// pixel edges e1 and e2 (with `det` = e1 x e2, not 0) carry the UV steps (du1, dv1) and (du2, dv2).
void triangleFootprint(float e1x, float e1y, float e2x, float e2y, float det, float du1, float dv1, float du2,
                       float dv2, float imageWidth, float imageHeight, float& footprintU, float& footprintV) {
    const float dudx = (du1 * e2y - du2 * e1y) / det, dudy = (du2 * e1x - du1 * e2x) / det;
    const float dvdx = (dv1 * e2y - dv2 * e1y) / det, dvdy = (dv2 * e1x - dv1 * e2x) / det;
    footprintU = imageWidth * (std::abs(dudx) + std::abs(dudy));
    footprintV = imageHeight * (std::abs(dvdx) + std::abs(dvdy));
}

// The target pixel positions of the image corners with UV (0, 0), (1, 0) and (0, 1) of the shared quad
// through `wvp`; false under perspective.
bool affineCorners(const Matrix4& wvp, float imageWidth, float imageHeight, uint32_t width, uint32_t height,
                   float (&pixels)[3][2]) {
    // Corners (-w/2, -h/2), (w/2, -h/2) and (-w/2, h/2) of the shared quad.
    const float corners[3][2] = {{-imageWidth / 2, -imageHeight / 2},
                                 {imageWidth / 2, -imageHeight / 2},
                                 {-imageWidth / 2, imageHeight / 2}};
    float w[3];
    for (int i = 0; i < 3; ++i)
        w[i] = projectToPixel(wvp, corners[i][0], corners[i][1], 0, width, height, pixels[i][0], pixels[i][1]);
    return sameW(w[0], w[1], w[2]);
}

// The footprint of the whole shared quad through `wvp` without perspective (the same at every pixel);
// false under perspective or for a degenerate mapping. `aligned`: U runs across the target and V down
// it, either way round.
bool affineFootprint(const Matrix4& wvp, float imageWidth, float imageHeight, uint32_t width, uint32_t height,
                     float& footprintU, float& footprintV, bool* aligned = nullptr) {
    float pixels[3][2];
    if (!affineCorners(wvp, imageWidth, imageHeight, width, height, pixels))
        return false;
    // The pixel steps of the whole U and V ranges.
    const float ux = pixels[1][0] - pixels[0][0], uy = pixels[1][1] - pixels[0][1];
    const float vx = pixels[2][0] - pixels[0][0], vy = pixels[2][1] - pixels[0][1];
    const float det = ux * vy - uy * vx;
    if (!(std::abs(det) > 1e-6f) || !std::isfinite(det))
        return false;
    triangleFootprint(ux, uy, vx, vy, det, 1, 0, 0, 1, imageWidth, imageHeight, footprintU, footprintV);
    // A slant this small moves the samples by far less than a 1/255 step of any texel.
    if (aligned != nullptr)
        *aligned = std::abs(uy) <= 1e-4f * std::abs(ux) && std::abs(vx) <= 1e-4f * std::abs(vy);
    return std::isfinite(footprintU) && std::isfinite(footprintV);
}

} // namespace

bool takesSingleSample(const Matrix4& wvp, float imageWidth, float imageHeight, uint32_t width,
                       uint32_t height) {
    float footprintU = 0, footprintV = 0;
    return affineFootprint(wvp, imageWidth, imageHeight, width, height, footprintU, footprintV) &&
           footprintU < 1.04f && footprintV < 1.04f;
}

namespace {

// Triangles of a textured list through `m`: false as soon as one covering pixels has a footprint of
// 1.04 texels or more on either axis, or changes its clip w across it (its footprint then varies).
template <class V, bool kQuads>
bool triangleFootprintsBelow(const std::vector<V>& vertices, const Matrix4& m, float imageWidth,
                             float imageHeight, uint32_t width, uint32_t height) {
    auto pixel = [&](const V& v, float& px, float& py) {
        return projectToPixel(m, v.x, v.y, v.z, width, height, px, py);
    };
    auto below = [&](const V& a, const V& b, const V& c) {
        float ax, ay, bx, by, cx, cy;
        if (!sameW(pixel(a, ax, ay), pixel(b, bx, by), pixel(c, cx, cy)))
            return false;
        const float e1x = bx - ax, e1y = by - ay, e2x = cx - ax, e2y = cy - ay;
        const float det = e1x * e2y - e1y * e2x;
        if (!std::isfinite(det))
            return false;
        if (std::abs(det) <= 1e-6f) // covers no pixel
            return true;
        float footprintU = 0, footprintV = 0;
        triangleFootprint(e1x, e1y, e2x, e2y, det, b.u - a.u, b.v - a.v, c.u - a.u, c.v - a.v, imageWidth,
                          imageHeight, footprintU, footprintV);
        return footprintU < 1.04f && footprintV < 1.04f;
    };
    if constexpr (kQuads) {
        for (std::size_t i = 0; i + 4 <= vertices.size(); i += 4)
            if (!below(vertices[i], vertices[i + 1], vertices[i + 3]) ||
                !below(vertices[i + 3], vertices[i + 1], vertices[i + 2]))
                return false;
    } else {
        for (std::size_t i = 0; i + 3 <= vertices.size(); i += 3)
            if (!below(vertices[i], vertices[i + 1], vertices[i + 2]))
                return false;
    }
    return true;
}

template <class V>
std::optional<bool> listFootprintsBelow(const Media::VertexList& list, const Matrix4& m, float imageWidth,
                                        float imageHeight, uint32_t width, uint32_t height) {
    if (const auto* quads = dynamic_cast<const Media::VertexListQuadTemplate<V>*>(&list))
        return triangleFootprintsBelow<V, true>(quads->vertices, m, imageWidth, imageHeight, width, height);
    if (const auto* triangles = dynamic_cast<const Media::VertexListTriangleTemplate<V>*>(&list))
        return triangleFootprintsBelow<V, false>(triangles->vertices, m, imageWidth, imageHeight, width,
                                                 height);
    return std::nullopt;
}

} // namespace

bool listTakesSingleSample(const Media::VertexList& vertices, const Matrix4& wvp, float imageWidth,
                           float imageHeight, uint32_t width, uint32_t height) {
    bool known = false;
    ListAnswer* answer = rememberedAnswer(vertices, wvp, imageWidth, imageHeight, width, height, known);
    if (known)
        return answer->singleSample;
    std::optional<bool> below =
        listFootprintsBelow<Media::XYZ_UV>(vertices, wvp, imageWidth, imageHeight, width, height);
    if (!below)
        below = listFootprintsBelow<Media::XYZ_UV_NORM>(vertices, wvp, imageWidth, imageHeight, width, height);
    const bool single = below.value_or(false);
    if (answer != nullptr)
        answer->singleSample = single;
    return single;
}

bool texelAligned(const Matrix4& wvp, float imageWidth, float imageHeight, uint32_t width, uint32_t height) {
    float pixels[3][2];
    if (!affineCorners(wvp, imageWidth, imageHeight, width, height, pixels))
        return false;
    // Far closer than any filter weight can tell from 0 or 1.
    constexpr float kSlack = 1e-3f;
    const auto whole = [](float value) { return std::abs(value - std::round(value)) <= kSlack; };
    const float ux = pixels[1][0] - pixels[0][0], uy = pixels[1][1] - pixels[0][1];
    const float vx = pixels[2][0] - pixels[0][0], vy = pixels[2][1] - pixels[0][1];
    return whole(pixels[0][0]) && whole(pixels[0][1]) && std::abs(std::abs(ux) - imageWidth) <= kSlack &&
           std::abs(std::abs(vy) - imageHeight) <= kSlack && std::abs(uy) <= kSlack && std::abs(vx) <= kSlack;
}

bool uniformSamples(const Matrix4& wvp, float imageWidth, float imageHeight, uint32_t width, uint32_t height,
                    UniformSamples& samples) {
    float footprint[2] = {};
    bool aligned = false;
    if (!affineFootprint(wvp, imageWidth, imageHeight, width, height, footprint[0], footprint[1], &aligned))
        return false;
    // Near 1.05 the pixels may still take one sample each.
    if (footprint[0] < 1.06f && footprint[1] < 1.06f)
        return false;
    samples.threeTexels = aligned;
    for (int axis = 0; axis < 2; ++axis) {
        const float steps = footprint[axis] * 0.5f + 1.5f;
        // The derivatives the pixels see differ from this in the last bits.
        if (steps < 17 && std::abs(steps - std::round(steps)) < 2e-3f * steps)
            return false;
        const int32_t count = static_cast<int32_t>(std::clamp(steps, 1.0f, 16.0f));
        samples.counts[axis] = count;
        // Two samples a step of half the footprint apart; one at the centre.
        samples.texelOffset[axis] = count == 2 ? footprint[axis] * 0.25f : 0.0f;
        samples.threeTexels = samples.threeTexels && (count == 1 || (count == 2 && footprint[axis] <= 2));
    }
    return true;
}

GLuint emptyTexture(Media::Direct3DService& device) {
    std::unique_ptr<Media::ResourceBuffer>& empty = kept(device).empty;
    if (!empty) {
        empty = std::make_unique<Media::ResourceBuffer>(1, 1);
        const float transparent[4] = {0, 0, 0, 0};
        empty->clear(transparent);
    }
    return empty->shaderResourceView();
}

GLuint copyDestination(Media::Direct3DService& device, Media::RenderBuffer& frame, const PixelRect& rect) {
    Media::ResourceBuffer& copy =
        destinationCopy(device, frame.getFormat(), frame.getWidth(), frame.getHeight());
    if (frame.multisampled()) {
        if (copy.getWidth() != frame.getWidth() || copy.getHeight() != frame.getHeight())
            copy.resizeTexture(frame.getWidth(), frame.getHeight());
        device.resolveSubresource(copy.texture(), frame.texture(), frame.getWidth(), frame.getHeight());
    } else if (!rect.empty()) {
        device.makeCurrent();
        glCopyImageSubData(frame.texture(), GL_TEXTURE_2D, 0, rect.left, rect.top, 0, copy.texture(),
                           GL_TEXTURE_2D, 0, rect.left, rect.top, 0, rect.right - rect.left,
                           rect.bottom - rect.top, 1);
    }
    copy.noteWrite();
    return copy.shaderResourceView();
}

GLuint copyDestination(Media::Direct3DService& device, Media::ResourceBuffer& target, const PixelRect& rect) {
    Media::ResourceBuffer& copy =
        destinationCopy(device, target.getFormat(), target.getWidth(), target.getHeight());
    if (!rect.empty()) {
        target.renderTargetView(); // waits for another context's writes
        glCopyImageSubData(target.texture(), GL_TEXTURE_2D, 0, rect.left, rect.top, 0, copy.texture(),
                           GL_TEXTURE_2D, 0, rect.left, rect.top, 0, rect.right - rect.left,
                           rect.bottom - rect.top, 1);
    }
    copy.noteWrite();
    return copy.shaderResourceView();
}

bool bindDestination(Media::Direct3DService& device, Media::RenderBuffer& frame, const PixelRect& rect,
                     bool coversOnce) {
    if (coversOnce && !frame.multisampled() && device.readRenderTarget(1))
        return true;
    device.setShaderResource(Media::ShaderStage::Pixel, 1, copyDestination(device, frame, rect));
    return false;
}

bool bindDestination(Media::Direct3DService& device, Media::ResourceBuffer& target, const PixelRect& rect,
                     bool coversOnce) {
    if (coversOnce && device.readRenderTarget(1))
        return true;
    device.setShaderResource(Media::ShaderStage::Pixel, 1, copyDestination(device, target, rect));
    return false;
}

} // namespace Effect::ObjectDrawing
