#pragma once

// The filters that move pixels: "ディスプレイスメントマップ" by the colours of a map (a figure, a
// picture, a named buffer or a scene frame), "ラスター" rows or columns along a wave, "波紋" radially
// in rings spreading from a centre, "極座標変換" wrapping the image around a circle. Sizes and constants
// come from DistortionPlan.h; the map is placed as the mask filter places its mask (MaskShape.h).
//
// Every pass draws into a kept canvas of the context (Canvases.h) with constants from the context's
// ring: nothing is allocated per frame after the first.
//
// Threads and ownership: as FilterPattern.h; item events run on the main thread. A scene or
// named-buffer map is the render thread's kept texture: used and released within filterVideo.

#include "effect/anchor/AnchorEffectBase.h"
#include "effect/filter/FilterPattern.h"
#include "effect/filter/FilterShaders.h"
#include "effect/item/EffectItem.h"
#include "effect/item/EffectItemFile.h"
#include "effect/item/EffectItemNumber.h"
#include "media/gpu/Direct3DService.h"
#include "media/gpu/PipelineState.h"
#include "media/gpu/Shader.h"

#include <array>
#include <atomic>
#include <memory>

namespace Effect {

// The map shaders: shifting or zooming, and turning.
struct DisplacementResource {
    DisplacementResource();
    std::array<Media::PixelShader, 2> shaders;
};

class DisplacementFilter final
    : public ResourceFilter<DisplacementFilter, DisplacementResource, MoveXYAnchorEffect>,
      public Media::Direct3DInstance,
      public Resource::ShaderStateResource {
public:
    static constexpr const char* kName = "ディスプレイスメントマップ";
    DisplacementFilter();

    // Asks the map item to preload its file or scene frame.
    void preInputVideo(Render::RenderVideoTarget& target) override;
    // The same size; no map, "サイズ" 0 or a squeezed-away map hands the image on, a "変形方法" outside
    // the list gives no image.
    std::shared_ptr<Media::ResourceBuffer> filterVideo(Render::RenderVideoTarget& target,
                                                       std::shared_ptr<Media::ResourceBuffer> image) override;
    bool isReferenceScene(int32_t scene) override { return map.scene >= 0 && map.scene == scene; }
    bool getReferenceSceneTime(int32_t reference, int32_t frame, double& time) override;
    // A new "変形方法" rebuilds the setting window with the items of that method.
    bool itemEvent(const EffectEvent& event) override;
    // Shows the amounts of the current "変形方法" only.
    void updateItemState() override;

    EffectItemNumber x{itemList, "X", 0, -5000, 5000, 0.1};
    EffectItemNumber y{itemList, "Y", 0, -5000, 5000, 0.1};
    EffectItemNumberGroup group{itemList, "Group", {&x, &y}};
    EffectItemNumber rotation{itemList, "回転", 0, -3600, 3600, 0.01};
    EffectItemNumber size{itemList, "サイズ", 200, 0, 4000, 1};
    EffectItemNumber aspect{itemList, "縦横比", 0, -100, 100, 0.001};
    EffectItemNumber blur{itemList, "ぼかし", 5, 0, 1000, 1};
    EffectItemNumber moveX{itemList, "変形X", 0, -5000, 5000, 0.01};
    EffectItemNumber moveY{itemList, "変形Y", 0, -5000, 5000, 0.01};
    EffectItemNumber zoom{itemList, "拡大変形", 0, -5000, 5000, 0.01};
    EffectItemNumber zoomAspect{itemList, "拡大縦横", 0, -100, 100, 0.001};
    EffectItemNumber turn{itemList, "回転変形", 0, -5000, 5000, 0.01};
    EffectItemSelect method;
    EffectItemMaskSelect map{itemList, "マップの種類", &fitScene};
    EffectItemCheck fitScene{itemList, "シーンの長さを合わせる"};
    EffectItemCheck fitImage{itemList, "元のサイズに合わせる"};

private:
    std::atomic<bool> failureReported_{false};
};

// The raster shaders: rows, columns, and both with the noise-weighted wave.
struct RasterResource {
    RasterResource();
    std::array<Media::PixelShader, 4> shaders;
};

class RasterFilter final : public ResourceFilter<RasterFilter, RasterResource>, public Media::Direct3DInstance {
public:
    static constexpr const char* kName = "ラスター";
    RasterFilter() : ResourceFilter("変形", true) {}

    // Grown by twice "横幅" across the wave, except in a filter object; "横幅" or "高さ" 0 hands the
    // image on.
    std::shared_ptr<Media::ResourceBuffer> filterVideo(Render::RenderVideoTarget& target,
                                                       std::shared_ptr<Media::ResourceBuffer> image) override;

    EffectItemNumber width{itemList, "横幅", 100, 0, 2000, 1};
    EffectItemNumber height{itemList, "高さ", 100, 0, 2000, 1};
    EffectItemNumber period{itemList, "周期", 1, -40, 40, 0.01};
    EffectItemCheck vertical{itemList, "縦ラスター"};
    EffectItemCheck randomAmplitude{itemList, "ランダム振幅"};
};

class RippleFilter final
    : public ResourceFilter<RippleFilter, FilterShader<RippleFilter>, MoveXYAnchorEffect>,
      public Media::Direct3DInstance,
      public Resource::ShaderStateResource {
public:
    static constexpr const char* kName = "波紋";
    static constexpr const char* kShader = "ripple";
    RippleFilter() : ResourceFilter("変形", true) { positionGroup = &group; }

    std::shared_ptr<Media::ResourceBuffer> filterVideo(Render::RenderVideoTarget& target,
                                                       std::shared_ptr<Media::ResourceBuffer> image) override;

    EffectItemNumber x{itemList, "中心X", 0, -5000, 5000, 0.1};
    EffectItemNumber y{itemList, "中心Y", 0, -5000, 5000, 0.1};
    EffectItemNumberGroup group{itemList, "Group", {&x, &y}, true};
    EffectItemNumber width{itemList, "幅", 30, 1, 400, 0.1};
    EffectItemNumber height{itemList, "高さ", 15, -400, 400, 0.1};
    EffectItemNumber speed{itemList, "速度", 150, -2000, 2000, 0.1};
    EffectItemInteger count{itemList, "波紋数", 0, 0, 100};
    EffectItemInteger interval{itemList, "波紋間隔", 0, 0, 100};
    EffectItemInteger amplifier{itemList, "増幅減衰回数", 0, -100, 100};
};

class PolarFilter final : public ResourceFilter<PolarFilter, FilterShader<PolarFilter>>,
                          public Media::Direct3DInstance,
                          public Resource::ShaderStateResource {
public:
    static constexpr const char* kName = "極座標変換";
    static constexpr const char* kShader = "polar";
    PolarFilter() : ResourceFilter("変形", false) {}

    // A square around the circle; the object's centre offset is reset so that it stays in place.
    std::shared_ptr<Media::ResourceBuffer> filterVideo(Render::RenderVideoTarget& target,
                                                       std::shared_ptr<Media::ResourceBuffer> image) override;

    EffectItemNumber centreWidth{itemList, "中心幅", 0, 0, 2000, 1};
    EffectItemNumber zoom{itemList, "拡大率", 100, 100, 800, 0.01};
    EffectItemNumber rotation{itemList, "回転", 0, -3600, 3600, 0.01};
    EffectItemNumber swirl{itemList, "渦巻", 0, -8, 8, 0.001};
};

} // namespace Effect
