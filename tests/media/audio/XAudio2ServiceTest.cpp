#include "media/audio/XAudio2Service.h"

#include "tests/core/LogCapture.h"
#include "tests/core/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// Each test runs in a process of its own (ctest), so the audio driver may be chosen per test.

namespace {

using Media::XAudio2Service;
using Clock = std::chrono::steady_clock;

// A block of `frames` stereo frames: a sine of `hertz` at `rate` on the left, its negative on the right,
// continuing from frame `start`.
System::AlignedBuffer sineBlock(std::size_t start, std::size_t frames, double hertz, uint32_t rate) {
    System::AlignedBuffer block;
    block.allocMemory(frames * 8);
    auto* samples = reinterpret_cast<float*>(block.data());
    for (std::size_t i = 0; i < frames; ++i) {
        samples[i * 2] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * hertz * double(start + i) / rate));
        samples[i * 2 + 1] = -samples[i * 2];
    }
    return block;
}

std::vector<std::string> texts(const ::Test::LogCapture& log) {
    std::vector<std::string> result;
    for (const auto& entry : log.entries)
        result.push_back(entry.place + ": " + entry.text);
    return result;
}

bool waitUntil(const std::function<bool()>& done) {
    // Only a guard against a hang: a loaded machine may take seconds.
    const auto end = Clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST(XAudio2Service, VoiceLifecycleAndItsLogLines) {
    XAudio2Service service;
    ::Test::LogCapture log;
    // Without a voice nothing happens, and a submitted block is dropped.
    service.play();
    service.setVolume(50);
    service.submitBuffer(sineBlock(0, 480, 440, 48000));
    EXPECT_EQ(service.getQueueCount(), 0u);

    service.createPlayer(48000);
    ASSERT_TRUE(service.hasVoice());
    EXPECT_EQ(service.getSampleRate(), 48000u);
    const uint32_t deviceRate = service.getDeviceSampleRate();
    service.createPlayer(48000);
    service.createPlayer(44100);
    EXPECT_TRUE(service.hasVoice());
    EXPECT_EQ(service.getSampleRate(), 44100u);
    EXPECT_EQ(service.getDeviceSampleRate(), deviceRate) << "the device stays; only the voice's rate changes";

    service.stop();
    service.play();
    service.play();
    service.stop();
    EXPECT_EQ(texts(log), (std::vector<std::string>{"Media::XAudio2Service::play: start audio player",
                                                    "Media::XAudio2Service::stop: stop audio player"}));
    service.destroyPlayer();
    EXPECT_FALSE(service.hasVoice());
    EXPECT_EQ(service.getVoiceBuffersQueued(), 0u);
}

TEST(XAudio2Service, QueueHoldsBlocksUntilPlayedAndRefusesMoreThanTheVoiceTakes) {
    XAudio2Service service;
    service.createPlayer(48000);
    ASSERT_TRUE(service.hasVoice());
    for (std::size_t i = 0; i < XAudio2Service::kMaxQueuedBuffers; ++i)
        service.submitBuffer(sineBlock(i * 480, 480, 440, 48000));
    EXPECT_EQ(service.getQueueCount(), 64u);
    EXPECT_EQ(service.getQueuedBytes(), 64u * 480 * 8);
    // Stopped: nothing is played, nothing released.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    service.releasePlayedBuffers();
    EXPECT_EQ(service.getVoiceBuffersQueued(), 64u);
    try {
        service.submitBuffer(sineBlock(0, 480, 440, 48000));
        FAIL() << "no throw";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("sourceVoice->SubmitSourceBuffer() failed.", 0), 0u)
            << e.what();
    }
    EXPECT_EQ(service.getQueueCount(), 64u) << "the refused block is not kept";

    service.clearBuffer();
    EXPECT_EQ(service.getQueueCount(), 0u);
    EXPECT_EQ(service.getQueuedBytes(), 0u);
    EXPECT_EQ(service.getVoiceBuffersQueued(), 0u);
}

