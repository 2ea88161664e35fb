#pragma once

// The anchor benches' scene: output objects with animated positions, one per layer, each published
// as the focus object (outline, centre, size frame, section points and its path) into one list.

#include "edit/model/Scene.h"
#include "effect/EffectBase.h"
#include "effect/anchor/AnchorAccess.h"
#include "effect/movement/MovementBase.h"
#include "effect/output/BasicOutput.h"
#include "effect/output/RenderTarget.h"

#include <memory>
#include <vector>

namespace Bench {

class FocusedAnchors {
public:
    // The setting window's object, for the section points.
    class ShownObject : public Effect::AnchorAccess {
    public:
        std::shared_ptr<Edit::Object> getSettingObject() const override { return shown; }
        std::shared_ptr<Edit::Object> shown;
    };
    class InputStub : public Effect::EffectBase {
    public:
        InputStub() : EffectBase("試験画像", kInput, kVideo) {}
        std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<InputStub>(); }
    };

    explicit FocusedAnchors(int count) {
        static Effect::LinearMove linear;
        for (int i = 0; i < count; ++i) {
            auto object = scene.createEmptyObject(i, 0, 99);
            object->effects.push_back(std::make_shared<InputStub>());
            auto output = std::make_shared<Effect::VideoOutput>();
            output->x.movement = &linear;
            output->x.keyValues = {-i * 500, i * 500};
            object->effects.push_back(output);
            objects.push_back(object);
        }
        scene.updateLayerObjectList();
        Effect::setAnchorAccess(&access);
    }
    ~FocusedAnchors() { Effect::setAnchorAccess(nullptr); }

    // Every object's anchors at `target`'s frame, each as the focus object.
    void publish(Render::RenderVideoTarget& target) {
        for (const auto& object : objects) {
            scene.focusObject = object;
            access.shown = object;
            target.object = object;
            target.layer = object->layerIndex;
            target.sectionTime = target.getSectionTimeAt(0);
            object->effects[1]->drawAnchor(target, 200, 100);
        }
    }

    Edit::Scene scene{0, 0};
    std::vector<std::shared_ptr<Edit::Object>> objects;
    ShownObject access;
};

} // namespace Bench
