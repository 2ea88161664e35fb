#pragma once

// The cache service: every media cache of the editor (images and frames, audio blocks, 3D models,
// waveforms, GPU textures) and the four scratch records the media readers and writers share.
//
// Built on the main thread at start-up, after the input service and before the effect service, and
// released right after the effect service; each cache loads its "Cache" setting when built and saves it
// when released. The caches themselves may be used from any thread (see each); clearing belongs to the
// main thread inside an exclusive edit scope, which keeps the render workers out.

#include "core/app/Singleton.h"
#include "media/audio/AudioBuffer.h"
#include "media/cache/AudioCache.h"
#include "media/cache/CacheKey.h"
#include "media/cache/ImageCache.h"
#include "media/cache/InputFile.h"
#include "media/cache/MediaCache.h"
#include "media/cache/VramCache.h"
#include "media/cache/WaveformCache.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace Media {
class ModelBuffer;
}

namespace Cache {

// Loaded 3D models by path ("*" first for adjusted coordinates); the model loader puts them.
class ModelCache : public MediaCache<Media::ModelBuffer> {
public:
    static constexpr int32_t kQueueBound = 16;
    static constexpr int32_t kDefaultMegabytes = 64;

    explicit ModelCache(std::shared_ptr<System::IniFile> stateFile, Cache::FileSource* input = nullptr)
        : MediaCache(std::move(stateFile), "ModelCacheSize", kDefaultMegabytes, kQueueBound), input_(input) {
        cache_.setKeyLoader([this](const ModelCacheKey& key) { loadModel(key); });
    }

    // The key loader (getByKey, preLoadByKey), on the worker: the OBJ file of the key's path, with adjusted
    // coordinates when the path starts with "*"; a model that loads is put with its size.
    void loadModel(const ModelCacheKey& key);

private:
    Cache::FileSource* input_;
};

// The scratch records of the media readers and writers: each published process-wide while its service
// lives (unless another is published already); a user holds the record's mutex while it fills and reads
// it.
struct FrameScratch {
    std::mutex mutex;
    System::AlignedBuffer bytes;
};
struct AudioScratch {
    std::mutex mutex;
    Media::DecodedAudioBlock block;
};
struct OutputAudioScratch {
    std::mutex mutex;
    Media::RawAudioBuffer buffer;
};

FrameScratch* inputFrameScratch();
AudioScratch* inputAudioScratch();
FrameScratch* outputFrameScratch();
OutputAudioScratch* outputAudioScratch();

class CacheService : public System::SingletonAccess<CacheService> {
public:
    static constexpr const char* kSingletonName = "Cache::CacheService";

    // With the settings service's state file and the input service that is up (null: no input files).
    CacheService();
    CacheService(Cache::FileSource* input, std::shared_ptr<System::IniFile> stateFile);
    // Releases in reverse: each cache stops its worker and saves its setting, then the scratch records
    // go and their published pointers are cleared.
    ~CacheService();
    CacheService(const CacheService&) = delete;
    CacheService& operator=(const CacheService&) = delete;

    ImageCache& getImageCache() { return imageCache_; }
    AudioCache& getAudioCache() { return audioCache_; }
    ModelCache& getModelCache() { return modelCache_; }
    WaveformCache& getWaveformCache() { return waveformCache_; }
    VramCache& getVramCache() { return vramCache_; }
    // The input service the caches read from, or null.
    Cache::FileSource* getInputService() const { return input_; }

    // The scenes used as sources (the render side sets it; null: none).
    void setSceneSource(SceneSource* scenes);

    // The discard-cache command: model, VRAM, waveform, image and audio caches, then the input files.
    void discardCache();
    // After input plug-ins change: waveform, image and audio caches.
    void clearInputCaches();
    // The media generation: moves on whenever the caches are discarded or the input settings change, and
    // when a cache service is built, so that what was read of a file is read again. Process-wide (a
    // later service goes on from the last one's), never negative. Any thread.
    static int32_t getMediaGeneration();
    static void advanceMediaGeneration();

private:
    struct Scratch {
        Scratch();
        ~Scratch();
        FrameScratch inputFrame;
        AudioScratch inputAudio;
        FrameScratch outputFrame;
        OutputAudioScratch outputAudio;
    };

    Cache::FileSource* input_;
    Scratch scratch_;
    ImageCache imageCache_;
    AudioCache audioCache_;
    ModelCache modelCache_;
    WaveformCache waveformCache_;
    // Last: its textures go before the image cache it uploads from.
    VramCache vramCache_;
};

// Gives a class the cache service as it was when the class was built.
class CacheInstance {
protected:
    CacheInstance() : cacheService_(CacheService::Get()) {}
    CacheService* cacheService() const { return cacheService_; }

private:
    CacheService* cacheService_;
};

} // namespace Cache
