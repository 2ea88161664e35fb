/*
 * Checks how the audio cache maps output samples onto source samples, and the buffers it fills,
 * against a second, plain version of the same arithmetic. The fixture puts ramps into fake audio
 * files and keeps a flat copy of each; a test fetches a buffer from the cache, computes the
 * expected one from the flat copy and compares them sample by sample. Further tests cover missing
 * and short blocks, sources without audio, threads sharing loads, and scene audio, which has to be
 * pre-loaded to be heard.
 */
#include "media/cache/AudioCache.h"

#include "core/file/IniFile.h"
#include "tests/media/CacheFakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace {

using Cache::AudioBlockPosition;
using Cache::AudioCache;
using Cache::AudioPosition;

// The position and the readers written again over one flat array of source samples, straight from
// their formulas: the source ends at `end` (a missing block or the end of a short one).
AudioBlockPosition referencePosition(int64_t s, uint32_t r, uint32_t R, double offset, double speed) {
    AudioBlockPosition p;
    p.sourceRate = R;
    p.rate = r;
    p.reverse = speed < 0;
    // Positions are counted in units of 1/r of a source sample, so an output sample advances by
    // exactly step units and rounding errors do not add up. Only the pace is rounded.
    p.step = speed == 1.0 ? R : uint32_t(std::llround(std::fabs(double(R) * speed)));
    int64_t a = int64_t(p.step) * s;
    if (offset != 0)
        a = std::max<int64_t>(0, a + std::llround(double(r) * double(R) * offset));
    // The quotient is the whole source sample, the remainder how far past it the position lies.
    // Blocks last one second, so R splits q into block and sample. For output sample 1 from 44100
    // into 48000, q is 0 and the fraction 44100.
    const int64_t q = a / r;
    p.fraction = int32_t(a % r);
    p.block = int32_t(q / R);
    p.sample = int32_t(q % R);
    return p;
}

struct Flat {
    std::vector<float> left, right;
    int64_t end; // first sample that cannot be read
};

// Equal step and rate copy, a smaller step interpolates between two neighbours, a larger one
// averages the span that an output sample covers. Pairs that are not written stay zero, which is
// the silence after the audio ends.
std::vector<std::pair<float, float>> referenceOutput(const Flat& src, const AudioBlockPosition& p,
                                                     uint32_t count) {
    std::vector<std::pair<float, float>> out(count, {0.0f, 0.0f});
    const int64_t start = int64_t(p.block) * p.sourceRate + p.sample;
    auto has = [&](int64_t i) { return i < src.end; };
    auto at = [&](int64_t i) { return std::pair{src.left[i], src.right[i]}; };
    uint32_t done = 0;
    const int64_t rate = p.rate, step = p.step;
    // Speed 0 gives step 0 and therefore silence, not one source sample held.
    if (step == 0 || !has(start)) {
        return out;
    } else if (step == rate) {
        while (done < count && has(start + done)) {
            out[done] = at(start + done);
            ++done;
        }
    } else if (step < rate) {
        if (!has(start + 1))
            return out;
        // d is the distance to the next source sample, so d / rate is the weight of the current
        // one. With step 441 and rate 480 from fraction 0, d is 480, then 39, then 39 - 441 + 480
        // = 78 with cur at 1.
        int64_t cur = start, d = rate - p.fraction;
        while (done < count) {
            const float w = float(d) / float(rate);
            out[done] = {(src.left[cur] - src.left[cur + 1]) * w + src.left[cur + 1],
                         (src.right[cur] - src.right[cur + 1]) * w + src.right[cur + 1]};
            ++done;
            d -= step;
            if (d <= 0) {
                d += rate;
                ++cur;
                // Interpolation needs the right-hand neighbour too, so it stops once cur + 1
                // cannot be read, even if cur still can.
                if (done < count && !has(cur + 1))
                    break;
            }
        }
    } else {
        // A source sample is rate units wide; e is what the output sample still needs, d what is
        // left of source sample i. With step 882 and rate 480, the first output sample takes 480
        // units of one source sample and 402 of the next, leaving 78 for the second output sample.
        int64_t i = start, d = rate - p.fraction;
        for (; done < count; ++done) {
            float l = 0, r = 0;
            bool stopped = false;
            for (int64_t e = step; e > 0;) {
                if (!has(i)) {
                    stopped = true;
                    break;
                }
                const int64_t m = std::min(e, d);
                e -= m;
                const float share = m == step ? 1.0f : float(m) / float(step);
                l += m == step ? src.left[i] : src.left[i] * share;
                r += m == step ? src.right[i] : src.right[i] * share;
                if (m < d) {
                    d -= m;
                } else {
                    d = rate;
                    ++i;
                }
            }
            // An output sample whose span reaches past the end is dropped whole, not averaged over
            // less.
            if (stopped)
                break;
            out[done] = {l, r};
        }
    }
    // Only the written part is turned round, so silence after a cut stays at the tail.
    if (p.reverse)
        std::reverse(out.begin(), out.begin() + done);
    return out;
}

