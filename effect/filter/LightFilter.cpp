/*
 * Adds a light of one colour to an image in two optional stages, as planLight decides. The inner
 * stage sums the image into a canvas and adds that back into the image itself. The outer stage
 * runs a column sum and then a second sum into a glow canvas, and lays the image over it. The
 * outer stage reads the image after the inner one has changed it, so their order matters. One
 * constant block and one pass helper serve both.
 */
#include "effect/filter/LightFilter.h"

#include "effect/filter/Canvases.h"
#include "effect/filter/FilterGeometry.h"
#include "effect/filter/FilterShaders.h"
#include "effect/output/RenderTarget.h"
#include "media/gpu/GpuBuffer.h"
#include "media/gpu/ShaderSet.h"

#include <span>
#include <string>

namespace Effect {

namespace {

// The layout of the sums' constant0.
struct LightConstants {
    float color[4];
    int32_t range;
    float divive;
    int32_t pad[2];
};
// Constant buffers are laid out in 16-byte registers: color fills the first, and range, divive and
// pad fill the second (4 + 4 + 8).
static_assert(sizeof(LightConstants) == 32);

// Blend states of the shared list: premultiplied over, and added inside the target's alpha.
constexpr std::size_t kOver = 0, kAddInsideAlpha = 19;

} // namespace

LightResource::LightResource() {
    if (!filterShadersLoadable())
        return;
    for (std::size_t i = 0; i < sum.size(); ++i)
        loadFilterShader(sum[i], "lightSum" + std::to_string(i));
}

std::shared_ptr<Media::ResourceBuffer>
LightFilter::filterVideo(Render::RenderVideoTarget& target, std::shared_ptr<Media::ResourceBuffer> image) {
    // Only the first sum is tested, as the constructor requests either all of them or none.
    if (image == nullptr || image->texture() == 0 || image->getWidth() == 0 || image->getHeight() == 0 ||
        resource == nullptr || resource->sum[0].serial() == 0 || direct3DService() == nullptr ||
        blendStates() == nullptr || shaderSet() == nullptr)
        return image;
    const uint32_t w = image->getWidth(), h = image->getHeight();
    const LightPlan plan = planLight(w, h, strength.getValue(target), spread.getValue(target),
                                     ratio.getValue(target), backLight.value);
    Media::Direct3DService& device = *direct3DService();
    const std::array<float, 4> rgba = color.getValue(&target);
    // The item's own fourth component is not used: alpha is 1. The 0 is replaced by each pass's
    // factor before a draw.
    LightConstants constants{{rgba[0], rgba[1], rgba[2], 1}, plan.range, 0, {0, 0}};
    // Each pass draws `from` into `to` through sum `index` with the factor `divide`.
    const auto pass = [&](std::size_t index, Media::ResourceBuffer& to, Media::ResourceBuffer& from,
                          float divide, const Media::BlendState* blend) {
        constants.divive = divide;
        Media::PixelShader& shader = resource->sum[index];
        device.setConstantBuffer(Media::ShaderStage::Pixel, 0,
                                 shader.streamConstants(0, std::as_bytes(std::span(&constants, 1))));
        shader.drawResource(to, from, blend);
    };
    if (plan.inner) {
        // The second inner pass draws into the image, so it must be writable. The input has been
        // moved away here, so a failure can only return null.
        image = writableImage(device, std::move(image));
        if (image == nullptr)
            return nullptr;
        std::shared_ptr<Media::ResourceBuffer> light = takeCanvas(device, w, h);
        // The light needs a canvas of its own, because the next pass reads it while writing the
        // image.
        pass(backLight.value ? 4 : 3, *light, *image, plan.innerDivide[0], nullptr);
        pass(2, *image, *light, plan.innerDivide[1], (*blendStates())[kAddInsideAlpha].createResource());
    }
    if (!plan.outer)
        return image;
    std::shared_ptr<Media::ResourceBuffer> column = takeCanvas(device, plan.columnWidth, plan.columnHeight);
    pass(1, *column, *image, plan.outerDivide[0], nullptr);
    std::shared_ptr<Media::ResourceBuffer> glow = takeCanvas(device, plan.glowWidth, plan.glowHeight);
    pass(0, *glow, *column, plan.outerDivide[1], nullptr);
    column.reset();
    // The image over the glow, r in from its top-left corner.
    const int32_t offset[4] = {-plan.range, -plan.range, 0, 0};
    Media::PixelShader& copy = shaderSet()->copyOffset;
    // With a range of 10 the offset is -10, so the glow's pixel (10, 10) shows the image's pixel
    // (0, 0).
    device.setConstantBuffer(Media::ShaderStage::Pixel, 0,
                             copy.streamConstants(0, std::as_bytes(std::span(offset))));
    copy.drawResource(*glow, *image, (*blendStates())[kOver].createResource());
    return glow;
}

} // namespace Effect
