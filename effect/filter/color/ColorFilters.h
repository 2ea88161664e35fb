#pragma once

// The colour adjustment filters: "色調補正" (brightness, contrast, hue, luminance, saturation),
// "単色化" (towards one colour), "色ずれ" (channels shifted apart) and "特定色域変換" (one colour range
// turned into another through the key mask of "クロマキー"). "拡張色設定" is CatalogueFilters.h.
//
// Outputs are kept canvases of the context (Canvases.h) with constants from its ring: nothing is
// allocated per frame after the first.
//
// Threads and ownership: as FilterPattern.h.

#include "effect/filter/ColorOrNone.h"
#include "effect/filter/FilterPattern.h"
#include "effect/filter/FilterShaders.h"
#include "effect/filter/color/KeyFilters.h"
#include "effect/item/EffectItem.h"
#include "effect/item/EffectItemNumber.h"
#include "media/gpu/Direct3DService.h"
#include "media/gpu/PipelineState.h"
#include "media/gpu/Shader.h"

#include <atomic>
#include <memory>

namespace Effect {

class ColorFilter final : public ResourceFilter<ColorFilter, FilterShader<ColorFilter>>,
                          public Media::Direct3DInstance {
public:
    static constexpr const char* kName = "色調補正";
    static constexpr const char* kShader = "colorAdjust";
    ColorFilter() : ResourceFilter("色調整", true) {}

    std::shared_ptr<Media::ResourceBuffer> filterVideo(Render::RenderVideoTarget& target,
                                                       std::shared_ptr<Media::ResourceBuffer> image) override;

    EffectItemNumber brightness{itemList, "明るさ", 100, 0, 200, 0.01};
    EffectItemNumber contrast{itemList, "コントラスト", 100, 0, 200, 0.01};
    EffectItemNumber hue{itemList, "色相", 0, -3600, 3600, 0.01};
    EffectItemNumber luminance{itemList, "輝度", 100, 0, 200, 0.01};
    EffectItemNumber saturation{itemList, "彩度", 100, 0, 200, 0.01};
    EffectItemCheck saturate{itemList, "飽和する", true};
};

class MonochromeFilter final : public ResourceFilter<MonochromeFilter, FilterShader<MonochromeFilter>>,
                               public Media::Direct3DInstance {
public:
    static constexpr const char* kName = "単色化";
    static constexpr const char* kShader = "monochrome";
    MonochromeFilter() : ResourceFilter("色調整", true) {}

    std::shared_ptr<Media::ResourceBuffer> filterVideo(Render::RenderVideoTarget& target,
                                                       std::shared_ptr<Media::ResourceBuffer> image) override;

    EffectItemNumber strength{itemList, "強さ", 100, 0, 100, 0.1};
    EffectItemColor color{itemList, "色", 0xFFFFFF};
    EffectItemCheck keepLuminance{itemList, "輝度を保持する", true};
};

// The shift sampled, and loaded for whole pixels.
struct ColorShiftResource {
    ColorShiftResource();
    Media::PixelShader sampled;
    Media::PixelShader loaded;
};

class ColorShiftFilter final : public ResourceFilter<ColorShiftFilter, ColorShiftResource>,
                               public Media::Direct3DInstance,
                               public Resource::ShaderStateResource {
public:
    static constexpr const char* kName = "色ずれ";
    ColorShiftFilter();

    // Grows the image by the shift on both sides, except in a filter object.
    std::shared_ptr<Media::ResourceBuffer> filterVideo(Render::RenderVideoTarget& target,
                                                       std::shared_ptr<Media::ResourceBuffer> image) override;

    EffectItemNumber shift{itemList, "ずれ幅", 5, 0, 2000, 0.1};
    EffectItemNumber angle{itemList, "角度", 90, -3600, 3600, 0.01};
    EffectItemNumber strength{itemList, "強さ", 100, 0, 100, 1};
    EffectItemSelect kind;
};

// Shaders 1 and 2: without and with the boundary window.
struct ColorChangeResource {
    ColorChangeResource();
    Media::PixelShader plain;
    KeyWindowShader boundary;
};

class ColorChangeFilter final : public ResourceFilter<ColorChangeFilter, ColorChangeResource>,
                                public Media::Direct3DInstance {
public:
    static constexpr const char* kName = "特定色域変換";
    ColorChangeFilter() : ResourceFilter("色調整", true) {}

    // An unset colour hands the image on; so does a registry without "クロマキー", with one warning.
    std::shared_ptr<Media::ResourceBuffer> filterVideo(Render::RenderVideoTarget& target,
                                                       std::shared_ptr<Media::ResourceBuffer> image) override;

    EffectItemNumber hueRange{itemList, "色相範囲", 16, 0, 256, 1};
    EffectItemNumber saturationRange{itemList, "彩度範囲", 96, 0, 256, 1};
    EffectItemNumber border{itemList, "境界補正", 1, 0, 8, 1};
    EffectItemColorOrNone before{itemList, "変換前の色"};
    EffectItemColor after{itemList, "変換後の色", 0xFFFFFF, false, EffectItem::ColorOrNone};
    EffectItemCheck colorCorrection{itemList, "色彩補正"};

private:
    std::atomic<bool> failureReported_{false};
};

} // namespace Effect
