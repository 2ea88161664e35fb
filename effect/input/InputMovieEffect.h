#pragma once

// The time base of the inputs that play media over time (movie and audio files, scenes): what the
// media is (length, rate, tracks, streams), which media time belongs to the frame being rendered
// (range, loop, reverse play, a speed per section), and how the object changes when the user sets a
// file, changes the speed or trims the object.
//
// A position is "computed" when the position item's movement is "移動無し" or "再生範囲": it starts at
// the item's value (or the range start) and advances with "再生速度" along the object's time. With any
// other movement the position item's animated value is the media time itself.
//
// Media facts are one immutable snapshot, replaced whole: render threads (video frame and object
// threads, audio threads) refresh and read them at once on one instance, so each reader takes the
// snapshot once and works on it. File facts come through MediaFileAccess, which the media side installs;
// scene facts through the installed SceneAccess.
//
// Threads: the time queries run on render threads under the shared edit lock; the item events and the
// range writes run on the main thread inside an edit scope.

#include "core/PreLoadCache.h"
#include "effect/item/EffectItem.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

namespace Edit {
class EditScope;
class Object;
} // namespace Edit

namespace Plugin {
class InputFile;
} // namespace Plugin

namespace Render {
class RenderTargetBase;
} // namespace Render

namespace Effect {

class EffectItemNumber;
class EffectItemFile;
class VideoContext;
struct EffectEvent;

// The input side's opened files and the process-wide media generation, as the media inputs read them.
// The generation moves on whenever the caches are discarded or the input settings change.
class MediaFileAccess {
public:
    virtual ~MediaFileAccess() = default;
    // The open file of `path` for `kind` (1 video, 2 audio), or empty. Never throws; any thread.
    virtual std::shared_ptr<Plugin::InputFile> getFile(const std::string& path, int32_t kind) = 0;
    // The current generation; any thread.
    virtual int32_t getGeneration() const = 0;
};

// Main thread, while no media input is being read. Null removes it: no file is then readable.
void setMediaFileAccess(MediaFileAccess* access);
MediaFileAccess* getMediaFileAccess();

// What length fitting needs of the edit side, installed by it. Without it objects keep their lengths.
class MediaEditAccess {
public:
    virtual ~MediaEditAccess() = default;
    // The frame rate (rate / scale) of the scene the scope edits; false without one.
    virtual bool getSceneRate(Edit::EditScope* scope, int32_t& rate, int32_t& scale) = 0;
    // Fits the object (no mid-points) to `frames`, moving the start when `fromStart`; records the
    // object's undo step first when `recordUndo`.
    virtual void setObjectLength(Edit::EditScope* scope, Edit::Object& object, int32_t frames, bool fromStart,
                                 bool recordUndo) = 0;
    // The edit setting "FixedMovieTimeRange": moving an edge keeps the play range.
    virtual bool isFixedMovieTimeRange() const = 0;
};

// Main thread. Null removes it.
void setMediaEditAccess(MediaEditAccess* access);
MediaEditAccess* getMediaEditAccess();

// One reading of the media. Never changed once published.
struct MediaFacts {
    double length = 0;      // seconds
    double rate = 0;        // frames per second; 0 for sound only
    int32_t trackCount = 0; // tracks of a multi-track file, else 0
    int32_t generation = -1;
    bool hasVideo = false;
    bool hasAudio = false;
    bool yuy2 = false;
    bool yc48 = false;
    bool usable = false; // the answer of the reading
    // The file read, and the caches' key of it at its effective track, so that a frame asks with the
    // time alone.
    std::string path;
    std::string keyPath;
    int32_t keyTrack = 0;
    // The waveform cache's key of the same track, kept so that asking for the waveform allocates nothing.
    System::PreLoadCacheKey waveformKey;
};

// An object's points as the play position integrates over them: frames start .. end (inclusive) and
// mid-point offsets from the start.
struct ObjectLayout {
    int32_t start = 0;
    int32_t end = 0;
    std::span<const int32_t> boundaries;

    static ObjectLayout of(const Edit::Object& object);
};

// Where and when a play time is asked for.
struct PlayContext {
    ObjectLayout layout;
    double time = 0;     // frames, with a fraction in sub-frame renders
    int32_t overrun = 0; // frames beyond the object's last frame in a sub-render
    int32_t sceneRate = 30;
    int32_t sceneScale = 1;
    const VideoContext* video = nullptr; // for an animated position; null reads its first key

    static PlayContext of(const Render::RenderTargetBase& target);
    // The section holding the time, 0 without an object.
    int32_t sectionIndex() const;
};

struct PlayRange {
    double start = 0;
    double end = 0;
};

class InputMovieEffect : public EffectItemTimeRangeConverter {
public:
    enum MediaKind : int32_t { kVideoMedia = 1, kAudioMedia = 2 };
    static constexpr const char* kUnsupported = "このファイルには対応していません";
    // The longest object a fitted length gives, in frames.
    static constexpr int32_t kMaxFittedFrames = 1 << 30;
    // The highest track the caches can name.
    static constexpr int32_t kMaxKeyTrack = 50;

    // Sets the movement "再生範囲" (two keys), the callback offering it, and the converter link of a
    // time-range position item. The items must be wired first.
    void initPositionItem();

