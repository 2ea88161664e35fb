#pragma once

// The clipping filters: "クリッピング" cuts pixels off each side (in a filter object it fills them with
// the scene's background instead) and publishes a draggable anchor per side; "斜めクリッピング" keeps
// one side of a line or a band, "扇クリッピング" removes a sector, both by multiplying the object by a
// soft mask drawn straight into it. The two mask filters are also the wipes' clock and edge masks
// (BufferFilters.h). Plans and constants come from ClipPlan.h.
//
// The cut image is a kept canvas; margins and masks are drawn into the image where the filter holds it
// alone, else into a writable copy (Canvases.h): nothing is allocated per frame after the first.
//
// Threads and ownership: as FilterPattern.h; the anchor slots as AnchorEffectBase.h.

#include "effect/anchor/AnchorEffectBase.h"
#include "effect/filter/picture/ClipPlan.h"
#include "effect/filter/FilterPattern.h"
#include "effect/filter/FilterShaders.h"
#include "effect/item/EffectItem.h"
#include "effect/item/EffectItemNumber.h"
#include "effect/output/BufferFilters.h"
#include "media/gpu/Direct3DService.h"
#include "media/gpu/PipelineState.h"
#include "media/gpu/Shader.h"

#include <array>
#include <string>
#include <memory>

namespace Effect {

class ClipFilter final : public CatalogueFilter<ClipFilter, AnchorEffectBase>, public Media::Direct3DInstance {
public:
    static constexpr const char* kName = "クリッピング";
    // The items' anchor flags: a drag of the anchor with that flag moves the item.
    enum AnchorFlag : uint32_t { LeftAnchor = 32, RightAnchor = 64, TopAnchor = 128, BottomAnchor = 256 };
    ClipFilter() : CatalogueFilter("クリッピング", true) {}

    std::shared_ptr<Media::ResourceBuffer> filterVideo(Render::RenderVideoTarget& target,
                                                       std::shared_ptr<Media::ResourceBuffer> image) override;
    // Only drags: each moves its side's item by the drag in object coordinates.
    bool anchorEvent(Anchor::AnchorEvent& event) override;

    void createAnchor(Render::RenderVideoTarget& target, const std::shared_ptr<EffectBase>& entry,
                      int32_t width, int32_t height) override;
    void moveAnchor(Anchor::AnchorEvent& event) override;
    void keyAnchor(Anchor::AnchorEvent&) override {}
    Anchor::Vector4 getAnchorPosition(Render::RenderVideoTarget& target, double time) override;

    EffectItemNumber top{itemList, "上", 0, 0, 4000, 1};
    EffectItemNumber bottom{itemList, "下", 0, 0, 4000, 1};
    EffectItemNumber left{itemList, "左", 0, 0, 4000, 1};
    EffectItemNumber right{itemList, "右", 0, 0, 4000, 1};
    EffectItemCheck moveCentre{itemList, "中心の位置を変更"};

private:
    ClipPlan plan(const Render::RenderVideoTarget& target, uint32_t width, uint32_t height) const;
};

// The two mask shaders of a clip filter, `T::kShader` + "0" and "1".
template <class T> struct ClipMaskShaders {
    ClipMaskShaders() {
        if (!filterShadersLoadable())
            return;
        loadFilterShader(shaders[0], std::string(T::kShader) + "0");
        loadFilterShader(shaders[1], std::string(T::kShader) + "1");
    }
    std::array<Media::PixelShader, 2> shaders;
};

class LineClipFilter final
    : public ResourceFilter<LineClipFilter, ClipMaskShaders<LineClipFilter>, MoveXYAnchorEffect>,
      public LineClipOperation,
      public Media::Direct3DInstance,
      public Resource::ShaderStateResource {
public:
    static constexpr const char* kName = "斜めクリッピング";
    static constexpr const char* kShader = "lineClip";
    LineClipFilter() : ResourceFilter("クリッピング", true) { positionGroup = &group; }

    std::shared_ptr<Media::ResourceBuffer> filterVideo(Render::RenderVideoTarget& target,
                                                       std::shared_ptr<Media::ResourceBuffer> image) override;
    // The mask into `buffer` itself, the centre (offsetX, offsetY) from the buffer's centre.
    void clipBuffer(Media::ResourceBuffer& buffer, float angle, int32_t bandWidth, float offsetX, float offsetY,
                    int32_t blur) override;

    EffectItemNumber x{itemList, "中心X", 0, -5000, 5000, 0.1};
    EffectItemNumber y{itemList, "中心Y", 0, -5000, 5000, 0.1};
    EffectItemNumberGroup group{itemList, "Group", {&x, &y}, true};
    EffectItemNumber angle{itemList, "角度", 0, -3600, 3600, 0.01};
    EffectItemNumber blur{itemList, "ぼかし", 1, 0, 2000, 1};
    EffectItemNumber width{itemList, "幅", 0, -2000, 2000, 1};

private:
    void draw(Media::ResourceBuffer& buffer, const LineClipPlan& plan);
};

class AngleClipFilter final
    : public ResourceFilter<AngleClipFilter, ClipMaskShaders<AngleClipFilter>, MoveXYAnchorEffect>,
      public AngleClipOperation,
      public Media::Direct3DInstance,
      public Resource::ShaderStateResource {
public:
    static constexpr const char* kName = "扇クリッピング";
    static constexpr const char* kShader = "angleClip";
    AngleClipFilter() : ResourceFilter("クリッピング", true) { positionGroup = &group; }

    std::shared_ptr<Media::ResourceBuffer> filterVideo(Render::RenderVideoTarget& target,
                                                       std::shared_ptr<Media::ResourceBuffer> image) override;
    // The mask into `buffer` itself, the centre (offsetX, offsetY) from the buffer's centre.
    void clipBuffer(Media::ResourceBuffer& buffer, float startAngle, float sweepAngle, float offsetX,
                    float offsetY, int32_t blur, bool centering) override;

    EffectItemNumber x{itemList, "中心X", 0, -5000, 5000, 0.1};
    EffectItemNumber y{itemList, "中心Y", 0, -5000, 5000, 0.1};
    EffectItemNumberGroup group{itemList, "Group", {&x, &y}, true};
    EffectItemNumber startAngle{itemList, "基準角", 0, -3600, 3600, 0.01};
    EffectItemNumber sweepAngle{itemList, "範囲角", 90, -360, 360, 0.01};
    EffectItemNumber blur{itemList, "ぼかし", 1, 0, 2000, 1};
    EffectItemCheck centering{itemList, "基準角を中央にする"};

private:
    void draw(Media::ResourceBuffer& buffer, const AngleClipPlan& plan);
};

} // namespace Effect
