#pragma once

// Vertex lists: what every object drawn in 3D space is made of. By default one quad the size of the
// object's image (the shared quad), otherwise a list an effect, a script or a 3D model builds.
//
// A list is drawn in two calls: a shader-selection operation binds the vertex and pixel shader pair of
// the built-in shader set for the drawing mode (plain, with the depth work buffers, lit with all five
// work buffers, into a shadow map), then draw (28-byte vertices) or drawWithNormal (40-byte vertices;
// after setShaderNormal) uploads and draws the vertices. Lists with texture coordinates bind the
// textured pairs, lists with colours the coloured ones; the caller binds targets, work buffers,
// textures, constants and states first.
//
// Quad lists draw a list of exactly one quad as a triangle strip through the context's streaming vertex
// buffer, more as a triangle list; vertices past the last whole quad or triangle are ignored.
//
// Kept vertices: a list drawn again unchanged keeps its converted vertices in a GPU buffer of the calling
// thread's context and draws from there; it uploads again only when it changed. A change is known by the
// list's revision (raised by clear, append and markChanged) together with its vertex count and storage
// address, so code that writes `vertices` in place calls markChanged. A list drawn once per change (one
// refilled every frame) goes through the streaming buffer instead. Each context has buffers of its own;
// they go with the list, or with the context when its thread ends. Converted vertices go through a scratch
// array of the calling thread, so drawing allocates nothing once it has drawn its largest list and, for a
// kept list, once each context has drawn it twice.
//
// Threads: one thread at a time changes a list; an unchanged list may be drawn by several rendering
// threads at once. The shared quad is the calling thread's own: getSharedQuad overwrites it, so it holds
// until that thread's next call. Ownership: a list owns its vertices and its GPU buffers; lists are shared
// through shared_ptr.

#include "media/gpu/Matrix4.h"
#include "media/gpu/VertexBuffer.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

namespace Media {

class VertexList {
public:
    virtual ~VertexList() = default;

    // Draws the vertices as 28-byte vertices (normals dropped).
    virtual void draw() = 0;
    // Draws them as 40-byte vertices: the list's own normals, or each quad's or triangle's face normal.
    virtual void drawWithNormal() = 0;
    // Bind the shader pair for plain drawing, for drawing with the depth, transparent and transparent
    // depth buffers bound as u1 to u3, with all five work buffers as u1 to u5 (then drawWithNormal), and
    // into a shadow map.
    virtual void setShader() = 0;
    virtual void setShaderDepth() = 0;
    virtual void setShaderNormal() = 0;
    virtual void setShaderShadow() = 0;
    // A new, empty list of the same class (the shared quad makes a plain VertexListQuadPosUv).
    virtual std::shared_ptr<VertexList> createInstance() const = 0;
    virtual bool empty() const = 0;
    // Empties the list and keeps its storage, so that a list refilled every frame allocates nothing.
    virtual void clear() = 0;
    // Appends the vertices of a list of the same vertex format, positions through `matrix` (divided by
    // w), normals as the transformed difference (p + n)' - p' (not renormalised), alphas times `alpha`.
    // A list of another format adds nothing.
    virtual void append(const VertexList& source, const Matrix4& matrix, float alpha) = 0;

    // Says that `vertices` were written in place, so draws upload them again.
    void markChanged() { ++revision_; }
    uint64_t revision() const { return revision_; }

    // The GPU buffers of the list's converted vertices, one set per drawing context. A copied list keeps
    // none of the original's.
    class KeptVertices {
    public:
        KeptVertices();
        ~KeptVertices();
        KeptVertices(const KeptVertices&) : KeptVertices() {}
        KeptVertices& operator=(const KeptVertices&) { return *this; }

        // Draws `count` vertices of `srcFloats` floats as quads (four corners each) or triangles, as
        // 28-byte vertices or 40-byte ones `withNormal`; `revision` tells whether they changed.
        void draw(const float* vertices, std::size_t count, uint32_t srcFloats, bool quads, bool withNormal,
                  uint64_t revision);

        struct Copy;
        struct Stamp {
            uint64_t revision = 0;
            const float* data = nullptr;
            std::size_t count = 0;
            bool operator==(const Stamp&) const = default;
        };

