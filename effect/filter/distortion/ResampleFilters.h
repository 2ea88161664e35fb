#pragma once

// The filters that resample the object image: "モザイク" (blocks replaced by their mean, on a grid
// centred on the image), "リサイズ" (a new pixel size, averaging where it reduces) and
// "インターレース解除" (one field rebuilt from the other, or the rows blended). Sizes come from
// ResamplePlan.h.
//
// Passes draw into kept canvases of the context (Canvases.h) with constants from its ring: nothing
// is allocated per frame after the first.
//
// Threads and ownership: as FilterPattern.h.

#include "effect/filter/FilterPattern.h"
#include "effect/filter/FilterShaders.h"
#include "effect/item/EffectItem.h"
#include "effect/item/EffectItemNumber.h"
#include "media/gpu/Direct3DService.h"
#include "media/gpu/PipelineState.h"
#include "media/gpu/Shader.h"

#include <memory>

namespace Effect {

// The block expand, plain and tiled; the block means are the shared downscale passes.
struct MosaicResource {
    MosaicResource();
    Media::PixelShader expand;
    Media::PixelShader tiled;
};

class MosaicFilter final : public ResourceFilter<MosaicFilter, MosaicResource>,
                           public Media::Direct3DInstance,
                           public Resource::ShaderResource {
public:
    static constexpr const char* kName = "モザイク";
    MosaicFilter() : ResourceFilter("加工", true) {}

    std::shared_ptr<Media::ResourceBuffer> filterVideo(Render::RenderVideoTarget& target,
                                                       std::shared_ptr<Media::ResourceBuffer> image) override;

    EffectItemNumber size{itemList, "サイズ", 12, 1, 2000, 1};
    EffectItemCheck tiled{itemList, "タイル風"};
};

// The nearest-texel resize and the two by two reductions (filtered, loaded); the other averaging is
// the shared resample pass.
struct ResizeResource {
    ResizeResource();
    Media::PixelShader point;
    Media::PixelShader grid;
    Media::PixelShader gridLoads;
};

class ResizeFilter final : public ResourceFilter<ResizeFilter, ResizeResource>,
                           public Media::Direct3DInstance,
                           public Resource::ShaderResource,
                           public Resource::ShaderStateResource {
public:
    static constexpr const char* kName = "リサイズ";
    ResizeFilter() : ResourceFilter("変形", false) {}

    // The image itself at 100 %, none for a side below one pixel.
    std::shared_ptr<Media::ResourceBuffer> filterVideo(Render::RenderVideoTarget& target,
                                                       std::shared_ptr<Media::ResourceBuffer> image) override;

    EffectItemNumber zoom{itemList, "拡大率", 100, 0, 10000, 0.001};
    EffectItemNumber x{itemList, "X", 100, 0, 10000, 0.001};
    EffectItemNumber y{itemList, "Y", 100, 0, 10000, 0.001};
    EffectItemCheck nearest{itemList, "補間なし"};
    EffectItemCheck byPixels{itemList, "ピクセル数でサイズ指定"};
};

class DeinterlaceFilter final : public ResourceFilter<DeinterlaceFilter, FilterShader<DeinterlaceFilter>>,
                                public Media::Direct3DInstance {
public:
    static constexpr const char* kName = "インターレース解除";
    static constexpr const char* kShader = "deinterlace";
    DeinterlaceFilter();

    std::shared_ptr<Media::ResourceBuffer> filterVideo(Render::RenderVideoTarget& target,
                                                       std::shared_ptr<Media::ResourceBuffer> image) override;

    EffectItemSelect method;
};

} // namespace Effect
