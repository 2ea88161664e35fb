// The wipe list and its masks on the real GPU services: the built-ins then the PNG files, the clock
// and edge wipes through stand-ins for the three filters they borrow (and the failure without them),
// and an image wipe's thresholds read back from the mask.

#include "media/draw/TransitionList.h"

#include "core/file/File.h"
#include "media/cache/CacheService.h"
#include "media/gpu/GpuBuffer.h"
#include "media/image/ImageBuffer.h"
#include "tests/core/AllocationCount.h"
#include "tests/core/TempFolder.h"

#include "tests/media/CacheFakes.h"
#include "tests/media/GpuTestKit.h"
#include "tests/media/ServiceStack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

using Resource::TransitionList;

// Stand-ins for the clip filters: they record their arguments and clear the clipped side of a
// vertical or horizontal edge through the centre moved by the offset.
class FakeFilters : public Resource::WipeFilters {
public:
    void angleClip(Media::ResourceBuffer&, float start, float sweep, float ox, float oy, int32_t blur,
                   bool centering) override {
        angleArgs = {start, sweep, ox, oy, float(blur), float(centering)};
    }
    void lineClip(Media::ResourceBuffer& buffer, float angle, int32_t band, float ox, float oy,
                  int32_t blur) override {
        lineArgs = {angle, float(band), ox, oy, float(blur)};
        const float clear[4] = {0, 0, 0, 0};
        const int32_t w = int32_t(buffer.getWidth()), h = int32_t(buffer.getHeight());
        if (angle == -90.0f)
            buffer.clearRect(clear, 0, 0, w / 2 + int32_t(ox), h);
        else
            buffer.clearRect(clear, 0, 0, w, h / 2 + int32_t(oy));
    }
    std::shared_ptr<Media::ResourceBuffer> blur(Media::ResourceBuffer& source, int32_t strength, float aspect,
                                                int32_t mode) override {
        blurArgs = {float(strength), aspect, float(mode)};
        return source.clone();
    }

    std::vector<float> angleArgs, lineArgs, blurArgs;
};

// A still image the fake input service opens.
class ImageFile : public Plugin::InputFile {
public:
    explicit ImageFile(std::shared_ptr<Media::ImageBuffer> image) : image_(std::move(image)) {}
    std::shared_ptr<Media::ImageBuffer> readVideo(int32_t) override { return image_; }
    std::shared_ptr<Media::AudioBlockBuffer> readAudio(int32_t) override { return nullptr; }
    int32_t timeToFrame(double) override { return 0; }

private:
    std::shared_ptr<Media::ImageBuffer> image_;
};

class TransitionListTest : public Stack::ServiceStack {
protected:
    void SetUp() override { Resource::setWipeFilters(&filters_); }
    void TearDown() override { Resource::setWipeFilters(nullptr); }

    const TransitionList::Entry& entry(std::size_t index) { return resources().transitionList->at(index); }
    std::vector<GpuKit::Pixel> draw(std::size_t index, uint32_t w, uint32_t h, float p) {
        auto mask = entry(index).createWipeImage(w, h, p, 0, false);
        EXPECT_NE(mask, nullptr);
        if (!mask)
            return {};
        EXPECT_EQ(mask->getWidth(), w);
        return GpuKit::readFloats(mask->texture(), w, h);
    }

    FakeFilters filters_;
};

// The tests of this program share one data folder, so each looks for its own files in the list.
std::size_t findFile(const TransitionList& list, const std::string& path) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list.at(i).file == path)
            return i;
    }
    return list.size();
}

