/*
 * Evaluates a mask's items at the target's time, fetches and blurs its image, and leaves the
 * arithmetic to placeMask. The geometry is filled in steps: side and aspect come first because
 * they can end the work before an image is made, then the image sizes before and after the blur,
 * then position and angle. The placement is written only for Placed, whereas the image may already
 * be set when NoImage is returned. A separate function maps a mask scene's frames to the object's
 * time.
 */
#include "effect/filter/picture/MaskShape.h"

#include "effect/EffectService.h"
#include "effect/filter/blur/BlurPlan.h"
#include "effect/filter/FilterPattern.h"
#include "effect/item/EffectItemFile.h"
#include "effect/item/EffectItemNumber.h"
#include "effect/output/BufferFilters.h"
#include "effect/output/RenderTarget.h"
#include "media/gpu/GpuBuffer.h"

namespace Effect {

MaskState prepareMask(Render::RenderVideoTarget& target, const MaskItems& items, double width, double height,
                      bool fitArea, MaskKeep* keep, std::shared_ptr<Media::ResourceBuffer>& image,
                      MaskPlacement& placement) {
    MaskGeometry g;
    g.width = width;
    g.height = height;
    g.side = maskSide(items.size->getValue(target));
    g.aspect = items.aspect->getValue(target) * 0.01;
    g.fitArea = fitArea;
    if (maskCoversNothing(g.side, g.aspect, fitArea))
        return MaskState::CoversNothing;

    image = items.mask->getMaskImage(target, g.side, g.side, keep);
    if (image == nullptr || image->texture() == 0)
        return MaskState::NoImage;
    g.maskWidth = g.shownWidth = image->getWidth();
    g.maskHeight = g.shownHeight = image->getHeight();
    if (g.maskWidth == 0 || g.maskHeight == 0)
        return MaskState::NoImage;
    // maskSide also rounds and limits the radius; a blur that rounds to 0 skips the lookup of the
    // blur effect, and so its exception.
    if (const int32_t radius = maskSide(items.blur->getValue(target)); radius > 0) {
        BlurOperation& blur = getDefaultOperation<BlurOperation>(*EffectService::Get());
        // A blur that returns nothing leaves the sharp image in use.
        if (std::shared_ptr<Media::ResourceBuffer> blurred =
                blur.blurBuffer(*image, radius, 0, static_cast<int32_t>(BlurMode::Expand)))
            image = std::move(blurred);
        // Only the shown size follows the blur; maskWidth and maskHeight must keep the earlier
        // size, from which placeMask takes its scale.
        g.shownWidth = image->getWidth();
        g.shownHeight = image->getHeight();
    }
    g.x = items.x->getValue(target);
    g.y = items.y->getValue(target);
    g.degrees = items.rotation->getValue(target);
    const std::optional<MaskPlacement> placed = placeMask(g);
    if (!placed)
        return MaskState::NoImage;
    placement = *placed;
    return MaskState::Placed;
}

bool maskSceneTime(bool fitScene, int32_t reference, int32_t frame, double& time) {
    if (!fitScene)
        return sceneFrameTime(reference, frame, time);
    const SceneAccess* scenes = getSceneAccess();
    const std::optional<Cache::SceneInfo> info =
        scenes != nullptr ? scenes->getSceneInfo(reference) : std::nullopt;
    // Widened before adding 1, so the largest lastFrame cannot overflow.
    const int64_t frames = info ? static_cast<int64_t>(info->lastFrame) + 1 : 0;
    // With a last frame of 59, frame 30 turns a time of 4 seconds into 2.
    if (frames > 0)
        time *= static_cast<double>(frame) / static_cast<double>(frames);
    return true;
}

} // namespace Effect
