#pragma once

// The movie player: plays a scene in real time. It asks both render workers for the frames ahead of
// the playback position, keeps the finished ones in three queues (video images, audio blocks, level
// records), shows each video frame when its time comes on a steady clock, feeds the sound to the
// audio output, measures its levels for the meters and stops at the end of the scene. It never loops.
//
// Two kinds of playback, by render task type: 3 plays the current scene from its cursor frame, 4 the
// scene-preview scene from its scene-preview frame. The timed part runs on the main thread: a 12 ms
// timer registered with the main loop runs the tick. The render callbacks only fill the queues.
//
// The scene's playing flag, playing frame and play type are the model's; the player alone writes them,
// on the main thread. The callbacks read the player's own atomics instead.
//
// Memory: the video images and audio blocks are pools, made for the scene's frame size and kept while
// it stays; a played audio block comes back from the output to the pool. The video read-ahead is capped
// by a byte budget (at least two frames), the audio read-ahead likewise.
//
// Threads: play, stop, the tick, getLevelMeterValue, the settings and the notifications on the main
// thread; the video callback on the video worker's object thread, the audio callback on the audio
// worker's frame thread; measureBlock and LevelMeasure anywhere.
// Ownership: one instance, held by the render service, made after both workers and gone before them.

#include "core/Buffer.h"
#include "core/app/Config.h"
#include "core/app/EventService.h"
#include "core/app/RenderTaskType.h"
#include "edit/EditService.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace Edit {
class Scene;
}

namespace Media {
class AudioBuffer;
class ReadbackImage;
class RenderBuffer;
class XAudio2Service;
} // namespace Media

namespace System {
class IniFile;
} // namespace System

namespace Sync {
class Timer;
}

namespace Render {

class RenderVideoWorker;
class RenderAudioWorker;

class MoviePlayer final : public Edit::PlaybackAccess, public Event::EventInstance {
public:
    // Levels in dB: the floor (silence) and the ceiling.
    static constexpr float kFloorDb = -60.0f;
    static constexpr float kCeilingDb = 60.0f;
    static constexpr uint32_t kTickMilliseconds = 12;
    // What the video read-ahead may hold, in bytes of 8-bit RGBA frames (never below two frames).
    static constexpr std::size_t kVideoBudgetBytes = std::size_t{256} << 20;
    // The same for the audio read-ahead, in bytes of interleaved float stereo (never below two frames).
    static constexpr std::size_t kAudioBudgetBytes = std::size_t{32} << 20;

    // The levels of one frame for both meters.
    struct LevelMeterValue {
        // Positions within a channel's four levels.
        enum : std::size_t { Peak = 0, Rms = 1, PeakHold = 2, RmsHold = 3 };
        int32_t frame = 0;
        std::array<float, 4> left{kFloorDb, kFloorDb, kFloorDb, kFloorDb};
        std::array<float, 4> right{kFloorDb, kFloorDb, kFloorDb, kFloorDb};
    };

    // One channel of one block: the largest sample magnitude, so that a wave whose larger swing is
    // negative reads its real height, and the sum of the squares.
    // A sample that is not a finite number counts as 0.
    struct BlockLevel {
        float peak = 0.0f;
        double sumSquares = 0.0;
    };
    static BlockLevel measureBlock(const float* samples, std::size_t count);
    // 20 log10(amplitude) within kFloorDb..kCeilingDb; kFloorDb for 0, below or not a number.
    static float toDecibel(double amplitude);

    // The level state of a playback: shown level with decay, held peak and an RMS window per channel.
    // One thread at a time (the player holds its level lock around it).
    class LevelMeasure {
    public:
        // For a scene of rate / scale frames per second; a rate or scale that is not positive counts as
        // one frame per second. The RMS window's slots are made here and reused.
        void initialize(int32_t rate, int32_t scale);
        // Back to silence, the window's position to its start; its length stays.
        void clear();
        // Measures frame `frame` of `count` samples per channel; `right` may equal `left` (one channel).
        LevelMeterValue measure(int32_t frame, const float* left, const float* right, std::size_t count);

