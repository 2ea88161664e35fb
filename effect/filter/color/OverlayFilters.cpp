/*
 * Draws a gradient or a noise pattern over an object image on the GPU. Both filters evaluate their
 * items for the target, have a planning function turn them into shader constants, and blend into
 * the buffer that writableImage returns. The gradient is first drawn into a canvas of its own and
 * blended from there, while the noise shader blends straight onto the output. An absent shader,
 * service or state list hands the image back as it came; once the image has been given to
 * writableImage, a failure there returns nullptr instead.
 */
#include "effect/filter/color/OverlayFilters.h"

#include "edit/model/Object.h"
#include "effect/filter/Canvases.h"
#include "effect/filter/color/ColorPlan.h"
#include "effect/filter/FilterOptionLists.h"
#include "effect/filter/blur/StreakBlurFilters.h"
#include "effect/output/BlendModeList.h"
#include "effect/output/RenderTarget.h"
#include "media/draw/ResourceService.h"
#include "media/gpu/GpuBuffer.h"
#include "media/gpu/ShaderSet.h"

#include <span>
#include <string>

namespace Effect {

namespace {

// Shared blend states: colour source x destination alpha over the rest, alpha kept (3); colour and
// alpha times the source alpha (8); source times destination alpha (15); colour times the source
// alpha, alpha kept (17).
constexpr std::size_t kOverKeepingAlpha = 3;
constexpr std::size_t kMultiplyBySourceAlpha = 8;
constexpr std::size_t kSourceInDestination = 15;
constexpr std::size_t kDarkenKeepingAlpha = 17;

// An item set to none yields four zeros, so that end of the gradient is fully transparent rather
// than black.
std::array<float, 4> colorOrNone(const EffectItemColor& item, const Render::RenderVideoTarget& target) {
    return item.none != 0 ? std::array<float, 4>{0, 0, 0, 0} : item.getValue(&target);
}

// Three floats of padding bring the struct to 16 bytes, because Direct3D sizes constant buffers in
// multiples of 16.
struct AlphaConstants {
    float alpha;
    float pad[3];
};

// Already 16 bytes (4 + 4 + 8), so no padding is needed. The field order has to match the constant
// buffer of the blendLayer shader.
struct BlendConstants {
    int32_t blend;
    float alpha;
    int32_t offset[2];
};

} // namespace

// ---- "グラデーション"

GradationFilter::GradationFilter()
    : ResourceFilter("色調整", true), blend(itemList, "合成モード", 0, getBlendModeList()),
      shape(itemList, "形状", 0, gradationShapeList()) {
    // Names the x and y pair as the position that the anchor base lets the preview drag.
    positionGroup = &group;
}

std::shared_ptr<Media::ResourceBuffer>
GradationFilter::filterVideo(Render::RenderVideoTarget& target,
                             std::shared_ptr<Media::ResourceBuffer> image) {
    Media::Direct3DService* device = direct3DService();
    Shader::ShaderSet* set = shaderSet();
    if (resource == nullptr || set == nullptr || blendStates() == nullptr ||
        !canFilter(device, resource->shader, image.get()))
        return image;
    const double level = strength.getValue(target) / 100;
    // Written as a negation so that a NaN level leaves here too, along with 0 and below.
    if (!(level > 0))
        return image;
    // The size is read while `image` is still held; it is moved away further down.
    const uint32_t w = image->getWidth(), h = image->getHeight();
    std::shared_ptr<Media::ResourceBuffer> gradient = takeCanvas(*device, w, h);
    bindFilterConstants(*device, resource->shader,
                        planGradation(w, h, x.getValue(target), y.getValue(target), angle.getValue(target),
                                      width.getValue(target), shape.value, colorOrNone(start, target),
                                      colorOrNone(end, target)));
    Media::setResourceTarget(*device, *gradient);
    resource->shader.draw(nullptr);
    gradient->noteWrite();
    // `image` is empty from here on, so later exits return `output`, not `image`.
    std::shared_ptr<Media::ResourceBuffer> output = writableImage(*device, std::move(image));
    if (output == nullptr)
        return output;
    const Media::BlendState* over = (*blendStates())[kOverKeepingAlpha].createResource();
    const float alpha = static_cast<float>(std::min(level, 1.0));
    // Mode 0 needs no look at the pixels underneath: the fixed blend state lays the gradient over
    // them, scaled by `alpha`.
    if (blend.value == 0) {
        bindFilterConstants(*device, set->multiplyAlpha, AlphaConstants{alpha, {0, 0, 0}});
        set->multiplyAlpha.drawResource(*output, *gradient, over);
        return output;
    }
    // The other modes compute with the pixels underneath, and Direct3D does not let a shader read
    // the texture it is drawing to. The shader therefore reads this copy; if none can be had, the
    // output goes back without the gradient.
    std::shared_ptr<Media::ResourceBuffer> frame = copyToCanvas(*device, *output);
    if (frame == nullptr)
        return output;
    bindFilterConstants(*device, set->blendLayer, BlendConstants{blend.value, alpha, {0, 0}});
    set->blendLayer.drawResource2(*output, *gradient, *frame, over);
    return output;
}

// ---- "ノイズ"

NoiseResource::NoiseResource() {
    if (!filterShadersLoadable())
        return;
    // Loads "noise0" to "noise5". The index is the noise type by which filterVideo picks its
    // shader, so the order must follow the type list.
    for (std::size_t i = 0; i < shaders.size(); ++i)
        loadFilterShader(shaders[i], "noise" + std::to_string(i));
}

NoiseFilter::NoiseFilter()
    : ResourceFilter("加工", true), composition(itemList, "合成モード", 0, noiseCompositionList()),
      type(itemList, "ノイズの種類", 0, noiseTypeList()) {}

std::shared_ptr<Media::ResourceBuffer>
NoiseFilter::filterVideo(Render::RenderVideoTarget& target, std::shared_ptr<Media::ResourceBuffer> image) {
    Media::Direct3DService* device = direct3DService();
    Shader::ShaderSet* set = shaderSet();
    Resource::ResourceService* resources = Resource::ResourceService::Get();
    if (resource == nullptr || set == nullptr || blendStates() == nullptr || samplerStates() == nullptr ||
        resources == nullptr || !canFilter(device, resource->shaders[0], image.get()))
        return image;
    const double seconds = objectElapsedSeconds(target);
    // Filled by position, so the order here must follow the fields of NoiseSettings.
    const NoiseSettings settings{strength.getValue(target),
                                 speedX.getValue(target),
                                 speedY.getValue(target),
                                 change.getValue(target),
                                 cycleX.getValue(target),
                                 cycleY.getValue(target),
                                 threshold.getValue(target),
                                 seed.value,
                                 type.value};
    const NoisePlan plan = planNoise(image->getWidth(), image->getHeight(), settings, seconds);
    // Tested before writableImage, so a plan that changes nothing costs no copy.
    if (plan.action == NoisePlan::Pass)
        return image;
    const bool darken = composition.value == 1;
    std::shared_ptr<Media::ResourceBuffer> output = writableImage(*device, std::move(image));
    if (output == nullptr)
        return output;
    if (plan.action == NoisePlan::Cover) {
        // All transparent, or black within the object's alpha.
        const float black[4] = {0, 0, 0, darken ? 1.0f : 0.0f};
        // When darkening, black with alpha 1 is multiplied by the alpha already there: over a
        // pixel of alpha 0.6 it leaves colour 0 and alpha 0.6, so the shape survives. Otherwise
        // all four values are 0.
        bindFilterConstants(*device, set->fillColor, black);
        Media::setResourceTarget(*device, *output);
        set->fillColor.draw((*blendStates())[darken ? kSourceInDestination : 4].createResource());
        output->noteWrite();
        return output;
    }
    // Type 3 reads the smooth noise texture; the other types read the permutation texture.
    Media::ResourceBuffer& noise = resources->noiseTexture(
        plan.constants.type == 3 ? resources->smoothNoise : resources->permutationNoise);
    // A type outside the list takes the last type's formula.
    const int32_t kind = plan.constants.type;
    // Both bounds are tested before the cast, as a negative type would become a huge index. Types
    // 6 and -1 both end at shader 5.
    Media::PixelShader& shader =
        resource->shaders[kind >= 0 && kind <= 5 ? static_cast<std::size_t>(kind) : 5];
    bindFilterConstants(*device, shader, plan.constants);
    constexpr std::size_t kWrapSampler = 2;
    device->setSampler(Media::ShaderStage::Pixel, 0, (*samplerStates())[kWrapSampler].createResource());
    // The blend state does the combining, so no copy of the output is needed. With a noise alpha
    // of 0.25, a pixel of colour 0.8 and alpha 1 becomes colour 0.2 in both modes; its alpha stays
    // 1 when darkening and drops to 0.25 otherwise.
    shader.drawResource(
        *output, noise,
        (*blendStates())[darken ? kDarkenKeepingAlpha : kMultiplyBySourceAlpha].createResource());
    return output;
}

} // namespace Effect
