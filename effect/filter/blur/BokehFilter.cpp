/*
 * Blurs an image with a figure-shaped kernel, weighting bright pixels more. filterVideo bends the
 * image through an exponential curve, has blurShape convolve it and brings the result back with
 * the logarithm. blurShape takes its geometry from a plan, fetches the kernel through
 * kernelFigure, shrinks the source first when the plan says so, and then runs either a compute
 * pass or a pixel pass on the same constants. Kernels live in the drawing context, so filter
 * instances drawing with the same device share them.
 */
#include "effect/filter/blur/BokehFilter.h"

#include "effect/control/FrameCopy.h"
#include "effect/filter/Canvases.h"
#include "effect/filter/FilterShaders.h"
#include "effect/filter/blur/BlurPlan.h"
#include "effect/filter/blur/BokashiFilter.h"
#include "effect/filter/blur/StreakPlan.h"
#include "effect/filter/light/LightPasses.h"
#include "effect/output/RenderTarget.h"
#include "media/cache/CacheService.h"
#include "media/draw/FigureList.h"
#include "media/draw/ResourceService.h"
#include "media/gpu/GpuBuffer.h"
#include "media/gpu/ShaderSet.h"

#include <span>
#include <string>

namespace Effect {

namespace {

// The layout of the window shaders' constant0.
struct WindowConstants {
    // The fields are read by the shaders as raw bytes, so their order is part of the contract. The
    // assert below catches a changed size but not two fields swapped.
    float offset[2];
    float step[2];
    float ratio[2];
    int32_t sampleNum;
    float padding;
};
static_assert(sizeof(WindowConstants) == 32);

// The kernels one drawing context keeps.
struct LensKernels {
    MaskKeep masks;
};

// These values index BokehResource::window, and the first two index rows as well, so
// LoadTransparent and LoadClamped must stay 0 and 1 to fit that two-element array.
enum WindowShader : std::size_t { LoadTransparent = 0, LoadClamped = 1, SampleReduced = 2 };

// Pixels a group of the compute windows takes: 16 threads of eight across, 4 rows.
constexpr uint32_t kRowGroupWidth = 128, kRowGroupHeight = 4;

// The sampler list's bilinear samplers with a transparent border and with clamped edges.
constexpr std::size_t kBorderSampler = 0, kClampSampler = 1;

} // namespace

BokehResource::BokehResource() {
    if (!filterShadersLoadable())
        return;
    // The number at the end of each name is the WindowShader value, so the enum and the shader
    // names have to be changed together.
    for (std::size_t i = 0; i < window.size(); ++i)
        loadFilterShader(window[i], "lensBlur" + std::to_string(i));
    for (std::size_t i = 0; i < rows.size(); ++i)
        loadFilterShader(rows[i], "lensBlurRows" + std::to_string(i));
    loadFilterShader(logarithm, "blurLogarithm");
}

// The pointer tests come before the members they guard are read. The compute shaders are not asked
// for here, because blurShape tests them itself and can do without them.
bool BokehFilter::ready(const Media::ResourceBuffer* image) const {
    return resource != nullptr && shaderSet() != nullptr && samplerStates() != nullptr && image != nullptr &&
           direct3DService() != nullptr && resource->window[0].serial() != 0 && image->texture() != 0 &&
           image->getWidth() > 0 && image->getHeight() > 0;
}

std::shared_ptr<Media::ResourceBuffer> BokehFilter::kernelFigure(int32_t figure, int32_t side) {
    const Resource::ResourceService* resources = Resource::ResourceService::Get();
    // A negative figure has to be turned away here: the cast to size_t further down would make it
    // a huge index that passes for a figure file.
    if (resources == nullptr || !resources->figureList || direct3DService() == nullptr || figure < 0)
        return nullptr;
    // Only the address of this variable matters. It is unique in the process and so names this
    // filter's entry among the things a context keeps.
    static const char key = 0;
    MaskKeep& masks = keptInContext<LensKernels>(*direct3DService(), &key).masks;
    // The list is part of the key, so a kernel drawn from one figure list is not returned for the
    // same index in another.
    const std::shared_ptr<const void> figures = resources->figureList;
    // A figure file may change on disk: its kernel is drawn again with the next media generation.
    const int32_t generation = static_cast<std::size_t>(figure) >= Resource::FigureList::kBuiltinCount
                                   ? Cache::CacheService::getMediaGeneration()
                                   : -1;
    static const std::string kNoPath;
    if (auto found = masks.find(figures, figure, side, side, generation, kNoPath))
        return found;
    // "背景" is drawn scene-sized: the kernel's size is its scene.
    std::shared_ptr<Media::ResourceBuffer> made =
        resources->figureList->createFigureMask(figure, {side, side}, side, side);
    // A failed drawing is not kept, so the next call for the same figure tries again.
    if (made != nullptr)
        masks.keep(made, figures, figure, side, side, generation, kNoPath);
    return made;
}

std::shared_ptr<Media::ResourceBuffer> BokehFilter::reduceImage(std::shared_ptr<Media::ResourceBuffer> image,
                                                                int32_t factor) {
    // The factor is tested first, so a factor of 1 returns the image whether or not the shaders
    // are there.
    if (factor <= 1 || !ready(image.get()))
        return image;
    return reduceByFactor(*direct3DService(), *shaderSet(), std::move(image), factor);
}

std::shared_ptr<Media::ResourceBuffer> BokehFilter::blurShape(std::shared_ptr<Media::ResourceBuffer> image,
                                                              int32_t figure, int32_t size, bool keepSize) {
    if (!ready(image.get()))
        return image;
    // The plan is made from the full-size image and must come before the reduction below, which
    // replaces `image` with a smaller one.
    const LensPlan plan = planLensBlur(image->getWidth(), image->getHeight(), size, keepSize);
    if (plan.kernel == 0)
        return image;
    std::shared_ptr<Media::ResourceBuffer> kernel = kernelFigure(figure, plan.kernel);
    if (kernel == nullptr)
        return image;
    Media::Direct3DService& device = *direct3DService();
    std::shared_ptr<Media::ResourceBuffer> output = takeCanvas(device, plan.width, plan.height);
    // The reduced case has one shader for both edge rules, so the sampler decides: clamped edges
    // repeat the border pixels when the size is kept, and the transparent border lets the blur
    // fade out when the image grows. Without reduction the choice of shader does this.
    if (plan.reduced) {
        image = reduceImage(std::move(image), plan.factor);
        device.setSampler(Media::ShaderStage::Pixel, 0,
                          (*samplerStates())[keepSize ? kClampSampler : kBorderSampler].createResource());
    }
    const WindowConstants constants{
        {plan.offsetX, plan.offsetY}, {plan.stepX, plan.stepY}, {plan.ratioX, plan.ratioY}, plan.kernel, 0};
    Media::ComputeShader& rows = resource->rows[keepSize ? LoadClamped : LoadTransparent];
    // The compute shaders read unfiltered texels, so a reduced image cannot take this path. When
    // they are not loaded, the pixel pass below does the same job.
    if (!plan.reduced && rows.serial() != 0) {
        device.setConstantBuffer(Media::ShaderStage::Compute, 0,
                                 rows.streamConstants(0, std::as_bytes(std::span(&constants, 1))));
        device.setShaderResource(Media::ShaderStage::Compute, 0, image->shaderResourceView());
        device.setShaderResource(Media::ShaderStage::Compute, 1, kernel->shaderResourceView());
        device.setComputeUnorderedAccessView(0, output->unorderedAccessView());
        // Both divisions round up so that the last partial group is still run. A width of 1920
        // gives 2047 / 128 = 15 groups and 1921 gives 16; a height of 1080 gives 1083 / 4 = 270.
        rows.dispatch((plan.width + kRowGroupWidth - 1) / kRowGroupWidth,
                      (plan.height + kRowGroupHeight - 1) / kRowGroupHeight, 1);
        // Direct3D does not let a resource be bound for reading and for unordered writing at once,
        // so the views are released here, before a later pass reads the output or draws into the
        // input.
        device.setShaderResource(Media::ShaderStage::Compute, 0, 0);
        device.setShaderResource(Media::ShaderStage::Compute, 1, 0);
        device.setComputeUnorderedAccessView(0, {});
        // The dispatch wrote through a bare view, so the buffer is told of the write by hand.
        output->noteWrite();
        return output;
    }
    Media::PixelShader& shader = resource->window[plan.reduced ? SampleReduced
                                                  : keepSize   ? LoadClamped
                                                               : LoadTransparent];
    device.setConstantBuffer(Media::ShaderStage::Pixel, 0,
                             shader.streamConstants(0, std::as_bytes(std::span(&constants, 1))));
    shader.drawResource2(*output, *image, *kernel, nullptr);
    return output;
}

std::shared_ptr<Media::ResourceBuffer>
BokehFilter::filterVideo(Render::RenderVideoTarget& target, std::shared_ptr<Media::ResourceBuffer> image) {
    if (!ready(image.get()))
        return image;
    Media::Direct3DService& device = *direct3DService();
    // Bright pixels weigh more: blur in the exponential domain and come back.
    const float base = static_cast<float>(light.getValue(target)) * 0.15f + 1;
    std::shared_ptr<Media::ResourceBuffer> curved =
        drawCurve(device, shaderSet()->exponentCurve, *image, base);
    // The source is no longer needed once the curve is drawn, so this reference does not keep it
    // alive through the blur.
    image.reset();
    // On a filter object the size is kept whatever the check box says.
    const bool keepSize = fixedSize.value || target.filterObject != 0;
    std::shared_ptr<Media::ResourceBuffer> blurred =
        blurShape(std::move(curved), shape.index, roundedBlurSize(range.getValue(target)), keepSize);
    // The logarithm also runs when blurShape hands `curved` straight back, as it does for size 0,
    // because the pixels are still in the exponential domain then.
    return drawCurve(device, resource->logarithm, *blurred, 1 / base);
}

} // namespace Effect
