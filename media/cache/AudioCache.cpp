/*
 * Turns a request for output samples into reads of cached source blocks. getAudioBuffer resolves
 * the track to a key path, looks up the source rate, maps the position and picks a reader by
 * comparing the step with the output rate; the reader pulls samples through a SourceCursor, which
 * gets its blocks from getBlock. preLoad uses the same mapping to request blocks ahead of time.
 * File blocks arrive through loadBlock, the cache's key loader, and scene blocks through the
 * SceneSource. Key paths and keys may live in per-thread storage, so such a reference keeps its
 * value just until the same thread builds the next one.
 */
#include "media/cache/AudioCache.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace Cache {

namespace {

// Walks the source samples of one key path forward, block by block. Never reads past a block's
// length: a block shorter than the source rate ends the source at its end.
class SourceCursor {
public:
    // Keeps a reference to keyPath, not a copy: the string must outlive the cursor and stay
    // unchanged while it is used.
    SourceCursor(AudioCache& cache, const std::string& keyPath, uint32_t sourceRate)
        : cache_(cache), keyPath_(keyPath), sourceRate_(sourceRate) {}

    // False when the block is missing or empty, or holds no sample `sample`.
    bool open(int32_t block, int64_t sample) {
        block_ = cache_.getBlock(keyPath_, block);
        index_ = block;
        if (!block_ || sample < 0)
            return false;
        // Block n + 1 begins exactly one source rate after block n, so samples beyond that count
        // are ignored; reading them would delay everything that follows.
        length_ = std::min(block_->getLength(), sourceRate_);
        if (static_cast<uint64_t>(sample) >= length_)
            return false;
        left_ = block_->getBuffer(0);
        right_ = block_->getBuffer(1);
        sample_ = static_cast<uint32_t>(sample);
        return true;
    }

    float left() const { return left_[sample_]; }
    float right() const { return right_[sample_]; }
    const float* leftData() const { return left_ + sample_; }
    const float* rightData() const { return right_ + sample_; }
    // Samples from the current one to the end of its block.
    uint32_t available() const { return length_ - sample_; }
    // Moves `count` samples on within the block (count < available()).
    void skip(uint32_t count) { sample_ += count; }

    // The next source sample, taking the next block at the end of this one; false when there is none.
    bool next() {
        if (++sample_ < length_)
            return true;
        // A full block of 48000 samples goes from sample 47999 to sample 0 of the next block,
        // while a shorter one ends the source here. The index test keeps index_ + 1 from
        // overflowing. After false the cursor may stand past its block, so callers must not read
        // from it again.
        if (length_ < sourceRate_ || index_ == std::numeric_limits<int32_t>::max())
            return false;
        return open(index_ + 1, 0);
    }

private:
    AudioCache& cache_;
    const std::string& keyPath_;
    const uint32_t sourceRate_;
    // Shared ownership keeps left_ and right_ valid even if the cache drops the block during the
    // read.
    std::shared_ptr<Media::AudioBlockBuffer> block_;
    int32_t index_ = 0;
    const float* left_ = nullptr;
    const float* right_ = nullptr;
    uint32_t length_ = 0;
    uint32_t sample_ = 0;
};

// The reader stopped after `done` samples: reversed output keeps them first, the rest is silence.
void finish(Media::AudioBuffer& output, uint32_t done, bool reverse) {
    // The readers walk the source forwards even for a negative speed; the order is turned round
    // here, over the finished samples alone. With 60 of 100 samples done, those 60 are reversed in
    // place and the 40 after them become silence.
    if (reverse)
        for (int32_t channel = 0; channel < 2; ++channel) {
            float* samples = output.getBuffer(channel);
            std::reverse(samples, samples + done);
        }
    output.clearFrom(done);
}

} // namespace

AudioCache::AudioCache(Cache::FileSource* input, std::shared_ptr<System::IniFile> stateFile)
    : MediaCache(std::move(stateFile), "AudioCacheSize", kDefaultMegabytes, kQueueBound), input_(input) {
    cache_.setKeyLoader([this](const AudioCacheKey& key) { loadBlock(key); });
}

AudioCache::~AudioCache() {
    // The cache belongs to the base class and so outlives this class's own members; a load still
    // running then would call loadBlock on a partly destroyed object.
    cache_.stop();
}

uint64_t AudioCache::blockSize(const Media::AudioBlockBuffer& block) {
    // Widened before multiplying so that the product is 64-bit. One second of stereo at 48000
    // costs 2 x 48000 x 4 = 384000 bytes.
    return static_cast<uint64_t>(block.getChannels()) * block.getLength() * 4;
}

