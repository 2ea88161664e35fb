#pragma once

// Small builders for model tests.

#include "TestEffect.h"
#include "edit/model/Scene.h"

#include <initializer_list>
#include <memory>

namespace Test {

// An object on `layer` covering start .. end, headed by the given effects (one video input by default).
// The layer is left unsettled.
inline std::shared_ptr<Edit::Object> place(Edit::Scene& scene, int layer, int start, int end,
                                           std::initializer_list<TestEffect> effects = {TestEffect{}}) {
    std::shared_ptr<Edit::Object> object = scene.createEmptyObject(layer, start, end);
    for (const TestEffect& effect : effects)
        object->effects.push_back(makeEffect(effect));
    return object;
}

// A control object reaching `count` layers below its own (0: all).
inline std::shared_ptr<Edit::Object> placeLayerRange(Edit::Scene& scene, int layer, int start, int end,
                                                     int count) {
    std::shared_ptr<Edit::Object> object = place(scene, layer, start, end, {TestEffect{4, 1, false, count}});
    object->layerRange = true;
    return object;
}

} // namespace Test
