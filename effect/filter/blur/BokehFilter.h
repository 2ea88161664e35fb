#pragma once

// "レンズブラー": the image convolved with a figure (a disc by default), bright pixels weighted more
// through the same exponential curve as "ぼかし". Kernels wider than 80 run on an image reduced by an
// integer factor (reduceImage, which "縁取り" borrows too).
//
// The kernel figure is drawn once per figure, size and figure list and kept by the drawing context;
// every pass draws into a kept canvas (Canvases.h) with constants from the context's ring, so a
// frame allocates nothing after the first.
//
// Threads and ownership: as FilterPattern.h; each operation takes its input and returns the buffer
// that replaces it (the input itself when nothing is drawn).

#include "effect/filter/FilterPattern.h"
#include "effect/item/EffectItem.h"
#include "effect/item/EffectItemFile.h"
#include "effect/item/EffectItemNumber.h"
#include "media/gpu/Direct3DService.h"
#include "media/gpu/PipelineState.h"
#include "media/gpu/Shader.h"

#include <array>
#include <memory>

namespace Effect {

// The three window shaders (texels zero outside, texels clamped, filtered samples of a reduced image),
// the first two also as compute shaders that take eight pixels of a row a thread, and the logarithm
// back from the curve. Without a device nothing is loaded and the filter hands its images on.
struct BokehResource {
    BokehResource();
    std::array<Media::PixelShader, 3> window;
    std::array<Media::ComputeShader, 2> rows;
    Media::PixelShader logarithm;
};

class BokehFilter final : public ResourceFilter<BokehFilter, BokehResource>,
                          public Media::Direct3DInstance,
                          public Resource::ShaderResource,
                          public Resource::ShaderStateResource {
public:
    static constexpr const char* kName = "レンズブラー";
    BokehFilter() : ResourceFilter("ぼかし", true) {}

    std::shared_ptr<Media::ResourceBuffer> filterVideo(Render::RenderVideoTarget& target,
                                                       std::shared_ptr<Media::ResourceBuffer> image) override;

    // `image` convolved with figure `shape` over `size` pixels around each pixel; unless `keepSize`
    // it grows by `size` on each side. Size 0, or a figure the list does not have, hands the image on.
    std::shared_ptr<Media::ResourceBuffer> blurShape(std::shared_ptr<Media::ResourceBuffer> image,
                                                     int32_t shape, int32_t size, bool keepSize);
    // The mean of each factor x factor block (indexes clamped to the image) in a kept canvas of
    // ceil(W / factor) x ceil(H / factor); a factor of 1 or less hands the image on.
    std::shared_ptr<Media::ResourceBuffer> reduceImage(std::shared_ptr<Media::ResourceBuffer> image,
                                                       int32_t factor);
    // The kept kernel of figure `shape` at side x side, drawn when not kept yet; null for a figure
    // the list does not have.
    std::shared_ptr<Media::ResourceBuffer> kernelFigure(int32_t shape, int32_t side);

    EffectItemNumber range{itemList, "範囲", 5, 0, 1000, 1};
    EffectItemNumber light{itemList, "光の強さ", 32, 0, 60, 0.1};
    EffectItemFigureSelect shape{itemList, "形状", nullptr};
    EffectItemCheck fixedSize{itemList, "サイズ固定"};

private:
    bool ready(const Media::ResourceBuffer* image) const;
};

} // namespace Effect
