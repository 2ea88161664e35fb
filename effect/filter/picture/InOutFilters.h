#pragma once

// "フェード" and "ワイプ": bring an object in over the first seconds of its life and out over the
// last, by its transparency or by a growing wipe pattern. Both time the in and out alike; a
// per-character object comes in from its own appear delay and all go out together.
//
// Threads: filterVideo on a render object thread. The wipe's mask buffer is kept by each thread's
// context, so a frame makes none after the first.

#include "effect/filter/FilterPattern.h"
#include "effect/filter/FilterTiming.h"
#include "effect/item/EffectItem.h"
#include "effect/item/EffectItemNumber.h"
#include "media/draw/ResourceService.h"
#include "media/gpu/Direct3DService.h"
#include "media/gpu/PipelineState.h"

#include <atomic>

namespace Effect {

class FadeFilter final : public CatalogueFilter<FadeFilter> {
public:
    static constexpr const char* kName = "フェード";
    FadeFilter() : CatalogueFilter("切り替え効果", false) {}

    // Multiplies the context's alpha; the image passes through.
    std::shared_ptr<Media::ResourceBuffer> filterVideo(Render::RenderVideoTarget& target,
                                                       std::shared_ptr<Media::ResourceBuffer> image) override;

    EffectItemNumber in{itemList, "イン", 0.5, 0, 10, 0.01};
    EffectItemNumber out{itemList, "アウト", 0.5, 0, 10, 0.01};
};

class WipeFilter final : public CatalogueFilter<WipeFilter>,
                         public Resource::TransitionResource,
                         public Resource::ShaderResource,
                         public Resource::ShaderStateResource,
                         public Media::Direct3DInstance {
public:
    static constexpr const char* kName = "ワイプ";
    WipeFilter();

    // Multiplies the image by the pattern's mask at the progress (by its inverse when inverted).
    std::shared_ptr<Media::ResourceBuffer> filterVideo(Render::RenderVideoTarget& target,
                                                       std::shared_ptr<Media::ResourceBuffer> image) override;

    EffectItemNumber in{itemList, "イン", 0.5, 0, 10, 0.01};
    EffectItemNumber out{itemList, "アウト", 0.5, 0, 10, 0.01};
    EffectItemNumber blur{itemList, "ぼかし", 2, 0, 100, 1};
    EffectItemSelect pattern;
    EffectItemCheck keepAspect{itemList, "縦横比固定", true};
    EffectItemCheck invertIn{itemList, "反転(イン)"};
    EffectItemCheck invertOut{itemList, "反転(アウト)"};

private:
    // Logs a wipe that cannot be drawn once for this object; the image goes on as it came.
    void reportFailure(const char* text);
    std::atomic<bool> failureReported_{false};
};

} // namespace Effect
