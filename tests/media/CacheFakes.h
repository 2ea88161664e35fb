/*
 * Supplies the caches under test with files and scenes whose content follows from a block, frame
 * or scene number, so a test can tell from the data which request it answers. InputService looks
 * up files by path; the files build their audio or images on request and count the reads.
 * SceneSource starts a thread for a request and hands the result to the completion, unless its
 * outcome says otherwise. Counters are atomic because cache threads may raise them while a test
 * reads them.
 */
#pragma once

// Doubles for what the media caches read from: a file source of files held in memory (whose reads
// the tests count, delay or refuse), and scene renders run on a thread of their own.

#include "core/file/File.h"
#include "media/audio/AudioBuffer.h"
#include "media/cache/CacheKey.h"
#include "media/cache/InputFile.h"
#include "media/image/ImageBuffer.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace Fakes {

// A two-channel float block of decoded audio holding `left` and `right`.
inline std::shared_ptr<Media::AudioBlockBuffer> makeBlock(const float* left, const float* right,
                                                          uint32_t length) {
    Media::DecodedAudioBlock decoded;
    decoded.format = 3;
    decoded.bits = 32;
    decoded.channels = 2;
    decoded.frames = length;
    // Two floats of four bytes make 8 bytes per sample frame. The cast widens the length first, so
    // the product is not cut to 32 bits.
    decoded.bytes.allocMemory(std::size_t{length} * 8);
    auto* out = reinterpret_cast<float*>(decoded.bytes.data());
    for (uint32_t i = 0; i < length; ++i) {
        // Samples are interleaved, left before right.
        out[2 * i] = left[i];
        out[2 * i + 1] = right[i];
    }
    return std::make_shared<Media::AudioBlockBuffer>(decoded);
}

// A media file whose audio is two flat channels cut into one-second blocks.
class AudioFile : public Plugin::InputFile {
public:
    // The length is taken from the left channel and reads are bounded by it, so `right` must be at
    // least as long.
    AudioFile(uint32_t rate, std::vector<float> left, std::vector<float> right)
        : left_(std::move(left)), right_(std::move(right)) {
        flag = kAudio;
        audioRate = static_cast<int32_t>(rate);
        // Reads the member, since the parameter has already been moved from.
        audioSampleNum = static_cast<int64_t>(left_.size());
    }

    std::shared_ptr<Media::ImageBuffer> readVideo(int32_t) override { return nullptr; }
    // Ten frames per second, rounded down: 0.25 s is frame 2, and a time just below zero is frame
    // -1, not 0.
    int32_t timeToFrame(double seconds) override { return static_cast<int32_t>(std::floor(seconds * 10)); }

    std::shared_ptr<Media::AudioBlockBuffer> readAudio(int32_t block) override {
        // Counting and the hook come before the refusal, so requests for missing blocks are
        // counted too.
        ++reads;
        if (onRead)
            onRead(block);
        // The key alone marks a block as missing; the bool stored with it is not looked at.
        if (block < 0 || missing.count(block) != 0)
            return nullptr;
        const uint64_t first = uint64_t(block) * audioRate;
        uint32_t length = audioRate;
        // A shorter block still starts at block x rate, so it leaves a hole before the next one.
        if (auto shorter = shortBlocks.find(block); shorter != shortBlocks.end())
            length = shorter->second;
        // Starts as silence, and samples past the end stay zero. With 250 samples at rate 100,
        // block 2 holds 50 samples and 50 zeros, and block 3 is silent rather than null.
        std::vector<float> left(length, 0.0f), right(length, 0.0f);
        for (uint32_t i = 0; i < length && first + i < left_.size(); ++i) {
            left[i] = left_[first + i];
            right[i] = right_[first + i];
        }
        return makeBlock(left.data(), right.data(), length);
    }

    std::map<int32_t, bool> missing;         // blocks the reader cannot give
    std::map<int32_t, uint32_t> shortBlocks; // blocks a plug-in reader gives shorter
    std::atomic<int> reads{0};
    std::function<void(int32_t)> onRead; // runs on the audio worker before each read

private:
    std::vector<float> left_;
    std::vector<float> right_;
};

