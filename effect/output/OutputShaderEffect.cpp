/*
 * Draws one object image into a frame, a buffer or a light's shadow map, using the shared device,
 * state lists and shader set. The object draws mostly follow one order: check the parameters,
 * build the matrix, stream the constants, set the default states, bind the target, choose the
 * shaders, draw, and note the write on the target. The order matters because setPlainShader may
 * replace the sampler and the constants set earlier, and a blended draw can bind its destination
 * for reading only once the target is bound. The one field of the class is the flag that keeps the
 * warning about unusable placements to a single line.
 */
#include "effect/output/OutputShaderEffect.h"

#include "core/log/Log.h"
#include "effect/EffectBase.h"
#include "effect/output/ObjectDrawing.h"
#include "effect/output/RenderTarget.h"
#include "media/gpu/GpuBuffer.h"
#include "media/gpu/ShaderSet.h"
#include "media/gpu/VertexList.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace Effect {

namespace {

using namespace ObjectDrawing;
using Media::ShaderStage;

// Blend modes from 20 are the alpha modes of buffer drawing; into the frame they draw as normal.
constexpr int32_t kFirstAlphaBlend = 20;

// Point sampling with a transparent border, in the shared sampler list.
constexpr std::size_t kPointBorder = 5;

// Negative modes also fall back to 0, so frame draws see only 0 to 19: 7 stays 7, while 20 and -1
// both become 0.
int32_t frameBlend(int32_t blend) {
    return blend >= 0 && blend < kFirstAlphaBlend ? blend : 0;
}

// Without an image the quad is asked for with size 0 x 0, so callers need no null test before
// taking the list.
Media::VertexList& imageQuad(Media::ResourceBuffer* image) {
    const float w = image != nullptr ? static_cast<float>(image->getWidth()) : 0.0f;
    const float h = image != nullptr ? static_cast<float>(image->getHeight()) : 0.0f;
    return *Media::VertexListQuadPosUvCommon::getSharedQuad(w, h);
}

// The camera's viewing direction in world space: the gradient of clip w, the third column of its
// view-projection (a perspective projection's w is the view depth).
Matrix4 cameraBillboard(const Matrix4& viewProjection) {
    // With row vectors, clip w is x * m[3] + y * m[7] + z * m[11] + m[15]. The constant m[15] is
    // left out because it shifts the depth without changing the direction in which it grows.
    return billboardRotation(viewProjection[3], viewProjection[7], viewProjection[11]);
}

// The pixels an object's draws may cover, for the device's write watches, until the scope ends.
struct DeclaredDrawBounds {
    DeclaredDrawBounds(Media::Direct3DService& device, const PixelRect& rect) : device(device) {
        device.setDrawBounds({rect.left, rect.top, rect.right, rect.bottom});
    }
    // Runs on each way out of the scope, including the early returns of the lit path, so one
    // object's bounds do not stay declared for the next.
    ~DeclaredDrawBounds() { device.clearDrawBounds(); }
    // A copy would clear the bounds when it ends, while the first scope may still be drawing.
    DeclaredDrawBounds(const DeclaredDrawBounds&) = delete;
    DeclaredDrawBounds& operator=(const DeclaredDrawBounds&) = delete;
    Media::Direct3DService& device;
};

} // namespace

// The cast goes sideways to another base of the complete object, which works because this class is
// polymorphic. The result is a separate copy; callers still take some settings, such as the
// sampler and culling, straight from context.drawParam.
Render::DrawParam OutputShaderEffect::drawView(Render::RenderVideoTarget& context) {
    if (auto* effect = dynamic_cast<EffectBase*>(this))
        return effect->getOutputView(context);
    return context.drawParam;
}

bool OutputShaderEffect::checkFinite(const Render::DrawParam& param, const char* place) {
    if (param.isFinite())
        return true;
    reportNotFinite(place, "draw parameter not finite. object skipped.");
    return false;
}

void OutputShaderEffect::reportNotFinite(const char* place, const char* text) {
    // exchange hands back the former value, so of several threads arriving together exactly one
    // sees false and logs. Relaxed order is enough because the flag guards no other data.
    if (!notFiniteReported_.exchange(true, std::memory_order_relaxed))
        System::Log::warn(place, "%s", text);
}

