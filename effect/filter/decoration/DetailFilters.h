#pragma once

// The filters that look at each pixel's neighbourhood and keep the image size: "エッジ抽出" draws the
// image's edges in a colour, "シャープ" pushes it away from its box blur, "ノイズ除去" pulls each pixel
// towards neighbours that differ from it by little. Constants come from DistortionPlan.h.
//
// Every pass draws into a kept canvas of the context (Canvases.h) with constants from the context's
// ring: nothing is allocated per frame after the first.
//
// Threads and ownership: as FilterPattern.h; item events run on the main thread.

#include "effect/filter/light/BloomFilter.h"
#include "effect/filter/FilterPattern.h"
#include "effect/filter/FilterShaders.h"
#include "effect/item/EffectItem.h"
#include "effect/item/EffectItemNumber.h"
#include "media/gpu/Direct3DService.h"
#include "media/gpu/Shader.h"

#include <array>
#include <memory>

namespace Effect {

// The edge shaders: colour (Y, U and V), luma and alpha edges.
struct EdgeResource {
    EdgeResource();
    std::array<Media::PixelShader, 3> shaders;
};

class EdgeFilter final : public ResourceFilter<EdgeFilter, EdgeResource>, public Media::Direct3DInstance {
public:
    static constexpr const char* kName = "エッジ抽出";
    EdgeFilter();

    std::shared_ptr<Media::ResourceBuffer> filterVideo(Render::RenderVideoTarget& target,
                                                       std::shared_ptr<Media::ResourceBuffer> image) override;
    // The two checks act as a pair of which at most one is on: switching one on switches the other
    // off, and the setting window shows it.
    bool itemEvent(const EffectEvent& event) override;

    EffectItemNumber strength{itemList, "強さ", 100, 0, 1000, 0.1};
    EffectItemNumber threshold{itemList, "しきい値", 0, -100, 100, 0.01};
    EffectItemColor color{itemList, "色", 0xFFFFFF};
    EffectItemCheck lumaEdges{itemList, "輝度エッジを抽出", true};
    EffectItemCheck alphaEdges{itemList, "透明度エッジを抽出"};
};

class ShapeFilter final : public ResourceFilter<ShapeFilter, FilterShader<ShapeFilter>>,
                          public Media::Direct3DInstance,
                          private MissingFilterReport {
public:
    static constexpr const char* kName = "シャープ";
    static constexpr const char* kShader = "sharpen";
    ShapeFilter() : ResourceFilter("加工", true) {}

    // The image sharpened against the registry's "ぼかし" (a box of "範囲"); "範囲" 0 hands it on.
    std::shared_ptr<Media::ResourceBuffer> filterVideo(Render::RenderVideoTarget& target,
                                                       std::shared_ptr<Media::ResourceBuffer> image) override;

    EffectItemNumber strength{itemList, "強さ", 50, 0, 800, 0.1};
    EffectItemNumber range{itemList, "範囲", 5, 0, 100, 1};
};

class NoiseReductionFilter final
    : public ResourceFilter<NoiseReductionFilter, FilterShader<NoiseReductionFilter>>,
      public Media::Direct3DInstance {
public:
    static constexpr const char* kName = "ノイズ除去";
    static constexpr const char* kShader = "noiseReduction";
    NoiseReductionFilter() : ResourceFilter("加工", true) {}

    std::shared_ptr<Media::ResourceBuffer> filterVideo(Render::RenderVideoTarget& target,
                                                       std::shared_ptr<Media::ResourceBuffer> image) override;

    EffectItemNumber strength{itemList, "強さ", 100, 0, 100, 0.1};
    EffectItemNumber range{itemList, "範囲", 2, 1, 8, 1};
    EffectItemNumber threshold{itemList, "しきい値", 20, 0, 200, 1};
};

} // namespace Effect
