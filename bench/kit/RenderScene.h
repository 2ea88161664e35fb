#pragma once
// The effect registry and edit service a render bench runs on, with scene 0 sized to its frame.

#include "edit/EditService.h"
#include "edit/model/Scene.h"
#include "effect/EffectService.h"

#include <cstdint>
#include <memory>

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
};

} // namespace Bench
