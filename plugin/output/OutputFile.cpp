#include "plugin/output/OutputFile.h"

#include "edit/model/Scene.h"
#include "media/gpu/GpuBuffer.h"
#include "render/RenderAudioWorker.h"
#include "render/RenderVideoWorker.h"

#include "media/gpu/Direct3DService.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

namespace Plugin {

namespace {

// The key of the lanes' markers on the render worker's frame thread: no request uses it, so removing
// the requests of a type never drops one.
constexpr int32_t kMarkerKey = -2;

} // namespace

struct VideoReadBack::Lane {
    // Set by the loader before it asks for a frame.
    uint32_t format = 0;
    bool straightAlpha = false;
    VideoFrameCache* cache = nullptr;

    // The object thread's side: the frame converted into `slot`, or read back and cached at once in a
    // format the GPU does not make. The loader reads `converted` after the request's marker has run.
    void handOver(int32_t done, Media::RenderBuffer& buffer) {
        if (Media::RenderBuffer::convertsOnGpu(format)) {
            if (!slot || slot->getFormat() != format)
                slot = std::make_unique<Media::RenderBuffer>(format, Media::SampleDesc{1, 0});
            buffer.convertInto(*slot);
            frame = done;
            converted = true;
            return;
        }
        std::shared_ptr<Media::ImageBuffer> image = buffer.convertToImageBuffer(format, straightAlpha);
        if (image)
            cache->put(done, std::move(image), 1);
    }

    // Queues the marker that ends the request just queued; returns its ticket.
    uint64_t postMarker(Worker::WorkerThread& thread) {
        uint64_t ticket;
        {
            std::lock_guard lock(mutex);
            ticket = ++posted;
        }
        // Two words: queued without allocating.
        if (!thread.postTask(kMarkerKey, [lane = this, ticket] { lane->end(ticket); }))
            end(ticket);
        return ticket;
    }
    void end(uint64_t ticket) {
        std::lock_guard lock(mutex);
        ended = std::max(ended, ticket);
        changed.notify_all();
    }
    // Until the marker has run; false when the thread stopped first (its queue is dropped unrun).
    bool waitFor(uint64_t ticket, const Worker::WorkerThread& thread) {
        std::unique_lock lock(mutex);
        while (ended < ticket) {
            if (!thread.isRunning())
                return false;
            changed.wait_for(lock, std::chrono::milliseconds(100));
        }
        return true;
    }

    // The loader's side: the converted frame read back into the cache.
    void readBack() {
        if (!converted)
            return;
        converted = false;
        // The conversion ran on the object thread's context: its fence is waited for on the CPU, so
        // that no driver reads the buffer before the blit has written it.
        if (const std::shared_ptr<Media::GpuFence>& fence = slot->writeMark().fence;
            fence && *fence && Media::Direct3DService::Get() != nullptr) {
            while (!Media::Direct3DService::Get()->waitFenceOnCpu(*fence, 1000000000ull)) {
            }
        }
        std::shared_ptr<Media::ImageBuffer> image = slot->createImageBuffer();
        if (image)
            cache->put(frame, std::move(image), 1);
    }

    std::mutex mutex;
    std::condition_variable changed;
    uint64_t posted = 0;
    uint64_t ended = 0;
    std::unique_ptr<Media::RenderBuffer> slot;
    int32_t frame = 0;
    bool converted = false;
};

VideoReadBack::VideoReadBack(int32_t lanes) {
    for (int32_t i = 0; i < std::max(lanes, 1); ++i)
        lanes_.push_back(std::make_unique<Lane>());
}

VideoReadBack::~VideoReadBack() = default;

OutputScene OutputScene::from(const Edit::Scene& scene) {
    OutputScene out;
    out.index = scene.index;
    out.width = scene.videoWidth;
    out.height = scene.videoHeight;
    out.rate = scene.videoRate;
    out.scale = scene.videoScale;
    out.audioRate = scene.audioRate;
    out.lastFrame = std::max(scene.lastFrame, 0);
    out.cursorFrame = scene.cursorFrame;
    out.selectStart = scene.selectFrameStart;
    out.selectEnd = scene.selectFrameEnd;
    return out;
}

FrameRange exportRange(const OutputScene& scene) {
    const int32_t last = std::max(scene.lastFrame, 0);
    if (scene.selectStart < 0 || scene.selectEnd < 0)
        return {0, last + 1};
    int32_t start = std::clamp(scene.selectStart, 0, last);
    int32_t end = std::clamp(scene.selectEnd, 0, last);
    // A selection dragged backwards.
    if (start > end)
        std::swap(start, end);
    return {start, end - start + 1};
}

// What the loaders and render callbacks of one export share with it.
struct OutputFile::FetchState {
    std::atomic<uint32_t> videoFormat{Media::PixelFormat::B8G8R8X8_UNORM};
    std::atomic<bool> straightAlpha{false};
    std::atomic<uint32_t> audioFormat{kAudioFormatPcm};
    std::atomic<bool> released{false};
    // The frames a fetch waits for now, -1 for none: a release ends those waits.
    std::atomic<int32_t> videoWaiting{-1};
    std::atomic<int32_t> audioWaiting{-1};
    int32_t sceneIndex = 0;
    OutputSources sources;
    // A request and its lane's marker are queued together, so that the marker ends that request alone.
    std::mutex postMutex;

