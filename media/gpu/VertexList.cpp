/*
 * Draws lists of quads or triangles, converting them to the 28-byte or 40-byte form the bound
 * shaders read. KeptVertices::draw chooses the route: a single quad goes straight from the stack,
 * vertices seen for the first time are streamed, and vertices drawn again unchanged are kept in a
 * GPU buffer of the current context. A stamp of revision, address and count decides whether
 * vertices are unchanged, so code that edits a list in place has to mark it changed. The draw
 * binds no shaders itself; a setShader method does that beforehand.
 */
#include "media/gpu/VertexList.h"

#include "core/log/Exception.h"
#include "media/gpu/PipelineState.h"
#include "media/gpu/ShaderSet.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace Media {

namespace {

Shader::ShaderSet& shaderSet(const char* place) {
    // Looked up on each call instead of being stored, so a set that is no longer published is
    // reported under the caller's `place`.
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
    // Each conversion overwrites the last one and may move the storage, so a Converted that points
    // here must be drawn or uploaded before the same thread converts again.
    thread_local std::vector<float> vertices;
    if (vertices.size() < floats)
        vertices.resize(floats);
    return vertices;
}

// The vertices a list draws, as a triangle list of 28-byte or 40-byte vertices.
struct Converted {
    // Not owned: points into the caller's list or into the thread's scratch.
    const float* data = nullptr;
    uint32_t floats = 7; // per vertex
    std::size_t count = 0;

    std::size_t bytes() const { return count * floats * 4; }
};

// Quads become two triangles each; a list already in the drawn form is taken as it is.
Converted convert(const float* vertices, std::size_t count, uint32_t srcFloats, bool quads, bool withNormal) {
    Converted out;
    out.floats = withNormal ? 10 : 7;
    // Vertices that bring their own normals keep them; face normals are computed only for 28-byte
    // sources.
    const bool computeNormal = withNormal && srcFloats == 7;
    if (quads) {
        // Vertices beyond the last whole quad are dropped: 10 vertices make 2 quads, drawn as 12
        // vertices. Quads are rewritten even when the vertex size already fits, because their
        // corners must be put in triangle order.
        const std::size_t n = count / 4;
        out.count = n * 6;
        std::vector<float>& to = scratch(out.count * out.floats);
        for (std::size_t i = 0; i < n; ++i)
            writeQuad(to.data() + i * 6 * out.floats, out.floats, vertices + i * 4 * srcFloats, srcFloats,
                      PrimitiveTopology::TriangleList, computeNormal);
        out.data = to.data();
        return out;
    }
    const std::size_t n = count / 3;
    out.count = n * 3;
    // No copy is made, so the result is valid only while the caller's array is.
    if (srcFloats == out.floats) {
        out.data = vertices;
        return out;
    }
    std::vector<float>& to = scratch(out.count * out.floats);
    for (std::size_t i = 0; i < n; ++i) {
        const float* c = vertices + i * 3 * srcFloats;
        Normal normal{};
        if (computeNormal)
            normal = triangleNormal(c, c + srcFloats, c + 2 * srcFloats);
        for (std::size_t k = 0; k < 3; ++k)
            convertVertex(to.data() + (i * 3 + k) * out.floats, out.floats, c + k * srcFloats, srcFloats,
                          normal);
    }
    out.data = to.data();
    return out;
}

// Through the context's streaming buffer, which no other thread rewrites.
void drawStreamed(const Converted& vertices) {
    if (vertices.count == 0)
        return;
    Direct3DService::Get()->drawVertices(vertices.data, vertices.floats * 4,
                                         static_cast<uint32_t>(vertices.count),
                                         PrimitiveTopology::TriangleList);
}

// A single quad, written on the stack as a strip.
void drawSingleQuad(const float* corners, uint32_t srcFloats, bool withNormal) {
    // Room for four vertices of the larger, 40-byte form.
    float quad[4 * 10];
    const uint32_t dstFloats = withNormal ? 10 : 7;
    writeQuad(quad, dstFloats, corners, srcFloats, PrimitiveTopology::TriangleStrip,
              withNormal && srcFloats == 7);
    Direct3DService::Get()->drawVertices(quad, dstFloats * 4, 4, PrimitiveTopology::TriangleStrip);
}

// Takes p as the row vector (x, y, z, 1), so elements 12 to 14 are the translation and elements 3,
// 7, 11 and 15 produce w.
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
    // The vertex type picks the pair at compile time, so a given list type binds the same two
    // shaders every time.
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
    // A source with another vertex format is skipped without an error, and this list stays
    // unmarked.
    const auto* from = dynamic_cast<const VertexListTemplate<V>*>(&source);
    if (from == nullptr)
        return;
    // Read once before the loop: when a list is appended to itself, its size grows with every
    // push, and a live bound would never be reached.
    const std::size_t count = from->vertices.size();
    // Grows by doubling: a list built by many small appends is copied a few times, not once an append.
    if (vertices.capacity() < vertices.size() + count)
        vertices.reserve(std::max(vertices.size() + count, vertices.capacity() * 2));
    // Indexed: the source may be this list, which the reserve above keeps in place.
    for (std::size_t i = 0; i < count; ++i) {
        // A copy, because the source vertex must stay as it was, also when it belongs to this
        // list.
        V vertex = from->vertices[i];
        const float p[3] = {vertex.x, vertex.y, vertex.z};
        const std::array<float, 3> moved = transformPoint(p, matrix);
        if constexpr (kHasNormal) {
            // The normal is carried as the difference of two moved points, which cancels the
            // translation: moving (1,2,3) with normal (0,0,1) by 5 in x gives (6,2,4) - (6,2,3) =
            // (0,0,1). The result is not normalised again, so a scale by 2 doubles its length. The
            // tip needs the old position, so x, y and z are overwritten only afterwards.
            const float tip[3] = {vertex.x + vertex.nx, vertex.y + vertex.ny, vertex.z + vertex.nz};
            const std::array<float, 3> movedTip = transformPoint(tip, matrix);
            vertex.nx = movedTip[0] - moved[0];
            vertex.ny = movedTip[1] - moved[1];
            vertex.nz = movedTip[2] - moved[2];
        }
        vertex.x = moved[0];
        vertex.y = moved[1];
        vertex.z = moved[2];
        // Multiplies into the vertex's own alpha, so repeated appends accumulate: 0.5 appended at
        // 0.5 becomes 0.25. Colour components are left alone.
        if constexpr (kTextured)
            vertex.alpha *= alpha;
        else
            vertex.a *= alpha;
        vertices.push_back(vertex);
    }
    this->markChanged();
}

