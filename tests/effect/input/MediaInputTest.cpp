// The media inputs' time base and catalogue: media facts from files and scenes, object frames mapped to
// media time (range, loop, reverse play, speed per section), length fitting and trimming, and the
// items, names and drop checks of the movie, audio, scene and buffer inputs. Files and the edit side
// stand in as small doubles until the readers and the edit lock are wired.

#include "effect/input/MediaInputs.h"
#include "effect/input/SceneInputs.h"
#include "media/image/YuvTable.h"

#include "core/file/IniFile.h"
#include "edit/model/Object.h"
#include "effect/EffectBase.h"
#include "effect/output/BasicOutput.h"
#include "effect/output/RenderTarget.h"
#include "effect/output/VideoContext.h"
#include "media/audio/AudioBuffer.h"
#include "media/cache/InputFile.h"
#include "tests/effect/ObjectContext.h"
#include "tests/effect/TestEditCommands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace Effect;

namespace {

// Builds a file record whose sample count matches its video length: 600 frames at 30/1 give 600 *
// 48000 / 30 = 960000 samples, or 20 s. Callers may pass a zero rate, a zero scale or a negative
// frame count to get a broken file, and may overwrite fields afterwards.
std::shared_ptr<Plugin::InputFile> movieFile(int32_t frames, uint32_t rate, uint32_t scale, int32_t flag = 3) {
    auto file = std::make_shared<Plugin::InputFile>();
    file->flag = flag;
    file->videoFrameNum = frames;
    file->rate = rate;
    file->scale = scale;
    file->pixelFormat = 87;
    file->audioRate = 48000;
    // The product is formed in 64 bits because INT32_MAX frames at scale 1000 would overflow 32.
    // The divisor is raised to at least 1 so that a file with rate 0 can still be built.
    file->audioSampleNum = int64_t(frames) * 48000 * scale / std::max(rate, 1u);
    file->videoTrackNum = 1;
    file->audioTrackNum = 1;
    return file;
}

// Serves file records from a map in place of real readers. It registers itself globally when built
// and unregisters when destroyed, so it has to outlive the inputs that look files up through it.
class Files : public MediaFileAccess {
public:
    Files() { setMediaFileAccess(this); }
    ~Files() override { setMediaFileAccess(nullptr); }
    // The second argument is ignored and a path that is not in the map gives null, which is how
    // the tests express a missing file.
    std::shared_ptr<Plugin::InputFile> getFile(const std::string& path, int32_t) override {
        auto found = files.find(path);
        return found != files.end() ? found->second : nullptr;
    }
    int32_t getGeneration() const override { return generation.load(); }

    std::map<std::string, std::shared_ptr<Plugin::InputFile>> files;
    // Atomic because the threaded test raises it while reader threads are computing play times.
    std::atomic<int32_t> generation{0};
};

// Applies lengths to the object directly, as the scene does for an object with room after it.
class Edits : public MediaEditAccess {
public:
    Edits() { setMediaEditAccess(this); }
    ~Edits() override { setMediaEditAccess(nullptr); }
    // A fixed 30/1 scene rate underlies the frame numbers in these tests: object frame 315 is 10.5
    // s, and a 20 s medium fits 600 frames.
    bool getSceneRate(Edit::EditScope*, int32_t& rate, int32_t& scale) override {
        rate = 30;
        scale = 1;
        return true;
    }
    // Logs the request before applying it, so tests can check both the call and the resulting
    // object. The end frame is inclusive: 600 frames from start 0 end at 599. With fromStart the
    // end stays put and the start moves. Mid-points are left as they are.
    void setObjectLength(Edit::EditScope*, Edit::Object& object, int32_t frames, bool fromStart,
                         bool recordUndo) override {
        calls.push_back({frames, fromStart, recordUndo});
        if (fromStart)
            object.start = object.end - (frames - 1);
        else
            object.end = object.start + (frames - 1);
    }
    bool isFixedMovieTimeRange() const override { return fixedRange; }

    struct Call {
        int32_t frames;
        bool fromStart;
        bool recordUndo;
    };
    std::vector<Call> calls;
    // Tests switch this on to stand for the edit setting that keeps trims from shifting the media
    // range.
    bool fixedRange = false;
};

// Stands in for the project's scenes, registered for its own lifetime like the other doubles. An
// id missing from the map behaves as a deleted scene: no name and no info.
class Scenes : public SceneAccess {
public:
    Scenes() { setSceneAccess(this); }
    ~Scenes() override { setSceneAccess(nullptr); }
    bool sceneExists(int32_t id) const override { return scenes.contains(id); }
    std::string getSceneName(int32_t id) const override { return sceneExists(id) ? "場面" + std::to_string(id) : ""; }
    int32_t findSceneByName(std::string_view) const override { return -1; }
    std::optional<Cache::SceneInfo> getSceneInfo(int32_t id) const override {
        auto found = scenes.find(id);
        return found != scenes.end() ? std::optional(found->second) : std::nullopt;
    }
    std::map<int32_t, Cache::SceneInfo> scenes;
};

// Holds the doubles as members, so they are registered before a test body runs and stay registered
// until the inputs created in that body are gone. The movements live here too because items keep
// plain pointers to them.
class MediaInputTest : public ::testing::Test {
protected:
    // A 20 s movie at 30 fps with sound, and an object of `frames` frames from frame 0.
    void SetUp() override {
        files.files["/m/clip.avi"] = movieFile(600, 30, 1);
        // Inclusive, so the object covers 300 frames, or 10 s, which is half of the clip.
        object.end = 299;
    }

