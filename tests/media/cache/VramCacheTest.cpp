// The VRAM cache on the real GL driver: shared and private textures of image files, the bypass after
// a frame that allocated the limit outside the cache, work textures of effects, eviction, clearing,
// the setting, and textures handed between render threads.

#include "media/cache/CacheService.h"

#include "media/gpu/GpuBuffer.h"
#include "media/image/ImageBuffer.h"
#include "tests/media/CacheFakes.h"
#include "tests/media/GpuTestKit.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

namespace {

using GpuKit::Pixel;

constexpr uint32_t kRgba16Float = 10; // the render pixel format of the test device

// Quarters as half floats.
uint16_t half(float quarterValue) {
    static const uint16_t table[] = {0x0000, 0x3400, 0x3800, 0x3A00, 0x3C00};
    return table[static_cast<int>(quarterValue * 4.0f)];
}

// A still image in the render pixel format, one colour whose channels are quarters.
class StillFile : public Plugin::InputFile {
public:
    StillFile(uint32_t width, uint32_t height, Pixel color) : width_(width), height_(height), color_(color) {}

    std::shared_ptr<Media::ImageBuffer> readVideo(int32_t) override {
        ++reads;
        if (gate != nullptr)
            gate->wait();
        auto image = std::make_shared<Media::ImageBuffer>(kRgba16Float, width_, height_);
        const uint16_t pixel[4] = {half(color_[0]), half(color_[1]), half(color_[2]), half(color_[3])};
        for (uint32_t y = 0; y < height_; ++y) {
            for (uint32_t x = 0; x < width_; ++x)
                std::memcpy(image->pixels.data() + y * image->pitch + x * 8, pixel, 8);
        }
        return image;
    }
    std::shared_ptr<Media::AudioBlockBuffer> readAudio(int32_t) override { return nullptr; }
    int32_t timeToFrame(double) override { return 0; }

    std::atomic<int> reads{0};
    std::shared_future<void>* gate = nullptr; // a read waits for it when set

private:
    uint32_t width_, height_;
    Pixel color_;
};

// Every pixel of the texture, read on the calling thread after waiting for its writes.
::testing::AssertionResult allPixels(Media::ResourceBuffer& texture, const Pixel& expected) {
    Media::ensureGpuContext();
    texture.shaderResourceView();
    for (const Pixel& pixel :
         GpuKit::readFloats(texture.texture(), texture.getWidth(), texture.getHeight())) {
        if (auto result = GpuKit::near(pixel, expected, 0.0f); !result)
            return result;
    }
    return ::testing::AssertionSuccess();
}

class VramCacheTest : public GpuKit::GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        ASSERT_EQ(device->pixelFormat(), kRgba16Float);
        cacheState_->getValue("Cache", "ImageCacheSize").text = "0"; // images are not kept
        cacheState_->getValue("Cache", "VramCacheSize").text = "1";
        service_ = std::make_unique<Cache::CacheService>(&input_, cacheState_);
        add("red.png", 256, 256, {1, 0, 0, 1});      // 512 KiB as a texture
        add("green.png", 256, 256, {0, 1, 0, 0.5f}); // 512 KiB
        add("blue.png", 128, 128, {0, 0, 0.75f, 1}); // 128 KiB
    }
    void TearDown() override {
        service_.reset();
        GpuTest::TearDown();
    }

    void add(const std::string& path, uint32_t width, uint32_t height, Pixel color) {
        auto file = std::make_shared<StillFile>(width, height, color);
        files_[path] = file;
        input_.add(path, file);
    }
    Cache::VramCache& vram() { return service_->getVramCache(); }

    std::shared_ptr<System::IniFile> cacheState_ = std::make_shared<System::IniFile>();
    Fakes::InputService input_;
    std::map<std::string, std::shared_ptr<StillFile>> files_;
    std::unique_ptr<Cache::CacheService> service_;
};