// ---- kept vertices ----------------------------------------------------------------------------------

// One context's buffers of a list, without and with normals.
struct VertexList::KeptVertices::Copy {
    struct Form {
        VertexBufferCommon buffer;
        // What the buffer holds; an empty stamp means its contents cannot be relied on.
        Stamp stamp;
    };

    explicit Copy(uint64_t context) : context(context) {}

    const uint64_t context;
    std::atomic<bool> gone{false}; // its context ended and took the buffers
    // Index 0 is the 28-byte form and 1 the 40-byte form, each with its own stamp, so drawing a
    // list both ways in turn does not upload it every time.
    Form forms[2];
};

namespace {

using KeptCopy = VertexList::KeptVertices::Copy;

// The copies a context holds: when its thread ends, their buffers go while the context is current.
struct ContextCopies {
    // Weak, so that a context does not keep the copies of destroyed lists alive.
    std::vector<std::weak_ptr<KeptCopy>> copies;
    std::size_t pruneAt = 64;

    ContextCopies() = default;
    ContextCopies(const ContextCopies&) = delete;
    ContextCopies& operator=(const ContextCopies&) = delete;
    ~ContextCopies() {
        for (std::weak_ptr<KeptCopy>& weak : copies)
            if (std::shared_ptr<KeptCopy> copy = weak.lock()) {
                // The locked pointer keeps the copy alive through the loop even if another
                // thread's draw sees the flag and drops it from its list meanwhile.
                copy->gone.store(true, std::memory_order_release);
                for (KeptCopy::Form& form : copy->forms)
                    form.buffer.release();
            }
    }

    void add(const std::shared_ptr<KeptCopy>& copy) {
        // Lists come and go: the entries of gone ones are dropped whenever the table has doubled.
        if (copies.size() >= pruneAt) {
            std::erase_if(copies, [](const std::weak_ptr<KeptCopy>& weak) { return weak.expired(); });
            // With 50 live entries left the next sweep comes at 100, with 10 left at 64, so the
            // cost of sweeping stays small per added copy.
            pruneAt = std::max<std::size_t>(64, copies.size() * 2);
        }
        copies.push_back(copy);
    }
};
// Only the address is used, as a key unique to this table.
const char kContextCopiesKey = 0;

void upload(KeptCopy::Form& form, const Converted& vertices) {
    VertexBufferCommon& buffer = form.buffer;
    const uint32_t stride = vertices.floats * 4;
    const auto count = static_cast<uint32_t>(vertices.count);
    // The storage has a fixed size, so a different count or stride needs a new buffer; equal sizes
    // are rewritten in place.
    if (buffer.buffer() == 0 || buffer.count() != count || buffer.stride() != stride) {
        buffer.create(vertices.data, count, stride);
        return;
    }
    glNamedBufferSubData(buffer.buffer(), 0, static_cast<GLsizeiptr>(vertices.bytes()), vertices.data);
}

} // namespace

VertexList::KeptVertices::KeptVertices() = default;
VertexList::KeptVertices::~KeptVertices() = default;

