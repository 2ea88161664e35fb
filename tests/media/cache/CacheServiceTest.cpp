/*
 * Tests the service that owns the image, audio, model and waveform caches, with fake input files
 * and scenes behind it. The settings are filled in before the service is built, since it takes its
 * limits from them, and it writes the sizes back when destroyed. Frames are pre-loaded on worker
 * threads and then fetched by path, track and time; waveforms are built on a worker and announced
 * by an event on the main thread, so their fixture also runs a main loop. Several tests count
 * reads or allocations to show that a hit, an eviction or a stopped build does no extra work.
 */
#include "media/cache/CacheService.h"

#include "core/app/EventService.h"
#include "core/app/Singleton.h"
#include "core/file/IniFile.h"
#include "core/thread/MainThread.h"
#include "core/thread/Sync.h"
#include "tests/core/AllocationCount.h"
#include "tests/core/TaskGate.h"
#include "tests/media/CacheFakes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <numeric>
#include <set>
#include <thread>
#include <vector>

namespace {

using Cache::CacheService;

// The expected track prefixes are a colon and the single character '0' + track: 9 gives '9', 10
// gives ':' and 50 gives 'b'. Track 0 leaves the path as it is, and 50 is the last track accepted.
TEST(CacheKey, PathFormsAndTheirHelpers) {
    const struct {
        int32_t track;
        const char* expected;
    } tracks[] = {{0, "a.wav"}, {1, ":1a.wav"}, {9, ":9a.wav"}, {10, "::a.wav"}, {50, ":ba.wav"}};
    for (const auto& c : tracks)
        EXPECT_EQ(Cache::FileSource::MakeMultiTrackFileName("a.wav", c.track), c.expected);
    for (int32_t bad : {51, -1, INT32_MIN}) {
        try {
            Cache::FileSource::MakeMultiTrackFileName("a.wav", bad);
            ADD_FAILURE() << bad;
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(),
                         "invalid track index\n\n[Place]\nPlugin::InputService::MakeMultiTrackFileName()")
                << bad;
        }
    }

    // The number after the star may have leading blanks, a sign and trailing text. No digits, a
    // number too large for int32_t and a path without a star all give 0, so 0 cannot be told apart
    // from "not a scene".
    const struct {
        const char* path;
        int32_t scene;
    } scenes[] = {{"*12", 12}, {"* 3", 3}, {"*+4x", 4},  {"*-2", -2}, {"*0", 0},
                  {"*", 0},    {"*x", 0},  {"a.wav", 0}, {"", 0},     {"*99999999999", 0}};
    for (const auto& c : scenes)
        EXPECT_EQ(Cache::getSceneIndexOfPath(c.path), c.scene) << c.path;
    EXPECT_EQ(Cache::makeSceneFileName(7), "*7");
    EXPECT_EQ(Cache::makeObjectBufferName(18446744073709551615ull), ":18446744073709551615");
    EXPECT_TRUE(Cache::isSceneSource({"*7", 0}));
    // The star has to be the first character, so a path with a track prefix does not count as a
    // scene.
    EXPECT_FALSE(Cache::isSceneSource({":1*7", 0}));
}

class CacheServiceTest : public ::testing::Test {
protected:
    // The values must be in place before the service is constructed. They stand for a valid size,
    // a negative one and one that is not a number; ModelCacheSize is left unset to get the
    // default.
    void SetUp() override {
        state_->getValue("Cache", "ImageCacheSize").text = "1";
        state_->getValue("Cache", "AudioCacheSize").text = "-5";
        state_->getValue("Cache", "WaveformCacheSize").text = "many";
        service_ = std::make_unique<CacheService>(&input_, state_);
    }

    // The service is given a pointer to input_ and writes to state_ when it goes, so service_ is
    // declared last and destroyed first.
    std::shared_ptr<System::IniFile> state_ = std::make_shared<System::IniFile>();
    Fakes::InputService input_;
    std::unique_ptr<CacheService> service_;
};