    // Sets the path directly without sending an event, so nothing is fitted or validated until the
    // test asks for it.
    std::shared_ptr<MovieLoad> movie(const char* path = "/m/clip.avi") {
        auto input = std::make_shared<MovieLoad>();
        input->file.path = path;
        return input;
    }

    // Takes the layout from the object at the moment of the call, so edges and mid-points must be
    // changed before calling it. The frame counts on the scene's timeline, not from the object's
    // start.
    PlayContext at(double frame, int32_t overrun = 0) const {
        PlayContext context;
        context.layout = ObjectLayout::of(object);
        context.time = frame;
        context.overrun = overrun;
        return context;
    }

    // Leaves the payload to the caller because its type depends on the kind: a path pointer for a
    // drop, an item pointer for a changed item, the old edge as int64_t for a moved edge.
    EffectEvent event(int32_t kind, const std::shared_ptr<EffectBase>& effect) {
        EffectEvent out;
        out.kind = kind;
        out.object = &object;
        out.effect = effect;
        return out;
    }

    Files files;
    Edits edits;
    Scenes scenes;
    Edit::Object object{nullptr};
    ::Test::Movements movements;
};

// Checks the time shown against the time to read. They agree inside the range, but where nothing
// should be read the read time becomes the length plus one while the play time stays on the
// range's edge.
TEST_F(MediaInputTest, PlayAndReadTimesFollowRangeLoopAndDirection) {
    struct Case {
        const char* what;
        double speed;
        bool loop;
        double rangeStart, rangeEnd;
        double frame;
        double play, read; // read < 0: length + 1
    };
    // Frames become seconds at 30 fps, are scaled by the speed and then wrapped or clamped.
    // Twenty-fold backwards at frame 45: 1.5 s * 20 = 30 s, which wraps in the 20 s range to 10 s,
    // counted down from 20 to give 10. Several frames lie past the object's end on purpose, since
    // the end does not limit the mapping.
    const Case cases[] = {
        {"loop wraps 10.5 s", 100, true, 0, 10, 315, 0.5, 0.5},
        {"loop wraps 20.5 s", 100, true, 0, 10, 615, 0.5, 0.5},
        {"at the range end", 100, false, 0, 10, 300, 10, -1},
        {"past the end without loop", 100, false, 0, 10, 400, 10, -1},
        {"inside a shifted range", 100, false, 2, 10, 30, 3, 3},
        // Backwards the range end is read (the sound before it) and the start is not.
        {"reverse starts at the range end", -100, false, 0, 10, 0, 10, 10},
        {"reverse ends at the range start", -100, false, 0, 10, 300, 0, -1},
        {"reverse plays backwards", -100, false, 0, 10, 15, 9.5, 9.5},
        {"reverse loops", -100, true, 0, 10, 315, 9.5, 9.5},
        {"reverse loops from the range end", -100, true, 0, 10, 300, 10, 10},
        {"second key 0 is the whole media", 100, false, 0, 0, 450, 15, 15},
        {"range past the media", 100, false, 50, 60, 30, 20, -1},
        {"half speed", 50, false, 0, 10, 60, 1, 1},
        {"twenty-fold", 2000, false, 0, 20, 15, 10, 10},
        {"twenty-fold backwards", -2000, true, 0, 20, 45, 10, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto input = movie();
        input->speed.setValue(c.speed, 0);
        input->loop.value = c.loop;
        // Key 0 holds the start of the range and key 1 its end, both in seconds.
        input->position.setValue(c.rangeStart, 0);
        input->position.setValue(c.rangeEnd, 1);
        EXPECT_NEAR(input->getPlayTime(at(c.frame)), c.play, 1e-9);
        // The clip lasts 20 s, so 21 is the value outside the media that means nothing is to be
        // read.
        EXPECT_NEAR(input->getReadTime(at(c.frame)), c.read < 0 ? 21.0 : c.read, 1e-9);
    }
}

TEST_F(MediaInputTest, SpeedsPerSectionAndTheSignOfAnimatedPositions) {
    auto input = movie();
    object.end = 59;
    // One mid-point splits the 60 frames into two sections, so an animated item needs three keys:
    // start, mid-point and end.
    object.boundaries = {30};
    input->speed.movement = &movements.linearMove;
    input->speed.keyValues = {10000, 20000, 20000}; // 100 %, 200 %
    // Each section runs at the speed of its first key, without a ramp: 30 frames at 100 % give 1 s
    // and 15 frames at 200 % give another, 2 s in all. Interpolating from 100 % to 200 % would
    // make the first section 1.5 s.
    EXPECT_NEAR(input->integratePlayPosition(30, 1, ObjectLayout::of(object), 45), 1.0 + 15.0 / 30 * 2, 1e-9);
    EXPECT_NEAR(input->getSpeedFactor(at(45)), 2.0, 1e-12);
    // Unlike the integral above, this applies the current speed to the whole elapsed time: 2.0 *
    // 45 / 30 = 3 s.
    EXPECT_NEAR(input->getElapsedPlayTime(at(45)), 2.0 * 45 / 30, 1e-12);

    // A position animated by a movement is the media time; the speed takes the keys' direction.
    input->position.movement = &movements.linearMove;
    input->position.keyValues = {0, 5000, 2000}; // 0 s, 5 s, 2 s
    EXPECT_FALSE(input->isComputedPosition());
    // Frame 10 lies where the position rises from 0 to 5 s and frame 40 where it falls from 5 to 2
    // s. The sign comes from that slope, as the speed keys are all positive.
    EXPECT_GT(input->getSpeedFactor(at(10)), 0);
    EXPECT_LT(input->getSpeedFactor(at(40)), 0);
}

TEST_F(MediaInputTest, FittingTheObjectToItsMedia) {
    // A file set on a plain object fits it to the whole media: 20 s at 30 fps, no undo of its own.
    auto input = movie("");
    EffectEvent dropped = event(EffectEvent::FileDropped, input);
    const std::string path = "/m/clip.avi";
    // The event carries a pointer to the string, so path has to live as long as dropped, which is
    // sent a second time below.
    dropped.payload = &path;
    EXPECT_TRUE(input->itemEvent(dropped));
    EXPECT_EQ(object.end - object.start + 1, 600);
    // Exactly one length change is expected, and it is unrecorded.
    ASSERT_EQ(edits.calls.size(), 1u);
    EXPECT_FALSE(edits.calls[0].recordUndo);
    EXPECT_EQ(input->withAudio.value, 1);
    EXPECT_EQ(input->getAudioTrackInfo(0), 1);

    // 200 % halves it, recorded.
    input->speed.setValue(200, 0);
    // The payload names the item that changed. The cast stores it as a pointer to the base item
    // type instead of the concrete one.
    EXPECT_TRUE(input->itemEvent([&] {
        EffectEvent changed = event(EffectEvent::ItemChanged, input);
        changed.payload = static_cast<EffectItem*>(&input->speed);
        return changed;
    }()));
    EXPECT_EQ(object.end - object.start + 1, 300);
    EXPECT_TRUE(edits.calls.back().recordUndo);

    // 5 % never changes a length; nor does a file set on an object with two mid-points.
    input->speed.setValue(5, 0);
    EXPECT_FALSE(input->fitObjectLengthToSpeed(event(EffectEvent::ItemChanged, input)));
    EXPECT_FALSE(input->fitObjectLength(event(EffectEvent::FileDropped, input), true));
    input->speed.setValue(100, 0);
    // Two mid-points block the fitting but not the drop itself: the event still returns true,
    // while the end stays at 299 and the call count stays at 2, one for the first drop and one for
    // the speed change.
    object.boundaries = {100, 200};
    const int32_t before = object.end;
    EXPECT_TRUE(input->itemEvent(dropped));
    EXPECT_EQ(object.end, before);
    EXPECT_EQ(edits.calls.size(), 2u);
}

// Each broken file fails in its own way, yet the outcome must be the same: facts of length 0,
// finite times, and a refused change event that empties the path.
TEST_F(MediaInputTest, UnreadableFilesAreRefusedAndZeroRatesAreNoMedia) {
    files.files["/m/norate.avi"] = movieFile(100, 0, 1);
    files.files["/m/noscale.avi"] = movieFile(100, 30, 0);
    files.files["/m/negative.avi"] = movieFile(-5, 30, 1);
    for (const char* path : {"/m/norate.avi", "/m/noscale.avi", "/m/negative.avi", "/m/missing.avi"}) {
        SCOPED_TRACE(path);
        auto input = movie(path);
        EXPECT_FALSE(input->updateMediaInfo());
        EXPECT_EQ(input->mediaFacts()->length, 0);
        EXPECT_TRUE(std::isfinite(input->getPlayTime(at(100))));
        // Without usable media the result is frame 1, the first number in the one-based count,
        // whatever time is asked for.
        EXPECT_EQ(input->timeToFrame(1.5), 1);
        EffectEvent changed = event(EffectEvent::ItemChanged, input);
        changed.payload = static_cast<EffectItem*>(&input->file);
        EXPECT_FALSE(input->itemEvent(changed));
        EXPECT_TRUE(input->file.path.empty());
    }
    auto audio = std::make_shared<AudioLoad>();
    files.files["/m/silent.wav"] = movieFile(100, 30, 1, 2);
    // movieFile always sets 48000, so the sound rate has to be cleared after the file is stored.
    files.files["/m/silent.wav"]->audioRate = 0;
    audio->file.path = "/m/silent.wav";
    EXPECT_FALSE(audio->updateMediaInfo());
    // Covers the whole test: no refused file may have changed the object's length on the way.
    EXPECT_TRUE(edits.calls.empty());
}

TEST_F(MediaInputTest, TrimmingKeepsEveryRemainingFrameOnItsMediaTime) {
    auto input = movie();
    object.end = 599;
    // 30 frames off the start at 100 %: the range starts 1.0 s later.
    object.start = 30;
    EffectEvent trimmed = event(EffectEvent::StartMoved, input);
    // The object already has its new edge when the event is sent, and the payload is the old one.
    // The difference, 30 - 0 = 30 frames, gives the 1 s shift.
    trimmed.payload = int64_t{0};
    EXPECT_TRUE(input->itemEvent(trimmed));
    EXPECT_NEAR(input->getPlayRange().start, 1.0, 1e-9);
    // Frame 30 showed 1.0 s before the trim as well, which is the point of moving the range start
    // along with the edge.
    EXPECT_NEAR(input->getPlayTime(at(30)), 1.0, 1e-9);

    // 60 frames off the end: the range ends 2 s earlier.
    object.end = 539;
    trimmed = event(EffectEvent::EndMoved, input);
    trimmed.payload = int64_t{599};
    EXPECT_TRUE(input->itemEvent(trimmed));
    // The range began with a second key of 0, meaning the whole media, so the trim has to resolve
    // that to 20 s before taking off 60 / 30 = 2 s.
    EXPECT_NEAR(input->getPlayRange().end, 18.0, 1e-9);

    // Backwards, the end trimmed: the last frame still shows what it showed.
    auto reverse = movie();
    reverse->speed.setValue(-100, 0);
    object.start = 0;
    object.end = 599;
    // Read before the end moves, because at() copies the current layout. Playing back from 20 s,
    // frame 539 shows 20 - 539 / 30, about 2.03 s.
    const double lastBefore = reverse->getPlayTime(at(539));
    object.end = 539;
    trimmed = event(EffectEvent::EndMoved, reverse);
    trimmed.payload = int64_t{599};
    EXPECT_TRUE(reverse->itemEvent(trimmed));
    EXPECT_NEAR(reverse->getPlayTime(at(539)), lastBefore, 1e-9);

    // With the range fixed by the edit setting, moving an edge changes nothing.
    edits.fixedRange = true;
    auto fixed = movie();
    object.start = 30;
    trimmed = event(EffectEvent::StartMoved, fixed);
    trimmed.payload = int64_t{0};
    // False tells the caller that the event changed nothing, and the stored range start remains 0.
    EXPECT_FALSE(fixed->itemEvent(trimmed));
    EXPECT_EQ(fixed->getPlayRange().start, 0);
}

TEST_F(MediaInputTest, ScenesAsMedia) {
    // The third value is the last frame, not a count: 299 means 300 frames, which at 30 fps is the
    // 10 s expected below.
    scenes.scenes[1] = {30, 1, 299, 48000};
    scenes.scenes[2] = {0, 1, 299, 48000}; // crafted: no rate
    auto input = std::make_shared<SceneLoad>();
    // A new scene input points at scene 0, which is not in the map, so it has no media and shows
    // the generic name.
    EXPECT_FALSE(input->updateMediaInfo()); // scene 0
    EXPECT_FALSE(input->showMediaInfo());
    EXPECT_EQ(input->getDisplayName(), "シーン");
    input->scene.value = 1;
    EXPECT_TRUE(input->updateMediaInfo());
    EXPECT_NEAR(input->mediaFacts()->length, 10.0, 1e-12);
    EXPECT_EQ(input->getDisplayName(), "場面1");
    EXPECT_TRUE(input->isReferenceScene(1));
    input->scene.value = 2;
    EXPECT_FALSE(input->updateMediaInfo());
    input->scene.value = 7; // deleted
    EXPECT_FALSE(input->updateMediaInfo());
    EXPECT_EQ(input->getDisplayName(), "シーン");

    // 2.0 -> 6.0 s at 50 %: scene frame 90 (3 s) is shown 2 s into the object, frame 240 never.
    input->scene.value = 1;
    input->position.setValue(2, 0);
    input->position.setValue(6, 1);
    input->speed.setValue(50, 0);
    double time = -1;
    // Scene frame 90 is 3 s, 1 s into the range, and at 50 % that takes (3 - 2) / 0.5 = 2 s of
    // object time. Frame 240 is 8 s, past the range end at 6 s.
    EXPECT_TRUE(input->getReferenceSceneTime(1, 90, time));
    EXPECT_NEAR(time, 2.0, 1e-12);
    EXPECT_FALSE(input->getReferenceSceneTime(1, 240, time));
}

TEST_F(MediaInputTest, CraftedValuesStaySane) {
    auto input = movie();
    // 1,000 sections at alternating ±2000 %.
    object.end = 100000;
    object.boundaries.clear();
    input->speed.movement = &movements.linearMove;
    input->speed.keyValues.clear();
    // Speed keys are stored in hundredths of a percent, so 200000 is 2000 %. A section of 100
    // frames covers 100 / 30 * 20, about 67 s, more than three times the clip, so each one alone
    // would run out of the media.
    for (int i = 0; i < 1000; ++i) {
        object.boundaries.push_back((i + 1) * 100);
        input->speed.keyValues.push_back(i % 2 == 0 ? 200000 : -200000);
    }
    input->speed.keyValues.push_back(200000);
    // The list includes mid-section, the object's last frame and frames far outside it on both
    // sides.
    for (double frame : {0.0, 150.0, 99999.0, 100000.0, 1e9, -1e9}) {
        SCOPED_TRACE(frame);
        const double play = input->getPlayTime(at(frame));
        EXPECT_GE(play, 0);
        EXPECT_LE(play, 20);
        const double read = input->getReadTime(at(frame));
        // A read time is either the no-read value 21 or strictly below 20; the length itself is
        // not a valid result here.
        EXPECT_TRUE(read == 21 || (read >= 0 && read < 20));
    }
    // A fitted length of a very long medium stays within what a scene holds.
    files.files["/m/long.avi"] = movieFile(INT32_MAX, 1, 1000);
    object.start = 0;
    object.end = 10;
    // The mid-points left from the first half must go, since an object with several of them is not
    // refitted.
    object.boundaries.clear();
    auto longMovie = movie("/m/long.avi");
    EXPECT_TRUE(longMovie->fitObjectLength(event(EffectEvent::ItemChanged, longMovie), true));
    EXPECT_EQ(edits.calls.back().frames, InputMovieEffect::kMaxFittedFrames);
}

TEST_F(MediaInputTest, FramesAndTimesOfTheMedia) {
    auto input = movie();
    ASSERT_TRUE(input->updateMediaInfo());
    // Media frames count from 1: the frame is time * 30 + 1, so 1.0 s is frame 31 and frame 31
    // maps back to (31 - 1) / 30 = 1.0 s.
    EXPECT_EQ(input->timeToFrame(0), 1);
    EXPECT_EQ(input->timeToFrame(1.0), 31);
    EXPECT_NEAR(input->frameToTime(31), 1.0, 1e-12);
    auto audio = std::make_shared<AudioLoad>();
    EXPECT_EQ(audio->frameToTime(31), 31); // no frames: unchanged
}

TEST_F(MediaInputTest, NewInputsAndTheirItems) {
    auto input = std::make_shared<MovieLoad>();
    EXPECT_EQ(input->getDisplayName(), "動画ファイル");
    EXPECT_EQ(std::string(input->position.movement->name), "再生範囲");
    // The zero in the second key is what makes a new input play the whole file, as the range read
    // further down shows.
    EXPECT_EQ(input->position.keyValues, (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(input->position.converter, input.get());
    EXPECT_EQ(input->track.maximum, 0);
    EXPECT_EQ(input->getAudioTrackInfo(0), 0);
    input->file.path = "/m/clip.avi";
    EXPECT_EQ(input->getDisplayName(), "clip.avi");
    const PlayRange whole = input->getPlayRange();
    EXPECT_EQ(whole.start, 0);
    EXPECT_NEAR(whole.end, 20, 1e-12);

    // The audio input's position is a plain number item, yet also a play range.
    auto audio = std::make_shared<AudioLoad>();
    EXPECT_EQ(audio->position.typeCode, EffectItem::Number);
    EXPECT_EQ(std::string(audio->position.movement->name), "再生範囲");
    EXPECT_EQ(audio->mediaKind, InputMovieEffect::kAudioMedia);

    // A three-track file shows the track range; a stored 5 plays track 2.
    auto tracks = movieFile(600, 30, 1, 3 | Plugin::InputFile::kMultiTrack);
    tracks->videoTrackNum = 1;
    tracks->audioTrackNum = 3;
    files.files["/m/tracks.avi"] = tracks;
    input->file.path = "/m/tracks.avi";
    // The path was assigned without an event, so the facts kept from clip.avi have to be dropped
    // by hand.
    input->forgetMediaInfo();
    // Three sound tracks give indices 0 to 2. The stored 5 is clamped when used, and the cache key
    // is built from the clamped track.
    input->track.value = 5;
    EXPECT_EQ(input->effectiveTrack(), 2);
    EXPECT_EQ(input->mediaFacts()->keyPath, Cache::FileSource::MakeMultiTrackFileName("/m/tracks.avi", 2));
    // A track put back without an event (undo) is read again: the caches' key follows.
    input->track.value = 1;
    EXPECT_EQ(input->mediaFacts()->keyPath, Cache::FileSource::MakeMultiTrackFileName("/m/tracks.avi", 1));
    input->track.value = 5;
    // Brings the item's limits and visibility in line with the current file: the maximum is the
    // last track index, 3 - 1 = 2, and the item is shown.
    input->updateItemState();
    EXPECT_EQ(input->track.maximum, 2);
    EXPECT_EQ(input->track.hidden, 0);
    EXPECT_EQ(input->getAudioTrackInfo(1), 3);
    input->file.path = "/m/clip.avi";
    input->forgetMediaInfo();
    input->updateItemState();
    // Back on a single-track file, the effective track is 0 and the item is hidden again.
    EXPECT_EQ(input->effectiveTrack(), 0);
    EXPECT_EQ(input->track.hidden, 1);

    // Drops go by the file type each input reads.
    EXPECT_FALSE(input->canDropFile(nullptr, "/m/voice.wav"));
    // The upper-case extension must match as well. Neither this path nor voice.wav is in the file
    // map, so the answer comes from the name and not from reading a file.
    EXPECT_TRUE(input->canDropFile(nullptr, "/m/clip.AVI"));
    EXPECT_TRUE(audio->canDropFile(nullptr, "/m/voice.wav"));

    auto frame = std::make_shared<FrameLoad>();
    EXPECT_TRUE(frame->keepAlpha.value);
    EXPECT_FALSE(frame->clear.value);
    EXPECT_TRUE(std::make_shared<BeforeObjectLoad>()->itemList.empty());
    EXPECT_EQ(std::make_shared<SceneLoad>()->getAudioTrackInfo(0), 1);
}

TEST_F(MediaInputTest, TheAudioBufferInputCopiesTheMixAndMayTakeIt) {
    for (bool clear : {false, true}) {
        SCOPED_TRACE(clear);
        Media::AudioBuffer mix;
        mix.allocate(64, 2);
        for (uint32_t i = 0; i < 64; ++i) {
            // The two channels get different values so that a swap would be noticed. Both values
            // are exact in binary, which allows comparing with EXPECT_EQ.
            mix.getBuffer(0)[i] = 0.25f;
            mix.getBuffer(1)[i] = -0.5f;
        }
        Render::RenderAudioTarget target;
        target.buffer = &mix;
        AudioBufferLoad input;
        input.clear.value = clear;
        Media::AudioBufferPtr copy = input.inputAudio(target);
        ASSERT_TRUE(copy);
        ASSERT_EQ(copy->getLength(), 64u);
        EXPECT_EQ(copy->getBuffer(0)[63], 0.25f);
        EXPECT_EQ(copy->getBuffer(1)[0], -0.5f);
        // With clear set, the mix is silenced while the copy above still holds the samples, so the
        // copy must own its data and be made before the mix is zeroed.
        EXPECT_EQ(mix.getBuffer(0)[10], clear ? 0.0f : 0.25f);
    }
}

// Stresses the cached facts: three threads compute play times while this one bumps the generation
// and now and then drops the facts. The file map and the object are not modified meanwhile, so the
// shared state under test is the input's own.
TEST_F(MediaInputTest, FactsReadOnSeveralThreadsWhileTheGenerationMoves) {
    auto input = movie();
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                const double play = input->getPlayTime(at(100));
                // Frame 100 is 100 / 30 s. Zero is accepted too, as the result when a reader finds
                // no facts; a value in between would mean half-updated facts were used.
                EXPECT_TRUE(play == 0 || std::abs(play - 100.0 / 30) < 1e-9);
            }
        });
    }
    for (int i = 0; i < 2000; ++i) {
        files.generation.fetch_add(1);
        if (i % 7 == 0)
            input->forgetMediaInfo();
    }
    // Must come before the joins, since the readers loop until they see it.
    stop = true;
    for (std::thread& reader : readers)
        reader.join();
}

} // namespace