// Blocks of different sizes show which ones the service frees: the played ones, oldest first.
TEST(XAudio2Service, SubmitFreesThePlayedBlocksOldestFirst) {
    XAudio2Service service;
    service.createPlayer(48000);
    ASSERT_TRUE(service.hasVoice());
    auto framesOf = [](std::size_t i) { return 240 + i * 8; };
    for (std::size_t i = 0; i < XAudio2Service::kMaxQueuedBuffers; ++i)
        service.submitBuffer(sineBlock(0, framesOf(i), 440, 48000));
    service.play();
    ASSERT_TRUE(waitUntil([&] { return service.getVoiceBuffersQueued() <= 54; }));
    service.stop();
    const std::size_t left = service.getVoiceBuffersQueued();
    EXPECT_EQ(service.getQueueCount(), 64u) << "nothing is freed before the next submit";

    service.submitBuffer(sineBlock(0, 100, 440, 48000));
    EXPECT_EQ(service.getQueueCount(), left + 1);
    uint32_t bytes = 100 * 8;
    for (std::size_t i = 64 - left; i < 64; ++i)
        bytes += static_cast<uint32_t>(framesOf(i) * 8);
    EXPECT_EQ(service.getQueuedBytes(), bytes);
}

// The dummy driver plays in real time: half a second of blocks takes at least about that long.
TEST(XAudio2Service, BlocksAreConsumedAtTheDeviceRate) {
    XAudio2Service service;
    service.createPlayer(48000);
    ASSERT_TRUE(service.hasVoice());
    for (std::size_t i = 0; i < 25; ++i)
        service.submitBuffer(sineBlock(i * 960, 960, 440, 48000));
    const auto start = Clock::now();
    service.play();
    ASSERT_TRUE(waitUntil([&] { return service.getVoiceBuffersQueued() == 0; }));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(400));
    EXPECT_EQ(service.getQueueCount(), 25u);
    service.releasePlayedBuffers();
    EXPECT_EQ(service.getQueueCount(), 0u);
    EXPECT_EQ(service.getQueuedBytes(), 0u);
}

// With a recycler the played, dropped and refused blocks go back to their maker, storage and all;
// the device's callback counts the frames it took.
TEST(XAudio2Service, RecyclerGetsEveryBlockBackAndTheCallbackCountsFrames) {
    XAudio2Service service;
    std::vector<const uint8_t*> back;
    service.recycle = [&](System::AlignedBuffer&& block) { back.push_back(block.data()); };
    service.createPlayer(48000);
    ASSERT_TRUE(service.hasVoice());
    EXPECT_EQ(service.getFramesTaken(), 0u);
    std::vector<const uint8_t*> made;
    for (std::size_t i = 0; i < XAudio2Service::kMaxQueuedBuffers; ++i) {
        System::AlignedBuffer block = sineBlock(i * 480, 480, 440, 48000);
        made.push_back(block.data());
        service.submitBuffer(std::move(block));
    }
    System::AlignedBuffer refused = sineBlock(0, 480, 440, 48000);
    const uint8_t* refusedData = refused.data();
    EXPECT_THROW(service.submitBuffer(std::move(refused)), std::runtime_error);
    ASSERT_EQ(back, std::vector<const uint8_t*>{refusedData});
    back.clear();
    service.play();
    ASSERT_TRUE(waitUntil([&] { return service.getVoiceBuffersQueued() <= 60; }));
    service.stop();
    service.releasePlayedBuffers();
    const std::size_t played = 64 - service.getVoiceBuffersQueued();
    ASSERT_EQ(back.size(), played);
    EXPECT_TRUE(std::equal(back.begin(), back.end(), made.begin())) << "oldest first";
    EXPECT_GE(service.getFramesTaken(), played * 480);
    EXPECT_GE(service.getDeviceFrames(), service.getFramesTaken());
    EXPECT_GT(service.getLastCallbackTime(), 0);
    EXPECT_EQ(service.getDevicePeriodFrames(), 1024u);
    service.clearBuffer();
    EXPECT_EQ(back.size(), 64u);
    EXPECT_TRUE(std::equal(back.begin(), back.end(), made.begin()));
    EXPECT_EQ(service.getQueueCount(), 0u);
}

TEST(XAudio2Service, MissingDeviceLeavesNoVoiceAndEveryCallTriesAgain) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    XAudio2Service service;
    ::Test::LogCapture log;
    service.createPlayer(48000);
    service.createPlayer(48000);
    EXPECT_FALSE(service.hasVoice());
    int failures = 0;
    for (const auto& entry : log.entries)
        failures += entry.level == "WARN" && entry.place == "Media::XAudio2Service::createPlayer" &&
                    entry.text == "audio player initialize failed.";
    EXPECT_EQ(failures, 2);
    service.play();
    service.submitBuffer(sineBlock(0, 480, 440, 48000));
    EXPECT_EQ(service.getQueueCount(), 0u);
}

