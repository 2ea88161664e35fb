#include "render/ClippingRun.h"

#include "media/gpu/Direct3DService.h"
#include "media/gpu/GpuBuffer.h"
#include "media/gpu/PipelineState.h"
#include "media/gpu/Shader.h"
#include "media/gpu/ShaderCompile.h"
#include "media/gpu/ShaderSet.h"
#include "render/RecordPool.h"

#include <span>
#include <stdexcept>
#include <utility>

namespace Render {

namespace {

// Entries of the shared blend state list: premultiplied over, and the mask blend (source weighed by
// one minus the second output's alpha, destination by that alpha).
constexpr std::size_t kOver = 0;
constexpr std::size_t kMaskBlend = 5;

Media::Direct3DService& device() {
    Media::Direct3DService* service = Media::Direct3DService::Get();
    if (service == nullptr)
        throw std::runtime_error("Direct3D service not created.");
    return *service;
}

} // namespace

ClippingRun::ClippingRun()
    : mask(std::make_unique<Media::RenderBuffer>(device().maskFormat(), Media::SampleDesc{})),
      saved(std::make_unique<Media::ResourceBuffer>(0u, 0u)) {}

ClippingRun::~ClippingRun() = default;

// The composite shader and, through the published resources, the overlay's shader and the blend
// states; taken when the first run starts, on the object thread.
struct ClippingRuns::Shaders : Resource::ShaderResource, Resource::ShaderStateResource {
    Shaders() {
        if (shaderSet() == nullptr || blendStates() == nullptr)
            throw std::runtime_error("no drawing resources for clipping.");
        composite.loadFromMemory(Media::requireBuiltInShader("clippingComposite"));
        compositeClear.loadFromMemory(Media::requireBuiltInShader("clippingCompositeClear"));
    }
    const Media::BlendState* blend(std::size_t index) { return (*blendStates())[index].createResource(); }

    Media::PixelShader composite;
    Media::PixelShader compositeClear;
};

ClippingRuns::ClippingRuns() = default;
ClippingRuns::~ClippingRuns() = default;

ClippingRun& ClippingRuns::take() {
    std::lock_guard lock(mutex_);
    return takeRecord(all_, free_);
}

void ClippingRuns::giveBack(ClippingRun& run) {
    std::lock_guard lock(mutex_);
    free_.push_back(&run);
}

std::size_t ClippingRuns::size() const {
    std::lock_guard lock(mutex_);
    return all_.size();
}

ClippingRuns::Shaders& ClippingRuns::shaders() {
    if (shaders_ == nullptr)
        shaders_ = std::make_unique<Shaders>();
    return *shaders_;
}

void ClippingRuns::start(ClippingRun& run, Media::RenderBuffer& frame, const std::array<float, 4>* clear) {
    shaders();
    Media::Direct3DService& gpu = device();
    // Watches left open by a finish that never ran.
    endWatches(run);
    run.savedClear = clear != nullptr;
    if (clear != nullptr) {
        // Cleared as the frame was, so the texel holds the very value of the frame's pixels.
        if (run.clearTexel == nullptr || run.clearTexel->getFormat() != frame.getFormat())
            run.clearTexel = std::make_unique<Media::ResourceBuffer>(1u, 1u, frame.getFormat());
        gpu.clearRenderTarget(run.clearTexel->renderTargetView(), clear->data());
        run.clearTexel->noteWrite();
    } else {
        frame.copyInto(*run.saved);
    }
    Media::RenderBuffer& mask = *run.mask;
    mask.createTexture2D(frame.getWidth(), frame.getHeight());
    mask.beginFrame();
    const float transparent[4] = {0, 0, 0, 0};
    gpu.clearRenderTarget(mask.renderTargetView(), transparent);
    mask.noteWrite();
    run.frameWatch = gpu.watchWrites(frame.texture(), frame.getWidth(), frame.getHeight());
    run.maskWatch = gpu.watchWrites(mask.texture(), mask.getWidth(), mask.getHeight());
}

Media::PixelBounds ClippingRuns::endWatch(int32_t& watch, const Media::RenderBuffer& buffer) {
    const Media::PixelBounds whole{0, 0, static_cast<int32_t>(buffer.getWidth()),
                                   static_cast<int32_t>(buffer.getHeight())};
    if (watch < 0)
        return whole;
    return device().endWatch(std::exchange(watch, -1));
}

void ClippingRuns::endWatches(ClippingRun& run) {
    endWatch(run.frameWatch, *run.mask);
    endWatch(run.maskWatch, *run.mask);
}

void ClippingRuns::finish(ClippingRun& run, Media::RenderBuffer& frame, const std::array<float, 4>* overlay) {
    Shaders& set = shaders();
    Media::Direct3DService& gpu = device();
    const Media::PixelBounds written = endWatch(run.frameWatch, frame);
    const Media::PixelBounds masked = endWatch(run.maskWatch, *run.mask);
    const GLuint mask = run.mask->shaderResourceView();
    // A full-screen quad through a narrowed viewport: each pixel inside reads its own texels.
    auto drawWithin = [&](const Media::PixelBounds& bounds, Media::PixelShader& shader, GLuint input0,
                          GLuint input1, std::size_t blend) {
        if (bounds.empty())
            return;
        Media::setRenderTarget(gpu, frame);
        gpu.setViewport(static_cast<uint32_t>(bounds.left), static_cast<uint32_t>(bounds.top),
                        static_cast<uint32_t>(bounds.right - bounds.left),
                        static_cast<uint32_t>(bounds.bottom - bounds.top));
        gpu.setShaderResource(Media::ShaderStage::Pixel, 0, input0);
        if (input1 != 0)
            gpu.setShaderResource(Media::ShaderStage::Pixel, 1, input1);
        shader.draw(set.blend(blend));
        frame.noteWrite();
    };
    if (run.savedClear)
        drawWithin(written, set.compositeClear, run.clearTexel->shaderResourceView(), mask, kMaskBlend);
    else
        drawWithin(written, set.composite, run.saved->shaderResourceView(), mask, kMaskBlend);
    if (overlay == nullptr)
        return;
    // The mask's alpha times the colour: the shader set's colouring of a mask.
    Media::PixelShader& colour = set.shaderSet()->multiplyColor;
    const Media::ConstantRange range = colour.streamConstants(0, std::as_bytes(std::span(*overlay)));
    gpu.setConstantBuffer(Media::ShaderStage::Pixel, 0, range);
    drawWithin(masked, colour, mask, 0, kOver);
}

} // namespace Render
