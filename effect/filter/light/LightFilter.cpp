/*
 * Lights an image from box sums of its alpha, in up to two stages chosen by planLight. The inner
 * stage draws the light into the image itself; the outer stage then sums that result into a larger
 * canvas, so the glow is made from the already lit image. Each stage runs the vertical sum first
 * and feeds it to the horizontal one, then binds its constants and draws. With neither stage
 * planned, the image comes back as it was.
 */
#include "effect/filter/light/LightFilter.h"

#include "effect/filter/blur/BokashiFilter.h"
#include "effect/filter/Canvases.h"
#include "effect/filter/FilterGeometry.h"
#include "effect/filter/FilterShaders.h"
#include "effect/output/RenderTarget.h"
#include "media/gpu/GpuBuffer.h"

#include <span>
#include <string>

namespace Effect {

namespace {

// The layout of lightApply's constant0.
struct LightConstants {
    float color[4];
    int32_t range;
    float divive;
    int32_t back;
    int32_t pad;
};
// Two 16-byte registers: the colour fills the first, the four scalars the second. A new field must
// keep to that packing, or the shader reads shifted values.
static_assert(sizeof(LightConstants) == 32);

// The blur's passes by mode x 2 + axis.
constexpr std::size_t kGrowAcross = 0, kGrowDown = 1, kCentredAcross = 2, kCentredDown = 3;
// Added inside the target's alpha, which stays.
constexpr std::size_t kAddInsideAlpha = 19;

} // namespace

LightResource::LightResource() {
    if (!filterShadersLoadable())
        return;
    // The index is both the shader's number and the slot that kGrowAcross to kCentredDown name, so
    // the two orders must stay equal.
    for (std::size_t i = 0; i < sum.size(); ++i)
        loadFilterShader(sum[i], "boxBlurCompute" + std::to_string(i));
    loadFilterShader(inner, "lightApply0");
    loadFilterShader(glow, "lightApply1");
}

std::shared_ptr<Media::ResourceBuffer>
LightFilter::filterVideo(Render::RenderVideoTarget& target, std::shared_ptr<Media::ResourceBuffer> image) {
    if (image == nullptr || image->texture() == 0 || image->getWidth() == 0 || image->getHeight() == 0 ||
        resource == nullptr || resource->inner.serial() == 0 || direct3DService() == nullptr ||
        blendStates() == nullptr)
        return image;
    // Read before the image is moved from; the plan and the inner sums keep using this size.
    const uint32_t w = image->getWidth(), h = image->getHeight();
    const LightPlan plan = planLight(w, h, strength.getValue(target), spread.getValue(target),
                                     ratio.getValue(target), backLight.value);
    Media::Direct3DService& device = *direct3DService();
    const std::array<float, 4> rgba = color.getValue(&target);
    const LightConstants constants{
        {rgba[0], rgba[1], rgba[2], 1}, plan.range, plan.innerDivide[1], backLight.value ? 1 : 0, 0};
    const auto bind = [&](Media::PixelShader& shader) {
        device.setConstantBuffer(Media::ShaderStage::Pixel, 0,
                                 shader.streamConstants(0, std::as_bytes(std::span(&constants, 1))));
    };
    const int32_t r = plan.range;
    if (plan.inner) {
        // The inner light is blended onto the image, so it needs a buffer that may be written; the
        // sums below read that same buffer.
        image = writableImage(device, std::move(image));
        if (image == nullptr)
            return nullptr;
        // The shape's alpha averaged down, then across times the inner amount.
        std::shared_ptr<Media::ResourceBuffer> light =
            dispatchBoxSum(device, *image, resource->sum[kCentredDown], true, w, h, r, plan.innerDivide[0]);
        light = dispatchBoxSum(device, *light, resource->sum[kCentredAcross], false, w, h, r,
                               plan.innerDivide[1]);
        bind(resource->inner);
        resource->inner.drawResource(*image, *light, (*blendStates())[kAddInsideAlpha].createResource());
    }
    if (!plan.outer)
        return image;
    std::shared_ptr<Media::ResourceBuffer> sums =
        dispatchBoxSum(device, *image, resource->sum[kGrowDown], true, plan.columnWidth, plan.columnHeight, r,
                       plan.outerDivide[0]);
    // The second sum widens what the first made taller, so it must get the column buffer, not the
    // image.
    sums = dispatchBoxSum(device, *sums, resource->sum[kGrowAcross], false, plan.glowWidth, plan.glowHeight,
                          r, plan.outerDivide[1]);
    std::shared_ptr<Media::ResourceBuffer> glow = takeCanvas(device, plan.glowWidth, plan.glowHeight);
    bind(resource->glow);
    resource->glow.drawResource2(*glow, *sums, *image, nullptr);
    return glow;
}

} // namespace Effect