        int32_t holdFrames() const { return holdFrames_; }
        float decayPerFrame() const { return decay_; }
        std::size_t windowLength() const { return window_[0].size(); }

    private:
        struct Channel {
            float shown = kFloorDb;
            float held = kFloorDb;
            int64_t holdStart = 0;
        };
        // A channel's shown level, held peak and RMS level for one block.
        void step(std::size_t channel, int32_t frame, const float* samples, std::size_t count, float& shown,
                  float& rms, float& held);

        std::array<Channel, 2> channels_{};
        std::array<std::vector<double>, 2> window_{};
        std::array<std::size_t, 2> position_{};
        int32_t holdFrames_ = 1;
        float decay_ = 60.0f;
    };

    // What the window side installs; each may stay empty (tests, no windows).
    struct WindowHooks {
        // The footer's progress text: text, detail, fraction; an empty text clears it.
        std::function<void(const char* text, const char* detail, float fraction)> footer;
        // The application cursor: the busy arrow while playback runs, the plain arrow after.
        std::function<void(bool busy)> cursor;
        // The scene preview window's setFrame, called when a type-4 playback stops.
        std::function<void(int32_t frame)> scenePreviewFrame;
        // Tells the user something once (kNoSoundNotice: the first start that found no sound device).
        std::function<void(const char* text)> notice;
    };
    // The notice of a start that could not open the sound device; playback goes on silent.
    static constexpr const char* kNoSoundNotice = "音声デバイスを開けません (音声なしで再生します)";

    // Counts for tests and benches: frames shown and dropped at each place, ticks and their time.
    struct Statistics {
        uint64_t shown = 0;
        // Discarded by the video callback (more than a frame late) and dropped by the tick (slot passed).
        uint64_t discardedLate = 0;
        uint64_t droppedInTick = 0;
        uint64_t ticks = 0;
        uint64_t tickNanoseconds = 0;
        uint64_t longestTickNanoseconds = 0;
        uint64_t underruns = 0;
        uint64_t audioSubmitted = 0;
    };

    // `output` may be null (no sound at all); `stateFile` null keeps "Player" at its defaults, unsaved.
    MoviePlayer(RenderVideoWorker& video, RenderAudioWorker& audio, Edit::EditService& edit,
                std::shared_ptr<System::IniFile> stateFile, Media::XAudio2Service* output);
    // Stops playback, frees the queues and saves "Player".
    ~MoviePlayer() override;
    MoviePlayer(const MoviePlayer&) = delete;
    MoviePlayer& operator=(const MoviePlayer&) = delete;

    // Starts playback of `type` (3 or 4); `buffering` fills the video read-ahead before the clock runs.
    // Nothing while the current scene plays, and nothing (a WARN) for a scene whose frame rate is not
    // positive. Type 4 throws findSceneOrThrow's failure for a missing scene-preview scene.
    void play(int32_t type, bool buffering);
    // Ends playback; `backToStart` returns the edit position to where it started, else it stays at the
    // last frame shown or dropped. Nothing when nothing plays.
    void stop(bool backToStart);
    // The edit service's and the modal lock's stop: where it is.
    void stop() override { stop(false); }

    // Whether playback runs (the flag of the scene it set) and its type (0 when none).
    bool isPlaying() const;
    int32_t getPlayType() const;
    bool isPlaying(int32_t type) const { return isPlaying() && getPlayType() == type; }
    // The frames a playback starts and ends at (valid while playing).
    int32_t getStartFrame() const { return static_cast<int32_t>(startFrame_); }
    int32_t getEndFrame() const { return static_cast<int32_t>(endFrame_); }

    // Drops the level records up to the playing frame and returns the last one dropped (the current
    // record, unchanged when none was due).
    LevelMeterValue getLevelMeterValue();
    // The first entry of the video queue, or null: the frame being shown while the frame-rendered
    // listeners run. Main thread.
    Media::ReadbackImage* getFrontImage();
    int32_t getFrontFrame() const;

