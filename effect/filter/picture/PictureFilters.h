#pragma once

// The filters that bring a second picture into an object through a media file item (a file the input
// service reads, or a scene): "枠線" frames the image, plain or tiled from "パターン画像"; "画像合成"
// lays "画像" over, under or into it. Their sizes and constants come from FilterGeometry.h.
//
// Threads and ownership: as FilterPattern.h; the item events and drops run on the main thread. A
// movie or scene picture is the render thread's kept texture: used and released within filterVideo.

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
#include <memory>
#include <string>

namespace Effect {

// The file filter of a picture item: the input service's image filter followed by its video one.
std::string pictureFileFilter();
// Whether the item names a file or a scene.
bool hasPictureSource(const EffectItemMediaFile& item);
// A picture with a texture and pixels.
bool usablePicture(const std::shared_ptr<Media::ResourceBuffer>& image);
// Whether the file's type is in the item's file filter.
bool acceptsPictureFile(const EffectItemMediaFile& item, const std::string& path);

// The frame shaders: in the frame's colour, and from the pattern picture.
struct FrameLineResource {
    FrameLineResource();
    Media::PixelShader plain;
    Media::PixelShader pattern;
};

class FrameLineFilter final : public ResourceFilter<FrameLineFilter, FrameLineResource>,
                              public Media::Direct3DInstance {
public:
    static constexpr const char* kName = "枠線";
    FrameLineFilter() : ResourceFilter("装飾", false) {}

    // Loads the pattern picture, always looping, for the context's time.
    void preInputVideo(Render::RenderVideoTarget& target) override;
    // A new image of (w + 2 mx) x (h + 2 my) with the frame around the centred input, or none when a
    // side would be below 1. The colour is the item's stored bytes: "拡張色設定" does not apply.
    std::shared_ptr<Media::ResourceBuffer> filterVideo(Render::RenderVideoTarget& target,
                                                       std::shared_ptr<Media::ResourceBuffer> image) override;
    bool canDropFile(const void* unused, const std::string& path) override;
    bool isReferenceScene(int32_t scene) override { return pattern.scene >= 0 && pattern.scene == scene; }
    bool getReferenceSceneTime(int32_t reference, int32_t frame, double& time) override {
        return sceneFrameTime(reference, frame, time);
    }

    EffectItemNumber x{itemList, "X", 0, -1000, 1000, 1};
    EffectItemNumber y{itemList, "Y", 0, -1000, 1000, 1};
    EffectItemNumber size{itemList, "サイズ", 10, 0, 1000, 1};
    EffectItemNumber roundness{itemList, "丸み", 0, 0, 1000, 1};
    EffectItemColor color{itemList, "枠色", 0xFFFFFF};
    EffectItemMediaFile pattern{itemList, "パターン画像", pictureFileFilter()};
};

// The composite shaders by compositeShader (FilterGeometry.h).
struct ImageCompositeResource {
    ImageCompositeResource();
    std::array<Media::PixelShader, 5> shaders;
};

class ImageComposite final
    : public ResourceFilter<ImageComposite, ImageCompositeResource, MoveXYAnchorEffect>,
      public Media::Direct3DInstance,
      public Resource::ShaderStateResource {
public:
    static constexpr const char* kName = "画像合成";
    ImageComposite();

    // Loads the picture with "ループ再生" for the context's time.
    void preInputVideo(Render::RenderVideoTarget& target) override;
    // Draws the picture into the object's own image with the blend state of "合成モード"; the image
    // passes unchanged at "拡大率" 0, without a picture, or for a mode outside the list.
    std::shared_ptr<Media::ResourceBuffer> filterVideo(Render::RenderVideoTarget& target,
                                                       std::shared_ptr<Media::ResourceBuffer> image) override;
    bool canDropFile(const void* unused, const std::string& path) override;
    // "ループ再生" is enabled for a scene or a movie, not for a still image or nothing.
    void updateItemState() override;
    // A new "画像" rebuilds the setting window, so that "ループ再生" shows its state.
    bool itemEvent(const EffectEvent& event) override;
    bool isReferenceScene(int32_t scene) override { return image.scene >= 0 && image.scene == scene; }
    bool getReferenceSceneTime(int32_t reference, int32_t frame, double& time) override {
        return sceneFrameTime(reference, frame, time);
    }

    EffectItemNumber x{itemList, "X", 0, -5000, 5000, 0.1};
    EffectItemNumber y{itemList, "Y", 0, -5000, 5000, 0.1};
    EffectItemNumberGroup group{itemList, "Group", {&x, &y}, true};
    EffectItemNumber zoom{itemList, "拡大率", 100, 0, 800, 0.01};
    EffectItemSelect composition;
    EffectItemMediaFile image{itemList, "画像", pictureFileFilter()};
    EffectItemCheck loopImage{itemList, "ループ画像", true};
    EffectItemCheck loopPlay{itemList, "ループ再生", true};
};

} // namespace Effect
