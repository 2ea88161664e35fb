#include "tests/render/MoviePlayerKit.h"

#include "core/file/IniFile.h"
#include "tests/core/AllocationCount.h"
#include "tests/core/TempFolder.h"
#include "tests/core/ThreadLogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string_view>
#include <thread>

namespace {

using PlayerKit::kLastFrame;
using PlayerKit::PlayerTest;
using Render::MoviePlayer;
using Value = MoviePlayer::LevelMeterValue;

bool increasing(const std::vector<std::pair<int, int>>& shown, int type) {
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (shown[i].first != type || (i > 0 && shown[i].second <= shown[i - 1].second))
            return false;
    }
    return true;
}

// ---- through the real workers and SDL's disk driver

TEST_F(PlayerTest, DiskDriverGetsTheToneThenSilenceWithoutGapOrRepeat) {
    const std::filesystem::path file = std::filesystem::path(::testing::TempDir()) / "player-disk.raw";
    std::filesystem::remove(file);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    // About one device period of 1024 frames at 48 kHz: the file fills at the device's own pace.
    setenv("SDL_DISKAUDIODELAY", "21", 1);

    player().play(Render::Playback, false);
    ASSERT_TRUE(player().isPlaying());
    EXPECT_EQ(player().videoReadAhead(), 15);
    EXPECT_EQ(player().audioReadAhead(), 30);
    ASSERT_TRUE(runToEnd());
    EXPECT_EQ(states, (std::vector<std::pair<int, bool>>{{3, true}, {3, false}}));
    ASSERT_FALSE(shown.empty());
    EXPECT_TRUE(increasing(shown, Render::Playback));
    EXPECT_EQ(scene->playingFrame.load(), kLastFrame);
    const MoviePlayer::Statistics counts = player().statistics();
    EXPECT_EQ(counts.underruns, 0u);
    EXPECT_EQ(counts.shown, shown.size());
    EXPECT_GE(counts.shown, 20u) << "a 64 x 48 scene renders far faster than it plays";
    // The end returns the cursor to the start frame.
    EXPECT_EQ(scene->cursorFrame, 0);
    EXPECT_FALSE(scene->playing.load());

    // Closing the device writes out what the driver holds.
    output().destroyPlayer();
    std::vector<float> data(std::filesystem::file_size(file) / sizeof(float));
    {
        FILE* raw = std::fopen(file.c_str(), "rb");
        ASSERT_NE(raw, nullptr);
        ASSERT_EQ(std::fread(data.data(), sizeof(float), data.size(), raw), data.size());
        std::fclose(raw);
    }
    const std::size_t frames = data.size() / 2;
    // The right channel starts at 0.8 x amplitude: its first sound marks the tone's first sample.
    std::size_t first = 0;
    while (first < frames && std::fabs(data[first * 2 + 1]) < 1e-6f)
        ++first;
    ASSERT_LT(first, frames) << "no sound in the file";
    const AudioKit::Tone& wave = tone->tone;
    ASSERT_GE(frames - first, 48000u) << "the tone was cut";
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < 48000; ++i) {
        const auto s = static_cast<int64_t>(i);
        if (std::fabs(data[(first + i) * 2] - wave.left(s, 48000)) > 1e-4f ||
            std::fabs(data[(first + i) * 2 + 1] - wave.right(s, 48000)) > 1e-4f)
            ++wrong;
    }
    EXPECT_EQ(wrong, 0u) << "the tone must arrive whole, in order";
    std::size_t loud = 0;
    for (std::size_t i = (first + 48000) * 2; i < data.size(); ++i)
        loud += std::fabs(data[i]) > 1e-6f ? 1 : 0;
    EXPECT_EQ(loud, 0u) << "frames 30 to 59 are silent";
}

// ---- the Part's cases

