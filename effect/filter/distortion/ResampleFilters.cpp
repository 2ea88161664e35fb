/*
 * Resamples an object's image on the GPU in three ways: averaging into blocks, resizing, and
 * rebuilding fields. Each filterVideo first checks that the device and its shaders are usable and
 * hands the image on when they are not. Sizes, margins and ratios come from the plan functions and
 * reach the shaders as constants. The mosaic chains three draws, each reading the canvas the
 * previous one filled, while resizing and deinterlacing draw once.
 */
#include "effect/filter/distortion/ResampleFilters.h"

#include "effect/filter/Canvases.h"
#include "effect/filter/FilterGeometry.h"
#include "effect/filter/FilterOptionLists.h"
#include "effect/filter/distortion/ResamplePlan.h"
#include "effect/filter/blur/StreakBlurFilters.h"
#include "effect/output/RenderTarget.h"
#include "media/gpu/GpuBuffer.h"
#include "media/gpu/ShaderSet.h"

#include <span>

namespace Effect {

namespace {

// The padding fills the struct to 16 bytes, the unit in which Direct3D sizes constant buffers; the
// same holds for the structs below.
struct DownscaleConstants {
    int32_t step, offset;
    int32_t pad[2];
};

struct ExpandConstants {
    float offset[2];
    float length;
    float pad;
};

struct RatioConstants {
    float inverseRatio[2];
    float pad[2];
};

struct TypeConstants {
    int32_t type;
    int32_t pad[3];
};

} // namespace

// ---- "モザイク"

MosaicResource::MosaicResource() {
    if (!filterShadersLoadable())
        return;
    loadFilterShader(expand, "mosaicExpand0");
    loadFilterShader(tiled, "mosaicExpand1");
}

// Averages in two passes, first down the columns and then along the rows, so a block of n by n
// pixels costs two short sums per result instead of one over n squared texels. The third pass
// spreads the block means back to full size.
std::shared_ptr<Media::ResourceBuffer>
MosaicFilter::filterVideo(Render::RenderVideoTarget& target, std::shared_ptr<Media::ResourceBuffer> image) {
    Media::Direct3DService* device = direct3DService();
    Shader::ShaderSet* set = shaderSet();
    if (resource == nullptr || set == nullptr || !canFilter(device, resource->expand, image.get()))
        return image;
    const uint32_t w = image->getWidth(), h = image->getHeight();
    const MosaicPlan plan = planMosaic(w, h, size.getValue(target));
    if (!plan.drawn)
        return image;
    std::shared_ptr<Media::ResourceBuffer> columns = takeCanvas(*device, w, plan.rows);
    // The grid starts one block before the margin, so the partial block at the edge gets a mean
    // too. With a height of 100 and a size of 12 the margin is 2 and the offset is -10.
    bindFilterConstants(*device, set->downscaleY,
                        DownscaleConstants{plan.size, plan.marginY - plan.size, {0, 0}});
    set->downscaleY.drawResource(*columns, *image, nullptr);
    std::shared_ptr<Media::ResourceBuffer> blocks = takeCanvas(*device, plan.columns, plan.rows);
    bindFilterConstants(*device, set->downscaleX,
                        DownscaleConstants{plan.size, plan.marginX - plan.size, {0, 0}});
    set->downscaleX.drawResource(*blocks, *columns, nullptr);
    columns.reset();
    Media::PixelShader& shader = tiled.value ? resource->tiled : resource->expand;
    std::shared_ptr<Media::ResourceBuffer> output = takeCanvas(*device, w, h);
    // The offset is the negated one of the downscale passes: it leads from an output pixel back
    // into the block grid, 10 in the same example.
    bindFilterConstants(*device, shader,
                        ExpandConstants{{static_cast<float>(plan.size - plan.marginX),
                                         static_cast<float>(plan.size - plan.marginY)},
                                        static_cast<float>(plan.size),
                                        0});
    shader.drawResource(*output, *blocks, nullptr);
    return output;
}

// ---- "リサイズ"

ResizeResource::ResizeResource() {
    if (!filterShadersLoadable())
        return;
    loadFilterShader(point, "resizePoint");
    loadFilterShader(grid, "resizeGrid0");
    loadFilterShader(gridLoads, "resizeGrid1");
}

// Plans the output first, then picks the shader by how many samples the reduction needs. The
// returned image may be the input, a new canvas, or null when a side rounds to nothing.
std::shared_ptr<Media::ResourceBuffer>
ResizeFilter::filterVideo(Render::RenderVideoTarget& target, std::shared_ptr<Media::ResourceBuffer> image) {
    Media::Direct3DService* device = direct3DService();
    Shader::ShaderSet* set = shaderSet();
    if (resource == nullptr || set == nullptr || samplerStates() == nullptr ||
        !canFilter(device, resource->point, image.get()))
        return image;
    const ResizePlan plan = planResize(image->getWidth(), image->getHeight(), zoom.getValue(target),
                                       x.getValue(target), y.getValue(target), byPixels.value);
    // This has to come before the ratios are used, because an unchanged plan leaves them at 0.
    if (plan.unchanged)
        return image;
    if (plan.width == 0)
        return nullptr;
    const RatioConstants constants{{plan.inverseRatio[0], plan.inverseRatio[1]}, {0, 0}};
    std::shared_ptr<Media::ResourceBuffer> output = takeCanvas(*device, plan.width, plan.height);
    // The resampling rule's samples a side; two by two has builds of its own.
    const float rx = plan.inverseRatio[0], ry = plan.inverseRatio[1];
    // The sample count depends on both ratios, so it is asked for in either order. At exactly 50
    // percent both ratios are 2 and the build with plain loads is taken; other two by two cases
    // use the filtered one. The nearest option overrides both.
    const bool twoByTwo = compositeSamples(rx, ry) == 2 && compositeSamples(ry, rx) == 2;
    Media::PixelShader& shader = nearest.value ? resource->point
                                 : twoByTwo    ? (rx == 2 && ry == 2 ? resource->gridLoads : resource->grid)
                                               : set->resample;
    bindFilterConstants(*device, shader, constants);
    constexpr std::size_t kClampSampler = 1;
    device->setSampler(Media::ShaderStage::Pixel, 0, (*samplerStates())[kClampSampler].createResource());
    shader.drawResource(*output, *image, nullptr);
    return output;
}

// ---- "インターレース解除"

DeinterlaceFilter::DeinterlaceFilter()
    : ResourceFilter("加工", true), method(itemList, "解除方法", 0, deinterlaceList()) {}

std::shared_ptr<Media::ResourceBuffer>
DeinterlaceFilter::filterVideo(Render::RenderVideoTarget&, std::shared_ptr<Media::ResourceBuffer> image) {
    Media::Direct3DService* device = direct3DService();
    if (resource == nullptr || !canFilter(device, resource->shader, image.get()))
        return image;
    // The item value is clamped to 0..2 on the way, so the shader gets no other type.
    return drawSameSize(*device, resource->shader, *image,
                        TypeConstants{deinterlaceType(method.value), {0, 0, 0}});
}

} // namespace Effect