TEST_F(MediaInputTest, TheYuvMenuFollowsTheFramesOfTheFile) {
    // Registers a file with the given pixel format under its own path, then returns an input on
    // it.
    const auto withFormat = [&](const char* path, int32_t format) {
        auto file = movieFile(600, 30, 1);
        file->pixelFormat = format;
        files.files[path] = file;
        return movie(path);
    };
    // RGB frames: no menu.
    EXPECT_FALSE(withFormat("/m/rgb.avi", 87)->yuvMenu());
    EXPECT_FALSE(movie("/m/missing.avi")->yuvMenu());

    auto yuy2 = withFormat("/m/yuy2.avi", 107);
    yuy2->yuv.range = 1;
    const std::optional<YuvMenu> menu = yuy2->yuvMenu();
    ASSERT_TRUE(menu);
    // The extra entry is the automatic one in front, so entry n stands for table row n - 1. The
    // table is shared and another test here loads it, so its size is asked for and not written as
    // a number.
    ASSERT_EQ(menu->colorSpaces.size(), Media::YUVformat::getYUV2RGBTable().size() + 1);
    EXPECT_EQ(menu->colorSpaces[0].label, "自動");
    EXPECT_TRUE(menu->colorSpaces[0].checked);
    ASSERT_EQ(menu->ranges.size(), 2u);
    EXPECT_EQ(menu->ranges[1].label, "Full");
    EXPECT_FALSE(menu->ranges[0].checked);
    EXPECT_TRUE(menu->ranges[1].checked);
    EXPECT_FALSE(menu->rangesGreyed);

    // YC48: the range submenu is empty and greyed.
    const std::optional<YuvMenu> yc48 = withFormat("/m/yc48.avi", 13)->yuvMenu();
    // A menu still exists for this format, unlike for RGB frames, and only its range part is
    // disabled.
    ASSERT_TRUE(yc48);
    EXPECT_TRUE(yc48->ranges.empty());
    EXPECT_TRUE(yc48->rangesGreyed);
}

