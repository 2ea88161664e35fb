// Media file items playing their source through the real caches on the software GL driver: source
// lengths and (looped) source times, still images from the VRAM cache, movie and scene frames from the
// image cache uploaded into textures each render thread reuses, pre-loading, and one item on two render
// threads. The input service and the scenes are stand-ins until they exist.

#include "effect/item/EffectItemFile.h"

#include "ObjectContext.h"
#include "core/app/Singleton.h"
#include "edit/model/Object.h"
#include "media/cache/CacheService.h"
#include "media/gpu/GpuBuffer.h"
#include "media/image/ImageBuffer.h"
#include "tests/media/CacheFakes.h"
#include "tests/media/GpuTestKit.h"
#include "tests/media/ServiceStack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace Effect;
using GpuKit::Pixel;

namespace {

// A BGRA movie whose frame f is opaque with red f x 10 and green `green`.
class MovieFile : public Plugin::InputFile {
public:
    MovieFile(int32_t frames, uint32_t frameRate, uint32_t frameScale, uint32_t width = 8,
              uint32_t height = 4, uint8_t green = 0)
        : width_(width), height_(height), green_(green) {
        videoFrameNum = frames;
        rate = frameRate;
        scale = frameScale;
    }
    std::shared_ptr<Media::ImageBuffer> readVideo(int32_t frame) override {
        ++reads;
        auto image =
            std::make_shared<Media::ImageBuffer>(Media::PixelFormat::B8G8R8A8_UNORM, width_, height_);
        for (uint32_t y = 0; y < height_; ++y) {
            for (uint32_t x = 0; x < width_; ++x) {
                uint8_t* pixel = image->pixels.data() + y * image->pitch + x * 4;
                pixel[0] = 0;
                pixel[1] = green_;
                pixel[2] = static_cast<uint8_t>(frame * 10);
                pixel[3] = 255;
            }
        }
        return image;
    }
    std::shared_ptr<Media::AudioBlockBuffer> readAudio(int32_t) override { return nullptr; }
    int32_t timeToFrame(double seconds) override {
        const double frame = std::round(seconds * rate / std::max(scale, 1u));
        return static_cast<int32_t>(std::clamp(frame, 0.0, std::max(videoFrameNum - 1, 0) * 1.0));
    }
    std::atomic<int> reads{0};

private:
    uint32_t width_, height_;
    uint8_t green_;
};

// The project's scenes as the item sees them, agreeing with the scene source of the caches.
class Scenes : public SceneAccess {
public:
    explicit Scenes(const Fakes::SceneSource& source) : source_(source) { setSceneAccess(this); }
    ~Scenes() override { setSceneAccess(nullptr); }
    bool sceneExists(int32_t id) const override { return source_.scenes.contains(id); }
    std::string getSceneName(int32_t id) const override { return sceneExists(id) ? "Scene" : ""; }
    int32_t findSceneByName(std::string_view) const override { return -1; }
    std::optional<Cache::SceneInfo> getSceneInfo(int32_t id) const override {
        auto found = source_.scenes.find(id);
        return found != source_.scenes.end() ? std::optional(found->second) : std::nullopt;
    }

private:
    const Fakes::SceneSource& source_;
};

// The first pixel of a texture, read on the calling thread after waiting for its writes.
Pixel firstPixel(Media::ResourceBuffer& texture) {
    Media::ensureGpuContext();
    texture.shaderResourceView();
    return GpuKit::readFloats(texture.texture(), texture.getWidth(), texture.getHeight()).front();
}

// Half floats of an 8-bit value.
constexpr float kTolerance = 1.0f / 256;

Pixel movieColor(int32_t frame) {
    return {frame * 10 / 255.0f, 0, 0, 1};
}

class MediaFileItemTest : public Stack::ServiceStack {
protected:
    MediaFileItemTest() {
        object_.start = 100;
        sceneSource_.scenes[2] = {30, 1, 9, 0}; // 10 frames at 30 fps: 1/3 s
        sceneSource_.scenes[3] = {0, 1, 9, 0};  // no frame rate
        Cache::CacheService::Get()->setSceneSource(&sceneSource_);
        input_.add("clip.mp4", movie_);                                            // 2 s
        input_.add("still.png", std::make_shared<MovieFile>(1, 10, 1, 8, 4, 255)); // one frame
        input_.add("norate.mp4", std::make_shared<MovieFile>(20, 0, 1));
    }
    ~MediaFileItemTest() override { Cache::CacheService::Get()->setSceneSource(nullptr); }

