#pragma once

// "閃光": the image streaked out from a point by the registry's "放射ブラー" (75 percent of the way),
// tinted by "光色" when set, scaled by "強さ", with the image composited in front of or behind the
// streaks, or left out. Unless the size is kept the draw centre moves with the growth so the object
// stays in place. Without a registered "放射ブラー" the filter warns once and hands the image on.
//
// Threads and ownership: as FilterPattern.h; the streaks are drawn into a kept canvas of the context.

#include "effect/filter/light/BloomFilter.h"
#include "effect/filter/ColorOrNone.h"
#include "effect/filter/FilterPattern.h"
#include "effect/item/EffectItemNumber.h"
#include "media/gpu/Direct3DService.h"
#include "media/gpu/PipelineState.h"

#include <memory>

namespace Effect {

class FlashFilter final : public CatalogueFilter<FlashFilter>,
                          public Media::Direct3DInstance,
                          public Resource::ShaderResource,
                          public Resource::ShaderStateResource,
                          private MissingFilterReport {
public:
    static constexpr const char* kName = "閃光";
    // The values of "合成モード".
    enum Composition : int32_t { kFront = 0, kBehind = 1, kLightOnly = 2 };
    // How far the streaks reach towards the point, in percent.
    static constexpr float kRange = 75;

    FlashFilter();

    std::shared_ptr<Media::ResourceBuffer> filterVideo(Render::RenderVideoTarget& target,
                                                       std::shared_ptr<Media::ResourceBuffer> image) override;

    EffectItemNumber strength{itemList, "強さ", 100, 0, 100, 0.1};
    EffectItemNumber x{itemList, "X", 0, -2000, 2000, 0.1};
    EffectItemNumber y{itemList, "Y", 0, -2000, 2000, 0.1};
    EffectItemSelect composition;
    EffectItemColorOrNone color{itemList, "光色"};
    EffectItemCheck fixedSize{itemList, "サイズ固定"};
};

} // namespace Effect