void OutputShaderEffect::setDrawStates(const Media::SamplerState* sampler, bool culling, bool customList) {
    Media::Direct3DService& device = *direct3DService();
    // Without a sampler from the caller, image quads take entry 0 (transparent border) and vertex
    // lists entry 1 (clamping). setPlainShader may replace this choice later, so it has to run
    // after this method.
    device.setSampler(ShaderStage::Pixel, 0,
                      sampler != nullptr ? sampler : (*samplerStates())[customList ? 1 : 0].createResource());
    // Entry 0 is the default. Paths that must replace the destination set entry 4 afterwards;
    // calling this method after that would undo it.
    device.setBlendState((*blendStates())[0].createResource());
    device.setRasterizerState((*rasterizerStates())[culling ? 1 : 0].createResource());
}

// Both stages get the same streamed range. A change to the struct after this call reaches the
// shaders only through another call, which is why setPlainShader calls it again once it has filled
// in the sample counts.
void OutputShaderEffect::updateObjectConstants(const ObjectConstants& constants) {
    Media::Direct3DService& device = *direct3DService();
    const Media::ConstantRange range =
        shaderSet()->vertexTextured.streamConstants(0, std::as_bytes(std::span(&constants, 1)));
    device.setConstantBuffer(ShaderStage::Vertex, 0, range);
    device.setConstantBuffer(ShaderStage::Pixel, 0, range);
}

void OutputShaderEffect::drawImage(Media::ResourceBuffer* image, Media::VertexList& vertices,
                                   bool withNormal) {
    Media::Direct3DService& device = *direct3DService();
    // Slot 0 is set even without an image; otherwise the draw would sample whatever an earlier
    // draw left bound there.
    device.setShaderResource(ShaderStage::Pixel, 0,
                             image != nullptr ? image->shaderResourceView() : emptyTexture(device));
    if (withNormal)
        vertices.drawWithNormal();
    else
        vertices.draw();
}

// Tries the special cases in turn: a minified image quad, a quad that needs one sample a pixel, an
// unblended vertex list that needs one sample, and last the list's own shader. Callers have
// already bound the target, streamed the constants and set the default states, since the branches
// only replace what differs.
bool OutputShaderEffect::setPlainShader(Media::VertexList& vertices, bool customList,
                                        const Media::SamplerState* sampler, ObjectConstants& constants,
                                        const Media::Matrix4& wvp, Media::ResourceBuffer* image,
                                        uint32_t width, uint32_t height, bool fetch) {
    Shader::ShaderSet& set = *shaderSet();
    const int32_t blend = constants.blend;
    const float imageWidth = image != nullptr ? static_cast<float>(image->getWidth()) : 0.0f;
    const float imageHeight = image != nullptr ? static_cast<float>(image->getHeight()) : 0.0f;
    UniformSamples minified;
    if (!customList && image != nullptr &&
        uniformSamples(wvp, imageWidth, imageHeight, width, height, minified)) {
        // The shader takes the sample counts and offsets from the constant block, so the block the
        // caller streamed is out of date and must go up again. The caller's struct changes too, as
        // it is passed by reference.
        std::copy_n(minified.counts, 2, constants.samples);
        std::copy_n(minified.texelOffset, 2, constants.texelOffset);
        updateObjectConstants(constants);
        set.vertexTextured.bind();
        // Sampler and shader change together here: the builds in this branch are paired with the
        // clamping entry, while a sampler given by the caller stays bound and gets the other two
        // builds.
        if (sampler == nullptr) {
            direct3DService()->setSampler(ShaderStage::Pixel, 0, (*samplerStates())[1].createResource());
            if (blend != 0)
                set.drawTexturedMinifiedBorder.bind();
            else if (minified.threeTexels)
                set.drawTexturedMinifiedTexels.bind();
            else
                set.drawTexturedMinifiedPlainBorder.bind();
        } else {
            (blend != 0 ? set.drawTexturedMinified : set.drawTexturedMinifiedPlain).bind();
        }
        // False even for a blended draw: these builds do not read the destination by themselves,
        // so the caller still has to bind it.
        return false;
    }
    if (!customList && image != nullptr && takesSingleSample(wvp, imageWidth, imageHeight, width, height)) {
        // The image quad's own pair with the pixel shader swapped; binding that pair first would
        // switch the pixel shader twice per draw.
        set.vertexTextured.bind();
        // A texel a pixel: bilinear weights are 0 and 1, the point sampler reads the same texel.
        if (sampler == nullptr && texelAligned(wvp, imageWidth, imageHeight, width, height))
            direct3DService()->setSampler(ShaderStage::Pixel, 0,
                                          (*samplerStates())[kPointBorder].createResource());
        if (blend == 0) {
            set.drawTexturedSingle.bind();
            return false;
        }
        // Null when the caller forbids fetching, when the device cannot read its render target, or
        // when there is no fetching shader for this mode. The ordinary blend shader then takes
        // over and the false result tells the caller to bind the destination.
        Media::PixelShader* fetching = fetch && direct3DService()->renderTargetReads()
                                           ? set.drawTexturedSingleBlendFetchFor(blend)
                                           : nullptr;
        (fetching != nullptr ? *fetching : set.drawTexturedSingleBlendFor(blend)).bind();
        return fetching != nullptr;
    }
    // A model's many small triangles cost the general shader far more than the single sample it takes
    // at each pixel.
    if (customList && image != nullptr && blend == 0 &&
        listTakesSingleSample(vertices, wvp, imageWidth, imageHeight, width, height)) {
        set.vertexTextured.bind();
        set.drawTexturedSingle.bind();
        return false;
    }
    // Reached, for example, by a quad without an image or by a vertex list with a blend mode other
    // than 0.
    vertices.setShader();
    return false;
}