    // The read-back lane of the calling loader, or null (no lanes, or not a worker of the cache).
    VideoReadBack::Lane* laneOfThisThread() {
        if (sources.readBack == nullptr || sources.videoCache == nullptr)
            return nullptr;
        const int32_t lanes = std::min(sources.readBack->size(), sources.videoCache->workerCount());
        for (int32_t i = 0; i < lanes; ++i) {
            if (sources.videoCache->worker(i).isWorkerThread())
                return &sources.readBack->lane(i);
        }
        return nullptr;
    }

    // One frame through a lane: the request and its marker queued, the marker awaited, the converted
    // frame read back here while the render worker goes on with the next loader's frame.
    void loadThroughLane(VideoReadBack::Lane& lane, int32_t frame) {
        Render::RenderVideoWorker& worker = *sources.video;
        lane.format = videoFormat.load();
        lane.straightAlpha = straightAlpha.load();
        lane.cache = sources.videoCache;
        lane.converted = false;
        uint64_t ticket;
        {
            std::lock_guard order(postMutex);
            worker.requestRenderingFrame(Render::OneShot, sceneIndex, frame,
                                         [at = &lane](int32_t done, Media::RenderBuffer& buffer,
                                                      Anchor::AnchorList*) { at->handOver(done, buffer); });
            ticket = lane.postMarker(worker.frameThread());
        }
        if (lane.waitFor(ticket, worker.frameThread()))
            lane.readBack();
    }

    // Sound blocks handed out before; one nobody holds any more is filled again.
    std::mutex poolMutex;
    std::vector<std::shared_ptr<Media::RawAudioBuffer>> audioPool;

