/*
 * Runs the volume, mono and fade filters directly on constant-valued buffers, with a hand-built
 * render context instead of a pass through the worker. Each row of a test's table gets a fresh
 * filter, sets its items by name, calls filterAudio() and compares gains or samples with figures
 * worked out by hand. The contexts use the scene that the base fixture opens during set-up. The
 * last test covers how a frame number becomes sample positions at a fractional frame rate.
 */
#include "tests/render/AudioWorkerKit.h"

#include "effect/audio/AudioFilters.h"

namespace {

using namespace AudioKit;

class AudioFiltersTest : public AudioWorkerTest {
public:
    // A context on an object of frames start..end of the 30 fps scene, at `frame`.
    Render::RenderAudioTarget context(int32_t start, int32_t end, int32_t frame) {
        object_ = scene_->createEmptyObject(0, start, end);
        Render::RenderAudioTarget target;
        target.scene = scene_.get();
        target.object = object_;
        // The sample fields of the target keep their defaults here; a test that needs them asks
        // getAudioSamplePosition().
        target.frame = target.baseFrame = frame;
        target.time = frame;
        return target;
    }
    static Media::AudioBufferPtr samples(uint32_t n, int32_t channels, float left, float right) {
        Media::AudioBufferPtr buffer = Media::makeAudioBuffer();
        buffer->allocate(n, channels);
        for (uint32_t i = 0; i < n; ++i) {
            buffer->getBuffer(0)[i] = left;
            if (channels == 2)
                buffer->getBuffer(1)[i] = right;
        }
        return buffer;
    }
    std::shared_ptr<Edit::Object> object_;
};

// Balance lowers only the side it leans away from: volume 200 with balance 50 gives 2 x 0.5 = 1 on
// the left and 2 on the right.
TEST_F(AudioFiltersTest, VolumeChangesOnlyTheGains) {
    struct Case {
        double volume, balance;
        float left, right;
    };
    const Case cases[] = {
        {100, 0, 1, 1},    {50, -50, 0.5f, 0.25f}, {100, 100, 0, 1},
        {100, -100, 1, 0}, {200, 50, 1, 2},        {0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.volume << " " << c.balance);
        Effect::AudioVolume volume;
        setNumber(volume, "音量", c.volume);
        setNumber(volume, "左右", c.balance);
        Render::RenderAudioTarget target = context(0, 99, 0);
        Media::AudioBufferPtr in = samples(8, 2, 0.5f, 0.25f);
        // Taken before the move empties `in`, so the test can tell that the same buffer comes
        // back.
        Media::AudioBuffer* raw = in.get();
        Media::AudioBufferPtr out = volume.filterAudio(target, std::move(in));
        EXPECT_EQ(out.get(), raw);
        EXPECT_FLOAT_EQ(target.volumeLeft, c.left);
        EXPECT_FLOAT_EQ(target.volumeRight, c.right);
        EXPECT_FLOAT_EQ(out->getBuffer(0)[3], 0.5f);
        EXPECT_FLOAT_EQ(out->getBuffer(1)[3], 0.25f);
    }
}

// Ratio 0 adds both channels at full weight, and a shift to one side reduces the other: 0.4 and
// 0.2 at ratio 50 give 0.4 x 0.5 + 0.2 = 0.4. A single channel counts as both, so 0.25 at ratio 50
// gives 0.25 x 1.5 = 0.375.
TEST_F(AudioFiltersTest, MonoMixesTheChannelsByTheirWeights) {
    struct Case {
        double ratio;
        int32_t channels;
        float left, right, expected;
    };
    const Case cases[] = {
        {0, 2, 0.5f, 0.5f, 1.0f},  {-100, 2, 0.25f, 0.5f, 0.25f}, {100, 2, 0.25f, 0.5f, 0.5f},
        {50, 2, 0.4f, 0.2f, 0.4f}, {-50, 2, 0.4f, 0.2f, 0.5f},    {0, 1, 0.25f, 0, 0.5f},
        {50, 1, 0.25f, 0, 0.375f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ratio << " channels " << c.channels);
        Effect::AudioMonoFilter mono;
        setNumber(mono, "比率", c.ratio);
        Render::RenderAudioTarget target = context(0, 99, 0);
        // 13 samples: the loop runs over whole groups of eight.
        Media::AudioBufferPtr out = mono.filterAudio(target, samples(13, c.channels, c.left, c.right));
        for (uint32_t i = 0; i < 13; ++i) {
            EXPECT_FLOAT_EQ(out->getBuffer(0)[i], c.expected) << i;
            EXPECT_FLOAT_EQ(out->getBuffer(1)[i], c.expected) << i;
        }
    }
}

// A one-second fade spans 30 frames. The fade-out counts back from the last frame: frame 70 of
// 0..99 has 29 left, so its gain runs from 29/30 to 28/30. Where the fades overlap, the lower gain
// is expected, not the product: at frame 5 of 0..9 the fade-in alone would start at 5/30 and the
// fade-out at 4/30.
TEST_F(AudioFiltersTest, FadeRampsAcrossTheFrameAtTheObjectsEnds) {
    struct Case {
        const char* name;
        int32_t end;
        double in, out;
        int32_t frame;
        double from, to;
    };
    const Case cases[] = {
        {"first frame", 99, 1, 0, 0, 0, 1.0 / 30},
        {"30th frame", 99, 1, 0, 29, 29.0 / 30, 1},
        {"after the fade", 99, 1, 0, 30, 1, 1},
        {"last frame is silent", 99, 0, 1, 99, 0, 0},
        {"inside the fade-out", 99, 0, 1, 70, 29.0 / 30, 28.0 / 30},
        {"shorter than in plus out", 9, 1, 1, 5, 4.0 / 30, 3.0 / 30},
        {"no fades", 99, 0, 0, 0, 1, 1},
    };
    for (int32_t channels : {2, 1}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", channels " << channels);
            Effect::AudioFadeFilter fade;
            setNumber(fade, "イン", c.in);
            setNumber(fade, "アウト", c.out);
            Render::RenderAudioTarget target = context(0, c.end, c.frame);
            constexpr uint32_t n = 1600;
            Media::AudioBufferPtr out = fade.filterAudio(target, samples(n, channels, 1.0f, 0.5f));
            // 97 is one more than a multiple of eight, so successive probes move through all
            // positions within a group of eight.
            for (uint32_t k = 0; k < n; k += 97) {
                const double gain = c.from + (c.to - c.from) * k / n;
                EXPECT_NEAR(out->getBuffer(0)[k], gain, 1e-5) << k;
                EXPECT_NEAR(out->getBuffer(1)[k], channels == 2 ? 0.5 * gain : gain, 1e-5) << k;
            }
        }
    }
}

} // namespace

namespace {

TEST_F(AudioFiltersTest, SamplePositionsOfAContextFollowItsFrameAndObject) {
    setRates(30000, 1001, 48000);
    Render::RenderAudioTarget target = context(10, 99, 12);
    const Render::AudioSamplePosition at = Render::getAudioSamplePosition(target);
    EXPECT_EQ(at.audioRate, 48000);
    // A frame lasts 48000 x 1001 / 30000 = 1601.6 samples, so frame 12 begins at 19219.2 and frame
    // 13 at 20820.8. The count of 1602 reaches 20821; cutting both positions down would give 1601.
    EXPECT_EQ(at.samplePosition, 19219);
    EXPECT_EQ(at.sampleCount, 1602);
    EXPECT_EQ(at.objectSamplePosition, 19219 - 16016);
    // A video context answers the same way.
    Render::RenderVideoTarget video;
    video.scene = target.scene;
    video.object = target.object;
    video.frame = 12;
    EXPECT_EQ(Render::getAudioSamplePosition(video).objectSamplePosition, at.objectSamplePosition);
}

} // namespace