void OutputShaderEffect::drawObject(Render::RenderVideoTarget& context, Media::RenderBuffer& frame,
                                    Media::ResourceBuffer* image) {
    constexpr const char* kPlace = "Effect::OutputShaderEffect::drawObject";
    Media::Direct3DService& device = *direct3DService();
    const bool hasCamera = context.drawParam.cameraControl != nullptr;
    // Lights count only under a camera; without one the frame's lights are ignored and the object
    // is drawn flat.
    const bool lit = hasCamera && !frame.lights().empty();
    const Render::DrawParam param = drawView(context);
    // The negated comparison turns away a NaN alpha as well as 0 and negative values.
    if (!checkFinite(param, kPlace) || !(param.alpha > 0))
        return;

    Matrix4 world = param.getWorldMatrix();
    const Matrix4 viewProjection = param.getViewProjectionMatrix();
    // Any mode other than 0 sets the mark, but only mode 3 turns the matrix here. The turn has to
    // come before wvp and the normal matrix are derived from world, or positions and normals would
    // disagree.
    if (hasCamera && context.drawParam.billboard != 0) {
        if (context.drawParam.billboard == 3)
            world = multiply(world, cameraBillboard(viewProjection));
        context.fixedSizeMark = 1;
    }
    const Matrix4 wvp = multiply(world, viewProjection);
    // Finite parameters can still overflow in the matrix products, so the result is tested on its
    // own.
    if (!allFinite(wvp)) {
        reportNotFinite(kPlace, "draw matrix not finite. object skipped.");
        return;
    }

    ObjectConstants constants;
    // Matrices are composed with the object's transform on the left and transposed only for the
    // upload. screenBounds and the shader choice take the untransposed wvp.
    constants.projection = transposed(wvp);
    constants.alpha = param.alpha;
    constants.blend = frameBlend(param.blend);
    if (lit) {
        constants.normalWorld = normalInverse(world);
        constants.shine = context.drawParam.shine;
    }
    updateObjectConstants(constants);
    const bool customList = context.vertexList != nullptr;
    // Sampler, culling and billboard mode come from the context itself, while transform, alpha and
    // blend come from the view returned by drawView.
    setDrawStates(context.drawParam.sampler, context.drawParam.culling != 0, customList);

    Media::VertexList& vertices = customList ? *context.vertexList : imageQuad(image);
    // This rectangle serves both as the declared write area and as the part of the destination
    // made readable for blending, so it must come from the same list and matrix as the draw.
    const PixelRect rect = screenBounds(vertices, wvp, frame.getWidth(), frame.getHeight());
    const DeclaredDrawBounds declared(device, rect);
    // After the target is bound. Only the image quad without a camera is known to cover each pixel
    // once in one draw; the camera's shaders may draw its triangles one at a time.
    auto bindBlendDestination = [&] {
        // With blend 0 nothing is bound. Under a camera the last argument is false, which rules
        // out reading in place, so those paths can ignore the result; the flat path uses it to
        // know whether slot 1 must be released.
        return constants.blend != 0 && bindDestination(device, frame, rect, !customList && !hasCamera);
    };

    if (lit) {
        // The first three views are the ones the unlit camera path binds, in the same order; the
        // normal buffers follow them.
        const Media::UnorderedAccessView views[5] = {
            frame.getDepthBuffer().unorderedAccessView(), frame.getTransparentBuffer().unorderedAccessView(),
            frame.getTransparentDepthBuffer().unorderedAccessView(),
            frame.getNormalBuffer().unorderedAccessView(),
            frame.getNormalTransparentBuffer().unorderedAccessView()};
        device.setRenderTargetWithUnorderedAccessViews(frame.renderTargetView(), 5, views);
        bindBlendDestination();
        vertices.setShaderNormal();
        drawImage(image, vertices, true);
        frame.noteWrite();
        // Only plainly blended objects cast shadows.
        if (param.blend != 0)
            return;
        const std::vector<Media::LightRecord>& lights = frame.lights();
        // The limit applies to positions in the list, not to the number of shadow lights: with ten
        // lights, a shadow light at index 8 casts no shadow even if none before it does. The index
        // also selects the shadow buffer, so skipped lights leave theirs unused.
        const std::size_t count = std::min(kMaxShadowLights, lights.size());
        for (std::size_t i = 0; i < count; ++i) {
            if (lights[i].kind == Media::kShadowLightKind)
                frame.addShadowArea(i,
                                    drawShadow(lights[i], param, frame.getShadowBuffer(i), image, vertices));
        }
        return;
    }
    bool inPlace = false;
    if (hasCamera) {
        const Media::UnorderedAccessView views[3] = {frame.getDepthBuffer().unorderedAccessView(),
                                                     frame.getTransparentBuffer().unorderedAccessView(),
                                                     frame.getTransparentDepthBuffer().unorderedAccessView()};
        device.setRenderTargetWithUnorderedAccessViews(frame.renderTargetView(), 3, views);
        bindBlendDestination();
        vertices.setShaderDepth();
    } else {
        Media::setRenderTarget(device, frame);
        // A shader that fetches the destination itself needs nothing in slot 1, so the destination
        // is bound only on false. Fetching is ruled out for a multisampled frame.
        if (!setPlainShader(vertices, customList, context.drawParam.sampler, constants, wvp, image,
                            frame.getWidth(), frame.getHeight(), !frame.multisampled()))
            inPlace = bindBlendDestination();
    }
    drawImage(image, vertices);
    // After an in-place read slot 1 still refers to the frame's own contents, so it is released
    // before the frame is used again.
    if (inPlace)
        device.setShaderResource(ShaderStage::Pixel, 1, 0);
    frame.noteWrite();
}

