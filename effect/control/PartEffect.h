#pragma once

// "部分フィルタ": runs the filters that follow it over a copy of the frame composed so far and puts
// the result back only inside a mask shape (a figure, an image file or a scene's frame) placed, turned
// and stretched on the frame, or only outside it when "マスクの反転" is on.
//
// Threads: preInputVideo runs on the render frame thread, controlVideo and the anchor building on the
// object thread; the item values are only read there. The shader is made once for all instances; the
// constant buffers and the frame copy are kept by each thread's context, so a frame makes none.

#include "effect/anchor/AnchorEffectBase.h"
#include "effect/item/EffectItem.h"
#include "effect/item/EffectItemFile.h"
#include "effect/item/EffectItemNumber.h"
#include "media/gpu/Direct3DService.h"
#include "media/gpu/PipelineState.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace Effect {

class PartEffect final : public MoveXYAnchorEffect,
                         public Media::Direct3DInstance,
                         public Resource::ShaderStateResource,
                         public Resource::ShaderResource {
public:
    static constexpr const char* kName = "部分フィルタ";

    // The part filter's shader, loaded on the first draw.
    struct Shaders;

    PartEffect();
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<PartEffect>(); }
    void createResource() override;
    void shareResource(EffectBase& prototype) override;

    // Asks the mask item to preload its file or scene frame.
    void preInputVideo(Render::RenderVideoTarget& target) override;
    void controlVideo(Render::RenderVideoTarget& target) override;
    // The context's draw parameters with the position and the centre at 0: the frame's own space.
    Render::DrawParam getOutputView(Render::RenderVideoTarget& target) override;
    // The position handle, and for the focus object its section points and path; none without a mask.
    void createAnchor(Render::RenderVideoTarget& target, const std::shared_ptr<EffectBase>& entry, int32_t width,
                      int32_t height) override;
    // Image files become the mask.
    bool canDropFile(const void* unused, const std::string& path) override;
    bool isReferenceScene(int32_t scene) override;
    bool getReferenceSceneTime(int32_t reference, int32_t frame, double& time) override;

    // A figure, a scene or a file is chosen as the mask.
    bool hasMask() const;

    EffectItemNumber x{itemList, "X", 0, -5000, 5000, 1};
    EffectItemNumber y{itemList, "Y", 0, -5000, 5000, 1};
    EffectItemNumberGroup group{itemList, "Group", {&x, &y}};
    EffectItemNumber rotation{itemList, "回転", 0, -3600, 3600, 0.01};
    EffectItemNumber size{itemList, "サイズ", 100, 0, 4000, 1};
    EffectItemNumber aspect{itemList, "縦横比", 0, -100, 100, 0.01};
    EffectItemNumber blur{itemList, "ぼかし", 0, 0, 1000, 1};
    EffectItemMaskSelect mask{itemList, "マスクの種類", &fitScene};
    EffectItemCheck fitScene{itemList, "シーンの長さを合わせる"};
    EffectItemCheck invert{itemList, "マスクの反転"};

    std::shared_ptr<Shaders> shaders;

private:
    // Logs a failed control once for this object; the frame stays as composed.
    void reportFailure(const char* text);

    std::atomic<bool> failureReported_{false};
};

} // namespace Effect