TEST_F(CacheServiceTest, LimitsComeFromTheSettingsAndAreSavedAtRelease) {
    EXPECT_EQ(service_->getImageCache().cache().limit(), 1u << 20);
    EXPECT_EQ(service_->getAudioCache().cache().limit(), 0u); // a negative size is 0, not a huge limit
    EXPECT_EQ(service_->getModelCache().cache().limit(), 64u << 20);
    EXPECT_EQ(service_->getWaveformCache().cache().limit(), 64u << 20);
    service_->getModelCache().setCacheSize(3);
    EXPECT_EQ(service_->getModelCache().cache().limit(), 3u << 20);
    service_->getAudioCache().setCacheSize(-1);
    EXPECT_EQ(service_->getAudioCache().cache().limit(), 0u);

    // Destroying the service is what saves the sizes. The size is saved as it was set, not as the
    // limit it led to: -1 stays "-1" although the limit is 0. The unreadable "many" is replaced by
    // the default, 64.
    service_.reset();
    auto saved = [&](const char* key) { return state_->findSection("Cache").findValue(key).text; };
    EXPECT_EQ(saved("ImageCacheSize"), "1");
    EXPECT_EQ(saved("AudioCacheSize"), "-1");
    EXPECT_EQ(saved("ModelCacheSize"), "3");
    EXPECT_EQ(saved("WaveformCacheSize"), "64");
}

TEST_F(CacheServiceTest, ImagesAreEvictedBySizeLeastRecentFirst) {
    // 256 x 256 BGRA images of 256 KiB: four fit in the 1 MiB limit.
    for (int i = 0; i < 6; ++i)
        input_.add("i" + std::to_string(i) + ".png", std::make_shared<Fakes::VideoFile>(256, 256));
    auto& images = service_->getImageCache();
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(images.getStillImage("i" + std::to_string(i) + ".png"));
    images.getStillImage("i0.png"); // most recent again
    images.preLoadImage("i1.png");  // pre-loading a cached image does not make it recent
    // From least to most recent the order is now i1, i2, i3, i0, so the fifth image pushes out i1.
    // Had the pre-load counted as a use, i2 would have gone instead.
    ASSERT_TRUE(images.getStillImage("i4.png"));
    EXPECT_EQ(images.cache().used(), 4u << 18);
    EXPECT_TRUE(images.cache().contains({"i0.png", 0}));
    EXPECT_FALSE(images.cache().contains({"i1.png", 0}));
    EXPECT_FALSE(images.getStillImage("missing.png"));

    // Frames by time through the file's frame numbers, on a track.
    auto video = std::make_shared<Fakes::VideoFile>();
    input_.add(":2v.avi", video);
    auto frame = images.getImage("v.avi", 2, 0.55);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->pixels.data()[0], 5);
    EXPECT_TRUE(images.cache().contains({":2v.avi", 5}));
}

// A movie whose frame f is a 32 x 8 image filled with (file, f); it records the order of its reads and
// fails the test when two of them overlap (its decoder is one state).
class OrderedMovie : public Plugin::InputFile {
public:
    explicit OrderedMovie(uint8_t file) : file_(file) { flag = kVideo; }
    std::shared_ptr<Media::ImageBuffer> readVideo(int32_t frame) override {
        // exchange returns the previous value, so true means another thread is still inside this
        // function. The vector and the set below have no lock and depend on reads not overlapping.
        if (reading_.exchange(true))
            ADD_FAILURE() << "two reads of file " << int(file_) << " at once";
        auto image = std::make_shared<Media::ImageBuffer>(Media::PixelFormat::B8G8R8A8_UNORM, 32, 8);
        for (std::size_t i = 0; i < image->pixels.size(); i += 2) {
            image->pixels.data()[i] = file_;
            image->pixels.data()[i + 1] = static_cast<uint8_t>(frame);
        }
        frames.push_back(frame);
        threads.insert(std::this_thread::get_id());
        reading_ = false;
        return image;
    }
    std::shared_ptr<Media::AudioBlockBuffer> readAudio(int32_t) override { return nullptr; }
    int32_t timeToFrame(double seconds) override { return static_cast<int32_t>(std::floor(seconds * 10)); }

    // Written by one read at a time; read once the loads are done.
    std::vector<int32_t> frames;
    std::set<std::thread::id> threads;

private:
    uint8_t file_;
    std::atomic<bool> reading_{false};
};