TEST_F(TransitionListTest, BuiltinsThenPngFilesInPathOrder) {
    const std::string folder = System::FileName("%Transition%").str();
    for (const char* name : {"list-b.png", "list-a.ramp.png", "list-c.txt"})
        ::Test::writeBytes(folder + "/" + name, "x");
    resources().transitionList->load(resources());
    const TransitionList& list = *resources().transitionList;
    const struct {
        const char* name;
        float scale;
        int32_t kind;
    } builtins[] = {
        {"ワイプ(円)", 1.41421354f, 0}, {"ワイプ(四角)", 2.0f, 0}, {"ワイプ(時計)", 1.0f, 1},
        {"ワイプ(横)", 1.0f, 2},        {"ワイプ(縦)", 1.0f, 3},   {"ワイプ(星型)", 3.0f, 0},
        {"ワイプ(ハート)", 2.2f, 0},
    };
    ASSERT_GE(list.size(), 9u);
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(list.at(i).name, builtins[i].name);
        EXPECT_EQ(list.at(i).scale, builtins[i].scale);
        EXPECT_EQ(list.at(i).kind, builtins[i].kind);
        EXPECT_EQ(list.at(i).file, "");
    }
    for (std::size_t i = 7; i < list.size(); ++i) {
        EXPECT_EQ(System::FileName::getExtension(list.at(i).file), "png");
        if (i > 7) {
            EXPECT_LT(list.at(i - 1).file, list.at(i).file);
        }
    }
    const std::size_t a = findFile(list, folder + "/list-a.ramp.png"),
                      b = findFile(list, folder + "/list-b.png");
    ASSERT_LT(b, list.size());
    EXPECT_LT(a, b);
    EXPECT_EQ(list.at(a).name, "list-a.ramp");
    EXPECT_EQ(list.at(b).name, "list-b");
    EXPECT_EQ(list.at(b).kind, 0);
    EXPECT_EQ(list.at(b).scale, 1.0f);
    EXPECT_FALSE(list.at(b).path);
    EXPECT_THROW(list.at(list.size()), std::out_of_range);
    EXPECT_EQ(list.optionList()->items().size(), list.size());
    EXPECT_EQ(list.optionList()->getName(0), "ワイプ(円)");
    EXPECT_EQ(list.optionList()->getName(int32_t(b)), "list-b");
    EXPECT_TRUE(list.at(0).path);
    EXPECT_EQ(list.at(2).createWipeImage(0, 10, 0.5f, 0, false), nullptr);
}

TEST_F(TransitionListTest, EdgeWipesClipAtTheProgress) {
    // Horizontal at 0.5: the edge through the centre; the clipped left half is transparent.
    std::vector<GpuKit::Pixel> pixels = draw(3, 8, 4, 0.5f);
    EXPECT_EQ(filters_.lineArgs, (std::vector<float>{-90, 0, 0, 0, 0}));
    ASSERT_EQ(pixels.size(), 32u);
    for (uint32_t x = 0; x < 8; ++x)
        EXPECT_EQ(pixels[x][3], x < 4 ? 0.0f : 1.0f) << x;
    EXPECT_EQ(pixels[0][0], 0.0f);
    // Vertical at 0.75 on a height of 4: offset 1 down.
    pixels = draw(4, 8, 4, 0.75f);
    EXPECT_EQ(filters_.lineArgs, (std::vector<float>{0, 0, 0, 1, 0}));
    for (uint32_t y = 0; y < 4; ++y)
        EXPECT_EQ(pixels[y * 8][3], y < 3 ? 0.0f : 1.0f) << y;
    // Horizontal at 0.25 on a width of 8: offset -2.
    draw(3, 8, 4, 0.25f);
    EXPECT_EQ(filters_.lineArgs[2], -2.0f);
}

TEST_F(TransitionListTest, ClockWipeSweepsFromTwelveOClock) {
    const struct {
        float progress;
        float sweep;
    } cases[] = {{0.0f, -360.0f}, {0.25f, -270.0f}, {1.0f, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.progress);
        std::vector<GpuKit::Pixel> pixels = draw(2, 4, 4, c.progress);
        EXPECT_EQ(filters_.angleArgs, (std::vector<float>{90, c.sweep, 0, 0, 0, 0}));
        ASSERT_FALSE(pixels.empty());
        EXPECT_EQ(pixels[5][3], 1.0f); // the opaque black the filter clips
    }
}

