#pragma once

// "モーションブラー": blurs an object along its motion. Each frame renders the object again at a few
// sub-frame times between the previous frame and this one (on a filter object, the layers below it)
// and blends those renders, oldest first, into a frame-sized motion buffer kept from frame to frame;
// the result is that buffer, already in frame coordinates.
//
// Threads: preInputVideo on the render frame thread only plans and queues; the buffer's preparation,
// the sub-frame blends and the final pass run on the render object thread in the order queued, all
// before the frame's edit hold goes. The motion buffer lives in the VRAM cache under the effect's id;
// the offscreen buffer of the sub-frames is kept by the instance (not handed through the context,
// where it would take an input's pre-input result's place), so a frame makes no buffer.

#include "effect/filter/FilterPattern.h"
#include "effect/filter/FilterTiming.h"
#include "effect/item/EffectItem.h"
#include "effect/item/EffectItemNumber.h"
#include "effect/output/OutputShaderEffect.h"
#include "effect/output/RenderTarget.h"

#include <atomic>
#include <memory>

namespace Effect {

class MotionBlurFilter final : public CatalogueFilter<MotionBlurFilter>, public OutputShaderEffect {
public:
    static constexpr const char* kName = "モーションブラー";
    MotionBlurFilter() : CatalogueFilter("ぼかし", true) {}

    // Plans the frame's sub-frames and queues the buffer's preparation and their renders.
    void preInputVideo(Render::RenderVideoTarget& target) override;
    // In a sub-frame of its own: blends the object into the motion buffer and gives no image. In the
    // frame: the motion buffer's copy, in frame space.
    std::shared_ptr<Media::ResourceBuffer> filterVideo(Render::RenderVideoTarget& target,
                                                       std::shared_ptr<Media::ResourceBuffer> image) override;
    // The view of the object the filter belongs to: its output effect's.
    Render::DrawParam getOutputView(Render::RenderVideoTarget& target) override;

    EffectItemNumber interval{itemList, "間隔", 1, 0, 100, 0.01};
    EffectItemNumber resolution{itemList, "分解能", 10, 1, 100, 1};
    EffectItemCheck afterimage{itemList, "残像"};

private:
    // Object thread: the motion buffer made or cleared for the frame; a sub-frame blended into it.
    static void prepareMotionBuffer(void* owner);
    static void blendSubFrame(void* owner, Media::RenderBuffer& frame);
    // The kept motion buffer of the scene's size, or null (warned).
    std::shared_ptr<Media::ResourceBuffer> motionBuffer();
    // source x (1 - w) + motion buffer x w.
    void blendIntoMotion(Media::ResourceBuffer& motion, uint32_t source);
    // The object's image with its full transform, blended into the motion buffer.
    void execute(Render::RenderVideoTarget& target, Media::ResourceBuffer* image);

    // Frame thread, read by the frame's tasks afterwards.
    bool skip_ = false;
    MotionHistory history_;
    float weight_ = 0;
    uint32_t sceneWidth_ = 0, sceneHeight_ = 0;
    // The sub-frame renders of the object queued and not drawn yet: only those blend into the buffer
    // (in another filter object's sub-frames the object shows as it is).
    std::atomic<int32_t> pending_{0};
    // What a sub-frame of the object is drawn into before it is blended (object thread).
    std::shared_ptr<Media::ResourceBuffer> offscreen_;
    std::atomic<bool> missingReported_{false};
};

} // namespace Effect
