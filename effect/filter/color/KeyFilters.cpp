/*
 * Draws the three keys on the GPU with constants from ColorPlan. The chroma key draws a mask,
 * averages it along rows when there is a boundary, and combines it with the image; the colour key
 * needs the mask only with a boundary, and the luminance key is a single pass. Each filter returns
 * the incoming image when its resource or device check fails. Constants are bound per pass, right
 * before the draw that reads them.
 */
#include "effect/filter/color/KeyFilters.h"

#include "effect/filter/Canvases.h"
#include "effect/filter/color/ColorPlan.h"
#include "effect/filter/FilterOptionLists.h"
#include "effect/filter/blur/StreakBlurFilters.h"
#include "effect/output/RenderTarget.h"
#include "media/gpu/GpuBuffer.h"
#include "media/gpu/ShaderSet.h"

#include <span>
#include <string>

namespace Effect {

namespace {

// Key masks hold the distance and the keep factor as two floats: the software driver reads and writes
// them without the render format's half-float conversions.
constexpr uint32_t kKeyMaskFormat = 16; // R32G32_FLOAT

// The mask has the image's size, so the later passes can pair their texels one to one. The image
// is only read.
std::shared_ptr<Media::ResourceBuffer> drawKeyMask(Media::Direct3DService& device, Media::PixelShader& shader,
                                                   Media::ResourceBuffer& image, const auto& constants) {
    std::shared_ptr<Media::ResourceBuffer> mask =
        takeCanvas(device, image.getWidth(), image.getHeight(), kKeyMaskFormat);
    bindFilterConstants(device, shader, constants);
    shader.drawResource(*mask, image, nullptr);
    return mask;
}

// The rows' mean of a mask's keep factor into a kept canvas; the mask itself when there is no window.
std::shared_ptr<Media::ResourceBuffer> meanRows(Media::Direct3DService& device, KeyWindowShader& rows,
                                                std::shared_ptr<Media::ResourceBuffer> mask, int32_t range) {
    // Range 0 would average a single texel, so the mask goes on as it is, and a null mask passes
    // through for the caller to test.
    if (range < 1 || mask == nullptr)
        return mask;
    // Splitting the window keeps wide boundaries affordable: range 80 takes 161 loads in a row and
    // 161 in a column instead of 25921 per pixel.
    return drawSameSize(device, rows.forRange(range), *mask, planKeyRows(range));
}

} // namespace

// The digit completes the shader's name: "keyRows" loads keyRows1 for range 1 and keyRows2 for the
// rest.
void KeyWindowShader::load(std::string_view name) {
    loadFilterShader(one, std::string(name) + "1");
    loadFilterShader(any, std::string(name) + "2");
}

// ---- "クロマキー"

ChromaKeyResource::ChromaKeyResource() {
    if (!filterShadersLoadable())
        return;
    loadFilterShader(mask, "chromaKeyMask");
    rows.load("keyRows");
    // The 0 marks the build without a boundary; combineBoundary adds the 1 and 2 builds of the
    // same name.
    loadFilterShader(combine, "chromaKeyCombine0");
    combineBoundary.load("chromaKeyCombine");
}

std::shared_ptr<Media::ResourceBuffer>
ChromaKeyFilter::createKeyMask(Media::ResourceBuffer& image, const std::array<float, 3>& key, double hue,
                               double saturation, int32_t boundary, bool correct, bool transparent) {
    Media::Direct3DService* device = direct3DService();
    if (resource == nullptr || !canFilter(device, resource->mask, &image))
        return nullptr;
    // The plan clamps the boundary, and the row pass takes its range from the plan, so a caller's
    // value outside 0..8 cannot widen the window.
    const ChromaKeyConstants constants = planChromaKey(key, hue, saturation, boundary, correct, transparent);
    return meanRows(*device, resource->rows, drawKeyMask(*device, resource->mask, image, constants),
                    constants.range);
}

std::shared_ptr<Media::ResourceBuffer>
ChromaKeyFilter::filterVideo(Render::RenderVideoTarget& target,
                             std::shared_ptr<Media::ResourceBuffer> image) {
    Media::Direct3DService* device = direct3DService();
    // This tests the combine shader only; createKeyMask tests the mask shader itself and reports a
    // failure as null.
    if (!color.isSet() || resource == nullptr || !canFilter(device, resource->combine, image.get()))
        return image;
    // This one rounded value goes to the mask, the choice of shader and the constants. They must
    // agree, because a mask with a row mean is laid out differently from one without.
    const int32_t boundary = chromaBoundary(border.getValue(target));
    const std::array<float, 3> key = colorValue(color, target);
    const double hue = hueRange.getValue(target), saturation = saturationRange.getValue(target);
    std::shared_ptr<Media::ResourceBuffer> mask =
        createKeyMask(*image, key, hue, saturation, boundary, colorCorrection.value, alphaCorrection.value);
    if (mask == nullptr)
        return image;
    // Boundary 0 takes the plain combine, 1 the straight build and 2 to 8 the looped one.
    Media::PixelShader& combine =
        boundary > 0 ? resource->combineBoundary.forRange(boundary) : resource->combine;
    std::shared_ptr<Media::ResourceBuffer> output =
        takeCanvas(*device, image->getWidth(), image->getHeight());
    // Planned from the same arguments as the mask, so both passes see the same key. It is bound
    // only now, as the mask passes bind constants of their own.
    bindFilterConstants(
        *device, combine,
        planChromaKey(key, hue, saturation, boundary, colorCorrection.value, alphaCorrection.value));
    combine.drawResource2(*output, *image, *mask, nullptr);
    return output;
}

// ---- "カラーキー"

ColorKeyResource::ColorKeyResource() {
    if (!filterShadersLoadable())
        return;
    loadFilterShader(mask, "colorKeyMask");
    rows.load("keyRows");
    loadFilterShader(apply, "colorKeyApply0");
    applyBoundary.load("colorKeyApply");
}

std::shared_ptr<Media::ResourceBuffer>
ColorKeyFilter::filterVideo(Render::RenderVideoTarget& target, std::shared_ptr<Media::ResourceBuffer> image) {
    Media::Direct3DService* device = direct3DService();
    if (!color.isSet() || resource == nullptr || !canFilter(device, resource->apply, image.get()))
        return image;
    // Already within 0..80, so the branch below, the row pass and the plan's own clamp all work
    // with the same range.
    const int32_t range = colorKeyBoundary(border.getValue(target));
    const ColorKeyConstants constants = planColorKey(
        colorValue(color, target), luminanceRange.getValue(target), colorRange.getValue(target), range);
    std::shared_ptr<Media::ResourceBuffer> output =
        takeCanvas(*device, image->getWidth(), image->getHeight());
    // Without a window each pixel depends on itself alone, so the apply pass goes straight from
    // image to output and no mask canvas is taken.
    if (range < 1) {
        bindFilterConstants(*device, resource->apply, constants);
        resource->apply.drawResource(*output, *image, nullptr);
        return output;
    }
    // The mask is drawn first and then averaged along its rows; the apply pass below receives the
    // averaged one.
    std::shared_ptr<Media::ResourceBuffer> mask =
        meanRows(*device, resource->rows, drawKeyMask(*device, resource->mask, *image, constants), range);
    Media::PixelShader& apply = resource->applyBoundary.forRange(range);
    // The same constants serve the mask and the apply pass, but they are bound again for this
    // shader after the row pass bound different ones.
    bindFilterConstants(*device, apply, constants);
    apply.drawResource2(*output, *image, *mask, nullptr);
    return output;
}

// ---- "ルミナンスキー"

LuminanceKeyFilter::LuminanceKeyFilter()
    : ResourceFilter("抽出", false), mode(itemList, "モード", 0, luminanceKeyList()) {}

std::shared_ptr<Media::ResourceBuffer>
LuminanceKeyFilter::filterVideo(Render::RenderVideoTarget& target,
                                std::shared_ptr<Media::ResourceBuffer> image) {
    Media::Direct3DService* device = direct3DService();
    if (resource == nullptr || !canFilter(device, resource->shader, image.get()))
        return image;
    // The default items 2048 and 512 reach the shader as 0.5 and 0.125, and the selected mode goes
    // in as the type.
    return drawSameSize(
        *device, resource->shader, *image,
        planLuminanceKey(mode.value, luminance.getValue(target), luminanceRange.getValue(target)));
}

} // namespace Effect
