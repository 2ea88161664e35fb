#pragma once

// "ライト": a light of the object's own shape in the colour of "色" (through "拡張色設定"): spilling in
// from the edges (or from behind, with "逆光") and glowing around the object, which grows by the glow.
// Its blurs are box sums of the shape's alpha, run as the blur's running sums on the compute engine
// (the cost per pixel does not grow with "拡散"); lightApply.ps.hlsl turns them into light. The sizes
// and factors come from FilterGeometry.h.
//
// Threads and ownership: as FilterPattern.h; the passes draw into the kept canvases.

#include "effect/filter/FilterPattern.h"
#include "effect/item/EffectItem.h"
#include "effect/item/EffectItemNumber.h"
#include "media/gpu/Direct3DService.h"
#include "media/gpu/PipelineState.h"
#include "media/gpu/Shader.h"

#include <array>
#include <memory>

namespace Effect {

struct LightResource {
    LightResource();
    // The blur's passes by mode x 2 + axis: 0 and 1 one-sided (growing), 2 and 3 centred.
    std::array<Media::ComputeShader, 4> sum;
    // The inner light, and the glow with the object over it.
    Media::PixelShader inner;
    Media::PixelShader glow;
};

class LightFilter final : public ResourceFilter<LightFilter, LightResource>,
                          public Media::Direct3DInstance,
                          public Resource::ShaderStateResource {
public:
    static constexpr const char* kName = "ライト";
    LightFilter() : ResourceFilter("光効果", false) {}

    // The image with the inner light added inside its alpha, or the glow of it 2r larger with the
    // image centred over it.
    std::shared_ptr<Media::ResourceBuffer> filterVideo(Render::RenderVideoTarget& target,
                                                       std::shared_ptr<Media::ResourceBuffer> image) override;

    EffectItemNumber strength{itemList, "強さ", 100, 0, 300, 0.1};
    EffectItemNumber spread{itemList, "拡散", 25, 0, 500, 1};
    EffectItemNumber ratio{itemList, "比率", 0, -100, 100, 0.1};
    EffectItemCheck backLight{itemList, "逆光"};
    EffectItemColor color{itemList, "色", 0xFFFFFF};
};

} // namespace Effect
