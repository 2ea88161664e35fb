#pragma once

// "ぼかし": a separable box blur on the GPU, with "光の強さ" weighting bright pixels more strongly.
// The same class is the blur engine other effects borrow through the registry's instance
// (BlurOperation): the part filter's mask, the scene change "ぼかし" and the wipe shapes.
//
// Every pass draws into a canvas of the context's keep (Canvases.h) and takes its constants from the
// context's ring, so a frame allocates nothing after the first and render threads never share a
// buffer they write.
//
// Threads: the blur runs on the calling render thread with its context; the shaders are loaded on the
// main thread with the registry. Ownership: each operation takes its input and returns a buffer that
// the caller holds (a kept canvas, or the input itself when nothing is done).

#include "effect/filter/FilterPattern.h"
#include "effect/filter/blur/BlurPlan.h"
#include "effect/item/EffectItem.h"
#include "effect/item/EffectItemNumber.h"
#include "effect/output/BufferFilters.h"
#include "media/gpu/Direct3DService.h"
#include "media/gpu/PipelineState.h"
#include "media/gpu/Shader.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

namespace Effect {

// The blur's twelve passes (by mode x 2 + axis, as draws and as compute threads) and the way back
// from the exponential curve. Without a device nothing is loaded and the blur passes images through.
struct BokashiResource {
    BokashiResource();
    std::array<Media::PixelShader, 6> pixel;
    std::array<Media::ComputeShader, 6> compute;
    Media::PixelShader logarithm;
    // Per size class (blurSizeClass), the radius from which the running sum beats the draw on this
    // device: 0 until the first pass of the class measures it, then kept.
    std::array<std::atomic<int32_t>, kBlurSizeClasses> crossover{};
    std::mutex measuring;
    // Measured, or one engine for every pass (tests check each against the same reference).
    std::atomic<BlurEngine> engine{BlurEngine::Measured};
};

// One of the curve shaders of the light weighting (the set's exponent, the logarithm back) with
// `constant` over `image` into a kept canvas of its size.
std::shared_ptr<Media::ResourceBuffer> drawCurve(Media::Direct3DService& device, Media::PixelShader& shader,
                                                 Media::ResourceBuffer& image, float constant);
// One box pass on the compute engine from `image` into a kept canvas of width x height, each output
// the sum of its window times `divide`; `shader` is one of the blur's passes (boxBlurCompute<mode x 2
// + axis>). Groups as BokashiFilter::dispatchBoxPass takes them, or as many as the lines need.
std::shared_ptr<Media::ResourceBuffer> dispatchBoxSum(Media::Direct3DService& device,
                                                      Media::ResourceBuffer& image,
                                                      Media::ComputeShader& shader, uint32_t width,
                                                      uint32_t height, int32_t radius, float divide,
                                                      uint32_t groupsX, uint32_t groupsY);
std::shared_ptr<Media::ResourceBuffer>
dispatchBoxSum(Media::Direct3DService& device, Media::ResourceBuffer& image, Media::ComputeShader& shader,
               bool vertical, uint32_t width, uint32_t height, int32_t radius, float divide);

class BokashiFilter final : public ResourceFilter<BokashiFilter, BokashiResource>,
                            public BlurOperation,
                            public Media::Direct3DInstance,
                            public Resource::ShaderResource {
public:
    static constexpr const char* kName = "ぼかし";
    BokashiFilter() : ResourceFilter("ぼかし", true) {}

    std::shared_ptr<Media::ResourceBuffer> filterVideo(Render::RenderVideoTarget& target,
                                                       std::shared_ptr<Media::ResourceBuffer> image) override;

    // Two passes per axis adding up to `size` (BlurPlan.h); `mode` is a BlurMode.
    std::shared_ptr<Media::ResourceBuffer> blurImage(std::shared_ptr<Media::ResourceBuffer> image,
                                                     int32_t size, float aspect, int32_t mode);
    // One pass per axis of radius `size`.
    std::shared_ptr<Media::ResourceBuffer> blurImageOnce(std::shared_ptr<Media::ResourceBuffer> image,
                                                         int32_t size, int32_t mode);
    // One pass into a kept canvas of width x height; radius 0 returns null (nothing drawn).
    std::shared_ptr<Media::ResourceBuffer> drawBoxPass(Media::ResourceBuffer& image,
                                                       Media::PixelShader& shader, uint32_t width,
                                                       uint32_t height, int32_t radius);
    // The same on the compute engine: a group of the horizontal shaders covers 64 rows, one of the
    // vertical ones 256 columns; groups past the lines do nothing.
    std::shared_ptr<Media::ResourceBuffer> dispatchBoxPass(Media::ResourceBuffer& image,
                                                           Media::ComputeShader& shader, uint32_t width,
                                                           uint32_t height, int32_t radius, uint32_t groupsX,
                                                           uint32_t groupsY);

    // A blurred copy of `source` (never `source` itself); null without shaders or a texture.
    std::shared_ptr<Media::ResourceBuffer> blurBuffer(Media::ResourceBuffer& source, int32_t strength,
                                                      float aspect, int32_t mode) override;

    EffectItemNumber range{itemList, "範囲", 5, 0, 1000, 1};
    EffectItemNumber aspect{itemList, "縦横比", 0, -100, 100, 0.01};
    EffectItemNumber light{itemList, "光の強さ", 0, 0, 60, 0.1};
    EffectItemCheck fixedSize{itemList, "サイズ固定"};

private:
    // Whether `pass` runs on the compute engine: the forced engine, else its radius against its size
    // class's crossover, measured on `input` the first time.
    bool runsOnCompute(const BlurPass& pass, Media::ResourceBuffer& input, int32_t mode);
    int32_t measureCrossover(const BlurPass& pass, Media::ResourceBuffer& input, int32_t mode);
    // The plan's passes from `source`; `source` itself (as `held`) when the plan has none.
    std::shared_ptr<Media::ResourceBuffer> runPlan(const BlurPlan& plan, Media::ResourceBuffer& source,
                                                   std::shared_ptr<Media::ResourceBuffer> held, int32_t mode);
};

} // namespace Effect
