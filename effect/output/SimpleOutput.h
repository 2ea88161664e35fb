#pragma once

// "基本出力": the reduced output of frame-buffer objects. It places the image flat in the frame with a
// whole-pixel position, a zoom, a transparency and a blend mode, never in the camera's or a group's
// space. An image that lands exactly on whole pixels, unscaled and unturned, is copied pixel for pixel;
// any other is drawn as a flat object.
//
// Threads: as every effect (EffectBase.h); the slots run on the render workers' object threads.

#include "effect/BuiltinEffects.h"
#include "effect/item/EffectItemNumber.h"
#include "effect/output/OutputShaderEffect.h"

#include <memory>

namespace Effect {

class SimpleOutput final : public BuiltinEffect<SimpleOutput>, public OutputShaderEffect {
public:
    static constexpr const char* kName = "基本出力";
    SimpleOutput();

    void outputVideo(Render::RenderVideoTarget& target, Media::RenderBuffer& frame,
                     const std::shared_ptr<Media::ResourceBuffer>& image) override;
    // The context's draw parameters with the whole-pixel position (unless the position is final), the
    // zoom, the transparency and a non-zero blend mode applied.
    Render::DrawParam getOutputView(Render::RenderVideoTarget& target) override;

    EffectItemGroupLabel drawLabel{itemList, "描画"};
    EffectItemNumber x{itemList, "X", 0, -10000, 10000, 1};
    EffectItemNumber y{itemList, "Y", 0, -10000, 10000, 1};
    EffectItemNumberGroup group{itemList, "Group", {&x, &y}};
    EffectItemNumber zoom{itemList, "拡大率", 100, 0, 10000, 0.001};
    EffectItemNumber transparency{itemList, "透明度", 0, 0, 100, 0.01};
    EffectItemSelect blend;
};

} // namespace Effect
