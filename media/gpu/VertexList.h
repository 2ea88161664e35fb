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
// Quad lists draw a list of exactly one quad as a triangle strip, more as a triangle list, both through
// the context's streaming vertex buffer; vertices past the last whole quad or triangle are ignored. Converted
// vertices go through a scratch array of the calling thread, so drawing allocates nothing once it has drawn
// its largest list.
//
// Threads: lists have no locks; one rendering thread uses a list at a time. The shared quad is the
// calling thread's own: getSharedQuad overwrites it, so it holds until that thread's next call. Ownership: a
// list owns its vertices; lists are shared through shared_ptr.

#include "media/gpu/Matrix4.h"
#include "media/gpu/VertexBuffer.h"

#include <array>
#include <memory>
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
    void clear() override { vertices.clear(); }
    void append(const VertexList& source, const Matrix4& matrix, float alpha) override;

    std::vector<V> vertices;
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