TEST_F(PlayerTest, PlayAndStopTwiceEachActOnce) {
    player().play(Render::Playback, false);
    player().play(Render::Playback, false);
    player().play(Render::ScenePreviewPlayback, false);
    EXPECT_EQ(player().getPlayType(), Render::Playback);
    ASSERT_TRUE(runUntil([this] { return shown.size() >= 5; }));
    player().stop(false);
    player().stop(true);
    EXPECT_EQ(states, (std::vector<std::pair<int, bool>>{{3, true}, {3, false}}));
    // A user's stop leaves the cursor on the last frame shown or dropped.
    EXPECT_EQ(scene->cursorFrame, scene->playingFrame.load());
    EXPECT_GE(scene->cursorFrame, shown.back().second);
    EXPECT_LE(scene->cursorFrame, shown.back().second + 4);

    // Again, now back to the start.
    edit().setCursorFrame(10);
    shown.clear();
    player().play(Render::Playback, false);
    ASSERT_TRUE(runUntil([this] { return shown.size() >= 3; }));
    player().stop(true);
    EXPECT_GE(shown.front().second, 10);
    EXPECT_EQ(scene->cursorFrame, 10);
    EXPECT_EQ(states.size(), 4u);
}

TEST_F(PlayerTest, FromTheEndFrameShowsItOnceAndStaysThere) {
    edit().setCursorFrame(kLastFrame);
    const auto started = std::chrono::steady_clock::now();
    player().play(Render::Playback, false);
    ASSERT_TRUE(runToEnd());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(shown, (std::vector<std::pair<int, int>>{{3, kLastFrame}}));
    EXPECT_EQ(scene->cursorFrame, kLastFrame);
    EXPECT_LT(seconds, 2.0);
}

TEST(MoviePlayerReadAhead, FramesForBufferTime) {
    struct Case {
        int32_t rate, scale, bufferTime, video, audio;
    } cases[] = {
        {30, 1, 500, 15, 30},
        {30, 1, 0, 2, 30},
        {30, 1, -5, 2, 30},
        {30000, 1001, 500, 15, 30},
        {60, 1, 2000, 120, 120},
        {1, 1, 500, 2, 2},
        {30, 1, std::numeric_limits<int32_t>::max(), 64424509, 64424509},
        {std::numeric_limits<int32_t>::max(), 1, std::numeric_limits<int32_t>::max(),
         std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max()},
        {0, 1, 500, 2, 2},
        {30, 0, 500, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << "/" << c.scale << " " << c.bufferTime);
        EXPECT_EQ(MoviePlayer::videoReadAheadFor(c.rate, c.scale, c.bufferTime), c.video);
        EXPECT_EQ(MoviePlayer::audioReadAheadFor(c.rate, c.scale, c.bufferTime), c.audio);
    }
}

TEST_F(PlayerTest, ReadAheadIsCappedByItsByteBudget) {
    player().setBufferTime(std::numeric_limits<int32_t>::max());
    scene->videoWidth = 1920;
    scene->videoHeight = 1080;
    player().play(Render::Playback, false);
    const std::size_t frameBytes = 1920 * 1080 * 4;
    EXPECT_EQ(player().videoReadAhead(), static_cast<int32_t>(MoviePlayer::kVideoBudgetBytes / frameBytes));
    EXPECT_LE(static_cast<std::size_t>(player().audioReadAhead()) * 1601 * 8, MoviePlayer::kAudioBudgetBytes);
    player().stop(true);
}