    // The context at `frame` of a 30 fps scene.
    ::Test::ObjectContext& at(double frame) {
        context_.time = frame;
        return context_;
    }
    Cache::ImageCache& images() { return Cache::CacheService::Get()->getImageCache(); }

    Fakes::InputService input_;
    std::shared_ptr<MovieFile> movie_ = std::make_shared<MovieFile>(20, 10, 1); // 10 fps, 2 s
    System::Singleton<Cache::CacheService>::Holder caches_{&input_, std::make_shared<System::IniFile>()};
    // After the caches: its render threads end before the cache they complete into.
    Fakes::SceneSource sceneSource_;
    Scenes scenes_{sceneSource_};
    EffectItem::OwnerList owner_;
    Edit::Object object_{nullptr};
    ::Test::ObjectContext context_{object_};
};

TEST_F(MediaFileItemTest, LengthsAndSourceTimes) {
    struct Case {
        const char* path;
        int32_t scene;
        double frame;            // context time; the object starts at 100, the scene runs at 30 fps
        int32_t length;          // after updateMediaLength
        double unlooped, looped; // seconds
    };
    const Case cases[] = {
        {"clip.mp4", -1, 145, 20, 1.5, 1.5},   // within the movie's 2 s
        {"clip.mp4", -1, 190, 20, 3.0, 1.0},   // wraps
        {"still.png", -1, 190, 1, 3.0, 3.0},   // a still image never loops
        {"missing.mp4", -1, 190, 0, 3.0, 3.0}, // no file: no length, no loop
        {"norate.mp4", -1, 190, 20, 3.0, 3.0}, // a file without a rate: no modulo
        {"", 2, 115, 9, 0.5, 0.5 - 1.0 / 3.0}, // the scene's 10 frames wrap
        {"", 3, 115, 9, 0.5, 0.5},             // a scene without a rate: no modulo
        {"", 7, 115, 0, 0.5, 0.5},             // a vanished scene
        {"", -1, 115, 0, 0.5, 0.5},            // no source
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " scene " + std::to_string(c.scene));
        EffectItemMediaFile item(owner_, "ファイル");
        if (*c.path != '\0')
            item.setFilePath(c.path);
        item.scene = c.scene; // a scene that vanished after it was chosen
        item.updateMediaLength();
        EXPECT_EQ(item.mediaLength, c.length);
        EXPECT_NEAR(item.getSourceTime(at(c.frame), false), c.unlooped, 1e-9);
        EXPECT_NEAR(item.getSourceTime(at(c.frame), true), c.looped, 1e-9);
    }

    // A scene without a usable frame rate gives time 0, and a known length is not looked up again.
    EffectItemMediaFile item(owner_, "ファイル");
    item.setFilePath("clip.mp4");
    context_.sceneRate = 0;
    EXPECT_EQ(item.getSourceTime(at(190), true), 0.0);
    context_.sceneRate = 30;
    context_.sceneScale = -1;
    EXPECT_EQ(item.getSourceTime(at(190), true), 0.0);
    item.mediaLength = 5;
    item.updateMediaLength();
    EXPECT_EQ(item.mediaLength, 5);
}

TEST_F(MediaFileItemTest, StillImageIsTheVramCachesSharedTexture) {
    EffectItemMediaFile item(owner_, "ファイル");
    item.setFilePath("still.png");
    item.requestPreload(at(100), true);
    auto texture = item.getImage(at(130), true);
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture, Cache::CacheService::Get()->getVramCache().getSharedResourceBuffer("still.png"));
    EXPECT_TRUE(GpuKit::near(firstPixel(*texture), {0, 1, 0, 1}, kTolerance));
}

