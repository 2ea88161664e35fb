// "シーン", "フレームバッファ", "直前オブジェクト" and "オーディオバッファ" through the real render workers,
// caches and scene source: pixels and samples against references computed here.

#include "effect/input/SceneInputs.h"

#include "effect/EffectDefine.h"
#include "effect/output/RenderTarget.h"
#include "effect/transform/BasicTransforms.h"
#include "media/audio/AudioBuffer.h"
#include "media/audio/AudioBufferPool.h"
#include "tests/core/AllocationCount.h"
#include "tests/core/ThreadLogCapture.h"
#include "tests/effect/input/SceneStackKit.h"
#include "tests/render/AudioWorkerKit.h"
#include "tests/render/RenderWorkerKit.h"

#include <gtest/gtest.h>

namespace SceneInputTests {

using RenderKit::Pixel;
using RenderKit::Rect;

using InputKit::kAudioRate;
using InputKit::kPerFrame;
// Channels run red, green, blue, alpha from 0 to 1. kClear and kBlack differ only in alpha, which
// is the change that switching keepAlpha off makes to an empty pixel.
const Pixel kYellow{1, 1, 0, 1}, kClear{0, 0, 0, 0}, kBlack{0, 0, 0, 1};

// Adds nothing of its own: scene_, worker_, shown(), output() and renderSound() come from the
// kit's fixture, so each test starts with whatever that sets up.
class SceneInputTest : public InputKit::SceneStackTest {};

// Scene 1 as scene 0's frame shows it: its green 32 x 16 frame with a `color` 16 x 8 object, at the
// centre over blue.
std::vector<Pixel> sceneOneShown(const Pixel& color) {
    // The order of the list matters: the coloured rectangle comes after the green one and covers
    // its middle, leaving green borders 8 pixels wide at the sides and 4 high above and below.
    return RenderKit::RenderVideoWorkerTest::reference(
        RenderKit::kBlue, {RenderKit::RenderVideoWorkerTest::centred(32, 16, RenderKit::kGreen),
                           RenderKit::RenderVideoWorkerTest::centred(16, 8, color)});
}

// One SceneLoad object serves all the cases, so changing its items between renders has to take
// effect without the object being built again. The two solids of scene 1 meet at frame 30, so the
// colour tells which side of that frame was shown.
TEST_F(SceneInputTest, ASceneInputShowsTheFramesOfAnotherScene) {
    auto other = shown();
    solid(*other, 0, {1, 0, 0}, 0, 29);
    solid(*other, 0, {1, 1, 0}, 30, 99);
    auto scene = make<Effect::SceneLoad>();
    add(*scene_, 0, scene, output(Effect::VideoOutput::kName));
    struct Case {
        const char* name;
        int32_t sceneValue;
        // In seconds of the shown scene. At its 30 frames per second, 1.0 with frame 0 lands on
        // scene frame 30, the first yellow one.
        double start; // "再生位置"
        int32_t frame;
        std::vector<Pixel> expected;
    };
    // Only the background: expected both for value 0 and for an index that has no scene behind it.
    const std::vector<Pixel> nothing = RenderVideoWorkerTest::reference(RenderKit::kBlue, {});
    const Case cases[] = {
        {"scene 1 from its start", 1, 0, 0, sceneOneShown(RenderKit::kRed)},
        {"frame 40 plays scene frame 40", 1, 0, 40, sceneOneShown(kYellow)},
        {"from one second in", 1, 1.0, 0, sceneOneShown(kYellow)},
        {"scene 0 references nothing", 0, 0, 0, nothing},
        {"a deleted scene", 7, 0, 0, nothing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene->scene.value = c.sceneValue;
        scene->position.setValue(c.start, 0);
        expectFrame(render(c.frame), c.expected, std::string("scene-input-") + c.name);
    }
    // Relies on the loop having ended with value 7, so the name is asked for while the reference
    // leads nowhere. A case added after "a deleted scene" would change what this checks.
    EXPECT_EQ(scene->getDisplayName(), "シーン") << "a deleted scene shows the input's own name";

    // 2.0 -> 6.0 s at 50 %: scene frame 90 is shown 2 s into the object, frame 240 never.
    scene->scene.value = 1;
    // Key 0 is the start position and key 1 the end. Scene frame 90 lies at 3 s, one second past
    // the start, and at half speed that takes 1 / 0.5 = 2 s of the object. Frame 240 lies at 8 s,
    // beyond the end at 6 s, so no time exists for it.
    scene->position.setValue(2, 0);
    scene->position.setValue(6, 1);
    scene->speed.setValue(50, 0);
    // Starts at a value that cannot pass for the answer, so a call that returns true without
    // writing the time still fails the check below.
    double time = -1;
    EXPECT_TRUE(scene->isReferenceScene(1));
    EXPECT_TRUE(scene->getReferenceSceneTime(1, 90, time));
    EXPECT_NEAR(time, 2.0, 1e-12);
    EXPECT_FALSE(scene->getReferenceSceneTime(1, 240, time));
}

TEST_F(SceneInputTest, ASceneInputPlaysTheSoundOfAnotherScene) {
    auto other = shown();
    auto tone = std::make_shared<AudioKit::ToneInput>();
    add(*other, 0, tone, output(Effect::AudioOutput::kName));
    auto scene = make<Effect::SceneLoad>();
    add(*scene_, 0, scene, output(Effect::AudioOutput::kName));
    // Without a scene to play, the input has to give silence, although scene 1 already holds a
    // tone that a wrong lookup would let through.
    for (const int32_t sceneValue : {0, 7}) {
        scene->scene.value = sceneValue;
        const std::vector<float> silent = renderSound(3);
        EXPECT_TRUE(std::all_of(silent.begin(), silent.end(), [](float v) { return v == 0; })) << sceneValue;
    }
    scene->scene.value = 1;
    // Frame 40 crosses into the second one-second block of the scene's sound.
    for (const int32_t frame : {3, 29, 40}) {
        const std::vector<float> left = renderSound(frame);
        // Has to stop the test, because the loop below indexes kPerFrame samples and would read
        // past a shorter vector.
        ASSERT_EQ(left.size(), std::size_t{kPerFrame}) << frame;
        int failures = 0;
        for (int32_t i = 0; i < kPerFrame; ++i) {
            // The reference is taken at the absolute sample position, frame * kPerFrame + i, so a
            // gap, a repeat or a restart of the tone where two blocks meet shows up as a mismatch.
            const float want = tone->tone.left(int64_t{frame} * kPerFrame + i, kAudioRate);
            // Every mismatch raises the counter, but only the first three are printed. The total
            // is checked after the loop.
            if (std::abs(left[i] - want) > 1e-5f && ++failures <= 3)
                ADD_FAILURE() << "frame " << frame << " sample " << i << ": " << left[i] << " expected "
                              << want;
        }
        EXPECT_EQ(failures, 0) << frame;
    }
}

TEST_F(SceneInputTest, AScenePlayingItselfStopsAtTheRecursionGuard) {
    ::Test::ThreadLogCapture log;
    // The capture above is created before anything renders, so that the warnings of both renders
    // below are in it.
    auto other = shown();
    // Scene 1 shows itself below its own object, for picture and sound: the refused inner render is
    // its background.
    auto itself = make<Effect::SceneLoad>();
    itself->scene.value = 1;
    add(*other, 0, itself, output(Effect::VideoOutput::kName));
    // Lies on the layer above the self-reference, so the red object stays visible whatever the
    // inner scene draws beneath it.
    solid(*other, 1, {1, 0, 0});
    auto itselfHeard = make<Effect::SceneLoad>();
    itselfHeard->scene.value = 1;
    add(*other, 2, itselfHeard, output(Effect::AudioOutput::kName));
    auto scene = make<Effect::SceneLoad>();
    scene->scene.value = 1;
    add(*scene_, 0, scene, output(Effect::VideoOutput::kName));
    auto heard = make<Effect::SceneLoad>();
    heard->scene.value = 1;
    add(*scene_, 1, heard, output(Effect::AudioOutput::kName));

    // The refused inner render is plain green of the same size as scene 1's own green frame, so it
    // cannot be seen and the picture equals that of a scene without the self-reference.
    expectFrame(render(0), sceneOneShown(RenderKit::kRed), "scene-input-itself");
    // Scene 1 has no sound source except itself, so stopping the recursion leaves silence, still
    // delivered as a full frame of samples.
    const std::vector<float> left = renderSound(0);
    EXPECT_EQ(left.size(), std::size_t{kPerFrame});
    EXPECT_TRUE(std::all_of(left.begin(), left.end(), [](float v) { return v == 0; }));
    // The place must match exactly, the text only by its beginning. One matching entry is enough,
    // however many renders were refused.
    const auto warned = [&](const char* place) {
        for (const auto& entry : log.entries())
            if (entry.level == "WARN" && entry.place == place &&
                entry.text.starts_with("recursive scene. index=1"))
                return true;
        return false;
    };
    EXPECT_TRUE(warned("Render::RenderWorkerBase::RenderSection::RenderSection"));
}

// A broken object inside a shown scene is left out of that scene's frames only: the outer frames
// show the rest of it, and the log says so once for all of them.
TEST_F(SceneInputTest, ABrokenObjectInsideAShownSceneIsLeftOutOfItsFramesOnly) {
    ::Test::ThreadLogCapture log;
    auto other = shown();
    solid(*other, 0, {1, 0, 0}, 0, 299);
    // Same size and place as the red object, one layer higher: if this object were drawn despite
    // its failure, the centre would be yellow instead of red.
    solid(*other, 1, {1, 1, 0}, 0, 299);
    // A "領域拡張" whose "上" has no keys fails on every frame.
    auto expand = make<Effect::BasicExpand>();
    expand->top.keyValues.clear();
    // Picks the yellow object by layer 1 and frame 0, so the failing effect hangs on that one and
    // the red object stays intact.
    other->getLayerObjectAt(1, 0, Effect::EffectBase::kVideo)->effects.push_back(expand);
    auto scene = make<Effect::SceneLoad>();
    scene->scene.value = 1;
    add(*scene_, 0, scene, output(Effect::VideoOutput::kName), 0, 299);

    const std::vector<Pixel> expected = sceneOneShown(RenderKit::kRed);
    for (int32_t frame = 0; frame < 60; ++frame) {
        const std::vector<Pixel> pixels = render(frame);
        // The first and last frames go through expectFrame under names of their own. Those between
        // get a single check each, with a tolerance of 0.02 per channel, about 5 steps of 255.
        if (frame == 0 || frame == 59) {
            expectFrame(pixels, expected, "scene-input-broken-object-" + std::to_string(frame));
            continue;
        }
        // Comparing the sizes first keeps the loop from indexing past the shorter vector; the loop
        // ends at the first pixel that differs.
        bool same = pixels.size() == expected.size();
        for (std::size_t i = 0; same && i < pixels.size(); ++i)
            for (int c = 0; c < 4; ++c)
                same = same && std::abs(pixels[i][c] - expected[i][c]) < 0.02f;
        EXPECT_TRUE(same) << frame;
    }
    std::vector<std::string> lines;
    for (const auto& entry : log.entries())
        if (entry.level == "ERROR" && entry.place == "Render::RenderVideoWorker::objectTask")
            lines.push_back(entry.text);
    // Stops the test on an empty list, since the next line reads lines[0]. The line must name
    // scene 1, where the object lives, not the outer scene 0, and frame 0, where it first failed.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("object failed. scene=1 layer=1 frame=0\n")) << lines[0];
    // The counter goes up with each failure even though only one line is logged: 60 rendered
    // frames give at least 60.
    EXPECT_GE(worker_->failures().failures(), 60u);
}

TEST_F(SceneInputTest, TheFrameBufferInputCopiesTheFrameAndMayClearIt) {
    struct Case {
        const char* name;
        Pixel background;
        bool keepAlpha;
        bool clear;
    };
    const Case cases[] = {
        {"a plain copy", RenderKit::kBlue, true, false},
        {"cleared behind the copy", RenderKit::kBlue, true, true},
        {"transparent parts stay transparent", kClear, true, false},
        {"transparent parts become black", kClear, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case fills layers 0 to 2 again, so the objects of the case before have to go first.
        scene_->clear();
        scene_->background = {c.background[0], c.background[1], c.background[2], c.background[3]};
        solid(*scene_, 0, {1, 0, 0});
        auto frame = make<Effect::FrameLoad>();
        frame->keepAlpha.value = c.keepAlpha;
        frame->clear.value = c.clear;
        // Half a frame to the right: the left half shows what lies behind the copy.
        add(*scene_, 1, frame, shiftedOutput(RenderKit::kWidth / 2));
        // Drawn after the copy, over what the frame buffer input left.
        solid(*scene_, 2, {0, 1, 0})->width = 4;

        // What the frame holds when layer 1 takes its copy: the background and the red object, but
        // not yet the green one of layer 2.
        const std::vector<Pixel> before = RenderVideoWorkerTest::reference(
            c.background, {RenderVideoWorkerTest::centred(16, 8, RenderKit::kRed)});
        std::vector<Pixel> copy = before;
        if (!c.keepAlpha)
            for (Pixel& p : copy)
                p[3] = 1;
        // The copy was taken before clearing, so clearing changes only what lies behind it, not
        // the copy itself.
        std::vector<Pixel> expected = c.clear ? std::vector<Pixel>(before.size(), kClear) : before;
        for (int32_t y = 0; y < RenderKit::kHeight; ++y)
            for (int32_t x = RenderKit::kWidth / 2; x < RenderKit::kWidth; ++x) {
                // Moving the copy right by half a frame puts its left half on the right half of
                // the frame; its own right half falls outside.
                const Pixel& src = copy[y * RenderKit::kWidth + x - RenderKit::kWidth / 2];
                Pixel& dst = expected[y * RenderKit::kWidth + x];
                // Source-over with premultiplied colour. A source alpha of 1 replaces what was
                // there, and a kClear source leaves it unchanged, so with keepAlpha off the empty
                // parts of the copy cover the frame in opaque black.
                for (int k = 0; k < 4; ++k)
                    dst[k] = src[k] + dst[k] * (1 - src[3]);
            }
        // Painted last, as layer 2 is drawn last. It is 4 pixels wide at the centre, so it
        // straddles the edge between the uncovered half and the copy.
        const Rect green = RenderVideoWorkerTest::centred(4, 8, RenderKit::kGreen);
        for (int32_t y = green.y; y < green.y + green.h; ++y)
            for (int32_t x = green.x; x < green.x + green.w; ++x)
                expected[y * RenderKit::kWidth + x] = RenderKit::kGreen;
        expectFrame(render(0), expected, std::string("frame-buffer-") + c.name);
    }
}

TEST_F(SceneInputTest, OnlyTheFirstPreviousObjectInputAfterAnObjectGetsItsImage) {
    solid(*scene_, 0, {1, 0, 0});
    add(*scene_, 1, make<Effect::BeforeObjectLoad>(), shiftedOutput(20));
    add(*scene_, 2, make<Effect::BeforeObjectLoad>(), shiftedOutput(-20));
    // No rectangle is expected at -20: the input on layer 1 has already taken the red image, so
    // the one on layer 2 draws nothing. A shift of 20 keeps the 16-pixel copies 4 pixels clear of
    // the centre one.
    expectFrame(
        render(0),
        reference(RenderKit::kBlue, {centred(16, 8, RenderKit::kRed), centred(16, 8, RenderKit::kRed, 20)}),
        "previous-object-twice");

    // A filter between them gives the second one the first one's finished image.
    scene_->clear();
    solid(*scene_, 0, {1, 0, 0});
    auto first = add(*scene_, 1, make<Effect::BeforeObjectLoad>(), shiftedOutput(20));
    // With the filter, layer 1 leaves an image of its own, so layer 2 has something to take again,
    // and it is green rather than the original red.
    first->effects.push_back(std::make_shared<RenderKit::GreenFilter>());
    add(*scene_, 2, make<Effect::BeforeObjectLoad>(), shiftedOutput(-20));
    expectFrame(
        render(0),
        reference(RenderKit::kBlue, {centred(16, 8, RenderKit::kRed), centred(16, 8, RenderKit::kGreen, 20),
                                     centred(16, 8, RenderKit::kGreen, -20)}),
        "previous-object-filtered");

    // Outside a worker's render there is no previous object.
    Render::RenderVideoTarget bare;
    // The target is built by default, with no scene, object or worker behind it; the input has to
    // answer with null instead of failing.
    EXPECT_EQ(make<Effect::BeforeObjectLoad>()->inputVideo(bare), nullptr);
}

TEST_F(SceneInputTest, TheAudioBufferInputTakesOverTheMixOrDoublesIt) {
    // The tone has to sit on a lower layer than the buffer input, which can only pick up what is
    // already in the mix.
    auto tone = std::make_shared<AudioKit::ToneInput>();
    add(*scene_, 0, tone, output(Effect::AudioOutput::kName));
    auto buffer = make<Effect::AudioBufferLoad>();
    add(*scene_, 1, buffer, output(Effect::AudioOutput::kName));
    // Cleared, the mix is heard once, through the buffer input; kept, it is heard twice.
    for (const auto& [clear, factor] : {std::pair{true, 1.0f}, std::pair{false, 2.0f}}) {
        SCOPED_TRACE(clear);
        buffer->clear.value = clear;
        const std::vector<float> left = renderSound(2);
        ASSERT_EQ(left.size(), std::size_t{kPerFrame});
        for (const int32_t i : {1, 100, kPerFrame - 1})
            EXPECT_NEAR(left[i], factor * tone->tone.left(2 * kPerFrame + i, kAudioRate), 1e-5f) << i;
    }
}

// Once warm, the slots allocate nothing: the frame copy and the scene frame land in kept textures, the
// sounds in pool buffers.
TEST_F(SceneInputTest, TheSlotsAllocateNothingOnceWarm) {
    auto other = shown();
    solid(*other, 0, {1, 0, 0});
    auto tone = std::make_shared<AudioKit::ToneInput>();
    add(*other, 1, tone, output(Effect::AudioOutput::kName));
    auto scene = make<Effect::SceneLoad>();
    scene->scene.value = 1;
    auto object = add(*scene_, 0, scene, output(Effect::VideoOutput::kName));
    auto frame = make<Effect::FrameLoad>();
    // Takes the path that also rewrites alpha, so that the extra work is covered by the allocation
    // count.
    frame->keepAlpha.value = false;
    auto buffer = make<Effect::AudioBufferLoad>();
    auto before = make<Effect::BeforeObjectLoad>();

    Media::RenderBuffer frameBuffer(Media::Direct3DService::Get()->pixelFormat(),
                                    Media::Direct3DService::Get()->sampleDesc());
    frameBuffer.createTexture2D(RenderKit::kWidth, RenderKit::kHeight);
    // The slots are called directly here, without a worker, so both targets are filled in by hand
    // with what the inputs need: scene, object, frame buffer, mix, pool and rate.
    Render::RenderVideoTarget video;
    video.scene = scene_.get();
    video.object = object;
    video.drawParam.frameBuffer = &frameBuffer;
    Media::AudioBufferPool pool;
    Media::AudioBuffer mix;
    mix.allocate(kPerFrame, 2);
    Render::RenderAudioTarget sound;
    sound.scene = scene_.get();
    sound.object = object;
    sound.buffer = &mix;
    sound.bufferPool = &pool;
    sound.audioRate = kAudioRate;
    sound.sampleCount = kPerFrame;
    // The preparing slots run once before the first round and stay outside the count.
    scene->preInputVideo(video);
    scene->preInputAudio(sound);

    // Calls each slot once. A failing ASSERT leaves only this lambda, not the test, and needs it
    // to return nothing. The previous-object input gives null, because no object was drawn into
    // this target before.
    const auto round = [&] {
        std::shared_ptr<Media::ResourceBuffer> shown = scene->inputVideo(video);
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->getWidth(), 32u);
        shown.reset();
        ASSERT_NE(frame->inputVideo(video), nullptr);
        EXPECT_EQ(before->inputVideo(video), nullptr);
        ASSERT_NE(scene->inputAudio(sound), nullptr);
        ASSERT_NE(buffer->inputAudio(sound), nullptr);
    };
    // Two rounds fill the caches, textures and pool buffers; the third is measured as a difference
    // of the running counter, so earlier allocations do not matter.
    round();
    round();
    const uint64_t start = ::Test::allocationCount();
    round();
    EXPECT_EQ(::Test::allocationCount() - start, 0u);
}

} // namespace SceneInputTests
