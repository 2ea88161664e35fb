#pragma once

// "カメラ制御": turns the layers after it into a 3D scene seen through a perspective camera. The render
// walk calls controlVideo twice a frame: first (the context carries no camera yet) it runs the camera
// effects' pre-input steps (lights register, scripts may change the record) and works out the view;
// the objects of the covered layers then draw through it in depth order; second (the context carries
// the camera) it lights the frame, draws the preview guides, lays the transparency layer over the
// frame, blurs by depth and runs the camera effects' control steps (the bloom).
//
// In the edit preview it publishes the camera widget (kind 14), the free-view icon and the movable
// handles, and turns drags on them into key edits or moves of the scene's free view camera.
//
// Threads: both control calls and drawAnchor run on the render object thread, which alone writes the
// frame state below; the objects drawn under the camera read it on the same thread. anchorEvent runs
// on the main thread with the anchor's data copied into the event.

#include "effect/BuiltinEffects.h"
#include "effect/anchor/MoveEffect.h"
#include "effect/item/EffectItemNumber.h"
#include "effect/output/DrawParam.h"
#include "effect/output/OutputShaderEffect.h"

#include <array>
#include <cstdint>
#include <memory>

namespace Effect {

class CameraControl final : public MoveEffect, public ControlTransform, public OutputShaderEffect {
public:
    static constexpr const char* kName = "カメラ制御";

    // The guide-line shader, shared by every instance.
    struct Shaders;

    // The view the camera computes and camera effects and scripts may change before it is used.
    struct CameraRecord {
        std::array<float, 4> eye{0, 0, -1024, 1};
        std::array<float, 4> target{0, 0, 0, 1};
        std::array<float, 4> up{0, 1, 0, 0};
        float tilt = 0;          // degrees about the viewing axis
        float focalLength = 1024; // pixels
    };

    CameraControl();
    std::shared_ptr<EffectBase> newInstance() override;
    void createResource() override;
    void shareResource(EffectBase& prototype) override;
    EffectItemLayerRange& getLayerRange() override { return layerRange; }

    // The first call without a camera in the context, the second with it.
    void controlVideo(Render::RenderVideoTarget& target) override;
    void drawAnchor(Render::RenderVideoTarget& target, int32_t width, int32_t height) override;
    bool anchorEvent(Anchor::AnchorEvent& event) override;
    Render::DrawParam getOutputView(Render::RenderVideoTarget& target) override;

    // ---- ControlTransform ----
    Media::Matrix4 getControlWorldMatrix() const override;
    Media::Matrix4 getControlViewProjectionMatrix() const override { return viewProjection; }
    std::array<float, 3> getControlTarget() const override;

    // The record the view was built from: the scene's free view camera in free view, else the own one.
    const CameraRecord& recordInUse() const { return freeView ? freeViewRecord : record; }

    EffectItemNumber x{itemList, "X", 0, -100000, 100000, 0.01};
    EffectItemNumber y{itemList, "Y", 0, -100000, 100000, 0.01};
    EffectItemNumber z{itemList, "Z", -1024, -100000, 100000, 0.01};
    EffectItemNumberGroup group{itemList, "Group", {&x, &y, &z}};
    EffectItemNumber targetX{itemList, "目標X", 0, -100000, 100000, 0.01};
    EffectItemNumber targetY{itemList, "目標Y", 0, -100000, 100000, 0.01};
    EffectItemNumber targetZ{itemList, "目標Z", 0, -100000, 100000, 0.01};
    EffectItemNumberGroup targetGroup{itemList, "Group2", {&targetX, &targetY, &targetZ}};
    EffectItemLayerObject targetLayer{itemList, "目標レイヤー", 0, 0, 1000, 1};
    EffectItemLayerObject focusLayer{itemList, "焦点レイヤー", 0, 0, 1000, 1};
    EffectItemNumber tilt{itemList, "傾き", 0, -3600, 3600, 0.01};
    EffectItemNumber depthBlur{itemList, "深度ぼけ", 0, 0, 20, 0.01};
    EffectItemNumber fieldOfView{itemList, "視野角", 0, 0, 120, 0.01};
    EffectItemLayerRange layerRange{itemList, "対象レイヤー数", 0, 0, 1000};

    // ---- the frame's state, written by the first call on the object thread ----
    CameraRecord record;
    // The scene's free view camera as a record, used instead of `record` in free view.
    CameraRecord freeViewRecord;
    Media::Matrix4 view{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    Media::Matrix4 viewProjection{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // target - eye of the record in use.
    std::array<float, 4> direction{0, 0, 1, 0};
    bool freeView = false;
    // The target follows the camera: "目標レイヤー" names the camera's own layer with a fixed value.
    bool relativeTarget = false;
    // The target the axis lines go through; w stays 0 until the second call records it.
    std::array<float, 4> axisTarget{0, 0, 0, 0};

    std::shared_ptr<Shaders> shaders;

    // ---- control
    // The view of a record: the left-handed look-to of eye, target - eye and up, then the tilt about
    // the viewing axis. A target on the eye looks along +z; a view along the up vector stays finite.
    static Media::Matrix4 viewOf(const CameraRecord& record);
    // The perspective projection of a focal length onto a width x height frame.
    static Media::Matrix4 projectionOf(float focalLength, float width, float height);
    // Unit vectors from the view-plane corners at the focal distance to the eye of a record seen
    // through `view`, for the lighting pass: top-left, top-right, bottom-right, bottom-left.
    static std::array<std::array<float, 3>, 4> cornerVectors(const CameraRecord& record, const Media::Matrix4& view,
                                                             float width, float height);
    // The own record's view, which the free-view model of the real camera is drawn from.
    Media::Matrix4 ownView{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

private:
    void drawGuides(Render::RenderVideoTarget& target, Media::RenderBuffer& frame);
    // The list the camera's chain is built in when the context lends none (object thread). It holds
    // the camera's own object, so it is emptied after each use: kept full it would keep the object,
    // and so the camera, alive for ever.
    std::shared_ptr<std::vector<std::shared_ptr<Edit::Object>>> chain_;
    // The camera chain in the context: in its lent list, else in chain_, emptied again on leaving.
    class OwnChain {
    public:
        OwnChain(CameraControl& camera, Render::RenderVideoTarget& target);
        ~OwnChain();
        OwnChain(const OwnChain&) = delete;
        OwnChain& operator=(const OwnChain&) = delete;

    private:
        Render::RenderVideoTarget& target_;
        std::vector<std::shared_ptr<Edit::Object>>* own_ = nullptr;
    };

    void firstControl(Render::RenderVideoTarget& target);
    void secondControl(Render::RenderVideoTarget& target);

    // ---- anchors ----
    // The camera widget (kind 14) and, for the frame's first camera, the free-view icon.
    void addCameraWidget(Render::RenderVideoTarget& target, const std::shared_ptr<EffectBase>& entry);
    // Whether a drag of anchor `id` may write the position and target keys: the object anchor while
    // none of them is animated, a section point while each has one key or one per point.
    bool mayEditKeys(const Edit::Object* object, int32_t id) const;
    // A right drag on the widget: moves the camera, or the scene's free view camera in free view.
    void dragCamera(Anchor::AnchorEvent& event);
};

} // namespace Effect