TEST_F(MediaFileItemTest, FrameTexturesAreReusedOnTheirRenderThreadOnceReleased) {
    EffectItemMediaFile item(owner_, "ファイル");
    item.setFilePath("clip.mp4");

    auto first = item.getImage(at(130), false); // 1 s: frame 10
    ASSERT_TRUE(first);
    EXPECT_TRUE(GpuKit::near(firstPixel(*first), movieColor(10), kTolerance));

    // Still held by the caller: the next frame gets a texture of its own.
    auto second = item.getImage(at(190), true); // 3 s looped to 1 s: frame 10 again
    ASSERT_TRUE(second);
    EXPECT_NE(second.get(), first.get());
    EXPECT_TRUE(GpuKit::near(firstPixel(*first), movieColor(10), kTolerance));
    Media::ResourceBuffer* reused = second.get();
    first.reset();
    second.reset();

    // Released: the kept texture takes the next frames.
    auto third = item.getImage(at(115), false); // 0.5 s: frame 5
    ASSERT_TRUE(third);
    EXPECT_EQ(third.get(), reused);
    EXPECT_TRUE(GpuKit::near(firstPixel(*third), movieColor(5), kTolerance));
    third.reset();
    auto fourth = item.getImage(at(103), false); // 0.1 s: frame 1
    EXPECT_EQ(fourth.get(), reused);
    EXPECT_TRUE(GpuKit::near(firstPixel(*fourth), movieColor(1), kTolerance));
    fourth.reset();

    // Another size gets a new texture, which the other items of this render thread reuse too; another
    // render thread never writes the textures this one keeps.
    input_.add("wide.mp4", std::make_shared<MovieFile>(20, 10, 1, 16, 4));
    EffectItemMediaFile other(owner_, "ファイル");
    other.setFilePath("wide.mp4");
    auto wide = other.getImage(at(103), false);
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->getWidth(), 16u);
    EXPECT_NE(wide.get(), reused);
    Media::ResourceBuffer* wideTexture = wide.get();
    wide.reset();
    item.setFilePath("wide.mp4");
    EXPECT_EQ(item.getImage(at(103), false).get(), wideTexture);
    GpuKit::Worker renderThread;
    renderThread.run([&] {
        auto there = item.getImage(at(103), false);
        ASSERT_TRUE(there);
        EXPECT_NE(there.get(), wideTexture);
        EXPECT_TRUE(GpuKit::near(firstPixel(*there), movieColor(1), kTolerance));
    });
}

TEST_F(MediaFileItemTest, PreloadLoadsTheFrameGetImageThenFinds) {
    EffectItemMediaFile item(owner_, "ファイル");
    item.setFilePath("clip.mp4");
    item.requestPreload(at(190), true); // looped to 1 s: frame 10
    EXPECT_TRUE(images().cache().waitFor({"clip.mp4", 10}));
    EXPECT_EQ(movie_->reads.load(), 1);
    auto texture = item.getImage(at(190), true);
    ASSERT_TRUE(texture);
    EXPECT_EQ(movie_->reads.load(), 1);
    EXPECT_TRUE(GpuKit::near(firstPixel(*texture), movieColor(10), kTolerance));
}

TEST_F(MediaFileItemTest, SceneFrames) {
    EffectItemMediaFile item(owner_, "ファイル");
    for (int32_t none : {-1, 0}) {
        item.scene = none;
        item.requestPreload(at(115), true);
        EXPECT_FALSE(item.getImage(at(115), true));
    }
    EXPECT_EQ(sceneSource_.imageRequests.load(), 0);

    item.setScene(2);
    // Not rendered yet: nothing to wait for.
    EXPECT_FALSE(item.getImage(at(115), true));
    item.requestPreload(at(115), true); // 0.5 s looped into the scene's 1/3 s: frame 5
    auto texture = item.getImage(at(115), true);
    ASSERT_TRUE(texture);
    // The fake scene fills every byte with 2 x 16 + frame; the upload premultiplies its alpha.
    const float value = (2 * 16 + 5) / 255.0f;
    EXPECT_TRUE(
        GpuKit::near(firstPixel(*texture), {value * value, value * value, value * value, value}, kTolerance));
}