TEST_F(PlayerTest, BufferingShowsItsProgressUntilTheVoiceStarts) {
    player().play(Render::Playback, true);
    ASSERT_TRUE(runUntil([this] { return player().audioStarted(); }));
    ASSERT_TRUE(runUntil([this] { return !footers.empty() && footers.back().text.empty(); }));
    // The voice starts a little ahead of the first frame.
    ASSERT_TRUE(runUntil([this] { return !shown.empty(); }));
    player().stop(true);
    ASSERT_GE(footers.size(), 3u);
    EXPECT_LE(footers.front().fraction, 0.3f) << "it starts from an empty read-ahead";
    for (std::size_t i = 0; i + 2 < footers.size(); ++i) {
        const Footer& footer = footers[i];
        EXPECT_EQ(footer.text, "バッファリング中");
        char detail[32];
        std::snprintf(detail, sizeof(detail), "(%3.1f%%)", 100.0 * footer.fraction);
        EXPECT_EQ(footer.detail, detail);
        EXPECT_LE(footer.fraction, 1.0f);
        if (i > 0) {
            EXPECT_GE(footer.fraction, footers[i - 1].fraction) << i;
        }
    }
    // Cleared once the voice started, and again by the stop.
    EXPECT_EQ(footers[footers.size() - 2].text, "");
    EXPECT_EQ(footers.back().text, "");
    // Nothing was skipped for the wait.
    EXPECT_EQ(shown.front().second, 0);
}

TEST_F(PlayerTest, AnEditScopeAndASceneChangeStopWhereItIs) {
    edit().setCursorFrame(5);
    player().play(Render::Playback, false);
    ASSERT_TRUE(runUntil([this] { return shown.size() >= 4; }));
    { Edit::EditScope scope = edit().beginEdit(); }
    EXPECT_FALSE(player().isPlaying());
    EXPECT_EQ(scene->cursorFrame, scene->playingFrame.load());
    EXPECT_GE(scene->cursorFrame, shown.back().second);
    EXPECT_GT(scene->cursorFrame, 5);

    shown.clear();
    player().play(Render::Playback, false);
    ASSERT_TRUE(runUntil([this] { return shown.size() >= 2; }));
    Event::EventService::Get()->changeScene.notify(0);
    EXPECT_FALSE(player().isPlaying());
    EXPECT_EQ(scene->cursorFrame, scene->playingFrame.load());
    EXPECT_GE(scene->cursorFrame, shown.back().second);
    EXPECT_EQ(states.size(), 4u);
}

