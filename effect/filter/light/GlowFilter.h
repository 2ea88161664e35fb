#pragma once

// "グロー": the bright parts of the image (LightPasses.h) spread as a soft halo ("通常") or as star
// rays ("クロス" shapes, "ライン"), softened by "ぼかし", with the image added on top unless only the
// light is asked for. The halo and the softening borrow the registry's "ぼかし"; without it the
// filter warns once and hands the image on.
//
// Threads and ownership: as FilterPattern.h; every buffer drawn is a kept canvas of the context.

#include "effect/filter/ColorOrNone.h"
#include "effect/filter/FilterPattern.h"
#include "effect/filter/FilterShaders.h"
#include "effect/filter/light/BloomFilter.h"
#include "effect/item/EffectItemNumber.h"
#include "media/gpu/Direct3DService.h"
#include "media/gpu/PipelineState.h"

#include <memory>

namespace Effect {

struct GlowStreak;

class GlowFilter final : public ResourceFilter<GlowFilter, FilterShader<GlowFilter>>,
                         public Media::Direct3DInstance,
                         public Resource::ShaderResource,
                         public Resource::ShaderStateResource,
                         private MissingFilterReport {
public:
    static constexpr const char* kName = "グロー";
    static constexpr const char* kShader = "glowStreak";
    GlowFilter();

    std::shared_ptr<Media::ResourceBuffer> filterVideo(Render::RenderVideoTarget& target,
                                                       std::shared_ptr<Media::ResourceBuffer> image) override;

    // One smoothed streak of `light` through each pixel of `target`, added; `light` is centred on it.
    void addRay(Media::ResourceBuffer& target, Media::ResourceBuffer& light, const GlowStreak& streak);
    // `image` centred onto `target`, colour added and alpha over.
    void addCentred(Media::ResourceBuffer& target, Media::ResourceBuffer& image);

    EffectItemNumber strength{itemList, "強さ", 40, 0, 500, 0.01};
    EffectItemNumber spread{itemList, "拡散", 50, 0, 500, 1};
    EffectItemNumber angle{itemList, "角度", 25, -3600, 3600, 0.01};
    EffectItemNumber threshold{itemList, "しきい値", 80, 0, 200, 0.1};
    EffectItemNumber ratio{itemList, "比率", 100, 0, 100, 0.1};
    EffectItemNumber blur{itemList, "ぼかし", 1, 0, 50, 1};
    EffectItemSelect shape;
    EffectItemColorOrNone color{itemList, "光色"};
    EffectItemCheck lightOnly{itemList, "光成分のみ"};
    EffectItemCheck fixedSize{itemList, "サイズ固定"};

private:
    // The streak drawn onto `target`, added or written over it; false when it has no samples.
    bool drawRay(Media::ResourceBuffer& target, Media::ResourceBuffer& light, const GlowStreak& streak,
                 bool added);
};

} // namespace Effect