TEST_F(MediaFileItemTest, OneItemOnTwoRenderThreads) {
    std::vector<std::unique_ptr<EffectItemMediaFile>> items;
    for (int i = 0; i < 8; ++i) {
        items.push_back(std::make_unique<EffectItemMediaFile>(owner_, "ファイル"));
        items.back()->setFilePath(i % 2 == 0 ? "clip.mp4" : "still.png");
    }
    std::atomic<int> wrong{0};
    auto render = [&](int offset) {
        ::Test::ObjectContext context(object_);
        for (int round = 0; round < 6; ++round) {
            for (auto& item : items) {
                context.time = 100 + 3 * (round + offset); // frames round + offset
                item->updateMediaLength();
                auto texture = item->getImage(context, true);
                const int32_t frame = std::min(round + offset, 19);
                const Pixel expected = item->path == "still.png" ? Pixel{0, 1, 0, 1} : movieColor(frame);
                if (!texture || !GpuKit::near(firstPixel(*texture), expected, kTolerance))
                    ++wrong;
            }
        }
    };
    std::thread other(render, 7);
    render(0);
    other.join();
    EXPECT_EQ(wrong.load(), 0);
    for (auto& item : items)
        EXPECT_EQ(item->mediaLength, item->path == "still.png" ? 1 : 20);
}

} // namespace

namespace {

TEST_F(MediaFileItemTest, MaskSources) {
    EffectItemCheck fit(owner_, "フィット", false);
    EffectItemMaskSelect mask(owner_, "マスク", &fit);
    object_.end = 159; // 60 frames: 2 s at 30 fps

    // Seconds since the start; with the fit item on, the scene's 1/3 s spread over the object's 2 s.
    mask.setScene(2);
    EXPECT_DOUBLE_EQ(mask.getSceneTime(at(130)), 1.0);
    fit.value = true;
    EXPECT_DOUBLE_EQ(mask.getSceneTime(at(130)), 1.0 / 6);
    mask.scene = 9; // no such scene
    EXPECT_DOUBLE_EQ(mask.getSceneTime(at(130)), 1.0);

    // A scene frame is there once pre-loaded: 1/6 s of the scene is its frame 5.
    mask.setScene(2);
    EXPECT_FALSE(mask.getMaskImage(at(130), 8, 8));
    mask.requestPreload(at(130));
    auto frame = mask.getMaskImage(at(130), 8, 8);
    ASSERT_TRUE(frame);
    const float value = (2 * 16 + 5) / 255.0f;
    EXPECT_TRUE(
        GpuKit::near(firstPixel(*frame), {value * value, value * value, value * value, value}, kTolerance));
    mask.scene = 0;
    EXPECT_FALSE(mask.getMaskImage(at(130), 8, 8));

    mask.setFilePath("still.png");
    mask.requestPreload(at(130));
    auto still = mask.getMaskImage(at(130), 8, 8);
    ASSERT_TRUE(still);
    EXPECT_TRUE(GpuKit::near(firstPixel(*still), {0, 1, 0, 1}, kTolerance));

    // "*" names a buffer of the render context, which stays its own.
    auto shared = std::make_shared<Media::ResourceBuffer>(4, 4);
    const float red[4] = {0.5f, 0, 0, 0.5f};
    shared->clear(red);
    context_.namedBuffers["板"] = shared;
    mask.setFilePath("*板");
    auto named = mask.getMaskImage(at(130), 8, 8);
    ASSERT_TRUE(named);
    EXPECT_NE(named.get(), shared.get());
    EXPECT_TRUE(GpuKit::near(firstPixel(*named), {0.5f, 0, 0, 0.5f}, kTolerance));
    mask.setFilePath("*無い");
    EXPECT_FALSE(mask.getMaskImage(at(130), 8, 8));

    // A figure in opaque white at the asked size.
    mask.path.clear();
    mask.figure = 1;
    auto figure = mask.getMaskImage(at(130), 16, 12);
    ASSERT_TRUE(figure);
    EXPECT_EQ(figure->getWidth(), 16u);
    EXPECT_EQ(figure->getHeight(), 12u);
    Media::ensureGpuContext();
    figure->shaderResourceView();
    const auto pixels = GpuKit::readFloats(figure->texture(), 16, 12);
    EXPECT_TRUE(GpuKit::near(pixels[6 * 16 + 8], {1, 1, 1, 1}, kTolerance));

    mask.figure = -1;
    EXPECT_FALSE(mask.getMaskImage(at(130), 8, 8));
}

} // namespace