namespace {

// The setting window's side of the "YUVの設定" button: the buttons added and the menu shown.
class YuvWindow : public SettingWindowAccess {
public:
    YuvWindow() { setSettingWindowAccess(this); }
    ~YuvWindow() override { setSettingWindowAccess(nullptr); }
    Component::EffectItemBaseControl* findItemControl(Component::EffectSetting&, const EffectItem&) override {
        // Any distinct address stands for a control; only the window dereferences it.
        return reinterpret_cast<Component::EffectItemBaseControl*>(&captions);
    }
    void sendItemEvent(Component::EffectItemBaseControl&) override {}
    void showToolTipAtCursor(const std::string&) override {}
    // Keeps the latest action so that a test can press the button by calling click, possibly after
    // the effect has gone.
    void addFileButton(Component::EffectItemBaseControl&, const std::string& caption,
                       std::function<void()> action) override {
        captions.push_back(caption);
        click = std::move(action);
    }
    void showPopupMenu(PopupMenuModel menu) override { shown = std::move(menu); }

    // Gives initItemControl an argument to hand back to this double, whose methods ignore it.
    Component::EffectSetting& block() { return *reinterpret_cast<Component::EffectSetting*>(this); }

    std::vector<std::string> captions;
    std::function<void()> click;
    std::optional<PopupMenuModel> shown;
};

} // namespace

