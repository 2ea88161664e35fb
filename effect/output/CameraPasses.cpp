// The camera's frame passes: the lights over the opaque and the transparent layer, the transparent
// layer laid over the frame, and the depth blur. Each is one full-frame draw of the shared shader set;
// what they keep between frames (the blur levels and the frame copy) lives in the drawing context.

#include "effect/output/OutputShaderEffect.h"

#include "edit/model/Object.h"
#include "effect/control/FrameCopy.h"
#include "effect/output/ObjectDrawing.h"
#include "effect/output/RenderTarget.h"
#include "media/gpu/GpuBuffer.h"
#include "media/gpu/Shader.h"
#include "media/gpu/ShaderCompile.h"
#include "media/gpu/ShaderSet.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <span>
#include <utility>

namespace Effect {

namespace {

using namespace ObjectDrawing;
using Media::ShaderStage;

constexpr uint32_t kR32Float = 41;
constexpr uint32_t kR32G32Float = 16;
constexpr uint32_t kShadowSlot = 2;
constexpr float kMaxBlurAmount = 1.0e6f;

// The lighting block as the shader reads it.
struct LightingConstants {
    Matrix4 projection[OutputShaderEffect::kMaxShadowLights]; // pixel to shadow-map clip space, transposed
    Media::LightRecord source[OutputShaderEffect::kMaxShadowLights];
    int32_t lightNum = 0;
    float ambient[3] = {};
};
static_assert(sizeof(LightingConstants) == 912);

// One vertex of the lighting quad: position, corner vector, and the texture coordinate and alpha the
// vertex format carries but the pass does not read.
struct PassVertex {
    float position[3];
    float corner[3];
    float unused[4];
};
static_assert(sizeof(PassVertex) == 40);

// What a drawing context keeps for the depth blur: the levels and the frame copy it blurs from.
struct DepthBlurKept {
    Media::ResourceBuffer levels{0, 0, kR32Float};
    Media::ResourceBuffer copy{0, 0};
};

// The shadow maps filtered for the lighting pass, kept in each drawing context: per shadow-casting
// light (in the order the pass reads them) the filtered map with the texels the last filtering wrote
// (everything else holds 1), and the map filtered along rows between the two passes.
struct ShadowFilterKept {
    struct Filtered {
        Media::ResourceBuffer map{0, 0, kR32G32Float};
        Media::PixelRect written;
    };
    std::array<Filtered, OutputShaderEffect::kMaxShadowLights> filtered;
    Media::ResourceBuffer rows{0, 0, kR32G32Float};
};

struct ShadowFilterShaders {
    std::once_flag once;
    Media::PixelShader rows;
    Media::PixelShader columns;

