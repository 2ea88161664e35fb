/*
 * Makes parts of an image transparent by chroma, colour or luminance. Each filter reads its items
 * at the target's time, turns them into shader constants with a plan function, and draws into a
 * canvas of the image's size. The chroma key first draws a mask and then combines it with the
 * image; the colour key does so only when it has a boundary, and the luminance key needs a single
 * pass. A filter that cannot draw returns the image it was given.
 */
#include "effect/filter/KeyFilters.h"

#include "effect/filter/Canvases.h"
#include "effect/filter/ColorPlan.h"
#include "effect/filter/FilterOptionLists.h"
#include "effect/filter/StreakBlurFilters.h"
#include "effect/output/RenderTarget.h"
#include "media/gpu/GpuBuffer.h"
#include "media/gpu/ShaderSet.h"

#include <span>

namespace Effect {

namespace {

// Streams the constants and binds them at pixel b0. Every pass uses that slot, so this must come
// right before the draw it belongs to.
template <class C>
void bindConstants(Media::Direct3DService& device, Media::PixelShader& shader, const C& constants) {
    device.setConstantBuffer(Media::ShaderStage::Pixel, 0,
                             shader.streamConstants(0, std::as_bytes(std::span(&constants, 1))));
}

std::array<float, 3> keyColor(const EffectItemColor& item, const Render::RenderVideoTarget& target) {
    const std::array<float, 4> rgba = item.getValue(&target);
    return {rgba[0], rgba[1], rgba[2]};
}

// The rows' mean of a mask's keep factor into a kept canvas; the mask itself when there is no window.
std::shared_ptr<Media::ResourceBuffer> meanRows(Media::Direct3DService& device, Media::PixelShader& rows,
                                                std::shared_ptr<Media::ResourceBuffer> mask, int32_t range) {
    // With no window the mask goes back as it came, so callers can use the result without checking
    // which case applied.
    if (range < 1 || mask == nullptr)
        return mask;
    std::shared_ptr<Media::ResourceBuffer> out = takeCanvas(device, mask->getWidth(), mask->getHeight());
    bindConstants(device, rows, planKeyRows(range));
    rows.drawResource(*out, *mask, nullptr);
    return out;
}

} // namespace

// ---- "クロマキー"

ChromaKeyResource::ChromaKeyResource() {
    // Without a device the shaders stay empty, and the canFilter tests in the methods below decide
    // whether to draw.
    if (!filterShadersLoadable())
        return;
    loadFilterShader(mask, "chromaKeyMask");
    loadFilterShader(rows, "keyRows");
    loadFilterShader(combine, "chromaKeyCombine0");
    loadFilterShader(combineBoundary, "chromaKeyCombine1");
}

// Draws the mask alone, then averages its rows when the plan's range is at least 1. Returns null
// when the resource or device cannot draw, which filterVideo takes as a reason to hand the image
// on.
std::shared_ptr<Media::ResourceBuffer>
ChromaKeyFilter::createKeyMask(Media::ResourceBuffer& image, const std::array<float, 3>& key, double hue,
                               double saturation, int32_t boundary, bool correct, bool transparent) {
    Media::Direct3DService* device = direct3DService();
    // The resource is tested first because the next operand reads its mask shader; the device and
    // image are used only once canFilter has accepted them.
    if (resource == nullptr || !canFilter(device, resource->mask, &image))
        return nullptr;
    const ChromaKeyConstants constants = planChromaKey(key, hue, saturation, boundary, correct, transparent);
    std::shared_ptr<Media::ResourceBuffer> mask = takeCanvas(*device, image.getWidth(), image.getHeight());
    bindConstants(*device, resource->mask, constants);
    resource->mask.drawResource(*mask, image, nullptr);
    return meanRows(*device, resource->rows, std::move(mask), constants.range);
}

std::shared_ptr<Media::ResourceBuffer>
ChromaKeyFilter::filterVideo(Render::RenderVideoTarget& target,
                             std::shared_ptr<Media::ResourceBuffer> image) {
    Media::Direct3DService* device = direct3DService();
    // With no key colour picked there is nothing to remove, so the image is returned untouched.
    if (!color.isSet() || resource == nullptr || !canFilter(device, resource->combine, image.get()))
        return image;
    // Read once and used three times: for the combine pass's constants, for the mask, and for
    // choosing the combine shader. All three have to agree on the same boundary.
    const int32_t boundary = chromaBoundary(border.getValue(target));
    const ChromaKeyConstants constants =
        planChromaKey(keyColor(color, target), hueRange.getValue(target), saturationRange.getValue(target),
                      boundary, colorCorrection.value, alphaCorrection.value);
    // Takes the same item values as the plan above, so mask and combine work from matching
    // constants. The two flags are neighbouring bools, colour correction first and alpha
    // correction second; swapping them would still compile.
    std::shared_ptr<Media::ResourceBuffer> mask = createKeyMask(
        *image, keyColor(color, target), hueRange.getValue(target), saturationRange.getValue(target),
        boundary, colorCorrection.value, alphaCorrection.value);
    if (mask == nullptr)
        return image;
    // A boundary of 0 picks chromaKeyCombine0, and 1 or more picks chromaKeyCombine1.
    Media::PixelShader& combine = boundary > 0 ? resource->combineBoundary : resource->combine;
    std::shared_ptr<Media::ResourceBuffer> output =
        takeCanvas(*device, image->getWidth(), image->getHeight());
    // Bound only now because the mask pass, and the row pass if there was one, put their own
    // constants in the same slot.
    bindConstants(*device, combine, constants);
    combine.drawResource2(*output, *image, *mask, nullptr);
    return output;
}

// ---- "カラーキー"

ColorKeyResource::ColorKeyResource() {
    if (!filterShadersLoadable())
        return;
    loadFilterShader(mask, "colorKeyMask");
    loadFilterShader(rows, "keyRows");
    loadFilterShader(apply, "colorKeyApply0");
    loadFilterShader(applyBoundary, "colorKeyApply1");
}

std::shared_ptr<Media::ResourceBuffer>
ColorKeyFilter::filterVideo(Render::RenderVideoTarget& target, std::shared_ptr<Media::ResourceBuffer> image) {
    Media::Direct3DService* device = direct3DService();
    if (!color.isSet() || resource == nullptr || !canFilter(device, resource->apply, image.get()))
        return image;
    // The boundary decides the number of passes: below 1 a single draw from the image is enough,
    // otherwise mask, rows and apply run in that order.
    const int32_t range = colorKeyBoundary(border.getValue(target));
    const ColorKeyConstants constants = planColorKey(keyColor(color, target), luminanceRange.getValue(target),
                                                     colorRange.getValue(target), range);
    std::shared_ptr<Media::ResourceBuffer> output =
        takeCanvas(*device, image->getWidth(), image->getHeight());
    // No mask canvas is taken on this path; colorKeyApply0 reads the image alone.
    if (range < 1) {
        bindConstants(*device, resource->apply, constants);
        resource->apply.drawResource(*output, *image, nullptr);
        return output;
    }
    std::shared_ptr<Media::ResourceBuffer> mask = takeCanvas(*device, image->getWidth(), image->getHeight());
    bindConstants(*device, resource->mask, constants);
    resource->mask.drawResource(*mask, *image, nullptr);
    // The range is at least 1 here, so meanRows really draws, and `mask` now holds the averaged
    // canvas instead of the raw one.
    mask = meanRows(*device, resource->rows, std::move(mask), range);
    // The same constants as in the mask pass, bound again because the row pass has replaced them
    // at b0.
    bindConstants(*device, resource->applyBoundary, constants);
    resource->applyBoundary.drawResource2(*output, *image, *mask, nullptr);
    return output;
}

// ---- "ルミナンスキー"

LuminanceKeyFilter::LuminanceKeyFilter()
    : ResourceFilter("抽出", false), mode(itemList, "モード", 0, luminanceKeyList()) {}

std::shared_ptr<Media::ResourceBuffer>
LuminanceKeyFilter::filterVideo(Render::RenderVideoTarget& target,
                                std::shared_ptr<Media::ResourceBuffer> image) {
    Media::Direct3DService* device = direct3DService();
    // There is no unset state to test here, since this key works from luminance and has no colour
    // item.
    if (resource == nullptr || !canFilter(device, resource->shader, image.get()))
        return image;
    std::shared_ptr<Media::ResourceBuffer> output =
        takeCanvas(*device, image->getWidth(), image->getHeight());
    // The mode is the option's position in luminanceKeyList, passed on as a plain number: 0 for
    // the first name, 5 for the last. Reordering that list would change what the plan receives.
    bindConstants(*device, resource->shader,
                  planLuminanceKey(mode.value, luminance.getValue(target), luminanceRange.getValue(target)));
    resource->shader.drawResource(*output, *image, nullptr);
    return output;
}

} // namespace Effect
