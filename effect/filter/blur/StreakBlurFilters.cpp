/*
 * Blurs images along straight lines: BlurFilter along rays through a centre, BlurDirectionFilter
 * along one fixed angle. Each asks a plan function for the output size and sample count, takes a
 * canvas and draws one pixel pass, and a plan with 0 samples means there is nothing to blur. For
 * radial blurs the plan may also call for a table of sums along the rays, which a compute shader
 * fills first and a second pixel shader then reads. Radial blurs also move the caller's centre by
 * the amount the plan gives.
 */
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
    // Shader constants are packed in rows of 16 bytes that no vector may cross. The fields are
    // ordered to fill whole rows, and the padding completes the last one, so that both sides agree
    // on each offset.
    int32_t sampleNum;
    float sampleStep;
    float center[2];
    float offset[2];
    float padding[2];
};
static_assert(sizeof(RadialConstants) == 32);

// The layout of the streak shader's constant0.
struct StreakConstants {
    // The two vectors fill the first row; the two scalars and the padding fill the second.
    float offset[2];
    float step[2];
    float stepRatio;
    int32_t sampleNum;
    float padding[2];
};
static_assert(sizeof(StreakConstants) == 32);

// The layout of radialTable's constant0.
struct TableConstants {
    // Three full rows: the two vectors, the four floats, then the counts with padding. The table's
    // geometry here must equal that in LongConstants, or the reading pass would look up the wrong
    // cells.
    float center[2];
    float axis[2];
    float angle0;
    float angleStep;
    float radius0;
    float cellLength;
    int32_t angles;
    int32_t cells;
    float padding[2];
};
static_assert(sizeof(TableConstants) == 48);

// The layout of radialBlurLong's constant0.
struct LongConstants {
    // Four full rows without padding, so a new field means a whole new row and a new size in the
    // assert.
    int32_t sampleNum;
    float sampleStep;
    float center[2];
    float offset[2];
    float axis[2];
    float angle0;
    float angleStep;
    float radius0;
    float cellLength;
    int32_t angles;
    int32_t cells;
    int32_t fullTurn;
    float nearLength;
};
static_assert(sizeof(LongConstants) == 64);

// R32G32_FLOAT: sums along a ray need single precision; two texels of a row hold one cell.
constexpr uint32_t kTableFormat = 16;
// Used to round the number of groups up in drawRadial; it must equal the thread count the table
// shader declares.
constexpr uint32_t kRaysPerGroup = 64;

// The struct's bytes go to the shader as they are, so C must have exactly the layout that shader
// expects.
template <class C>
void bindConstants(Media::Direct3DService& device, Media::PixelShader& shader, const C& constants) {
    device.setConstantBuffer(Media::ShaderStage::Pixel, 0,
                             shader.streamConstants(0, std::as_bytes(std::span(&constants, 1))));
}

} // namespace

// The pointers are tested before they are used, so callers may pass a null device or image. A
// serial of 0 marks a shader that was not loaded.
bool canFilter(const Media::Direct3DService* device, const Media::PixelShader& shader,
               const Media::ResourceBuffer* image) {
    return device != nullptr && shader.serial() != 0 && image != nullptr && image->texture() != 0 &&
           image->getWidth() > 0 && image->getHeight() > 0;
}

RadialResource::RadialResource() {
    if (!filterShadersLoadable())
        return;
    // ready() asks only for this shader. The table and the long shader are extras that drawRadial
    // tests for itself before using them.
    loadFilterShader(shader, BlurFilter::kShader);
    loadFilterShader(table, "radialTable");
    loadFilterShader(longShader, "radialBlurLong");
}

bool BlurFilter::ready(const Media::ResourceBuffer& image) const {
    return resource != nullptr && canFilter(direct3DService(), resource->shader, &image);
}

