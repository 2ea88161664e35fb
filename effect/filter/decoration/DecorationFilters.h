#pragma once

// The filters that dress the opaque parts of an image: "縁取り" grows it by a soft border in a colour
// or a tiled pattern, "ドロップシャドウ" lays a tinted, blurred shadow behind it (in the same image or
// drawn as an object of its own), "凸エッジ" raises its rim along a light direction. Sizes and
// constants come from DistortionPlan.h.
//
// Every pass draws into a kept canvas of the context (Canvases.h) with constants from the context's
// ring: nothing is allocated per frame after the first.
//
// Threads and ownership: as FilterPattern.h; drops run on the main thread. A movie or scene pattern is
// the render thread's kept texture: used and released within filterVideo.

#include "effect/filter/light/BloomFilter.h"
#include "effect/filter/FilterPattern.h"
#include "effect/filter/FilterShaders.h"
#include "effect/item/EffectItem.h"
#include "effect/item/EffectItemFile.h"
#include "effect/item/EffectItemNumber.h"
#include "media/gpu/Direct3DService.h"
#include "media/gpu/PipelineState.h"
#include "media/gpu/Shader.h"

#include <array>
#include <memory>
#include <string>

namespace Effect {

// The border shaders: loading texels in the colour and the pattern, sampling the reduced image in the
// same two.
struct BorderResource {
    BorderResource();
    std::array<Media::PixelShader, 4> shaders;
};

class BorderFilter final : public ResourceFilter<BorderFilter, BorderResource>,
                           public Media::Direct3DInstance,
                           public Resource::ShaderResource,
                           public Resource::ShaderStateResource {
public:
    static constexpr const char* kName = "縁取り";
    BorderFilter();

    // Loads the pattern picture for the context's time.
    void preInputVideo(Render::RenderVideoTarget& target) override;
    // The image over its border, grown by "サイズ" on each side; "サイズ" 0 hands it on.
    std::shared_ptr<Media::ResourceBuffer> filterVideo(Render::RenderVideoTarget& target,
                                                       std::shared_ptr<Media::ResourceBuffer> image) override;
    bool canDropFile(const void* unused, const std::string& path) override;
    bool isReferenceScene(int32_t scene) override { return pattern.scene >= 0 && pattern.scene == scene; }
    bool getReferenceSceneTime(int32_t reference, int32_t frame, double& time) override {
        return sceneFrameTime(reference, frame, time);
    }

    // The border of `image` alone (the image not drawn on it) in a kept canvas grown by `size` on each
    // side, filled with `color` (red, green, blue, alpha 0 to 1) or, when given, `pattern`.
    std::shared_ptr<Media::ResourceBuffer> drawBorder(std::shared_ptr<Media::ResourceBuffer> image,
                                                      int32_t size, int32_t blur,
                                                      const std::array<float, 4>& color,
                                                      Media::ResourceBuffer* pattern);

    EffectItemNumber size{itemList, "サイズ", 5, 0, 500, 1};
    EffectItemNumber blur{itemList, "ぼかし", 5, 0, 100, 1};
    EffectItemColor color{itemList, "縁色", 0xFFFFFF};
    EffectItemMediaFile pattern;
};

class DropShadowFilter final : public CatalogueFilter<DropShadowFilter>,
                               public Media::Direct3DInstance,
                               public Resource::ShaderResource,
                               public Resource::ShaderStateResource,
                               private MissingFilterReport {
public:
    static constexpr const char* kName = "ドロップシャドウ";
    DropShadowFilter() : CatalogueFilter("装飾", false) {}

    // The image with its shadow behind it in a grown buffer; with "影を別オブジェクトで描画" the
    // shadow is drawn through the object's output first and the image handed on unchanged.
    std::shared_ptr<Media::ResourceBuffer> filterVideo(Render::RenderVideoTarget& target,
                                                       std::shared_ptr<Media::ResourceBuffer> image) override;

    EffectItemNumber x{itemList, "X", -40, -1000, 1000, 1};
    EffectItemNumber y{itemList, "Y", 24, -1000, 1000, 1};
    EffectItemNumber density{itemList, "濃さ", 40, 0, 100, 0.1};
    EffectItemNumber spread{itemList, "拡散", 10, 0, 500, 1};
    EffectItemColor color{itemList, "影色", 0x000000};
    EffectItemCheck separate{itemList, "影を別オブジェクトで描画"};
};

class BevelFilter final : public ResourceFilter<BevelFilter, FilterShader<BevelFilter>>,
                           public Media::Direct3DInstance {
public:
    static constexpr const char* kName = "凸エッジ";
    static constexpr const char* kShader = "bevel";
    BevelFilter() : ResourceFilter("装飾", false) {}

    // The same size; "幅" 0 (or an image under 2 pixels a side) hands the image on.
    std::shared_ptr<Media::ResourceBuffer> filterVideo(Render::RenderVideoTarget& target,
                                                       std::shared_ptr<Media::ResourceBuffer> image) override;

    EffectItemNumber width{itemList, "幅", 4, 0, 100, 1};
    EffectItemNumber height{itemList, "高さ", 1, 0, 3, 0.01};
    EffectItemNumber angle{itemList, "角度", 45, -3600, 3600, 0.01};
};

} // namespace Effect
