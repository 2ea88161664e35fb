#pragma once
// The effect registry and edit service a render bench runs on, with scene 0 sized to its frame.

#include "ImageInput.h"
#include "edit/EditService.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "effect/EffectService.h"
#include "effect/output/BasicOutput.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Bench {

struct RenderScene {
    RenderScene(uint32_t width, uint32_t height) {
        scene->videoWidth = width;
        scene->videoHeight = height;
    }

    System::Singleton<Effect::EffectService>::Holder effects;
    System::Singleton<Edit::EditService>::Holder edit;
    Edit::EditService& editService = *Edit::EditService::Get();
    std::shared_ptr<Edit::Scene> scene = editService.getProject().findScene(0);

    // Layers 1 to `count` of the soft image for frames 0 to 1000, 60 pixels apart along x around the
    // centre; their outputs, to place them further.
    std::vector<std::shared_ptr<Effect::VideoOutput>> addImageLayers(int count) {
        std::vector<std::shared_ptr<Effect::VideoOutput>> outputs;
        for (int layer = 1; layer <= count; ++layer) {
            auto object = scene->createEmptyObject(layer, 0, 1000);
            object->effects.push_back(std::make_shared<ImageInput>());
            auto output = std::dynamic_pointer_cast<Effect::VideoOutput>(
                Effect::EffectService::Get()->findEffect(Effect::VideoOutput::kName).createEffect());
            output->x.setValue(layer * 60 - 300, 0);
            object->effects.push_back(output);
            outputs.push_back(output);
        }
        return outputs;
    }
};

} // namespace Bench