// A video file of 10 frames per second whose frame f is a 4 x 4 BGRA image filled with the byte f.
class VideoFile : public Plugin::InputFile {
public:
    explicit VideoFile(uint32_t width = 4, uint32_t height = 4) : width_(width), height_(height) {
        flag = kVideo;
    }
    std::shared_ptr<Media::ImageBuffer> readVideo(int32_t frame) override {
        ++reads;
        auto image = std::make_shared<Media::ImageBuffer>(87, width_, height_);
        // The byte repeats after 256 frames: frame 257 looks like frame 1.
        std::memset(image->pixels.data(), frame & 0xff, image->pixels.size());
        return image;
    }
    std::shared_ptr<Media::AudioBlockBuffer> readAudio(int32_t) override { return nullptr; }
    int32_t timeToFrame(double seconds) override { return static_cast<int32_t>(std::floor(seconds * 10)); }
    std::atomic<int> reads{0};

private:
    uint32_t width_, height_;
};

class InputService : public Cache::FileSource {
public:
    // Repeated requests get the same object, so its read counter sums over them. An unknown path
    // gives null.
    std::shared_ptr<Plugin::InputFile> getFile(const std::string& path, int32_t) override {
        std::lock_guard lock(mutex_);
        auto found = files_.find(path);
        return found == files_.end() ? nullptr : found->second;
    }
    // Just counted; the registered files stay available.
    void clearFileCache() override { ++fileCacheClears; }
    bool isVideoFile(const std::string& name) const override {
        return System::FileName::getExtension(name) == videoExtension;
    }
    std::string videoExtension = "png";
    std::atomic<int> fileCacheClears{0};

    // A second file under the same path replaces the first, while holders of the first keep
    // theirs. The lock lets a test add files during lookups.
    void add(const std::string& path, std::shared_ptr<Plugin::InputFile> file) {
        std::lock_guard lock(mutex_);
        files_[path] = std::move(file);
    }

private:
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Plugin::InputFile>> files_;
};

// Scenes whose renders run on a thread of their own, or fail in the ways a render worker may.
class SceneSource : public Cache::SceneSource {
public:
    // Render and Empty complete from a new thread, Empty with null; Throw fails in the requesting
    // call; Drop returns normally and does not call the completion.
    enum class Outcome { Render, Throw, Drop, Empty };

    // Waits for the renders still running. Destroying a joinable std::thread would end the
    // program.
    ~SceneSource() override {
        for (auto& thread : threads_)
            thread.join();
    }

    std::optional<Cache::SceneInfo> findScene(int32_t index) override {
        auto found = scenes.find(index);
        if (found == scenes.end())
            return std::nullopt;
        return found->second;
    }

    void createSceneImage(int32_t scene, int32_t frame, ImageCompletion completion) override {
        ++imageRequests;
        run(
            [this, scene, frame, completion = std::move(completion)]() mutable {
                auto image = std::make_shared<Media::ImageBuffer>(87, 4, 4);
                // Scene 2, frame 3 gives the byte 35. Values stay distinct while frames are below
                // 16 and the sum fits a byte.
                std::memset(image->pixels.data(), scene * 16 + frame, image->pixels.size());
                completion(image);
            },
            [completion]() mutable { completion(nullptr); });
    }

    void createSceneAudioBlock(int32_t scene, int32_t block, AudioCompletion completion) override {
        ++audioRequests;
        // An unknown scene throws here, after the request was counted.
        const uint32_t rate = scenes.at(scene).audioRate;
        run(
            [rate, block, completion = std::move(completion)]() mutable {
                std::vector<float> left(rate), right(rate);
                for (uint32_t i = 0; i < rate; ++i) {
                    // A ramp that runs on across blocks: at rate 100, sample 5 of block 1 is
                    // 0.105, and the right channel is its negative.
                    left[i] = float(block * rate + i) / 1000.0f;
                    right[i] = -left[i];
                }
                completion(makeBlock(left.data(), right.data(), rate));
            },
            [completion]() mutable { completion(nullptr); });
    }

    std::map<int32_t, Cache::SceneInfo> scenes;
    Outcome outcome = Outcome::Render;
    std::atomic<int> imageRequests{0};
    std::atomic<int> audioRequests{0};

private:
    void run(std::function<void()> render, std::function<void()> empty) {
        // Read in the requesting call, so a new outcome applies from the next request on.
        switch (outcome) {
        case Outcome::Throw:
            throw std::runtime_error("invalid rendering sample position.");
        case Outcome::Drop:
            return; // the completion is destroyed unrun
        case Outcome::Empty:
            threads_.emplace_back(std::move(empty));
            return;
        case Outcome::Render:
            threads_.emplace_back(std::move(render));
            return;
        }
    }
    // Grows by one per started render and is joined in the destructor. It has no lock, so requests
    // must not overlap.
    std::vector<std::thread> threads_;
};

} // namespace Fakes