// The circle at half progress on 192 x 108: an ellipse of 135.8 x 76.4 centred, or with keep aspect a
// circle of diameter 135.8.
TEST_F(TransitionListTest, CircleWipeGrowsFromTheCentre) {
    const struct {
        bool keepAspect;
        float radiusX, radiusY;
    } cases[] = {{false, 67.9f, 38.2f}, {true, 67.9f, 67.9f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keepAspect);
        auto mask = entry(0).createWipeImage(192, 108, 0.5f, 0, c.keepAspect);
        ASSERT_NE(mask, nullptr);
        std::vector<GpuKit::Pixel> pixels = GpuKit::readFloats(mask->texture(), 192, 108);
        auto alpha = [&](float x, float y) { return pixels[std::size_t(y) * 192 + std::size_t(x)][3]; };
        EXPECT_EQ(alpha(96, 54), 1.0f);
        EXPECT_EQ(alpha(96 + c.radiusX - 3, 54), 1.0f);
        EXPECT_EQ(alpha(96 + c.radiusX + 2, 54), 0.0f);
        // The circle reaches past the top and bottom edges; the ellipse ends inside them.
        EXPECT_EQ(alpha(96, std::max(54 - c.radiusY + 3, 0.0f)), 1.0f);
        EXPECT_EQ(alpha(96, std::min(54 + c.radiusY + 2, 107.0f)), c.keepAspect ? 1.0f : 0.0f);
        EXPECT_EQ(alpha(2, 2), 0.0f);
    }
    EXPECT_TRUE(filters_.blurArgs.empty());
    ASSERT_NE(entry(1).createWipeImage(64, 64, 0.25f, 5, false), nullptr);
    EXPECT_EQ(filters_.blurArgs, (std::vector<float>{5, 0, 2}));
}

// A kept buffer takes the mask's size and pixels; drawn again it needs no new memory.
TEST_F(TransitionListTest, AKeptMaskIsDrawnAgainWithoutNewMemory) {
    constexpr uint32_t w = 64, h = 48;
    for (std::size_t index :
         {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{5}}) {
        SCOPED_TRACE(index);
        Media::ResourceBuffer kept(1u, 1u);
        ASSERT_TRUE(entry(index).drawWipeImage(kept, w, h, 0.4f, 0, true));
        ASSERT_EQ(kept.getWidth(), w);
        ASSERT_EQ(kept.getHeight(), h);
        auto made = entry(index).createWipeImage(w, h, 0.4f, 0, true);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(GpuKit::readFloats(kept.texture(), w, h), GpuKit::readFloats(made->texture(), w, h));
        const uint64_t before = ::Test::allocationCount();
        for (float p : {0.5f, 0.6f})
            ASSERT_TRUE(entry(index).drawWipeImage(kept, w, h, p, 0, true));
        EXPECT_EQ(::Test::allocationCount() - before, 0u);
    }
    Media::ResourceBuffer kept(4u, 4u);
    EXPECT_FALSE(entry(0).drawWipeImage(kept, 0, 10, 0.5f, 0, false));
}

TEST_F(TransitionListTest, WithoutTheFiltersTheDefaultEffectIsMissing) {
    Resource::setWipeFilters(nullptr);
    const struct {
        std::size_t index;
        const char* className;
    } cases[] = {
        {2, "Effect::AngleClipFilter"}, {3, "Effect::LineClipFilter"}, {4, "Effect::LineClipFilter"}};
    for (const auto& c : cases) {
        try {
            entry(c.index).createWipeImage(4, 4, 0.5f, 0, false);
            ADD_FAILURE() << c.index;
        } catch (const std::exception& failure) {
            EXPECT_NE(std::string(failure.what()).find("default effect not found"), std::string::npos);
            EXPECT_NE(std::string(failure.what()).find(c.className), std::string::npos);
        }
    }
}