// Draws the object as the light sees it and returns the bounds computed with the same matrix,
// which drawObject passes on as the shadow area for that light.
Media::PixelRect OutputShaderEffect::drawShadow(const Media::LightRecord& light,
                                                const Render::DrawParam& param,
                                                Media::ResourceBuffer& shadowMap,
                                                Media::ResourceBuffer* image, Media::VertexList& vertices) {
    Media::Direct3DService& device = *direct3DService();
    const Matrix4 toMap = multiply(param.getWorldMatrix(), param.getShadowMatrix(light));
    const Matrix4 lightProjection = transposed(toMap);
    const Media::ConstantRange range =
        shaderSet()->vertexShadowTextured.streamConstants(1, std::as_bytes(std::span(lightProjection)));
    // Goes to vertex slot 1, so the object constants that drawObject put in slot 0 stay bound.
    device.setConstantBuffer(ShaderStage::Vertex, 1, range);
    // No context is passed in, so the type of the list tells an image quad from a caller's list
    // when the default sampler is chosen.
    const bool customList = dynamic_cast<Media::VertexListQuadPosUvCommon*>(&vertices) == nullptr;
    device.setSampler(ShaderStage::Pixel, 0,
                      param.sampler != nullptr ? param.sampler
                                               : (*samplerStates())[customList ? 1 : 0].createResource());
    // These replace the states of the lit draw just before. Rasterizer entry 0 is the one without
    // culling, so the object's culling setting does not affect its shadow.
    device.setBlendState((*blendStates())[4].createResource());
    device.setRasterizerState((*rasterizerStates())[0].createResource());
    vertices.setShaderShadow();
    const Media::UnorderedAccessView& view = shadowMap.unorderedAccessView();
    device.setShaderResource(ShaderStage::Pixel, 0,
                             image != nullptr ? image->shaderResourceView() : emptyTexture(device));
    // No render target is bound: the map is written only through its unordered access view, and
    // its size sets the area of the draw.
    device.setUnorderedAccessTarget(shadowMap.getWidth(), shadowMap.getHeight(), 1, &view);
    vertices.draw();
    shadowMap.noteWrite();
    return screenBounds(vertices, toMap, shadowMap.getWidth(), shadowMap.getHeight());
}

