#pragma once

// The project the file benchmarks write: 50 scenes x 200 objects on 10 layers, each object with two
// mid-points and three effects (number, text, number filter of tests/edit/PlainEffects.h, which the
// registry must hold), and the seconds between two clock readings.

#include "edit/EffectManager.h"
#include "edit/model/Project.h"
#include "tests/edit/PlainEffects.h"

#include <chrono>
#include <memory>

namespace Bench {

using Clock = std::chrono::steady_clock;

inline constexpr int kProjectScenes = 50;
inline constexpr int kProjectObjectsPerScene = 200;
inline constexpr int kProjectLayersPerScene = 10;

inline double seconds(Clock::time_point start, Clock::time_point stop) {
    return std::chrono::duration<double>(stop - start).count();
}

inline void fillProject(Edit::Project& project) {
    for (int s = 0; s < kProjectScenes; ++s) {
        std::shared_ptr<Edit::Scene> scene = project.getOrCreateScene(s);
        for (int i = 0; i < kProjectObjectsPerScene; ++i) {
            const int layer = i % kProjectLayersPerScene;
            const int start = (i / kProjectLayersPerScene) * 100;
            std::shared_ptr<Edit::Object> object = scene->createEmptyObject(layer, start, start + 89);
            object->boundaries = {30, 60};
            Edit::EffectManager effects(*object);
            effects.setEffectByName(Test::Plain::NumberFilter::kName);
            effects.setEffectByName(Test::Plain::TextFilter::kName);
            effects.setEffectByName(Test::Plain::NumberFilter::kName);
        }
        scene->updateLayerObjectList();
    }
}

} // namespace Bench
