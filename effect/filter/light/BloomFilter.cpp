/*
 * Makes an image shine with the help of a blur filter borrowed from the registry. Bloom extracts
 * the bright light once, tints it if a colour is set, and adds one blurred copy per planned radius
 * onto a canvas that already holds the image. Diffusion blurs the whole image and combines both in
 * a single shader draw. The keep-size choice sets the blur mode as well as the output size, so the
 * two have to be changed together. When the GPU objects or the blur are missing, the input goes on
 * unchanged.
 */
#include "effect/filter/light/BloomFilter.h"

#include "core/log/Log.h"
#include "effect/filter/blur/BlurPlan.h"
#include "effect/filter/blur/BokashiFilter.h"
#include "effect/filter/light/LightPasses.h"
#include "effect/filter/light/LightPlan.h"
#include "effect/output/RenderTarget.h"
#include "media/gpu/GpuBuffer.h"

#include <span>

namespace Effect {

namespace {

bool drawable(const Media::ResourceBuffer* image) {
    return image != nullptr && image->texture() != 0 && image->getWidth() > 0 && image->getHeight() > 0;
}

// Must follow the same flag as the canvas size: a growing blur on a canvas of the original size
// would have its rim cut off.
int32_t blurMode(bool keepSize) {
    return static_cast<int32_t>(keepSize ? BlurMode::KeepTransparent : BlurMode::Expand);
}

// The layout of the diffusion shader's constant0.
struct DiffusionConstants {
    int32_t offset[2];
    float level;
    float padding;
};
// The struct is copied to the shader byte for byte, so a change in size has to be matched there.
static_assert(sizeof(DiffusionConstants) == 16);

} // namespace

void MissingFilterReport::reportMissing(const char* place, const char* filter) {
    // The exchange sets the flag and returns its old value in one step, so even with several
    // threads calling at once just one of them logs.
    if (!reported_.exchange(true))
        System::Log::warn(place, "default effect not found: %s", filter);
}

// Repeats the checks for the blur and the GPU objects because it is public and can be called
// without filterVideo. A failed blur skips this layer and leaves the target as it was.
void BloomFilter::addBlurredLight(Media::ResourceBuffer& target,
                                  const std::shared_ptr<Media::ResourceBuffer>& light, int32_t radius,
                                  bool keepSize) {
    BokashiFilter* blur = borrowedBlur();
    if (blur == nullptr || shaderSet() == nullptr || blendStates() == nullptr)
        return;
    const std::shared_ptr<Media::ResourceBuffer> blurred =
        blur->blurImage(light, radius, 0, blurMode(keepSize));
    if (blurred == nullptr)
        return;
    const LightDraw draw{*direct3DService(), *shaderSet(), *blendStates()};
    draw.addCentred(target, *blurred, kAddBlend);
}

std::shared_ptr<Media::ResourceBuffer>
BloomFilter::filterVideo(Render::RenderVideoTarget& target, std::shared_ptr<Media::ResourceBuffer> image) {
    if (!drawable(image.get()) || direct3DService() == nullptr || shaderSet() == nullptr ||
        blendStates() == nullptr)
        return image;
    if (borrowedBlur() == nullptr) {
        reportMissing("Effect::BloomFilter::filterVideo", "ぼかし");
        return image;
    }
    const BloomPlan plan = planBloom(strength.getValue(target), spread.getValue(target),
                                     threshold.getValue(target), spreadSpeed.getValue(target));
    // A filter object keeps its size whatever the check box says.
    const bool keepSize = fixedSize.value || target.filterObject != 0;
    const LightDraw draw{*direct3DService(), *shaderSet(), *blendStates()};
    const std::shared_ptr<Media::ResourceBuffer> light = draw.extractLight(*image, plan.threshold, plan.gain);
    // The light is tinted in place before the blurs, so one tint colours the layers of all radii
    // while the image keeps its own colours.
    if (color.isSet())
        draw.tint(*light, color.getValue(&target));
    const uint32_t w = image->getWidth(), h = image->getHeight();
    const int32_t r = keepSize ? 0 : plan.radius;
    // The canvas grows by r on each side and the image sits at (r, r). With r = 50, a 100 x 80
    // image gives a 200 x 180 canvas with the image at (50, 50).
    const std::shared_ptr<Media::ResourceBuffer> out =
        draw.placed(*image, w + 2 * static_cast<uint32_t>(r), h + 2 * static_cast<uint32_t>(r), r, r);
    // The image is already drawn into the output, so this reference is dropped before the blurs
    // ask for buffers of their own.
    image.reset();
    // The blur reads the light without consuming it: the same light serves all four radii.
    for (int32_t radius : plan.radii)
        addBlurredLight(*out, light, radius, keepSize);
    return out;
}

std::shared_ptr<Media::ResourceBuffer>
DiffusionFilter::filterVideo(Render::RenderVideoTarget& target,
                             std::shared_ptr<Media::ResourceBuffer> image) {
    if (!drawable(image.get()) || resource == nullptr || resource->shader.serial() == 0 ||
        direct3DService() == nullptr || shaderSet() == nullptr || blendStates() == nullptr)
        return image;
    BokashiFilter* blur = borrowedBlur();
    if (blur == nullptr) {
        reportMissing("Effect::DiffusionFilter::filterVideo", "ぼかし");
        return image;
    }
    const bool keepSize = fixedSize.value || target.filterObject != 0;
    // The rounded size is capped at kMaxBlurSide, so a larger item value cannot ask for a wider
    // blur.
    const std::shared_ptr<Media::ResourceBuffer> blurred = blur->blurImage(
        image, std::min(roundedBlurSize(spread.getValue(target)), static_cast<int32_t>(kMaxBlurSide)), 0,
        blurMode(keepSize));
    if (blurred == nullptr)
        return image;
    const LightDraw draw{*direct3DService(), *shaderSet(), *blendStates()};
    const int32_t w = static_cast<int32_t>(image->getWidth()), h = static_cast<int32_t>(image->getHeight());
    const int32_t bw = static_cast<int32_t>(blurred->getWidth()),
                  bh = static_cast<int32_t>(blurred->getHeight());
    // The output takes the size of the blur, with the image centred in it. A 100 pixel wide image
    // whose blur is 124 wide is placed at 12; when the size is kept the offset is 0.
    const std::shared_ptr<Media::ResourceBuffer> out =
        draw.placed(*image, blurred->getWidth(), blurred->getHeight(), (bw - w) / 2, (bh - h) / 2);
    // The offset has the opposite sign here, -12 in the same example, as it leads from the output
    // back into the smaller image. The strength goes from percent to a factor, 50 becoming 0.5.
    const DiffusionConstants constants{
        {(w - bw) / 2, (h - bh) / 2}, static_cast<float>(strength.getValue(target) * 0.01), 0};
    Media::Direct3DService& device = *direct3DService();
    device.setConstantBuffer(Media::ShaderStage::Pixel, 0,
                             resource->shader.streamConstants(0, std::as_bytes(std::span(&constants, 1))));
    // The shader reads the blur and the original together, and its result is blended over the copy
    // of the image already in the output.
    resource->shader.drawResource2(*out, *blurred, *image, (*blendStates())[kOverBlend].createResource());
    return out;
}

} // namespace Effect