uint32_t AudioCache::getSampleRate(const std::string& keyPath) {
    if (!keyPath.empty() && keyPath[0] == '*') {
        // Loaded once, so that the pointer tested is the one used even if setSceneSource runs in
        // between.
        SceneSource* scenes = scenes_.load();
        const int32_t index = getSceneIndexOfPath(keyPath);
        if (scenes == nullptr || index == 0)
            return 0;
        auto scene = scenes->findScene(index);
        return scene ? scene->audioRate : 0;
    }
    if (input_ == nullptr)
        return 0;
    auto file = input_->getFile(keyPath, Cache::FileSource::Audio);
    // A negative rate must not reach the cast, where it would wrap to a huge unsigned one.
    return file && file->audioRate > 0 ? static_cast<uint32_t>(file->audioRate) : 0;
}

AudioBlockPosition AudioCache::mapPosition(int64_t sample, uint32_t rate, uint32_t sourceRate, double offset,
                                           double speed) {
    AudioBlockPosition position;
    position.sourceRate = sourceRate;
    position.rate = rate;
    position.reverse = speed < 0;
    // Normal speed takes the rate as it is, without going through floating point.
    if (speed == 1.0) {
        position.step = sourceRate;
    } else {
        // The step loses the sign of the speed, so a reversed stretch is addressed by its earliest
        // source time and speed -1 gives the same step as speed 1.
        const double pace = std::fabs(static_cast<double>(sourceRate) * speed);
        position.step = static_cast<uint32_t>(
            std::min<int64_t>(roundHalfAway(pace), std::numeric_limits<uint32_t>::max()));
    }
    if (rate == 0 || sourceRate == 0)
        return position;
    int64_t at = static_cast<int64_t>(position.step) * sample;
    // One second of source is rate x sourceRate units: at 48000 and 44100 an offset of 0.5 adds
    // 1058400000 units, which is 22050 source samples. An offset reaching before the source's
    // start is clamped to its first sample.
    if (offset != 0) {
        at += roundHalfAway(static_cast<double>(rate) * static_cast<double>(sourceRate) * offset);
        if (at < 0)
            at = 0;
    }
    // Output sample 100001 at 48000, from a 44100 source at speed 1, lies at 4410044100 units:
    // 91875 whole source samples and a fraction of 44100, hence block 2, sample 3675.
    const int64_t whole = at / rate;
    position.fraction = static_cast<int32_t>(at % rate);
    position.block = static_cast<int32_t>(whole / sourceRate);
    position.sample = static_cast<int32_t>(whole % sourceRate);
    return position;
}

// The next call on the same thread overwrites the returned key, whichever AudioCache makes it, so
// finish with it or copy it first.
AudioCacheKey& AudioCache::scratchKey(const std::string& keyPath, int32_t block) {
    // The calling thread's key, reused so that asking for a block makes no string.
    thread_local AudioCacheKey key;
    key.path.assign(keyPath);
    key.index = block;
    return key;
}

// For track 0 the result is the caller's own string; for another track it is overwritten by the
// thread's next call with a nonzero track.
const std::string& AudioCache::trackPath(const std::string& path, int32_t track) {
    if (track == 0)
        return path;
    thread_local std::string named;
    Cache::FileSource::MakeMultiTrackFileName(path, track, named);
    return named;
}

std::shared_ptr<Media::AudioBlockBuffer> AudioCache::getBlock(const std::string& keyPath, int32_t block) {
    const AudioCacheKey& key = scratchKey(keyPath, block);
    if (auto cached = cache_.find(key))
        return cached;
    // A scene block is only read when cached or being rendered; asking registers nothing, or a later
    // pre-load would wait for a render that was never requested.
    if (isSceneSource(key))
        return cache_.waitFor(key);
    return cache_.getByKey(key);
}

void AudioCache::loadBlock(const AudioCacheKey& key) {
    if (input_ == nullptr)
        return;
    auto file = input_->getFile(key.path, Cache::FileSource::Audio);
    if (!file)
        return;
    if (auto block = file->readAudio(key.index))
        cache_.put(key, block, blockSize(*block));
}

void AudioCache::clearSceneAudio() {
    // A load asked for before the switch would otherwise store its frame after the removal.
    cache_.dropQueuedLoads();
    cache_.removeIf(isSceneSource);
}