TEST_F(MediaInputTest, TheYuvButtonAppearsForObjectsThatShowTheFrames) {
    auto yuy2 = movieFile(600, 30, 1);
    yuy2->pixelFormat = 107;
    files.files["/m/yuy2.avi"] = yuy2;
    ::Test::RecordingCommands commands;
    ::Test::InstalledCommands installed(commands);
    struct Case {
        const char* what;
        const char* path;
        bool videoOutput; // else the sound output follows the input
        bool focused;
        bool button;
    };
    // The first row meets all the conditions and each later row breaks one: the pixel format, the
    // kind of output after the input, the focus object or the file.
    const Case cases[] = {
        {"YUY2 frames drawn", "/m/yuy2.avi", true, true, true},
        {"RGB frames", "/m/clip.avi", true, true, false},
        {"only its sound played", "/m/yuy2.avi", false, true, false},
        {"no focus object", "/m/yuy2.avi", true, false, false},
        {"unreadable file", "/m/missing.avi", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Created anew for each case, so captions start empty and the registration ends with the
        // case.
        YuvWindow window;
        auto input = movie(c.path);
        auto focus = std::make_shared<Edit::Object>(nullptr);
        focus->effects = {input, c.videoOutput ? std::shared_ptr<EffectBase>(std::make_shared<VideoOutput>())
                                               : std::make_shared<AudioOutput>()};
        commands.focus = c.focused ? focus : nullptr;
        input->initItemControl(window.block());
        EXPECT_EQ(window.captions,
                  c.button ? std::vector<std::string>{"YUVの設定"} : std::vector<std::string>{});
    }
}

TEST_F(MediaInputTest, AChosenYuvEntryIsOneUndoableEditOfTheFocusObject) {
    System::IniFile conf;
    // Two YUV2RGB rows are supplied because the test picks the third menu entry, which exists only
    // with the automatic entry plus two rows.
    conf.loadMemory(
        "[YUV2RGB]\n0=BT.601,0,1,0,1.402,1,-0.3441363,-0.7141363,1,1.772,0\n"
        "1=BT.709,720,1,0,1.5748,1,-0.1873243,-0.4681243,1,1.8556,0\n"
        "[RGB2YUV]\n0=BT.601,0,0.299,0.587,0.114,-0.1687359,-0.3312641,0.5,0.5,-0.4186876,-0.0813124\n");
    Media::YUVformat::InitializeColorTable(conf);
    auto yuy2 = movieFile(600, 30, 1);
    yuy2->pixelFormat = 107;
    files.files["/m/yuy2.avi"] = yuy2;
    ::Test::RecordingCommands commands;
    ::Test::InstalledCommands installed(commands);
    YuvWindow window;
    auto input = movie("/m/yuy2.avi");
    auto focus = std::make_shared<Edit::Object>(nullptr);
    focus->effects = {input, std::make_shared<VideoOutput>()};
    commands.focus = focus;

    // The button opens the menu; its second colour space entry stores 2.
    input->initItemControl(window.block());
    ASSERT_TRUE(window.click);
    window.click();
    ASSERT_TRUE(window.shown);
    ASSERT_EQ(window.shown->submenus.size(), 2u);
    EXPECT_EQ(window.shown->submenus[0].label, "YUV色空間");
    EXPECT_EQ(window.shown->submenus[1].label, "YUVレンジ");
    ASSERT_GE(window.shown->submenus[0].entries.size(), 3u);
    EXPECT_TRUE(window.shown->submenus[0].entries[0].checked);
    // Entry 0 is automatic, so entry 2 is the second table row and its stored value is 2.
    window.shown->submenus[0].entries[2].action();
    EXPECT_EQ(input->yuv.colorSpace, 2);
    // One closed scope with one committed effect and none left open means that the choice makes a
    // single undo step.
    ASSERT_EQ(commands.closed.size(), 1u);
    EXPECT_EQ(commands.closed[0].flags, uint32_t{EditScopeAccess::NotifyObject});
    EXPECT_EQ(commands.closed[0].committed, std::vector<std::string>{"effect 動画ファイル"});
    EXPECT_EQ(commands.openScopes, 0);

    struct Case {
        const char* what;
        YuvSetting setting;
        int32_t value;
        bool holds; // the focus object still holds the effect
        bool stored;
    };
    const auto rows = static_cast<int32_t>(Media::YUVformat::getYUV2RGBTable().size());
    // Valid colour spaces run from 0 to rows inclusive, because 0 is automatic and the rows count
    // from 1. Valid ranges are 0 and 1.
    const Case cases[] = {
        {"full range", YuvSetting::Range, 1, true, true},
        {"the last colour space", YuvSetting::ColorSpace, rows, true, true},
        {"automatic again", YuvSetting::ColorSpace, 0, true, true},
        {"a colour space past the table", YuvSetting::ColorSpace, rows + 1, true, false},
        {"a negative range", YuvSetting::Range, -1, true, false},
        {"a range past full", YuvSetting::Range, 2, true, false},
        {"the effect was removed", YuvSetting::Range, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Neither start value is among the values tried for its field, so a refused choice shows
        // up as the field keeping 5 or 7.
        input->yuv.colorSpace = 5;
        input->yuv.range = 7;
        // When the effect is removed, another MovieLoad takes its place, so the check has to
        // compare the effect itself and not its type.
        focus->effects = {c.holds ? std::shared_ptr<EffectBase>(input) : std::make_shared<MovieLoad>()};
        const std::size_t scopes = commands.closed.size();
        EXPECT_EQ(input->chooseYuv(c.setting, c.value), c.stored);
        // A refused value must be turned down without leaving a closed edit scope behind, or an
        // empty undo step could result.
        EXPECT_EQ(commands.closed.size(), scopes + (c.stored ? 1 : 0));
        const int32_t& changed = c.setting == YuvSetting::Range ? input->yuv.range : input->yuv.colorSpace;
        EXPECT_EQ(changed, c.stored ? c.value : (c.setting == YuvSetting::Range ? 7 : 5));
    }

    // The button and a menu entry of an effect that is gone do nothing.
    focus->effects = {input, std::make_shared<VideoOutput>()};
    window.shown.reset();
    window.click();
    ASSERT_TRUE(window.shown);
    // Copied out because resetting shown destroys the menu that owns the action.
    const std::function<void()> stale = window.shown->submenus[1].entries[1].action;
    focus->effects.clear();
    window.shown.reset();
    const std::weak_ptr<MovieLoad> gone = input;
    input.reset();
    // The list and the local pointer were the owners the test knew of. Expiry proves that the
    // button's action and the copied menu action do not keep the effect alive, so the calls below
    // really run without it.
    ASSERT_TRUE(gone.expired());
    const std::size_t scopes = commands.closed.size();
    stale();
    window.click();
    EXPECT_EQ(commands.closed.size(), scopes);
    EXPECT_FALSE(window.shown);
}
