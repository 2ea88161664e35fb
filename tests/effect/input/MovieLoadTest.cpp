// "動画ファイル" and "音声ファイル" with the real input service, caches and render workers: an AVI that
// FFmpeg's muxer writes shows its decoded frames through the video worker and plays its decoded sound
// through the audio worker.

#include "effect/input/MediaInputs.h"

#include "effect/EffectDefine.h"
#include "effect/output/RenderTarget.h"
#include "media/audio/WaveformBuffer.h"
#include "plugin/InputService.h"
#include "render/RenderAudioWorker.h"
#include "tests/core/TempFolder.h"
#include "tests/effect/input/InputStackKit.h"
#include "tests/plugin/MediaFixtures.h"
#include "tests/render/RenderWorkerKit.h"

#include <gtest/gtest.h>

namespace {

using RenderKit::Pixel;

constexpr int kMovieWidth = 16;
constexpr int kMovieHeight = 8;
constexpr int kMovieFrames = 10; // at 25 fps
constexpr int kAudioRate = 44100;

class MovieLoadTest : public InputKit::InputStackTest {
protected:
    void SetUp() override {
        InputStackTest::SetUp();
        scene_->videoRate = 25;
        scene_->videoScale = 1;
        scene_->audioRate = kAudioRate;
        movie_ = folder_ / "clip.avi";
        ::Test::writeMuxed(movie_, "avi",
                           {::Test::rawVideo(kMovieWidth, kMovieHeight, kMovieFrames),
                            ::Test::pcmAudio(kAudioRate, 2, double(kMovieFrames) / 25)});
    }
    template <class T> static std::shared_ptr<T> make() {
        return std::dynamic_pointer_cast<T>(
            Effect::EffectService::Get()->findEffect(T::kName).createEffect());
    }
    // An object over frames 0 .. 99 with `input` and `output`.
    void addObject(int32_t layer, std::shared_ptr<Effect::EffectBase> input, const char* output) {
        auto object = scene_->createEmptyObject(layer, 0, 99);
        object->effects.push_back(std::move(input));
        object->effects.push_back(Effect::EffectService::Get()->findEffect(output).createEffect());
        scene_->updateLayerObjectList();
    }

    // The decoded frame drawn 1:1 at the centre over the blue background.
    std::vector<Pixel> expected(int32_t frame) {
        std::vector<Pixel> pixels(RenderKit::kWidth * RenderKit::kHeight, RenderKit::kBlue);
        auto file = Plugin::InputService::Get()->getFile(movie_, 1);
        EXPECT_TRUE(file);
        if (!file)
            return pixels;
        auto image = file->readVideo(frame);
        EXPECT_EQ(image->width, uint32_t(kMovieWidth));
        const int left = (RenderKit::kWidth - kMovieWidth) / 2, top = (RenderKit::kHeight - kMovieHeight) / 2;
        for (int y = 0; y < kMovieHeight; ++y)
            for (int x = 0; x < kMovieWidth; ++x) {
                const uint8_t* p = image->pixels.data() + std::size_t(y) * image->pitch + x * 4;
                pixels[(top + y) * RenderKit::kWidth + left + x] = {p[2] / 255.0f, p[1] / 255.0f,
                                                                    p[0] / 255.0f, 1};
            }
        return pixels;
    }

