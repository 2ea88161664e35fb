#include "effect/filter/CatalogueFilters.h"

#include "effect/filter/FilterOptionLists.h"

#include <optional>

namespace Effect {

bool sceneFrameTime(int32_t reference, int32_t frame, double& time) {
    const SceneAccess* scenes = getSceneAccess();
    const std::optional<Cache::SceneInfo> info =
        scenes != nullptr ? scenes->getSceneInfo(reference) : std::nullopt;
    if (info && info->videoRate > 0)
        time = static_cast<double>(frame) * info->videoScale / info->videoRate;
    return true;
}

} // namespace Effect
