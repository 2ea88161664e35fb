/*
 * Runs three neighbourhood passes that keep the image size: edge drawing, sharpening and noise
 * reduction. Edges and noise reduction go from items through a planning function to one shared
 * same-size draw. Sharpening needs two steps, as it first has the registered blur filter make a
 * blurred picture and then feeds both pictures to its shader. The edge filter also answers item
 * events, to keep its two check boxes from being on together.
 */
#include "effect/filter/decoration/DetailFilters.h"

#include "effect/EditCommandAccess.h"
#include "effect/filter/blur/BlurPlan.h"
#include "effect/filter/blur/BokashiFilter.h"
#include "effect/filter/Canvases.h"
#include "effect/filter/distortion/DistortionPlan.h"
#include "effect/filter/light/LightPasses.h"
#include "effect/filter/blur/StreakBlurFilters.h"
#include "effect/output/RenderTarget.h"
#include "media/gpu/GpuBuffer.h"

#include <algorithm>
#include <string>
#include <variant>

namespace Effect {

// ---- "エッジ抽出"

EdgeResource::EdgeResource() {
    if (!filterShadersLoadable())
        return;
    // Loads "edge0" to "edge2" in the order that `kind` in filterVideo counts: colour, luma,
    // alpha.
    for (std::size_t i = 0; i < shaders.size(); ++i)
        loadFilterShader(shaders[i], "edge" + std::to_string(i));
}

EdgeFilter::EdgeFilter() : ResourceFilter("抽出", true) {
    // Asks for change events on both checks; itemEvent depends on them to keep the pair exclusive.
    lumaEdges.notifyChange = 1;
    alphaEdges.notifyChange = 1;
}

std::shared_ptr<Media::ResourceBuffer> EdgeFilter::filterVideo(Render::RenderVideoTarget& target,
                                                               std::shared_ptr<Media::ResourceBuffer> image) {
    if (resource == nullptr || !canFilter(direct3DService(), resource->shaders[0], image.get()))
        return image;
    EdgeConstants constants = planEdge(threshold.getValue(target), strength.getValue(target));
    const std::array<float, 4> rgb = color.getValue(&target);
    // The plan covers threshold and strength only, so the colour is filled in here.
    std::copy(rgb.begin(), rgb.end(), constants.color);
    // Luma is tested first and wins should both checks be on; with both off, the colour edges of
    // shader 0 are drawn.
    const std::size_t kind = lumaEdges.value ? 1 : alphaEdges.value ? 2 : 0;
    return drawSameSize(*direct3DService(), resource->shaders[kind], *image, constants);
}

bool EdgeFilter::itemEvent(const EffectEvent& event) {
    if (event.kind != EffectEvent::ItemChanged)
        return false;
    // get_if gives a null pointer when the payload holds another type; `item` is then null and
    // matches neither check.
    EffectItem* const* changed = std::get_if<EffectItem*>(&event.payload);
    const EffectItem* item = changed != nullptr ? *changed : nullptr;
    // The event arrives with the new value in place, so both being on means the changed one was
    // just switched on. Switching alpha on while luma is on clears luma. Switching one off never
    // gets here.
    if (lumaEdges.value && alphaEdges.value && (item == &lumaEdges || item == &alphaEdges)) {
        (item == &lumaEdges ? alphaEdges : lumaEdges).value = false;
        // The other check was written directly, so the window is told to show its new state. The
        // scope may yield no access, hence the test.
        if (EditScopeAccess* scope = getEditScopeAccess(event.scope))
            scope->addFlags(EditScopeAccess::RefreshSetting);
    }
    return true;
}

// ---- "シャープ"

std::shared_ptr<Media::ResourceBuffer> ShapeFilter::filterVideo(Render::RenderVideoTarget& target,
                                                                std::shared_ptr<Media::ResourceBuffer> image) {
    if (resource == nullptr || !canFilter(direct3DService(), resource->shader, image.get()))
        return image;
    const int32_t radius = std::min(roundedBlurSize(range.getValue(target)), static_cast<int32_t>(kMaxBlurSide));
    // Leaves before the blur filter is looked up, so a range of 0 reports nothing.
    if (radius == 0)
        return image;
    BokashiFilter* borrowed = borrowedBlur();
    if (borrowed == nullptr) {
        reportMissing("Effect::ShapeFilter::filterVideo", "ぼかし");
        return image;
    }
    // The blur reads the image without consuming it: no copy.
    std::shared_ptr<Media::ResourceBuffer> blurred =
        borrowed->blurImage(image, radius, 0, static_cast<int32_t>(BlurMode::KeepClamp));
    // If the blur gives back the image itself, there is no difference to sharpen by.
    if (blurred == nullptr || blurred == image)
        return image;
    Media::Direct3DService& device = *direct3DService();
    std::shared_ptr<Media::ResourceBuffer> out = takeCanvas(device, image->getWidth(), image->getHeight());
    // Turns percent into a factor, 50 into 0.5 and the upper limit of 800 into 8. The zeros fill
    // the constant buffer to 16 bytes.
    const float constants[4] = {static_cast<float>(std::clamp(strength.getValue(target), 0.0, 800.0) * 0.01), 0, 0,
                                0};
    bindFilterConstants(device, resource->shader, constants);
    // Input order matters to the shader: the image comes first, its blurred version second.
    resource->shader.drawResource2(*out, *image, *blurred, nullptr);
    return out;
}

// ---- "ノイズ除去"

std::shared_ptr<Media::ResourceBuffer>
NoiseReductionFilter::filterVideo(Render::RenderVideoTarget& target, std::shared_ptr<Media::ResourceBuffer> image) {
    if (resource == nullptr || !canFilter(direct3DService(), resource->shader, image.get()))
        return image;
    // No item value skips this pass; a strength of 0 is drawn like any other.
    const NoiseReductionConstants constants =
        planNoiseReduction(strength.getValue(target), range.getValue(target), threshold.getValue(target));
    return drawSameSize(*direct3DService(), resource->shader, *image, constants);
}

} // namespace Effect
