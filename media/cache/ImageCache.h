#pragma once

// The image cache: decoded video frames and still images by path and frame, loaded on its own workers
// from the input files, and frames of scenes used as sources, rendered by the video render worker.
// Different files load at once on up to kWorkers workers; one file's frames load in order on one, so
// that its decoder reads forwards.
//
// Threads: any. getStillImage and getImage wait for the load (a scene frame only when it is being
// rendered); the pre-loads never wait for a load. Images are shared and read-only once cached.

#include "media/cache/CacheKey.h"
#include "media/cache/InputFile.h"
#include "media/cache/MediaCache.h"
#include "media/image/ImageBuffer.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace Cache {

class ImageCache : public MediaCache<Media::ImageBuffer> {
public:
    static constexpr int32_t kQueueBound = 16;
    static constexpr int32_t kDefaultMegabytes = 768;
    static constexpr int32_t kWorkers = 4;

    // Loads "ImageCacheSize" of the state file's "Cache" section and saves it when destroyed.
    ImageCache(Cache::FileSource* input, std::shared_ptr<System::IniFile> stateFile);
    // Stops the workers before the members their loads read go.
    ~ImageCache();

    void setSceneSource(SceneSource* scenes) { scenes_.store(scenes); }

    // Frame 0 of the path's video (an image file), or empty.
    std::shared_ptr<Media::ImageBuffer> getStillImage(const std::string& path);
    void preLoadImage(const std::string& path);

    // The frame of the path (or scene) at `time` seconds, or empty. A scene frame is only given when
    // cached or being rendered: preLoad asks for its render first. Throws "invalid track index" for a
    // track above 50.
    std::shared_ptr<Media::ImageBuffer> getImage(const std::string& path, int32_t track, double time);
    void preLoad(const std::string& path, int32_t track, double time);

    // The loader, on a worker: reads the key's frame from its file and stores it.
    void loadFrame(const ImageCacheKey& key);
    // Drops the queued pre-loads, waits for the loads under way, then drops every scene frame. Not on
    // a worker of the cache.
    void clearSceneImages();

    // height x pitch bytes.
    static uint64_t imageSize(const Media::ImageBuffer& image);

private:
    struct Frame {
        ImageCacheKey key;
        bool scene = false;
    };
    // The key of the frame at `time`, in the calling thread's scratch frame (reused, so that a hit
    // allocates nothing); null for a missing scene or file.
    const Frame* frameKey(const std::string& path, int32_t track, double time);
    // The calling thread's scratch frame holding the key (path, 0).
    static const Frame& stillKey(const std::string& path);
    static Frame& scratchFrame();

    Cache::FileSource* input_;
    std::atomic<SceneSource*> scenes_{nullptr};
};

} // namespace Cache