// Six movies played together, as the video worker does: one thread asks for each frame of every movie
// ahead (in frame order), three others wait for the frames and check them.
TEST_F(CacheServiceTest, MovieFramesOfSeveralFilesArriveRightAndInOrderOnTheWorkers) {
    constexpr int kFiles = 6, kFrames = 60;
    auto& images = service_->getImageCache();
    images.setCacheSize(64);
    EXPECT_EQ(images.cache().workerCount(), Cache::ImageCache::kWorkers);
    std::vector<std::shared_ptr<OrderedMovie>> movies;
    for (int i = 0; i < kFiles; ++i) {
        movies.push_back(std::make_shared<OrderedMovie>(static_cast<uint8_t>(i)));
        input_.add("/clips/movie" + std::to_string(i) + ".avi", movies.back());
    }
    const auto path = [](int file) { return "/clips/movie" + std::to_string(file) + ".avi"; };
    // The middle of a frame keeps floor(seconds * 10) clear of rounding at the frame's edge: frame
    // 3 is asked for at 0.35, which gives 3.5 and then 3.
    const auto time = [](int frame) { return (frame + 0.5) / 10; };
    std::atomic<int> asked{-1}; // the last frame asked for ahead, in every file
    std::thread ahead([&] {
        for (int frame = 0; frame < kFrames; ++frame) {
            for (int file = 0; file < kFiles; ++file)
                images.preLoad(path(file), 0, time(frame));
            // Published only after the frame was asked for in all six files. A player that has
            // passed its wait therefore finds each image stored or on its way, and has no need to
            // read the file itself.
            asked = frame;
        }
    });
    std::vector<std::thread> players;
    std::atomic<int> wrong{0};
    for (int player = 0; player < 3; ++player)
        players.emplace_back([&, player] {
            for (int frame = 0; frame < kFrames; ++frame) {
                ::Test::waitUntil([&] { return asked.load() >= frame; });
                for (int i = 0; i < kFiles; ++i) {
                    // Each player starts at a different file, so they wait for different images at
                    // the same moment.
                    const int file = (i + player) % kFiles;
                    auto image = images.getImage(path(file), 0, time(frame));
                    if (!image || image->pixels.data()[0] != file || image->pixels.data()[1] != frame)
                        ++wrong;
                }
            }
        });
    ahead.join();
    for (std::thread& player : players)
        player.join();
    EXPECT_EQ(wrong.load(), 0);
    std::vector<int32_t> inOrder(kFrames);
    std::iota(inOrder.begin(), inOrder.end(), 0);
    std::set<std::thread::id> threads;
    for (int file = 0; file < kFiles; ++file) {
        // An image is 32 * 8 * 4 = 1024 bytes, so all 360 fit in the cache and none is evicted and
        // read again. Each file must then have seen frames 0 to 59 once, in order.
        EXPECT_EQ(movies[file]->frames, inOrder) << "file " << file;
        threads.insert(movies[file]->threads.begin(), movies[file]->threads.end());
    }
    // A read on a thread outside the pool could push this count above the number of workers.
    EXPECT_LE(threads.size(), std::size_t{Cache::ImageCache::kWorkers});
}

// A movie whose reads reuse their images the way the readers do.
class RecycledMovie : public Plugin::InputFile {
public:
    RecycledMovie() { flag = kVideo; }
    std::shared_ptr<Media::ImageBuffer> readVideo(int32_t frame) override {
        // A reused image may still hold an earlier frame's pixels. Only byte 0 is written here,
        // and only byte 0 is checked.
        auto image = Media::reuseImageBuffer(kept_, Media::PixelFormat::B8G8R8A8_UNORM, 256, 256);
        image->pixels.data()[0] = static_cast<uint8_t>(frame);
        return image;
    }
    std::shared_ptr<Media::AudioBlockBuffer> readAudio(int32_t) override { return nullptr; }
    int32_t timeToFrame(double seconds) override { return static_cast<int32_t>(std::floor(seconds * 10)); }

private:
    std::shared_ptr<Media::ImageBuffer> kept_;
};