    // Settings "Player". setVolume also sets the output's volume at once.
    int32_t getVolume() const { return volume_; }
    void setVolume(int32_t percent);
    int32_t getBufferTime() const { return bufferTime_; }
    void setBufferTime(int32_t milliseconds) { bufferTime_ = milliseconds; }
    int32_t getVisibleLevelMeter() const { return visibleLevelMeter_; }
    void setVisibleLevelMeter(int32_t visible) {
        visibleLevelMeter_ = visible;
        updateMeasureLevels();
    }
    int32_t getVisibleLevelMeterScene() const { return visibleLevelMeterScene_; }
    void setVisibleLevelMeterScene(int32_t visible) {
        visibleLevelMeterScene_ = visible;
        updateMeasureLevels();
    }
    int32_t getLevelMeterOnlyPlayback() const { return levelMeterOnlyPlayback_; }
    void setLevelMeterOnlyPlayback(int32_t only) { levelMeterOnlyPlayback_ = only; }
    int32_t getLevelMeterThresholdRed() const { return thresholdRed_; }
    void setLevelMeterThresholdRed(int32_t db) { thresholdRed_ = db; }
    int32_t getLevelMeterThresholdYellow() const { return thresholdYellow_; }
    void setLevelMeterThresholdYellow(int32_t db) { thresholdYellow_ = db; }

    // The read-ahead sizes of a scene: N_v (before the byte cap), N_a, for a "BufferTime".
    static int32_t videoReadAheadFor(int32_t rate, int32_t scale, int32_t bufferTime);
    static int32_t audioReadAheadFor(int32_t rate, int32_t scale, int32_t bufferTime);
    // Those of the running playback, caps applied.
    int32_t videoReadAhead() const { return videoAhead_; }
    int32_t audioReadAhead() const { return audioAhead_; }
    // Seconds on the playback clock (scene time while playing), now or at a steady-clock time in
    // nanoseconds (the output's callback time).
    double clockTime() const;
    double clockTimeAt(int64_t steadyNanoseconds) const;
    static int64_t steadyNanoseconds();
    // Whether the output's voice has started in this playback.
    bool audioStarted() const;
    // The scene time in seconds the device plays at a callback that had taken `framesTaken` frames of
    // the voice in all: the time of the voice's first frame since its last start, plus the frames taken
    // since, less one device period (the buffer just filled plays from the callback on). The output
    // places that first frame at its time on the clock (the clock waits when the device came late), so
    // this minus the clock time at the callback is the sound's offset from the picture. NaN until the device
    // has taken a frame since the voice's start (before, it plays the silence that leads in to that frame's
    // time).
    double audioTimeAt(uint64_t framesTaken) const;
    Statistics statistics() const;

    // The tick, run by the timer; public for tests that drive the player themselves.
    void tick();

    // Hooks installed by the window side.
    WindowHooks hooks;

private:
    struct VideoEntry {
        int64_t frame = 0;
        Media::ReadbackImage* image = nullptr;
    };
    struct AudioEntry {
        int64_t frame = 0;
        System::AlignedBuffer block;
    };
    template <class Entry> class Ring;

    Edit::Scene* stateScene() const { return stateScene_.get(); }
    void videoStep();
    void clockStartCheck();
    void audioRequestStep();
    void audioOutputStep();
    // The voice may start: the clock has reached the start time, or nearly and the sound is queued.
    bool voiceDue();
    void restartAudio();
    void showFrame(const VideoEntry& entry);
    void popVideo();
    void clearQueues();
    void clearLevels();
    void videoCallback(int32_t frame, Media::RenderBuffer& buffer);
    void audioCallback(int32_t frame, Media::AudioBuffer& buffer);
    void setClock(double seconds);
    void makeVideoPool(uint32_t width, uint32_t height);
    void makeAudioPool(std::size_t blockBytes);
    System::AlignedBuffer takeBlock();
    void giveBlock(System::AlignedBuffer&& block);
    void footer(const char* text, const char* detail, float fraction);

    RenderVideoWorker& video_;
    RenderAudioWorker& audio_;
    Edit::EditService& edit_;
    Media::XAudio2Service* output_;

