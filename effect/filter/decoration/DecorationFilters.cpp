/*
 * Builds a border, a drop shadow and a raised rim from the shape of an image. Border and shadow
 * first draw their lower layer into a canvas and then lay the original image over it, so the image
 * itself must stay unaltered until that last draw. The shadow borrows the registered blur filter
 * for its softness, and can instead go out through the target as a drawing of its own. The rim is
 * a single pass at the image's own size. Each filter hands the image back when its shaders or
 * states are absent or its plan has nothing to draw.
 */
#include "effect/filter/decoration/DecorationFilters.h"

#include "effect/filter/blur/BlurPlan.h"
#include "effect/filter/blur/BokashiFilter.h"
#include "effect/filter/Canvases.h"
#include "effect/filter/distortion/DistortionPlan.h"
#include "effect/filter/FilterGeometry.h"
#include "effect/filter/light/LightPasses.h"
#include "effect/filter/picture/PictureFilters.h"
#include "effect/filter/blur/StreakBlurFilters.h"
#include "effect/output/RenderTarget.h"
#include "media/gpu/GpuBuffer.h"
#include "media/gpu/ShaderSet.h"

#include <algorithm>
#include <string>

namespace Effect {

namespace {

constexpr std::size_t kBorderSampler = 0; // linear, transparent border

} // namespace

// ---- "縁取り"

BorderResource::BorderResource() {
    if (!filterShadersLoadable())
        return;
    // Loads "border0" to "border3". drawBorder computes the index, adding 1 for a pattern and 2
    // for a reduced image, so the order is fixed.
    for (std::size_t i = 0; i < shaders.size(); ++i)
        loadFilterShader(shaders[i], "border" + std::to_string(i));
}

BorderFilter::BorderFilter() : ResourceFilter("装飾", false), pattern(itemList, "パターン画像", pictureFileFilter()) {}

void BorderFilter::preInputVideo(Render::RenderVideoTarget& target) {
    // The same test guards the use in filterVideo, so a picture is requested only where one will
    // be read.
    if (hasPictureSource(pattern))
        pattern.requestPreload(target, true);
}

// Uses the device, the shader set, the sampler states and `resource` without testing them, so a
// caller must do so first, as filterVideo does. `image` is the function's own pointer: replacing
// it with the reduced picture leaves the caller's image alone. `picture` is only borrowed and has
// to outlive the call.
std::shared_ptr<Media::ResourceBuffer> BorderFilter::drawBorder(std::shared_ptr<Media::ResourceBuffer> image,
                                                                int32_t width, int32_t softness,
                                                                const std::array<float, 4>& fill,
                                                                Media::ResourceBuffer* picture) {
    const OutlinePlan plan = planOutline(image->getWidth(), image->getHeight(), width, softness);
    Media::Direct3DService& device = *direct3DService();
    std::shared_ptr<Media::ResourceBuffer> out = takeCanvas(device, plan.width, plan.height);
    OutlineConstants constants = plan.constants;
    std::copy(fill.begin(), fill.end(), constants.color);
    if (plan.reduced) {
        // The wide window reads the reduced image, the patterned one too: a pattern takes the same
        // coverage as the colour.
        image = reduceByFactor(device, *shaderSet(), std::move(image), plan.factor);
        // Only the two shaders for the reduced image sample it; the others load texels and need no
        // sampler.
        device.setSampler(Media::ShaderStage::Pixel, 0, (*samplerStates())[kBorderSampler].createResource());
    }
    // A reduced image with a pattern gives 2 + 1 = 3; an unreduced one in plain colour gives 0.
    Media::PixelShader& shader = resource->shaders[(plan.reduced ? 2 : 0) + (picture != nullptr ? 1 : 0)];
    bindFilterConstants(device, shader, constants);
    if (picture != nullptr)
        shader.drawResource2(*out, *image, *picture, nullptr);
    else
        shader.drawResource(*out, *image, nullptr);
    return out;
}

std::shared_ptr<Media::ResourceBuffer> BorderFilter::filterVideo(Render::RenderVideoTarget& target,
                                                                 std::shared_ptr<Media::ResourceBuffer> image) {
    if (resource == nullptr || !canFilter(direct3DService(), resource->shaders[0], image.get()) ||
        shaderSet() == nullptr || blendStates() == nullptr || samplerStates() == nullptr)
        return image;
    // This plan decides whether anything is drawn and gives the whole-pixel size. drawBorder plans
    // again from that size for its canvas and constants.
    const OutlinePlan plan = planOutline(image->getWidth(), image->getHeight(), size.getValue(target),
                                       blur.getValue(target));
    // Leaves before the pattern is fetched, so an undrawn border loads no picture.
    if (!plan.drawn)
        return image;
    std::shared_ptr<Media::ResourceBuffer> picture;
    if (hasPictureSource(pattern)) {
        picture = pattern.getImage(target, true);
        // A pattern that cannot be read leaves the colour.
        if (!usablePicture(picture))
            picture.reset();
    }
    // `image` is passed as a copy of the pointer, not moved, because it is drawn again on top of
    // the finished border.
    std::shared_ptr<Media::ResourceBuffer> out =
        drawBorder(image, plan.size, std::clamp(roundedItem(blur.getValue(target)), 0, 100),
                   color.getValue(&target), picture.get());
    // The border is drawn by now, so the pattern's texture is let go before the next pass.
    picture.reset();
    // The image lands where the border was measured from, also when the border is cropped.
    LightDraw{*direct3DService(), *shaderSet(), *blendStates()}.drawShifted(*out, *image, -plan.size,
                                                                          -plan.size, kOverBlend);
    return out;
}

bool BorderFilter::canDropFile(const void*, const std::string& path) {
    return acceptsPictureFile(pattern, path);
}

// ---- "ドロップシャドウ"

std::shared_ptr<Media::ResourceBuffer>
DropShadowFilter::filterVideo(Render::RenderVideoTarget& target, std::shared_ptr<Media::ResourceBuffer> image) {
    Media::Direct3DService* device = direct3DService();
    Shader::ShaderSet* set = shaderSet();
    if (set == nullptr || blendStates() == nullptr || !canFilter(device, set->multiplyColor, image.get()))
        return image;
    const int32_t spreadSize = std::min(roundedBlurSize(spread.getValue(target)), static_cast<int32_t>(kMaxBlurSide));
    // The blur is looked up only for a soft shadow; with a spread of 0 the filter works without
    // it.
    BokashiFilter* borrowed = spreadSize > 0 ? borrowedBlur() : nullptr;
    // Without the blur filter no shadow is drawn at all, not even a hard one, and the lack is
    // reported.
    if (spreadSize > 0 && borrowed == nullptr) {
        reportMissing("Effect::DropShadowFilter::filterVideo", "ぼかし");
        return image;
    }
    const LightDraw draw{*device, *set, *blendStates()};
    const float level = static_cast<float>(std::clamp(density.getValue(target), 0.0, 100.0) * 0.01);
    std::array<float, 4> tint = color.getValue(&target);
    // Scales alpha together with the colour, which keeps the tint premultiplied: (1, 0, 0, 1) at a
    // density of 40 becomes (0.4, 0, 0, 0.4).
    for (float& c : tint)
        c *= level;
    // The tinted copy gets its own canvas, since the untouched image is still needed for the last
    // draw or as the return value.
    std::shared_ptr<Media::ResourceBuffer> shadow = takeCanvas(*device, image->getWidth(), image->getHeight());
    bindFilterConstants(*device, set->multiplyColor, tint);
    set->multiplyColor.drawResource(*shadow, *image, nullptr);
    if (spreadSize > 0) {
        // The expanding mode lets the blur run past the image's edges, so the result can be larger
        // than the image. The layout below therefore measures `shadow`, not `image`.
        std::shared_ptr<Media::ResourceBuffer> blurred =
            borrowed->blurImage(shadow, spreadSize, 0, static_cast<int32_t>(BlurMode::Expand));
        if (blurred != nullptr)
            shadow = std::move(blurred);
    }
    const int32_t t = shadowShift(x.getValue(target)), v = shadowShift(y.getValue(target));
    if (separate.value) {
        // Drawn through the object's own output, before the object itself, at the shifted place.
        Render::DrawParam& place = target.drawParam;
        place.ox += static_cast<float>(t);
        place.oy += static_cast<float>(v);
        target.outputVideo(shadow);
        // `place` refers to the target's own parameters, which the object's later drawing uses
        // too. Without taking the shift back, the object would move along with its shadow.
        place.ox -= static_cast<float>(t);
        place.oy -= static_cast<float>(v);
        return image;
    }
    const ShadowLayout layout = layoutShadow(shadow->getWidth(), shadow->getHeight(), t, v, spreadSize);
    std::shared_ptr<Media::ResourceBuffer> out = draw.placed(*shadow, layout.width, layout.height,
                                                             -layout.shadowOffset[0], -layout.shadowOffset[1]);
    // `out` already holds the shadow's pixels, so its buffer can be released before the image is
    // drawn over it.
    shadow.reset();
    draw.drawShifted(*out, *image, layout.imageOffset[0], layout.imageOffset[1], kOverBlend);
    // The object stays where it was on screen.
    target.drawParam.cx -= static_cast<float>(t) * 0.5f;
    // A shift enlarges the buffer on one side only, which moves its middle by half the shift.
    // Shifts of -40 and 24 therefore add 20 to cx and take 12 from cy.
    target.drawParam.cy -= static_cast<float>(v) * 0.5f;
    return out;
}

// ---- "凸エッジ"

std::shared_ptr<Media::ResourceBuffer> BevelFilter::filterVideo(Render::RenderVideoTarget& target,
                                                                std::shared_ptr<Media::ResourceBuffer> image) {
    if (resource == nullptr || !canFilter(direct3DService(), resource->shader, image.get()))
        return image;
    const BevelConstants constants = planBevel(image->getWidth(), image->getHeight(), width.getValue(target),
                                               height.getValue(target), angle.getValue(target));
    // A sample count of 0 is the plan's sign that there is no rim to draw, and no canvas is taken.
    if (constants.sampleNum == 0)
        return image;
    return drawSameSize(*direct3DService(), resource->shader, *image, constants);
}

} // namespace Effect
