#include "effect/filter/blur/StreakBlurFilters.h"

#include "effect/filter/Canvases.h"
#include "effect/filter/blur/StreakPlan.h"
#include "effect/output/RenderTarget.h"
#include "media/gpu/GpuBuffer.h"

#include <cmath>
#include <span>

namespace Effect {

namespace {

// The layout of the radial shader's constant0.
struct RadialConstants {
    int32_t sampleNum;
    float sampleStep;
    float center[2];
    float offset[2];
    float padding[2];
};
static_assert(sizeof(RadialConstants) == 32);

// The layout of the streak shader's constant0.
struct StreakConstants {
    float offset[2];
    float step[2];
    float stepRatio;
    int32_t sampleNum;
    float padding[2];
};
static_assert(sizeof(StreakConstants) == 32);

template <class C>
void bindConstants(Media::Direct3DService& device, Media::PixelShader& shader, const C& constants) {
    device.setConstantBuffer(Media::ShaderStage::Pixel, 0,
                             shader.streamConstants(0, std::as_bytes(std::span(&constants, 1))));
}

} // namespace

bool canFilter(const Media::Direct3DService* device, const Media::PixelShader& shader,
               const Media::ResourceBuffer* image) {
    return device != nullptr && shader.serial() != 0 && image != nullptr && image->texture() != 0 &&
           image->getWidth() > 0 && image->getHeight() > 0;
}

bool BlurFilter::ready(const Media::ResourceBuffer& image) const {
    return resource != nullptr && canFilter(direct3DService(), resource->shader, &image);
}

std::shared_ptr<Media::ResourceBuffer> BlurFilter::drawRadial(Media::ResourceBuffer& image,
                                                              const RadialPlan& plan) {
    Media::Direct3DService& device = *direct3DService();
    std::shared_ptr<Media::ResourceBuffer> output = takeCanvas(device, plan.width, plan.height);
    const RadialConstants constants{plan.samples,
                                    plan.step,
                                    {plan.centerX, plan.centerY},
                                    {static_cast<float>(plan.left), static_cast<float>(plan.top)},
                                    {0, 0}};
    bindConstants(device, resource->shader, constants);
    resource->shader.drawResource(*output, image, nullptr);
    return output;
}

std::shared_ptr<Media::ResourceBuffer> BlurFilter::blurRadial(std::shared_ptr<Media::ResourceBuffer> image,
                                                              float& centreX, float& centreY, float range,
                                                              float x, float y, bool keepSize) {
    if (image == nullptr || !ready(*image))
        return image;
    const RadialPlan plan = planRadialBlur(image->getWidth(), image->getHeight(), range, x, y, keepSize);
    if (plan.samples == 0)
        return image;
    centreX -= plan.moveX;
    centreY -= plan.moveY;
    return drawRadial(*image, plan);
}

std::shared_ptr<Media::ResourceBuffer> BlurFilter::radialBlurBuffer(Media::ResourceBuffer& source,
                                                                    float& centreX, float& centreY,
                                                                    float range, float x, float y,
                                                                    bool keepSize) {
    if (!ready(source))
        return nullptr;
    const RadialPlan plan = planRadialBlur(source.getWidth(), source.getHeight(), range, x, y, keepSize);
    if (plan.samples == 0)
        return copyToCanvas(*direct3DService(), source);
    centreX -= plan.moveX;
    centreY -= plan.moveY;
    return drawRadial(source, plan);
}

std::shared_ptr<Media::ResourceBuffer> BlurFilter::filterVideo(Render::RenderVideoTarget& target,
                                                               std::shared_ptr<Media::ResourceBuffer> image) {
    const bool keepSize = fixedSize.value || target.filterObject != 0;
    return blurRadial(std::move(image), target.drawParam.cx, target.drawParam.cy,
                      static_cast<float>(range.getValue(target)), static_cast<float>(x.getValue(target)),
                      static_cast<float>(y.getValue(target)), keepSize);
}

std::shared_ptr<Media::ResourceBuffer>
BlurDirectionFilter::blurDirection(std::shared_ptr<Media::ResourceBuffer> image, float range, float angle,
                                   float stepRatio, bool keepSize) {
    Media::Direct3DService* device = direct3DService();
    if (resource == nullptr || !canFilter(device, resource->shader, image.get()))
        return image;
    const DirectionalPlan plan =
        planDirectionalBlur(image->getWidth(), image->getHeight(), range, angle, keepSize);
    if (plan.samples == 0)
        return image;
    std::shared_ptr<Media::ResourceBuffer> output = takeCanvas(*device, plan.width, plan.height);
    const StreakConstants constants{{plan.offsetX, plan.offsetY},
                                    {plan.stepX, plan.stepY},
                                    std::isfinite(stepRatio) ? stepRatio : 1.0f,
                                    plan.samples,
                                    {0, 0}};
    bindConstants(*device, resource->shader, constants);
    resource->shader.drawResource(*output, *image, nullptr);
    return output;
}

std::shared_ptr<Media::ResourceBuffer>
BlurDirectionFilter::filterVideo(Render::RenderVideoTarget& target,
                                 std::shared_ptr<Media::ResourceBuffer> image) {
    const bool keepSize = fixedSize.value || target.filterObject != 0;
    return blurDirection(std::move(image), static_cast<float>(range.getValue(target)),
                         static_cast<float>(angle.getValue(target)), 1.0f, keepSize);
}

} // namespace Effect