    private:
        std::mutex mutex_;
        Stamp streamed_[2]; // the last vertices drawn through the streaming buffer, without and with normals
        std::vector<std::shared_ptr<Copy>> copies_;
    };

private:
    uint64_t revision_ = 1;
};

template <class V> class VertexListTemplate : public VertexList {
public:
    static constexpr bool kTextured = std::is_same_v<V, XYZ_UV> || std::is_same_v<V, XYZ_UV_NORM>;
    static constexpr bool kHasNormal = sizeof(V) == 40;

    void setShader() override;
    void setShaderDepth() override;
    void setShaderNormal() override;
    void setShaderShadow() override;
    bool empty() const override { return vertices.empty(); }
    void clear() override {
        vertices.clear();
        this->markChanged();
    }
    void append(const VertexList& source, const Matrix4& matrix, float alpha) override;

    std::vector<V> vertices;

protected:
    void drawKept(bool quads, bool withNormal) {
        kept_.draw(reinterpret_cast<const float*>(vertices.data()), vertices.size(), sizeof(V) / 4, quads,
                   withNormal, this->revision());
    }

private:
    VertexList::KeptVertices kept_;
};

// Four vertices per quad, corners c0 to c3 in order around it.
template <class V> class VertexListQuadTemplate : public VertexListTemplate<V> {
public:
    void draw() override;
    void drawWithNormal() override;
};

// Three vertices per triangle.
template <class V> class VertexListTriangleTemplate : public VertexListTemplate<V> {
public:
    void draw() override;
    void drawWithNormal() override;
};

#define TAVRIN2_VERTEX_LIST(Name, Base, Format)                                                              \
    class Name : public Base<Format> {                                                                       \
    public:                                                                                                  \
        std::shared_ptr<VertexList> createInstance() const override { return std::make_shared<Name>(); }     \
    };

TAVRIN2_VERTEX_LIST(VertexListQuadPosUv, VertexListQuadTemplate, XYZ_UV)
TAVRIN2_VERTEX_LIST(VertexListQuadPosColor, VertexListQuadTemplate, XYZ_COL)
TAVRIN2_VERTEX_LIST(VertexListQuadPosUvNorm, VertexListQuadTemplate, XYZ_UV_NORM)
TAVRIN2_VERTEX_LIST(VertexListQuadPosColorNorm, VertexListQuadTemplate, XYZ_COL_NORM)
TAVRIN2_VERTEX_LIST(VertexListTrianglePosUv, VertexListTriangleTemplate, XYZ_UV)
TAVRIN2_VERTEX_LIST(VertexListTrianglePosColor, VertexListTriangleTemplate, XYZ_COL)
TAVRIN2_VERTEX_LIST(VertexListTrianglePosUvNorm, VertexListTriangleTemplate, XYZ_UV_NORM)
TAVRIN2_VERTEX_LIST(VertexListTrianglePosColorNorm, VertexListTriangleTemplate, XYZ_COL_NORM)

#undef TAVRIN2_VERTEX_LIST

// The shared default quad: four vertices, made once for the process.
class VertexListQuadPosUvCommon : public VertexListQuadPosUv {
public:
    VertexListQuadPosUvCommon() { vertices.resize(4, XYZ_UV{}); }

    // Sets the shared quad to a width x height rectangle centred on the origin: c0 (-w/2, -h/2) with
    // (u, v) (0, 0), c1 (w/2, -h/2) (1, 0), c2 (w/2, h/2) (1, 1), c3 (-w/2, h/2) (0, 1), z 0, alpha 1.
    static const std::shared_ptr<VertexListQuadPosUvCommon>& getSharedQuad(float width, float height);

    std::shared_ptr<VertexList> createInstance() const override {
        return std::make_shared<VertexListQuadPosUv>();
    }
};

extern template class VertexListTemplate<XYZ_UV>;
extern template class VertexListTemplate<XYZ_COL>;
extern template class VertexListTemplate<XYZ_UV_NORM>;
extern template class VertexListTemplate<XYZ_COL_NORM>;
extern template class VertexListQuadTemplate<XYZ_UV>;
extern template class VertexListQuadTemplate<XYZ_COL>;
extern template class VertexListQuadTemplate<XYZ_UV_NORM>;
extern template class VertexListQuadTemplate<XYZ_COL_NORM>;
extern template class VertexListTriangleTemplate<XYZ_UV>;
extern template class VertexListTriangleTemplate<XYZ_COL>;
extern template class VertexListTriangleTemplate<XYZ_UV_NORM>;
extern template class VertexListTriangleTemplate<XYZ_COL_NORM>;

} // namespace Media
