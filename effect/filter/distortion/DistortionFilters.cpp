/*
 * Moves pixels of an image by a map picture, in waves, in ripples or into polar coordinates. Each
 * filter has a planning or placing step turn its items into shader constants, binds a sampler
 * where its shader needs one, and draws into a canvas. The map filter is the most involved: it
 * prepares its map as a mask, limits the draw to the area the map can reach and catches exceptions
 * on the way. It also shows only the items that belong to the chosen method. Raster and ripple
 * take the object's elapsed time, so their pictures change from frame to frame.
 */
#include "effect/filter/distortion/DistortionFilters.h"

#include "core/log/Log.h"
#include "effect/EditCommandAccess.h"
#include "effect/control/FrameCopy.h"
#include "effect/filter/Canvases.h"
#include "effect/filter/distortion/DistortionPlan.h"
#include "effect/filter/FilterOptionLists.h"
#include "effect/filter/picture/MaskShape.h"
#include "effect/filter/blur/StreakBlurFilters.h"
#include "effect/output/RenderTarget.h"
#include "media/draw/ResourceService.h"
#include "media/gpu/GpuBuffer.h"

#include <exception>
#include <string>

namespace Effect {

namespace {

// Entries of the shared sampler list.
constexpr std::size_t kBorderSampler = 0;       // linear, transparent border
constexpr std::size_t kMirrorBorderSampler = 4; // linear, mirrored in x, transparent border in y

} // namespace

// ---- "ディスプレイスメントマップ"

DisplacementResource::DisplacementResource() {
    if (!filterShadersLoadable())
        return;
    // Shader 1 serves method 2 and shader 0 the other methods, as chosen in filterVideo.
    for (std::size_t i = 0; i < shaders.size(); ++i)
        loadFilterShader(shaders[i], "displacement" + std::to_string(i));
}

DisplacementFilter::DisplacementFilter()
    : ResourceFilter("変形", true), method(itemList, "変形方法", 0, displacementList()) {
    positionGroup = &group;
    // Makes a change of method raise the event on which itemEvent swaps the visible items.
    method.notifyChange = 1;
    // Run once here so that the hidden flags fit the initial method before any event arrives.
    updateItemState();
}

void DisplacementFilter::preInputVideo(Render::RenderVideoTarget& target) {
    map.requestPreload(target);
}

std::shared_ptr<Media::ResourceBuffer>
DisplacementFilter::filterVideo(Render::RenderVideoTarget& target, std::shared_ptr<Media::ResourceBuffer> image) {
    Media::Direct3DService* device = direct3DService();
    if (resource == nullptr || samplerStates() == nullptr || !canFilter(device, resource->shaders[0], image.get()))
        return image;
    // `image` is never moved inside the block, so the handler can still return it whole.
    try {
        std::shared_ptr<Media::ResourceBuffer> mapImage;
        MaskPlacement placement{};
        // Only the address counts: being static, it is the same on each call and so finds the same
        // kept mask data in the context again.
        static const char key = 0;
        // Fills `mapImage` and `placement`, which are used only when the state is Placed. The
        // items in braces go by position, so their order must not change.
        const MaskState state =
            prepareMask(target, {&x, &y, &rotation, &size, &aspect, &blur, &map}, image->getWidth(),
                        image->getHeight(), fitImage.value, &keptInContext<MaskKeep>(*device, &key), mapImage,
                        placement);
        if (state != MaskState::Placed)
            return image;
        DisplacementConstants constants{};
        // Unlike the other early exits, this one returns nullptr, so no image leaves the filter.
        if (!displacementLength(method.value, moveX.getValue(target), moveY.getValue(target), zoom.getValue(target),
                                zoomAspect.getValue(target), turn.getValue(target), constants.len))
            return nullptr;
        constants.offset[0] = placement.offset[0];
        constants.offset[1] = placement.offset[1];
        constants.inverseMaskSize[0] = placement.inverseSize[0];
        constants.inverseMaskSize[1] = placement.inverseSize[1];
        constants.angleS = placement.angleS;
        constants.angleC = placement.angleC;
        constants.type = method.value;
        // Where the map's border reads 0 nothing moves and each pixel keeps its texel: the image is
        // copied and the pass draws only the pixels whose corners can reach the map. Its corners lie
        // within a pixel and a fraction of the mask's own sample: two pixels more on each side.
        const uint32_t width = image->getWidth(), height = image->getHeight();
        const Media::PixelRect mapped =
            maskBounds(placement, mapImage->getWidth(), mapImage->getHeight(), width, height);
        // The map lies wholly outside the image, so no pixel would move.
        if (mapped.empty())
            return image;
        const Media::PixelRect area{0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
        // The margin can pass the image's edge, so the result is clipped. In a 100 by 80 image, a
        // mapped area from (10, 0) to (60, 50) widens to (8, -2) to (62, 52) and is cut to (8, 0)
        // to (62, 52).
        const Media::PixelRect reach =
            Media::PixelRect{mapped.left - 2, mapped.top - 2, mapped.right + 2, mapped.bottom + 2}.intersected(area);
        const bool whole =
            reach.left == 0 && reach.top == 0 && reach.right == area.right && reach.bottom == area.bottom;
        // When the draw covers the whole image, every pixel is overwritten and a plain canvas will
        // do. Otherwise the pixels outside `reach` must already hold the image, hence the copy.
        std::shared_ptr<Media::ResourceBuffer> out =
            whole ? takeCanvas(*device, width, height) : copyToCanvas(*device, *image);
        if (out == nullptr)
            return image;
        Media::PixelShader& shader = resource->shaders[method.value == 2 ? 1 : 0];
        bindFilterConstants(*device, shader, constants);
        device->setSampler(Media::ShaderStage::Pixel, 0, (*samplerStates())[kBorderSampler].createResource());
        Media::setResourceTarget(*device, *out);
        // Confines the draw to `reach`, so the pixels around it keep the copied image. The casts
        // to unsigned rely on the clipping above, which rules out negative edges.
        device->setViewport(static_cast<uint32_t>(reach.left), static_cast<uint32_t>(reach.top),
                            static_cast<uint32_t>(reach.right - reach.left),
                            static_cast<uint32_t>(reach.bottom - reach.top));
        // The image goes to slot 0 and the map to slot 1. Both differ from the target `out`, as
        // Direct3D requires of a texture being read.
        device->setShaderResource(Media::ShaderStage::Pixel, 0, image->shaderResourceView());
        device->setShaderResource(Media::ShaderStage::Pixel, 1, mapImage->shaderResourceView());
        shader.draw();
        out->noteWrite();
        return out;
    } catch (const std::exception& failure) {
        // exchange sets the flag and returns its former value in one step, so only the first
        // failure of this filter is logged, not one for each frame.
        if (!failureReported_.exchange(true))
            System::Log::warn("Effect::DisplacementFilter::filterVideo", "%s", failure.what());
        return image;
    }
}

bool DisplacementFilter::getReferenceSceneTime(int32_t reference, int32_t frame, double& time) {
    return maskSceneTime(fitScene.value, reference, frame, time);
}

bool DisplacementFilter::itemEvent(const EffectEvent& event) {
    if (event.kind != EffectEvent::ItemChanged)
        return false;
    // The flags are set before the windows are rebuilt, so that the rebuilt windows show the items
    // of the new method.
    updateItemState();
    rebuildSettingWindows(event.scope);
    return false;
}

// Method 0 shows the two moves, 1 the zoom and its aspect, 2 the turn; another value hides them
// all. Hidden items keep their values, and filterVideo still passes them on along with the method.
void DisplacementFilter::updateItemState() {
    const int32_t shown = method.value;
    moveX.hidden = moveY.hidden = shown == 0 ? 0 : 1;
    zoom.hidden = zoomAspect.hidden = shown == 1 ? 0 : 1;
    turn.hidden = shown == 2 ? 0 : 1;
}

// ---- "ラスター"

RasterResource::RasterResource() {
    if (!filterShadersLoadable())
        return;
    // The index must match the choice in filterVideo: 1 is added for vertical, 2 for random
    // amplitude.
    for (std::size_t i = 0; i < shaders.size(); ++i)
        loadFilterShader(shaders[i], "raster" + std::to_string(i));
}

std::shared_ptr<Media::ResourceBuffer> RasterFilter::filterVideo(Render::RenderVideoTarget& target,
                                                                 std::shared_ptr<Media::ResourceBuffer> image) {
    Media::Direct3DService* device = direct3DService();
    Resource::ResourceService* resources = Resource::ResourceService::Get();
    if (resource == nullptr || resources == nullptr || !canFilter(device, resource->shaders[0], image.get()))
        return image;
    const RasterPlan plan =
        planRaster(image->getWidth(), image->getHeight(), width.getValue(target), height.getValue(target),
                   period.getValue(target), vertical.value, randomAmplitude.value, target.filterObject != 0,
                   objectElapsedSeconds(target));
    // Returns before a canvas is taken when the plan has nothing to draw.
    if (!plan.drawn)
        return image;
    // Random amplitude with vertical waves gives 2 + 1 = 3; plain horizontal ones give 0.
    Media::PixelShader& shader =
        resource->shaders[(randomAmplitude.value ? 2 : 0) + (vertical.value ? 1 : 0)];
    // The size comes from the plan, not from the image, as the canvas need not match the image's
    // size.
    std::shared_ptr<Media::ResourceBuffer> out = takeCanvas(*device, plan.width, plan.height);
    bindFilterConstants(*device, shader, plan.constants);
    // Only the random shaders read a second texture, the permutation noise.
    if (randomAmplitude.value)
        shader.drawResource2(*out, *image, resources->noiseTexture(resources->permutationNoise), nullptr);
    else
        shader.drawResource(*out, *image, nullptr);
    return out;
}

// ---- "波紋"

std::shared_ptr<Media::ResourceBuffer> RippleFilter::filterVideo(Render::RenderVideoTarget& target,
                                                                 std::shared_ptr<Media::ResourceBuffer> image) {
    Media::Direct3DService* device = direct3DService();
    if (resource == nullptr || samplerStates() == nullptr || !canFilter(device, resource->shader, image.get()))
        return image;
    const RippleConstants constants =
        planRipple(image->getWidth(), image->getHeight(), x.getValue(target), y.getValue(target),
                   width.getValue(target), height.getValue(target), speed.getValue(target), count.value,
                   interval.value, amplifier.value, objectElapsedSeconds(target));
    // Set beforehand because drawSameSize is given no sampler. Lookups that a ripple pushes past
    // the image's edge read as transparent.
    device->setSampler(Media::ShaderStage::Pixel, 0, (*samplerStates())[kBorderSampler].createResource());
    return drawSameSize(*device, resource->shader, *image, constants);
}

// ---- "極座標変換"

std::shared_ptr<Media::ResourceBuffer> PolarFilter::filterVideo(Render::RenderVideoTarget& target,
                                                                std::shared_ptr<Media::ResourceBuffer> image) {
    Media::Direct3DService* device = direct3DService();
    if (resource == nullptr || samplerStates() == nullptr || !canFilter(device, resource->shader, image.get()))
        return image;
    const PolarPlan plan = planPolar(image->getWidth(), image->getHeight(), centreWidth.getValue(target),
                                     zoom.getValue(target), rotation.getValue(target), swirl.getValue(target));
    // A side of 0 means there is nothing to draw. The test comes before the centre is reset, so an
    // image handed on keeps its centre.
    if (plan.side == 0)
        return image;
    // The result is a new square picture turned around its own middle, so the centre offset of the
    // old image no longer applies.
    target.drawParam.cx = 0;
    target.drawParam.cy = 0;
    std::shared_ptr<Media::ResourceBuffer> out = takeCanvas(*device, plan.side, plan.side);
    bindFilterConstants(*device, resource->shader, plan.constants);
    // Lookups past the left or right edge read the image mirrored, while those past the top or
    // bottom read transparent.
    device->setSampler(Media::ShaderStage::Pixel, 0,
                       (*samplerStates())[kMirrorBorderSampler].createResource());
    resource->shader.drawResource(*out, *image, nullptr);
    return out;
}

} // namespace Effect