// Playing on past what the cache holds: each new frame is loaded on a worker, stored, and evicts the
// oldest, whose image the next read takes again.
TEST_F(CacheServiceTest, NewMovieFramesAllocateNothingOnceWarm) {
    const std::string path = "/home/user/Videos/project/clips/video_clip_number_0002.avi";
    input_.add(path, std::make_shared<RecycledMovie>());
    auto& images = service_->getImageCache(); // 1 MiB: four frames of 256 KiB
    const auto play = [&](int from, int to) {
        int wrong = 0;
        for (int frame = from; frame < to; ++frame) {
            // Asks for the next frame before fetching the current one, so apart from the first
            // frame of a run, the fetch meets a frame that was already requested.
            images.preLoad(path, 0, (frame + 1.5) / 10);
            auto image = images.getImage(path, 0, (frame + 0.5) / 10);
            // Frame numbers go beyond 255, so both sides are cut to a byte: frame 300 is stored
            // and compared as 44.
            wrong += !image || image->pixels.data()[0] != static_cast<uint8_t>(frame);
        }
        return wrong;
    };
    // The spare records and images grow to the most the threads' timing ever needs at once, then
    // settle: a pass of 100 new frames that allocates nothing has to come.
    int wrong = play(0, 40);
    uint64_t allocated = 1;
    for (int pass = 0; pass < 10 && allocated != 0; ++pass) {
        const uint64_t before = ::Test::allocationCount();
        // Pass 0 plays frames 40 to 139, pass 1 frames 140 to 239 and so on, so every frame is new
        // and has to be loaded; a repeated range could be answered by hits and prove nothing about
        // loading.
        wrong += play(40 + pass * 100, 140 + pass * 100);
        allocated = ::Test::allocationCount() - before;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(allocated, 0u);
}

// A hit may not build a string, whether the key is the path itself or the path with its track
// prefix. The asserted length makes sure that a copied path would need the heap and show up in the
// count.
TEST_F(CacheServiceTest, ImageHitsAllocateNothing) {
    // Paths past the short-string buffer, on track 0 and on a track whose name the cache builds.
    const std::string still = "/home/user/Videos/project/images/still_image_number_0001.png";
    const std::string video = "/home/user/Videos/project/clips/video_clip_number_0001.avi";
    ASSERT_GE(still.size(), 60u);
    input_.add(still, std::make_shared<Fakes::VideoFile>());
    input_.add(":3" + video, std::make_shared<Fakes::VideoFile>());
    auto& images = service_->getImageCache();
    const std::vector<std::pair<const char*, std::function<std::shared_ptr<Media::ImageBuffer>()>>> hits = {
        {"getStillImage", [&] { return images.getStillImage(still); }},
        {"getImage", [&] { return images.getImage(video, 3, 0.25); }},
    };
    for (const auto& [name, hit] : hits)
        ASSERT_TRUE(hit()) << name; // loads, then warms the calling thread's key
    for (const auto& [name, hit] : hits) {
        const uint64_t before = ::Test::allocationCount();
        std::shared_ptr<Media::ImageBuffer> image;
        for (int i = 0; i < 100; ++i)
            image = hit();
        EXPECT_TRUE(image) << name;
        EXPECT_EQ(::Test::allocationCount() - before, 0u) << name;
    }
    images.preLoad(video, 3, 0.25);
    const uint64_t before = ::Test::allocationCount();
    for (int i = 0; i < 100; ++i) {
        images.preLoad(video, 3, 0.25);
        images.preLoadImage(still);
    }
    EXPECT_EQ(::Test::allocationCount() - before, 0u) << "pre-loads of cached frames";
}

// 30000 / 1001 is about 29.97 frames a second, so 0.1 s is 2.997, which gives frame 3, and 0.5 s
// is 14.985, which gives 15. Times outside the scene are clamped to frames 0 and 20. The first
// pixel byte is 16 * scene + frame, so frame 3 of scene 3 reads 51.
TEST_F(CacheServiceTest, SceneFramesAreRenderedWhenPreLoadedAndClamped) {
    Fakes::SceneSource scenes;
    scenes.scenes[3] = {30000, 1001, 20, 48000};
    service_->setSceneSource(&scenes);
    auto& images = service_->getImageCache();

    EXPECT_FALSE(images.getImage("*3", 0, 0.1)); // never requested: empty at once
    EXPECT_EQ(scenes.imageRequests.load(), 0);
    const struct {
        double time;
        int frame;
    } cases[] = {{0.1, 3}, {100.0, 20}, {-1.0, 0}};
    for (const auto& c : cases) {
        images.preLoad("*3", 0, c.time);
        auto image = images.getImage("*3", 0, c.time);
        ASSERT_TRUE(image) << c.time;
        EXPECT_EQ(image->pixels.data()[0], 3 * 16 + c.frame);
    }
    for (const char* none : {"*0", "*", "*9"}) {
        images.preLoad(none, 0, 0.0);
        EXPECT_FALSE(images.getImage(none, 0, 0.0)) << none;
    }
    // A failed or dropped render leaves no waiter behind; the next pre-load asks again.
    for (auto outcome : {Fakes::SceneSource::Outcome::Throw, Fakes::SceneSource::Outcome::Drop,
                         Fakes::SceneSource::Outcome::Empty}) {
        scenes.outcome = outcome;
        // Frame 15 was not rendered by the cases above, so no stored image can hide the failed
        // render.
        images.preLoad("*3", 0, 0.5);
        EXPECT_FALSE(images.getImage("*3", 0, 0.5));
        EXPECT_FALSE(images.cache().isPending({"*3", 15}));
    }
    images.clearSceneImages();
    EXPECT_EQ(images.cache().size(), 0u);
    service_.reset(); // before the scene source's threads go
}

TEST_F(CacheServiceTest, DiscardClearsEveryCacheAndTheInputFiles) {
    input_.add("a.png", std::make_shared<Fakes::VideoFile>());
    input_.add("a.wav", std::make_shared<Fakes::AudioFile>(100, std::vector<float>(150, 0.5f),
                                                           std::vector<float>(150, 0.5f)));
    // SetUp leaves the audio cache with a limit of 0, so it needs room before it can keep blocks.
    // The 150 samples at rate 100 then fill two of them.
    service_->getAudioCache().setCacheSize(1);
    service_->getImageCache().getStillImage("a.png");
    service_->getAudioCache().getAudioBuffer("a.wav", 0, {0, 100}, 150, 0.0, 1.0);
    EXPECT_EQ(service_->getAudioCache().cache().size(), 2u);
    EXPECT_EQ(service_->getImageCache().cache().size(), 1u);
    service_->discardCache();
    EXPECT_EQ(service_->getAudioCache().cache().size(), 0u);
    EXPECT_EQ(service_->getImageCache().cache().used(), 0u);
    EXPECT_EQ(input_.fileCacheClears.load(), 1);
}

// The records belong to the first service. A second one neither replaces them when it is built nor
// withdraws them when it is destroyed; they become null only when the first goes.
TEST_F(CacheServiceTest, ScratchRecordsArePublishedWhileTheFirstServiceLives) {
    Cache::AudioScratch* first = Cache::inputAudioScratch();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(Cache::inputFrameScratch(), nullptr);
    ASSERT_NE(Cache::outputFrameScratch(), nullptr);
    ASSERT_NE(Cache::outputAudioScratch(), nullptr);
    {
        CacheService second(&input_, state_);
        EXPECT_EQ(Cache::inputAudioScratch(), first);
    }
    EXPECT_EQ(Cache::inputAudioScratch(), first);
    service_.reset();
    EXPECT_EQ(Cache::inputAudioScratch(), nullptr);
    EXPECT_EQ(Cache::outputAudioScratch(), nullptr);
}

// The waveform rules, with the main loop and the event service that carry WaveformUpdate.
class WaveformCacheTest : public ::testing::Test {
protected:
    class Listener : public Event::EventInstance {
    public:
        using Event::EventInstance::addListener;
    };

    void SetUp() override {
        Listener& listener = listener_.emplace();
        listener.addListener(Event::EventService::Get()->waveformUpdate, [this] {
            // A plain int is enough because the callback is expected on the main thread.
            // onMainThread_ stays false after a single call from elsewhere.
            ++updates_;
            onMainThread_ = onMainThread_ && System::MainThread::isMainThread();
        });
        service_ = std::make_unique<CacheService>(&input_, state_);
    }

    std::shared_ptr<Fakes::AudioFile> addFile(const std::string& path, uint32_t rate, int64_t samples) {
        auto file = std::make_shared<Fakes::AudioFile>(rate, std::vector<float>(size_t(samples), 0.5f),
                                                       std::vector<float>(size_t(samples), -0.25f));
        input_.add(path, file);
        return file;
    }

    // Runs the main loop until `done`, or a minute passes (a guard against a hang only).
    template <class F> bool runUntil(F&& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done() && std::chrono::steady_clock::now() < end)
            mainThread_.dispatch(10);
        return done();
    }

    Cache::WaveformCache& waveforms() { return service_->getWaveformCache(); }

    // The order matters, as members are destroyed in reverse: the service goes first, then the
    // listener, the event service it is registered with, and last the main loop.
    System::MainThread mainThread_;
    System::Singleton<Event::EventService>::Holder events_;
    std::optional<Listener> listener_;
    std::shared_ptr<System::IniFile> state_ = std::make_shared<System::IniFile>();
    Fakes::InputService input_;
    std::unique_ptr<CacheService> service_;
    int updates_ = 0;
    bool onMainThread_ = true;
};