void OutputShaderEffect::drawObjectToBuffer(const Render::DrawParam& param, Media::ResourceBuffer& target,
                                            Media::ResourceBuffer* image, Media::VertexList* vertices) {
    constexpr const char* kPlace = "Effect::OutputShaderEffect::drawObjectToBuffer";
    if (!checkFinite(param, kPlace))
        return;
    Media::Direct3DService& device = *direct3DService();
    const Matrix4 wvp =
        multiply(param.getObjectMatrix(), param.getScreenMatrix(target.getWidth(), target.getHeight()));
    ObjectConstants constants;
    constants.projection = transposed(wvp);
    constants.alpha = param.alpha;
    // Taken without frameBlend, so modes from 20 reach the shader here.
    constants.blend = param.blend;
    updateObjectConstants(constants);
    setDrawStates(param.sampler, param.culling != 0, vertices != nullptr);

    Media::VertexList& list = vertices != nullptr ? *vertices : imageQuad(image);
    Media::setResourceTarget(device, target);
    const bool fetched = setPlainShader(list, vertices != nullptr, param.sampler, constants, wvp, image,
                                        target.getWidth(), target.getHeight(), true);
    bool inPlace = false;
    if (constants.blend != 0) {
        // A fetching shader already reads the target. Otherwise the destination is made readable
        // over the object's rectangle, in place only for the image quad, because triangles of a
        // caller's list may overlap.
        if (!fetched) {
            const PixelRect rect = screenBounds(list, wvp, target.getWidth(), target.getHeight());
            inPlace = bindDestination(device, target, rect, vertices == nullptr);
        }
        // Must follow setDrawStates, which bound entry 0. Mode 5 keeps that entry, while mode 21
        // takes entry 4 and the shader's output replaces the destination.
        if (constants.blend >= kFirstAlphaBlend)
            device.setBlendState((*blendStates())[4].createResource());
    }
    drawImage(image, list);
    if (inPlace)
        device.setShaderResource(ShaderStage::Pixel, 1, 0);
    target.noteWrite();
}

void OutputShaderEffect::drawObjectToScreenImage(Render::RenderVideoTarget& context,
                                                 Media::ResourceBuffer& target,
                                                 Media::ResourceBuffer* image) {
    constexpr const char* kPlace = "Effect::OutputShaderEffect::drawObjectToScreenImage";
    const Render::DrawParam param = drawView(context);
    if (!checkFinite(param, kPlace))
        return;
    Media::Direct3DService& device = *direct3DService();
    // Alpha and blend keep their defaults, so the object's own values are not applied at this
    // stage; drawScreenSpaceImage applies both when such an image goes into the frame.
    ObjectConstants constants;
    const Matrix4 wvp = param.getWorldViewProjectionMatrix();
    constants.projection = transposed(wvp);
    updateObjectConstants(constants);
    const bool customList = context.vertexList != nullptr;
    setDrawStates(context.drawParam.sampler, false, customList);
    Media::VertexList& vertices = customList ? *context.vertexList : imageQuad(image);
    Media::setResourceTarget(device, target);
    // The result can be dropped: with fetching not allowed it is false.
    setPlainShader(vertices, customList, context.drawParam.sampler, constants, wvp, image, target.getWidth(),
                   target.getHeight(), false);
    drawImage(image, vertices);
    target.noteWrite();
}

void OutputShaderEffect::drawImageWithParam(const Render::DrawParam& param, Media::RenderBuffer& target,
                                            Media::ResourceBuffer* image, bool blendOver) {
    constexpr const char* kPlace = "Effect::OutputShaderEffect::drawImageWithParam";
    if (!checkFinite(param, kPlace))
        return;
    Media::Direct3DService& device = *direct3DService();
    ObjectConstants constants;
    const Matrix4 wvp =
        multiply(param.getObjectMatrix(), param.getScreenMatrix(target.getWidth(), target.getHeight()));
    // Only the matrix and alpha are taken over; param.blend is not used, and blendOver alone
    // decides how the result meets the destination.
    constants.projection = transposed(wvp);
    constants.alpha = param.alpha;
    updateObjectConstants(constants);
    setDrawStates(param.sampler, false, false);
    // Has to come after setDrawStates, which would put entry 0 back.
    if (!blendOver)
        device.setBlendState((*blendStates())[4].createResource());
    Media::VertexList& vertices = imageQuad(image);
    Media::setRenderTarget(device, target);
    setPlainShader(vertices, false, param.sampler, constants, wvp, image, target.getWidth(),
                   target.getHeight(), false);
    drawImage(image, vertices);
    target.noteWrite();
}

