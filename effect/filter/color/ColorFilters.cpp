/*
 * Draws four colour filters, each reading its items at the target's time and turning them into
 * shader constants through the planners of ColorPlan.h. Each first checks its resource, the device
 * and the image, and hands the input back when it cannot draw. The first two keep the image's size
 * and leave the drawing to drawSameSize; the colour shift may draw into a larger canvas. The
 * colour change needs a second operation, the registry's ChromaKeyFilter, whose mask must exist
 * before its own pass can run.
 */
#include "effect/filter/color/ColorFilters.h"

#include "core/log/Log.h"
#include "effect/EffectService.h"
#include "effect/filter/Canvases.h"
#include "effect/filter/color/ColorPlan.h"
#include "effect/filter/FilterOptionLists.h"
#include "effect/filter/color/KeyFilters.h"
#include "effect/filter/blur/StreakBlurFilters.h"
#include "effect/output/BufferFilters.h"
#include "effect/output/RenderTarget.h"
#include "media/gpu/GpuBuffer.h"

#include <span>

namespace Effect {

std::shared_ptr<Media::ResourceBuffer>
ColorFilter::filterVideo(Render::RenderVideoTarget& target, std::shared_ptr<Media::ResourceBuffer> image) {
    Media::Direct3DService* device = direct3DService();
    if (resource == nullptr || !canFilter(device, resource->shader, image.get()))
        return image;
    return drawSameSize(*device, resource->shader, *image,
                        planColorAdjust(brightness.getValue(target), contrast.getValue(target),
                                        hue.getValue(target), luminance.getValue(target),
                                        saturation.getValue(target), saturate.value));
}

std::shared_ptr<Media::ResourceBuffer>
MonochromeFilter::filterVideo(Render::RenderVideoTarget& target,
                              std::shared_ptr<Media::ResourceBuffer> image) {
    Media::Direct3DService* device = direct3DService();
    if (resource == nullptr || !canFilter(device, resource->shader, image.get()))
        return image;
    return drawSameSize(
        *device, resource->shader, *image,
        planMonochrome(strength.getValue(target), colorValue(color, target), keepLuminance.value));
}

// When shaders cannot be loaded both stay empty, and canFilter then makes filterVideo pass the
// image on.
ColorShiftResource::ColorShiftResource() {
    if (!filterShadersLoadable())
        return;
    loadFilterShader(sampled, "colorShift0");
    loadFilterShader(loaded, "colorShift1");
}

ColorShiftFilter::ColorShiftFilter()
    : ResourceFilter("光効果", true), kind(itemList, "色ずれの種類", 0, colorShiftList()) {}

std::shared_ptr<Media::ResourceBuffer>
ColorShiftFilter::filterVideo(Render::RenderVideoTarget& target,
                              std::shared_ptr<Media::ResourceBuffer> image) {
    Media::Direct3DService* device = direct3DService();
    if (resource == nullptr || samplerStates() == nullptr ||
        !canFilter(device, resource->sampled, image.get()))
        return image;
    const ColorShiftPlan plan =
        planColorShift(image->getWidth(), image->getHeight(), shift.getValue(target), angle.getValue(target),
                       strength.getValue(target), kind.value, target.filterObject != 0);
    // Decided before a canvas is taken, so a shift that draws nothing costs no buffer.
    if (!plan.drawn)
        return image;
    std::shared_ptr<Media::ResourceBuffer> output = takeCanvas(*device, plan.width, plan.height);
    // The plan chooses the shader: whole pixel shifts load texels directly, others go through the
    // sampler. The constants are bound for the chosen one, so the choice has to come first.
    Media::PixelShader& shader = plan.whole ? resource->loaded : resource->sampled;
    bindFilterConstants(*device, shader, plan.constants);
    constexpr std::size_t kBorderSampler = 0;
    device->setSampler(Media::ShaderStage::Pixel, 0, (*samplerStates())[kBorderSampler].createResource());
    shader.drawResource(*output, *image, nullptr);
    return output;
}

ColorChangeResource::ColorChangeResource() {
    if (!filterShadersLoadable())
        return;
    loadFilterShader(plain, "colorChange0");
    boundary.load("colorChange");
}

std::shared_ptr<Media::ResourceBuffer>
ColorChangeFilter::filterVideo(Render::RenderVideoTarget& target,
                               std::shared_ptr<Media::ResourceBuffer> image) {
    Media::Direct3DService* device = direct3DService();
    // Both colours must be set: without a source there is nothing to key, and without a target
    // nothing to turn it into.
    if (!before.isSet() || after.none != 0 || resource == nullptr ||
        !canFilter(device, resource->plain, image.get()))
        return image;
    ChromaKeyFilter* key = findDefaultOperation<ChromaKeyFilter>(EffectService::Get());
    if (key == nullptr) {
        // exchange returns the earlier value, so only the first failing call logs, even with
        // several threads at once. The flag is not reset, which limits the warning to one per
        // filter object rather than one per frame.
        if (!failureReported_.exchange(true))
            System::Log::warn("Effect::ColorChangeFilter::filterVideo", "%s", "default effect not found");
        return image;
    }
    // One boundary value serves the mask, the choice of shader and the constants below; they have
    // to agree, so it is worked out once. The same holds for `from`, which both selects the range
    // in the mask and enters the colour change.
    const int32_t range = chromaBoundary(border.getValue(target));
    const std::array<float, 3> from = colorValue(before, target);
    std::shared_ptr<Media::ResourceBuffer> mask = key->createKeyMask(
        *image, from, hueRange.getValue(target), saturationRange.getValue(target), range, false, false);
    if (mask == nullptr)
        return image;
    // A boundary of 0 needs no window and takes the plain shader; from 1 up the window shader for
    // that range is used.
    Media::PixelShader& shader = range < 1 ? resource->plain : resource->boundary.forRange(range);
    std::shared_ptr<Media::ResourceBuffer> output =
        takeCanvas(*device, image->getWidth(), image->getHeight());
    bindFilterConstants(*device, shader,
                        planColorChange(from, colorValue(after, target), range, colorCorrection.value));
    // The mask goes in as the second input beside the unchanged image, and the local pointer holds
    // it until the draw has been issued.
    shader.drawResource2(*output, *image, *mask, nullptr);
    return output;
}

} // namespace Effect