// A grey ramp: level = 1 - luma of each pixel; the mask opens where the level passes c - e ... c + e.
TEST_F(TransitionListTest, ImageWipeThresholdsTheRamp) {
    const std::string folder = System::FileName("%Transition%").str();
    const std::string path = folder + "/wipe-ramp.png", unread = folder + "/wipe-unread.png";
    ::Test::writeBytes(path, "x");
    ::Test::writeBytes(unread, "x");
    resources().transitionList->load(resources());
    const std::size_t ramp = findFile(*resources().transitionList, path);
    const std::size_t other = findFile(*resources().transitionList, unread);
    ASSERT_LT(other, resources().transitionList->size());

    auto image = std::make_shared<Media::ImageBuffer>(Media::PixelFormat::B8G8R8A8_UNORM, 8, 1);
    const uint8_t greys[8] = {0, 36, 73, 109, 146, 182, 219, 255};
    for (int x = 0; x < 8; ++x)
        std::memset(image->pixels.data() + x * 4, greys[x], 4);
    Fakes::InputService input;
    input.add(path, std::make_shared<ImageFile>(image));
    System::Singleton<Cache::CacheService>::Holder cache(&input, std::make_shared<System::IniFile>());

    for (float p : {0.25f, 0.5f, 0.9f}) {
        SCOPED_TRACE(p);
        std::vector<GpuKit::Pixel> pixels = draw(ramp, 8, 1, p);
        ASSERT_EQ(pixels.size(), 8u);
        const float e = 1.0f / 24.0f, c = 1.0f - 13.0f / 12.0f * p + e;
        for (int x = 0; x < 8; ++x) {
            const float level = 1.0f - greys[x] / 255.0f;
            const float t = std::clamp((level - (c - e)) / (2 * e), 0.0f, 1.0f);
            EXPECT_NEAR(pixels[x][3], t * t * (3 - 2 * t), 0.01f) << x;
        }
    }
    // An image nothing reads gives no mask.
    EXPECT_EQ(entry(other).createWipeImage(8, 1, 0.5f, 0, false), nullptr);
}

// An image wipe uploads its pattern once: a second frame into a kept mask allocates nothing and reads
// the upload (the decoded image changed in place does not show), while another selection, or the file
// read again after the discard-cache command, shows the new pattern.
TEST_F(TransitionListTest, AnImageWipeUploadsItsPatternOnce) {
    const std::string folder = System::FileName("%Transition%").str();
    const std::string dark = folder + "/kept-dark.png", light = folder + "/kept-light.png";
    ::Test::writeBytes(dark, "x");
    ::Test::writeBytes(light, "x");
    resources().transitionList->load(resources());
    const std::size_t darkIndex = findFile(*resources().transitionList, dark);
    const std::size_t lightIndex = findFile(*resources().transitionList, light);
    ASSERT_LT(lightIndex, resources().transitionList->size());

    auto grey = [](uint8_t level) {
        auto image = std::make_shared<Media::ImageBuffer>(Media::PixelFormat::B8G8R8A8_UNORM, 4, 2);
        std::memset(image->pixels.data(), level, image->pixels.size());
        return image;
    };
    auto darkImage = grey(0);
    Fakes::InputService input;
    input.add(dark, std::make_shared<ImageFile>(darkImage));
    input.add(light, std::make_shared<ImageFile>(grey(255)));
    System::Singleton<Cache::CacheService>::Holder cache(&input, std::make_shared<System::IniFile>());

    // At progress 0.5 a black pattern has opened and a white one has not.
    Media::ResourceBuffer kept(1u, 1u);
    auto alphaOf = [&](std::size_t index) {
        EXPECT_TRUE(entry(index).drawWipeImage(kept, 4, 2, 0.5f, 0, false));
        return GpuKit::readFloats(kept.texture(), 4, 2)[5][3];
    };
    EXPECT_EQ(alphaOf(darkIndex), 1.0f);
    std::memset(darkImage->pixels.data(), 255, darkImage->pixels.size());
    const uint64_t before = ::Test::allocationCount();
    ASSERT_TRUE(entry(darkIndex).drawWipeImage(kept, 4, 2, 0.5f, 0, false));
    EXPECT_EQ(::Test::allocationCount() - before, 0u);
    EXPECT_EQ(GpuKit::readFloats(kept.texture(), 4, 2)[5][3], 1.0f); // the first upload
    std::memset(darkImage->pixels.data(), 0, darkImage->pixels.size());

    EXPECT_EQ(alphaOf(lightIndex), 0.0f);
    input.add(dark, std::make_shared<ImageFile>(grey(255)));
    EXPECT_EQ(alphaOf(darkIndex), 1.0f); // still the cached image
    Cache::CacheService::Get()->discardCache();
    EXPECT_EQ(alphaOf(darkIndex), 0.0f);
}

} // namespace
