#include "media/cache/WaveformCache.h"

#include "core/thread/MainThread.h"

#include <cmath>

namespace Cache {

WaveformCache::WaveformCache(Cache::FileSource* input, AudioCache* audio,
                             std::shared_ptr<System::IniFile> stateFile)
    : MediaCache(std::move(stateFile), "WaveformCacheSize", kDefaultMegabytes, kQueueBound), input_(input),
      audio_(audio) {
    if (Event::EventService* events = eventService())
        addListener(events->playState, [this](int preview, bool playing) { setPlaying(preview, playing); });
}

WaveformCache::~WaveformCache() {
    close();
}

void WaveformCache::setPlaying(int32_t preview, bool playing) {
    const uint32_t bit = 1u << (static_cast<uint32_t>(preview) & 31);
    if (playing)
        playing_.fetch_or(bit);
    else
        playing_.fetch_and(~bit);
}

bool WaveformCache::shouldAbort() {
    return !cache_.worker().isRunning() || abort_.load() || exporting_.load() || playing_.load() != 0;
}

std::shared_ptr<Media::WaveformBuffer> WaveformCache::getWaveform(const std::string& path, int32_t track) {
    return getWaveform(WaveformCacheKey{Cache::FileSource::MakeMultiTrackFileName(path, track), 0});
}

std::shared_ptr<Media::WaveformBuffer> WaveformCache::getWaveform(const WaveformCacheKey& key) {
    if (auto waveform = cache_.find(key))
        return waveform;
    // Free units of the bound are the room left in the queue; only this thread posts, so the room
    // cannot vanish before the post and the main thread never blocks on a full queue.
    if (cache_.worker().queueBound().count() > 0)
        cache_.preLoad(key, [this, key] { buildWaveform(key); });
    return nullptr;
}

void WaveformCache::buildWaveform(const WaveformCacheKey& key) {
    if (shouldAbort() || input_ == nullptr || audio_ == nullptr)
        return;
    auto file = input_->getFile(key.path, Cache::FileSource::Audio);
    if (!file || shouldAbort())
        return;
    // No rate, or a length no file has: no waveform rather than a division by zero or a giant block.
    if (file->audioRate <= 0 || file->audioSampleNum < 0)
        return;
    const double seconds = std::ceil(static_cast<double>(file->audioSampleNum) / file->audioRate);
    if (!(seconds <= static_cast<double>(kMaxBlocks)))
        return;
    const auto blocks = static_cast<int32_t>(seconds);
    auto waveform = std::make_shared<Media::WaveformBuffer>(blocks * Media::WaveformBuffer::kPointsPerBlock);
    for (int32_t block = 0; block < blocks; ++block) {
        auto audio = audio_->getBlock(key.path, block);
        waveform->setBlock(audio.get(), block);
        if (shouldAbort())
            return;
    }
    cache_.put(key, waveform, static_cast<uint64_t>(blocks) * kBytesPerBlock);
    System::MainThread::postEventCommand(Event::EventCommandType::WaveformUpdate);
}

void WaveformCache::clear() {
    abort_.store(true);
    cache_.clear();
    abort_.store(false);
}

void WaveformCache::close() {
    abort_.store(true);
    cache_.stop();
}

} // namespace Cache
