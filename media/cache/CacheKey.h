#pragma once

// The keys of the media caches, the path forms they use, and the scenes used as sources.
//
// A key is a path and an index (frame, block, or 0). The path is a file, a track of a multi-track file
// (Cache::FileSource::MakeMultiTrackFileName), "*" and a scene index, or ":" and the identifier of
// an effect's work texture.

#include "core/PreLoadCache.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Media {
class AudioBlockBuffer;
class ImageBuffer;
} // namespace Media

namespace Cache {

using ImageCacheKey = System::PreLoadCacheKey;
using AudioCacheKey = System::PreLoadCacheKey;
using ModelCacheKey = System::PreLoadCacheKey;
using WaveformCacheKey = System::PreLoadCacheKey;
using VramCacheKey = System::PreLoadCacheKey;

// "*" and the scene index.
std::string makeSceneFileName(int32_t sceneIndex);
// ":" and the effect's identifier.
std::string makeObjectBufferName(uint64_t identifier);
inline bool isSceneSource(const System::PreLoadCacheKey& key) {
    return !key.path.empty() && key.path[0] == '*';
}
// The number after the leading "*" (blanks and a sign allowed, reading stops at the first other
// character); 0 when there is none, or when the path is no scene path.
int32_t getSceneIndexOfPath(const std::string& path);

// A cache's byte limit for a setting in megabytes; a negative setting counts as 0.
inline uint64_t megabytesToBytes(int32_t megabytes) {
    return megabytes <= 0 ? 0 : static_cast<uint64_t>(megabytes) << 20;
}

// Rounds to the nearest integer, halves away from zero; NaN gives 0 and values beyond +-9e18 are
// clamped there, so that no caller's input is undefined behaviour.
inline int64_t roundHalfAway(double value) {
    constexpr double kLimit = 9.0e18;
    if (std::isnan(value))
        return 0;
    return std::llround(std::clamp(value, -kLimit, kLimit));
}

// What the caches read of a scene of the project.
struct SceneInfo {
    int32_t videoRate = 0;
    int32_t videoScale = 1;
    int32_t lastFrame = 0;
    uint32_t audioRate = 0;
};

// The project's scenes and the render workers, as the caches use them for scene sources. Filled by
// the render side; without one, scene sources give nothing.
class SceneSource {
public:
    using ImageCompletion = std::function<void(std::shared_ptr<Media::ImageBuffer>)>;
    using AudioCompletion = std::function<void(std::shared_ptr<Media::AudioBlockBuffer>)>;

    virtual ~SceneSource() = default;
    // The scene of that index in the current project, or none. Any thread.
    virtual std::optional<SceneInfo> findScene(int32_t sceneIndex) = 0;
    // Renders a frame (an audio block of one second) of the scene on a render worker and calls the
    // completion there, with empty when it could not. May throw; may drop the completion unrun.
    virtual void createSceneImage(int32_t sceneIndex, int32_t frame, ImageCompletion completion) = 0;
    virtual void createSceneAudioBlock(int32_t sceneIndex, int32_t block, AudioCompletion completion) = 0;
    // Whether the calling thread is rendering the scene now, so that a value of it asked for here is
    // the scene shown inside itself, which the render refuses.
    virtual bool isRenderingScene(int32_t sceneIndex) const {
        (void)sceneIndex;
        return false;
    }
};

// Asks for a scene frame or block whose value a render completion hands to `cache`. The key stays
// pending until the completion runs; a request that throws, a completion dropped unrun or one called
// with empty ends the pending key without a value, so that its waiters never wait for ever.
template <class Cache, class Value, class Request>
void requestSceneValue(Cache& cache, const System::PreLoadCacheKey& key, uint64_t (*sizeOf)(const Value&),
                       Request&& request) {
    struct Guard {
        Cache* cache = nullptr;
        System::PreLoadCacheKey key;
        bool done = false;
        ~Guard() {
            if (!done)
                cache->abandon(key);
        }
    };
    auto guard = std::make_shared<Guard>();
    guard->cache = &cache;
    guard->key = key;
    try {
        request([guard, sizeOf](std::shared_ptr<Value> value) {
            guard->done = true;
            if (value)
                guard->cache->put(guard->key, value, sizeOf(*value));
            else
                guard->cache->abandon(guard->key);
        });
    } catch (const std::exception&) {
        // Dropping the guard below ends the pending key.
    }
}

} // namespace Cache