// The disk driver writes what the device plays to a file as fast as it can.
class DiskAudio : public testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", "1", 1);
    }

    // Plays the blocks, then returns the file's samples from the first sound on.
    std::vector<float> playAndRead(XAudio2Service& service, std::vector<System::AlignedBuffer> blocks) {
        for (auto& block : blocks)
            service.submitBuffer(std::move(block));
        service.play();
        EXPECT_TRUE(waitUntil([&] { return service.getVoiceBuffersQueued() == 0; }));
        // The rate converter may still hold the last period: a few more periods through the device
        // push it into the file (the driver writes a period once its next callback has begun).
        const uint64_t drained = service.getDeviceFrames();
        EXPECT_TRUE(waitUntil(
            [&] { return service.getDeviceFrames() >= drained + 3u * service.getDevicePeriodFrames(); }));
        service.destroyPlayer();
        const std::string bytes = ::Test::readBytes(file);
        std::vector<float> samples(bytes.size() / sizeof(float));
        std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
        const auto first = std::find_if(samples.begin(), samples.end(), [](float s) { return s != 0.0f; });
        // The sine starts at 0 on the left: keep that frame.
        const std::size_t at = static_cast<std::size_t>(first - samples.begin()) / 2 * 2;
        samples.erase(samples.begin(), samples.begin() + static_cast<long>(at >= 2 ? at - 2 : at));
        return samples;
    }

    ::Test::TempFolder folder;
    std::string file = folder / "out.raw";
};

TEST_F(DiskAudio, DevicePlaysTheBlocksInOrderAtTheVolume) {
    struct Case {
        int32_t percent;
        float gain;
    };
    for (const Case c : {Case{50, 0.5f}, Case{150, 1.0f}}) {
        XAudio2Service service;
        service.createPlayer(48000);
        ASSERT_TRUE(service.hasVoice());
        ASSERT_EQ(service.getDeviceSampleRate(), 48000u);
        service.setVolume(c.percent);
        std::vector<System::AlignedBuffer> blocks;
        for (std::size_t i = 0; i < 3; ++i)
            blocks.push_back(sineBlock(i * 1000, 1000, 440, 48000));
        const std::vector<float> samples = playAndRead(service, std::move(blocks));
        ASSERT_GE(samples.size(), 6000u);
        for (std::size_t i = 0; i < 3000; ++i) {
            const float expected =
                c.gain *
                static_cast<float>(0.5 * std::sin(2.0 * M_PI * 440.0 * static_cast<double>(i) / 48000));
            ASSERT_FLOAT_EQ(samples[i * 2], expected) << "frame " << i << " at " << c.percent << "%";
            ASSERT_FLOAT_EQ(samples[i * 2 + 1], -expected) << "frame " << i;
        }
        EXPECT_TRUE(std::all_of(samples.begin() + 6000, samples.end(), [](float s) { return s == 0.0f; }));
    }
}

TEST_F(DiskAudio, MutedVoicePlaysSilence) {
    XAudio2Service service;
    service.createPlayer(48000);
    service.setVolume(-5);
    std::vector<System::AlignedBuffer> blocks;
    blocks.push_back(sineBlock(1, 4800, 440, 48000));
    EXPECT_TRUE(
        std::ranges::all_of(playAndRead(service, std::move(blocks)), [](float s) { return s == 0.0f; }));
}

// A voice at another rate than the device is converted: the pitch and the duration stay.
TEST_F(DiskAudio, VoiceAtAnotherRateIsConvertedToTheDeviceRate) {
    XAudio2Service service;
    service.createPlayer(48000);
    service.createPlayer(24000);
    ASSERT_EQ(service.getDeviceSampleRate(), 48000u);
    std::vector<System::AlignedBuffer> blocks;
    for (std::size_t i = 0; i < 4; ++i)
        blocks.push_back(sineBlock(i * 3000 + 1, 3000, 440, 24000));
    const std::vector<float> samples = playAndRead(service, std::move(blocks));
    std::size_t frames = samples.size() / 2;
    while (frames > 0 && samples[frames * 2 - 2] == 0.0f)
        --frames;
    EXPECT_NEAR(static_cast<double>(frames), 24000.0, 200.0);
    int crossings = 0;
    for (std::size_t i = 1000; i < 23000; ++i)
        crossings += samples[(i - 1) * 2] < 0 && samples[i * 2] >= 0;
    EXPECT_NEAR(crossings * 48000.0 / 22000.0, 440.0, 5.0);
}