// The first request returns null and starts the build. 450 samples at rate 200 are 2.25 seconds,
// and the started third second counts in full: 3 * 128 points of two bytes each, 768 bytes in the
// cache. The value 0.5 is stored as (0.5 + 1) * 128 = 192.
TEST_F(WaveformCacheTest, BuildsOnTheWorkerAndTellsTheMainThread) {
    addFile("a.wav", 200, 450);
    addFile("empty.wav", 200, 0);
    EXPECT_FALSE(waveforms().getWaveform("a.wav", 0)); // never waits
    ASSERT_TRUE(runUntil([&] { return updates_ == 1; }));
    EXPECT_TRUE(onMainThread_);
    auto waveform = waveforms().getWaveform("a.wav", 0);
    ASSERT_TRUE(waveform);
    EXPECT_EQ(waveform->getCount(), 3 * 128);
    EXPECT_EQ(waveform->getPoints()[1], uint8_t((0.5 + 1) * 128)); // the maximum of the first point
    EXPECT_EQ(waveforms().cache().used(), 3u * 256);

    // A file without samples still gets a waveform, with no points and no bytes used. It differs
    // from null, which means not built yet.
    EXPECT_FALSE(waveforms().getWaveform("empty.wav", 0));
    ASSERT_TRUE(runUntil([&] { return updates_ == 2; }));
    auto empty = waveforms().getWaveform("empty.wav", 0);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->getCount(), 0);
    EXPECT_EQ(waveforms().cache().used(), 3u * 256);
}

