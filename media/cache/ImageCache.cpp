#include "media/cache/ImageCache.h"

#include <algorithm>

namespace Cache {

ImageCache::ImageCache(Cache::FileSource* input, std::shared_ptr<System::IniFile> stateFile)
    : MediaCache(std::move(stateFile), "ImageCacheSize", kDefaultMegabytes, kQueueBound, kWorkers),
      input_(input) {
    cache_.setKeyLoader([this](const ImageCacheKey& key) { loadFrame(key); });
}

ImageCache::~ImageCache() {
    cache_.stop();
}

uint64_t ImageCache::imageSize(const Media::ImageBuffer& image) {
    return uint64_t{image.height} * image.pitch;
}

ImageCache::Frame& ImageCache::scratchFrame() {
    thread_local Frame frame;
    return frame;
}

const ImageCache::Frame& ImageCache::stillKey(const std::string& path) {
    Frame& frame = scratchFrame();
    frame.key.path.assign(path);
    frame.key.index = 0;
    frame.scene = false;
    return frame;
}

std::shared_ptr<Media::ImageBuffer> ImageCache::getStillImage(const std::string& path) {
    const ImageCacheKey& key = stillKey(path).key;
    return cache_.getByKey(key);
}

void ImageCache::preLoadImage(const std::string& path) {
    const ImageCacheKey& key = stillKey(path).key;
    cache_.preLoadByKey(key);
}

void ImageCache::loadFrame(const ImageCacheKey& key) {
    if (input_ == nullptr)
        return;
    auto file = input_->getFile(key.path, Cache::FileSource::Video);
    if (!file)
        return;
    if (auto image = file->readVideo(key.index))
        cache_.put(key, image, imageSize(*image));
}

void ImageCache::clearSceneImages() {
    // A load asked for before the switch would otherwise store its frame after the removal.
    cache_.dropQueuedLoads();
    cache_.removeIf(isSceneSource);
}

const ImageCache::Frame* ImageCache::frameKey(const std::string& path, int32_t track, double time) {
    Frame& frame = scratchFrame();
    frame.scene = !path.empty() && path[0] == '*';
    Cache::FileSource::MakeMultiTrackFileName(path, track, frame.key.path);
    if (frame.scene) {
        SceneSource* scenes = scenes_.load();
        const int32_t index = getSceneIndexOfPath(frame.key.path);
        if (scenes == nullptr || index == 0)
            return nullptr;
        const auto scene = scenes->findScene(index);
        if (!scene)
            return nullptr;
        const double scale = scene->videoScale != 0 ? scene->videoScale : 1;
        const int64_t number = roundHalfAway(scene->videoRate * time / scale);
        frame.key.index = static_cast<int32_t>(std::clamp<int64_t>(number, 0, std::max(scene->lastFrame, 0)));
        return &frame;
    }
    if (input_ == nullptr)
        return nullptr;
    auto file = input_->getFile(frame.key.path, Cache::FileSource::Video);
    if (!file)
        return nullptr;
    frame.key.index = file->timeToFrame(time);
    return &frame;
}

std::shared_ptr<Media::ImageBuffer> ImageCache::getImage(const std::string& path, int32_t track,
                                                         double time) {
    const Frame* frame = frameKey(path, track, time);
    if (frame == nullptr)
        return nullptr;
    // A scene frame nobody asked to render gives empty at once, and registers nothing: a later pre-load
    // must not wait for a render that was never requested.
    if (frame->scene)
        return cache_.waitFor(frame->key);
    return cache_.getByKey(frame->key);
}

void ImageCache::preLoad(const std::string& path, int32_t track, double time) {
    const Frame* frame = frameKey(path, track, time);
    if (frame == nullptr)
        return;
    const ImageCacheKey& key = frame->key;
    if (!frame->scene) {
        cache_.preLoadByKey(key);
        return;
    }
    SceneSource* scenes = scenes_.load();
    const int32_t sceneIndex = getSceneIndexOfPath(key.path);
    // Inside a render of the scene its pending frame may be the one being made: waiting for it would
    // never end. The request goes on to the render, which refuses it and so ends the waits.
    if (scenes != nullptr && scenes->isRenderingScene(sceneIndex) ? cache_.contains(key)
                                                                  : cache_.get(key, nullptr) != nullptr)
        return;
    requestSceneValue<Store, Media::ImageBuffer>(
        cache_, key, [](const Media::ImageBuffer& image) { return imageSize(image); },
        [&](SceneSource::ImageCompletion completion) {
            scenes->createSceneImage(sceneIndex, key.index, std::move(completion));
        });
}

} // namespace Cache
