/*
 * Carries out planned box blurs on the GPU, each pass either a pixel shader draw or a compute
 * dispatch. filterVideo turns the item values into a size, aspect and mode, and with light it
 * wraps the blur between two curve draws. The blur entry points make a plan and hand it to
 * runPlan, where the output of one pass is the input of the next. runsOnCompute picks the engine
 * by comparing the pass's radius with the crossover of its size class, which is kept in the shared
 * resource and measured on first use under its mutex.
 */
#include "effect/filter/blur/BokashiFilter.h"

#include "core/log/Log.h"
#include "effect/filter/Canvases.h"
#include "effect/filter/FilterShaders.h"
#include "effect/output/RenderTarget.h"
#include "media/gpu/GpuBuffer.h"
#include "media/gpu/ShaderSet.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <span>
#include <string>

namespace Effect {

namespace {

// The layout of the pass shaders' constant0.
struct BoxConstants {
    int32_t width;
    int32_t height;
    int32_t range;
    float divide;
};
static_assert(sizeof(BoxConstants) == 16);
// The planner has its own constant for the limit; this holds the two equal, so a planned size is
// never above what a texture can have.
static_assert(kMaxBlurSide == Media::kMaxTextureSide);

// Lines per group of the compute passes: 64 threads, one row each, or four columns each (the
// shader's LINES).
constexpr uint32_t kRowsPerGroup = 64;
constexpr uint32_t kColumnsPerGroup = 256;

std::size_t passIndex(int32_t mode, bool vertical) {
    // Any mode but 0 and 1 counts as 2, just as the planner takes it as KeepClamp, so the shader
    // and the planned sizes agree. Mode 2 vertical gives 5, the last of the six.
    const int32_t m = mode == 0 || mode == 1 ? mode : 2;
    return static_cast<std::size_t>(m * 2 + (vertical ? 1 : 0));
}

} // namespace

BokashiResource::BokashiResource() {
    if (!filterShadersLoadable())
        return;
    for (std::size_t i = 0; i < pixel.size(); ++i) {
        // The numbers in the names follow passIndex: boxBlur3 is the vertical pass of mode 1,
        // since 1 * 2 + 1 = 3.
        loadFilterShader(pixel[i], "boxBlur" + std::to_string(i));
        loadFilterShader(compute[i], "boxBlurCompute" + std::to_string(i));
    }
    loadFilterShader(logarithm, "blurLogarithm");
}

namespace {

// A kept canvas for one pass's output, with the pass's constants bound at b0 of the stage.
std::shared_ptr<Media::ResourceBuffer> passOutput(Media::Direct3DService& device, Media::ShaderBase& shader,
                                                  Media::ShaderStage stage, uint32_t width, uint32_t height,
                                                  int32_t radius, float divide) {
    std::shared_ptr<Media::ResourceBuffer> output = takeCanvas(device, width, height);
    // The size is read back from the canvas, so the shader works with that of the buffer it really
    // writes. The constants must be bound before the caller draws or dispatches.
    const BoxConstants constants{static_cast<int32_t>(output->getWidth()),
                                 static_cast<int32_t>(output->getHeight()), radius, divide};
    device.setConstantBuffer(stage, 0, shader.streamConstants(0, std::as_bytes(std::span(&constants, 1))));
    return output;
}

} // namespace

std::shared_ptr<Media::ResourceBuffer> BokashiFilter::drawBoxPass(Media::ResourceBuffer& image,
                                                                  Media::PixelShader& shader, uint32_t width,
                                                                  uint32_t height, int32_t radius) {
    if (radius <= 0)
        return nullptr;
    // The window is the pixel itself and radius texels on both sides: radius 2 averages 5 texels
    // with a factor of 0.2.
    std::shared_ptr<Media::ResourceBuffer> output =
        passOutput(*direct3DService(), shader, Media::ShaderStage::Pixel, width, height, radius,
                   1.0f / static_cast<float>(2 * radius + 1));
    shader.drawResource(*output, image, nullptr);
    return output;
}

std::shared_ptr<Media::ResourceBuffer> dispatchBoxSum(Media::Direct3DService& device,
                                                      Media::ResourceBuffer& image,
                                                      Media::ComputeShader& shader, uint32_t width,
                                                      uint32_t height, int32_t radius, float divide,
                                                      uint32_t groupsX, uint32_t groupsY) {
    std::shared_ptr<Media::ResourceBuffer> output =
        passOutput(device, shader, Media::ShaderStage::Compute, width, height, radius, divide);
    device.setShaderResource(Media::ShaderStage::Compute, 0, image.shaderResourceView());
    device.setComputeUnorderedAccessView(0, output->unorderedAccessView());
    shader.dispatch(groupsX, groupsY, 1);
    // The output becomes the input of the next pass, so it must not stay bound for writing, nor
    // the image for reading.
    device.setShaderResource(Media::ShaderStage::Compute, 0, 0);
    device.setComputeUnorderedAccessView(0, {});
    // A dispatch writes through the view and not through drawResource, so the write is reported to
    // the buffer here.
    output->noteWrite();
    return output;
}

std::shared_ptr<Media::ResourceBuffer>
dispatchBoxSum(Media::Direct3DService& device, Media::ResourceBuffer& image, Media::ComputeShader& shader,
               bool vertical, uint32_t width, uint32_t height, int32_t radius, float divide) {
    // A vertical sum runs down a column, so the columns are its lines; a horizontal one has the
    // rows.
    const uint32_t lines = vertical ? width : height;
    const uint32_t perGroup = vertical ? kColumnsPerGroup : kRowsPerGroup;
    // Rounded up so that the last, partly filled group is run too: 1080 rows need 17 groups of 64,
    // and 1920 columns need 8 of 256.
    return dispatchBoxSum(device, image, shader, width, height, radius, divide,
                          (lines + perGroup - 1) / perGroup, 1);
}

std::shared_ptr<Media::ResourceBuffer>
BokashiFilter::dispatchBoxPass(Media::ResourceBuffer& image, Media::ComputeShader& shader, uint32_t width,
                               uint32_t height, int32_t radius, uint32_t groupsX, uint32_t groupsY) {
    if (radius <= 0)
        return nullptr;
    // The factor is the one drawBoxPass uses, so a pass has the same weight on either engine and
    // they can be swapped within a plan.
    return dispatchBoxSum(*direct3DService(), image, shader, width, height, radius,
                          1.0f / static_cast<float>(2 * radius + 1), groupsX, groupsY);
}

namespace {

// A horizontal pass runs one thread per row, a vertical one one per four columns.
uint32_t groupsOf(const BlurPass& pass) {
    // Counted on the pass's output. The division rounds up, since lines left without a group would
    // never be written.
    const uint32_t lines = pass.vertical ? pass.width : pass.height;
    const uint32_t perGroup = pass.vertical ? kColumnsPerGroup : kRowsPerGroup;
    return (lines + perGroup - 1) / perGroup;
}

} // namespace

// Times both engines on throwaway canvases and turns the figures into a crossover radius. The
// caller holds the measuring mutex. One attempt runs nine passes, three for each of its three
// figures, so at most 27 are run.
int32_t BokashiFilter::measureCrossover(const BlurPass& pass, Media::ResourceBuffer& input, int32_t mode) {
    // The draw at radius 1 and at kFar, the running sum at kFar, each the best of two runs after one
    // that builds the driver's code, on the pass's own input and size up to kSide a side (larger
    // passes cost the same per pixel; the measurement stays short).
    constexpr int32_t kFar = 8;
    constexpr uint32_t kSide = 2048;
    const std::size_t index = passIndex(mode, pass.vertical);
    BlurPass sized = pass;
    // Each side is capped by itself: a 4096 x 1000 pass is timed at 2048 x 1000. Both engines get
    // the same size, so their times compare.
    sized.width = std::min(pass.width, kSide);
    sized.height = std::min(pass.height, kSide);
    const auto best = [](auto&& once) {
        double seconds = std::numeric_limits<double>::infinity();
        for (int run = 0; run < 3; ++run) {
            // OpenGL queues its commands. This call drains earlier work so that it is not counted,
            // and the one after the pass waits for the pass itself; without them only the queuing
            // would be timed.
            glFinish();
            const auto start = std::chrono::steady_clock::now();
            {
                // The output is released at the end of this block, before the clock is read, so
                // its release counts alike for both engines.
                const std::shared_ptr<Media::ResourceBuffer> output = once();
                glFinish();
            }
            if (run > 0)
                seconds = std::min(
                    seconds, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        return seconds;
    };
    const auto draw = [&](int32_t radius) {
        return best(
            [&] { return drawBoxPass(input, resource->pixel[index], sized.width, sized.height, radius); });
    };
    // A draw that seems not to grow with the radius was disturbed (a loaded machine): again, twice at
    // most, before taking the draw for every radius.
    int32_t radius = kDrawAlways;
    // crossoverRadius also gives kDrawAlways when the crossover lies beyond the largest radius, so
    // such a class goes through all three attempts as well.
    for (int attempt = 0; attempt < 3 && radius == kDrawAlways; ++attempt) {
        const double draw1 = draw(1), drawFar = draw(kFar);
        const double sum = best([&] {
            return dispatchBoxPass(input, resource->compute[index], sized.width, sized.height, kFar,
                                   groupsOf(sized), 1);
        });
        radius = crossoverRadius(draw1, drawFar, kFar, sum);
    }
    // Never 0, because crossoverRadius gives at least 1. That leaves 0 free to mean that a class
    // has not been measured.
    return radius;
}

bool BokashiFilter::runsOnCompute(const BlurPass& pass, Media::ResourceBuffer& input, int32_t mode) {
    // The setting guards no other data, so a relaxed load is enough.
    const BlurEngine engine = resource->engine.load(std::memory_order_relaxed);
    if (engine != BlurEngine::Measured)
        return engine == BlurEngine::Compute;
    // The class depends on the output size and the axis but not on the mode: the mode that comes
    // first measures for the others too.
    std::atomic<int32_t>& known = resource->crossover[blurSizeClass(pass.width, pass.height, pass.vertical)];
    // The acquire pairs with the release store below. Once a class is measured, its passes take
    // this path without the lock.
    int32_t radius = known.load(std::memory_order_acquire);
    if (radius == 0) {
        // One thread measures a class; the others wait for its figure.
        const std::lock_guard lock(resource->measuring);
        // Another thread may have stored the figure while this one waited for the lock; without
        // the second look each waiter would measure again.
        radius = known.load(std::memory_order_acquire);
        if (radius == 0) {
            // A single mutex serves all classes, so two measurements never overlap and spoil each
            // other's times.
            radius = measureCrossover(pass, input, mode);
            known.store(radius, std::memory_order_release);
            // A logged radius of 2147483647 is kDrawAlways: the draw is used for the whole class.
            System::Log::verbose("Effect::BokashiFilter::blurImage",
                                 "box passes of %ux%u %s: the running sum from radius %d", pass.width,
                                 pass.height, pass.vertical ? "down" : "across", radius);
        }
    }
    // With a crossover of 4, radius 3 is drawn and radius 4 summed. kDrawAlways is above every
    // planned radius, as those are cropped to 16384.
    return pass.radius >= radius;
}

// Chains the passes of a plan. The caller keeps source alive for the first pass, either by passing
// its pointer as held or by owning it for the whole call, in which case held is null.
std::shared_ptr<Media::ResourceBuffer> BokashiFilter::runPlan(const BlurPlan& plan,
                                                              Media::ResourceBuffer& source,
                                                              std::shared_ptr<Media::ResourceBuffer> held,
                                                              int32_t mode) {
    // When nothing can run, the answer is held: the untouched input for blurImage and
    // blurImageOnce, null for blurBuffer.
    if (plan.count == 0 || resource == nullptr || resource->pixel[0].serial() == 0 ||
        direct3DService() == nullptr || source.texture() == 0 || source.getWidth() == 0 ||
        source.getHeight() == 0)
        return held;
    // A separate pointer is needed because result is null at first when the caller passed no held.
    Media::ResourceBuffer* input = &source;
    std::shared_ptr<Media::ResourceBuffer> result = std::move(held);
    for (int32_t i = 0; i < plan.count; ++i) {
        const BlurPass& pass = plan.passes[static_cast<std::size_t>(i)];
        const std::size_t index = passIndex(mode, pass.vertical);
        // The choice is made anew for each pass, so one plan may mix both engines. The first pass
        // of an unmeasured class also pays for the measurement.
        std::shared_ptr<Media::ResourceBuffer> output =
            runsOnCompute(pass, *input, mode)
                ? dispatchBoxPass(*input, resource->compute[index], pass.width, pass.height, pass.radius,
                                  groupsOf(pass), 1)
                : drawBoxPass(*input, resource->pixel[index], pass.width, pass.height, pass.radius);
        // A failed pass gives up the whole blur, so a partly blurred image is never handed out as
        // the result.
        if (output == nullptr || output->texture() == 0)
            return nullptr;
        // This releases the buffer just read, which input still points to, so input must be set
        // again before the next round.
        result = std::move(output);
        input = result.get();
    }
    return result;
}

std::shared_ptr<Media::ResourceBuffer> BokashiFilter::blurImage(std::shared_ptr<Media::ResourceBuffer> image,
                                                                int32_t size, float aspectRatio,
                                                                int32_t mode) {
    if (image == nullptr)
        return image;
    const BlurPlan plan = planBlur(image->getWidth(), image->getHeight(), size, aspectRatio, mode);
    // The reference is taken before the move, because the order in which a call's arguments are
    // evaluated is not fixed. The object stays alive through held.
    Media::ResourceBuffer& source = *image;
    return runPlan(plan, source, std::move(image), mode);
}

std::shared_ptr<Media::ResourceBuffer>
BokashiFilter::blurImageOnce(std::shared_ptr<Media::ResourceBuffer> image, int32_t size, int32_t mode) {
    if (image == nullptr)
        return image;
    // Size 5 means one pass of radius 5 per axis here, against radii 3 and 2 in blurImage. In
    // Expand mode both add 10 to each side length.
    const BlurPlan plan = planBlurOnce(image->getWidth(), image->getHeight(), size, mode);
    Media::ResourceBuffer& source = *image;
    return runPlan(plan, source, std::move(image), mode);
}

std::shared_ptr<Media::ResourceBuffer>
BokashiFilter::blurBuffer(Media::ResourceBuffer& source, int32_t strength, float aspectRatio, int32_t mode) {
    // These cases are sorted out first, since copyToCanvas below needs the device and a texture
    // even when the plan is empty.
    if (direct3DService() == nullptr || resource == nullptr || resource->pixel[0].serial() == 0 ||
        source.texture() == 0)
        return nullptr;
    const BlurPlan plan = planBlur(source.getWidth(), source.getHeight(), strength, aspectRatio, mode);
    // An empty plan must not go to runPlan, which would return the null held instead of a copy.
    if (plan.count > 0)
        return runPlan(plan, source, nullptr, mode);
    // Nothing to blur: still a copy, which the caller may draw into.
    return copyToCanvas(*direct3DService(), source);
}

std::shared_ptr<Media::ResourceBuffer> drawCurve(Media::Direct3DService& device, Media::PixelShader& shader,
                                                 Media::ResourceBuffer& image, float constant) {
    std::shared_ptr<Media::ResourceBuffer> output = takeCanvas(device, image.getWidth(), image.getHeight());
    // The constant is padded with zeros to a full 16-byte register.
    const float constants[4] = {constant, 0, 0, 0};
    device.setConstantBuffer(Media::ShaderStage::Pixel, 0,
                             shader.streamConstants(0, std::as_bytes(std::span(constants))));
    shader.drawResource(*output, image, nullptr);
    return output;
}

std::shared_ptr<Media::ResourceBuffer>
BokashiFilter::filterVideo(Render::RenderVideoTarget& target, std::shared_ptr<Media::ResourceBuffer> image) {
    if (image == nullptr || resource == nullptr || resource->pixel[0].serial() == 0 ||
        direct3DService() == nullptr || shaderSet() == nullptr || image->texture() == 0)
        return image;
    // Rounded to a whole number, so a light of 0.4 counts as 0 and skips both curves, while 0.5
    // counts as 1.
    const int32_t strength = roundedBlurSize(light.getValue(target));
    // KeepTransparent is never chosen here; it is there for callers that pass a mode themselves.
    const int32_t mode = fixedSize.value || target.filterObject != 0
                             ? static_cast<int32_t>(BlurMode::KeepClamp)
                             : static_cast<int32_t>(BlurMode::Expand);
    const int32_t size = roundedBlurSize(range.getValue(target));
    // The item holds percent from -100 to 100, and the planner wants -1 to 1: 50 becomes 0.5.
    const float ratio = static_cast<float>(aspect.getValue(target)) * 0.01f;
    if (strength <= 0)
        return blurImage(std::move(image), size, ratio, mode);
    // Bright pixels weigh more: blur in the exponential domain and come back.
    const float base = static_cast<float>(strength) * 0.15f + 1;
    std::shared_ptr<Media::ResourceBuffer> curved =
        drawCurve(*direct3DService(), shaderSet()->exponentCurve, *image, base);
    // The curved copy takes its place, so this reference is dropped before the blur takes more
    // canvases.
    image.reset();
    // With size 0 this returns the curved image itself, which still has to go through the
    // logarithm below.
    std::shared_ptr<Media::ResourceBuffer> blurred = blurImage(std::move(curved), size, ratio, mode);
    if (blurred == nullptr)
        return nullptr;
    // The way back takes the reciprocal of the base, 0.25 for a base of 4. The output has the size
    // of the blurred image, including any growth from Expand.
    return drawCurve(*direct3DService(), resource->logarithm, *blurred, 1 / base);
}

} // namespace Effect
