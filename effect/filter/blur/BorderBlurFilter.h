#pragma once

// "境界ぼかし": the image fading out towards its edges, or with "透明度の境界をぼかす" its opaque areas
// softened where they meet transparent ones. The size never changes.
//
// Each pass draws into a kept canvas of the context (Canvases.h) with constants from the context's
// ring: nothing is allocated per frame after the first.
//
// Threads and ownership: as FilterPattern.h.

#include "effect/filter/FilterPattern.h"
#include "effect/item/EffectItem.h"
#include "effect/item/EffectItemNumber.h"
#include "media/gpu/Direct3DService.h"
#include "media/gpu/Shader.h"

#include <memory>

namespace Effect {

// The edge fade, the alpha box along rows and along columns, and the boundary combine. Without a
// device nothing is loaded and the filter hands its images on.
struct BorderBlurResource {
    BorderBlurResource();
    Media::PixelShader fade;
    Media::PixelShader alphaRows;
    Media::PixelShader alphaColumns;
    Media::PixelShader combine;
};

class BorderBlurFilter final : public ResourceFilter<BorderBlurFilter, BorderBlurResource>,
                               public Media::Direct3DInstance {
public:
    static constexpr const char* kName = "境界ぼかし";
    BorderBlurFilter() : ResourceFilter("ぼかし", false) {}

    std::shared_ptr<Media::ResourceBuffer> filterVideo(Render::RenderVideoTarget& target,
                                                       std::shared_ptr<Media::ResourceBuffer> image) override;

    EffectItemNumber range{itemList, "範囲", 5, 0, 1000, 1};
    EffectItemNumber aspect{itemList, "縦横比", 0, -100, 100, 0.01};
    EffectItemCheck alphaBorder{itemList, "透明度の境界をぼかす"};
};

} // namespace Effect
