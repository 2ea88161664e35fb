#pragma once

// "画像ループ" repeats the object image in a grid, scrolled by an offset: into one larger image, or
// (個別オブジェクト) every tile drawn as a sub-object of its own through the rest of the chain and the
// output effect. "オブジェクト分割" cuts the image into a grid of pieces and draws every piece so,
// where it lay in the whole image. Each tile and piece takes its own sub-object index, so filters after
// them that mix in the index ("振動") act per tile.
//
// The tiles share one drawn tile (filters copy an image before they write into it); the pieces are cut
// into canvases the render thread keeps, free again once a piece is drawn.
//
// Threads and ownership: as FilterPattern.h; the loop's quad is kept per render thread.

#include "effect/filter/FilterPattern.h"
#include "effect/item/EffectItem.h"
#include "effect/item/EffectItemNumber.h"
#include "effect/output/OutputShaderEffect.h"

namespace Effect {

class ImageLoop final : public CatalogueFilter<ImageLoop>, public OutputShaderEffect {
public:
    static constexpr const char* kName = "画像ループ";
    ImageLoop() : CatalogueFilter("配置", false) {}

    // The grid image; with 個別オブジェクト the tiles drawn and no image.
    std::shared_ptr<Media::ResourceBuffer> filterVideo(Render::RenderVideoTarget& target,
                                                       std::shared_ptr<Media::ResourceBuffer> image) override;

    EffectItemNumber across{itemList, "横回数", 1, 1, 100, 1};
    EffectItemNumber down{itemList, "縦回数", 1, 1, 100, 1};
    EffectItemNumber offsetX{itemList, "オフセットX", 0, -10000, 10000, 0.001};
    EffectItemNumber offsetY{itemList, "オフセットY", 0, -10000, 10000, 0.001};
    EffectItemCheck individual{itemList, "個別オブジェクト"};

private:
    // The image repeated from (shiftU, shiftV) over spanU x spanV of it into the whole canvas, which
    // is cleared first (null when it cannot be made).
    std::shared_ptr<Media::ResourceBuffer> drawRepeated(Media::ResourceBuffer& image, uint32_t width,
                                                        uint32_t height, float shiftU, float shiftV,
                                                        float spanU, float spanV);
};

class ObjectDivide final : public CatalogueFilter<ObjectDivide>, public OutputShaderEffect {
public:
    static constexpr const char* kName = "オブジェクト分割";
    ObjectDivide() : CatalogueFilter("配置", false) {}

    // The pieces drawn; no image.
    std::shared_ptr<Media::ResourceBuffer> filterVideo(Render::RenderVideoTarget& target,
                                                       std::shared_ptr<Media::ResourceBuffer> image) override;

    EffectItemNumber across{itemList, "横分割数", 10, 1, 100, 1};
    EffectItemNumber down{itemList, "縦分割数", 10, 1, 100, 1};
};

} // namespace Effect