// Makes the scene and its sound end at `lastFrame`, and the tone's first input after the returned flag
// is set sleep for `pause`, or, given `until`, until that holds (at most `pause` scaled for sanitizer
// builds, whose output may drain slower than real time). Set before the workers read it; the flag
// outlives the test's scope with the input.
std::shared_ptr<std::atomic<bool>> stallOnce(PlayerTest& test, int32_t lastFrame,
                                             std::chrono::milliseconds pause,
                                             std::function<bool()> until = nullptr) {
    test.picture->end = test.sound->end = lastFrame;
    test.scene->updateLayerObjectList();
    auto stall = std::make_shared<std::atomic<bool>>(false);
    test.tone->onInput = [stall, pause, until = std::move(until)] {
        if (!stall->exchange(false))
            return;
        if (!until) {
            std::this_thread::sleep_for(pause);
            return;
        }
        const auto end = std::chrono::steady_clock::now() + ::Test::scaledBound(pause);
        while (!until() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    return stall;
}

TEST_F(PlayerTest, AnUnderrunRestartsTheSoundASecondLater) {
    // A minute of sound, so that the restart comes before the end however slowly a loaded machine
    // drains the output while the clock runs on. The stall lasts until the voice, which holds at most
    // 63 blocks, has run dry; its bound only keeps a broken player from hanging the test.
    Media::XAudio2Service* device = &output();
    auto stall = stallOnce(*this, 1800 * ::Test::slowdown() - 1, std::chrono::seconds(60),
                           [device] { return device->getVoiceBuffersQueued() == 0; });
    player().play(Render::Playback, false);
    ASSERT_TRUE(runUntil([this] { return player().audioStarted(); }));
    // The audio worker stalls for longer than the output holds: the voice runs dry.
    stall->store(true);
    ASSERT_TRUE(runUntil([this] { return player().statistics().underruns > 0; }));
    const double restartedAt = player().clockTime();
    EXPECT_FALSE(player().audioStarted());
    // The stopped device's count stays where the new start begins.
    const uint64_t taken = output().getFramesTaken();
    ASSERT_TRUE(runUntil([this] { return player().audioStarted() || !player().isPlaying(); }));
    EXPECT_TRUE(player().isPlaying());
    // The clock may jump to the new start when the picture's read-ahead is full: never later.
    EXPECT_LE(player().clockTime() - restartedAt, 1.1);
    // The sound starts again at a frame's start, about a second on.
    const double again = player().audioTimeAt(taken + output().getDevicePeriodFrames());
    EXPECT_NEAR(again * 30, std::round(again * 30), 1e-6);
    EXPECT_GT(again, restartedAt + 0.8);
    player().stop(false);
}

// A slow sound frame holds the audio worker while the player queues its whole second of read-ahead
// behind it: the queues, request records and sound blocks were all made when playback started.
TEST_F(PlayerTest, PlaysPastASlowSoundFrameWithoutAllocating) {
    // Longer than the read-ahead and what the output holds together; the stall outlasts the sound
    // queued behind the output, not the output's own two seconds, so nothing underruns.
    auto stall = stallOnce(*this, 299, std::chrono::milliseconds(1200));
    shown.reserve(256);
    player().play(Render::Playback, false);
    ASSERT_TRUE(runUntil([this] { return player().audioStarted() && player().clockTime() >= 1.0; }));
    const uint64_t before = ::Test::allocationCount();
    stall->store(true);
    ASSERT_TRUE(runUntil([this] { return player().clockTime() >= 3.5 || !player().isPlaying(); }));
    const uint64_t allocated = ::Test::allocationCount() - before;
    EXPECT_TRUE(player().isPlaying());
    EXPECT_FALSE(stall->load()) << "the slow frame came";
    EXPECT_EQ(player().statistics().underruns, 0u);
    EXPECT_EQ(allocated, 0u);
    player().stop(false);
}

// The device's count maps to the scene time from the voice's first frame on, whatever the tick's and
// the device's delays: a new device's count one period after the start is the start frame's time.
TEST_F(PlayerTest, DeviceCountMapsToTheSceneTimeOfTheFirstFramePlayed) {
    EXPECT_TRUE(std::isnan(player().audioTimeAt(0)));
    edit().setCursorFrame(15);
    player().play(Render::Playback, false);
    EXPECT_TRUE(std::isnan(player().audioTimeAt(0))) << "not started yet";
    ASSERT_TRUE(runUntil([this] { return player().audioStarted(); }));
    const uint64_t period = output().getDevicePeriodFrames();
    ASSERT_EQ(period, 1024u);
    EXPECT_DOUBLE_EQ(player().audioTimeAt(period), 0.5);
    EXPECT_DOUBLE_EQ(player().audioTimeAt(period + 4800), 0.6);
    player().stop(false);
}

TEST_F(PlayerTest, ScenePreviewPlaybackStopsThroughItsHook) {
    std::vector<int32_t> frames;
    player().hooks.scenePreviewFrame = [&](int32_t frame) { frames.push_back(frame); };
    scene->previewFrame = 40;
    player().play(Render::ScenePreviewPlayback, false);
    ASSERT_TRUE(runUntil([this] { return shown.size() >= 3; }));
    EXPECT_TRUE(player().isPlaying(Render::ScenePreviewPlayback));
    EXPECT_EQ(scene->playMode.load(), Render::ScenePreviewPlayback);
    player().stop(false);
    const int32_t last = scene->playingFrame.load();
    EXPECT_GE(last, shown.back().second);
    player().play(Render::ScenePreviewPlayback, false);
    player().stop(true);
    EXPECT_TRUE(increasing(shown, Render::ScenePreviewPlayback));
    EXPECT_EQ(frames, (std::vector<int32_t>{last, 40}));
    EXPECT_EQ(scene->cursorFrame, 0) << "the edit cursor stays";
}

// No device, no usable sound rate, or a frame rate that cannot play.
struct SoundCase {
    const char* name;
    const char* driver;
    int32_t audioRate;
};

class PlayerSoundTest : public PlayerTest, public testing::WithParamInterface<SoundCase> {};

TEST_P(PlayerSoundTest, PlaysOnTheClockAloneWithoutAVoice) {
    setenv("SDL_AUDIODRIVER", GetParam().driver, 1);
    scene->audioRate = GetParam().audioRate;
    player().play(Render::Playback, true);
    ASSERT_TRUE(runToEnd());
    EXPECT_FALSE(output().isPlaying());
    EXPECT_EQ(player().statistics().audioSubmitted, 0u);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(scene->playingFrame.load(), kLastFrame) << "it played to the end";
    // With buffering and no voice the footer keeps its text until the stop clears it.
    ASSERT_FALSE(footers.empty());
    EXPECT_EQ(footers.back().text, "");
    EXPECT_EQ(footers[footers.size() - 2].text, "バッファリング中");
}

// Without a sound device the user is told once, at the first start that finds none; playback goes on,
// and starts again, on the clock alone. A scene with no usable sound rate opens no device: no notice.
TEST_P(PlayerSoundTest, TellsOnceThatNoDeviceOpens) {
    setenv("SDL_AUDIODRIVER", GetParam().driver, 1);
    scene->audioRate = GetParam().audioRate;
    const bool noDevice = std::string_view(GetParam().name) == "NoDevice";
    for (int start = 0; start < 2; ++start) {
        shown.clear();
        const int32_t from = scene->cursorFrame;
        player().play(Render::Playback, false);
        ASSERT_TRUE(runUntil([this] { return shown.size() >= 3; })) << start;
        EXPECT_GT(scene->playingFrame.load(), from) << "the play position moves on";
        EXPECT_TRUE(player().isPlaying(Render::Playback));
        player().stop(false);
    }
    EXPECT_EQ(notices, noDevice ? std::vector<std::string>{Render::MoviePlayer::kNoSoundNotice}
                                : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Cases, PlayerSoundTest,
                         testing::Values(SoundCase{"NoDevice", "no-such-driver", 48000},
                                         SoundCase{"RateZero", "dummy", 0},
                                         SoundCase{"RateHuge", "dummy", 1000000000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlayerTest, AFrameRateThatIsNotPositiveDoesNothing) {
    ::Test::ThreadLogCapture log;
    for (auto [rate, scale] : {std::pair{0, 1}, std::pair{30, 0}, std::pair{-30, 1}}) {
        scene->videoRate = rate;
        scene->videoScale = scale;
        player().play(Render::Playback, false);
        EXPECT_FALSE(player().isPlaying());
    }
    EXPECT_TRUE(states.empty());
    std::size_t warnings = 0;
    for (const auto& entry : log.entries())
        warnings += entry.place == "Render::MoviePlayer::play" && entry.level == "WARN" ? 1 : 0;
    EXPECT_EQ(warnings, 3u);
}

TEST_F(PlayerTest, PlayerSettingsAtTheirLimits) {
    player().setVolume(-1);
    EXPECT_EQ(player().getVolume(), 0);
    player().setVolume(101);
    EXPECT_EQ(player().getVolume(), 100);
    // A "BufferTime" below 1 reads ahead two frames and one second of sound.
    player().setBufferTime(-5);
    player().play(Render::Playback, false);
    EXPECT_EQ(player().videoReadAhead(), 2);
    EXPECT_EQ(player().audioReadAhead(), 30);
    ASSERT_TRUE(runToEnd());
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(scene->playingFrame.load(), kLastFrame) << "it played to the end";
}

// ---- the level measurement

std::vector<float> sine(std::size_t count, double amplitude, double hertz = 440) {
    std::vector<float> out(count);
    for (std::size_t i = 0; i < count; ++i)
        out[i] = static_cast<float>(amplitude * std::sin(2 * M_PI * hertz * double(i) / 48000));
    return out;
}

// Hand-worked blocks: the peak is the largest magnitude, whichever its sign.
TEST(MoviePlayerLevels, ThePeakOfABlockIsItsLargestMagnitude) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<float> samples;
        float peak;
        double sumSquares;
    } cases[] = {
        {"minimum -0.8, maximum 0.2", {0.2f, -0.8f, 0.1f}, 0.8f, 0.04 + 0.64 + 0.01},
        {"maximum 0.6, minimum -0.3", {-0.3f, 0.6f}, 0.6f, 0.09 + 0.36},
        // int16 -32768 over 32768: full scale, 0 dB.
        {"full-scale negative int16", {-32768 / 32768.0f, 16384 / 32768.0f}, 1.0f, 1.0 + 0.25},
        {"negative only", {-0.25f, -0.5f, -0.125f}, 0.5f, 0.0625 + 0.25 + 0.015625},
        {"a NaN beside a negative", {nan, -0.4f}, 0.4f, 0.16},
        {"silence", {0.0f, -0.0f}, 0.0f, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MoviePlayer::BlockLevel level = MoviePlayer::measureBlock(c.samples.data(), c.samples.size());
        EXPECT_FLOAT_EQ(level.peak, c.peak);
        EXPECT_NEAR(level.sumSquares, c.sumSquares, 1e-6);
    }
    EXPECT_FLOAT_EQ(MoviePlayer::toDecibel(MoviePlayer::measureBlock(cases[2].samples.data(), 2).peak), 0.0f);
    EXPECT_NEAR(MoviePlayer::toDecibel(MoviePlayer::measureBlock(cases[0].samples.data(), 3).peak),
                20 * std::log10(0.8), 1e-4);
}

TEST(MoviePlayerLevels, BlocksOfOneFrame) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<float> samples;
        float peak, rms;
    } cases[] = {
        {"zeros", std::vector<float>(1600, 0.0f), -60.0f, -60.0f},
        // The largest magnitude: a negative swing reads as high as a positive one.
        {"negative only", std::vector<float>(1600, -0.5f), float(20 * std::log10(0.5)),
         float(20 * std::log10(0.5 / std::sqrt(12.0)))},
        {"half scale", std::vector<float>(1600, 0.5f), float(20 * std::log10(0.5)),
         float(20 * std::log10(0.5 / std::sqrt(12.0)))},
        {"not finite", {nan, inf, -inf, nan}, -60.0f, -60.0f},
        {"loud", std::vector<float>(16, 1e30f), 60.0f, 60.0f},
        {"denormal", std::vector<float>(16, 1e-40f), -60.0f, -60.0f},
        {"empty", {}, -60.0f, -60.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MoviePlayer::LevelMeasure measure;
        measure.initialize(30, 1);
        const Value value = measure.measure(7, c.samples.data(), nullptr, c.samples.size());
        EXPECT_EQ(value.frame, 7);
        EXPECT_NEAR(value.left[Value::Peak], c.peak, 0.01);
        EXPECT_NEAR(value.left[Value::Rms], c.rms, 0.01);
        EXPECT_EQ(value.left[Value::PeakHold], value.left[Value::Peak]);
        EXPECT_EQ(value.left[Value::RmsHold], -60.0f);
        EXPECT_EQ(value.left, value.right) << "one channel is both sides";
    }
}

TEST(MoviePlayerLevels, FullScaleSineDecayAndHold) {
    MoviePlayer::LevelMeasure measure;
    measure.initialize(30, 1);
    EXPECT_EQ(measure.holdFrames(), 90);
    EXPECT_FLOAT_EQ(measure.decayPerFrame(), 2.0f);
    EXPECT_EQ(measure.windowLength(), 12u);
    const std::vector<float> tone = sine(1600, 1.0, 450);
    const std::vector<float> quiet(1600, 0.0f);
    Value value = measure.measure(0, tone.data(), tone.data(), tone.size());
    EXPECT_NEAR(value.left[Value::Peak], 0.0, 0.01) << "0 dB at once";
    EXPECT_LT(value.left[Value::Rms], -10.0f) << "the window is mostly silence";
    for (int32_t f = 1; f < 12; ++f)
        value = measure.measure(f, tone.data(), tone.data(), tone.size());
    EXPECT_NEAR(value.left[Value::Rms], -3.01, 0.05) << "0.4 s fill the window";
    // Silence: the shown level falls 2 dB a frame, the hold stays for three seconds.
    value = measure.measure(12, quiet.data(), quiet.data(), quiet.size());
    EXPECT_NEAR(value.left[Value::Peak], -2.0, 0.01);
    EXPECT_NEAR(value.left[Value::PeakHold], 0.0, 0.01);
    for (int32_t f = 13; f <= 90; ++f)
        value = measure.measure(f, quiet.data(), quiet.data(), quiet.size());
    EXPECT_EQ(value.left[Value::Peak], -60.0f);
    EXPECT_NEAR(value.left[Value::PeakHold], 0.0, 0.01);
    value = measure.measure(91, quiet.data(), quiet.data(), quiet.size());
    EXPECT_EQ(value.left[Value::PeakHold], -60.0f) << "the hold ends after 90 frames";
    // A clear forgets the window: silence reads as silence.
    measure.measure(92, tone.data(), tone.data(), tone.size());
    measure.clear();
    value = measure.measure(93, quiet.data(), quiet.data(), quiet.size());
    EXPECT_EQ(value.left[Value::Rms], -60.0f);
    EXPECT_EQ(value.left[Value::Peak], -60.0f);
}

TEST(MoviePlayerLevels, RatesThatCannotPlayStillMeasure) {
    for (auto [rate, scale] :
         {std::pair{0, 0}, std::pair{-5, 1}, std::pair{std::numeric_limits<int32_t>::max(), 1}}) {
        MoviePlayer::LevelMeasure measure;
        measure.initialize(rate, scale);
        EXPECT_GE(measure.windowLength(), 1u);
        EXPECT_LE(measure.windowLength(), 4096u);
        EXPECT_GE(measure.decayPerFrame(), 0.0f);
        const std::vector<float> tone = sine(100, 1.0);
        const Value value =
            measure.measure(std::numeric_limits<int32_t>::max(), tone.data(), nullptr, tone.size());
        EXPECT_GE(value.left[Value::Rms], -60.0f);
        EXPECT_LE(value.left[Value::Peak], 60.0f);
    }
}

TEST_F(PlayerTest, LevelRecordsFollowThePlayingFrame) {
    edit().setCursorFrame(0);
    player().play(Render::Playback, false);
    std::vector<Value> taken;
    ASSERT_TRUE(runUntil([&] {
        if (!shown.empty() && (taken.empty() || taken.back().frame != shown.back().second))
            taken.push_back(player().getLevelMeterValue());
        // By frame number: a loaded machine drops frames, and the tone ends at frame 29.
        return !shown.empty() && shown.back().second >= 20;
    }));
    player().stop(false);
    for (const Value& value : taken)
        EXPECT_LE(value.frame, scene->playingFrame.load());
    // The tone (0.5 = -6 dB) plays on frames 0 to 29; past it the peak falls 2 dB a frame.
    const auto inTone =
        std::find_if(taken.rbegin(), taken.rend(), [](const Value& v) { return v.frame < 30; });
    ASSERT_NE(inTone, taken.rend());
    EXPECT_NEAR(inTone->left[Value::Peak], -6.02, 0.1);
    // The stop clears the levels.
    EXPECT_EQ(player().getLevelMeterValue().left[Value::Peak], -60.0f);

    // With its meter hidden a type-3 playback measures nothing.
    player().setVisibleLevelMeter(0);
    shown.clear();
    player().play(Render::Playback, false);
    ASSERT_TRUE(runUntil([&] { return shown.size() >= 5; }));
    EXPECT_EQ(player().getLevelMeterValue().left[Value::Peak], -60.0f);
    player().stop(false);
}

} // namespace
