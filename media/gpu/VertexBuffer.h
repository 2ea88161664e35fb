#pragma once

// The four vertex formats of 3D drawing and the vertex buffers that carry them to the GPU.
//
// Formats, 32-bit floats without gaps: XYZ_UV and XYZ_COL are 28 bytes, XYZ_UV_NORM and XYZ_COL_NORM
// the same with a normal after the position (40 bytes), so bytes 12 to 27 of a 28-byte vertex are
// bytes 24 to 39 of its 40-byte form.
//
// Quad corners c0 to c3 go around the quad. A triangle strip holds quad i as c0, c1, c3, c2 (vertices
// 4i to 4i + 3), a triangle list as the triangles (c0, c1, c3) and (c3, c1, c2) (vertices 6i to 6i + 5).
// A computed face normal is normalize((c2 - c0) x (c1 - c0)) for a triangle, and for a quad the
// normalised sum of its two triangles' normals, (0, 0, 0) when that sum is 0; a quad folded over its
// c1-c3 diagonal (the two triangles facing apart) is written rotated by one corner, so it is split
// along c0-c2 instead.
//
// Threads: a buffer is used by one rendering thread, in its context. Ownership: a buffer owns its GL
// buffer and its CPU array.

#include "media/gpu/Direct3DService.h"
#include "media/gpu/GlObject.h"

#include <array>
#include <cstdint>
#include <vector>

namespace Media {

struct XYZ_UV {
    float x, y, z;
    float u, v;
    float alpha;
    float unused; // written 0, read by no built-in shader
};
struct XYZ_COL {
    float x, y, z;
    float r, g, b, a;
};
struct XYZ_UV_NORM {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
    float alpha;
    float unused;
};
struct XYZ_COL_NORM {
    float x, y, z;
    float nx, ny, nz;
    float r, g, b, a;
};
static_assert(sizeof(XYZ_UV) == 28 && sizeof(XYZ_COL) == 28);
static_assert(sizeof(XYZ_UV_NORM) == 40 && sizeof(XYZ_COL_NORM) == 40);

using Normal = std::array<float, 3>;

// Face normals of corner positions (x, y, z at the start of each corner), as above.
Normal triangleNormal(const float* c0, const float* c1, const float* c2);
// `folded` is set when the quad folds over its c1-c3 diagonal.
Normal quadNormal(const float* c0, const float* c1, const float* c2, const float* c3, bool* folded = nullptr);

class VertexBufferCommon {
public:
    VertexBufferCommon() = default;
    VertexBufferCommon(const VertexBufferCommon&) = delete;
    VertexBufferCommon& operator=(const VertexBufferCommon&) = delete;

    // Releases any previous buffer, stores count and stride, and creates a buffer of count x stride
    // bytes that uploads may rewrite, filled from `data` when given. Throws "glNamedBufferStorage" with
    // the GL error in "Media::VertexBufferCommon::create"; the old buffer is gone then.
    void create(const void* data, uint32_t count, uint32_t stride);
    // Releases the buffer; count and stride become 0.
    void release() {
        buffer_.reset();
        count_ = stride_ = 0;
    }

    GLuint buffer() const { return buffer_.get(); }
    uint32_t count() const { return count_; }
    uint32_t stride() const { return stride_; }

protected:
    GlBuffer buffer_;
    uint32_t count_ = 0;
    uint32_t stride_ = 0;
};

// A vertex buffer with its topology (triangle strip or list) and a CPU array of count vertices of 28
// or 40 bytes; the GPU buffer is created by the first upload and rewritten by later ones.
class VertexBuffer : public VertexBufferCommon {
public:
    VertexBuffer(uint32_t count, PrimitiveTopology topology, uint32_t vertexSize = 28);

    // Creates the GPU buffer from the CPU array, or rewrites it whole.
    void upload();
    void update() { upload(); }

    // Quad `index` from corners of the buffer's vertex size, or 40-byte corners into a 28-byte buffer
    // (the normals dropped). Throws std::invalid_argument for 28-byte corners into a 40-byte buffer.
    template <class V> void setQuad(uint32_t index, const V* corners) {
        static_assert(sizeof(V) == 28 || sizeof(V) == 40);
        setQuadFloats(index, reinterpret_cast<const float*>(corners), sizeof(V) / 4);
    }
    // Quad `index` from 28-byte corners into a 40-byte buffer with the quad's face normal.
    template <class V> void setQuadWithNormal(uint32_t index, const V* corners) {
        static_assert(sizeof(V) == 28);
        setQuadWithNormalFloats(index, reinterpret_cast<const float*>(corners));
    }
    // Triangle `index` (vertices 3 index to 3 index + 2) from 28-byte corners into a 40-byte buffer
    // with its face normal.
    template <class V> void setTriangleWithNormal(uint32_t index, const V* corners) {
        static_assert(sizeof(V) == 28);
        setTriangleWithNormalFloats(index, reinterpret_cast<const float*>(corners));
    }

    PrimitiveTopology topology() const { return topology_; }
    uint32_t vertexSize() const { return vertexFloats_ * 4; }
    float* vertices() { return vertices_.data(); }
    // What the device draws, after an upload.
    VertexBufferView view() const { return {buffer(), stride_, count_, topology_}; }

private:
    void setQuadFloats(uint32_t index, const float* corners, uint32_t cornerFloats);
    void setQuadWithNormalFloats(uint32_t index, const float* corners);
    void setTriangleWithNormalFloats(uint32_t index, const float* corners);

    PrimitiveTopology topology_;
    uint32_t vertexFloats_;
    uint32_t vertexCount_;
    std::vector<float> vertices_;
};

// Writes one vertex of `dstFloats` (7 or 10) floats from one of `srcFloats`: copied, the normal
// dropped, or `normal` inserted after the position.
void convertVertex(float* dst, uint32_t dstFloats, const float* src, uint32_t srcFloats,
                   const Normal& normal);
// Writes quad corners (each `srcFloats` floats apart) at `dst` in the topology's order, the normal
// computed when a 28-byte quad goes into 40-byte vertices (`computeNormal`).
void writeQuad(float* dst, uint32_t dstFloats, const float* corners, uint32_t srcFloats,
               PrimitiveTopology topology, bool computeNormal);

} // namespace Media