    // Settings.
    int32_t volume_ = 100;
    int32_t bufferTime_ = 500;
    int32_t visibleLevelMeter_ = 1;
    int32_t visibleLevelMeterScene_ = 1;
    int32_t levelMeterOnlyPlayback_ = 0;
    int32_t thresholdRed_ = -3;
    int32_t thresholdYellow_ = -20;
    System::Config::ParameterSet settings_{"Player"};
    System::Config::Int volumeParameter_{settings_, "Volume", &volume_, 100};
    System::Config::Int bufferTimeParameter_{settings_, "BufferTime", &bufferTime_, 500};
    System::Config::Int visibleParameter_{settings_, "VisibleLevelMeter", &visibleLevelMeter_, 1};
    System::Config::Int visibleSceneParameter_{settings_, "VisibleLevelMeterScene", &visibleLevelMeterScene_,
                                               1};
    System::Config::Int onlyPlaybackParameter_{settings_, "LevelMeterOnlyPlayback", &levelMeterOnlyPlayback_,
                                               0};
    System::Config::Int redParameter_{settings_, "LevelMeterThresholdRed", &thresholdRed_, -3};
    System::Config::Int yellowParameter_{settings_, "LevelMeterThresholdYellow", &thresholdYellow_, -20};
    std::unique_ptr<System::Config::Binding> binding_;

    // The playback: the scene whose fields it set (the current scene at the start), the scene played.
    std::shared_ptr<Edit::Scene> stateScene_;
    std::shared_ptr<Edit::Scene> playedScene_;
    int32_t type_ = Playback;
    int32_t sceneIndex_ = 0;
    int32_t rate_ = 1;
    int32_t scale_ = 1;
    int64_t nextVideoFrame_ = 0;
    int64_t nextAudioFrame_ = 0;
    int64_t startFrame_ = 0;
    int64_t endFrame_ = 0;
    double startTime_ = 0.0;
    double endTime_ = 0.0;
    // The first audio frame of the voice's next or current start, and the output's count of frames
    // taken when it started.
    int64_t audioStartFrame_ = 0;
    uint64_t audioStartTaken_ = 0;
    bool audioAnchored_ = false;
    // The steady time that frame was meant to play at, and whether the clock has been set to when it did.
    int64_t audioPlannedAt_ = 0;
    bool audioPlaced_ = false;
    int32_t videoAhead_ = 2;
    int32_t audioAhead_ = 2;
    bool buffering_ = false;
    bool voice_ = false;
    bool noSoundTold_ = false; // the no-device notice went out
    // The scene's sound rate is one the audio worker renders.
    bool sound_ = false;
    bool inTick_ = false;
    bool timerRegistered_ = false;
    // Levels are measured for this playback's meter (its "VisibleLevelMeter" key is 1).
    std::atomic<bool> measureLevels_{true};
    void updateMeasureLevels();
    // Read by the callbacks.
    std::atomic<bool> playing_{false};
    std::atomic<int64_t> clockOrigin_{0};

    std::unique_ptr<Sync::Timer> timer_;

    // The video queue and its pool of images (the lock guards both).
    mutable std::mutex videoLock_;
    std::unique_ptr<Ring<VideoEntry>> videoQueue_;
    std::vector<std::unique_ptr<Media::ReadbackImage>> images_;
    std::vector<Media::ReadbackImage*> freeImages_;
    uint32_t imageWidth_ = 0;
    uint32_t imageHeight_ = 0;
    // The callback's read-back target: its GPU buffers serve every frame; its pixels change places
    // with a pooled image's.
    std::unique_ptr<Media::ReadbackImage> staging_;

    // The audio queue and its pool of blocks.
    std::mutex audioLock_;
    std::unique_ptr<Ring<AudioEntry>> audioQueue_;
    std::mutex blockLock_;
    std::vector<System::AlignedBuffer> freeBlocks_;
    std::size_t blocksMade_ = 0;
    std::size_t blockBytes_ = 0;

    // The level state, its queue of records and the current record.
    std::mutex levelLock_;
    LevelMeasure levels_;
    std::unique_ptr<Ring<LevelMeterValue>> levelQueue_;
    LevelMeterValue current_;

    mutable std::mutex statisticsLock_;
    Statistics statistics_;
};

// Gives a class access to the one player.
class MoviePlayerInstance {
protected:
    // Null while the render service does not exist.
    static MoviePlayer* moviePlayer();
};

} // namespace Render