// A ramp: frame i of the stream holds (i + 1) x 1e-5 on both sides, so each frame names its index.
std::vector<System::AlignedBuffer> rampBlocks(std::size_t count, std::size_t frames) {
    std::vector<System::AlignedBuffer> blocks(count);
    for (std::size_t b = 0; b < count; ++b) {
        blocks[b].allocMemory(frames * 8);
        auto* samples = reinterpret_cast<float*>(blocks[b].data());
        for (std::size_t i = 0; i < frames; ++i)
            samples[i * 2] = samples[i * 2 + 1] =
                static_cast<float>(static_cast<double>(b * frames + i + 1) * 1e-5);
    }
    return blocks;
}

// The start time places the first frame on the steady clock. Timed in one direction only: the device
// can call back late, never before the start was set.
TEST_F(DiskAudio, StartTimePassedPlaysEverythingAtOnceAndSaysWhen) {
    XAudio2Service service;
    service.createPlayer(48000);
    ASSERT_EQ(service.getDeviceSampleRate(), 48000u);
    for (System::AlignedBuffer& block : rampBlocks(4, 4800))
        service.submitBuffer(std::move(block));
    const Clock::time_point set = Clock::now();
    const int64_t due = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            (set - std::chrono::milliseconds(300)).time_since_epoch())
                            .count();
    service.setStartTime(due);
    EXPECT_EQ(service.getFirstFrameTime(), 0);
    service.play();
    ASSERT_TRUE(waitUntil([&] { return service.getVoiceBuffersQueued() == 0; }));
    EXPECT_EQ(service.getFramesTaken(), 19200u);
    EXPECT_GE(service.getFirstFrameTime(),
              std::chrono::duration_cast<std::chrono::nanoseconds>(set.time_since_epoch()).count());
    service.destroyPlayer();
    const std::string bytes = ::Test::readBytes(file);
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    const auto first = std::find_if(samples.begin(), samples.end(), [](float s) { return s != 0.0f; });
    ASSERT_GE(samples.end() - first, 19200 * 2);
    std::size_t wrong = 0;
    for (long i = 0; i < 19200; ++i)
        wrong += std::lround(static_cast<double>(first[i * 2]) * 1e5) - 1 != i;
    EXPECT_EQ(wrong, 0u) << "nothing cut, every frame in order";
}

TEST_F(DiskAudio, StartTimeAheadLeadsInWithSilence) {
    // At the device's own pace, so that the lead-in takes its time.
    setenv("SDL_DISKAUDIODELAY", "21", 1);
    XAudio2Service service;
    service.createPlayer(48000);
    ASSERT_EQ(service.getDevicePeriodFrames(), 1024u);
    for (System::AlignedBuffer& block : rampBlocks(4, 4800))
        service.submitBuffer(std::move(block));
    const Clock::time_point due = Clock::now() + std::chrono::milliseconds(300);
    service.setStartTime(
        std::chrono::duration_cast<std::chrono::nanoseconds>(due.time_since_epoch()).count());
    service.play();
    ASSERT_TRUE(waitUntil([&] { return service.getFramesTaken() != 0; }));
    // The buffer holding the first frame is filled at most one period (21.3 ms) before its time.
    EXPECT_GE(Clock::now(), due - std::chrono::milliseconds(22));
    const int64_t dueNanoseconds =
        std::chrono::duration_cast<std::chrono::nanoseconds>(due.time_since_epoch()).count();
    if (service.getFirstFrameTime() > dueNanoseconds + 1000000) {
        GTEST_LOG_(INFO) << "the device called back after the start time";
    } else {
        EXPECT_NEAR(static_cast<double>(service.getFirstFrameTime()), static_cast<double>(dueNanoseconds),
                    1e6);
    }
    ASSERT_TRUE(waitUntil([&] { return service.getVoiceBuffersQueued() == 0; }));
    EXPECT_EQ(service.getFramesTaken(), 19200u);
}

} // namespace
