#include "media/gpu/VertexList.h"

#include "core/log/Exception.h"
#include "media/gpu/PipelineState.h"
#include "media/gpu/ShaderSet.h"

#include <algorithm>
#include <cstring>

namespace Media {

namespace {

Shader::ShaderSet& shaderSet(const char* place) {
    Shader::ShaderSet* set = Resource::publishedShaderSet();
    if (set == nullptr)
        throw System::Exception::fromMessage(place, "shader set not created.");
    return *set;
}

void bindPair(VertexShader& vertexShader, PixelShader& pixelShader) {
    vertexShader.bind();
    pixelShader.bind();
}

// Converted vertices of the calling thread; grows to the largest list drawn and stays.
std::vector<float>& scratch(std::size_t floats) {
    thread_local std::vector<float> vertices;
    if (vertices.size() < floats)
        vertices.resize(floats);
    return vertices;
}

void drawScratch(const std::vector<float>& vertices, uint32_t vertexFloats, std::size_t count) {
    if (count == 0)
        return;
    Direct3DService::Get()->drawVertices(vertices.data(), vertexFloats * 4, static_cast<uint32_t>(count),
                                         PrimitiveTopology::TriangleList);
}

void drawQuads(const float* vertices, std::size_t count, uint32_t srcFloats, bool withNormal) {
    constexpr const char* kPlace = "Media::VertexList::draw";
    const uint32_t dstFloats = withNormal ? 10 : 7;
    const bool computeNormal = withNormal && srcFloats == 7;
    if (count == 4) {
        // Through the context's streaming buffer: a buffer shared by threads would be rewritten by one
        // while another draws from it.
        shaderSet(kPlace);
        float quad[4 * 10];
        writeQuad(quad, dstFloats, vertices, srcFloats, PrimitiveTopology::TriangleStrip, computeNormal);
        Direct3DService::Get()->drawVertices(quad, dstFloats * 4, 4, PrimitiveTopology::TriangleStrip);
        return;
    }
    const std::size_t quads = count / 4;
    std::vector<float>& out = scratch(quads * 6 * dstFloats);
    for (std::size_t i = 0; i < quads; ++i)
        writeQuad(out.data() + i * 6 * dstFloats, dstFloats, vertices + i * 4 * srcFloats, srcFloats,
                  PrimitiveTopology::TriangleList, computeNormal);
    drawScratch(out, dstFloats, quads * 6);
}

void drawTriangles(const float* vertices, std::size_t count, uint32_t srcFloats, bool withNormal) {
    const uint32_t dstFloats = withNormal ? 10 : 7;
    const std::size_t triangles = count / 3;
    std::vector<float>& out = scratch(triangles * 3 * dstFloats);
    for (std::size_t i = 0; i < triangles; ++i) {
        const float* c = vertices + i * 3 * srcFloats;
        Normal normal{};
        if (withNormal && srcFloats == 7)
            normal = triangleNormal(c, c + srcFloats, c + 2 * srcFloats);
        for (std::size_t k = 0; k < 3; ++k)
            convertVertex(out.data() + (i * 3 + k) * dstFloats, dstFloats, c + k * srcFloats, srcFloats,
                          normal);
    }
    drawScratch(out, dstFloats, triangles * 3);
}

std::array<float, 4> transform(const float* p, const Matrix4& m) {
    std::array<float, 4> r{};
    for (int c = 0; c < 4; ++c)
        r[c] = p[0] * m[c] + p[1] * m[4 + c] + p[2] * m[8 + c] + m[12 + c];
    return r;
}

// The position through the matrix, divided by w.
std::array<float, 3> transformPoint(const float* p, const Matrix4& m) {
    const std::array<float, 4> r = transform(p, m);
    return {r[0] / r[3], r[1] / r[3], r[2] / r[3]};
}

} // namespace

// ---- shader pairs ---------------------------------------------------------------------------------------

template <class V> void VertexListTemplate<V>::setShader() {
    Shader::ShaderSet& set = shaderSet("Media::VertexList::setShader");
    if constexpr (kTextured)
        bindPair(set.vertexTextured, set.drawTextured);
    else
        bindPair(set.vertexColor, set.drawColor);
}

template <class V> void VertexListTemplate<V>::setShaderDepth() {
    Shader::ShaderSet& set = shaderSet("Media::VertexList::setShaderDepth");
    if constexpr (kTextured)
        bindPair(set.vertexTexturedDepth, set.drawTexturedDepth);
    else
        bindPair(set.vertexColorDepth, set.drawColorDepth);
}

template <class V> void VertexListTemplate<V>::setShaderNormal() {
    Shader::ShaderSet& set = shaderSet("Media::VertexList::setShaderNormal");
    if constexpr (kTextured)
        bindPair(set.vertexTexturedNormal, set.drawTexturedNormal);
    else
        bindPair(set.vertexColorNormal, set.drawColorNormal);
}

template <class V> void VertexListTemplate<V>::setShaderShadow() {
    Shader::ShaderSet& set = shaderSet("Media::VertexList::setShaderShadow");
    if constexpr (kTextured)
        bindPair(set.vertexShadowTextured, set.shadowTextured);
    else
        bindPair(set.vertexShadowColor, set.shadowColor);
}

// ---- append ---------------------------------------------------------------------------------------------

template <class V>
void VertexListTemplate<V>::append(const VertexList& source, const Matrix4& matrix, float alpha) {
    const auto* from = dynamic_cast<const VertexListTemplate<V>*>(&source);
    if (from == nullptr)
        return;
    const std::size_t count = from->vertices.size();
    // Grows by doubling: a list built by many small appends is copied a few times, not once an append.
    if (vertices.capacity() < vertices.size() + count)
        vertices.reserve(std::max(vertices.size() + count, vertices.capacity() * 2));
    // Indexed: the source may be this list, which the reserve above keeps in place.
    for (std::size_t i = 0; i < count; ++i) {
        V vertex = from->vertices[i];
        const float p[3] = {vertex.x, vertex.y, vertex.z};
        const std::array<float, 3> moved = transformPoint(p, matrix);
        if constexpr (kHasNormal) {
            const float tip[3] = {vertex.x + vertex.nx, vertex.y + vertex.ny, vertex.z + vertex.nz};
            const std::array<float, 3> movedTip = transformPoint(tip, matrix);
            vertex.nx = movedTip[0] - moved[0];
            vertex.ny = movedTip[1] - moved[1];
            vertex.nz = movedTip[2] - moved[2];
        }
        vertex.x = moved[0];
        vertex.y = moved[1];
        vertex.z = moved[2];
        if constexpr (kTextured)
            vertex.alpha *= alpha;
        else
            vertex.a *= alpha;
        vertices.push_back(vertex);
    }
}

// ---- draws ----------------------------------------------------------------------------------------------

template <class V> void VertexListQuadTemplate<V>::draw() {
    drawQuads(reinterpret_cast<const float*>(this->vertices.data()), this->vertices.size(), sizeof(V) / 4,
              false);
}

template <class V> void VertexListQuadTemplate<V>::drawWithNormal() {
    drawQuads(reinterpret_cast<const float*>(this->vertices.data()), this->vertices.size(), sizeof(V) / 4,
              true);
}

template <class V> void VertexListTriangleTemplate<V>::draw() {
    drawTriangles(reinterpret_cast<const float*>(this->vertices.data()), this->vertices.size(), sizeof(V) / 4,
                  false);
}

template <class V> void VertexListTriangleTemplate<V>::drawWithNormal() {
    drawTriangles(reinterpret_cast<const float*>(this->vertices.data()), this->vertices.size(), sizeof(V) / 4,
                  true);
}

// ---- the shared quad ------------------------------------------------------------------------------------

const std::shared_ptr<VertexListQuadPosUvCommon>& VertexListQuadPosUvCommon::getSharedQuad(float width,
                                                                                           float height) {
    // One per thread: each rendering thread rewrites its own.
    thread_local const std::shared_ptr<VertexListQuadPosUvCommon> quad =
        std::make_shared<VertexListQuadPosUvCommon>();
    const float w = width * 0.5f, h = height * 0.5f;
    quad->vertices[0] = {-w, -h, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f};
    quad->vertices[1] = {w, -h, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f};
    quad->vertices[2] = {w, h, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f};
    quad->vertices[3] = {-w, h, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f};
    return quad;
}

template class VertexListTemplate<XYZ_UV>;
template class VertexListTemplate<XYZ_COL>;
template class VertexListTemplate<XYZ_UV_NORM>;
template class VertexListTemplate<XYZ_COL_NORM>;
template class VertexListQuadTemplate<XYZ_UV>;
template class VertexListQuadTemplate<XYZ_COL>;
template class VertexListQuadTemplate<XYZ_UV_NORM>;
template class VertexListQuadTemplate<XYZ_COL_NORM>;
template class VertexListTriangleTemplate<XYZ_UV>;
template class VertexListTriangleTemplate<XYZ_COL>;
template class VertexListTriangleTemplate<XYZ_UV_NORM>;
template class VertexListTriangleTemplate<XYZ_COL_NORM>;

} // namespace Media
