#pragma once

// "オフスクリーン描画": the object drawn with its position, rotation, scale and camera into a transparent
// image the size of the frame, handed to the following filters, which then work on the object as seen;
// the output places that image without transforming it again. A second one in the chain passes the
// image through.
//
// Threads and ownership: as FilterPattern.h; the frame-sized image is a kept canvas.

#include "effect/BuiltinEffects.h"
#include "effect/output/OutputShaderEffect.h"
#include "effect/output/RenderTarget.h"

namespace Effect {

class TempDraw final : public BuiltinEffect<TempDraw>, public OutputShaderEffect {
public:
    static constexpr const char* kName = "オフスクリーン描画";
    TempDraw() : BuiltinEffect(kFilter, kVideo, kVideo, "", false) {}

    std::shared_ptr<Media::ResourceBuffer> filterVideo(Render::RenderVideoTarget& target,
                                                       std::shared_ptr<Media::ResourceBuffer> image) override;
    // The view of the object the filter belongs to: its output effect's.
    Render::DrawParam getOutputView(Render::RenderVideoTarget& target) override;
};

} // namespace Effect