// With the key kept by the caller, a repeated request needs no new string, which matters for a
// path of this length. Asking by path and track reaches the same buffer.
TEST_F(WaveformCacheTest, AKeptKeyAsksWithoutAllocating) {
    const std::string path = "/a/folder/with/a/name/too/long/for/the/string/itself/sound.wav";
    addFile(path, 200, 450);
    const Cache::WaveformCacheKey key{path, 0};
    EXPECT_FALSE(waveforms().getWaveform(key));
    ASSERT_TRUE(runUntil([&] { return updates_ == 1; }));
    const std::shared_ptr<Media::WaveformBuffer> waveform = waveforms().getWaveform(key);
    ASSERT_TRUE(waveform);
    EXPECT_EQ(waveforms().getWaveform(path, 0), waveform);
    const uint64_t before = ::Test::allocationCount();
    for (int i = 0; i < 100; ++i)
        waveforms().getWaveform(key);
    EXPECT_EQ(::Test::allocationCount() - before, 0u);
}

// A rate of 0, a sample count too large for any buffer and a negative count must each end the
// build without storing a result.
TEST_F(WaveformCacheTest, BadSampleCountsOrRatesGiveNoWaveform) {
    addFile("norate.wav", 0, 10);
    auto huge = addFile("huge.wav", 1, 1);
    huge->audioSampleNum = INT64_MAX;
    auto negative = addFile("negative.wav", 100, 1);
    negative->audioSampleNum = -100;
    for (const char* path : {"norate.wav", "huge.wav", "negative.wav"}) {
        waveforms().getWaveform(path, 0);
        waveforms().cache().worker().flush();
        EXPECT_FALSE(waveforms().getWaveform(path, 0)) << path;
        // The request just above may have queued the build again, so the worker is emptied once
        // more before the next file and the final size check.
        waveforms().cache().worker().flush();
    }
    EXPECT_EQ(waveforms().cache().size(), 0u);
}

