#pragma once

// The waveform cache: one waveform summary per file and track, built on its own worker from the audio
// cache's one-second blocks, for the timeline to draw under audio objects.
//
// getWaveform belongs to the main thread and never waits: it gives the cached waveform or queues a
// build (none while two are queued) and gives empty; a finished build posts WaveformUpdate, whose
// listeners redraw and so ask again. A build stops, storing nothing, when playback or an export runs,
// when the cache is being cleared or closed.

#include "core/app/EventService.h"
#include "media/audio/WaveformBuffer.h"
#include "media/cache/AudioCache.h"
#include "media/cache/CacheKey.h"
#include "media/cache/InputFile.h"
#include "media/cache/MediaCache.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace Cache {

class WaveformCache : public MediaCache<Media::WaveformBuffer>, private Event::EventInstance {
public:
    static constexpr int32_t kQueueBound = 2;
    static constexpr int32_t kDefaultMegabytes = 64;
    // Blocks of one second a waveform may have at most (its point count fits 32 bits).
    static constexpr int64_t kMaxBlocks = INT32_MAX / Media::WaveformBuffer::kPointsPerBlock;

    // Loads "WaveformCacheSize" of the state file's "Cache" section and saves it when destroyed. When
    // the event service exists, follows the previews' playback through its PlayState event.
    WaveformCache(Cache::FileSource* input, AudioCache* audio, std::shared_ptr<System::IniFile> stateFile);
    // Stops the worker before the members its builds read go.
    ~WaveformCache();

    // Main thread. The cached waveform, else empty after queueing a build when fewer than two wait.
    std::shared_ptr<Media::WaveformBuffer> getWaveform(const std::string& path, int32_t track);
    // The same for a key its caller keeps ({the track's path, 0}): asking for a cached waveform
    // allocates nothing.
    std::shared_ptr<Media::WaveformBuffer> getWaveform(const WaveformCacheKey& key);

    // The loader, on the worker.
    void buildWaveform(const WaveformCacheKey& key);
    bool shouldAbort();

    // Any thread: playback of preview 1 or 2, and an export, stop builds while they run.
    void setPlaying(int32_t preview, bool playing);
    void setExporting(bool exporting) { exporting_.store(exporting); }

    // Lets the queued builds end early, then drops every waveform.
    void clear();
    // Shut-down: marks the cache as closing and stops its worker, so that a running build ends at its
    // next check.
    void close();

    // Bytes per second of audio.
    static constexpr uint64_t kBytesPerBlock = 256;

private:
    Cache::FileSource* input_;
    AudioCache* audio_;
    std::atomic<bool> abort_{false};
    std::atomic<uint32_t> playing_{0}; // one bit per preview
    std::atomic<bool> exporting_{false};
};

} // namespace Cache
