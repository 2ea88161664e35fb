#pragma once

// "モデルファイル": the input of a model object, a Wavefront OBJ file with its materials. It draws the
// model straight into the frame through the object's output, each material part with its own vertex
// list, and hands no image on: the object's filters run once over a 1 x 1 stand-in image so that those
// that move, turn or scale the object take effect.
//
// The model comes from the model cache under the path, with "*" in front for the adjusted coordinate
// system, so the two systems are two entries. A file that does not load draws nothing, silently.
//
// Threads: inputVideo and preInputVideo run on the render workers (during sub-renders both at once on
// one instance); item events, the name and the drop test run on the main thread. The kept cache key
// and stand-in image are swapped under their own mutex; a frame allocates nothing once they exist.

#include "effect/BuiltinEffects.h"
#include "effect/item/EffectItemFile.h"
#include "media/cache/CacheService.h"

#include <memory>
#include <mutex>
#include <string>

namespace Effect {

class ModelLoad final : public BuiltinEffect<ModelLoad>, public Cache::CacheInstance {
public:
    static constexpr const char* kName = "モデルファイル";
    static constexpr const char* kObjFilter = "ObjFile (*.obj)";

    ModelLoad() : BuiltinEffect(kInput, kVideo, kVideo, "", false) {}

    // Draws the model and returns no image.
    std::shared_ptr<Media::ResourceBuffer> inputVideo(Render::RenderVideoTarget& target) override;
    // Asks the model cache for the model without waiting.
    void preInputVideo(Render::RenderVideoTarget& target) override;
    void writeDisplayName(std::string& out) override;
    // 2 (a file was set): stores the path; 100: shows the path in the tooltip.
    bool itemEvent(const EffectEvent& event) override;
    bool canDropFile(const void* unused, const std::string& path) override;
    void initItemControl(Component::EffectSetting& block) override;

    // The model cache key of the current items; the same key object while they stay the same. Null
    // with an empty path.
    std::shared_ptr<const Cache::ModelCacheKey> cacheKey();

    EffectItemFile file{itemList, "ファイル", kObjFilter};
    EffectItemCheck adjustAxes{itemList, "座標系を調整"};

private:
    // The object's filters over the stand-in image, publishing no anchors.
    void runFilters(Render::RenderVideoTarget& target);

    std::mutex keptMutex_;
    std::shared_ptr<const Cache::ModelCacheKey> key_;
    std::shared_ptr<Media::ResourceBuffer> standIn_; // taken out while a pass runs
};

} // namespace Effect