constexpr int kSeconds = 5;

class AudioCacheTest : public ::testing::Test {
protected:
    // A file of kSeconds one-second blocks: rising and falling ramps that cross every block end.
    std::shared_ptr<Fakes::AudioFile> addFile(const std::string& path, uint32_t rate) {
        Flat flat;
        // The ramps repeat after 1000 and 1300 samples, not after a block of 441 or 480, so the
        // same index in neighbouring blocks holds different values and reading the wrong block
        // shows.
        for (int64_t i = 0; i < int64_t(rate) * kSeconds; ++i) {
            flat.left.push_back(float(i % 1000) / 1000.0f);
            flat.right.push_back(-float((i * 7) % 1300) / 1300.0f);
        }
        flat.end = int64_t(flat.left.size());
        flats_[path] = flat;
        auto file = std::make_shared<Fakes::AudioFile>(rate, flat.left, flat.right);
        input_.add(path, file);
        return file;
    }

    // `end` is the first source sample that cannot be read; the largest int64_t keeps the file's
    // own length. A failed ASSERT leaves only this helper, so a caller's loop goes on with its
    // next case.
    void expectMatches(const std::string& path, int64_t end, AudioPosition position, uint32_t count,
                       double offset, double speed) {
        SCOPED_TRACE(testing::Message() << path << " sample " << position.sample << " rate " << position.rate
                                        << " count " << count << " offset " << offset << " speed " << speed);
        Flat flat = flats_.at(path);
        flat.end = std::min(flat.end, end);
        auto output = cache_.getAudioBuffer(path, 0, position, count, offset, speed);
        ASSERT_TRUE(output);
        ASSERT_EQ(output->getLength(), count);
        ASSERT_EQ(output->getChannels(), 2);
        const AudioBlockPosition p =
            referencePosition(position.sample, position.rate,
                              flat.end > 0 ? input_.getFile(path, 2)->audioRate : 0, offset, speed);
        const auto expected = referenceOutput(flat, p, count);
        for (uint32_t k = 0; k < count; ++k) {
            ASSERT_NEAR(output->getBuffer(0)[k], expected[k].first, 1e-5f) << "sample " << k;
            ASSERT_NEAR(output->getBuffer(1)[k], expected[k].second, 1e-5f) << "sample " << k;
        }
    }

    std::shared_ptr<System::IniFile> state_ = std::make_shared<System::IniFile>();
    Fakes::InputService input_;
    // Holds a pointer to input_, so it is declared later and destroyed first.
    AudioCache cache_{&input_, state_};
    std::map<std::string, Flat> flats_;
};

