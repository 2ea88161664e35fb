#pragma once

// A camera control whose view-projection the test sets: objects and passes drawn under a camera
// without the real camera's items and computations.

#include "effect/EffectBase.h"
#include "effect/output/DrawParam.h"
#include "effect/output/ObjectDrawing.h"

#include <array>
#include <memory>

namespace Test {

class TestCamera : public Effect::EffectBase, public Effect::ControlTransform {
public:
    TestCamera() : EffectBase("テストカメラ", kControl, kCamera) {}
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<TestCamera>(); }
    Media::Matrix4 getControlWorldMatrix() const override { return Effect::ObjectDrawing::identity(); }
    Media::Matrix4 getControlViewProjectionMatrix() const override { return viewProjection; }
    std::array<float, 3> getControlTarget() const override { return {0, 0, 0}; }

    Media::Matrix4 viewProjection = Effect::ObjectDrawing::identity();
};

} // namespace Test
