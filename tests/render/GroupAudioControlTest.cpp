// The audio group control's gains and the filter object's sound path through the audio render worker.

#include "tests/core/AllocationCount.h"
#include "tests/core/ThreadLogCapture.h"
#include "tests/render/AudioWorkerKit.h"

namespace {

using namespace AudioKit;

// Gives back nothing, or a buffer one sample short.
class BrokenAudioFilter : public Effect::EffectBase {
public:
    explicit BrokenAudioFilter(bool none) : EffectBase("試験音声破損", kFilter, kAudio), none_(none) {}
    // Passes the flag on, so that a new instance breaks in the same way.
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<BrokenAudioFilter>(none_); }
    Media::AudioBufferPtr filterAudio(Render::RenderAudioTarget&, Media::AudioBufferPtr samples) override {
        if (none_)
            return nullptr;
        // The samples are left unfilled, since only the length matters: the mix is expected to
        // come through unchanged when this buffer is returned.
        Media::AudioBufferPtr shorter = Media::makeAudioBuffer();
        shorter->allocate(samples->getLength() - 1, samples->getChannels());
        return shorter;
    }

private:
    bool none_;
};

// Compares sample by sample, with a gain for each side. A failed ASSERT leaves only this helper,
// so the calling test goes on with its next case.
void expectScaled(const AudioWorkerTest::Frame& got, const AudioWorkerTest::Frame& base, double left, double right) {
    ASSERT_TRUE(got.called);
    ASSERT_EQ(got.left.size(), base.left.size());
    int failures = 0;
    for (std::size_t i = 0; i < base.left.size(); ++i) {
        // The counter goes up only on a mismatch, and messages stop after the third, so a wrong
        // gain does not flood the output. The final check still reports the full count.
        if ((std::abs(got.left[i] - base.left[i] * left) > 1e-5 ||
             std::abs(got.right[i] - base.right[i] * right) > 1e-5) &&
            ++failures <= 3)
            ADD_FAILURE() << "sample " << i << ": " << got.left[i] << " " << got.right[i] << " expected "
                          << base.left[i] * left << " " << base.right[i] * right;
    }
    EXPECT_EQ(failures, 0);
}

TEST_F(AudioWorkerTest, GroupGainsScaleMembersWithTheEnclosingGroups) {
    scene_->expandLayer(5);
    addTone(2, {440, 0.25});
    // Rendered before the groups exist, so this is the tone without any group gain, and the later
    // frames can be measured against it.
    const Frame base = render(0);
    auto outer = make(Effect::GroupAudioControl::kName);
    auto inner = make(Effect::GroupAudioControl::kName);
    addControl(0, outer, 0);
    addControl(1, inner, 0);
    struct Case {
        double outerBalance, innerVolume, innerBalance, left, right;
    };
    // The outer group is neutral at balance 0; at 50 it gives (0.5, 1.0).
    for (const Case& c : {Case{0, 80, 50, 0.4, 0.8}, Case{0, 80, -50, 0.8, 0.4}, Case{50, 80, 50, 0.2, 0.8},
                          Case{50, 80, -50, 0.4, 0.4}, Case{0, 0, 100, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << c.outerBalance << " " << c.innerVolume << " " << c.innerBalance);
        setNumber(*outer, "左右", c.outerBalance);
        setNumber(*inner, "音量", c.innerVolume);
        setNumber(*inner, "左右", c.innerBalance);
        expectScaled(render(0), base, c.left, c.right);
    }
    // A member below the inner group's range takes the outer group only.
    inner->getLayerRange().value = 1;
    setNumber(*outer, "左右", 50);
    setNumber(*inner, "音量", 80);
    setNumber(*inner, "左右", -50);
    addTone(3, {660, 0.25});
    scene_->updateLayerObjectList();
    const Frame both = render(0);
    ASSERT_TRUE(both.called);
    const Tone second{660, 0.25};
    // The first tone gets (0.8, 0.4) * (0.5, 1.0) = 0.4 on both sides, the second the outer
    // group's (0.5, 1.0). The second tone was never rendered alone, so its samples come from its
    // formula at 48000 Hz.
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_NEAR(both.left[i], base.left[i] * 0.4 + second.left(static_cast<int64_t>(i), 48000) * 0.5, 1e-5);
        EXPECT_NEAR(both.right[i], base.right[i] * 0.4 + second.right(static_cast<int64_t>(i), 48000) * 1.0, 1e-5);
    }
}

TEST_F(AudioWorkerTest, FilterObjectFiltersTheMixSoFarOrLeavesItWithAWarning) {
    scene_->expandLayer(5);
    addTone(0, {440, 0.25});
    const Frame base = render(0);
    struct Case {
        std::shared_ptr<Effect::EffectBase> filter;
        double gain;
        const char* warning;
    };
    auto half = make(Effect::AudioVolume::kName);
    setNumber(*half, "音量", 50);
    // A filter object without filters leaves the mix as it is, and so do both broken filters: the
    // mix so far is kept, at gain 1, and a warning is logged.
    const std::vector<Case> cases = {{nullptr, 1.0, nullptr},
                                     {half, 0.5, nullptr},
                                     {std::make_shared<BrokenAudioFilter>(true), 1.0, "no filter audio buffer"},
                                     {std::make_shared<BrokenAudioFilter>(false), 1.0, "different audio buffer size"}};
    std::shared_ptr<Edit::Object> object = scene_->createEmptyObject(1, 0, 99);
    object->effects.push_back(make(Effect::FilterObject::kName));
    scene_->updateLayerObjectList();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.warning != nullptr ? c.warning : "plain");
        // Keeps the FilterObject at index 0 and drops the filter of the case before.
        object->effects.resize(1);
        if (c.filter != nullptr)
            object->effects.push_back(c.filter);
        ::Test::ThreadLogCapture log;
        expectScaled(render(0), base, c.gain, c.gain);
        // The worker goes before the log is read, and the next case gets a new one, so nothing a
        // broken filter left in it carries over.
        worker_.reset();
        worker_ = std::make_unique<Render::RenderAudioWorker>(*Edit::EditService::Get());
        if (c.warning != nullptr) {
            EXPECT_TRUE(log.contains({"WARN", "Effect::FilterObject::controlAudio", c.warning}));
        }
    }
}

// Once warm, a frame through a filter object (its chain and its copy of the mix) allocates nothing.
TEST_F(AudioWorkerTest, FilterObjectFramesAllocateNothingOnceWarm) {
    scene_->expandLayer(5);
    addTone(0, {440, 0.25});
    std::shared_ptr<Edit::Object> object = scene_->createEmptyObject(1, 0, 99);
    object->effects.push_back(make(Effect::FilterObject::kName));
    auto half = make(Effect::AudioVolume::kName);
    setNumber(*half, "音量", 50);
    object->effects.push_back(half);
    scene_->updateLayerObjectList();
    // Waits for each frame, so that its work falls inside the counted span.
    auto sound = [&](int32_t frame) { worker_->createRenderingBuffer(scene_.get(), frame)->wait(); };
    // Two frames go first, so that buffers made on first use are not counted.
    sound(0);
    sound(1);
    const uint64_t before = ::Test::allocationCount();
    // Frames 0 and 1 come again and 2 to 7 are new; a frame not rendered before must not allocate
    // either.
    for (int32_t f = 0; f < 8; ++f)
        sound(f);
    EXPECT_EQ(::Test::allocationCount() - before, 0u);
}

} // namespace
