/*
 * Builds the render engine in dependency order and publishes parts of it through global access
 * points: the render model, the caches' scene source, frame image access and playback access. The
 * workers come first, because the scene source, frame copier and player are built on them.
 * Teardown withdraws each pointer others could still follow, and ends the threads before the model
 * goes.
 */
#include "render/RenderService.h"

#include "core/app/SettingService.h"
#include "edit/EditService.h"
#include "media/audio/XAudio2Service.h"
#include "media/cache/CacheService.h"
#include "media/gpu/Direct3DService.h"

namespace Render {

RenderService::RenderService() {
    Setting::SettingService& settings = *Setting::SettingService::Get();
    const int32_t cacheSize = settings.system.config.findValue("TemporaryImageCacheSize").toInt();
    const Media::Color::RGBA mask = settings.color.findValue("ClippingObjectMask").toRGBA();
    // Installed while both its worker pointers are still unset; each is filled in once that worker
    // exists.
    setRenderModel(&model_);
    video_ = std::make_unique<RenderVideoWorker>(*Media::Direct3DService::Get(), *Edit::EditService::Get(),
                                                 cacheSize, settings.stateFile(),
                                                 std::array<float, 4>{mask.r, mask.g, mask.b, mask.a});
    model_.video = video_.get();
    audio_ = std::make_unique<RenderAudioWorker>(*Edit::EditService::Get());
    model_.audio = audio_.get();
    scenes_ = std::make_unique<SceneSource>(*Edit::EditService::Get(), *video_, audio_.get());
    if (Cache::CacheService* caches = Cache::CacheService::Get())
        caches->setSceneSource(scenes_.get());
    frameCopy_ = std::make_unique<FrameImageCopy>(*video_);
    Edit::setFrameImageAccess(frameCopy_.get());
    player_ = std::make_unique<MoviePlayer>(*video_, *audio_, *Edit::EditService::Get(), settings.stateFile(),
                                            Media::XAudio2Service::Get());
    // An access that is already installed stays, and the player is then reachable only through
    // player().
    if (Edit::getPlaybackAccess() == nullptr)
        Edit::setPlaybackAccess(player_.get());
}

RenderService::~RenderService() {
    // Compared first so that another owner's access is left in place.
    if (Edit::getPlaybackAccess() == player_.get())
        Edit::setPlaybackAccess(nullptr);
    player_->stop(false);
    player_.reset();
    Edit::setFrameImageAccess(nullptr);
    if (Cache::CacheService* caches = Cache::CacheService::Get())
        caches->setSceneSource(nullptr);
    video_.reset();
    model_.video = nullptr;
    model_.audio = nullptr;
    audio_.reset();
    scenes_.reset();
    // Withdrawn last, so the model stays installed until both workers are destroyed.
    setRenderModel(nullptr);
}

} // namespace Render
