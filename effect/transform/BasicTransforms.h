#pragma once

// The basic effects most objects carry: "座標", "拡大率", "透明度" and "回転" only change the context's
// draw parameters and pass the image through; "領域拡張" makes a larger image; "反転" and "ローテーション"
// move and change pixels texel by texel, never resampling.
//
// "座標" also publishes its preview handles: the current position, and for the focus object with an
// animated position one handle per section point and the movement path.
//
// Threads: as every effect (EffectBase.h); the slots run on the render workers' object threads, the
// anchor builders under the shared edit lock.

#include "effect/BuiltinEffects.h"
#include "effect/anchor/AnchorEffectBase.h"
#include "effect/filter/FilterPattern.h"
#include "effect/item/EffectItem.h"
#include "effect/item/EffectItemNumber.h"
#include "media/gpu/Direct3DService.h"
#include "media/gpu/PipelineState.h"
#include "media/gpu/Shader.h"

#include <memory>

namespace Media {
class ResourceBuffer;
} // namespace Media

namespace Effect {

class BasicMove final : public MoveXYZAnchorEffect {
public:
    static constexpr const char* kName = "座標";
    BasicMove();
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<BasicMove>(); }

    std::shared_ptr<Media::ResourceBuffer> filterVideo(Render::RenderVideoTarget& target,
                                                       std::shared_ptr<Media::ResourceBuffer> image) override;

    // Builds the handles on the anchor pass's context and puts its position back afterwards, so that
    // the effects after this one in the pass see the object where it is drawn.
    void drawAnchor(Render::RenderVideoTarget& target, int32_t width, int32_t height) override;
    // Lowers the context's position by this effect's own offset first: the handles are placed from
    // the view the object had before the filter.
    void createAnchor(Render::RenderVideoTarget& target, const std::shared_ptr<EffectBase>& entry,
                      int32_t width, int32_t height) override;
    void setCurrentAnchor(Render::RenderVideoTarget& target, const std::shared_ptr<EffectBase>& entry,
                          int32_t id, uint32_t flags) override;
    void setSectionAnchor(Render::RenderVideoTarget& target, const std::shared_ptr<EffectBase>& entry,
                          int32_t point, uint32_t flags) override;
    Anchor::Vector4 getAnchorPosition(Render::RenderVideoTarget& target, double time) override;

    EffectItemNumber x{itemList, "X", 0, -100000, 100000, 0.01};
    EffectItemNumber y{itemList, "Y", 0, -100000, 100000, 0.01};
    EffectItemNumber z{itemList, "Z", 0, -100000, 100000, 0.01};
    EffectItemNumberGroup group{itemList, "Group", {&x, &y, &z}};

private:
    // The output view with the centre zeroed and (dx, dy, dz) added to the position.
    Render::DrawParam anchorView(Render::RenderVideoTarget& target, float dx, float dy, float dz);
    void pushHandle(Render::RenderVideoTarget& target, const std::shared_ptr<EffectBase>& entry, int32_t id,
                    const Render::DrawParam& view, uint32_t flags);
};

class BasicScale final : public BuiltinEffect<BasicScale> {
public:
    static constexpr const char* kName = "拡大率";
    BasicScale() : BuiltinEffect(kFilter, kVideo, kVideo, "基本効果", false) {}
    std::shared_ptr<Media::ResourceBuffer> filterVideo(Render::RenderVideoTarget& target,
                                                       std::shared_ptr<Media::ResourceBuffer> image) override;

    EffectItemNumber zoom{itemList, "拡大率", 100, 0, 10000, 0.001};
    EffectItemNumber x{itemList, "X", 100, 0, 10000, 0.001};
    EffectItemNumber y{itemList, "Y", 100, 0, 10000, 0.001};
    EffectItemNumber z{itemList, "Z", 100, 0, 10000, 0.001};
};

class BasicAlpha final : public BuiltinEffect<BasicAlpha> {
public:
    static constexpr const char* kName = "透明度";
    BasicAlpha() : BuiltinEffect(kFilter, kVideo, kVideo, "基本効果", false) {}
    std::shared_ptr<Media::ResourceBuffer> filterVideo(Render::RenderVideoTarget& target,
                                                       std::shared_ptr<Media::ResourceBuffer> image) override;

