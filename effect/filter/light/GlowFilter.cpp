/*
 * Builds a glow from the bright parts of an image as directional streaks, an optional halo and an
 * optional final softening. The light is extracted and tinted once, then read by each streak and
 * by the halo. The first streak overwrites the output canvas and everything after it is added, so
 * that order must stay. The original image is put in last, after the softening, and therefore
 * stays sharp.
 */
#include "effect/filter/light/GlowFilter.h"

#include "effect/filter/Canvases.h"
#include "effect/filter/FilterOptionLists.h"
#include "effect/filter/blur/BlurPlan.h"
#include "effect/filter/blur/BokashiFilter.h"
#include "effect/filter/light/LightPasses.h"
#include "effect/filter/light/LightPlan.h"
#include "effect/output/RenderTarget.h"
#include "media/gpu/GpuBuffer.h"

#include <span>

namespace Effect {

namespace {

// The layout of the streak shader's constant0.
struct RayConstants {
    float offset[2];
    float step[2];
    float stepRatio;
    int32_t sampleNum;
    float padding[2];
};
// The struct is copied to the shader byte for byte; two full rows of 16 bytes keep each float pair
// within one row.
static_assert(sizeof(RayConstants) == 32);

constexpr float kTransparent[4] = {0, 0, 0, 0};

} // namespace

GlowFilter::GlowFilter() : ResourceFilter("光効果", true), shape(itemList, "形状", 1, glowShapeList()) {}

void GlowFilter::addRay(Media::ResourceBuffer& target, Media::ResourceBuffer& light,
                        const GlowStreak& streak) {
    drawRay(target, light, streak, true);
}

// Returns whether anything was drawn. The caller needs this to know if the target's old pixels
// have been replaced, so a plan without samples has to report false.
bool GlowFilter::drawRay(Media::ResourceBuffer& target, Media::ResourceBuffer& light,
                         const GlowStreak& streak, bool added) {
    if (resource == nullptr || resource->shader.serial() == 0 || direct3DService() == nullptr ||
        blendStates() == nullptr)
        return false;
    const RayPlan plan =
        planRay(light.getWidth(), light.getHeight(), target.getWidth(), target.getHeight(), streak);
    if (plan.samples == 0)
        return false;
    const RayConstants constants{
        {plan.offsetX, plan.offsetY}, {plan.stepX, plan.stepY}, plan.stepRatio, plan.samples, {0, 0}};
    direct3DService()->setConstantBuffer(
        Media::ShaderStage::Pixel, 0,
        resource->shader.streamConstants(0, std::as_bytes(std::span(&constants, 1))));
    // Without a blend state the draw replaces the target's pixels instead of adding to them.
    resource->shader.drawResource(target, light,
                                  added ? (*blendStates())[kAddBlend].createResource() : nullptr);
    return true;
}

void GlowFilter::addCentred(Media::ResourceBuffer& target, Media::ResourceBuffer& image) {
    if (direct3DService() == nullptr || shaderSet() == nullptr || blendStates() == nullptr)
        return;
    LightDraw{*direct3DService(), *shaderSet(), *blendStates()}.addCentred(target, image, kAddBlend);
}

std::shared_ptr<Media::ResourceBuffer> GlowFilter::filterVideo(Render::RenderVideoTarget& target,
                                                               std::shared_ptr<Media::ResourceBuffer> image) {
    if (image == nullptr || image->texture() == 0 || image->getWidth() == 0 || image->getHeight() == 0 ||
        resource == nullptr || resource->shader.serial() == 0 || direct3DService() == nullptr ||
        shaderSet() == nullptr || blendStates() == nullptr)
        return image;
    BokashiFilter* borrowed = borrowedBlur();
    if (borrowed == nullptr) {
        reportMissing("Effect::GlowFilter::filterVideo", "ぼかし");
        return image;
    }
    // This radius drives the streak plan, the canvas growth and the halo alike, so it is capped
    // once, before any of them uses it.
    const int32_t r = std::min(roundedBlurSize(spread.getValue(target)), static_cast<int32_t>(kMaxBlurSide));
    const GlowPlan plan =
        planGlow(shape.value, strength.getValue(target), r, ratio.getValue(target), angle.getValue(target));
    const bool keepSize = fixedSize.value || target.filterObject != 0;
    Media::Direct3DService& device = *direct3DService();
    const LightDraw draw{device, *shaderSet(), *blendStates()};
    const std::shared_ptr<Media::ResourceBuffer> light =
        draw.extractLight(*image, static_cast<float>(threshold.getValue(target) * 0.01), plan.gain);
    if (color.isSet())
        draw.tint(*light, color.getValue(&target));

    // The radius is added on both sides: with r = 20 a 100 pixel wide image gets a canvas of 140.
    // A kept size adds nothing.
    const uint32_t grow = keepSize ? 0 : 2 * static_cast<uint32_t>(r);
    std::shared_ptr<Media::ResourceBuffer> out =
        takeCanvas(device, image->getWidth() + grow, image->getHeight() + grow);
    // The first streak drawn writes every pixel: added onto a cleared canvas it would give the same.
    int32_t next = 0;
    bool written = false;
    // Streaks that draw nothing are passed over until one succeeds. If streak 0 has no samples and
    // streak 1 is drawn, next is 2 and the loop below goes on from there without repeating one.
    while (next < plan.count && !written)
        written = drawRay(*out, *light, plan.streaks[static_cast<std::size_t>(next++)], false);
    // With no streak drawn the canvas still has undefined content, and the additive passes below
    // need a transparent start.
    if (!written)
        out->clear(kTransparent);
    for (; next < plan.count; ++next)
        addRay(*out, *light, plan.streaks[static_cast<std::size_t>(next)]);
    if (plan.halo) {
        // Two layers, both grown: what sticks out of the output is dropped.
        const int32_t expand = static_cast<int32_t>(BlurMode::Expand);
        // The halo's radius is split between the layers: r = 15 gives 7 here and 8 for the outer
        // one. The outer layer blurs the inner again, so it reaches further and exists only if the
        // inner one does.
        const std::shared_ptr<Media::ResourceBuffer> inner = borrowed->blurImage(light, r / 2, 0, expand);
        if (inner != nullptr) {
            addCentred(*out, *inner);
            const std::shared_ptr<Media::ResourceBuffer> outer =
                borrowed->blurImageOnce(inner, r - r / 2, expand);
            if (outer != nullptr)
                addCentred(*out, *outer);
        }
    }
    // A second, independent blur over streaks and halo together. If it fails, the unsoftened
    // output is kept.
    const int32_t soften = roundedBlurSize(blur.getValue(target));
    if (soften > 0) {
        const auto mode = static_cast<int32_t>(keepSize ? BlurMode::KeepTransparent : BlurMode::Expand);
        std::shared_ptr<Media::ResourceBuffer> softened = borrowed->blurImageOnce(out, soften, mode);
        if (softened != nullptr)
            out = std::move(softened);
    }
    if (lightOnly.value)
        return out;
    // The size of the output is read again here, because a growing blur may have replaced it with
    // a larger buffer. For a 100 pixel wide image and an output of 140 the offset is -20, which
    // centres the image.
    const int32_t w = static_cast<int32_t>(image->getWidth()), h = static_cast<int32_t>(image->getHeight());
    draw.drawShifted(*out, *image, (w - static_cast<int32_t>(out->getWidth())) / 2,
                     (h - static_cast<int32_t>(out->getHeight())) / 2, kAddUnderBlend);
    return out;
}

} // namespace Effect
