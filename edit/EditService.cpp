#include "edit/EditService.h"

#include "core/EditHold.h"
#include "core/MainThread.h"
#include "effect/EffectService.h"

namespace Edit {

namespace {

PlaybackAccess* installedPlayback = nullptr;

// A shared hold for one scene query, where the calling thread needs one.
class QueryHold {
public:
    explicit QueryHold(EditLock& lock) {
        if (System::EditHold::isMarked() || System::MainThread::isMainThread())
            return;
        lock.lockShared();
        lock_ = &lock;
    }
    ~QueryHold() {
        if (lock_ != nullptr)
            lock_->unlockShared();
    }
    QueryHold(const QueryHold&) = delete;
    QueryHold& operator=(const QueryHold&) = delete;

private:
    EditLock* lock_ = nullptr;
};

} // namespace

void setPlaybackAccess(PlaybackAccess* playback) {
    installedPlayback = playback;
}

PlaybackAccess* getPlaybackAccess() {
    return installedPlayback;
}

EditService::EditService() {
    project_.getOrCreateScene(0);
    project_.displayScene = 0;
    if (Effect::EffectService* registry = Effect::EffectService::Get())
        registry->setEditLock(&lock_);
    Effect::setSceneAccess(&scenes_);
}

EditService::~EditService() {
    Effect::setSceneAccess(nullptr);
    if (Effect::EffectService* registry = Effect::EffectService::Get())
        registry->setEditLock(nullptr);
}

std::shared_ptr<Scene> EditService::getCurrentScene() const {
    return project_.findScene(project_.displayScene);
}

EditScope EditService::beginEdit() {
    ++editCount_;
    if (installedPlayback != nullptr)
        installedPlayback->stop();
    std::shared_ptr<Scene> scene = getCurrentScene();
    lock_.lockExclusive();
    return EditScope(std::move(scene), &lock_);
}

EditReadScope EditService::beginRead() {
    std::shared_ptr<Scene> scene = getCurrentScene();
    if (lock_.holdsExclusive())
        return EditReadScope(std::move(scene), nullptr);
    lock_.lockShared();
    return EditReadScope(std::move(scene), &lock_);
}

bool EditService::ProjectScenes::sceneExists(std::int32_t id) const {
    QueryHold hold(service_.lock_);
    return service_.project_.findScene(id) != nullptr;
}

std::string EditService::ProjectScenes::getSceneName(std::int32_t id) const {
    QueryHold hold(service_.lock_);
    std::shared_ptr<Scene> scene = service_.project_.findScene(id);
    return scene ? scene->name : std::string();
}

std::int32_t EditService::ProjectScenes::findSceneByName(std::string_view sceneName) const {
    QueryHold hold(service_.lock_);
    // Two scenes of one name: the lower index, whatever the map's order.
    std::int32_t found = -1;
    for (const auto& [index, scene] : service_.project_.scenes) {
        if (scene->name == sceneName && (found < 0 || index < found))
            found = index;
    }
    return found;
}

std::optional<Cache::SceneInfo> EditService::ProjectScenes::getSceneInfo(std::int32_t id) const {
    QueryHold hold(service_.lock_);
    std::shared_ptr<Scene> scene = service_.project_.findScene(id);
    if (!scene)
        return std::nullopt;
    Cache::SceneInfo info;
    info.videoRate = scene->videoRate;
    info.videoScale = scene->videoScale;
    info.lastFrame = scene->lastFrame;
    info.audioRate = static_cast<std::uint32_t>(scene->audioRate);
    return info;
}

} // namespace Edit
