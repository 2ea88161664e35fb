#pragma once

// "マスク": cuts its object's image by a mask (a figure, an image file, a scene's frame) placed,
// turned, scaled and blurred over it; the mask's brightness is how much of the image stays, or goes
// with "マスクの反転".
//
// Threads: filterVideo on a render object thread; the shader is loaded with the registry on the main
// thread. The masks of the last frames are kept by each thread's context, so a frame makes none.

#include "effect/anchor/AnchorEffectBase.h"
#include "effect/filter/FilterPattern.h"
#include "effect/filter/FilterShaders.h"
#include "effect/item/EffectItem.h"
#include "effect/item/EffectItemFile.h"
#include "effect/item/EffectItemNumber.h"
#include "media/gpu/Direct3DService.h"
#include "media/gpu/PipelineState.h"

namespace Effect {

class MaskFilter final : public ResourceFilter<MaskFilter, FilterShader<MaskFilter>, MoveXYAnchorEffect>,
                         public Media::Direct3DInstance,
                         public Resource::ShaderStateResource {
public:
    static constexpr const char* kName = "マスク";
    static constexpr const char* kShader = "maskFilter";
    MaskFilter();

    // Asks the mask item to preload its file or scene frame.
    void preInputVideo(Render::RenderVideoTarget& target) override;
    std::shared_ptr<Media::ResourceBuffer> filterVideo(Render::RenderVideoTarget& target,
                                                       std::shared_ptr<Media::ResourceBuffer> image) override;
    bool canDropFile(const void* unused, const std::string& path) override;
    bool isReferenceScene(int32_t scene) override;
    bool getReferenceSceneTime(int32_t reference, int32_t frame, double& time) override;

    EffectItemNumber x{itemList, "X", 0, -5000, 5000, 0.1};
    EffectItemNumber y{itemList, "Y", 0, -5000, 5000, 0.1};
    EffectItemNumberGroup group{itemList, "Group", {&x, &y}};
    EffectItemNumber rotation{itemList, "回転", 0, -3600, 3600, 0.01};
    EffectItemNumber size{itemList, "サイズ", 100, 0, 4000, 1};
    EffectItemNumber aspect{itemList, "縦横比", 0, -100, 100, 0.01};
    EffectItemNumber blur{itemList, "ぼかし", 0, 0, 1000, 1};
    EffectItemMaskSelect mask{itemList, "マスクの種類", &fitScene};
    EffectItemCheck fitScene{itemList, "シーンの長さを合わせる"};
    EffectItemCheck invert{itemList, "マスクの反転"};
    EffectItemCheck fitImage{itemList, "元のサイズに合わせる"};

private:
    // Logs a failed draw once for this object; the image goes on as it came.
    void reportFailure(const char* text);
    std::atomic<bool> failureReported_{false};
};

} // namespace Effect