void OutputShaderEffect::drawScreenSpaceImage(Render::RenderVideoTarget& context, Media::RenderBuffer& frame,
                                              Media::ResourceBuffer* image) {
    constexpr const char* kPlace = "Effect::OutputShaderEffect::drawScreenSpaceImage";
    const Render::DrawParam& own = context.drawParam;
    const Render::DrawParam param = drawView(context);
    // Both sets are checked because the position comes from the context's own parameters and the
    // alpha and blend from the view. Unlike the other paths, a missing image draws nothing here.
    if (!checkFinite(own, kPlace) || !checkFinite(param, kPlace) || !(param.alpha > 0) || image == nullptr)
        return;
    Media::Direct3DService& device = *direct3DService();
    Shader::ShaderSet& set = *shaderSet();
    // The offset is half the size difference plus centre minus position, rounded to whole pixels.
    // An image 2000 wide in a frame 1920 wide with cx - ox = 10 gives 40 + 10 = 50, so frame pixel
    // 0 reads image pixel 50. With equal widths of 1920 and ox = 100, cx = 0, the offset is -100
    // and the rectangle runs from 100 to 1920.
    const int32_t offsetX = static_cast<int32_t>(
        std::lround((static_cast<double>(image->getWidth()) - frame.getWidth()) * 0.5 + (own.cx - own.ox)));
    const int32_t offsetY = static_cast<int32_t>(
        std::lround((static_cast<double>(image->getHeight()) - frame.getHeight()) * 0.5 + (own.cy - own.oy)));
    // Frame pixels p that read the image at p + offset.
    PixelRect rect{std::clamp(-offsetX, 0, static_cast<int32_t>(frame.getWidth())),
                   std::clamp(-offsetY, 0, static_cast<int32_t>(frame.getHeight())),
                   std::clamp(static_cast<int32_t>(image->getWidth()) - offsetX, 0,
                              static_cast<int32_t>(frame.getWidth())),
                   std::clamp(static_cast<int32_t>(image->getHeight()) - offsetY, 0,
                              static_cast<int32_t>(frame.getHeight()))};
    // An image moved wholly outside leaves no pixels: width 1920 with offset 1920 gives left 0 and
    // right 0. Stopping here also keeps the unsigned viewport sizes below above zero.
    if (rect.empty())
        return;

    const int32_t blend = frameBlend(param.blend);
    Media::PixelShader& shader = blend != 0 ? set.blendLayerOffset : set.multiplyAlphaOffset;
    struct {
        int32_t blend;
        float alpha;
        int32_t offset[2];
    } blended{blend, param.alpha, {offsetX, offsetY}};
    // The two shaders expect their fields in different orders, hence two blocks. The last member
    // only fills this one up to 16 bytes, the unit in which constant buffers are sized.
    struct {
        float alpha;
        int32_t offset[2];
        float unused;
    } plain{param.alpha, {offsetX, offsetY}, 0};
    const Media::ConstantRange range = blend != 0
                                           ? shader.streamConstants(0, std::as_bytes(std::span(&blended, 1)))
                                           : shader.streamConstants(0, std::as_bytes(std::span(&plain, 1)));
    device.setConstantBuffer(ShaderStage::Pixel, 0, range);
    Media::setRenderTarget(device, frame);
    // The rectangle's quad covers each pixel once.
    const bool inPlace = blend != 0 && bindDestination(device, frame, rect, true);
    // The viewport confines the draw to the rectangle, as no vertex list is used: left 100 and
    // right 1920 give a width of 1820.
    device.setViewport(static_cast<uint32_t>(rect.left), static_cast<uint32_t>(rect.top),
                       static_cast<uint32_t>(rect.right - rect.left),
                       static_cast<uint32_t>(rect.bottom - rect.top));
    device.setShaderResource(ShaderStage::Pixel, 0, image->shaderResourceView());
    shader.draw((*blendStates())[0].createResource());
    if (inPlace)
        device.setShaderResource(ShaderStage::Pixel, 1, 0);
    frame.noteWrite();
}

} // namespace Effect
