#pragma once

// The render engine as the rest of the program reaches it: the video and audio render workers, with
// the scene walks of the render contexts and the media caches' scene source installed while it lives.
//
// Threads: created and destroyed on the main thread; the worker's requests from any thread.
// Ownership: one instance, a service of the start-up order after the edit service.

#include "core/app/Singleton.h"
#include "render/FrameImageCopy.h"
#include "render/MoviePlayer.h"
#include "render/RenderAudioWorker.h"
#include "render/RenderVideoWorker.h"
#include "render/SceneRenderModel.h"
#include "render/SceneSource.h"

#include <memory>

namespace Render {

class RenderService : public System::SingletonAccess<RenderService> {
public:
    // Reads "TemporaryImageCacheSize" (system.conf, required) and "ClippingObjectMask" (style.conf)
    // through the settings service; needs the device and the edit service. The movie player comes after
    // both workers and takes the edit service's stop while no other stop is installed.
    RenderService();
    // Stops playback and removes the player, then stops the workers' threads (video first: its frames
    // may wait for sound) before anything they use goes; saves "Render.video" and "Player".
    ~RenderService();
    RenderService(const RenderService&) = delete;
    RenderService& operator=(const RenderService&) = delete;

    RenderVideoWorker& video() { return *video_; }
    RenderAudioWorker& audio() { return *audio_; }
    MoviePlayer& player() { return *player_; }

private:
    SceneRenderModel model_;
    std::unique_ptr<RenderVideoWorker> video_;
    std::unique_ptr<RenderAudioWorker> audio_;
    std::unique_ptr<SceneSource> scenes_;
    std::unique_ptr<FrameImageCopy> frameCopy_;
    std::unique_ptr<MoviePlayer> player_;
};

} // namespace Render
