/*
 * Ties the media caches together and publishes their shared scratch records and the media
 * generation. Building a service publishes its scratch records first, then builds the caches, then
 * moves the generation on; the accessors read the published pointers without a lock. Clearing
 * empties the caches before the generation changes, so a reader that sees the new number comes
 * after the clearing.
 */
#include "media/cache/CacheService.h"

#include "core/app/SettingService.h"
#include "media/cache/ModelLoaderObj.h"

#include <atomic>
#include <cstdint>

namespace Cache {

namespace {

std::atomic<FrameScratch*> publishedInputFrame{nullptr};
std::atomic<AudioScratch*> publishedInputAudio{nullptr};
std::atomic<FrameScratch*> publishedOutputFrame{nullptr};
std::atomic<OutputAudioScratch*> publishedOutputAudio{nullptr};
std::atomic<int32_t> mediaGeneration{0};

// Takes the slot only while it is null, so with two services alive the first one's record stays
// published.
template <class T> void publish(std::atomic<T*>& slot, T* record) {
    T* none = nullptr;
    slot.compare_exchange_strong(none, record);
}
// Clears the slot only if it still holds this record; a service whose publish lost must not remove
// the other's pointer.
template <class T> void unpublish(std::atomic<T*>& slot, T* record) {
    T* expected = record;
    slot.compare_exchange_strong(expected, nullptr);
}

} // namespace

FrameScratch* inputFrameScratch() {
    return publishedInputFrame.load();
}
AudioScratch* inputAudioScratch() {
    return publishedInputAudio.load();
}
FrameScratch* outputFrameScratch() {
    return publishedOutputFrame.load();
}
OutputAudioScratch* outputAudioScratch() {
    return publishedOutputAudio.load();
}

CacheService::Scratch::Scratch() {
    publish(publishedInputFrame, &inputFrame);
    publish(publishedInputAudio, &inputAudio);
    publish(publishedOutputFrame, &outputFrame);
    publish(publishedOutputAudio, &outputAudio);
}

CacheService::Scratch::~Scratch() {
    unpublish(publishedOutputAudio, &outputAudio);
    unpublish(publishedOutputFrame, &outputFrame);
    unpublish(publishedInputAudio, &inputAudio);
    unpublish(publishedInputFrame, &inputFrame);
}

CacheService::CacheService()
    : CacheService(FileSource::current(), Setting::SettingService::Get()->stateFile()) {}

// The waveform cache is handed the audio cache's address and the VRAM cache the image cache's, so
// both sources must stay declared before their users.
CacheService::CacheService(Cache::FileSource* input, std::shared_ptr<System::IniFile> stateFile)
    : input_(input), imageCache_(input, stateFile), audioCache_(input, stateFile),
      modelCache_(stateFile, input), waveformCache_(input, &audioCache_, stateFile),
      vramCache_(&imageCache_, stateFile) {
    advanceMediaGeneration();
}

void ModelCache::loadModel(const ModelCacheKey& key) {
    // Here "*" marks adjusted coordinates: "*a.obj" loads "a.obj" with adjust set. The model is
    // put under the full key, star included, so the plain and adjusted forms are separate entries.
    const bool adjust = !key.path.empty() && key.path.front() == '*';
    std::shared_ptr<Media::ModelBuffer> model =
        Media::ModelLoaderObj::load(adjust ? key.path.substr(1) : key.path, adjust, input_);
    if (model)
        cache_.put(key, model, model->getSize());
}

CacheService::~CacheService() = default;

void CacheService::setSceneSource(SceneSource* scenes) {
    imageCache_.setSceneSource(scenes);
    audioCache_.setSceneSource(scenes);
}

void CacheService::discardCache() {
    modelCache_.cache().clear();
    vramCache_.clear();
    waveformCache_.clear();
    imageCache_.cache().clear();
    audioCache_.cache().clear();
    if (input_ != nullptr)
        input_->clearFileCache();
    advanceMediaGeneration();
}

void CacheService::clearInputCaches() {
    waveformCache_.clear();
    imageCache_.cache().clear();
    audioCache_.cache().clear();
    advanceMediaGeneration();
}

int32_t CacheService::getMediaGeneration() {
    return mediaGeneration.load(std::memory_order_acquire);
}

void CacheService::advanceMediaGeneration() {
    // A failed exchange reloads current, so each retry counts on from the latest value and
    // concurrent calls each add their own step.
    int32_t current = mediaGeneration.load(std::memory_order_relaxed);
    // Wraps to 0 rather than to a negative number, which readers keep for "never read".
    while (!mediaGeneration.compare_exchange_weak(current, current == INT32_MAX ? 0 : current + 1,
                                                  std::memory_order_acq_rel))
        ;
}

} // namespace Cache