    std::shared_ptr<Media::RawAudioBuffer> takeAudioBuffer() {
        std::lock_guard lock(poolMutex);
        for (const auto& buffer : audioPool) {
            if (buffer.use_count() == 1)
                return buffer;
        }
        audioPool.push_back(std::make_shared<Media::RawAudioBuffer>());
        return audioPool.back();
    }
};

namespace {

uint32_t audioBits(uint32_t format) {
    return format == kAudioFormatPcm ? 16 : 32;
}

// The loads a fetch may have pending at once: the frame, the next buffer size / 2, and its own wait.
constexpr std::size_t kMostPending = OutputFile::kMaxBufferSize / 2 + 2;

int32_t boundedBufferSize(int32_t n) {
    return std::clamp(n, 1, OutputFile::kMaxBufferSize);
}

} // namespace

OutputFile::OutputFile(std::string fileName, bool notifyOnComplete, const OutputScene& scene,
                       const OutputSources& sources)
    : fileName(std::move(fileName)), scene(scene), notifyOnComplete(notifyOnComplete), sources_(sources),
      state_(std::make_shared<FetchState>()) {
    lastFrame = std::max(scene.lastFrame, 0);
    state_->sceneIndex = scene.index;
    state_->sources = sources;

    // Nothing of an earlier export is reused; the loaders below serve this one.
    std::weak_ptr<FetchState> weak = state_;
    if (sources_.videoCache != nullptr) {
        sources_.videoCache->clear();
        sources_.videoCache->setLimit(1);
        sources_.videoCache->reserveLoads(kMostPending);
        sources_.videoCache->setKeyLoader([weak](const int32_t& frame) {
            const std::shared_ptr<FetchState> state = weak.lock();
            if (!state || state->released.load() || state->sources.video == nullptr)
                return;
            if (VideoReadBack::Lane* lane = state->laneOfThisThread()) {
                state->loadThroughLane(*lane, frame);
                return;
            }
            Render::RenderVideoWorker& worker = *state->sources.video;
            // The loader holds the state until the flush below, which the callback runs before: one
            // plain pointer, so that a request allocates nothing.
            worker.requestRenderingFrame(
                Render::OneShot, state->sceneIndex, frame,
                [raw = state.get()](int32_t done, Media::RenderBuffer& buffer, Anchor::AnchorList*) {
                    std::shared_ptr<Media::ImageBuffer> image =
                        buffer.convertToImageBuffer(raw->videoFormat.load(), raw->straightAlpha.load());
                    if (image)
                        raw->sources.videoCache->put(done, std::move(image), 1);
                });
            // The worker calls back before its frame task ends.
            worker.frameThread().flush();
        });
    }
    if (sources_.audioCache != nullptr) {
        sources_.audioCache->clear();
        sources_.audioCache->setLimit(1);
        sources_.audioCache->reserveLoads(kMostPending);
        sources_.audioCache->setKeyLoader([weak](const int32_t& frame) {
            const std::shared_ptr<FetchState> state = weak.lock();
            if (!state || state->released.load() || state->sources.audio == nullptr)
                return;
            Render::RenderAudioWorker& worker = *state->sources.audio;
            worker.requestRenderingFrame(Render::OneShot, state->sceneIndex, frame,
                                         [state = state.get()](int32_t done, Media::AudioBuffer& buffer) {
                                             std::shared_ptr<Media::RawAudioBuffer> raw =
                                                 state->takeAudioBuffer();
                                             raw->format = state->audioFormat.load();
                                             raw->bits = audioBits(raw->format);
                                             raw->channels = 2;
                                             buffer.convertTo(*raw);
                                             state->sources.audioCache->put(done, std::move(raw), 1);
                                         });
            worker.frameThread().flush();
        });
    }

    const FrameRange range = exportRange(scene);
    startFrame = range.start;
    frameCount = range.count;
    audioStart = samplePosition(startFrame);
    audioLength = samplePosition(frameCount);
}

OutputFile::~OutputFile() {
    // Loads still running find the state gone and store nothing more.
    state_->released.store(true);
}

int64_t OutputFile::samplePosition(int64_t frame) const {
    return Render::getSamplePosition(scene.audioRate, scene.rate, scene.scale, frame);
}

template <class Cache>
auto OutputFile::fetch(Cache& cache, int32_t frame, int32_t bufferSize, std::atomic<int32_t>& waiting) {
    const auto began = std::chrono::steady_clock::now();
    const int32_t f = std::clamp(frame, 0, lastFrame);
    const int32_t last = std::min(lastFrame, std::max(f + bufferSize / 2, 0));
    for (int32_t i = f; i <= last; ++i)
        cache.preLoadByKey(i);
    waiting.store(f);
    decltype(cache.getByKey(f)) value;
    // Checked after `waiting` is set: a release either sees the frame and abandons its load, or is seen
    // here. The wait registers no load of its own, so an abandoned one is not queued again behind a
    // render that hangs; only a load that ended empty before the wait is asked for once more.
    if (!state_->released.load()) {
        value = cache.waitFor(f);
        if (!value && !state_->released.load())
            value = cache.getByKey(f);
    }
    waiting.store(-1);
    fetchWaitNs +=
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - began)
            .count();
    return value;
}

std::shared_ptr<Media::ImageBuffer> OutputFile::getVideoFrame(int32_t frame, uint32_t format,
                                                              bool straightAlpha) {
    if (state_->released.load() || sources_.videoCache == nullptr)
        return nullptr;
    // The cache keeps frames by number alone: frames made in another form are dropped when the form
    // changes, and one such frame that was still being made is asked for once more.
    const int64_t form = int64_t{format} << 1 | (straightAlpha ? 1 : 0);
    if (videoForm_ >= 0 && videoForm_ != form)
        sources_.videoCache->clear();
    videoForm_ = form;
    state_->videoFormat.store(format);
    state_->straightAlpha.store(straightAlpha);
    std::shared_ptr<Media::ImageBuffer> image =
        fetch(*sources_.videoCache, frame, videoBufferSize, state_->videoWaiting);
    if (image != nullptr && image->format != format) {
        sources_.videoCache->clear();
        image = fetch(*sources_.videoCache, frame, videoBufferSize, state_->videoWaiting);
    }
    return image != nullptr && image->format == format ? image : nullptr;
}

