/*
 * Plays a scene against a clock kept as an offset from the steady clock. Each timer tick requests
 * frames ahead from the video and audio workers; their callbacks fill two queues, from which ticks
 * show pictures when due and feed the audio output. play() prepares frames, pools and clock before
 * it raises playing_, and stop() lowers it before emptying the queues, so a late callback finds
 * playback over. Images and sound blocks return to their pools for reuse. Each queue has its own
 * lock, and blockLock_ is taken last.
 */
#include "render/MoviePlayer.h"

#include "core/log/Log.h"
#include "core/thread/MainThread.h"
#include "core/thread/Sync.h"
#include "edit/model/Scene.h"
#include "media/audio/AudioBuffer.h"
#include "media/audio/XAudio2Service.h"
#include "media/gpu/GpuFormat.h"
#include "media/gpu/ReadbackImage.h"
#include "render/RenderAudioWorker.h"
#include "render/RenderService.h"
#include "render/RenderVideoWorker.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <thread>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace Render {

namespace {

// The first frames get a third of a second to render; a buffering start holds the clock back until
// the read-ahead is full.
constexpr double kPreRoll = 0.333;
// Half an hour: far enough back that no frame falls due before clockStartCheck() moves the clock.
constexpr double kBufferingHold = 1800.0;
// Playback ends this many seconds after the last frame's time, not exactly on it.
constexpr double kEndMargin = 0.05;
// The voice starts this long before its first frame's time when that frame is queued, so that the
// tick's and the device's delays pass in silence rather than holding the clock back.
constexpr double kVoiceLead = 0.1;
// A frame due within this is waited for in the tick.
constexpr double kSpinAhead = 0.016;
// The wait sleeps until about this long before the frame, then spins.
constexpr double kSleepMargin = 0.001;
// Limits the video and the audio requests of one tick separately, so a large read-ahead fills over
// several ticks.
constexpr int kRequestsPerStep = 4;
// Shown and dropped frames both count, which bounds the time one tick spends catching up.
constexpr int kShowsPerTick = 4;
// Requests beyond the read-ahead that a worker's queue may hold: a stop's flush, other requesters'.
constexpr int32_t kRequestMargin = 4;
// What the output may hold before the tick stops handing it blocks.
constexpr std::size_t kOutputBufferLimit = 63;
// Compared with "greater than", like the block count above, so an output holding exactly the limit
// still takes one more block.
constexpr uint32_t kOutputByteLimit = 3839999;
// The RMS window of a meter: 0.4 s of frames, kept within a sane length for rates no real scene has.
constexpr std::size_t kMaxWindowLength = 4096;
constexpr int32_t kMaxSide = 16384;
constexpr const char* kPlayPlace = "Render::MoviePlayer::play";

// Seconds to frames and the like: the nearest integer, halves away from zero, saturated.
int64_t nearest(double value) {
    // std::clamp gives no useful order for NaN, and casting one to an integer is undefined, so it
    // becomes 0 here.
    if (std::isnan(value))
        return 0;
    const double r = std::round(value);
    // Just under the int64 maximum of about 9.22e18, so the cast is defined even for infinities.
    // 2.5 gives 3 and -2.5 gives -3.
    constexpr double kLimit = 9.0e18;
    return static_cast<int64_t>(std::clamp(r, -kLimit, kLimit));
}

// Saturates rather than wraps: 3000000000 becomes 2147483647.
int32_t toInt32(int64_t value) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

void pause() {
#if defined(__x86_64__) || defined(__i386__)
    // Tells the processor that this is a spin loop, without giving up the thread's time slice.
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

// At least 1, so that the frame size by which play() divides the memory budget is never zero.
uint32_t side(int32_t value) {
    return static_cast<uint32_t>(std::clamp(value, 1, kMaxSide));
}

} // namespace

// A first-in first-out queue on slots made up front; it grows (doubling) only when a push finds it
// full.
template <class Entry> class MoviePlayer::Ring {
public:
    // Grows only; a smaller count keeps the slots there are.
    void reserve(std::size_t count) {
        if (count > slots_.size())
            regrow(count);
    }
    void push(Entry&& entry) {
        // The test also holds for a ring without slots, so the modulo below never divides by zero.
        // Sizes go 0, 4, 8, 16.
        if (count_ == slots_.size())
            regrow(std::max<std::size_t>(4, slots_.size() * 2));
        slots_[(head_ + count_) % slots_.size()] = std::move(entry);
        ++count_;
    }
    // The ring must not be empty for front() or take(); callers test empty() or full() first,
    // under the queue's lock.
    Entry& front() { return slots_[head_]; }
    const Entry& front() const { return slots_[head_]; }
    Entry take() {
        Entry entry = std::move(slots_[head_]);
        // The moved-from entry stays in its slot until a later push overwrites it.
        head_ = (head_ + 1) % slots_.size();
        --count_;
        return entry;
    }
    bool full() const { return count_ == slots_.size(); }
    bool empty() const { return count_ == 0; }
    std::size_t size() const { return count_; }

private:
    void regrow(std::size_t count) {
        std::vector<Entry> grown(count);
        // Unwraps the entries into order: with four slots and the head at 3, slots 3, 0, 1, 2 go
        // to 0, 1, 2, 3. `count` must not be below the number of entries held.
        for (std::size_t i = 0; i < count_; ++i)
            grown[i] = std::move(slots_[(head_ + i) % slots_.size()]);
        slots_.swap(grown);
        head_ = 0;
    }

    std::vector<Entry> slots_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
};

// ---- levels

MoviePlayer::BlockLevel MoviePlayer::measureBlock(const float* samples, std::size_t count) {
    BlockLevel level;
    for (std::size_t i = 0; i < count; ++i) {
        // A NaN or infinity counts as silence, since one in the sum would spoil the RMS for as
        // long as the window keeps the block.
        const float x = std::isfinite(samples[i]) ? samples[i] : 0.0f;
        level.peak = std::max(level.peak, std::fabs(x));
        level.sumSquares += static_cast<double>(x) * x;
    }
    return level;
}

float MoviePlayer::toDecibel(double amplitude) {
    // Written as a negation so that NaN takes this way too. An amplitude of 1 gives 0 dB and 0.5
    // about -6 dB, if the limits allow.
    if (!(amplitude > 0.0))
        return kFloorDb;
    const double db = 20.0 * std::log10(amplitude);
    if (std::isnan(db))
        return kFloorDb;
    return static_cast<float>(std::clamp<double>(db, kFloorDb, kCeilingDb));
}

// At 30000/1001 fps the peak is held for 90 frames, the shown level falls 2 dB a frame (60 dB a
// second) and the RMS window is 12 frames long. An invalid rate counts as 1 fps, where the
// window's 0.4 frames are raised to 1.
void MoviePlayer::LevelMeasure::initialize(int32_t rate, int32_t scale) {
    const double fps = rate > 0 && scale > 0 ? static_cast<double>(rate) / scale : 1.0;
    holdFrames_ = toInt32(std::max<int64_t>(1, nearest(3.0 * fps)));
    decay_ = 60.0f / static_cast<float>(std::max<int64_t>(1, nearest(fps)));
    const auto length = static_cast<std::size_t>(
        std::clamp<int64_t>(nearest(0.4 * fps), 1, static_cast<int64_t>(kMaxWindowLength)));
    for (std::vector<double>& window : window_) {
        // Reserved at the largest length, so a later scene with a longer window needs no new
        // memory.
        window.reserve(kMaxWindowLength);
        window.assign(length, 0.0);
    }
    clear();
}

void MoviePlayer::LevelMeasure::clear() {
    for (Channel& channel : channels_)
        channel = {};
    // Silence after a clear: no sound of before stays in the window.
    for (std::vector<double>& window : window_)
        std::fill(window.begin(), window.end(), 0.0);
    position_ = {};
}

void MoviePlayer::LevelMeasure::step(std::size_t index, int32_t frame, const float* samples,
                                     std::size_t count, float& shown, float& rms, float& held) {
    // Takes one block of one channel: a peak that jumps up and falls slowly, a held peak, and an
    // RMS over the window. The caller holds levelLock_ during playback.
    const BlockLevel level = measureBlock(samples, count);
    const double blockRms =
        level.sumSquares > 0.0
            ? std::sqrt(level.sumSquares / static_cast<double>(std::max<std::size_t>(1, count)))
            : 0.0;
    Channel& channel = channels_[index];
    // With a decay of 2, a shown level of -10 and a new block at -20 give -12; a block at -5 is
    // shown at once.
    channel.shown = std::max(toDecibel(level.peak), channel.shown - decay_);
    // The held peak gives way to a higher level, or once its hold time is over, and then drops to
    // the level shown now. The subtraction is done in 64 bits.
    if (channel.holdStart < static_cast<int64_t>(frame) - holdFrames_ || channel.shown > channel.held) {
        channel.holdStart = frame;
        channel.held = channel.shown;
    }
    std::vector<double>& window = window_[index];
    if (window.empty())
        window.assign(1, 0.0);
    // Overwrites the oldest block's mean square, as position_ goes round the window.
    window[position_[index]] = blockRms * blockRms;
    position_[index] = (position_[index] + 1) % window.size();
    // Summed afresh each time, so no rounding error builds up as blocks leave the window. Slots
    // not yet written count as silence, so the RMS rises gradually after a clear.
    double sum = 0.0;
    for (double value : window)
        sum += value;
    rms = sum > 0.0 ? toDecibel(std::sqrt(sum / static_cast<double>(window.size()))) : kFloorDb;
    shown = channel.shown;
    held = channel.held;
}

MoviePlayer::LevelMeterValue MoviePlayer::LevelMeasure::measure(int32_t frame, const float* left,
                                                                const float* right, std::size_t count) {
    LevelMeterValue value;
    value.frame = frame;
    // A missing right channel repeats the left, as for mono sound.
    if (right == nullptr)
        right = left;
    // Without a left channel both sides are measured as silence; a count of 0 keeps step() from
    // reading the null pointer.
    if (left == nullptr)
        count = 0;
    // Index 0 is the left channel's state and 1 the right's; swapping them would mix the two
    // histories.
    step(0, frame, left, count, value.left[LevelMeterValue::Peak], value.left[LevelMeterValue::Rms],
         value.left[LevelMeterValue::PeakHold]);
    step(1, frame, right, count, value.right[LevelMeterValue::Peak], value.right[LevelMeterValue::Rms],
         value.right[LevelMeterValue::PeakHold]);
    return value;
}

// ---- construction

MoviePlayer::MoviePlayer(RenderVideoWorker& video, RenderAudioWorker& audio, Edit::EditService& edit,
                         std::shared_ptr<System::IniFile> stateFile, Media::XAudio2Service* output)
    : video_(video), audio_(audio), edit_(edit), output_(output), timer_(std::make_unique<Sync::Timer>()),
      videoQueue_(std::make_unique<Ring<VideoEntry>>()), audioQueue_(std::make_unique<Ring<AudioEntry>>()),
      levelQueue_(std::make_unique<Ring<LevelMeterValue>>()) {
    if (stateFile != nullptr)
        binding_ = std::make_unique<System::Config::Binding>(settings_, std::move(stateFile));
    // Blocks the output has finished with come back to the pool through this hook, so steady
    // playback keeps reusing the same memory.
    if (output_ != nullptr)
        output_->recycle = [this](System::AlignedBuffer&& block) { giveBlock(std::move(block)); };
    if (Event::EventService* events = eventService()) {
        // An edit to an object or a change of scene ends playback at the frame it reached rather
        // than at its start.
        addListener(events->objectChange, [this](const std::shared_ptr<Edit::Object>&) { stop(false); });
        addListener(events->changeScene, [this](int) { stop(false); });
    }
}

MoviePlayer::~MoviePlayer() {
    // An exception must not leave a destructor, so a failing listener or hook in stop() is only
    // logged.
    try {
        stop(false);
    } catch (const std::exception& e) {
        System::Log::warn("Render::MoviePlayer::~MoviePlayer", "%s", e.what());
    }
    // The hook holds `this` and the output may live longer, so it is taken off.
    if (output_ != nullptr)
        output_->recycle = nullptr;
    // Still set when stop() threw before it reached the timer; the registered handler also holds
    // `this`.
    if (timerRegistered_) {
        if (System::MainThread* loop = System::MainThread::Get())
            loop->unregisterHandle(timer_->handle());
    }
    // Released in the body, while settings_, which it was given, is still alive.
    binding_.reset();
}

// ---- clock

int64_t MoviePlayer::steadyNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// clockOrigin_ is the steady time at which the player's clock reads zero, so the result is
// negative before then.
double MoviePlayer::clockTimeAt(int64_t nanoseconds) const {
    return static_cast<double>(nanoseconds - clockOrigin_.load(std::memory_order_relaxed)) * 1e-9;
}

double MoviePlayer::clockTime() const {
    return clockTimeAt(steadyNanoseconds());
}

void MoviePlayer::setClock(double seconds) {
    // Sets the origin so that the clock reads `seconds` now. With -0.333 it lies a third of a
    // second ahead and the clock counts up to zero.
    clockOrigin_.store(steadyNanoseconds() - nearest(seconds * 1e9), std::memory_order_relaxed);
}

// ---- read-ahead

int32_t MoviePlayer::videoReadAheadFor(int32_t rate, int32_t scale, int32_t bufferTime) {
    // An unusable rate gets the minimum of two frames and avoids the division below.
    if (rate <= 0 || scale <= 0)
        return 2;
    const double milliseconds = bufferTime < 1 ? 0.0 : static_cast<double>(bufferTime);
    // At 30000/1001 fps, 500 ms come to 14.985 frames, so 15; a time of 0 is raised to 2 frames.
    const int64_t frames = nearest(static_cast<double>(rate) * milliseconds / 1000.0 / scale);
    return toInt32(std::clamp<int64_t>(frames, 2, std::numeric_limits<int32_t>::max()));
}

int32_t MoviePlayer::audioReadAheadFor(int32_t rate, int32_t scale, int32_t bufferTime) {
    if (rate <= 0 || scale <= 0)
        return 2;
    // Sound is read at least one second ahead whatever the setting: at 30 fps, 500 ms still give
    // 30 frames.
    const double seconds = std::max(1.0, (bufferTime < 1 ? 0.0 : static_cast<double>(bufferTime)) / 1000.0);
    const int64_t frames = nearest(static_cast<double>(rate) * seconds / scale);
    return toInt32(std::clamp<int64_t>(frames, 2, std::numeric_limits<int32_t>::max()));
}

// ---- pools

void MoviePlayer::makeVideoPool(uint32_t width, uint32_t height) {
    // The read-ahead plus two images for frames in hand beyond the queue. videoCallback() makes
    // more when these run out.
    const std::size_t wanted = static_cast<std::size_t>(videoAhead_) + 2;
    std::lock_guard lock(videoLock_);
    if (width != imageWidth_ || height != imageHeight_) {
        // Another size: the kept pixel blocks would only grow on the first frames; start afresh.
        images_.clear();
        // freeImages_ holds plain pointers into images_, so both are cleared together. The queue
        // holds such pointers too and must already be empty, which stop() sees to.
        freeImages_.clear();
        staging_.reset();
        imageWidth_ = width;
        imageHeight_ = height;
    }
    if (staging_ == nullptr)
        staging_ = std::make_unique<Media::ReadbackImage>(Media::PixelFormat::B8G8R8A8_UNORM);
    freeImages_.reserve(wanted + 4);
    // The pool only grows; a shorter read-ahead later keeps the surplus images.
    while (images_.size() < wanted) {
        images_.push_back(std::make_unique<Media::ReadbackImage>(Media::PixelFormat::B8G8R8A8_UNORM));
        images_.back()->image.allocMemory(width, height);
        freeImages_.push_back(images_.back().get());
    }
    videoQueue_->reserve(wanted + 2);
}

void MoviePlayer::makeAudioPool(std::size_t blockBytes) {
    // In flight at once: the read-ahead queued and requested, the one rendering, the output's limit
    // and the one more it takes at that limit; and one spare.
    const std::size_t wanted = static_cast<std::size_t>(audioAhead_) + kOutputBufferLimit + 3;
    std::lock_guard lock(blockLock_);
    freeBlocks_.reserve(wanted + 8);
    if (blockBytes > blockBytes_) {
        // Only the free blocks are enlarged here; one still held by the output gets its size in
        // audioCallback() when it is used again.
        for (System::AlignedBuffer& block : freeBlocks_)
            block.allocMemory(blockBytes);
        blockBytes_ = blockBytes;
    }
    // blocksMade_ counts blocks in use as well as free ones, so those still out are not made
    // twice.
    while (blocksMade_ < wanted) {
        System::AlignedBuffer block;
        block.allocMemory(blockBytes_);
        freeBlocks_.push_back(std::move(block));
        ++blocksMade_;
    }
}

System::AlignedBuffer MoviePlayer::takeBlock() {
    std::lock_guard lock(blockLock_);
    // An empty pool makes a block rather than wait, as the caller is the audio worker's callback.
    if (freeBlocks_.empty()) {
        ++blocksMade_;
        System::AlignedBuffer block;
        block.allocMemory(blockBytes_);
        return block;
    }
    System::AlignedBuffer block = std::move(freeBlocks_.back());
    freeBlocks_.pop_back();
    return block;
}

void MoviePlayer::giveBlock(System::AlignedBuffer&& block) {
    // Called with audioLock_ held in several places, so this must never take that lock.
    std::lock_guard lock(blockLock_);
    freeBlocks_.push_back(std::move(block));
}

// ---- play and stop

void MoviePlayer::updateMeasureLevels() {
    // Kept as an atomic because the audio worker's callback reads it for each frame; which meter
    // counts depends on the kind of playback.
    measureLevels_.store(type_ == ScenePreviewPlayback ? visibleLevelMeterScene_ != 0
                                                       : visibleLevelMeter_ != 0);
}

void MoviePlayer::play(int32_t type, bool buffering) {
    std::shared_ptr<Edit::Scene> current = edit_.getCurrentScene();
    // Starts nothing without a scene or while something plays already; a second call is no
    // restart.
    if (current == nullptr || current->playing.load() || playing_.load())
        return;
    std::shared_ptr<Edit::Scene> played;
    int64_t start = 0;
    if (type == ScenePreviewPlayback) {
        // May throw, but no member has been changed by then, so the player stays stopped.
        played = edit_.findSceneOrThrow(edit_.getProject().previewScene);
        start = played->previewFrame;
    } else {
        // Any other type value is treated as plain playback, so type_ is one of two values from
        // here on.
        type = Playback;
        played = current;
        start = current->cursorFrame;
    }
    if (played->videoRate <= 0 || played->videoScale <= 0) {
        System::Log::warn(kPlayPlace, "invalid frame rate. scene=%d rate=%d scale=%d", played->index,
                          played->videoRate, played->videoScale);
        return;
    }
    type_ = type;
    sceneIndex_ = played->index;
    rate_ = played->videoRate;
    scale_ = played->videoScale;
    endFrame_ = std::max(played->lastFrame, 0);
    // Needs endFrame_ from the line before: a cursor past the scene's last frame starts at that
    // frame.
    startFrame_ = std::clamp<int64_t>(start, 0, endFrame_);
    nextVideoFrame_ = nextAudioFrame_ = audioStartFrame_ = startFrame_;
    audioAnchored_ = false;
    startTime_ = static_cast<double>(startFrame_) * scale_ / rate_;
    endTime_ = static_cast<double>(endFrame_) * scale_ / rate_;

    const uint32_t width = side(played->videoWidth), height = side(played->videoHeight);
    const std::size_t frameBytes = static_cast<std::size_t>(width) * height * 4;
    // At 1920×1080 a frame takes 8294400 bytes; the budget divided by that caps the read-ahead,
    // but never below two frames.
    const int32_t videoCap = toInt32(std::max<std::size_t>(2, kVideoBudgetBytes / frameBytes));
    videoAhead_ = std::min(videoReadAheadFor(rate_, scale_, bufferTime_), videoCap);
    const bool saneAudio = played->audioRate > 0 && played->audioRate <= RenderAudioWorker::kMaxAudioRate;
    const double samplesPerFrame = saneAudio ? static_cast<double>(played->audioRate) * scale_ / rate_ : 0.0;
    // At 48000 Hz and 30000/1001 fps a frame has 1601.6 samples; rounded up and with one spare
    // that is 1603, or 12824 bytes for two float channels.
    const std::size_t frameSamples = static_cast<std::size_t>(std::clamp(
        std::ceil(samplesPerFrame) + 1.0, 1.0, static_cast<double>(RenderAudioWorker::kMaxFrameSamples)));
    const std::size_t blockBytes = frameSamples * 2 * sizeof(float);
    const int32_t audioCap = toInt32(std::max<std::size_t>(2, kAudioBudgetBytes / blockBytes));
    audioAhead_ = std::min(audioReadAheadFor(rate_, scale_, bufferTime_), audioCap);
    buffering_ = buffering;
    // A sound rate the audio worker refuses gives only silence, a long block per frame: not asked for.
    sound_ = saneAudio;

    {
        // Under the lock because the audio worker's callback uses the same measure and queue.
        std::lock_guard lock(levelLock_);
        levels_.initialize(rate_, scale_);
        levelQueue_->reserve(static_cast<std::size_t>(audioAhead_) + 64);
    }
    updateMeasureLevels();
    makeVideoPool(width, height);
    makeAudioPool(blockBytes);
    // The read-ahead's requests queue behind a slow frame: room for all of them now, not in flight.
    video_.reserveRequests(videoAhead_ + kRequestMargin);
    audio_.reserveRequests(audioAhead_ + kRequestMargin);
    {
        std::lock_guard lock(audioLock_);
        audioQueue_->reserve(static_cast<std::size_t>(audioAhead_) + 8);
    }

    // Cleared first, so that voice_ is true only where there is an output; later code uses output_
    // on the strength of voice_ alone.
    voice_ = false;
    if (output_ != nullptr && saneAudio) {
        output_->createPlayer(static_cast<uint32_t>(played->audioRate));
        voice_ = output_->hasVoice();
        if (voice_)
            output_->setVolume(volume_);
        // The log has the reason; the user hears nothing, so says it once.
        if (!voice_ && !noSoundTold_ && hooks.notice) {
            noSoundTold_ = true;
            hooks.notice(kNoSoundNotice);
        }
    }

    // Set after the pools and the voice are made, so the time they take is not lost from the
    // pre-roll.
    setClock(startTime_ - (buffering ? kBufferingHold : kPreRoll));
    video_.playbackFrame.store(0);
    timer_->setInterval(kTickMilliseconds);
    if (System::MainThread* loop = System::MainThread::Get(); loop != nullptr && !timerRegistered_) {
        loop->registerHandle(*timer_, [this] { tick(); });
        timerRegistered_ = true;
    }

    // `current` carries the playing state that the editor sees, `played` is the scene rendered;
    // they are the same in plain playback and can differ in a scene preview.
    stateScene_ = current;
    playedScene_ = played;
    // Raised only when frames, pools and queues are ready, and before listeners are told, so that
    // they see a player that is playing.
    playing_.store(true);
    current->playingFrame = toInt32(startFrame_);
    current->playMode = type;
    current->playing = true;
    if (Event::EventService* events = eventService())
        events->playState.notify(type, true);
    if (hooks.cursor)
        hooks.cursor(true);
}

void MoviePlayer::stop(bool backToStart) {
    const std::shared_ptr<Edit::Scene> scene = stateScene_;
    if (scene == nullptr || !scene->playing.load())
        return;
    // Lowered first: a worker callback tests playing_ again under its queue's lock before it
    // pushes, so its entry is either cleared below or never queued.
    scene->playing = false;
    playing_.store(false);
    if (timerRegistered_) {
        if (System::MainThread* loop = System::MainThread::Get())
            loop->unregisterHandle(timer_->handle());
        timerRegistered_ = false;
    }
    timer_->clear();
    if (voice_)
        output_->stop();
    const auto type = static_cast<RenderTaskType>(type_);
    video_.cancelRequests(type);
    audio_.cancelRequests(type);
    // After the requests are cancelled, so that waiting ones do not refill the queues.
    clearQueues();
    clearLevels();
    if (voice_)
        output_->clearBuffer();
    // The members are let go before the listeners run, so a listener that calls stop() again
    // returns at the top. The local keeps the played scene alive for the lines below.
    const std::shared_ptr<Edit::Scene> played = std::move(playedScene_);
    stateScene_.reset();
    if (Event::EventService* events = eventService())
        events->playState.notify(type, false);

    const int32_t last = scene->playingFrame.load();
    if (type == Playback) {
        // cursorFrame has not moved during playback unless something else set it, so it still
        // marks the start.
        const int32_t frame = backToStart ? scene->cursorFrame : last;
        // A change of scene stopped it: the scene that played keeps its own cursor.
        if (edit_.getCurrentScene() == scene)
            edit_.setCursorFrame(frame);
        else
            scene->cursorFrame = std::clamp(frame, 0, std::max(scene->lastFrame, 0));
    } else if (played != nullptr) {
        const int32_t frame = backToStart ? played->previewFrame : last;
        if (hooks.scenePreviewFrame)
            hooks.scenePreviewFrame(frame);
        else
            played->previewFrame = std::clamp(frame, 0, std::max(played->lastFrame, 0));
    }
    if (hooks.cursor)
        hooks.cursor(false);
    footer("", nullptr, 0.0f);
}

void MoviePlayer::clearQueues() {
    {
        std::lock_guard lock(videoLock_);
        // Each queued image goes back to the free list; dropping the entry alone would lose it for
        // the pool.
        while (!videoQueue_->empty())
            freeImages_.push_back(videoQueue_->take().image);
    }
    std::lock_guard lock(audioLock_);
    while (!audioQueue_->empty())
        giveBlock(std::move(audioQueue_->take().block));
}

void MoviePlayer::clearLevels() {
    std::lock_guard lock(levelLock_);
    while (!levelQueue_->empty())
        levelQueue_->take();
    current_.left.fill(kFloorDb);
    current_.right.fill(kFloorDb);
    levels_.clear();
}

bool MoviePlayer::isPlaying() const {
    return playing_.load();
}

int32_t MoviePlayer::getPlayType() const {
    return playing_.load() ? type_ : 0;
}

bool MoviePlayer::audioStarted() const {
    return output_ != nullptr && voice_ && output_->isPlaying();
}

double MoviePlayer::audioTimeAt(uint64_t framesTaken) const {
    // NaN until the device has taken a frame since this start: without a count, no position can be
    // given.
    if (!audioAnchored_ || framesTaken <= audioStartTaken_ || output_ == nullptr ||
        output_->getSampleRate() == 0)
        return std::numeric_limits<double>::quiet_NaN();
    const double voiceRate = output_->getSampleRate();
    const uint32_t deviceRate = output_->getDeviceSampleRate();
    // The period is in device frames; the count in the voice's.
    const double period = deviceRate != 0
                              ? static_cast<double>(output_->getDevicePeriodFrames()) * voiceRate / deviceRate
                              : 0.0;
    const double taken = static_cast<double>(framesTaken) - static_cast<double>(audioStartTaken_);
    return static_cast<double>(audioStartFrame_) * scale_ / rate_ + (taken - period) / voiceRate;
}

void MoviePlayer::setVolume(int32_t percent) {
    volume_ = std::clamp(percent, 0, 100);
    if (output_ != nullptr)
        output_->setVolume(volume_);
}

void MoviePlayer::footer(const char* text, const char* detail, float fraction) {
    if (hooks.footer)
        hooks.footer(text, detail, fraction);
}

MoviePlayer::Statistics MoviePlayer::statistics() const {
    std::lock_guard lock(statisticsLock_);
    return statistics_;
}

// ---- the tick

void MoviePlayer::tick() {
    // A listener's modal loop runs the timer again: that tick waits for this one.
    if (inTick_ || !playing_.load())
        return;
    inTick_ = true;
    // A guard object, so that the flag is cleared even when a listener throws; otherwise no later
    // tick would run.
    struct Leave {
        bool& flag;
        ~Leave() { flag = false; }
    } leave{inTick_};
    const int64_t began = steadyNanoseconds();
    videoStep();
    // videoStep() calls listeners that may stop playback, so playing_ is tested again before each
    // further step.
    if (playing_.load())
        audioOutputStep();
    if (playing_.load() && clockTime() > endTime_ + kEndMargin) {
        // Set before stop(), so the last frame is the position reported even if its picture was
        // dropped.
        stateScene_->playingFrame = toInt32(endFrame_);
        stop(true);
    }
    if (playing_.load() && buffering_) {
        if (!audioStarted()) {
            std::size_t queued = 0;
            {
                std::lock_guard lock(videoLock_);
                queued = videoQueue_->size();
            }
            const float fraction =
                std::min(1.0f, static_cast<float>(queued) / static_cast<float>(videoAhead_));
            char detail[32];
            std::snprintf(detail, sizeof(detail), "(%3.1f%%)", 100.0 * fraction);
            footer("バッファリング中", detail, fraction);
        } else {
            buffering_ = false;
            footer("", nullptr, 0.0f);
        }
    }
    const auto spent = static_cast<uint64_t>(steadyNanoseconds() - began);
    std::lock_guard lock(statisticsLock_);
    ++statistics_.ticks;
    statistics_.tickNanoseconds += spent;
    statistics_.longestTickNanoseconds = std::max(statistics_.longestTickNanoseconds, spent);
}

void MoviePlayer::clockStartCheck() {
    // With sound, the clock starts the voice's lead before the start time, so that the device's first
    // period comes before the first frame's time and nothing of the sound is cut.
    const double start = voice_ ? startTime_ - kVoiceLead : startTime_;
    // The clock is only ever moved forward here; once past the start it is left alone. The caller
    // holds videoLock_, so this must not take it.
    if (start <= clockTime())
        return;
    // Nothing waits and nothing renders: with every frame requested, the last ones must have arrived
    // before the clock runs, or a short rest of the scene would end unseen.
    if (video_.waitingRequests() == 0 && audio_.waitingRequests() == 0 && !video_.frameThread().isBusy() &&
        !audio_.frameThread().isBusy())
        setClock(start);
}

void MoviePlayer::videoStep() {
    {
        std::lock_guard lock(videoLock_);
        if (endFrame_ < nextVideoFrame_) {
            clockStartCheck();
        } else {
            const auto queued = static_cast<int64_t>(videoQueue_->size());
            if (queued >= videoAhead_)
                clockStartCheck();
            // Counts what is queued and what is still waiting: an ahead of 15 with 6 queued and 5
            // waiting leaves 4. Signed, since a negative result must simply request nothing.
            const int64_t wanted = videoAhead_ - queued - static_cast<int64_t>(video_.waitingRequests());
            const auto type = static_cast<RenderTaskType>(type_);
            for (int64_t i = 0;
                 i < std::min<int64_t>(wanted, kRequestsPerStep) && nextVideoFrame_ <= endFrame_; ++i) {
                video_.requestRenderingFrame(type, sceneIndex_, static_cast<int32_t>(nextVideoFrame_),
                                             [this](int32_t frame, Media::RenderBuffer& buffer,
                                                    Anchor::AnchorList*) { videoCallback(frame, buffer); });
                ++nextVideoFrame_;
            }
        }
    }
    for (int pass = 0; pass < kShowsPerTick && playing_.load(); ++pass) {
        VideoEntry entry;
        std::size_t queued = 0;
        {
            std::lock_guard lock(videoLock_);
            if (videoQueue_->empty())
                return;
            // Copied but left in the queue, as listeners fetch the picture through getFrontImage()
            // while it is shown.
            entry = videoQueue_->front();
            queued = videoQueue_->size();
        }
        const double due = static_cast<double>(entry.frame) * scale_ / rate_;
        double now = clockTime();
        if (due <= now) {
            const double slotEnd = static_cast<double>(entry.frame + 1) * scale_ / rate_;
            // At 30 fps frame 10 is due at 0.333 s and its slot ends at 0.367 s. At 0.4 s it is
            // dropped if another frame follows; the only frame queued is shown however late, so
            // the picture keeps moving.
            if (now > slotEnd && queued >= 2) {
                stateScene_->playingFrame = toInt32(entry.frame);
                popVideo();
                std::lock_guard lock(statisticsLock_);
                ++statistics_.droppedInTick;
                continue;
            }
        } else {
            // Too early: the frame stays queued for a later tick, and the main thread is not held
            // up.
            if (due - now > kSpinAhead)
                return;
            // Sleep to just before the frame's time, then spin to it.
            if (due - now > kSleepMargin)
                std::this_thread::sleep_for(std::chrono::duration<double>(due - now - kSleepMargin));
            while (clockTime() < due)
                pause();
        }
        showFrame(entry);
    }
}

void MoviePlayer::showFrame(const VideoEntry& entry) {
    stateScene_->playingFrame = toInt32(entry.frame);
    // The entry stays first while the listeners take its image: only this thread removes entries.
    if (Event::EventService* events = eventService())
        events->previewFrame.notify(type_, toInt32(entry.frame));
    // A listener may have stopped playback, which already emptied the queue and reset stateScene_.
    if (!playing_.load())
        return;
    popVideo();
    std::lock_guard lock(statisticsLock_);
    ++statistics_.shown;
}

void MoviePlayer::popVideo() {
    std::lock_guard lock(videoLock_);
    // The test is needed because stop() may have cleared the queue in the meantime.
    if (!videoQueue_->empty())
        freeImages_.push_back(videoQueue_->take().image);
}

// The image belongs to the pool. It is the shown frame's only until the main thread takes the
// entry off, after which the next read-back may overwrite it.
Media::ReadbackImage* MoviePlayer::getFrontImage() {
    std::lock_guard lock(videoLock_);
    return videoQueue_->empty() ? nullptr : videoQueue_->front().image;
}

int32_t MoviePlayer::getFrontFrame() const {
    std::lock_guard lock(videoLock_);
    return videoQueue_->empty() ? -1 : toInt32(videoQueue_->front().frame);
}

void MoviePlayer::videoCallback(int32_t frame, Media::RenderBuffer& buffer) {
    if (!playing_.load())
        return;
    const int64_t clockFrame = nearest(clockTime() * rate_ / scale_);
    video_.playbackFrame.store(toInt32(clockFrame));
    // One frame of lateness is allowed: with the clock at frame 12, frame 11 is still in time and
    // frame 10 is not.
    const bool inTime = clockFrame <= static_cast<int64_t>(frame) + 1;
    Media::ReadbackImage* image = nullptr;
    {
        std::lock_guard lock(videoLock_);
        // A late frame is thrown away only when another is queued; with an empty queue it is kept,
        // so that there is something to show.
        if (!inTime && !videoQueue_->empty()) {
            std::lock_guard count(statisticsLock_);
            ++statistics_.discardedLate;
            return;
        }
        if (!freeImages_.empty()) {
            image = freeImages_.back();
            freeImages_.pop_back();
        } else {
            images_.push_back(std::make_unique<Media::ReadbackImage>(Media::PixelFormat::B8G8R8A8_UNORM));
            image = images_.back().get();
        }
    }
    // The read-back waits for the GPU before the queue's lock is taken, so the tick never waits on it.
    staging_->update(buffer);
    {
        // Both locks are taken together, which rules out a deadlock with a thread that takes them
        // in the other order.
        std::scoped_lock swap(staging_->lock, image->lock);
        // Exchanging the pixel blocks saves a copy, and staging_ gets the image's old block for
        // the next read-back. Only the block is exchanged, so size and pitch are copied after it.
        std::swap(staging_->image.pixels, image->image.pixels);
        image->image.width = staging_->image.width;
        image->image.height = staging_->image.height;
        image->image.pitch = staging_->image.pitch;
    }
    std::lock_guard lock(videoLock_);
    // Playback may have stopped during the read-back; the image then goes back to the pool instead
    // of into a cleared queue.
    if (!playing_.load()) {
        freeImages_.push_back(image);
        return;
    }
    videoQueue_->push({frame, image});
}

// ---- sound

void MoviePlayer::restartAudio() {
    output_->stop();
    output_->clearBuffer();
    audio_.cancelRequests(static_cast<RenderTaskType>(type_));
    {
        std::lock_guard lock(audioLock_);
        while (!audioQueue_->empty())
            giveBlock(std::move(audioQueue_->take().block));
        // Sound begins anew one second ahead, which leaves time to render and queue blocks. At 30
        // fps and a clock of 5.0 s the next sound frame is 180; the frames skipped are not
        // requested.
        startTime_ = clockTime() + 1.0;
        nextAudioFrame_ = audioStartFrame_ = std::max<int64_t>(0, nearest(startTime_ * rate_ / scale_));
        // The old anchor belongs to the stopped voice; audioTimeAt() gives NaN until the next
        // start sets a new one.
        audioAnchored_ = false;
    }
    clearLevels();
    std::lock_guard lock(statisticsLock_);
    ++statistics_.underruns;
}

// With a start at 2.0 s and the lead of 0.1 s: never before 1.9 s, from then on as soon as a block
// is queued, and from 2.0 s in any case.
bool MoviePlayer::voiceDue() {
    const double now = clockTime();
    if (now >= startTime_)
        return true;
    if (now < startTime_ - kVoiceLead)
        return false;
    if (output_->getQueueCount() != 0)
        return true;
    std::lock_guard lock(audioLock_);
    return !audioQueue_->empty();
}

void MoviePlayer::audioRequestStep() {
    if (!playing_.load())
        return;
    // Playing with nothing left in the voice means that it ran dry, or that the voice is gone.
    if (voice_ && output_->isPlaying() && (!output_->hasVoice() || output_->getVoiceBuffersQueued() == 0)) {
        // A voice that has played the scene's last block has simply ended.
        bool ended = false;
        {
            std::lock_guard lock(audioLock_);
            // Ended means that every frame was requested, none is waiting and none is queued; only
            // then is an empty voice no underrun.
            ended = nextAudioFrame_ > endFrame_ && audioQueue_->empty() && audio_.waitingRequests() == 0;
        }
        if (!ended)
            restartAudio();
    }
    std::lock_guard lock(audioLock_);
    if (!sound_ || nextAudioFrame_ > endFrame_)
        return;
    const int64_t wanted = audioAhead_ - static_cast<int64_t>(audioQueue_->size()) -
                           static_cast<int64_t>(audio_.waitingRequests());
    const auto type = static_cast<RenderTaskType>(type_);
    for (int64_t i = 0; i < std::min<int64_t>(wanted, kRequestsPerStep) && nextAudioFrame_ <= endFrame_;
         ++i) {
        audio_.requestRenderingFrame(
            type, sceneIndex_, static_cast<int32_t>(nextAudioFrame_),
            [this](int32_t frame, Media::AudioBuffer& buffer) { audioCallback(frame, buffer); });
        ++nextAudioFrame_;
    }
}

void MoviePlayer::audioOutputStep() {
    audioRequestStep();
    if (!playing_.load() || output_ == nullptr || !voice_)
        return;
    if (!output_->isPlaying() && output_->hasVoice() && voiceDue()) {
        // The device's first callback comes some time after the start: it waits in silence for the
        // first frame's time.
        const double first = static_cast<double>(audioStartFrame_) * scale_ / rate_;
        // Turns the first frame's time into steady clock time: 2.0 s becomes the origin plus
        // 2000000000 ns.
        audioPlannedAt_ = clockOrigin_.load(std::memory_order_relaxed) + nearest(first * 1e9);
        output_->setStartTime(audioPlannedAt_);
        // The count runs on across starts, so its value before play() is the base from which
        // audioTimeAt() measures.
        audioStartTaken_ = output_->getFramesTaken();
        audioAnchored_ = true;
        audioPlaced_ = false;
        output_->play();
    }
    if (audioAnchored_ && !audioPlaced_ && output_->isPlaying()) {
        // Zero means that the device has not reported yet, so a later tick asks again.
        if (const int64_t played = output_->getFirstFrameTime(); played != 0) {
            audioPlaced_ = true;
            // Later than its time: the picture waits for the sound rather than cutting its start.
            if (played > audioPlannedAt_)
                clockOrigin_.fetch_add(played - audioPlannedAt_, std::memory_order_relaxed);
        }
    }
    std::lock_guard lock(audioLock_);
    uint64_t submitted = 0;
    while (!audioQueue_->empty() && output_->hasVoice()) {
        // Frees what has been played before the limits are tested, so that finished blocks do not
        // count against them.
        output_->releasePlayedBuffers();
        if (output_->getQueueCount() > kOutputBufferLimit || output_->getQueuedBytes() > kOutputByteLimit)
            break;
        output_->submitBuffer(std::move(audioQueue_->take().block));
        ++submitted;
    }
    std::lock_guard count(statisticsLock_);
    statistics_.audioSubmitted += submitted;
}

void MoviePlayer::audioCallback(int32_t frame, Media::AudioBuffer& buffer) {
    if (!playing_.load())
        return;
    const std::size_t count = buffer.getLength();
    const float* left = buffer.getBuffer(0);
    const float* right = buffer.getBuffer(1);
    // An empty frame may have no channel data; null pointers make measure() record silence for it,
    // so the meter falls on.
    if (count == 0)
        left = right = nullptr;
    if (measureLevels_.load()) {
        std::lock_guard lock(levelLock_);
        LevelMeterValue value = levels_.measure(frame, left, right, count);
        // Nobody took the records: the oldest becomes the current one.
        if (levelQueue_->full())
            current_ = levelQueue_->take();
        levelQueue_->push(std::move(value));
    }
    System::AlignedBuffer block = takeBlock();
    // Sized to this frame's own length, which can vary from frame to frame: 1601 or 1602 samples
    // at 48000 Hz and 30000/1001 fps.
    block.allocMemory(count * 2 * sizeof(float));
    auto* out = reinterpret_cast<float*>(block.data());
    // The output takes left and right samples in turn, while the worker delivers one buffer for
    // each channel.
    for (std::size_t i = 0; i < count; ++i) {
        out[2 * i] = left[i];
        out[2 * i + 1] = right[i];
    }
    std::lock_guard lock(audioLock_);
    // Tested again under the lock, as stop() may have run while the block was filled.
    if (!playing_.load()) {
        giveBlock(std::move(block));
        return;
    }
    audioQueue_->push({frame, std::move(block)});
}

MoviePlayer::LevelMeterValue MoviePlayer::getLevelMeterValue() {
    const Edit::Scene* scene = stateScene_.get();
    std::shared_ptr<Edit::Scene> current;
    // While nothing plays, the current scene supplies the frame; `current` keeps that scene alive
    // while the plain pointer is used.
    if (scene == nullptr) {
        current = edit_.getCurrentScene();
        scene = current.get();
    }
    const int32_t playingFrame = scene != nullptr ? scene->playingFrame.load() : 0;
    std::lock_guard lock(levelLock_);
    // Takes each record up to the frame now shown and keeps the newest: with 10, 11 and 12 queued
    // and frame 11 shown, 11 becomes current and 12 waits.
    while (!levelQueue_->empty() && levelQueue_->front().frame <= playingFrame)
        current_ = levelQueue_->take();
    return current_;
}

MoviePlayer* MoviePlayerInstance::moviePlayer() {
    RenderService* service = RenderService::Get();
    // Null while there is no render service, so callers must test the result.
    return service != nullptr ? &service->player() : nullptr;
}

} // namespace Render
