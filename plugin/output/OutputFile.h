#pragma once

// One export: the output path, the frame range and the matching sample range of the current scene,
// the abort flag and the progress counters, and the fetches of rendered frames and sound for the
// writers. A fetch asks one of the output service's two pre-load caches; a miss makes the cache's
// worker request a one-shot render from the video or audio render worker, whose callback converts the
// result into the writer's format and puts it into the cache.
//
// Threads: constructed on the main thread; save and the fetches run on the output worker. abort and
// the progress counters are written and read across threads. releaseFetches may run on any thread.
// Ownership: the file is shared between the service and the worker task; the caches and the render
// workers belong to others and outlive every export.

#include "core/PreLoadCache.h"
#include "media/audio/AudioBuffer.h"
#include "media/image/ImageBuffer.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Edit {
class Scene;
}

namespace Render {
class RenderVideoWorker;
class RenderAudioWorker;
} // namespace Render

namespace Plugin {

using VideoFrameCache = System::PreLoadCache<int32_t, Media::ImageBuffer>;
using AudioFrameCache = System::PreLoadCache<int32_t, Media::RawAudioBuffer>;

// Audio formats of the fetches: WAVE format tags, always two channels.
inline constexpr uint32_t kAudioFormatPcm = 1;
inline constexpr uint32_t kAudioFormatFloat = 3;

// Where the video cache's loaders read frames back: a lane per worker of the cache, each with a
// buffer that the render worker's object thread converts one frame into on the GPU. The object thread
// then goes on with the next frame while the loader reads this one back on its own thread, so that
// with several loaders the renders run back to back and the read-backs beside them.
// Threads: a lane is used by its loader and, during one hand-over, by the object thread. Ownership:
// whoever owns the cache makes this before the cache and releases it after the cache has stopped.
class VideoReadBack {
public:
    struct Lane;
    explicit VideoReadBack(int32_t lanes);
    ~VideoReadBack();
    VideoReadBack(const VideoReadBack&) = delete;
    VideoReadBack& operator=(const VideoReadBack&) = delete;

    int32_t size() const { return static_cast<int32_t>(lanes_.size()); }
    Lane& lane(int32_t index) { return *lanes_[static_cast<std::size_t>(index)]; }

private:
    std::vector<std::unique_ptr<Lane>> lanes_;
};

// Where an export's frames and sound come from. Without `readBack`, each frame is read back in the
// render worker's callback and the cache's loads wait for one render at a time.
struct OutputSources {
    Render::RenderVideoWorker* video = nullptr;
    Render::RenderAudioWorker* audio = nullptr;
    VideoFrameCache* videoCache = nullptr;
    AudioFrameCache* audioCache = nullptr;
    VideoReadBack* readBack = nullptr;
};

// The scene values an export reads, copied when it starts (edits are refused while it runs).
struct OutputScene {
    int32_t index = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t rate = 0;
    int32_t scale = 0;
    int32_t audioRate = 0;
    int32_t lastFrame = 0;
    int32_t cursorFrame = 0;
    int32_t selectStart = -1;
    int32_t selectEnd = -1;

    static OutputScene from(const Edit::Scene& scene);
};

// The frame range of an export: the selection with its ends ordered and clamped to the scene when it
// has one (both ends >= 0), else the whole scene.
struct FrameRange {
    int32_t start = 0;
    int32_t count = 0;
};
FrameRange exportRange(const OutputScene& scene);

class OutputFile {
public:
    // Cache sizes are counts of 1 to this many entries: a plug-in may hand over any number.
    static constexpr int32_t kMaxBufferSize = 64;

    // Empties the caches, installs this export's loaders and computes the ranges. Main thread.
    OutputFile(std::string fileName, bool notifyOnComplete, const OutputScene& scene,
               const OutputSources& sources);
    virtual ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // The writer's export; false or an exception is a failure.
    virtual bool save() = 0;

    // The frame (clamped to the scene) in `format`, the scene's size; empty when the render gave
    // nothing or the fetches were released.
    std::shared_ptr<Media::ImageBuffer> getVideoFrame(int32_t frame, uint32_t format, bool straightAlpha);
    // The frame's sound, S(frame + 1) - S(frame) sample frames from S(frame); empty as above.
    std::shared_ptr<Media::RawAudioBuffer> getAudioFrame(int32_t frame, uint32_t format);
    // `count` sample frames from `first`: samples before 0 are silence, the result ends at the scene's
    // end, and a frame whose sound could not be had is silence.
    void readAudio(Media::RawAudioBuffer& out, int64_t first, uint32_t count, uint32_t format);

    void setVideoBufferSize(int32_t n);
    void setAudioBufferSize(int32_t n);

    // Wakes every fetch waiting for a render with an empty result; later fetches return empty at once.
    // For a cancel while a render hangs. Any thread.
    void releaseFetches();
    bool fetchesReleased() const;

    void setProgress(int32_t current, int32_t total) {
        progress.current.store(current);
        progress.total.store(total);
    }

    const std::string fileName;
    const OutputScene scene;
    int32_t startFrame = 0;
    int32_t frameCount = 0;
    int64_t audioStart = 0;
    int64_t audioLength = 0;
    std::atomic<bool> abort{false};
    const bool notifyOnComplete;
    struct Progress {
        std::atomic<int32_t> current{0};
        std::atomic<int32_t> total{0};
        std::atomic<uint64_t> startTick{0};
    } progress;
    int32_t lastFrame = 0;
    int32_t videoBufferSize = 1;
    int32_t audioBufferSize = 1;
    // Nanoseconds the fetches spent waiting for renders: the export's time less this is the writer's.
    // Output worker only.
    int64_t fetchWaitNs = 0;

    // The first sample frame of `frame` in this export's scene.
    int64_t samplePosition(int64_t frame) const;

private:
    struct FetchState;
    // The frame from `cache` after asking for it and the next bufferSize / 2, with `waiting` set while
    // the fetch waits.
    template <class Cache>
    auto fetch(Cache& cache, int32_t frame, int32_t bufferSize, std::atomic<int32_t>& waiting);

    OutputSources sources_;
    // The format (and straight alpha) of the last fetch, -1 before the first. Output worker only.
    int64_t videoForm_ = -1;
    int64_t audioForm_ = -1;
    // Shared with the loaders and render callbacks, which may outlive the file when a render hangs.
    std::shared_ptr<FetchState> state_;
};

} // namespace Plugin