std::shared_ptr<Media::RawAudioBuffer> OutputFile::getAudioFrame(int32_t frame, uint32_t format) {
    if (state_->released.load() || sources_.audioCache == nullptr)
        return nullptr;
    if (audioForm_ >= 0 && audioForm_ != int64_t{format})
        sources_.audioCache->clear();
    audioForm_ = format;
    state_->audioFormat.store(format);
    std::shared_ptr<Media::RawAudioBuffer> block =
        fetch(*sources_.audioCache, frame, audioBufferSize, state_->audioWaiting);
    return block != nullptr && block->format == format ? block : nullptr;
}

void OutputFile::readAudio(Media::RawAudioBuffer& out, int64_t first, uint32_t count, uint32_t format) {
    out.format = format;
    out.channels = 2;
    out.bits = audioBits(format);
    out.blockAlign = out.bits / 8 * 2;
    const int64_t sceneEnd = samplePosition(static_cast<int64_t>(lastFrame) + 1);
    const int64_t end = std::min(first + static_cast<int64_t>(count), std::max(sceneEnd, first));
    const auto samples = static_cast<uint32_t>(end - first);
    out.samples = samples;
    out.bytes.allocMemory(static_cast<std::size_t>(samples) * out.blockAlign);
    uint8_t* bytes = out.bytes.data();
    const auto byteAt = [&](int64_t sample) {
        return bytes + static_cast<std::size_t>(sample - first) * out.blockAlign;
    };

    // Before the scene's first sample there is nothing to mix.
    int64_t position = first;
    if (position < 0) {
        const int64_t silent = std::min<int64_t>(end, 0) - first;
        std::memset(bytes, 0, static_cast<std::size_t>(silent) * out.blockAlign);
        position += silent;
    }
    if (position >= end)
        return;
    // The frame holding `position`, settled against the rounding of the sample positions.
    int64_t i = scene.rate > 0 && scene.audioRate > 0
                    ? position * scene.rate / (static_cast<int64_t>(scene.scale) * scene.audioRate)
                    : 0;
    i = std::clamp<int64_t>(i, 0, lastFrame);
    while (i > 0 && samplePosition(i) > position)
        --i;
    while (i < lastFrame && samplePosition(i + 1) <= position)
        ++i;
    while (position < end && i <= lastFrame) {
        const int64_t frameStart = samplePosition(i);
        const int64_t frameEnd = std::min(samplePosition(i + 1), end);
        const int64_t offset = position - frameStart;
        int64_t copied = 0;
        if (std::shared_ptr<Media::RawAudioBuffer> block = getAudioFrame(static_cast<int32_t>(i), format)) {
            if (block->blockAlign == out.blockAlign && offset < block->samples) {
                copied = std::min<int64_t>(frameEnd - position, block->samples - offset);
                std::memcpy(byteAt(position),
                            block->bytes.data() + static_cast<std::size_t>(offset) * out.blockAlign,
                            static_cast<std::size_t>(copied) * out.blockAlign);
            }
        }
        // A frame whose sound is missing or short keeps its place as silence.
        if (position + copied < frameEnd)
            std::memset(byteAt(position + copied), 0,
                        static_cast<std::size_t>(frameEnd - position - copied) * out.blockAlign);
        position = frameEnd;
        ++i;
    }
}

void OutputFile::setVideoBufferSize(int32_t n) {
    videoBufferSize = boundedBufferSize(n);
    if (sources_.videoCache != nullptr)
        sources_.videoCache->setLimit(static_cast<uint64_t>(videoBufferSize));
}

void OutputFile::setAudioBufferSize(int32_t n) {
    audioBufferSize = boundedBufferSize(n);
    if (sources_.audioCache != nullptr)
        sources_.audioCache->setLimit(static_cast<uint64_t>(audioBufferSize));
}

bool OutputFile::fetchesReleased() const {
    return state_->released.load();
}

void OutputFile::releaseFetches() {
    state_->released.store(true);
    // The waiting fetch gets empty at once; the load itself ends when its render does.
    if (const int32_t frame = state_->videoWaiting.load(); frame >= 0 && sources_.videoCache != nullptr)
        sources_.videoCache->abandon(frame);
    if (const int32_t frame = state_->audioWaiting.load(); frame >= 0 && sources_.audioCache != nullptr)
        sources_.audioCache->abandon(frame);
}

} // namespace Plugin