    ::Test::TempFolder folder_;
    std::string movie_;
};

TEST_F(MovieLoadTest, FramesOfARealMovieComeThroughTheWorkerAndHoldAtTheEnd) {
    auto movie = make<Effect::MovieLoad>();
    movie->file.setFilePath(movie_);
    addObject(0, movie, Effect::VideoOutput::kName);
    EXPECT_TRUE(movie->mediaFacts()->hasAudio);
    EXPECT_EQ(movie->getAudioTrackInfo(1), 1); // one track of sound, to separate into a sound object
    // Frame 20 lies past the movie's end: the last frame stays.
    for (const auto& [frame, shown] : {std::pair{0, 0}, {3, 3}, {7, 7}, {20, kMovieFrames - 1}})
        expectFrame(render(frame), expected(shown), "movie-frame-" + std::to_string(frame));
    // Discarding the caches moves the generation on: the facts are read again, the frames stay.
    const int32_t before = Cache::CacheService::getMediaGeneration();
    Cache::CacheService::Get()->discardCache();
    EXPECT_NE(Cache::CacheService::getMediaGeneration(), before);
    expectFrame(render(5), expected(5), "movie-after-discard");
    EXPECT_EQ(movie->storedFacts()->generation, Cache::CacheService::getMediaGeneration());
}

TEST_F(MovieLoadTest, TheYuvItemReachesTheConversionOfYuy2Frames) {
    const std::string mjpeg = folder_ / "clip-mjpeg.avi";
    ::Test::writeMuxed(mjpeg, "avi", {::Test::mjpegVideo(kMovieWidth, kMovieHeight, 2)});
    auto movie = make<Effect::MovieLoad>();
    movie->file.setFilePath(mjpeg);
    addObject(0, movie, Effect::VideoOutput::kName);
    ASSERT_TRUE(movie->mediaFacts()->yuy2);
    const std::vector<Pixel> limited = render(0);
    movie->yuv.range = 1;
    const std::vector<Pixel> full = render(0);
    ASSERT_EQ(limited.size(), full.size());
    // Limited range stretches 16 .. 235 to the full scale: the movie's pixels change, the background not.
    const std::size_t centre = (RenderKit::kHeight / 2) * RenderKit::kWidth + RenderKit::kWidth / 2;
    EXPECT_GT(std::abs(limited[centre][1] - full[centre][1]), 0.002f);
    EXPECT_EQ(limited[0], full[0]);
}

TEST_F(MovieLoadTest, SoundOfARealFilePlaysThroughTheAudioWorkerForwardsAndBackwards) {
    auto sound = make<Effect::AudioLoad>();
    sound->file.setFilePath(movie_);
    addObject(0, sound, Effect::AudioOutput::kName);
    Render::RenderAudioWorker audio(*Edit::EditService::Get());
    const auto renderAudio = [&](int32_t frame) {
        std::vector<float> left, right;
        audio.requestRenderingFrame(Render::OneShot, 0, frame, [&](int32_t, Media::AudioBuffer& mix) {
            left.assign(mix.getBuffer(0), mix.getBuffer(0) + mix.getLength());
            right.assign(mix.getBuffer(1), mix.getBuffer(1) + mix.getLength());
        });
        audio.frameThread().flush();
        return std::pair{left, right};
    };
    constexpr int32_t kPerFrame = kAudioRate / 25;
    const auto source = [](int64_t sample, int channel) {
        return ::Test::sourceSample(static_cast<std::size_t>(sample), channel, kAudioRate) / 32768.0f;
    };
    for (const int32_t frame : {0, 4, 9}) {
        const auto [left, right] = renderAudio(frame);
        ASSERT_EQ(left.size(), std::size_t{kPerFrame}) << frame;
        int failures = 0;
        for (int32_t i = 0; i < kPerFrame; ++i) {
            const int64_t at = int64_t{frame} * kPerFrame + i;
            if ((std::abs(left[i] - source(at, 0)) > 1e-4f || std::abs(right[i] - source(at, 1)) > 1e-4f) &&
                ++failures <= 3)
                ADD_FAILURE() << "frame " << frame << " sample " << i << ": " << left[i] << " " << right[i];
        }
        EXPECT_EQ(failures, 0) << frame;
    }
    // Past the end of the sound (not looping): silence.
    const auto [after, unused] = renderAudio(15);
    EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](float v) { return v == 0; }));

    // -100 % plays from the end backwards: frame 0 goes down from the end itself, frame 1 from one
    // frame before it, in step with the picture.
    sound->speed.setValue(-100, 0);
    for (const int32_t frame : {0, 1, 5}) {
        const auto [back, backRight] = renderAudio(frame);
        ASSERT_EQ(back.size(), std::size_t{kPerFrame});
        const int64_t from = int64_t{kMovieFrames - frame} * kPerFrame;
        for (const int32_t i : {0, 100, kPerFrame - 1})
            EXPECT_NEAR(back[i], source(from - 1 - i, 0), 1e-4f) << frame << " " << i;
    }
}

TEST_F(MovieLoadTest, TheWaveformOfTheSoundIsMadeOnceForBothInputsAndNeverWaitedFor) {
    auto movie = make<Effect::MovieLoad>();
    auto sound = make<Effect::AudioLoad>();
    movie->file.setFilePath(movie_);
    sound->file.setFilePath(movie_);
    Cache::WaveformCache& waveforms = Cache::CacheService::Get()->getWaveformCache();
    EXPECT_FALSE(movie->getWaveform()); // queued, not waited for
    waveforms.cache().worker().flush();
    const std::shared_ptr<Effect::WaveformSummary> waveform = movie->getWaveform();
    ASSERT_TRUE(waveform);
    EXPECT_EQ(sound->getWaveform(), waveform);
    // 0.4 s of sound in one block of 128 points: the points of the sound move, the rest are silence.
    ASSERT_EQ(waveform->getCount(), Media::WaveformBuffer::kPointsPerBlock);
    const uint8_t* points = waveform->getPoints();
    const int sounding = Media::WaveformBuffer::kPointsPerBlock * kMovieFrames / 25;
    for (int p = 0; p < waveform->getCount(); ++p) {
        const bool silent = points[2 * p] == 128 && points[2 * p + 1] == 128;
        if (p < sounding - 1) {
            EXPECT_FALSE(silent) << p;
        } else if (p > sounding) {
            EXPECT_TRUE(silent) << p;
        }
    }

    // A movie without sound has no waveform and asks for none.
    const std::string mute = folder_ / "mute.avi";
    ::Test::writeMuxed(mute, "avi", {::Test::rawVideo(kMovieWidth, kMovieHeight, kMovieFrames)});
    auto silentMovie = make<Effect::MovieLoad>();
    silentMovie->file.setFilePath(mute);
    EXPECT_FALSE(silentMovie->getWaveform());
    EXPECT_EQ(silentMovie->getAudioTrackInfo(1), 0);
    waveforms.cache().worker().flush();
    EXPECT_FALSE(silentMovie->getWaveform());
    EXPECT_EQ(waveforms.cache().size(), 1u);
}

} // namespace
