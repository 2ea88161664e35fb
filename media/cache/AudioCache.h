#pragma once

// The audio cache: source audio decoded in blocks of one second of source samples, and the readers
// that build from them exactly the output samples a caller wants, at the output rate, at any speed,
// forwards or backwards.
//
// Positions are whole numbers in units of 1 / output rate of a source sample, so a long stretch never
// drifts. Per output sample the readers copy (same pace), interpolate linearly between two source
// samples (output slower than the source) or average the source samples the output sample covers
// (output faster). A missing block, or the end of a block shorter than one second, ends the audio:
// the samples done so far stay and the rest is silence.
//
// Threads: getAudioBuffer runs on the audio render threads and waits for the audio worker when a file
// block is not cached; preLoad never waits for a load (it may wait for a scene block already being
// rendered, so the thread rendering the scene must not call it). The buffers returned belong to the
// caller.

#include "media/audio/AudioBuffer.h"
#include "media/cache/CacheKey.h"
#include "media/cache/InputFile.h"
#include "media/cache/MediaCache.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace Cache {

// An output position: the index of the first wanted output sample at the output rate.
struct AudioPosition {
    int64_t sample = 0;
    uint32_t rate = 0;
};

// An output position mapped onto the source.
struct AudioBlockPosition {
    int32_t block = 0;       // block of the first source sample
    uint32_t sourceRate = 0; // source samples per second, and per block
    int32_t sample = 0;      // the first source sample within its block
    int32_t fraction = 0;    // how far past it, in units of 1 / rate of a source sample
    uint32_t rate = 0;       // the output rate
    uint32_t step = 0;       // the move per output sample, in the same units
    bool reverse = false;    // speed < 0

    bool operator==(const AudioBlockPosition&) const = default;
};

class AudioCache : public MediaCache<Media::AudioBlockBuffer> {
public:
    static constexpr int32_t kQueueBound = 16;
    static constexpr int32_t kDefaultMegabytes = 64;

    // Loads "AudioCacheSize" of the state file's "Cache" section and saves it when destroyed.
    AudioCache(Cache::FileSource* input, std::shared_ptr<System::IniFile> stateFile);
    // Stops the worker before the members its loads read go.
    ~AudioCache();

    // The scenes used as sources; null (the default) makes every scene path a source without audio.
    void setSceneSource(SceneSource* scenes) { scenes_.store(scenes); }

    // The source rate of a key path: a scene's audio rate, or the audio rate of the file; 0 for none.
    uint32_t getSampleRate(const std::string& keyPath);

    // Where output sample `sample` at `rate` lies in a source of `sourceRate`, `offset` seconds of
    // source time later, at `speed` source seconds per output second.
    static AudioBlockPosition mapPosition(int64_t sample, uint32_t rate, uint32_t sourceRate, double offset,
                                          double speed);

    // A new two-channel buffer of `count` output samples, or none when the source has no sample rate
    // (or the output rate is 0). Waits for the blocks it needs. Throws "invalid track index" for a
    // track above 50.
    std::unique_ptr<Media::AudioBuffer> getAudioBuffer(const std::string& path, int32_t track,
                                                       AudioPosition position, uint32_t count, double offset,
                                                       double speed);
    // The same into a buffer the caller keeps: once it is large enough nothing is allocated. False
    // (the buffer unchanged) when the source has no sample rate.
    bool getAudioBuffer(Media::AudioBuffer& output, const std::string& path, int32_t track,
                        AudioPosition position, uint32_t count, double offset, double speed);

    // Asks for every block the same getAudioBuffer would read: file blocks load on the worker, scene
    // blocks are rendered. Never waits for a load.
    void preLoad(const std::string& path, int32_t track, AudioPosition position, uint32_t count,
                 double offset, double speed);

    // The loader, on the audio worker: reads the key's block from its file and stores it.
    void loadBlock(const AudioCacheKey& key);
    // Drops the queued pre-loads, waits for the load under way, then drops every scene block. Not on
    // the cache's worker.
    void clearSceneAudio();

    // The readers: fill all of `output` (allocated by the caller) from `keyPath`'s blocks.
    void copyBlocks(Media::AudioBuffer& output, const std::string& keyPath,
                    const AudioBlockPosition& position);
    void interpolateBlocks(Media::AudioBuffer& output, const std::string& keyPath,
                           const AudioBlockPosition& position);
    void averageBlocks(Media::AudioBuffer& output, const std::string& keyPath,
                       const AudioBlockPosition& position);

    // The block's size in the cache: channels x length x 4 bytes.
    static uint64_t blockSize(const Media::AudioBlockBuffer& block);

    // A block of a key path: cached, or loaded (a file) or awaited (a scene block being rendered).
    std::shared_ptr<Media::AudioBlockBuffer> getBlock(const std::string& keyPath, int32_t block);

private:
    // The calling thread's reused key of (keyPath, block), and the key path of a track.
    static AudioCacheKey& scratchKey(const std::string& keyPath, int32_t block);
    static const std::string& trackPath(const std::string& path, int32_t track);

    Cache::FileSource* input_;
    std::atomic<SceneSource*> scenes_{nullptr};
};

} // namespace Cache