    void load() {
        std::call_once(once, [this] {
            rows.loadFromMemory(Media::requireBuiltInShader("shadowFilter0"));
            columns.loadFromMemory(Media::requireBuiltInShader("shadowFilter1"));
        });
    }
};

// Shadow map `map`, drawn only within `drawn`, filtered into `out` for the lighting pass: two passes of
// the binomial filter over just the texels that can differ from 1, those within 2 texels of the drawn
// ones. Texel t of the filtered map is map texel t - 2 on each axis.
Media::ResourceBuffer& filterShadow(Media::Direct3DService& device, Media::ResourceBuffer& rows,
                                    ShadowFilterKept::Filtered& out, Media::ResourceBuffer& map,
                                    const Media::PixelRect& drawn) {
    static ShadowFilterShaders shaders;
    shaders.load();
    static constexpr float kNothingInFront[4] = {1, 1, 1, 1};
    // A map at the size limit loses its last filtered texels to the border of 1.
    const uint32_t width = std::min(map.getWidth() + 4, Media::kMaxTextureSide);
    const uint32_t height = std::min(map.getHeight() + 4, Media::kMaxTextureSide);
    if (out.map.getWidth() != width || out.map.getHeight() != height || out.map.texture() == 0) {
        out.map.resizeTexture(width, height);
        out.map.clear(kNothingInFront);
        out.written = {};
    }
    const Media::PixelRect area =
        drawn.empty() ? Media::PixelRect{}
                      : Media::PixelRect{drawn.left, drawn.top, drawn.right + 4, drawn.bottom + 4};
    if (!out.written.empty() && out.written.intersected(area) != out.written)
        out.map.clearRect(kNothingInFront, out.written.left, out.written.top, out.written.right,
                          out.written.bottom);
    out.written = area;
    if (area.empty())
        return out.map;

    if (rows.getWidth() != width || rows.getHeight() != map.getHeight() || rows.texture() == 0)
        rows.resizeTexture(width, map.getHeight());
    const auto span = [&](int32_t low, int32_t high) { return static_cast<uint32_t>(high - low); };
    auto pass = [&](Media::PixelShader& shader, Media::ResourceBuffer& source, Media::ResourceBuffer& target,
                    int32_t top, int32_t bottom) {
        Media::setResourceTarget(device, target);
        device.setViewport(static_cast<uint32_t>(area.left), static_cast<uint32_t>(top),
                           span(area.left, area.right), span(top, bottom));
        device.setShaderResource(ShaderStage::Pixel, 0, source.shaderResourceView());
        shader.draw(nullptr);
        device.setShaderResource(ShaderStage::Pixel, 0, 0);
        target.noteWrite();
    };
    pass(shaders.rows, map, rows, drawn.top, drawn.bottom);
    const int32_t rowsWritten[4] = {drawn.top, drawn.bottom, 0, 0};
    device.setConstantBuffer(ShaderStage::Pixel, 0,
                             shaders.columns.streamConstants(0, std::as_bytes(std::span(rowsWritten))));
    pass(shaders.columns, rows, out.map, area.top, area.bottom);
    device.unbindRenderTarget();
    return out.map;
}

// The camera of the context, or null.
const ControlTransform* camera(const Render::RenderVideoTarget& context) {
    return context.drawParam.cameraControl ? ControlTransform::find(*context.drawParam.cameraControl)
                                           : nullptr;
}

// The focus distance of a world point as the blur levels measure depth (51.2 / stored depth); false
// when the point lies at or behind the eye or gives no finite distance.
bool focusDistance(const Matrix4& viewProjection, const std::array<float, 3>& point, float& distance) {
    const Matrix4& m = viewProjection;
    const double z = point[0] * m[2] + point[1] * m[6] + point[2] * m[10] + m[14];
    const double w = point[0] * m[3] + point[1] * m[7] + point[2] * m[11] + m[15];
    if (!(w > 0) || !(z > 0))
        return false;
    const double d = w * 51.2 / z;
    if (!std::isfinite(d))
        return false;
    distance = static_cast<float>(d);
    return true;
}

} // namespace

void OutputShaderEffect::drawLighting(Render::RenderVideoTarget& context, Media::RenderBuffer& frame,
                                      const std::array<std::array<float, 3>, 4>& corners) {
    const std::vector<Media::LightRecord>& lights = frame.lights();
    const ControlTransform* view = camera(context);
    if (lights.empty() || frame.texture() == 0 || view == nullptr)
        return;
    Media::Direct3DService& device = *direct3DService();
    Shader::ShaderSet& set = *shaderSet();

    // The quad wants its corners top-left, top-right, bottom-left, bottom-right.
    static constexpr float kPositions[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
    static constexpr int kCornerOf[4] = {0, 1, 3, 2};
    PassVertex quad[4];
    for (int k = 0; k < 4; ++k) {
        const std::array<float, 3>& c = corners[kCornerOf[k]];
        quad[k] = {{kPositions[k][0], kPositions[k][1], 0}, {c[0], c[1], c[2]}, {0, 0, 1, 0}};
    }

    // Pixel (x, y, depth, 1) back to world space through the camera. A camera without an inverse
    // leaves the shadow lookups in front of every caster (depth -1) instead of dividing by zero.
    const float w = static_cast<float>(frame.getWidth()), h = static_cast<float>(frame.getHeight());
    const Matrix4 pixelToDevice = {2 / w, 0, 0, 0, 0, -2 / h, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};
    const std::optional<Matrix4> deviceToWorld =
        ObjectDrawing::inverse(view->getControlViewProjectionMatrix());
    const bool seesWorld = deviceToWorld && allFinite(*deviceToWorld);
    const Matrix4 pixelToWorld = multiply(pixelToDevice, deviceToWorld.value_or(identity()));
    static constexpr Matrix4 kFlipY = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    static constexpr Matrix4 kUnshadowed = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, 1};

    // The shadow-casting lights go first, each with its map at t2 + its place, so that the shader
    // built for their number reads exactly their maps; the sum over the lights keeps its value.
    static const char filterKey = 0;
    ShadowFilterKept& filters = keptInContext<ShadowFilterKept>(device, &filterKey);
    device.setRasterizerState((*rasterizerStates())[0].createResource());
    LightingConstants constants;
    Media::ResourceBuffer* shadows[kMaxShadowLights] = {};
    const std::size_t count = std::min(kMaxShadowLights, lights.size());
    std::size_t shadowCount = 0;
    for (std::size_t i = 0; i < count; ++i)
        if (lights[i].kind == Media::kShadowLightKind)
            ++shadowCount;
    std::size_t nextShadow = 0, nextOther = shadowCount;
    float remaining = 1;
    for (std::size_t i = 0; i < count; ++i) {
        const Media::LightRecord& light = lights[i];
        const bool casts = light.kind == Media::kShadowLightKind;
        const std::size_t place = casts ? nextShadow++ : nextOther++;
        constants.source[place] = light;
        constants.projection[place] = {};
        remaining *= light.values[6];
        if (light.kind == 0) {
            for (int c = 0; c < 3; ++c)
                constants.ambient[c] += light.values[3 + c];
        } else if (casts) {
            const Matrix4 toMap =
                multiply(multiply(pixelToWorld, context.drawParam.getShadowMatrix(light)), kFlipY);
            constants.projection[place] = transposed(seesWorld && allFinite(toMap) ? toMap : kUnshadowed);
            Media::ResourceBuffer& map = frame.getShadowBuffer(i);
            shadows[place] =
                &filterShadow(device, filters.rows, filters.filtered[place], map, frame.shadowArea(i));
            // The shader takes the filtered map's size (2 texels past the map on each side) from the
            // record's two unused numbers.
            constants.source[place].values[9] = static_cast<float>(map.getWidth() + 4);
            constants.source[place].values[10] = static_cast<float>(map.getHeight() + 4);
        }
    }
    for (int c = 0; c < 3; ++c)
        constants.ambient[c] += remaining;
    constants.lightNum = static_cast<int32_t>(count);
    Media::PixelShader& shader = set.lightingShadows[shadowCount];

    const Media::ConstantRange range = shader.streamConstants(0, std::as_bytes(std::span(&constants, 1)));
    device.setConstantBuffer(ShaderStage::Pixel, 0, range);
    device.setSampler(ShaderStage::Pixel, 0, (*samplerStates())[7].createResource());
    device.setBlendState((*blendStates())[11].createResource());
    set.vertexNormalPass.bind();
    shader.bind();

    Media::ResourceBuffer& normal = frame.getNormalBuffer();
    Media::ResourceBuffer& depth = frame.getDepthBuffer();
    Media::ResourceBuffer& normalTransparent = frame.getNormalTransparentBuffer();
    Media::ResourceBuffer& transparentDepth = frame.getTransparentDepthBuffer();
    Media::ResourceBuffer& transparent = frame.getTransparentBuffer();

    auto pass = [&](Media::ResourceBuffer& normals, Media::ResourceBuffer& depths) {
        for (std::size_t i = 0; i < shadowCount; ++i)
            device.setShaderResource(ShaderStage::Pixel, kShadowSlot + static_cast<uint32_t>(i),
                                     shadows[i]->shaderResourceView());
        device.setShaderResource(ShaderStage::Pixel, 0, normals.shaderResourceView());
        device.setShaderResource(ShaderStage::Pixel, 1, depths.shaderResourceView());
        device.drawVertices(quad, sizeof(PassVertex), 4, Media::PrimitiveTopology::TriangleStrip);
        device.setShaderResource(ShaderStage::Pixel, 1, 0);
        device.setShaderResource(ShaderStage::Pixel, 0, 0);
        device.unbindRenderTarget();
    };
    Media::setRenderTarget(device, frame);
    pass(normal, depth);
    frame.noteWrite();
    Media::setResourceTarget(device, transparent);
    pass(normalTransparent, transparentDepth);
    transparent.noteWrite();
    for (std::size_t i = 0; i < shadowCount; ++i)
        device.setShaderResource(ShaderStage::Pixel, kShadowSlot + static_cast<uint32_t>(i), 0);
}

void OutputShaderEffect::composeTransparent(Media::RenderBuffer& frame) {
    if (frame.texture() == 0)
        return;
    Media::Direct3DService& device = *direct3DService();
    const Media::UnorderedAccessView views[3] = {frame.getDepthBuffer().unorderedAccessView(),
                                                 frame.getTransparentBuffer().unorderedAccessView(),
                                                 frame.getTransparentDepthBuffer().unorderedAccessView()};
    device.setRenderTargetWithUnorderedAccessViews(frame.renderTargetView(), 3, views);
    device.setRasterizerState((*rasterizerStates())[0].createResource());
    shaderSet()->resolveTransparent.draw((*blendStates())[0].createResource());
    device.unbindRenderTarget();
    frame.noteWrite();
}

void OutputShaderEffect::drawDepthBlur(Render::RenderVideoTarget& context, float amount,
                                       const std::array<float, 3>& focus) {
    Media::RenderBuffer* frame = context.drawParam.frameBuffer;
    const ControlTransform* view = camera(context);
    if (!(amount > 0) || frame == nullptr || frame->texture() == 0 || view == nullptr)
        return;
    // A focus the camera cannot see (behind the eye) falls back to the camera's target, then to the
    // eye plane, where every depth is equally far out of focus.
    const Matrix4 viewProjection = view->getControlViewProjectionMatrix();
    float focusDepth = 0;
    if (!focusDistance(viewProjection, focus, focusDepth) &&
        !focusDistance(viewProjection, view->getControlTarget(), focusDepth))
        focusDepth = 0;
    // Levels stop at 64 anyway; a huge amount would make 0 x infinity at the focus depth.
    const float level = std::min(amount, kMaxBlurAmount) * 8;

    Media::Direct3DService& device = *direct3DService();
    Shader::ShaderSet& set = *shaderSet();
    static const char key = 0;
    DepthBlurKept& kept = keptInContext<DepthBlurKept>(device, &key);
    const uint32_t width = std::min(frame->getWidth(), Media::kMaxTextureSide);
    const uint32_t height = std::min(frame->getHeight(), Media::kMaxTextureSide);
    if (kept.levels.getWidth() != width || kept.levels.getHeight() != height || kept.levels.texture() == 0)
        kept.levels.resizeTexture(width, height);

    Media::ResourceBuffer& depth = frame->getDepthBuffer();
    Media::ResourceBuffer& transparentDepth = frame->getTransparentDepthBuffer();
    Media::ResourceBuffer& transparent = frame->getTransparentBuffer();
    const float values[4] = {focusDepth, level, 0, 0};
    const Media::ConstantRange range =
        set.depthOfFieldLevel.streamConstants(0, std::as_bytes(std::span(values)));
    device.setConstantBuffer(ShaderStage::Pixel, 0, range);
    device.setRasterizerState((*rasterizerStates())[0].createResource());
    Media::setResourceTarget(device, kept.levels);
    device.setShaderResource(ShaderStage::Pixel, 0, depth.shaderResourceView());
    device.setShaderResource(ShaderStage::Pixel, 1, transparentDepth.shaderResourceView());
    device.setShaderResource(ShaderStage::Pixel, 2, transparent.shaderResourceView());
    set.depthOfFieldLevel.draw((*blendStates())[4].createResource());
    for (uint32_t slot = 0; slot < 3; ++slot)
        device.setShaderResource(ShaderStage::Pixel, slot, 0);
    kept.levels.noteWrite();

    frame->copyInto(kept.copy);
    if (kept.copy.texture() == 0)
        return;
    device.setSampler(ShaderStage::Pixel, 0, (*samplerStates())[1].createResource());
    Media::setRenderTarget(device, *frame);
    device.setShaderResource(ShaderStage::Pixel, 0, kept.copy.shaderResourceView());
    device.setShaderResource(ShaderStage::Pixel, 1, kept.levels.shaderResourceView());
    set.depthOfFieldBlur.draw(nullptr);
    device.setShaderResource(ShaderStage::Pixel, 0, 0);
    device.setShaderResource(ShaderStage::Pixel, 1, 0);
    device.unbindRenderTarget();
    frame->noteWrite();
}

} // namespace Effect
