// The copied frame on the desktop's CLIPBOARD: a second X client reads it as image/png and gets the
// rendered pixels of a frame with one solid object (24-bit, and 32-bit with alpha), also in INCR parts;
// unknown targets are refused and a requestor that stops reading is dropped.

#include "edit/ScenePrompts.h"
#include "platform/Clipboard.h"
#include "platform/X11Clipboard.h"
#include "render/FrameImageCopy.h"
#include "tests/render/ClipboardRequestor.h"
#include "tests/render/RenderWorkerKit.h"

#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace RenderKit;

class ClipboardImageX11Test : public RenderVideoWorkerTest {
public:
    void TearDown() override {
        System::Clipboard::clear();
        Platform::X11Clipboard::shutdown();
        Platform::X11Clipboard::partBytes = 0;
        Platform::X11Clipboard::transferTimeoutMs = 5000;
        RenderVideoWorkerTest::TearDown();
    }

    // The cursor frame copied as the Edit menu does, placed on the main thread.
    void copyFrame(bool alpha) {
        Render::FrameImageCopy copy(*worker_);
        std::shared_ptr<Media::ImageBuffer> image;
        ASSERT_TRUE(copy.requestFrame(0, alpha, [&](std::shared_ptr<Media::ImageBuffer> got) { image = std::move(got); }));
        worker_->frameThread().flush();
        ASSERT_NE(image, nullptr);
        ASSERT_TRUE(Edit::placeClipboardImage(image));
    }

    // The PNG as 8-bit RGBA, kept beside the test's output for a person.
    std::vector<uint8_t> decode(const std::vector<uint8_t>& png, const std::string& name) {
        const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "clipboard-image";
        std::filesystem::create_directories(folder);
        std::ofstream((folder / (name + ".png")).string(), std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
        const auto image = Media::ImageService::loadFromMemory(png.data(), png.size());
        EXPECT_EQ(image->width, static_cast<uint32_t>(kWidth));
        EXPECT_EQ(image->height, static_cast<uint32_t>(kHeight));
        std::vector<uint8_t> rgba;
        for (uint32_t y = 0; y < image->height; ++y)
            rgba.insert(rgba.end(), image->pixels.data() + y * image->pitch,
                        image->pixels.data() + y * image->pitch + image->width * 4);
        return rgba;
    }

    static std::vector<uint8_t> toBytes(const std::vector<Pixel>& reference, bool alpha) {
        std::vector<uint8_t> bytes;
        for (const Pixel& p : reference)
            for (int c = 0; c < 4; ++c)
                bytes.push_back(c == 3 && !alpha ? 255 : static_cast<uint8_t>(std::lround(p[c] * 255)));
        return bytes;
    }
};

TEST_F(ClipboardImageX11Test, AnotherProgramPastesTheFrameAsPng) {
    ClipboardRequestor paste;
    ASSERT_TRUE(paste.connected()) << "needs the private X server";
    addImage(0);
    struct Case {
        const char* name;
        bool alpha;
        Pixel background;
        std::size_t part; // 0: one property
    };
    const Case cases[] = {
        {"24-bit", false, kBlue, 0},
        // Without a background the frame is transparent around the object.
        {"32-bit-alpha", true, Pixel{0, 0, 0, 0}, 0},
        {"32-bit-alpha-incr", true, Pixel{0, 0, 0, 0}, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene_->background = {c.background[0], c.background[1], c.background[2], c.background[3]};
        Platform::X11Clipboard::partBytes = c.part;
        copyFrame(c.alpha);
        std::vector<uint8_t> png;
        bool incremental = false;
        ASSERT_TRUE(paste.read("image/png", png, incremental));
        EXPECT_EQ(incremental, c.part != 0);
        const std::vector<uint8_t> got = decode(png, c.name);
        const std::vector<uint8_t> expected = toBytes(reference(c.background, {centred(16, 8, kRed)}), c.alpha);
        ASSERT_EQ(got.size(), expected.size());
        int differing = 0;
        for (std::size_t i = 0; i < got.size(); ++i)
            differing += std::abs(got[i] - expected[i]) > 2;
        EXPECT_EQ(differing, 0);
        EXPECT_EQ(Platform::X11Clipboard::Get()->transferCount(), 0u);
    }

    // The BMP file carries the same picture as the in-program bitmap.
    std::vector<uint8_t> bmp;
    std::vector<uint8_t> dib;
    bool incremental = false;
    Platform::X11Clipboard::partBytes = 0;
    ASSERT_TRUE(paste.read("image/bmp", bmp, incremental));
    ASSERT_TRUE(System::Clipboard::getImage(dib));
    ASSERT_EQ(bmp.size(), dib.size() + 14);
    EXPECT_EQ(std::string(bmp.begin(), bmp.begin() + 2), "BM");
    EXPECT_TRUE(std::equal(dib.begin(), dib.end(), bmp.begin() + 14));

    // Unknown targets are refused; the list names the two images.
    std::vector<uint8_t> refused;
    EXPECT_FALSE(paste.read("text/plain", refused, incremental));
    EXPECT_FALSE(paste.read("MULTIPLE", refused, incremental));
    const std::vector<std::string> names = paste.readTargets();
    EXPECT_EQ(names, (std::vector<std::string>{"TARGETS", "TIMESTAMP", "image/png", "image/bmp"}));
}

TEST_F(ClipboardImageX11Test, ARequestorThatStopsReadingIsDropped) {
    ClipboardRequestor stalled;
    ASSERT_TRUE(stalled.connected()) << "needs the private X server";
    addImage(0);
    Platform::X11Clipboard::partBytes = 32;
    Platform::X11Clipboard::transferTimeoutMs = 200;
    copyFrame(true);
    std::vector<uint8_t> part;
    bool incremental = false;
    ASSERT_TRUE(stalled.read("image/png", part, incremental, true));
    ASSERT_TRUE(incremental);
    Platform::X11Clipboard* owner = Platform::X11Clipboard::Get();
    EXPECT_EQ(owner->transferCount(), 1u);
    // Serving the connection never waits on the stalled requestor; past the timeout it is gone.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (owner->transferCount() != 0 && std::chrono::steady_clock::now() < deadline)
        owner->processEvents();
    EXPECT_EQ(owner->transferCount(), 0u);

    // Another requestor still gets the whole image.
    ClipboardRequestor paste;
    std::vector<uint8_t> png;
    ASSERT_TRUE(paste.read("image/png", png, incremental));
    EXPECT_TRUE(incremental);
    EXPECT_GT(png.size(), part.size());
    EXPECT_EQ(png.size() > 8 ? std::string(png.begin() + 1, png.begin() + 4) : "", "PNG");

    // Text copied since takes the image's place; the program no longer serves it.
    Platform::X11Clipboard::partBytes = 0;
    EXPECT_TRUE(owner->ownsSelection());
    paste.takeSelection();
    EXPECT_FALSE(owner->ownsSelection());
    std::vector<uint8_t> dib;
    EXPECT_FALSE(System::Clipboard::getImage(dib));
}

} // namespace
