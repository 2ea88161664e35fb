#pragma once

// The project's scenes as the media caches see them when a scene is used as media: facts read from
// the project, frames rendered by the video render worker and sound by the audio render worker.
//
// Threads: findScene reads the project under the caller's hold (render threads hold it shared, the
// main thread owns the project); createSceneImage from any thread (Render::RenderVideoWorker).

#include "media/cache/CacheKey.h"

namespace Edit {
class EditService;
} // namespace Edit

namespace Render {

class RenderAudioWorker;
class RenderVideoWorker;

class SceneSource final : public Cache::SceneSource {
public:
    // Without an audio worker scene blocks complete at once with nothing.
    SceneSource(Edit::EditService& editService, RenderVideoWorker& video, RenderAudioWorker* audio = nullptr);

    std::optional<Cache::SceneInfo> findScene(int32_t sceneIndex) override;
    // On the frame thread inside a section, the frame renders within it; elsewhere it is queued with
    // a shared hold of its own. The completion runs once, on the object thread.
    void createSceneImage(int32_t sceneIndex, int32_t frame, ImageCompletion completion) override;
    // Rendered by the audio worker: within the section on its frame thread, elsewhere queued there
    // with a shared hold of its own. The completion runs once, on its object thread.
    void createSceneAudioBlock(int32_t sceneIndex, int32_t block, AudioCompletion completion) override;
    // On either worker's frame thread inside a section of the scene.
    bool isRenderingScene(int32_t sceneIndex) const override;

private:
    Edit::EditService& editService_;
    RenderVideoWorker& video_;
    RenderAudioWorker* audio_;
};

} // namespace Render