void VertexList::KeptVertices::draw(const float* vertices, std::size_t count, uint32_t srcFloats, bool quads,
                                    bool withNormal, uint64_t revision) {
    // Called only for its exception; the returned set is not needed here.
    shaderSet("Media::VertexList::draw");
    // Four vertices are cheap to send each time, so this path skips the lock, the stamps and the
    // kept buffers.
    if (quads && count == 4) {
        drawSingleQuad(vertices, srcFloats, withNormal);
        return;
    }
    // Less than one whole primitive draws nothing.
    if (count < (quads ? 4u : 3u))
        return;
    Direct3DService& device = *Direct3DService::Get();
    const Stamp stamp{revision, vertices, count};
    const int form = withNormal ? 1 : 0;
    // Staying null means the vertices are streamed.
    Copy* copy = nullptr;
    {
        // Guards streamed_ and copies_, which threads drawing the same list share. Converting,
        // uploading and drawing happen after it is released, so they do not hold up other threads.
        std::lock_guard lock(mutex_);
        // Revision 5 drawn three times is streamed, then uploaded, then drawn from the buffer as
        // it is; a change to revision 6 starts again with streaming. The stamp belongs to the list
        // and not to a context, so a second thread drawing revision 5 goes straight to a buffer of
        // its own.
        if (!(streamed_[form] == stamp)) {
            // The first draw since a change: a list refilled for every draw streams.
            streamed_[form] = stamp;
        } else {
            const uint64_t context = device.contextSerial();
            for (const std::shared_ptr<Copy>& kept : copies_)
                if (kept->context == context) {
                    copy = kept.get();
                    break;
                }
            if (copy == nullptr) {
                // Copies of ended contexts are cleared out only when a new one is added, so
                // ordinary draws do not pay for it.
                std::erase_if(copies_, [](const std::shared_ptr<Copy>& kept) {
                    return kept->gone.load(std::memory_order_acquire);
                });
                auto made = std::make_shared<Copy>(context);
                std::shared_ptr<void>& slot = device.contextScratch(&kContextCopiesKey);
                if (!slot)
                    slot = std::make_shared<ContextCopies>();
                // Registered with the context before the list takes it, so every copy in the list
                // is one whose buffers the context will release when it ends.
                static_cast<ContextCopies*>(slot.get())->add(made);
                copies_.push_back(made);
                copy = made.get();
            }
        }
    }
    if (copy == nullptr) {
        drawStreamed(convert(vertices, count, srcFloats, quads, withNormal));
        return;
    }
    // Only the thread of its context reaches a copy, and the list keeps it while it draws.
    Copy::Form& kept = copy->forms[form];
    if (kept.buffer.buffer() == 0 || !(kept.stamp == stamp)) {
        // Cleared first, so that a conversion or upload that throws leaves no stamp vouching for
        // the buffer; the next draw then uploads again.
        kept.stamp = {};
        upload(kept, convert(vertices, count, srcFloats, quads, withNormal));
        kept.stamp = stamp;
    }
    if (kept.buffer.count() != 0)
        device.drawVertexBuffer({kept.buffer.buffer(), kept.buffer.stride(), kept.buffer.count(),
                                 PrimitiveTopology::TriangleList});
}

// ---- draws ----------------------------------------------------------------------------------------------

template <class V> void VertexListQuadTemplate<V>::draw() {
    this->drawKept(true, false);
}

template <class V> void VertexListQuadTemplate<V>::drawWithNormal() {
    this->drawKept(true, true);
}

template <class V> void VertexListTriangleTemplate<V>::draw() {
    this->drawKept(false, false);
}

template <class V> void VertexListTriangleTemplate<V>::drawWithNormal() {
    this->drawKept(false, true);
}

// ---- the shared quad ------------------------------------------------------------------------------------

const std::shared_ptr<VertexListQuadPosUvCommon>& VertexListQuadPosUvCommon::getSharedQuad(float width,
                                                                                           float height) {
    // One per thread: each rendering thread rewrites its own.
    thread_local const std::shared_ptr<VertexListQuadPosUvCommon> quad =
        std::make_shared<VertexListQuadPosUvCommon>();
    // Half sizes centre the quad on the origin: 200 x 100 spans x from -100 to 100 and y from -50
    // to 50, with texture coordinate (0,0) at the corner (-100,-50).
    const float w = width * 0.5f, h = height * 0.5f;
    quad->vertices[0] = {-w, -h, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f};
    quad->vertices[1] = {w, -h, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f};
    quad->vertices[2] = {w, h, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f};
    quad->vertices[3] = {-w, h, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f};
    // The array is rewritten in place with the same address and count, so nothing else shows that
    // its contents differ.
    quad->markChanged();
    // The next call on this thread rewrites the same object, so a caller should draw it before
    // asking for another size.
    return quad;
}

// The member templates are defined in this source file, so other sources can link only the formats
// instantiated here; a new vertex format needs its own entries.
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