TEST_F(VramCacheTest, SharedTexturesAreCachedAndCopiesCountAsFrameBytes) {
    auto red = vram().getSharedResourceBuffer("red.png");
    ASSERT_TRUE(red);
    EXPECT_TRUE(allPixels(*red, {1, 0, 0, 1}));
    EXPECT_EQ(vram().getSharedResourceBuffer("red.png"), red);
    EXPECT_EQ(files_["red.png"]->reads, 1);
    EXPECT_EQ(vram().used(), 256u * 256 * 8);
    EXPECT_EQ(vram().frameBytes(), 0u); // the cached texture itself costs the frame nothing

    auto copy = vram().getResourceBuffer("red.png");
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.get(), red.get());
    EXPECT_TRUE(allPixels(*copy, {1, 0, 0, 1}));
    EXPECT_EQ(vram().frameBytes(), 256u * 256 * 8);
    EXPECT_EQ(files_["red.png"]->reads, 1);

    EXPECT_FALSE(vram().getSharedResourceBuffer("missing.png"));
    EXPECT_FALSE(vram().getResourceBuffer("missing.png"));
    EXPECT_FALSE(vram().contains({"missing.png", 0}));
    EXPECT_FALSE(Media::ResourceBuffer::createFromImageBuffer(nullptr, {}));
}

TEST_F(VramCacheTest, TexturesAreEvictedLeastRecentFirstAndClearedByDiscard) {
    auto red = vram().getSharedResourceBuffer("red.png");
    ASSERT_TRUE(vram().getSharedResourceBuffer("green.png"));
    ASSERT_TRUE(vram().getSharedResourceBuffer("red.png")); // most recent again
    ASSERT_TRUE(vram().getSharedResourceBuffer("blue.png"));
    EXPECT_TRUE(vram().contains({"red.png", 0}));
    EXPECT_FALSE(vram().contains({"green.png", 0}));
    EXPECT_EQ(vram().used(), (256u * 256 + 128 * 128) * 8);
    EXPECT_TRUE(allPixels(*red, {1, 0, 0, 1})); // an evicted texture lives on with its holders

    service_->discardCache();
    EXPECT_EQ(vram().used(), 0u);
    EXPECT_FALSE(vram().contains({"red.png", 0}));
    EXPECT_NE(vram().getSharedResourceBuffer("red.png"), red);
}

TEST_F(VramCacheTest, AFrameThatAllocatedTheLimitOutsideTheCacheMakesTheNextBypassIt) {
    auto cached = vram().getSharedResourceBuffer("red.png");
    // Two copies of 512 KiB: the 1 MiB limit.
    vram().getResourceBuffer("red.png");
    vram().getResourceBuffer("red.png");
    vram().beginFrame();
    EXPECT_EQ(vram().previousFrameBytes(), 1u << 20);
    EXPECT_EQ(vram().frameBytes(), 0u);

    // Bypassing: fresh uploads, nothing stored, each counted.
    auto bypassed = vram().getSharedResourceBuffer("red.png");
    ASSERT_TRUE(bypassed);
    EXPECT_NE(bypassed, cached);
    EXPECT_TRUE(allPixels(*bypassed, {1, 0, 0, 1}));
    ASSERT_TRUE(vram().getSharedResourceBuffer("blue.png"));
    EXPECT_FALSE(vram().contains({"blue.png", 0}));
    EXPECT_EQ(vram().frameBytes(), (256u * 256 + 128 * 128) * 8);
    EXPECT_EQ(files_["red.png"]->reads, 2);

    // That frame stayed below the limit: the next uses the cache again.
    vram().beginFrame();
    EXPECT_EQ(vram().getSharedResourceBuffer("red.png"), cached);
}

TEST_F(VramCacheTest, SizeZeroUploadsEveryTimeAndKeepsNoWorkTexture) {
    vram().setCacheSize(0);
    auto first = vram().getSharedResourceBuffer("blue.png");
    auto second = vram().getSharedResourceBuffer("blue.png");
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    EXPECT_EQ(vram().used(), 0u);
    auto copy = vram().getResourceBuffer("blue.png");
    ASSERT_TRUE(copy);
    EXPECT_TRUE(allPixels(*copy, {0, 0, 0.75f, 1}));
    EXPECT_EQ(vram().frameBytes(), 3u * 128 * 128 * 8);

    vram().createObjectBuffer(7, 16, 16);
    EXPECT_FALSE(vram().getObjectBuffer(7, 0, 0));

    vram().setCacheSize(-3); // a negative size is 0, not a huge limit
    EXPECT_EQ(vram().limit(), 0u);
    service_.reset();
    EXPECT_EQ(cacheState_->findSection("Cache").findValue("VramCacheSize").text, "-3");
}

