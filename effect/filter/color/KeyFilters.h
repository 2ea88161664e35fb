#pragma once

// The keys of category "抽出": "クロマキー" by hue and saturation distance from a key colour (with spill
// correction), "カラーキー" by Y, U and V distance, "ルミナンスキー" by luma alone. None changes the image
// size. The key mask of "クロマキー" also serves "特定色域変換" (ColorFilters.h).
//
// The boundary windows' (2R + 1)^2 sums are taken as a row pass into the mask and a column pass in the
// combine. Masks and outputs are kept canvases of the context (Canvases.h) with constants from its
// ring: nothing is allocated per frame after the first.
//
// Threads and ownership: as FilterPattern.h.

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
#include <string_view>

namespace Effect {

// A pass of the boundary window in two builds, <name>1 with straight code for range 1 (the items'
// default) and <name>2 with loops for any range: a loop costs the software driver more than the
// window's few loads.
struct KeyWindowShader {
    void load(std::string_view name);
    Media::PixelShader& forRange(int32_t range) { return range == 1 ? one : any; }
    Media::PixelShader one;
    Media::PixelShader any;
};

// The mask pass, the rows' mean of the keep factor, and the combine without and with the boundary.
struct ChromaKeyResource {
    ChromaKeyResource();
    Media::PixelShader mask;
    KeyWindowShader rows;
    Media::PixelShader combine;
    KeyWindowShader combineBoundary;
};

class ChromaKeyFilter final : public ResourceFilter<ChromaKeyFilter, ChromaKeyResource>,
                              public Media::Direct3DInstance {
public:
    static constexpr const char* kName = "クロマキー";
    ChromaKeyFilter() : ResourceFilter("抽出", false) {}

    // Unset "基準色" hands the image on.
    std::shared_ptr<Media::ResourceBuffer> filterVideo(Render::RenderVideoTarget& target,
                                                       std::shared_ptr<Media::ResourceBuffer> image) override;
    // The key mask of `image` in a kept canvas (the image is only read): x the distance from the key,
    // y the keep factor (0 inside the key range, 1 beyond it); with a boundary, w the mean of the keep
    // factor along 2 boundary + 1 texels of its row, in the render format (else two float channels).
    // `key` as bytes / 255; null when it cannot be drawn.
    std::shared_ptr<Media::ResourceBuffer> createKeyMask(Media::ResourceBuffer& image,
                                                         const std::array<float, 3>& key, double hueRange,
                                                         double saturationRange, int32_t boundary,
                                                         bool correct, bool transparent);

    EffectItemNumber hueRange{itemList, "色相範囲", 16, 0, 256, 1};
    EffectItemNumber saturationRange{itemList, "彩度範囲", 96, 0, 256, 1};
    EffectItemNumber border{itemList, "境界補正", 1, 0, 8, 1};
    EffectItemColorOrNone color{itemList, "基準色"};
    EffectItemCheck colorCorrection{itemList, "色彩補正"};
    EffectItemCheck alphaCorrection{itemList, "透過補正"};
};

// The mask and the rows' mean of it for the boundary, and the key applied without and with it.
struct ColorKeyResource {
    ColorKeyResource();
    Media::PixelShader mask;
    KeyWindowShader rows;
    Media::PixelShader apply;
    KeyWindowShader applyBoundary;
};

class ColorKeyFilter final : public ResourceFilter<ColorKeyFilter, ColorKeyResource>,
                             public Media::Direct3DInstance {
public:
    static constexpr const char* kName = "カラーキー";
    ColorKeyFilter() : ResourceFilter("抽出", false) {}

    // The image times its keep factor, in one pass without the boundary; unset "基準色" hands it on.
    std::shared_ptr<Media::ResourceBuffer> filterVideo(Render::RenderVideoTarget& target,
                                                       std::shared_ptr<Media::ResourceBuffer> image) override;

    EffectItemNumber luminanceRange{itemList, "輝度範囲", 400, 0, 4096, 1};
    EffectItemNumber colorRange{itemList, "色差範囲", 400, 0, 4096, 1};
    EffectItemNumber border{itemList, "境界補正", 1, 0, 80, 1};
    EffectItemColorOrNone color{itemList, "基準色"};
};

class LuminanceKeyFilter final : public ResourceFilter<LuminanceKeyFilter, FilterShader<LuminanceKeyFilter>>,
                                 public Media::Direct3DInstance {
public:
    static constexpr const char* kName = "ルミナンスキー";
    static constexpr const char* kShader = "luminanceKey";
    LuminanceKeyFilter();

    std::shared_ptr<Media::ResourceBuffer> filterVideo(Render::RenderVideoTarget& target,
                                                       std::shared_ptr<Media::ResourceBuffer> image) override;

    EffectItemNumber luminance{itemList, "基準輝度", 2048, -4096, 8192, 1};
    EffectItemNumber luminanceRange{itemList, "輝度範囲", 512, 0, 4096, 1};
    EffectItemSelect mode;
};

} // namespace Effect