std::unique_ptr<Media::AudioBuffer> AudioCache::getAudioBuffer(const std::string& path, int32_t track,
                                                               AudioPosition position, uint32_t count,
                                                               double offset, double speed) {
    auto output = std::make_unique<Media::AudioBuffer>();
    if (!getAudioBuffer(*output, path, track, position, count, offset, speed))
        return nullptr;
    return output;
}

bool AudioCache::getAudioBuffer(Media::AudioBuffer& output, const std::string& path, int32_t track,
                                AudioPosition position, uint32_t count, double offset, double speed) {
    // Track 0 is the path itself; another track's name goes into the thread's reused string.
    const std::string& keyPath = trackPath(path, track);
    const uint32_t sourceRate = getSampleRate(keyPath);
    if (sourceRate == 0 || position.rate == 0)
        return false;
    // Allocated after the rate checks, so that a false return leaves the caller's buffer
    // untouched.
    output.allocate(count, 2);
    const AudioBlockPosition at = mapPosition(position.sample, position.rate, sourceRate, offset, speed);
    // At an output rate of 48000, a 48000 source at speed 1 or -1 is copied, a 44100 source at
    // speed 1 is interpolated, and at speed 2 its step of 88200 is averaged. A step of 0, from
    // speed 0 or one so small that it rounds to 0, has no movement to read and gives silence.
    if (at.step == 0)
        output.clear();
    else if (at.step == at.rate)
        copyBlocks(output, keyPath, at);
    else if (at.step < at.rate)
        interpolateBlocks(output, keyPath, at);
    else
        averageBlocks(output, keyPath, at);
    return true;
}

void AudioCache::preLoad(const std::string& path, int32_t track, AudioPosition position, uint32_t count,
                         double offset, double speed) {
    const std::string& keyPath = trackPath(path, track);
    const uint32_t sourceRate = getSampleRate(keyPath);
    if (sourceRate == 0 || position.rate == 0)
        return;
    const int32_t first = mapPosition(position.sample, position.rate, sourceRate, offset, speed).block;
    // Maps the position just after the last output sample, so a stretch ending on a block edge
    // also requests the following block: 48000 samples from 0, with both rates at 48000, ask for
    // blocks 0 and 1.
    const int32_t last = mapPosition(position.sample + count, position.rate, sourceRate, offset, speed).block;
    const bool scene = !keyPath.empty() && keyPath[0] == '*';
    const int32_t sceneIndex = scene ? getSceneIndexOfPath(keyPath) : 0;
    // The 64-bit counter lets the loop end even when last is the largest int32_t.
    for (int64_t block = first; block <= last; ++block) {
        const AudioCacheKey& key = scratchKey(keyPath, static_cast<int32_t>(block));
        if (!scene) {
            cache_.preLoadByKey(key);
            continue;
        }
        SceneSource* scenes = scenes_.load();
        // As for scene frames: inside a render of the scene its pending block may be the one being
        // made, so the request goes on to the render, which refuses it and so ends the waits.
        if (scenes != nullptr && scenes->isRenderingScene(sceneIndex) ? cache_.contains(key)
                                                                      : cache_.get(key, nullptr) != nullptr)
            continue;
        // Without a scene source no render will deliver this block, so the key is given up rather
        // than left for others to wait on.
        if (scenes == nullptr) {
            cache_.abandon(key);
            continue;
        }
        // The second lambda captures the thread's reused key and other locals by reference, so it
        // has to run before this iteration ends.
        requestSceneValue<Store, Media::AudioBlockBuffer>(
            cache_, key, [](const Media::AudioBlockBuffer& value) { return blockSize(value); },
            [&](SceneSource::AudioCompletion completion) {
                scenes->createSceneAudioBlock(sceneIndex, key.index, std::move(completion));
            });
    }
}

// Copies runs of samples, each bounded by the output still wanted and the rest of the current
// block. The fraction is not used: a start between two source samples takes the earlier one.
void AudioCache::copyBlocks(Media::AudioBuffer& output, const std::string& keyPath,
                            const AudioBlockPosition& position) {
    const uint32_t count = output.getLength();
    SourceCursor source(*this, keyPath, position.sourceRate);
    if (count == 0 || !source.open(position.block, position.sample)) {
        output.clear();
        return;
    }
    float* left = output.getBuffer(0);
    float* right = output.getBuffer(1);
    uint32_t done = 0;
    for (;;) {
        const uint32_t span = std::min(count - done, source.available());
        std::memcpy(left + done, source.leftData(), span * sizeof(float));
        std::memcpy(right + done, source.rightData(), span * sizeof(float));
        done += span;
        if (done == count)
            break;
        // Steps to the last sample of the run, because skip must stay inside the block; next then
        // crosses into the following one.
        source.skip(span - 1);
        if (!source.next())
            break;
    }
    finish(output, done, position.reverse);
}