    // ---- media facts ----
    // Reads the facts again when the generation has moved on; tells whether the media is usable.
    bool updateMediaInfo();
    // The current snapshot after updateMediaInfo; never null.
    std::shared_ptr<const MediaFacts> mediaFacts();
    // The snapshot as it stands, without reading; never null.
    std::shared_ptr<const MediaFacts> storedFacts() const;
    // Makes the next updateMediaInfo read the media again.
    void forgetMediaInfo();

    // ---- the time mapping ----
    PlayRange getPlayRange();
    PlayRange getPlayRange(const MediaFacts& facts) const;
    // Writes a range back into the position item (clamped to the media).
    void setPlayRange(PlayRange range);
    double wrapLoop(double time, PlayRange range) const;
    // The play position at `time` (frames) over the layout, in seconds.
    double integratePlayPosition(int32_t sceneRate, int32_t sceneScale, const ObjectLayout& layout,
                                 double time) const;
    // Clamped into the range (for pictures).
    double getPlayTime(const PlayContext& context);
    // Length + 1 outside the range (for sound and read-ahead): past the length means nothing. Playing
    // backwards the range end is inside and the start outside, as a backwards read ends at the time.
    double getReadTime(const PlayContext& context);
    // Signed; 1.0 is 100 %.
    double getSpeedFactor(const PlayContext& context) const;
    // Seconds played since the object's start at the current speed.
    double getElapsedPlayTime(const PlayContext& context) const;
    double getPlayTime(const Render::RenderTargetBase& target) {
        return getPlayTime(PlayContext::of(target));
    }
    double getReadTime(const Render::RenderTargetBase& target) {
        return getReadTime(PlayContext::of(target));
    }
    double getSpeedFactor(const Render::RenderTargetBase& target) const {
        return getSpeedFactor(PlayContext::of(target));
    }
    double getElapsedPlayTime(const Render::RenderTargetBase& target) const {
        return getElapsedPlayTime(PlayContext::of(target));
    }

    int32_t timeToFrame(double seconds) const override;
    double frameToTime(int32_t frame) const override;

    // ---- item events ----
    // Fits the object's length to the media (see the source for the conditions); true when it changed.
    bool fitObjectLength(const EffectEvent& event, bool reset);
    bool fitObjectLengthToSpeed(const EffectEvent& event);
    bool onFileSet(const EffectEvent& event, const std::string& path);
    bool onItemChanged(const EffectEvent& event);
    bool onObjectTrimmed(const EffectEvent& event);
    // The media information tooltip's text; empty when there is nothing to show.
    std::string mediaInfoText();
    bool showMediaInfo();
    // The events every time-range input answers alike: a dropped file, a trim, the information
    // tooltip; none for the other kinds.
    std::optional<bool> timeRangeEvent(const EffectEvent& event);

    // The names the input slots use.
    double getSourceTimeClamped(const Render::RenderTargetBase& target) { return getPlayTime(target); }
    double getSourceTime(const Render::RenderTargetBase& target) { return getReadTime(target); }
    double getPlaybackSpeed(const Render::RenderTargetBase& target) const { return getSpeedFactor(target); }
    double getElapsedSourceTime(const Render::RenderTargetBase& target) const {
        return getElapsedPlayTime(target);
    }
    bool onSpeedChanged(const EffectEvent& event) { return fitObjectLengthToSpeed(event); }
    bool onFileChanged(const EffectEvent& event) { return onItemChanged(event); }
    bool setFile(const EffectEvent& event, const std::string& path) { return onFileSet(event, path); }
    bool convertTimeRange(const EffectEvent& event) { return onObjectTrimmed(event); }

    // Wiring, set by each input's constructor; the items belong to the input.
    EffectItemNumber* positionItem = nullptr;
    EffectItemNumber* speedItem = nullptr;
    EffectItemFile* fileItem = nullptr;
    EffectItemScene* sceneItem = nullptr;
    EffectItemCheck* loopItem = nullptr;
    EffectItemInteger* trackItem = nullptr;
    int32_t mediaKind = kVideoMedia;

    // Whether the position follows the speed (movement "移動無し" or "再生範囲").
    bool isComputedPosition() const;
    bool isRangeMovement() const;

protected:
    InputMovieEffect();
    ~InputMovieEffect() override;
    // Wires the position, speed (whose changes notify) and loop items (none for an input that does
    // not loop) into the time base and makes the position a play range: the last step of a
    // constructor, after the media's own items.
    void wireTimeItems(EffectItemNumber& position, EffectItemNumber& speed, EffectItemCheck* loop,
                       int32_t kind);
    InputMovieEffect(const InputMovieEffect&) = delete;
    InputMovieEffect& operator=(const InputMovieEffect&) = delete;

private:
    MediaFacts readFacts(int32_t generation) const;
    // The track the caches read for the facts: "トラック" capped to the tracks, 0 with one track.
    int32_t keyTrack(const MediaFacts& facts) const;
    bool isSpeedConstant() const;
    bool loopOn() const;
    // Sets `n` frames (clamped) on the event's object; false without the edit side or when it stays.
    bool applyLength(const EffectEvent& event, int64_t frames, bool fromStart, bool recordUndo);
    // The frames `span` media seconds take at the first speed in the event's scene; none below 10 %
    // or without a scene rate.
    std::optional<int32_t> framesForSpan(const EffectEvent& event, double span) const;

    void storeFacts(std::shared_ptr<const MediaFacts> facts);

    // Held only to copy or swap the pointer.
    mutable std::mutex factsMutex_;
    std::shared_ptr<const MediaFacts> facts_;
};

} // namespace Effect
