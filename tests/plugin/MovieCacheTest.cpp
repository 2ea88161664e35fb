// Frames of several MJPEG movies, which FFmpeg's encoder and muxer write, through the image cache's
// workers and the AVI reader, played together from several threads.

#include "plugin/AviFileReader.h"
#include "plugin/InputService.h"

#include "core/file/IniFile.h"
#include "media/cache/CacheService.h"
#include "media/image/ImageBuffer.h"
#include "tests/core/TaskGate.h"
#include "tests/core/TempFolder.h"
#include "tests/plugin/MediaFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace MovieCacheTests {

constexpr int kMovies = 4;
constexpr int kFrames = 12; // at 25 fps
constexpr int kHeight = 16;

// Each movie is first decoded directly through the reader to get reference pixels. Then one thread
// preloads the same frames through the cache while two players fetch them and compare byte for
// byte.
TEST(MovieCache, FramesOfFourMoviesComeRightThroughTheWorkers) {
    ::Test::TempFolder folder;
    std::vector<std::string> paths;
    // Each movie has its own width, so that a frame of the wrong file cannot pass.
    std::vector<std::vector<std::vector<uint8_t>>> decoded(kMovies);
    for (int movie = 0; movie < kMovies; ++movie) {
        paths.push_back(folder / ("clip" + std::to_string(movie) + ".avi"));
        ::Test::writeMuxed(paths.back(), "avi", {::Test::mjpegVideo(32 + 16 * movie, kHeight, kFrames)});
        auto file = Plugin::AviFileReader().openFile(paths.back(), 0);
        ASSERT_TRUE(file) << paths.back();
        for (int frame = 0; frame < kFrames; ++frame) {
            auto image = file->readVideo(frame);
            ASSERT_TRUE(image);
            // The pixels are copied, so the reference stays valid after the image and its file are
            // gone.
            decoded[movie].emplace_back(image->pixels.data(), image->pixels.data() + image->pixels.size());
        }
    }

    // Declared before the cache service, which is given its address, so it is destroyed after it.
    Plugin::InputService input{std::make_shared<System::IniFile>()};
    input.updateExtTypeList();
    Cache::CacheService caches(&input, std::make_shared<System::IniFile>());
    auto& images = caches.getImageCache();
    // A quarter of a frame past the start keeps rounding from landing on a neighbour: frame 3
    // gives 3.25 / 25 = 0.13 s, inside its span of 0.12 to 0.16 s.
    const auto time = [](int frame) { return (frame + 0.25) / 25; };
    // Starts at -1 so that the players wait even for frame 0.
    std::atomic<int> asked{-1};
    std::thread ahead([&] {
        for (int frame = 0; frame < kFrames; ++frame) {
            for (const std::string& path : paths)
                images.preLoad(path, 0, time(frame));
            // Stored only after the frame was requested for all movies; it says that the preloads
            // were asked for, not that they are finished.
            asked = frame;
        }
    });
    // The players only count failures; the test thread checks the totals after the joins.
    std::atomic<int> wrong{0}, missing{0};
    std::vector<std::thread> players;
    for (int player = 0; player < 2; ++player)
        players.emplace_back([&, player] {
            for (int frame = 0; frame < kFrames; ++frame) {
                ::Test::waitUntil([&] { return asked.load() >= frame; });
                for (int i = 0; i < kMovies; ++i) {
                    // The players start one movie apart: player 0 takes 0, 1, 2, 3 and player 1
                    // takes 1, 2, 3, 0.
                    const int movie = (i + player) % kMovies;
                    auto image = images.getImage(paths[movie], 0, time(frame));
                    if (!image) {
                        ++missing;
                        continue;
                    }
                    const std::vector<uint8_t>& expected = decoded[movie][frame];
                    // The sizes are compared before memcmp, which would otherwise read past the
                    // shorter buffer.
                    if (image->width != uint32_t(32 + 16 * movie) ||
                        image->pixels.size() != expected.size() ||
                        std::memcmp(image->pixels.data(), expected.data(), expected.size()) != 0)
                        ++wrong;
                }
            }
        });
    // All threads must end before the counters are read and before the locals they capture by
    // reference are destroyed.
    ahead.join();
    for (std::thread& player : players)
        player.join();
    EXPECT_EQ(missing.load(), 0);
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace MovieCacheTests
