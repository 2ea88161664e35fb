#pragma once

// "放射ブラー" and "方向ブラー": the image smeared along lines, towards a point or along a direction,
// growing unless the size is kept (StreakPlan.h). "放射ブラー" is also the radial blur others borrow
// through the registry's instance (RadialBlurOperation): the scene change and "閃光".
//
// Each draws into a kept canvas of the context (Canvases.h) with constants from the context's ring:
// nothing is allocated per frame after the first.
//
// Threads and ownership: as FilterPattern.h; each operation takes its input and returns the buffer
// that replaces it (the input itself when nothing is drawn).

#include "effect/filter/FilterPattern.h"
#include "effect/filter/FilterShaders.h"
#include "effect/item/EffectItem.h"
#include "effect/item/EffectItemNumber.h"
#include "effect/output/BufferFilters.h"
#include "media/gpu/Direct3DService.h"

#include <memory>

namespace Effect {

struct RadialPlan;

// The radial smear's shaders: each pixel summing its samples one by one, and for long smears the
// table of integrals along rays around the centre and the pass that reads it (StreakPlan.h).
struct RadialResource {
    RadialResource();
    Media::PixelShader shader;
    Media::ComputeShader table;
    Media::PixelShader longShader;
};

class BlurFilter final : public ResourceFilter<BlurFilter, RadialResource>,
                         public RadialBlurOperation,
                         public Media::Direct3DInstance {
public:
    static constexpr const char* kName = "放射ブラー";
    static constexpr const char* kShader = "radialBlur";
    BlurFilter() : ResourceFilter("ぼかし", true) {}

    std::shared_ptr<Media::ResourceBuffer> filterVideo(Render::RenderVideoTarget& target,
                                                       std::shared_ptr<Media::ResourceBuffer> image) override;

    // The radial smear of `image`; unless `keepSize` the centre (cx, cy, relative to the image's
    // centre) moves with the growth. A range of 0 or less hands the image on.
    std::shared_ptr<Media::ResourceBuffer> blurRadial(std::shared_ptr<Media::ResourceBuffer> image,
                                                      float& centreX, float& centreY, float range, float x,
                                                      float y, bool keepSize);

    std::shared_ptr<Media::ResourceBuffer> radialBlurBuffer(Media::ResourceBuffer& source, float& centreX,
                                                            float& centreY, float range, float x, float y,
                                                            bool keepSize) override;

    EffectItemNumber range{itemList, "範囲", 20, 0, 80, 0.01};
    EffectItemNumber x{itemList, "X", 0, -2000, 2000, 0.1};
    EffectItemNumber y{itemList, "Y", 0, -2000, 2000, 0.1};
    EffectItemCheck fixedSize{itemList, "サイズ固定"};

private:
    bool ready(const Media::ResourceBuffer& image) const;
    // The plan's smear of `image` into a kept canvas.
    std::shared_ptr<Media::ResourceBuffer> drawRadial(Media::ResourceBuffer& image, const RadialPlan& plan);
};

class BlurDirectionFilter final
    : public ResourceFilter<BlurDirectionFilter, FilterShader<BlurDirectionFilter>>,
      public Media::Direct3DInstance {
public:
    static constexpr const char* kName = "方向ブラー";
    static constexpr const char* kShader = "directionalBlur";
    BlurDirectionFilter() : ResourceFilter("ぼかし", true) {}

    std::shared_ptr<Media::ResourceBuffer> filterVideo(Render::RenderVideoTarget& target,
                                                       std::shared_ptr<Media::ResourceBuffer> image) override;

    // `range` pixels along `angle` degrees, the backward half scaled by `stepRatio`. A range of 0 or
    // less hands the image on.
    std::shared_ptr<Media::ResourceBuffer> blurDirection(std::shared_ptr<Media::ResourceBuffer> image,
                                                         float range, float angle, float stepRatio,
                                                         bool keepSize);

    EffectItemNumber range{itemList, "範囲", 20, 0, 1000, 1};
    EffectItemNumber angle{itemList, "角度", 50, -3600, 3600, 0.01};
    EffectItemCheck fixedSize{itemList, "サイズ固定"};
};

// Whether a filter with shader `shader` on `device` can draw from `image`: both there and the image
// not empty.
bool canFilter(const Media::Direct3DService* device, const Media::PixelShader& shader,
               const Media::ResourceBuffer* image);

} // namespace Effect
