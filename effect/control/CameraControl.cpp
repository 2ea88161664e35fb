#include "effect/control/CameraControl.h"

namespace Effect {

struct CameraControl::Shaders {};

CameraControl::CameraControl() : MoveEffect(kName, kControl, kVideo) {
    objectType = kCamera;
    category = "オブジェクト制御";
    positionGroup = &group;
    rotationItem = &tilt;
}

std::shared_ptr<EffectBase> CameraControl::newInstance() {
    auto instance = std::make_shared<CameraControl>();
    instance->shareResource(*this);
    return instance;
}

void CameraControl::createResource() {
    shaders = std::make_shared<Shaders>();
}

void CameraControl::shareResource(EffectBase& prototype) {
    if (auto* own = dynamic_cast<CameraControl*>(&prototype))
        shaders = own->shaders;
}

void CameraControl::controlVideo(Render::RenderVideoTarget&) {}

Render::DrawParam CameraControl::getOutputView(Render::RenderVideoTarget& target) {
    return getControlOutputView(target);
}

Media::Matrix4 CameraControl::getControlWorldMatrix() const {
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

std::array<float, 3> CameraControl::getControlTarget() const {
    const CameraRecord& used = recordInUse();
    return {used.target[0], used.target[1], used.target[2]};
}

} // namespace Effect
