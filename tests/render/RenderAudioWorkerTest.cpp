/*
 * Holds what the audio render worker delivers, by frame or by block, against sound computed on the
 * CPU from plain tones, and also checks its threads, locks, pooled buffers and log. The tests
 * build a scene through the shared fixture, ask the worker for sound and then judge the result.
 * Several of them stop the frame thread inside a tone's pre-input step with a pair of promises, so
 * that other work can be queued in a known order; the release has to be set before anything waits
 * for that thread to finish. Where log lines are counted, the worker is replaced after the capture
 * has begun.
 */
#include "tests/render/AudioWorkerKit.h"
#include "tests/render/RequestRemovalCheck.h"

#include "core/thread/EditHold.h"
#include "core/thread/MainThread.h"
#include "tests/core/AllocationCount.h"
#include "tests/core/ThreadLogCapture.h"

#include <algorithm>
#include <any>
#include <chrono>
#include <limits>
#include <mutex>
#include <thread>

namespace {

using namespace AudioKit;

TEST(AudioSamplePosition, FollowsTheRuleAndSaturates) {
    struct Case {
        // The position is frame * audioRate * scale / rate, rounded to the nearest sample. At
        // 30000/1001 a frame is 1601.6 samples, so frames 1, 2 and 3 start at 1602, 3203 (from
        // 3203.2) and 4805 (from 4804.8).
        int32_t audioRate, rate, scale;
        int64_t frame;
        int64_t expected;
    };
    const Case cases[] = {
        {48000, 30, 1, 1, 1600},
        {48000, 30000, 1001, 1, 1602},
        {48000, 30000, 1001, 2, 3203},
        {48000, 30000, 1001, 3, 4805},
        {48000, 30000, 1001, 29, 46446},
        // Past 2^31 samples (about 12 hours) nothing wraps.
        {48000, 30, 1, 1500000, 2400000000},
        // A crafted scene saturates instead of overflowing.
        {48000, 0, 1, 5, 9000000000000000000},
        {48000, 0, 1, 0, 0},
        {std::numeric_limits<int32_t>::max(), 1, std::numeric_limits<int32_t>::max(),
         std::numeric_limits<int32_t>::max(), 9000000000000000000},
        {48000, 1, std::numeric_limits<int32_t>::max(), -std::numeric_limits<int32_t>::max(),
         -9000000000000000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.audioRate << " " << c.rate << "/" << c.scale << " frame " << c.frame);
        // A rate of 0 gives the limit for frame 5 but 0 for frame 0, and the limit has the same
        // size in both directions.
        EXPECT_EQ(Render::getSamplePosition(c.audioRate, c.rate, c.scale, c.frame), c.expected);
    }
}

// The mix of one frame as the CPU computes it, for the scene that MixMatchesTheCpuReference builds.
struct Reference {
    int32_t rate, scale, audioRate;
    int64_t S(int64_t f) const { return Render::getSamplePosition(audioRate, rate, scale, f); }
    void frame(int32_t f, std::vector<double>& left, std::vector<double>& right) const {
        // The length of a frame is the distance between two rounded positions, so it varies at
        // fractional rates (1602, 1601, 1602) while the frames still join without a gap or an
        // overlap.
        const int64_t n = S(f + 1) - S(f);
        left.assign(n, 0);
        right.assign(n, 0);
        const double perFrame = static_cast<double>(scale) / rate;
        for (int64_t i = 0; i < n; ++i) {
            // Layer 0: layer volume 50, balance 50.
            const Tone a{440, 0.25};
            // Volume 50 gives 0.5 on both sides; balance 50 then halves the left one, leaving 0.25
            // and 0.5.
            left[i] += a.left(S(f) + i, audioRate) * 0.25;
            right[i] += a.right(S(f) + i, audioRate) * 0.5;
            // Layer 2 in the group: "音量調整" 50/-50 and 200/0, "モノラル化" 50; group gains 0.5, 0.8.
            const Tone b{660, 0.25};
            // A ratio of 50 halves the left channel and keeps the right one whole before they are
            // added. The volume gains are applied to the mixed signal: 50/-50 is (0.5, 0.25), and
            // doubled by the 200 it becomes (1.0, 0.5). Applying them to the channels before
            // mixing would give another result.
            const double mono = 0.5 * b.left(S(f) + i, audioRate) + b.right(S(f) + i, audioRate);
            left[i] += mono * 1.0 * 0.5;
            right[i] += mono * 0.5 * 0.8;
            // Layer 3 in the group, frames 0 to 29: "音量フェード" 0.5 s in and out.
            if (f <= 29) {
                const Tone c{880, 0.25};
                // Both times are in seconds, measured at the start of the frame. On frame 29
                // nothing remains, so that frame is silent from start to end.
                const double since = f * perFrame, remain = 29 * perFrame - since;
                double g0 = 1, g1 = 1;
                if (0.5 > since) {
                    // The gain is worked out for the start and the end of the frame. At 30 frames
                    // a second, frame 3 begins at 0.1 / 0.5 = 0.2 and ends at 0.133 / 0.5 = 0.267.
                    g0 = std::clamp(since / 0.5, 0.0, 1.0);
                    g1 = std::clamp((since + perFrame) / 0.5, 0.0, 1.0);
                }
                if (0.5 > remain) {
                    // The smaller gain wins, so a fade-out cannot raise a sound that is still
                    // fading in.
                    g0 = std::min(g0, std::clamp(remain / 0.5, 0.0, 1.0));
                    g1 = std::min(g1, std::clamp((remain - perFrame) / 0.5, 0.0, 1.0));
                }
                // The gain moves in a straight line across the samples. Since one frame's end gain
                // is the next one's start gain, there is no step between frames.
                const double g = g0 + (g1 - g0) * static_cast<double>(i) / static_cast<double>(n);
                left[i] += c.left(S(f) + i, audioRate) * g * 0.5;
                right[i] += c.right(S(f) + i, audioRate) * g * 0.8;
            }
            // Layer 5 under the time control (10 frames later), with the filter object of layer 6.
            const Tone d{330, 0.25};
            // The tone is read from the position of frame f + 10, but the number of samples is
            // still that of frame f. The 0.5 comes from the filter object.
            left[i] += d.left(S(f + 10) + i, audioRate) * 0.5;
            right[i] += d.right(S(f + 10) + i, audioRate) * 0.5;
        }
    }
};

TEST_F(AudioWorkerTest, MixMatchesTheCpuReferenceAtIntegerAndFractionalRates) {
    scene_->expandLayer(10);
    auto& layer0 = *scene_->layers[0]->properties;
    layer0.volume = 50;
    layer0.balance = 50;
    auto tone = addTone(0, {440, 0.25});
    // Gains (0.5, 0.8) for the layers it covers.
    auto group = make(Effect::GroupAudioControl::kName);
    // 80 gives 0.8 on both sides, and 37.5 to the right takes the left down to 0.8 * (1 - 0.375) =
    // 0.5.
    setNumber(*group, "音量", 80);
    setNumber(*group, "左右", 37.5);
    // The control on layer 1 covers the two layers below it, 2 and 3; the reference applies the
    // group gains to just those.
    addControl(1, group, 2);
    auto volume1 = make(Effect::AudioVolume::kName), volume2 = make(Effect::AudioVolume::kName);
    setNumber(*volume1, "音量", 50);
    setNumber(*volume1, "左右", -50);
    setNumber(*volume2, "音量", 200);
    auto mono = make(Effect::AudioMonoFilter::kName);
    setNumber(*mono, "比率", 50);
    addTone(2, {660, 0.25}, 0, 99, {volume1, volume2, mono});
    addTone(3, {880, 0.25}, 0, 29, {make(Effect::AudioFadeFilter::kName)});
    addControl(4, std::make_shared<TestTimeControl>(), 1);
    addTone(5, {330, 0.25});
    auto half = make(Effect::AudioVolume::kName);
    setNumber(*half, "音量", 50);
    addFilterObject(6, {half});
    // Layers that contribute nothing.
    addTone(7, {1000, 1});
    scene_->layers[7]->properties->hide = true;
    addTone(8, {1100, 1})->disable = true;
    addTone(9, {1200, 1}, 0, 99, {}, Effect::VideoOutput::kName);
    auto off = make(Effect::AudioMonoFilter::kName);
    off->disable = true;
    addFilterObject(10, {off});
    scene_->updateLayerObjectList();

    // Where the sample work ran: small frames on the frame thread, or all of it on the object thread
    // (also when the frame outgrows the frame thread's share part-way).
    std::atomic<int> onFrameThread{0}, onObjectThread{0};
    // The tone of layer 0 stands for the frame: its input runs once per frame, so 30 frames add 30
    // to the counter of the thread that did the work.
    tone->onInput = [&] {
        onFrameThread += worker_->frameThread().isWorkerThread();
        onObjectThread += worker_->objectThread().isWorkerThread();
    };
    struct Rates {
        int32_t rate, scale;
        std::vector<int64_t> firstCounts;
    };
    // The default share keeps this scene on the frame thread. A share of 3 is outgrown part-way
    // and 0 is used up from the start. The sound must be the same in each case.
    for (const int32_t share : {Render::RenderAudioWorker::kFrameThreadTasks, 3, 0}) {
        for (const Rates& rates :
             {Rates{30, 1, {1600, 1600, 1600}}, Rates{30000, 1001, {1602, 1601, 1602}}}) {
            SCOPED_TRACE(testing::Message() << rates.rate << "/" << rates.scale << " share " << share);
            worker_->frameThreadTasks = share;
            onFrameThread = onObjectThread = 0;
            setRates(rates.rate, rates.scale, 48000);
            const Reference reference{rates.rate, rates.scale, 48000};
            std::vector<float> allLeft, allRight;
            std::vector<double> left, right;
            int failures = 0;
            // Thirty frames take in the whole life of layer 3, with both of its fades.
            for (int32_t f = 0; f < 30; ++f) {
                const Frame got = render(f);
                ASSERT_TRUE(got.called);
                reference.frame(f, left, right);
                ASSERT_EQ(got.left.size(), left.size()) << "frame " << f;
                if (f < 3) {
                    EXPECT_EQ(static_cast<int64_t>(got.left.size()), rates.firstCounts[f]);
                }
                for (std::size_t i = 0; i < left.size(); ++i) {
                    if ((std::abs(got.left[i] - left[i]) > 1e-5 ||
                         std::abs(got.right[i] - right[i]) > 1e-5) &&
                        ++failures <= 3)
                        ADD_FAILURE() << "frame " << f << " sample " << i << ": " << got.left[i] << " "
                                      << got.right[i] << " expected " << left[i] << " " << right[i];
                }
                allLeft.insert(allLeft.end(), got.left.begin(), got.left.end());
                allRight.insert(allRight.end(), got.right.begin(), got.right.end());
            }
            EXPECT_EQ(failures, 0);
            // Together the frames hold as many samples as the position of frame 30 says, so
            // rounding has neither lost nor repeated one.
            EXPECT_EQ(static_cast<int64_t>(allLeft.size()), reference.S(30));
            // With a share of 3 the tone on the first layer must be rendered on the object thread
            // as well: once the frame is too large, none of its sample work stays behind on the
            // frame thread.
            EXPECT_EQ(onFrameThread.load(), share > 3 ? 30 : 0);
            EXPECT_EQ(onObjectThread.load(), share > 3 ? 0 : 30);
            if (share == Render::RenderAudioWorker::kFrameThreadTasks)
                saveWav(allLeft, allRight, 48000,
                        "mix-" + std::to_string(rates.rate) + "-" + std::to_string(rates.scale));
        }
    }
}

TEST_F(AudioWorkerTest, SceneBlocksJoinSeamlesslyAndEndInSilence) {
    addTone(0, {440, 0.25});
    addTone(1, {550, 0.25}, 0, 99, {make(Effect::AudioFadeFilter::kName)});
    for (auto [rate, scale] : {std::pair{30, 1}, std::pair{30000, 1001}}) {
        SCOPED_TRACE(testing::Message() << rate << "/" << scale);
        setRates(rate, scale, 48000);
        std::vector<float> left, right;
        // The loop includes lastFrame, so the joined frames end at the start of the frame after
        // it, which is checked below.
        for (int32_t f = 0; f <= scene_->lastFrame; ++f) {
            const Frame got = render(f);
            left.insert(left.end(), got.left.begin(), got.left.end());
            right.insert(right.end(), got.right.begin(), got.right.end());
        }
        const std::size_t end = left.size();
        ASSERT_EQ(static_cast<int64_t>(end), Render::getSamplePosition(*scene_, scene_->lastFrame + 1));
        // Block 3 holds the scene's end; block 9 lies past it.
        for (int32_t index : {0, 1, 2, 3, 9}) {
            SCOPED_TRACE(testing::Message() << "block " << index);
            auto got = block(index);
            // An empty optional means that the callback did not come; a null pointer would mean
            // that it came without a block. The two are told apart.
            ASSERT_TRUE(got.has_value()) << "no completion";
            ASSERT_NE(*got, nullptr);
            const Media::AudioBlockBuffer& b = **got;
            ASSERT_EQ(b.getLength(), 48000u);
            int failures = 0;
            for (std::size_t i = 0; i < 48000; ++i) {
                const std::size_t at = static_cast<std::size_t>(index) * 48000 + i;
                // Past the end of the scene the block has to be filled with zeros. With a last
                // frame of 99 at 30 frames a second the sound ends at sample 160000, inside block
                // 3, which covers 144000 to 191999.
                const float wantLeft = at < end ? left[at] : 0, wantRight = at < end ? right[at] : 0;
                // No tolerance: cutting the scene into blocks must give the very same floats as
                // rendering it frame by frame.
                if ((b.getBuffer(0)[i] != wantLeft || b.getBuffer(1)[i] != wantRight) && ++failures <= 3)
                    ADD_FAILURE() << "sample " << i << ": " << b.getBuffer(0)[i] << " expected " << wantLeft;
            }
            EXPECT_EQ(failures, 0);
        }
    }
}

TEST_F(AudioWorkerTest, RequestsOfTypeOneCoalesceAndCallbacksRunWithoutTheLock) {
    auto input = addTone(0, {440, 0.25});
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    input->entered = &entered;
    input->release = &released;
    std::mutex mutex;
    std::vector<int32_t> rendered;
    std::vector<int32_t> readers;
    std::vector<bool> marked;
    // Runs on a worker thread. The reader count and the mark are taken inside the callback,
    // because they would show a lock still held there, which could not be seen from outside
    // afterwards.
    auto record = [&](int32_t frame, Media::AudioBuffer&) {
        std::lock_guard lock(mutex);
        rendered.push_back(frame);
        readers.push_back(Edit::EditService::Get()->getLock().getReaderCount());
        marked.push_back(System::EditHold::isMarked());
    };
    worker_->requestRenderingFrame(Render::OneShot, 0, 1, record);
    // Once this returns, request 1 is being rendered and has left the queue. Without the wait it
    // might still be queued when the others arrive, and the order tested below would be left to
    // chance.
    entered.get_future().wait();
    worker_->requestRenderingFrame(Render::EditPreview, 0, 10, record);
    worker_->requestRenderingFrame(Render::ScenePreview, 0, 20, record);
    worker_->requestRenderingFrame(Render::EditPreview, 0, 11, record);
    worker_->requestRenderingFrame(Render::ScenePreview, 0, 21, record);
    worker_->requestRenderingFrame(Render::EditPreview, 0, 12, record);
    release.set_value();
    worker_->frameThread().flush();
    // The edit previews 10 and 11 give way to 12, which takes its place at the end of the queue,
    // while both scene previews are kept. Hence 20 and 21 come before 12.
    EXPECT_EQ(rendered, (std::vector<int32_t>{1, 20, 21, 12}));
    EXPECT_EQ(readers, std::vector<int32_t>(4, 0));
    EXPECT_EQ(marked, std::vector<bool>(4, false));
}

TEST_F(AudioWorkerTest, AnUnknownSceneCallsNothingAndARecursiveSceneIsSilent) {
    // The order matters: the old worker goes first, then the capture begins, and the new worker's
    // threads start while it is active.
    worker_.reset();
    ::Test::ThreadLogCapture log;
    worker_ = std::make_unique<Render::RenderAudioWorker>(*Edit::EditService::Get());
    auto input = addTone(0, {440, 0.25});
    EXPECT_FALSE(render(0, Render::OneShot, 99).called);
    // The early way out for a missing scene must give back its hold on the edit lock, or the next
    // edit would wait for ever.
    EXPECT_EQ(Edit::EditService::Get()->getLock().getReaderCount(), 0);

    // The tone's pre-input step asks for its own scene's sound, as a scene input would.
    std::optional<std::shared_ptr<Media::AudioBlockBuffer>> inner;
    input->onPreInput = [&](Render::RenderAudioTarget& target) {
        // Asks once: after the first completion the optional has a value and later calls of the
        // step do nothing. Without the check each render of this tone would ask again.
        if (!inner.has_value())
            worker_->createSceneAudioBlock(
                target.scene, 0, [&](std::shared_ptr<Media::AudioBlockBuffer> b) { inner = std::move(b); });
    };
    const Frame outer = render(0);
    ASSERT_TRUE(outer.called);
    ASSERT_EQ(outer.left.size(), 1600u);
    // Sample 100 stands for the whole: refusing the inner render must not silence the outer one
    // that is still running.
    EXPECT_NE(outer.left[100], 0.0f) << "the outer render is complete";
    ASSERT_TRUE(inner.has_value());
    ASSERT_NE(*inner, nullptr);
    const Media::AudioBlockBuffer& silent = **inner;
    EXPECT_TRUE(std::all_of(silent.getBuffer(0), silent.getBuffer(0) + silent.getLength(),
                            [](float v) { return v == 0; }));
    EXPECT_TRUE(log.contains({"WARN", "Render::RenderWorkerBase::RenderSection::RenderSection",
                              "recursive scene. index=0 num=1"}));
}

TEST_F(AudioWorkerTest, ACraftedSceneRendersBoundedSilence) {
    struct Case {
        const char* name;
        int32_t rate, scale, audioRate;
        int32_t frame;
        bool silent;
    };
    // The last case asks for frame big - 1 because the end of a frame is the position of frame +
    // 1, which then still fits in an int32_t.
    const int32_t big = std::numeric_limits<int32_t>::max();
    worker_.reset();
    ::Test::ThreadLogCapture log;
    worker_ = std::make_unique<Render::RenderAudioWorker>(*Edit::EditService::Get());
    const Case cases[] = {
        {"rate 0", 0, 1, 48000, 5, true},         {"scale 0", 30, 0, 48000, 5, true},
        {"audio rate 0", 30, 1, 0, 5, true},      {"absurd audio rate", 30, 1, big, 5, true},
        {"absurd scale", 1, big, 48000, 5, true}, {"last frame near the limit", 30, 1, 48000, big - 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene_->clear();
        addTone(0, {440, 0.25}, 0, c.silent ? 99 : big - 1);
        setRates(c.rate, c.scale, c.audioRate);
        // The log runs on through all cases, so each one counts from the number of entries it
        // found.
        const std::size_t before = log.entries().size();
        const Frame got = render(c.frame);
        ASSERT_TRUE(got.called);
        // Bounded even for a rate that would ask for billions of samples in one frame.
        EXPECT_LE(got.left.size(), static_cast<std::size_t>(Render::RenderAudioWorker::kMaxFrameSamples));
        const bool allZero = std::all_of(got.left.begin(), got.left.end(), [](float v) { return v == 0; });
        EXPECT_EQ(allZero, c.silent);
        auto b = block(big);
        EXPECT_TRUE(b.has_value()) << "the block completes";
        // Lets the object thread finish before the log is read; a line written late would be
        // missing here and counted in the next case.
        worker_->objectThread().flush();
        int warnings = 0;
        const auto entries = log.entries();
        for (std::size_t i = before; i < entries.size(); ++i)
            warnings += entries[i].level == "WARN";
        EXPECT_EQ(warnings, c.silent ? 2 : 0) << "one for the frame, one for the block";
    }
}

TEST_F(AudioWorkerTest, AnEditWaitsForTheRenderingBufferAndTheFrameWithoutDeadlock) {
    auto input = addTone(0, {440, 0.25});
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    input->entered = &entered;
    input->release = &released;
    Edit::EditLock& lock = Edit::EditService::Get()->getLock();
    std::atomic<bool> edited{false};
    std::atomic<bool> videoDone{false};
    std::atomic<int32_t> samples{0};
    // The video frame: its shared hold stays while it waits for the sound.
    std::thread video([&] {
        // This hold is released when the lambda ends, after videoDone is set. The edit, which can
        // start only then, must therefore find videoDone true.
        Edit::EditReadScope read = Edit::EditService::Get()->beginRead();
        auto buffer = worker_->createRenderingBuffer(scene_.get(), 3);
        // Waits for the audio worker while holding the shared lock. If the worker itself had to
        // queue behind the waiting edit, the three would wait for each other in a circle.
        buffer->wait();
        samples = static_cast<int32_t>(buffer->getLength());
        EXPECT_FALSE(edited.load()) << "the model changed while it was read";
        videoDone = true;
    });
    entered.get_future().wait();
    // An audio frame queued behind the rendering buffer.
    std::promise<void> frameDone;
    // Nothing holds the lock on behalf of this request, so it may have to wait until the edit is
    // over, but it must still be answered.
    worker_->requestRenderingFrame(Render::Playback, 0, 4,
                                   [&](int32_t, Media::AudioBuffer&) { frameDone.set_value(); });
    std::thread edit([&] {
        lock.lockExclusive();
        edited = true;
        EXPECT_TRUE(videoDone.load());
        lock.unlockExclusive();
    });
    // The sound is released only once the edit is really waiting for the lock. Released earlier,
    // the render could end before the edit arrived and the dangerous order would not be tried.
    while (lock.getWaitingWriterCount() == 0)
        std::this_thread::yield();
    release.set_value();
    video.join();
    edit.join();
    EXPECT_EQ(samples.load(), 1600);
    // The wait has a limit, so a lost request fails the test here instead of hanging it.
    EXPECT_EQ(frameDone.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_TRUE(edited.load());
}

// Rendering buffers come from the worker's pool: a dropped one is handed out again and nothing is
// allocated once warm; held ones keep their own samples and outlive the worker; one whose render never
// ran is still signalled, empty.
TEST_F(AudioWorkerTest, RenderingBuffersArePooledAndAlwaysSignalled) {
    const Tone tone{440, 0.25};
    auto input = addTone(0, tone);
    auto sound = [&](int32_t frame) {
        std::shared_ptr<Render::RenderAudioWorker::RenderingBuffer> buffer =
            worker_->createRenderingBuffer(scene_.get(), frame);
        buffer->wait();
        return buffer;
    };
    // Only the address is kept. The buffer itself is dropped at the end of this statement and goes
    // back to the pool, ready for the next call.
    const void* kept = sound(1).get();
    sound(2);
    // Counting begins after two renders, when pool and work buffers have reached their size.
    const uint64_t before = ::Test::allocationCount();
    for (int32_t f = 0; f < 8; ++f) {
        auto buffer = sound(f);
        EXPECT_EQ(buffer.get(), kept);
        EXPECT_EQ(buffer->getLength(), 1600u);
    }
    EXPECT_EQ(::Test::allocationCount() - before, 0u);

    // Both are held at once, so the pool cannot hand out the same buffer twice and has to supply a
    // second one.
    auto a = sound(3), b = sound(4);
    ASSERT_NE(a.get(), b.get());
    ASSERT_EQ(a->getLength(), 1600u);
    ASSERT_EQ(b->getLength(), 1600u);
    // Sample 7 of frame 3 is sample 4807 of the tone. Comparing it after frame 4 was rendered
    // shows that the later render did not write into the held buffer.
    EXPECT_EQ(a->getBuffer(0)[7], tone.left(3 * 1600 + 7, 48000));
    EXPECT_EQ(b->getBuffer(1)[7], tone.right(4 * 1600 + 7, 48000));
    // Without a scene there is nothing to render, so the buffer must come back already signalled,
    // or its reader would wait for ever.
    auto none = worker_->createRenderingBuffer(nullptr, 0);
    EXPECT_TRUE(none->isSet());
    EXPECT_EQ(none->getLength(), 0u);

    // The frame thread is held in a pre-input step while the worker begins to stop, so the queued
    // render is dropped unrun.
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    // The hooks can be set here because the renders before this point have been waited for.
    input->entered = &entered;
    input->release = &released;
    worker_->requestRenderingFrame(Render::OneShot, 0, 5, [](int32_t, Media::AudioBuffer&) {});
    entered.get_future().wait();
    auto dropped = worker_->createRenderingBuffer(scene_.get(), 6);
    // Taken before the stopper thread starts, since worker_ is changed by reset() on that thread
    // and must not be read here any more.
    Worker::WorkerThread& frames = worker_->frameThread();
    std::thread stopper([&] { worker_.reset(); });
    // Release comes only after the stop has begun. Otherwise the frame thread could go on to the
    // queued render and run it after all.
    while (frames.isRunning())
        std::this_thread::yield();
    release.set_value();
    stopper.join();
    EXPECT_TRUE(dropped->isSet());
    EXPECT_EQ(dropped->getLength(), 0u);
    EXPECT_EQ(a->getBuffer(0)[7], tone.left(3 * 1600 + 7, 48000)) << "held past the worker";
    // The buffers are dropped after the worker has gone, so giving one back must not need the
    // worker to be alive.
    a.reset();
    b.reset();
    dropped.reset();
    none.reset();
}

// Built-in effects that cannot use their item values fail on every frame: the mix goes on without
// their objects, each says so once, and the main thread never hears of it.
TEST_F(AudioWorkerTest, ObjectsFailingOnEveryFrameAreLeftOutOfTheMixWithOneLineEach) {
    worker_.reset();
    ::Test::ThreadLogCapture log;
    worker_ = std::make_unique<Render::RenderAudioWorker>(*Edit::EditService::Get());
    System::MainThread mainThread;
    std::vector<int32_t> codes;
    // Records the commands dispatched through the main thread. The list has to stay empty, which
    // shows that failures in the worker are not passed on.
    System::MainThread::setEventCommandDispatcher([&](int32_t code, std::any&) { codes.push_back(code); });

    constexpr int32_t kEnd = 400;
    const Tone first{440, 0.25}, last{660, 0.25};
    addTone(0, first, 0, kEnd);
    // "音量" without keys fails in the filter pass of the sample work.
    auto volume = make(Effect::AudioVolume::kName);
    auto& volumeItem = dynamic_cast<Effect::EffectItemNumber&>(*volume->findItem("音量"));
    // The keys are kept for the repair at the end of the test; an item without keys has no value
    // to compute.
    const std::vector<int32_t> volumeKeys = volumeItem.keyValues;
    volumeItem.keyValues.clear();
    addTone(1, {880, 0.25}, 0, kEnd, {volume});
    // A time control whose "位置" has no keys fails in its pre-input step; the layer it covers plays
    // at the frame's own time.
    auto timeControl = std::dynamic_pointer_cast<Effect::TimeControl>(make(Effect::TimeControl::kName));
    const std::vector<int32_t> timeKeys = timeControl->position.keyValues;
    timeControl->position.keyValues.clear();
    // The control stands on layer 2 and covers layer 3, whose tone must go on at normal time when
    // the control fails.
    addControl(2, timeControl, 1, 0, kEnd);
    addTone(3, last, 0, kEnd);
    scene_->updateLayerObjectList();

    // Counts bad frames instead of asserting on each, and leaves a frame at its first bad sample,
    // so one is added per frame at most.
    int wrong = 0;
    for (int32_t frame = 0; frame < 300; ++frame) {
        const Frame out = render(frame);
        if (!out.called || out.left.size() != 1600u) {
            ++wrong;
            continue;
        }
        for (int32_t i = 0; i < 1600; ++i) {
            // Widened before multiplying, so the sample position is computed in 64 bits.
            const int64_t sample = int64_t{frame} * 1600 + i;
            if (std::abs(out.left[i] - (first.left(sample, 48000) + last.left(sample, 48000))) > 1e-5f) {
                ++wrong;
                break;
            }
        }
    }
    EXPECT_EQ(wrong, 0) << "frames not mixed from the working objects alone";
    // Two failing objects in each of 300 frames. All of them are counted although the log below
    // has just one line for each object.
    EXPECT_EQ(worker_->failures().failures(), 600u);
    auto lines = [&](const char* level, const char* place) {
        const auto entries = log.entries();
        return std::count_if(entries.begin(), entries.end(),
                             [&](const auto& entry) { return entry.level == level && entry.place == place; });
    };
    // The two failures happen in different places: the time control in the pre-input step, the
    // volume in the sample work. The line for WorkerThread::processTask must be missing, as the
    // exceptions are to be caught before they reach the thread's own loop.
    EXPECT_EQ(lines("ERROR", "Render::RenderAudioWorker::RenderSection"), 1);
    EXPECT_EQ(lines("ERROR", "Render::RenderAudioWorker::objectTask"), 1);
    EXPECT_EQ(lines("ERROR", "Worker::WorkerThread::processTask"), 0);
    bool answered = false;
    // Posted after the renders, so anything the worker had sent to the main thread would already
    // be pending when processPending runs.
    ASSERT_TRUE(System::MainThread::post([&] { answered = true; }));
    mainThread.processPending();
    EXPECT_TRUE(answered);
    EXPECT_TRUE(codes.empty()) << "nothing was thrown again on the main thread";

    // Repaired, both are heard again and each says so once.
    volumeItem.keyValues = volumeKeys;
    timeControl->position.keyValues = timeKeys;
    // The same objects are used again with their keys restored, so a failure in earlier frames
    // must not shut an object out for good.
    const Frame repaired = render(300);
    ASSERT_TRUE(repaired.called);
    // The two tones that played all along are subtracted; what remains must come from the repaired
    // objects.
    EXPECT_GT(std::abs(repaired.left[100] -
                       (first.left(300 * 1600 + 100, 48000) + last.left(300 * 1600 + 100, 48000))),
              1e-3f)
        << "the repaired tone is in the mix";
    EXPECT_EQ(lines("INFO", "Render::RenderAudioWorker::RenderSection"), 1);
    EXPECT_EQ(lines("INFO", "Render::RenderAudioWorker::objectTask"), 1);
    // The dispatcher refers to the local `codes`, so it is taken away before that list goes out of
    // scope.
    System::MainThread::setEventCommandDispatcher(nullptr);
    // worker_ belongs to the fixture and would outlive the capture and the main thread object,
    // which are local. Stopping it here ends its threads while both still exist.
    worker_.reset();
}

TEST_F(AudioWorkerTest, RemovedRequestsGiveTheirRecordsBack) {
    RenderKit::checkRequestRemoval(*worker_);
}

} // namespace
