#pragma once

// The filters that lay a generated picture over the object image in place, keeping its shape:
// "グラデーション" a two-colour gradient around a centre the preview can drag (blended by one of the
// object blend modes), "ノイズ" animated value noise that thins or darkens the object. Their constants
// come from ColorPlan.h.
//
// The image is drawn into where the filter holds it alone, else into a writable copy (Canvases.h): a
// cached picture shown by other objects stays as it is. The gradient and the blend copy are kept
// canvases and constants come from the context's ring: nothing is allocated per frame after the first.
//
// Threads and ownership: as FilterPattern.h.

#include "effect/anchor/AnchorEffectBase.h"
#include "effect/filter/ColorOrNone.h"
#include "effect/filter/FilterPattern.h"
#include "effect/filter/FilterShaders.h"
#include "effect/item/EffectItem.h"
#include "effect/item/EffectItemNumber.h"
#include "media/gpu/Direct3DService.h"
#include "media/gpu/PipelineState.h"
#include "media/gpu/Shader.h"

#include <array>
#include <memory>

namespace Effect {

class GradationFilter final
    : public ResourceFilter<GradationFilter, FilterShader<GradationFilter>, MoveXYAnchorEffect>,
      public Media::Direct3DInstance,
      public Resource::ShaderResource,
      public Resource::ShaderStateResource {
public:
    static constexpr const char* kName = "グラデーション";
    static constexpr const char* kShader = "gradation";
    GradationFilter();

    // The object's alpha never changes; "強さ" 0 hands the image on.
    std::shared_ptr<Media::ResourceBuffer> filterVideo(Render::RenderVideoTarget& target,
                                                       std::shared_ptr<Media::ResourceBuffer> image) override;

    EffectItemNumber strength{itemList, "強さ", 100, 0, 100, 0.1};
    EffectItemNumber x{itemList, "中心X", 0, -5000, 5000, 0.1};
    EffectItemNumber y{itemList, "中心Y", 0, -5000, 5000, 0.1};
    EffectItemNumberGroup group{itemList, "Group", {&x, &y}, true};
    EffectItemNumber angle{itemList, "角度", 0, -3600, 3600, 0.01};
    EffectItemNumber width{itemList, "幅", 100, 0, 2000, 1};
    EffectItemSelect blend;
    EffectItemSelect shape;
    EffectItemColor start{itemList, "開始色", 0xFFFFFF, false, EffectItem::ColorOrNone};
    EffectItemColorOrNone end{itemList, "終了色"};
};

// The noise shader of each type, Type1 to Type6.
struct NoiseResource {
    NoiseResource();
    std::array<Media::PixelShader, 6> shaders;
};

class NoiseFilter final : public ResourceFilter<NoiseFilter, NoiseResource>,
                          public Media::Direct3DInstance,
                          public Resource::ShaderResource,
                          public Resource::ShaderStateResource {
public:
    static constexpr const char* kName = "ノイズ";
    NoiseFilter();

    // The same items, seed and object time give the same pattern on every render.
    std::shared_ptr<Media::ResourceBuffer> filterVideo(Render::RenderVideoTarget& target,
                                                       std::shared_ptr<Media::ResourceBuffer> image) override;

    EffectItemNumber strength{itemList, "強さ", 100, 0, 200, 0.1};
    EffectItemNumber speedX{itemList, "速度X", 0, -800, 800, 0.1};
    EffectItemNumber speedY{itemList, "速度Y", 0, -800, 800, 0.1};
    EffectItemNumber change{itemList, "変化速度", 0, 0, 800, 0.1};
    EffectItemNumber cycleX{itemList, "周期X", 1, 0, 100, 0.01};
    EffectItemNumber cycleY{itemList, "周期Y", 1, 0, 100, 0.01};
    EffectItemNumber threshold{itemList, "しきい値", 0, 0, 100, 0.1};
    EffectItemInteger seed{itemList, "シード", 0, 0, 100};
    EffectItemSelect composition;
    EffectItemSelect type;
};

} // namespace Effect