// The cache and the reference are both held against fixed numbers, which also checks the reference
// the other tests lean on. Sample 48000 at speed 2 lies 88200 source samples in: block 2, sample
// 0.
TEST(AudioBlockPosition, MapsOutputSamplesOntoTheSource) {
    struct Case {
        int64_t sample;
        uint32_t rate, sourceRate;
        double offset, speed;
        AudioBlockPosition expected;
    };
    const Case cases[] = {
        // Equal rates: the output sample is the source sample.
        {44100 + 5, 44100, 44100, 0.0, 1.0, {1, 44100, 5, 0, 44100, 44100, false}},
        // 44.1 kHz into 48 kHz: one second of output is one second of source.
        {48000, 48000, 44100, 0.0, 1.0, {1, 44100, 0, 0, 48000, 44100, false}},
        {1, 48000, 44100, 0.0, 1.0, {0, 44100, 0, 44100, 48000, 44100, false}},
        {48000, 48000, 44100, 0.0, 2.0, {2, 44100, 0, 0, 48000, 88200, false}},
        {100, 48000, 48000, 0.0, -1.0, {0, 48000, 100, 0, 48000, 48000, true}},
        {100, 48000, 48000, 0.0, 0.0, {0, 48000, 0, 0, 48000, 0, false}},
        // Half a second of offset; an offset before the start starts at source sample 0.
        {0, 48000, 44100, 0.5, 1.0, {0, 44100, 22050, 0, 48000, 44100, false}},
        {10, 48000, 44100, -1.0, 1.0, {0, 44100, 0, 0, 48000, 44100, false}},
        // The pace rounds halves away from zero.
        {1, 1000, 3, 0.0, 0.5, {0, 3, 0, 2, 1000, 2, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sample);
        EXPECT_EQ(AudioCache::mapPosition(c.sample, c.rate, c.sourceRate, c.offset, c.speed), c.expected);
        EXPECT_EQ(referencePosition(c.sample, c.rate, c.sourceRate, c.offset, c.speed), c.expected);
    }
}

TEST_F(AudioCacheTest, ReadersMatchTheReferenceAcrossBlockEnds) {
    addFile("a.wav", 441);
    addFile("b.wav", 480);
    struct Case {
        const char* path;
        AudioPosition position;
        uint32_t count;
        double offset, speed;
    };
    const Case cases[] = {
        {"a.wav", {400, 441}, 300, 0.0, 1.0},  // copy across the end of block 0
        {"a.wav", {400, 441}, 300, 0.0, -1.0}, // the same samples reversed
        {"a.wav", {400, 480}, 700, 0.0, 1.0},  // interpolation 441 -> 480 over two block ends
        {"a.wav", {400, 480}, 700, 0.0, -1.0},
        {"a.wav", {300, 480}, 500, 0.0, 2.0}, // averaging at speed 2
        {"a.wav", {300, 480}, 500, 0.0, -2.0},
        {"b.wav", {10, 441}, 900, 0.25, 1.0}, // 480 -> 441 averages, with an offset
        {"b.wav", {10, 441}, 900, 0.0, 0.37}, // slow and uneven
        {"b.wav", {10, 441}, 400, 0.0, 3.3},  // fast and uneven
        {"b.wav", {10, 441}, 400, 0.0, 0.0},  // speed 0: silence
        {"b.wav", {10, 480}, 2000, 0.0, 1.0}, // runs off the end of the file
    };
    for (const Case& c : cases)
        expectMatches(c.path, std::numeric_limits<int64_t>::max(), c.position, c.count, c.offset, c.speed);
}

// Reverse play reads the same source range as forward play and turns the result round; it does not
// walk backwards from the start. Output sample 0 of one is sample 299 of the other.
TEST_F(AudioCacheTest, SpeedMinusOneIsSpeedOneReversed) {
    addFile("a.wav", 441);
    auto forward = cache_.getAudioBuffer("a.wav", 0, {400, 441}, 300, 0.0, 1.0);
    auto backward = cache_.getAudioBuffer("a.wav", 0, {400, 441}, 300, 0.0, -1.0);
    for (int c = 0; c < 2; ++c)
        for (uint32_t k = 0; k < 300; ++k)
            ASSERT_EQ(forward->getBuffer(c)[k], backward->getBuffer(c)[299 - k]);
}

TEST_F(AudioCacheTest, AMissingOrShortBlockEndsTheAudio) {
    struct Case {
        double speed;
        uint32_t rate;
        bool shortBlock; // block 1 given 100 samples instead of a missing block 1
    };
    const Case cases[] = {{1.0, 441, false},  {-1.0, 441, false}, {1.0, 480, false},
                          {-1.0, 480, false}, {2.0, 480, false},  {-2.0, 480, false},
                          {1.0, 441, true},   {-1.0, 480, true},  {2.0, 480, true}};
    for (const Case& c : cases) {
        // One cache serves the whole loop, so each case needs its own path; otherwise blocks kept
        // from an earlier case could answer for it.
        const std::string path = std::string("m") + std::to_string(int(c.speed * 10)) +
                                 std::to_string(c.rate) + (c.shortBlock ? "s" : "") + ".wav";
        auto file = addFile(path, 441);
        // The short variant cuts block 0 to 100 samples and starts at 0, so the source ends at
        // 100. The other drops block 1, so it ends at 441.
        if (c.shortBlock)
            file->shortBlocks[0] = 100;
        else
            file->missing[1] = true;
        const int64_t end = c.shortBlock ? 100 : 441;
        expectMatches(path, end, {c.shortBlock ? 0 : 141, c.rate}, 600, 0.0, c.speed);
    }
    // 300 copied samples, then silence; reversed, the 300 still come first.
    auto file = addFile("cut.wav", 441);
    file->missing[1] = true;
    auto forward = cache_.getAudioBuffer("cut.wav", 0, {141, 441}, 500, 0.0, 1.0);
    auto backward = cache_.getAudioBuffer("cut.wav", 0, {141, 441}, 500, 0.0, -1.0);
    EXPECT_EQ(forward->getBuffer(0)[299], flats_["cut.wav"].left[440]);
    EXPECT_EQ(backward->getBuffer(0)[0], flats_["cut.wav"].left[440]);
    EXPECT_EQ(backward->getBuffer(0)[299], flats_["cut.wav"].left[141]);
    for (uint32_t k = 300; k < 500; ++k)
        ASSERT_EQ(forward->getBuffer(0)[k], 0.0f);
    // A missing first block, or a start past a short block's end: all silence, never a read past it.
    file->shortBlocks[2] = 10;
    file->missing[3] = true;
    // The calls above cover source samples 141 to 640, in blocks 0 and 1, so blocks 2 and 3 are
    // first needed here. One start lies 20 samples into a block of 10.
    for (AudioPosition start : {AudioPosition{441 * 2 + 20, 441}, AudioPosition{441 * 3 + 1, 441}}) {
        auto silent = cache_.getAudioBuffer("cut.wav", 0, start, 50, 0.0, 1.0);
        for (uint32_t k = 0; k < 50; ++k)
            ASSERT_EQ(silent->getBuffer(1)[k], 0.0f);
    }
}

// A source without audio gives a null buffer, whereas a missing block gives silence, and a track
// out of range throws. The final size shows that none of these calls left an entry behind.
TEST_F(AudioCacheTest, SourcesWithoutAudioGiveNoBuffer) {
    addFile("a.wav", 441);
    EXPECT_FALSE(cache_.getAudioBuffer("none.wav", 0, {0, 48000}, 10, 0.0, 1.0));
    EXPECT_FALSE(cache_.getAudioBuffer("*1", 0, {0, 48000}, 10, 0.0, 1.0)); // no scenes at all
    EXPECT_FALSE(cache_.getAudioBuffer("a.wav", 0, {0, 0}, 10, 0.0, 1.0));  // output rate 0
    EXPECT_THROW(cache_.getAudioBuffer("a.wav", 51, {0, 48000}, 10, 0.0, 1.0), std::runtime_error);
    cache_.preLoad("none.wav", 0, {0, 48000}, 10, 0.0, 1.0);
    EXPECT_EQ(cache_.cache().size(), 0u);
}

// The last start is 1899, and 300 samples from there reach source sample 2019, in block 4. All
// five blocks are therefore needed, and exactly five reads mean that no block was loaded twice,
// whichever threads asked for it.
TEST_F(AudioCacheTest, ThreadsShareTheLoadsAndTheBufferIsReused) {
    auto file = addFile("a.wav", 441);
    cache_.preLoad("a.wav", 0, {0, 480}, 480 * 3, 0.0, 1.0);
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            Media::AudioBuffer output;
            for (int64_t start = t * 37; start < 480 * 4; start += 211) {
                if (!cache_.getAudioBuffer(output, "a.wav", 0, {start, 480}, 300, 0.0, t % 2 ? -1.0 : 1.0))
                    ++wrong;
                const float* before = output.getBuffer(0);
                cache_.getAudioBuffer(output, "a.wav", 0, {start, 480}, 300, 0.0, 1.0);
                if (output.getBuffer(0) != before)
                    ++wrong; // a kept buffer is not allocated again
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(file->reads.load(), kSeconds); // every block read once
    EXPECT_EQ(cache_.cache().used(), uint64_t(kSeconds) * 441 * 2 * 4);
}

class SceneAudioTest : public AudioCacheTest {
protected:
    void SetUp() override {
        scenes_.scenes[2] = {30, 1, 100, 100};
        cache_.setSceneSource(&scenes_);
    }
    Fakes::SceneSource scenes_;
};

// Unlike a file, a scene is not read on demand: only preLoad asks for a render. 150 samples at
// rate 100 touch blocks 0 and 1, hence two requests. A known scene without rendered audio is
// silent; an unknown one has no buffer.
TEST_F(SceneAudioTest, PreLoadedSceneBlocksAreRenderedElseSilence) {
    // Never pre-loaded: silence, and no render asked for.
    auto silent = cache_.getAudioBuffer("*2", 0, {0, 100}, 150, 0.0, 1.0);
    ASSERT_TRUE(silent);
    EXPECT_EQ(silent->getBuffer(0)[149], 0.0f);
    EXPECT_EQ(scenes_.audioRequests.load(), 0);

    cache_.preLoad("*2", 0, {0, 100}, 150, 0.0, 1.0);
    EXPECT_EQ(scenes_.audioRequests.load(), 2);
    auto output = cache_.getAudioBuffer("*2", 0, {0, 100}, 150, 0.0, 1.0);
    for (uint32_t k = 0; k < 150; ++k)
        ASSERT_EQ(output->getBuffer(0)[k], float(k) / 1000.0f);
    cache_.clearSceneAudio();
    EXPECT_EQ(cache_.cache().size(), 0u);
    EXPECT_FALSE(cache_.getAudioBuffer("*3", 0, {0, 100}, 10, 0.0, 1.0)); // no such scene
}

// getAudioBuffer waits for a pending block, so a render that throws, is dropped or comes back
// empty must still clear the pending mark, or the caller would hang. Nothing may be stored either,
// or the later pre-load would not render.
TEST_F(SceneAudioTest, AFailedOrDroppedRenderNeverLeavesAWaiter) {
    for (auto outcome : {Fakes::SceneSource::Outcome::Throw, Fakes::SceneSource::Outcome::Drop,
                         Fakes::SceneSource::Outcome::Empty}) {
        SCOPED_TRACE(int(outcome));
        scenes_.outcome = outcome;
        cache_.preLoad("*2", 0, {0, 100}, 50, 0.0, 1.0);
        // Waits at most for the render thread, then plays silence.
        auto output = cache_.getAudioBuffer("*2", 0, {0, 100}, 50, 0.0, 1.0);
        ASSERT_TRUE(output);
        EXPECT_EQ(output->getBuffer(0)[10], 0.0f);
        EXPECT_FALSE(cache_.cache().isPending({"*2", 0}));
    }
    // A later pre-load renders again.
    scenes_.outcome = Fakes::SceneSource::Outcome::Render;
    cache_.preLoad("*2", 0, {0, 100}, 50, 0.0, 1.0);
    EXPECT_EQ(cache_.getAudioBuffer("*2", 0, {0, 100}, 50, 0.0, 1.0)->getBuffer(0)[10], 0.01f);
}

} // namespace