TEST_F(VramCacheTest, WorkTexturesAreKeptPerEffectAndCheckedBySize) {
    vram().createObjectBuffer(1, 32, 16);
    vram().createObjectBuffer(2, 8, 8);
    auto first = vram().getObjectBuffer(1, 32, 16);
    ASSERT_TRUE(first);
    EXPECT_TRUE(allPixels(*first, {0, 0, 0, 0}));
    EXPECT_EQ(vram().getObjectBuffer(1, 0, 0), first); // any size
    EXPECT_FALSE(vram().getObjectBuffer(1, 32, 17));
    auto second = vram().getObjectBuffer(2, 8, 8);
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_TRUE(vram().contains({Cache::makeObjectBufferName(2), 0}));
    EXPECT_FALSE(vram().getObjectBuffer(3, 0, 0));

    vram().createObjectBuffer(1, 4, 4); // replaces the effect's older texture
    EXPECT_FALSE(vram().getObjectBuffer(1, 32, 16));
    EXPECT_EQ(vram().used(), (4u * 4 + 8 * 8) * 8);
}

TEST_F(VramCacheTest, PreLoadSkipsCachedTexturesAndLoadsTheImageOtherwise) {
    ASSERT_TRUE(vram().getSharedResourceBuffer("red.png"));
    vram().preLoad("red.png");
    vram().preLoad("green.png");
    service_->getImageCache().cache().flush();
    EXPECT_EQ(files_["red.png"]->reads, 1);
    EXPECT_EQ(files_["green.png"]->reads, 1);
}

// A texture being decoded and uploaded on one thread holds up neither pre-loads nor hits of other
// keys; a second thread asking for the same key waits for that load instead of loading it again.
TEST_F(VramCacheTest, ALoadInProgressBlocksOnlyThoseAskingForItsKey) {
    ASSERT_TRUE(vram().getSharedResourceBuffer("blue.png"));
    std::promise<void> open;
    std::shared_future<void> gate = open.get_future().share();
    files_["red.png"]->gate = &gate;
    std::shared_ptr<Media::ResourceBuffer> first, second;
    std::thread loader([&] {
        Media::ensureGpuContext();
        first = vram().getSharedResourceBuffer("red.png");
    });
    while (files_["red.png"]->reads == 0)
        std::this_thread::yield();
    std::thread waiter([&] {
        Media::ensureGpuContext();
        second = vram().getSharedResourceBuffer("red.png");
    });
    // Both run while the red decode is held.
    vram().preLoad("green.png");
    EXPECT_TRUE(vram().getSharedResourceBuffer("blue.png"));
    EXPECT_FALSE(vram().contains({"red.png", 0}));
    open.set_value();
    loader.join();
    waiter.join();
    ASSERT_TRUE(first);
    EXPECT_EQ(first, second);
    EXPECT_EQ(files_["red.png"]->reads, 1);
    EXPECT_TRUE(allPixels(*first, {1, 0, 0, 1}));
}

// Loaded on one render thread, sampled and copied on others at once; a work texture written on one
// thread and read on the next.
TEST_F(VramCacheTest, TexturesCrossRenderThreads) {
    std::shared_ptr<Media::ResourceBuffer> red;
    {
        GpuKit::Worker loader;
        loader.run([&] { red = vram().getSharedResourceBuffer("red.png"); });
    }
    ASSERT_TRUE(red);
    EXPECT_TRUE(red->writeMark().fence); // the upload is handed over

    constexpr int kThreads = 6;
    std::atomic<int> good{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < kThreads; ++t) {
        readers.emplace_back([&, t] {
            const char* path = t % 2 == 0 ? "red.png" : "blue.png";
            const Pixel color = t % 2 == 0 ? Pixel{1, 0, 0, 1} : Pixel{0, 0, 0.75f, 1};
            bool ok = true;
            for (int i = 0; i < 4; ++i) {
                auto shared = vram().getSharedResourceBuffer(path);
                auto copy = vram().getResourceBuffer(path);
                ok = ok && shared && copy && allPixels(*shared, color) && allPixels(*copy, color);
            }
            if (ok)
                ++good;
        });
    }
    for (auto& reader : readers)
        reader.join();
    EXPECT_EQ(good, kThreads);
    EXPECT_EQ(vram().getSharedResourceBuffer("red.png"), red);

    GpuKit::Worker first, second;
    first.run([&] {
        vram().createObjectBuffer(5, 8, 8);
        auto work = vram().getObjectBuffer(5, 8, 8);
        EXPECT_TRUE(work->writeMark().fence); // handed over cleared
        const float color[4] = {0.5f, 0.25f, 0, 1};
        work->clear(color);
        work->fenceWrites();
    });
    second.run([&] {
        auto work = vram().getObjectBuffer(5, 8, 8);
        ASSERT_TRUE(work);
        EXPECT_TRUE(allPixels(*work, {0.5f, 0.25f, 0, 1}));
    });
}

} // namespace
