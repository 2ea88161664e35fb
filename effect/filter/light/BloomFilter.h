#pragma once

// "発光" and "拡散光": the image made to shine. "発光" extracts the bright parts (LightPasses.h) and
// adds them back blurred at four falling radii; "拡散光" lays a brightened blur of the whole image over
// it. Both blur through the registry's "ぼかし"; without it each warns once and hands the image on.
//
// Threads and ownership: as FilterPattern.h; every buffer drawn is a kept canvas of the context.

#include "effect/filter/ColorOrNone.h"
#include "effect/filter/FilterPattern.h"
#include "effect/filter/FilterShaders.h"
#include "effect/item/EffectItemNumber.h"
#include "media/gpu/Direct3DService.h"
#include "media/gpu/PipelineState.h"

#include <atomic>
#include <memory>

namespace Effect {

// One warning per object for a borrowed filter that is not registered.
class MissingFilterReport {
protected:
    void reportMissing(const char* place, const char* filter);

private:
    std::atomic<bool> reported_{false};
};

class BloomFilter final : public CatalogueFilter<BloomFilter>,
                          public Media::Direct3DInstance,
                          public Resource::ShaderResource,
                          public Resource::ShaderStateResource,
                          private MissingFilterReport {
public:
    static constexpr const char* kName = "発光";
    BloomFilter() : CatalogueFilter("光効果", true) {}

    std::shared_ptr<Media::ResourceBuffer> filterVideo(Render::RenderVideoTarget& target,
                                                       std::shared_ptr<Media::ResourceBuffer> image) override;

    // `light` blurred by `radius` and added centred onto `target`; `light` is only read.
    void addBlurredLight(Media::ResourceBuffer& target, const std::shared_ptr<Media::ResourceBuffer>& light,
                         int32_t radius, bool keepSize);

    EffectItemNumber strength{itemList, "強さ", 100, 0, 500, 0.1};
    EffectItemNumber spread{itemList, "拡散", 250, 10, 1000, 1};
    EffectItemNumber threshold{itemList, "しきい値", 80, 0, 200, 0.1};
    EffectItemNumber spreadSpeed{itemList, "拡散速度", 0, 0, 60, 1};
    EffectItemColorOrNone color{itemList, "光色"};
    EffectItemCheck fixedSize{itemList, "サイズ固定"};
};

class DiffusionFilter final : public ResourceFilter<DiffusionFilter, FilterShader<DiffusionFilter>>,
                              public Media::Direct3DInstance,
                              public Resource::ShaderResource,
                              public Resource::ShaderStateResource,
                              private MissingFilterReport {
public:
    static constexpr const char* kName = "拡散光";
    static constexpr const char* kShader = "diffusionCombine";
    DiffusionFilter() : ResourceFilter("光効果", true) {}

    std::shared_ptr<Media::ResourceBuffer> filterVideo(Render::RenderVideoTarget& target,
                                                       std::shared_ptr<Media::ResourceBuffer> image) override;

    EffectItemNumber strength{itemList, "強さ", 50, 0, 100, 0.1};
    EffectItemNumber spread{itemList, "拡散", 12, 0, 500, 1};
    EffectItemCheck fixedSize{itemList, "サイズ固定"};
};

} // namespace Effect
