/*
 * Streaks the image out from a point through the registered radial blur, then colours, dims and
 * composites the result in place. The streak buffer itself becomes the output, so the order
 * matters: tint and scale come before the image is drawn in, which leaves the image's own colours
 * and brightness alone.
 */
#include "effect/filter/light/FlashFilter.h"

#include "effect/filter/FilterOptionLists.h"
#include "effect/filter/light/LightPasses.h"
#include "effect/filter/light/LightPlan.h"
#include "effect/output/BufferFilters.h"
#include "effect/output/RenderTarget.h"
#include "media/gpu/GpuBuffer.h"

#include <algorithm>

namespace Effect {

FlashFilter::FlashFilter()
    : CatalogueFilter("光効果", true), composition(itemList, "合成モード", kFront, lightCompositionList()) {}

std::shared_ptr<Media::ResourceBuffer>
FlashFilter::filterVideo(Render::RenderVideoTarget& target, std::shared_ptr<Media::ResourceBuffer> image) {
    if (image == nullptr || image->texture() == 0 || image->getWidth() == 0 || image->getHeight() == 0 ||
        direct3DService() == nullptr || shaderSet() == nullptr || blendStates() == nullptr)
        return image;
    auto* radial = findDefaultOperation<RadialBlurOperation>(EffectService::Get());
    if (radial == nullptr) {
        reportMissing("Effect::FlashFilter::filterVideo", "放射ブラー");
        return image;
    }
    const bool keepSize = fixedSize.value || target.filterObject != 0;
    // Filled in by the radial blur; both the draw centre and the placement of the image depend on
    // them.
    float shiftX = 0, shiftY = 0;
    const std::shared_ptr<Media::ResourceBuffer> flash =
        radial->radialBlurBuffer(*image, shiftX, shiftY, kRange, static_cast<float>(x.getValue(target)),
                                 static_cast<float>(y.getValue(target)), keepSize);
    if (flash == nullptr)
        return image;
    // Done only once the streaks exist, so an image handed on unchanged keeps its centre.
    target.drawParam.cx += shiftX;
    target.drawParam.cy += shiftY;
    const FlashPlacement at = placeFlash(image->getWidth(), image->getHeight(), flash->getWidth(),
                                         flash->getHeight(), shiftX, shiftY);
    const LightDraw draw{*direct3DService(), *shaderSet(), *blendStates()};
    if (color.isSet())
        draw.tint(*flash, color.getValue(&target));
    const float level = static_cast<float>(strength.getValue(target) * 0.01);
    // A full strength of 100 gives level 1 and needs no pass; 80 scales the streaks by 0.8.
    // Negative values are held at 0.
    if (level < 1)
        draw.scale(*flash, std::max(level, 0.0f));
    // The blend decides which one is in front, although the image is drawn second in both cases.
    // With kLightOnly neither branch runs and the streaks go out alone.
    if (composition.value == kFront)
        draw.drawShifted(*flash, *image, at.x, at.y, kAddUnderBlend);
    else if (composition.value == kBehind)
        draw.drawShifted(*flash, *image, at.x, at.y, kOverBlend);
    return flash;
}

} // namespace Effect