    EffectItemNumber transparency{itemList, "透明度", 0, 0, 100, 0.01};
};

class BasicAngle final : public BuiltinEffect<BasicAngle> {
public:
    static constexpr const char* kName = "回転";
    BasicAngle() : BuiltinEffect(kFilter, kVideo, kVideo, "基本効果", false) {}
    std::shared_ptr<Media::ResourceBuffer> filterVideo(Render::RenderVideoTarget& target,
                                                       std::shared_ptr<Media::ResourceBuffer> image) override;

    EffectItemNumber x{itemList, "X", 0, -3600, 3600, 0.01};
    EffectItemNumber y{itemList, "Y", 0, -3600, 3600, 0.01};
    EffectItemNumber z{itemList, "Z", 0, -3600, 3600, 0.01};
};

// The image on a larger transparent canvas; with "塗りつぶし" the border pixels repeat outward. A
// side past the largest texture is cropped as every buffer is.
class BasicExpand final : public BuiltinEffect<BasicExpand>,
                          public Media::Direct3DInstance,
                          public Resource::ShaderResource {
public:
    static constexpr const char* kName = "領域拡張";
    BasicExpand() : BuiltinEffect(kFilter, kVideo, kVideo, "基本効果", false) {}
    std::shared_ptr<Media::ResourceBuffer> filterVideo(Render::RenderVideoTarget& target,
                                                       std::shared_ptr<Media::ResourceBuffer> image) override;

    EffectItemNumber top{itemList, "上", 0, 0, 4000, 1};
    EffectItemNumber bottom{itemList, "下", 0, 0, 4000, 1};
    EffectItemNumber left{itemList, "左", 0, 0, 4000, 1};
    EffectItemNumber right{itemList, "右", 0, 0, 4000, 1};
    EffectItemCheck fill{itemList, "塗りつぶし"};
};

// The shaders of "反転": the remap, the luminance and hue pass, the alpha pass.
struct InvertShaders {
    InvertShaders();
    Media::PixelShader remap;
    Media::PixelShader luminanceHue;
    Media::PixelShader alpha;
};

// "反転": flips, then inverts luminance and hue, then transparency, each a pass into a kept canvas;
// with every check off the image goes on as it is.
class BasicInvert final : public ResourceFilter<BasicInvert, InvertShaders>, public Media::Direct3DInstance {
public:
    static constexpr const char* kName = "反転";
    BasicInvert() : ResourceFilter("基本効果", true) {}
    std::shared_ptr<Media::ResourceBuffer> filterVideo(Render::RenderVideoTarget& target,
                                                       std::shared_ptr<Media::ResourceBuffer> image) override;

    EffectItemCheck flipVertical{itemList, "上下反転"};
    EffectItemCheck flipHorizontal{itemList, "左右反転"};
    EffectItemCheck invertLuminance{itemList, "輝度反転"};
    EffectItemCheck invertHue{itemList, "色相反転"};
    EffectItemCheck invertAlpha{itemList, "透明度反転"};
};

// The shaders of "ローテーション": the remap and the transposing remap.
struct RotateShaders {
    RotateShaders();
    Media::PixelShader remap;
    Media::PixelShader transposed;
};

// "ローテーション": quarter turns, clockwise for positive counts; a quarter turn swaps the image's
// width and height for the effects after it.
class BasicRotate final : public ResourceFilter<BasicRotate, RotateShaders>, public Media::Direct3DInstance {
public:
    static constexpr const char* kName = "ローテーション";
    BasicRotate() : ResourceFilter("基本効果", true) {}
    std::shared_ptr<Media::ResourceBuffer> filterVideo(Render::RenderVideoTarget& target,
                                                       std::shared_ptr<Media::ResourceBuffer> image) override;

    EffectItemNumber quarterTurns{itemList, "90度回転", 0, -4, 4, 1};
};

} // namespace Effect
