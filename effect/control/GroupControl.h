#pragma once

// The controls that act on the frame or the sound of other objects: "グループ制御" moves, turns and
// scales the video objects of the layers after it as one group, "グループ制御(音声)" sets the gains of
// the audio objects after it, and "フィルタオブジェクト" runs its filters over the frame (and the sound)
// composed so far.
//
// Threads: the control slots run on the render object thread, after the tasks of the layers above;
// the values they keep (matrices, gains) are read by the later tasks of the same frame on that thread.
// parentLayer is written and read on the frame thread of the render walk.

#include "effect/BuiltinEffects.h"
#include "effect/anchor/MoveEffect.h"
#include "effect/item/EffectItemNumber.h"
#include "effect/output/DrawParam.h"
#include "effect/output/OutputShaderEffect.h"
#include "effect/output/RenderTarget.h"
#include "media/audio/Volume.h"

#include <cstdint>
#include <memory>

namespace Media {
class ResourceBuffer;
} // namespace Media

namespace Effect {

class GroupControl final : public MoveEffect, public ControlTransform {
public:
    static constexpr const char* kName = "グループ制御";
    GroupControl();
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<GroupControl>(); }
    EffectItemLayerRange& getLayerRange() override { return layerRange; }

    void controlVideo(Render::RenderVideoTarget& target) override;
    void drawAnchor(Render::RenderVideoTarget& target, int32_t width, int32_t height) override;
    Render::DrawParam getOutputView(Render::RenderVideoTarget& target) override;

    // ---- ControlTransform ----
    Media::Matrix4 getControlWorldMatrix() const override { return groupMatrix; }
    Media::Matrix4 getControlViewProjectionMatrix() const override { return groupProjection; }
    std::array<float, 3> getControlTarget() const override { return {0, 0, 0}; }

    // The group leaves 2D drawing as it is: no depth, no turn out of the plane, no scaling.
    bool isIdentity() const { return identity; }

    EffectItemNumber x{itemList, "X", 0, -100000, 100000, 0.01};
    EffectItemNumber y{itemList, "Y", 0, -100000, 100000, 0.01};
    EffectItemNumber z{itemList, "Z", 0, -100000, 100000, 0.01};
    EffectItemNumberGroup group{itemList, "Group", {&x, &y, &z}};
    EffectItemNumber rotationX{itemList, "X軸回転", 0, -3600, 3600, 0.01};
    EffectItemNumber rotationY{itemList, "Y軸回転", 0, -3600, 3600, 0.01};
    EffectItemNumber rotationZ{itemList, "Z軸回転", 0, -3600, 3600, 0.01};
    EffectItemNumber zoom{itemList, "拡大率", 100, 0, 10000, 0.001};
    EffectItemLayerRange layerRange{itemList, "対象レイヤー数", 0, 0, 1000};

    // The frame's values, written by controlVideo.
    Media::Matrix4 groupMatrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    Media::Matrix4 groupProjection{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    bool identity = true;
    // The layer of the group control enclosing this one in the frame being composed, or -1. Written
    // and read on the video render worker's frame thread.
    int32_t parentLayer = -1;
};

class GroupAudioControl final : public BuiltinEffect<GroupAudioControl>, public ControlVolume {
public:
    static constexpr const char* kName = "グループ制御(音声)";
    GroupAudioControl() : BuiltinEffect(kControl, kAudio, kAudio, "オブジェクト制御", false) {}
    EffectItemLayerRange& getLayerRange() override { return layerRange; }

    void controlAudio(Render::RenderAudioTarget& target) override;
    Media::Volume getControlVolume(const Render::RenderAudioTarget&) const override { return gains; }

    EffectItemNumber volume{itemList, "音量", 100, 0, 1000, 0.01};
    EffectItemNumber balance{itemList, "左右", 0, -100, 100, 0.01};
    EffectItemLayerRange layerRange{itemList, "対象レイヤー数", 0, 0, 1000};

    // The frame's gains with every enclosing group's, written by controlAudio.
    Media::Volume gains{1.0f, 1.0f};
    // The layer of the audio group control enclosing this one in the frame being mixed, or -1.
    // Written by the section walk before the control's task is queued.
    int32_t parentLayer = -1;
};

// Holds the filter effects of a filter object; no menu lists it.
class FilterObject final : public BuiltinEffect<FilterObject>, public OutputShaderEffect {
public:
    static constexpr const char* kName = "フィルタオブジェクト";
    FilterObject() : BuiltinEffect(kControl, kVideoAudio, kVideoAudio, "", true) {}
    void initDefine(EffectDefine& define) override;

    void preInputVideo(Render::RenderVideoTarget& target) override;
    void controlVideo(Render::RenderVideoTarget& target) override;
    void drawAnchor(Render::RenderVideoTarget& target, int32_t width, int32_t height) override;
    Render::DrawParam getOutputView(Render::RenderVideoTarget& target) override;
    void preInputAudio(Render::RenderAudioTarget& target) override;
    void controlAudio(Render::RenderAudioTarget& target) override;
};

} // namespace Effect