void AudioCache::interpolateBlocks(Media::AudioBuffer& output, const std::string& keyPath,
                                   const AudioBlockPosition& position) {
    const uint32_t count = output.getLength();
    SourceCursor source(*this, keyPath, position.sourceRate);
    if (count == 0 || !source.open(position.block, position.sample)) {
        output.clear();
        return;
    }
    float currentLeft = source.left();
    float currentRight = source.right();
    // Interpolation needs a pair of samples, so a stretch that opens on the source's last sample
    // is silent.
    if (!source.next()) {
        output.clear();
        return;
    }
    float nextLeft = source.left();
    float nextRight = source.right();
    float* left = output.getBuffer(0);
    float* right = output.getBuffer(1);
    const auto rate = static_cast<int64_t>(position.rate);
    const auto step = static_cast<int64_t>(position.step);
    const auto rateFloat = static_cast<float>(position.rate);
    // The distance from the output point to the next source sample, in units of 1 / rate; divided
    // by rate it is the weight of the current sample. At rate 48000 and step 24000, from fraction
    // 0, the weights run 1, 0.5, 1, 0.5, with the pair moving on after every second output sample.
    int64_t distance = rate - position.fraction;
    uint32_t done = 0;
    while (done < count) {
        const float weight = static_cast<float>(distance) / rateFloat;
        left[done] = (currentLeft - nextLeft) * weight + nextLeft;
        right[done] = (currentRight - nextRight) * weight + nextRight;
        ++done;
        distance -= step;
        // The step must not exceed the rate: then one move along the source per output sample is
        // enough, and the distance returns to the range 1 to rate.
        if (distance <= 0) {
            distance += rate;
            currentLeft = nextLeft;
            currentRight = nextRight;
            // The following sample is taken only when an output sample needs it.
            if (done == count || !source.next())
                break;
            nextLeft = source.left();
            nextRight = source.right();
        }
    }
    finish(output, done, position.reverse);
}

void AudioCache::averageBlocks(Media::AudioBuffer& output, const std::string& keyPath,
                               const AudioBlockPosition& position) {
    const uint32_t count = output.getLength();
    SourceCursor source(*this, keyPath, position.sourceRate);
    if (count == 0 || !source.open(position.block, position.sample)) {
        output.clear();
        return;
    }
    float* left = output.getBuffer(0);
    float* right = output.getBuffer(1);
    const auto rate = static_cast<int64_t>(position.rate);
    const auto step = static_cast<int64_t>(position.step);
    const auto stepFloat = static_cast<float>(position.step);
    // The part of the current source sample not yet used up, carried from one output sample to the
    // next.
    int64_t remaining = rate - position.fraction;
    bool advance = false;
    uint32_t done = 0;
    for (; done < count; ++done) {
        float totalLeft = 0;
        float totalRight = 0;
        for (int64_t span = step; span > 0;) {
            // The next source sample is taken only when this output sample reaches into it.
            if (advance) {
                // The source ended inside this output sample: its partial sum is discarded and
                // silence starts at its place.
                if (!source.next()) {
                    finish(output, done, position.reverse);
                    return;
                }
                advance = false;
            }
            // Each source sample counts by the share of the step it covers. At rate 48000 and step
            // 72000, from fraction 0, the first output sample takes 2/3 of source sample 0 and 1/3
            // of sample 1; the second takes the remaining 1/3 of sample 1 and 2/3 of sample 2.
            const int64_t part = std::min(span, remaining);
            span -= part;
            if (part == step) {
                totalLeft += source.left();
                totalRight += source.right();
            } else {
                const float share = static_cast<float>(part) / stepFloat;
                totalLeft += source.left() * share;
                totalRight += source.right() * share;
            }
            if (part < remaining) {
                remaining -= part;
            } else {
                // The source sample is used up, but moving on is put off, so that the end of the
                // output does not fetch a block nobody reads.
                remaining = rate;
                advance = true;
            }
        }
        left[done] = totalLeft;
        right[done] = totalRight;
    }
    finish(output, done, position.reverse);
}

} // namespace Cache
