/*
 * Softens the borders of an image without changing its size. A single fade pass does it by
 * default; with alphaBorder set, the alpha is boxed along columns, then along rows, and a last
 * pass combines the original image with that result. The fade and box passes read the same
 * constants, planned once per call from the range and aspect items.
 */
#include "effect/filter/blur/BorderBlurFilter.h"

#include "effect/filter/blur/BlurPlan.h"
#include "effect/filter/Canvases.h"
#include "effect/filter/FilterShaders.h"
#include "effect/filter/blur/StreakBlurFilters.h"
#include "effect/filter/blur/StreakPlan.h"
#include "effect/output/RenderTarget.h"
#include "media/gpu/GpuBuffer.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace Effect {

namespace {

// The layout of the passes' constant0.
struct BorderConstants {
    int32_t range[2];
    float divide[2];
};
static_assert(sizeof(BorderConstants) == 16);

} // namespace

BorderBlurResource::BorderBlurResource() {
    if (!filterShadersLoadable())
        return;
    loadFilterShader(fade, "borderFade");
    loadFilterShader(alphaRows, "borderAlphaBox0");
    loadFilterShader(alphaColumns, "borderAlphaBox1");
    loadFilterShader(combine, "borderCombine");
}

std::shared_ptr<Media::ResourceBuffer>
BorderBlurFilter::filterVideo(Render::RenderVideoTarget& target,
                              std::shared_ptr<Media::ResourceBuffer> image) {
    Media::Direct3DService* device = direct3DService();
    if (resource == nullptr || !canFilter(device, resource->combine, image.get()))
        return image;
    // The aspect item is a percentage: its range of -100 to 100 becomes -1 to 1 for the plan.
    const BorderPlan plan = planBorderBlur(roundedBlurSize(range.getValue(target)),
                                           static_cast<float>(aspect.getValue(target)) * 0.01f);
    const BorderConstants constants{{plan.rangeX, plan.rangeY}, {plan.divideX, plan.divideY}};
    const uint32_t width = image->getWidth(), height = image->getHeight();
    // Constants are streamed through the shader that is about to draw, so this has to be called
    // before each pass that reads them.
    const auto bind = [&](Media::PixelShader& shader) {
        device->setConstantBuffer(Media::ShaderStage::Pixel, 0,
                                  shader.streamConstants(0, std::as_bytes(std::span(&constants, 1))));
    };
    std::shared_ptr<Media::ResourceBuffer> output = takeCanvas(*device, width, height);
    if (!alphaBorder.value) {
        bind(resource->fade);
        resource->fade.drawResource(*output, *image, nullptr);
        return output;
    }
    std::shared_ptr<Media::ResourceBuffer> boxed = takeCanvas(*device, width, height);
    bind(resource->alphaColumns);
    // `output` serves as scratch space here. A pass cannot read the canvas it draws into, hence
    // the second canvas for the rows. The combine pass reads only `image` and `boxed`, so it may
    // overwrite `output` with the final picture.
    resource->alphaColumns.drawResource(*output, *image, nullptr);
    bind(resource->alphaRows);
    resource->alphaRows.drawResource(*boxed, *output, nullptr);
    resource->combine.drawResource2(*output, *image, *boxed, nullptr);
    return output;
}

} // namespace Effect
