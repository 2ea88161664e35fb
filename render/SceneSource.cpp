/*
 * Lets a scene serve as media: its facts are copied from the project, and its pictures and sound
 * blocks are requested from the two render workers. Requests carry the scene's index, and their
 * results arrive through the completion passed along.
 */
#include "render/SceneSource.h"

#include "edit/EditService.h"
#include "edit/model/Scene.h"
#include "render/RenderAudioWorker.h"
#include "render/RenderVideoWorker.h"

namespace Render {

SceneSource::SceneSource(Edit::EditService& editService, RenderVideoWorker& video, RenderAudioWorker* audio)
    : editService_(editService), video_(video), audio_(audio) {}

std::optional<Cache::SceneInfo> SceneSource::findScene(int32_t sceneIndex) {
    const std::shared_ptr<Edit::Scene> scene = editService_.getProject().findScene(sceneIndex);
    if (scene == nullptr)
        return std::nullopt;
    Cache::SceneInfo info;
    info.videoRate = scene->videoRate;
    info.videoScale = scene->videoScale;
    info.lastFrame = scene->lastFrame;
    // A negative rate would wrap in the unsigned field, -1 becoming 4294967295, so anything not
    // above 0 is stored as 0.
    info.audioRate = scene->audioRate > 0 ? static_cast<uint32_t>(scene->audioRate) : 0;
    return info;
}

void SceneSource::createSceneImage(int32_t sceneIndex, int32_t frame, ImageCompletion completion) {
    video_.requestRenderingImage(sceneIndex, frame, std::move(completion));
}

void SceneSource::createSceneAudioBlock(int32_t sceneIndex, int32_t block, AudioCompletion completion) {
    if (audio_ == nullptr) {
        // Runs inside this call, before it returns to the caller.
        completion(nullptr);
        return;
    }
    audio_->createSceneAudioBlock(sceneIndex, block, std::move(completion));
}

bool SceneSource::isRenderingScene(int32_t sceneIndex) const {
    return video_.isRenderingScene(sceneIndex) || (audio_ != nullptr && audio_->isRenderingScene(sceneIndex));
}

} // namespace Render
