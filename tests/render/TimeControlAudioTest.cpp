/*
 * Checks that a time control moves the sound of the layers it covers and leaves the layer past its
 * range alone. For each shared case a scene is built with the control on layer 0 and a tone on
 * layers 1 and 2, then single frames are rendered. Hooks on the tones record the frame, time and
 * sample positions they were asked for, and the mix is compared with the sum of both tones. A
 * table test then covers the conversion from time to sample by itself.
 */
#include "tests/render/AudioWorkerKit.h"

#include "render/SceneRenderModel.h"
#include "tests/render/TimeControlCases.h"

#include <limits>
#include <optional>

namespace {

using namespace AudioKit;

// A real "時間制御(オブジェクト)" over tone layers, mixed through the audio worker with the scene's own
// section times.
class TimeControlAudioTest : public AudioWorkerTest {
public:
    void SetUp() override {
        AudioWorkerTest::SetUp();
        if (IsSkipped())
            return;
        // The model is set through a global setter but belongs to the fixture, so TearDown must
        // clear it before the fixture is destroyed. TearDown also runs after a skipped SetUp,
        // where clearing does no harm.
        Render::setRenderModel(&model_);
    }
    void TearDown() override {
        Render::setRenderModel(nullptr);
        AudioWorkerTest::TearDown();
    }

    std::shared_ptr<Effect::TimeControl> addTimeControl(int32_t layer, int32_t start, int32_t end, int32_t range) {
        auto control = TimeControlKit::makeTimeControl();
        addControl(layer, control, range, start, end);
        return control;
    }

    struct Seen {
        // Empty until the hook has run, so a tone that was never asked for differs from one
        // rendered at frame 0.
        std::optional<int32_t> frame;
        double time = 0;
        int64_t samplePosition = 0;
        int64_t objectSamplePosition = 0;
    };
    static void watch(ToneInput& input, Seen& seen) {
        // The hook keeps a reference: `seen` must outlive each render that can reach this input.
        // Clearing the scene at the top of each case drops the inputs of the case before.
        input.onPreInput = [&seen](Render::RenderAudioTarget& target) {
            seen.frame = target.frame;
            seen.time = target.time;
            seen.samplePosition = target.samplePosition;
            seen.objectSamplePosition = target.objectSamplePosition;
        };
    }

    Render::SceneRenderModel model_;
};

TEST_F(TimeControlAudioTest, CoveredLayersPlayAtTheMappedTimeAndSample) {
    for (const TimeControlKit::Case& c : TimeControlKit::cases()) {
        SCOPED_TRACE(c.name);
        scene_->clear();
        auto control = addTimeControl(0, c.start, c.end, 1);
        c.set(*control);
        Seen covered, below;
        auto tone = addTone(1, {440, 0.25}, 0, std::max(c.end, 50));
        watch(*tone, covered);
        watch(*addTone(2, {660, 0.25}, 0, std::max(c.end, 50)), below);
        // `time` is bound to the audio member; the video one goes unused here, as the two differ
        // when frames are dropped.
        for (const auto& [frame, video, time] : c.frames) {
            SCOPED_TRACE(frame);
            covered = {};
            below = {};
            const Frame mix = render(frame);
            ASSERT_TRUE(covered.frame.has_value());
            EXPECT_NEAR(covered.time, time, 1e-6);
            EXPECT_EQ(*covered.frame, static_cast<int32_t>(time));
            // 1600 samples a frame at 48000 Hz and 30 frames a second, so a mapped time of 1.5
            // starts at sample 2400.
            const auto sample = static_cast<int64_t>(std::llround(48000 * time / 30));
            EXPECT_EQ(covered.samplePosition, sample);
            EXPECT_EQ(covered.objectSamplePosition, sample) << "the tone starts at frame 0";
            ASSERT_TRUE(below.frame.has_value());
            EXPECT_EQ(*below.frame, frame);
            EXPECT_EQ(below.samplePosition, int64_t{1600} * frame);
            // The covered tone from the mapped sample on, the other from the frame's own.
            ASSERT_EQ(mix.left.size(), 1600u);
            const Tone a{440, 0.25}, b{660, 0.25};
            int failures = 0;
            for (int64_t i = 0; i < 1600 && failures < 3; ++i) {
                // Samples run forwards within a frame even when the control plays backwards: a
                // frame mapped to 34 starts at sample 54400 and counts up from there.
                const float left = a.left(sample + i, 48000) + b.left(int64_t{1600} * frame + i, 48000);
                const float right = a.right(sample + i, 48000) + b.right(int64_t{1600} * frame + i, 48000);
                if (std::abs(mix.left[i] - left) > 1e-4f || std::abs(mix.right[i] - right) > 1e-4f) {
                    ++failures;
                    ADD_FAILURE() << "sample " << i << ": " << mix.left[i] << " " << mix.right[i];
                }
            }
        }
    }
}

TEST(TimeControlSamplePosition, FollowsTheFrameRuleAndIsZeroWithoutAVideoRate) {
    struct Case {
        int32_t audioRate, rate, scale;
        double time;
        int64_t expected;
    };
    // The result is rate-scaled and rounded: 48000 x 3 x 1001 / 30000 = 4804.8 gives 4805. A zero
    // video rate and a NaN time give 0, and a product beyond 64 bits stops at 9000000000000000000.
    const Case cases[] = {
        {48000, 30, 1, 2, 3200},
        {48000, 30, 1, 0.5, 800},
        {48000, 30000, 1001, 3, 4805},
        {44100, 30000, 1001, 1.25, 1839},
        {48000, 0, 1, 12.5, 0},
        {48000, 0, 0, 0, 0},
        {std::numeric_limits<int32_t>::max(), 1, std::numeric_limits<int32_t>::max(), 1e9, 9000000000000000000},
        {48000, 30, 1, std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.audioRate << " " << c.rate << "/" << c.scale << " at " << c.time);
        EXPECT_EQ(Effect::TimeControl::samplePositionAt(c.audioRate, c.rate, c.scale, c.time), c.expected);
        // At whole times both conversions must agree. NaN is not equal to its own floor, so it
        // never reaches the integer cast.
        if (c.rate != 0 && c.time == std::floor(c.time))
            EXPECT_EQ(Effect::TimeControl::samplePositionAt(c.audioRate, c.rate, c.scale, c.time),
                      Render::getSamplePosition(c.audioRate, c.rate, c.scale, static_cast<int64_t>(c.time)));
    }
}

} // namespace