// Needs ready() to have passed and a plan with samples, which both callers check first. It draws
// through the table when the plan wants one and both extra shaders are loaded, and otherwise
// samples the image directly.
std::shared_ptr<Media::ResourceBuffer> BlurFilter::drawRadial(Media::ResourceBuffer& image,
                                                              const RadialPlan& plan) {
    Media::Direct3DService& device = *direct3DService();
    std::shared_ptr<Media::ResourceBuffer> output = takeCanvas(device, plan.width, plan.height);
    const RadialTable table = planRadialTable(image.getWidth(), image.getHeight(), plan);
    if (table.used && resource->table.serial() != 0 && resource->longShader.serial() != 0) {
        // A row holds one ray and a cell takes two texels, so 100 cells on 360 rays need a canvas
        // of 200 x 360.
        std::shared_ptr<Media::ResourceBuffer> sums =
            takeCanvas(device, 2 * table.cells, table.angles, kTableFormat);
        const TableConstants tableConstants{{plan.centerX, plan.centerY},
                                            {table.axisX, table.axisY},
                                            table.angle0,
                                            table.angleStep,
                                            table.radius0,
                                            table.cellLength,
                                            static_cast<int32_t>(table.angles),
                                            static_cast<int32_t>(table.cells),
                                            {0, 0}};
        device.setConstantBuffer(
            Media::ShaderStage::Compute, 0,
            resource->table.streamConstants(0, std::as_bytes(std::span(&tableConstants, 1))));
        device.setShaderResource(Media::ShaderStage::Compute, 0, image.shaderResourceView());
        device.setComputeUnorderedAccessView(0, sums->unorderedAccessView());
        // Rounded up so that the last rays are not left out: 360 rays give 423 / 64 = 6 groups.
        resource->table.dispatch((table.angles + kRaysPerGroup - 1) / kRaysPerGroup, 1, 1);
        // The table must be unbound as a compute output before the pixel pass below can read it,
        // and the image is released along with it.
        device.setShaderResource(Media::ShaderStage::Compute, 0, 0);
        device.setComputeUnorderedAccessView(0, {});
        sums->noteWrite();
        // The table's axis, angles, radius and cell sizes are passed on unchanged, so this pass
        // finds each sum where the compute pass stored it.
        const LongConstants constants{plan.samples,
                                      plan.step,
                                      {plan.centerX, plan.centerY},
                                      {static_cast<float>(plan.left), static_cast<float>(plan.top)},
                                      {table.axisX, table.axisY},
                                      table.angle0,
                                      table.angleStep,
                                      table.radius0,
                                      table.cellLength,
                                      static_cast<int32_t>(table.angles),
                                      static_cast<int32_t>(table.cells),
                                      table.fullTurn ? 1 : 0,
                                      table.nearLength};
        bindConstants(device, resource->longShader, constants);
        // Reads both the image and the sums, while the direct path below needs the image alone.
        resource->longShader.drawResource2(*output, image, *sums, nullptr);
        return output;
    }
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
    // Returns before the centre is touched: an image handed on unchanged must keep its centre too.
    if (plan.samples == 0)
        return image;
    // The output may have another size and origin than the input, so the centre is moved along
    // with it to keep the object where it was on screen.
    centreX -= plan.moveX;
    centreY -= plan.moveY;
    return drawRadial(*image, plan);
}

// Does the same as blurRadial for a caller that keeps its source. As only a reference comes in,
// the source itself cannot be handed back: the result is a separate canvas, or null when the
// filter cannot run.
std::shared_ptr<Media::ResourceBuffer> BlurFilter::radialBlurBuffer(Media::ResourceBuffer& source,
                                                                    float& centreX, float& centreY,
                                                                    float range, float x, float y,
                                                                    bool keepSize) {
    if (!ready(source))
        return nullptr;
    const RadialPlan plan = planRadialBlur(source.getWidth(), source.getHeight(), range, x, y, keepSize);
    // Nothing to blur still gives the caller a buffer of its own, and the centre stays as it is.
    if (plan.samples == 0)
        return copyToCanvas(*direct3DService(), source);
    centreX -= plan.moveX;
    centreY -= plan.moveY;
    return drawRadial(source, plan);
}

std::shared_ptr<Media::ResourceBuffer> BlurFilter::filterVideo(Render::RenderVideoTarget& target,
                                                               std::shared_ptr<Media::ResourceBuffer> image) {
    const bool keepSize = fixedSize.value || target.filterObject != 0;
    // cx and cy are passed by reference, so the blur corrects the target's own centre in place.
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
    // The sample count is tested before a canvas is taken, so an image with nothing to blur costs
    // no pass.
    if (plan.samples == 0)
        return image;
    std::shared_ptr<Media::ResourceBuffer> output = takeCanvas(*device, plan.width, plan.height);
    // An infinite or NaN ratio would spread through the shader's sample positions, so it is
    // replaced by 1, the value filterVideo passes.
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
    // A filter object keeps its size even with the check box off, as in the radial filter.
    const bool keepSize = fixedSize.value || target.filterObject != 0;
    return blurDirection(std::move(image), static_cast<float>(range.getValue(target)),
                         static_cast<float>(angle.getValue(target)), 1.0f, keepSize);
}

} // namespace Effect
