/*
 * Builds vertices in a CPU array and copies them into a GL buffer. The set methods check vertex
 * size and index, then fill one quad's or triangle's slot through writeQuad or convertVertex;
 * nothing they write reaches the GPU until upload sends the whole array. Face normals come from
 * plain cross products and are normalised once, at the end. writeQuad, convertVertex and
 * triangleNormal keep no state and are also called directly by the vertex lists.
 */
#include "media/gpu/VertexBuffer.h"

#include "core/log/Exception.h"
#include "media/gpu/Shader.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace Media {

namespace {

using Vec3 = std::array<float, 3>;

Vec3 sub(const float* a, const float* b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
float dot(const Vec3& a, const Vec3& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
Normal normalized(const Vec3& v) {
    const float squared = dot(v, v);
    // A squared length that overflows (components beyond about 1.8e19) would make `inverse` 0 and
    // give a huge face the zero normal of a degenerate one; NaN keeps the two apart.
    if (std::isinf(squared)) {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        return {nan, nan, nan};
    }
    if (squared == 0.0f)
        return {0.0f, 0.0f, 0.0f};
    const float inverse = 1.0f / std::sqrt(squared);
    return {v[0] * inverse, v[1] * inverse, v[2] * inverse};
}

// Both orders split the quad along c1-c3, the diagonal quadNormal works with, so the two must
// change together with it.
constexpr uint32_t kStripOrder[] = {0, 1, 3, 2};
constexpr uint32_t kListOrder[] = {0, 1, 3, 3, 1, 2};

} // namespace

// Corners (0,0,0), (1,0,0), (0,1,0) give (0,1,0) x (1,0,0) = (0,0,-1).
Normal triangleNormal(const float* c0, const float* c1, const float* c2) {
    return normalized(cross(sub(c2, c0), sub(c1, c0)));
}

Normal quadNormal(const float* c0, const float* c1, const float* c2, const float* c3, bool* folded) {
    // Each cross product is twice its triangle's area long, so the larger triangle weighs more in
    // the sum. Corners (0,0), (4,0), (1,1), (0,4) at z = 0 give z values of -16 and 8: the dot
    // product of -128 reports a fold, and the sum of -8 gives the normal (0,0,-1).
    const Vec3 a = cross(sub(c3, c0), sub(c1, c0));
    const Vec3 b = cross(sub(c2, c3), sub(c1, c3));
    if (folded != nullptr)
        *folded = dot(a, b) < 0.0f;
    return normalized({a[0] + b[0], a[1] + b[1], a[2] + b[2]});
}

void convertVertex(float* dst, uint32_t dstFloats, const float* src, uint32_t srcFloats,
                   const Normal& normal) {
    // With equal sizes `normal` is ignored: a 40-byte source keeps its own.
    if (dstFloats == srcFloats) {
        std::memcpy(dst, src, dstFloats * 4);
        return;
    }
    std::memcpy(dst, src, 12);
    if (dstFloats == 7) {
        std::memcpy(dst + 3, src + 6, 16); // the normal dropped
        return;
    }
    std::memcpy(dst + 3, normal.data(), 12);
    std::memcpy(dst + 6, src + 3, 16);
}

void writeQuad(float* dst, uint32_t dstFloats, const float* corners, uint32_t srcFloats,
               PrimitiveTopology topology, bool computeNormal) {
    const float* c[4] = {corners, corners + srcFloats, corners + 2 * srcFloats, corners + 3 * srcFloats};
    Normal normal{};
    if (computeNormal) {
        bool folded = false;
        normal = quadNormal(c[0], c[1], c[2], c[3], &folded);
        // After the rotation c[1] and c[3] hold c2 and c0, so the fixed orders split along the
        // other diagonal while the corners still run the same way round. The normal computed
        // before stays valid for all of them.
        if (folded) {
            const float* first = c[0];
            c[0] = c[1];
            c[1] = c[2];
            c[2] = c[3];
            c[3] = first;
        }
    }
    if (topology == PrimitiveTopology::TriangleStrip) {
        for (uint32_t k = 0; k < 4; ++k)
            convertVertex(dst + k * dstFloats, dstFloats, c[kStripOrder[k]], srcFloats, normal);
        return;
    }
    for (uint32_t k = 0; k < 6; ++k)
        convertVertex(dst + k * dstFloats, dstFloats, c[kListOrder[k]], srcFloats, normal);
}

// ---- VertexBufferCommon ------------------------------------------------------------------------------

void VertexBufferCommon::create(const void* data, uint32_t count, uint32_t stride) {
    buffer_.reset();
    // Set before the creation that may throw; the empty buffer_ then makes the next upload create
    // again.
    count_ = count;
    stride_ = stride;
    buffer_.reset(createDynamicBuffer(data, static_cast<std::size_t>(count) * stride,
                                      "Media::VertexBufferCommon::create"));
}

// ---- VertexBuffer --------------------------------------------------------------------------------------

VertexBuffer::VertexBuffer(uint32_t count, PrimitiveTopology topology, uint32_t vertexSize)
    : topology_(topology), vertexFloats_(vertexSize == 40 ? 10 : 7), vertexCount_(count),
      vertices_(static_cast<std::size_t>(count) * vertexFloats_, 0.0f) {}

void VertexBuffer::upload() {
    const uint32_t stride = vertexFloats_ * 4;
    if (!buffer_ || count_ != vertexCount_ || stride_ != stride) {
        create(vertices_.data(), vertexCount_, stride);
        return;
    }
    ensureGpuContext();
    glNamedBufferSubData(buffer_.get(), 0, static_cast<GLsizeiptr>(vertices_.size() * 4), vertices_.data());
}

void VertexBuffer::setQuadFloats(uint32_t index, const float* corners, uint32_t cornerFloats) {
    if (cornerFloats < vertexFloats_)
        throw std::invalid_argument("28-byte corners need setQuadWithNormal for a 40-byte buffer");
    const uint32_t perQuad = topology_ == PrimitiveTopology::TriangleStrip ? 4 : 6;
    // A list of 12 vertices takes index 1 (2 x 6 = 12) and refuses index 2 (18).
    if ((static_cast<std::size_t>(index) + 1) * perQuad > vertexCount_)
        throw std::out_of_range("quad index beyond the vertex buffer");
    // No normal is computed here, so a folded quad keeps its corner order and its c1-c3 split.
    writeQuad(vertices_.data() + static_cast<std::size_t>(index) * perQuad * vertexFloats_, vertexFloats_,
              corners, cornerFloats, topology_, false);
}

void VertexBuffer::setQuadWithNormalFloats(uint32_t index, const float* corners) {
    if (vertexFloats_ != 10)
        throw std::invalid_argument("setQuadWithNormal needs a 40-byte buffer");
    const uint32_t perQuad = topology_ == PrimitiveTopology::TriangleStrip ? 4 : 6;
    if ((static_cast<std::size_t>(index) + 1) * perQuad > vertexCount_)
        throw std::out_of_range("quad index beyond the vertex buffer");
    writeQuad(vertices_.data() + static_cast<std::size_t>(index) * perQuad * 10, 10, corners, 7, topology_,
              true);
}

void VertexBuffer::setTriangleWithNormalFloats(uint32_t index, const float* corners) {
    if (vertexFloats_ != 10)
        throw std::invalid_argument("setTriangleWithNormal needs a 40-byte buffer");
    if ((static_cast<std::size_t>(index) + 1) * 3 > vertexCount_)
        throw std::out_of_range("triangle index beyond the vertex buffer");
    const Normal normal = triangleNormal(corners, corners + 7, corners + 14);
    float* dst = vertices_.data() + static_cast<std::size_t>(index) * 30;
    for (uint32_t k = 0; k < 3; ++k)
        convertVertex(dst + k * 10, 10, corners + k * 7, 7, normal);
}

} // namespace Media
