/*
 * Turns frame positions into seconds, for a referenced scene and for the object being rendered.
 */
#include "effect/filter/CatalogueFilters.h"

#include "edit/model/Object.h"
#include "effect/filter/color/ColorPlan.h"
#include "effect/filter/FilterOptionLists.h"
#include "effect/output/RenderTarget.h"

#include <optional>

namespace Effect {

bool sceneFrameTime(int32_t reference, int32_t frame, double& time) {
    const SceneAccess* scenes = getSceneAccess();
    const std::optional<Cache::SceneInfo> info =
        scenes != nullptr ? scenes->getSceneInfo(reference) : std::nullopt;
    // At rate 30 and scale 1, frame 45 gives 1.5. With no scene info or no positive rate, time
    // keeps the caller's value.
    if (info && info->videoRate > 0)
        time = static_cast<double>(frame) * info->videoScale / info->videoRate;
    return true;
}

double objectElapsedSeconds(const Render::RenderVideoTarget& target) {
    // Without an object, time counts from frame 0.
    const int32_t first = target.object ? target.object->start : 0;
    return objectSeconds(target.getTime() - first, target.getSceneRate(), target.getSceneScale());
}

} // namespace Effect