// While slow.wav holds the worker, b and c fill the queue, and the request for d is refused. It
// must not be marked pending: nothing would ever clear the mark, and d could not be queued by a
// later request.
TEST_F(WaveformCacheTest, SkipsWhileTwoBuildsAreQueued) {
    Sync::Event started, release;
    auto slow = addFile("slow.wav", 100, 100);
    slow->onRead = [&](int32_t) {
        started.set();
        release.wait();
    };
    for (const char* path : {"b.wav", "c.wav", "d.wav"})
        addFile(path, 100, 100);
    waveforms().getWaveform("slow.wav", 0);
    started.wait(); // the slow build runs, so the queue is empty again
    waveforms().getWaveform("b.wav", 0);
    waveforms().getWaveform("c.wav", 0);
    EXPECT_FALSE(waveforms().getWaveform("d.wav", 0));
    EXPECT_FALSE(waveforms().cache().isPending({"d.wav", 0}));
    EXPECT_TRUE(waveforms().cache().isPending({"c.wav", 0}));
    release.set();
    // Three updates mean that slow, b and c are built. The queue is then empty, and the blocked
    // read is over before the two events it refers to go out of scope.
    ASSERT_TRUE(runUntil([&] { return updates_ == 3; }));
    EXPECT_FALSE(waveforms().getWaveform("d.wav", 0)); // asked again: queued now
    ASSERT_TRUE(runUntil([&] { return updates_ == 4; }));
    EXPECT_TRUE(waveforms().getWaveform("d.wav", 0));
}

// Each round holds a ten-block build inside its second read, raises one reason to stop, and lets
// the read go on. The build has to notice before the third read, so two reads are expected and
// nothing is stored or left pending.
TEST_F(WaveformCacheTest, PlaybackExportOrClosingStopsABuild) {
    enum class Stop { Playback, Export, Close };
    for (Stop stop : {Stop::Playback, Stop::Export, Stop::Close}) {
        SCOPED_TRACE(int(stop));
        Sync::Event started, release;
        const std::string path = "long" + std::to_string(int(stop)) + ".wav";
        auto file = addFile(path, 100, 1000);
        file->onRead = [&](int32_t block) {
            if (block == 1) {
                started.set();
                release.wait();
            }
        };
        waveforms().getWaveform(path, 0);
        started.wait();
        if (stop == Stop::Playback) // what the movie player fires
            Event::EventService::Get()->playState.notify(Render::Playback, true);
        else if (stop == Stop::Export)
            waveforms().setExporting(true);
        if (stop == Stop::Close) {
            // The build may go on only once the closing is marked, however slowly this thread gets there.
            std::thread releaser([&] {
                while (!waveforms().shouldAbort())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                release.set();
            });
            // close() returns only after the build has ended, and the build is held until
            // `release` is set, so another thread has to set it.
            waveforms().close(); // waits for the build, which sees the closing at its next check
            releaser.join();
        } else {
            release.set();
        }
        // Waits until the stopped build has left the worker, so the read count and the pending
        // mark are final, and onRead is no longer in use when it is cleared.
        waveforms().cache().worker().flush();
        file->onRead = nullptr;
        EXPECT_EQ(file->reads.load(), 2); // the build stopped after the second block
        EXPECT_FALSE(waveforms().cache().contains({path, 0}));
        EXPECT_FALSE(waveforms().cache().isPending({path, 0}));
        // Takes back both reasons to stop, since the next round uses the same cache and its build
        // has to start.
        Event::EventService::Get()->playState.notify(Render::Playback, false);
        waveforms().setExporting(false);
    }
    EXPECT_EQ(updates_, 0);
}

} // namespace
