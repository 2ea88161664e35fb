// "画像ファイル" with the real input service, caches and video render worker: PNG, JPEG and BMP files
// written by FFmpeg's encoders drawn through "標準描画", numbered sequences found in temp folders, item
// events and the concurrent scan of one instance.

#include "effect/input/ImageLoad.h"

#include "core/file/File.h"
#include "core/file/IniFile.h"
#include "effect/EffectDefine.h"
#include "effect/output/RenderTarget.h"
#include "plugin/InputService.h"
#include "tests/core/TempFolder.h"
#include "tests/effect/input/InputStackKit.h"
#include "tests/plugin/MediaFixtures.h"
#include "tests/render/RenderWorkerKit.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using RenderKit::Pixel;

// Follows an image file from its path to the composed frame, and a numbered sequence from a frame
// number to a file name. Drawing tests put an input and a video output on a scene object through
// addObject, then compare the render with pixels computed in expected. Sequence tests only ask for
// the current file through fileAt, so their files can hold a single byte. After a path or check
// box is changed, an ItemChanged event makes the input check the file or scan the folder again.
// Name splitting and number parsing are tested without the fixture.
constexpr int kImageWidth = 16;
constexpr int kImageHeight = 8;

class ImageLoadTest : public InputKit::InputStackTest {
protected:
    std::shared_ptr<Effect::ImageLoad> makeInput() {
        return std::dynamic_pointer_cast<Effect::ImageLoad>(
            Effect::EffectService::Get()->findEffect(Effect::ImageLoad::kName).createEffect());
    }
    // The object covers frames start to start + 100 on layer 0. The input goes in before the
    // output effect, which draws what the input gives.
    std::shared_ptr<Effect::ImageLoad> addObject(const std::string& path, int32_t start = 0) {
        auto object = scene_->createEmptyObject(0, start, start + 100);
        auto input = makeInput();
        input->file.setFilePath(path);
        object->effects.push_back(input);
        object->effects.push_back(
            Effect::EffectService::Get()->findEffect(Effect::VideoOutput::kName).createEffect());
        scene_->updateLayerObjectList();
        return input;
    }
    // The file a context at `frame` of an object over frames 0 .. 100 shows (objects are made on the
    // main thread: threads pass one made before).
    static std::string fileAt(Effect::ImageLoad& input, int32_t frame,
                              std::shared_ptr<Edit::Object> object = nullptr) {
        Render::RenderVideoTarget target;
        if (!object) {
            object = std::make_shared<Edit::Object>(Effect::EffectService::Get());
            object->end = 100;
        }
        target.object = object;
        target.frame = frame;
        target.time = frame;
        return System::FileName::getBaseName(input.currentFile(target)) + "." +
               System::FileName::getExtension(input.currentFile(target));
    }

    // The frame as drawn from straight BGRA pixels, premultiplied and composed over the blue background
    // at the centre.
    static std::vector<Pixel> expected(const std::vector<std::array<uint8_t, 4>>& bgra) {
        std::vector<Pixel> frame(RenderKit::kWidth * RenderKit::kHeight, RenderKit::kBlue);
        // The picture is centred by halving the space left over on each axis.
        const int left = (RenderKit::kWidth - kImageWidth) / 2, top = (RenderKit::kHeight - kImageHeight) / 2;
        for (int y = 0; y < kImageHeight; ++y)
            for (int x = 0; x < kImageWidth; ++x) {
                const auto& p = bgra[y * kImageWidth + x];
                const float a = p[3] / 255.0f;
                Pixel& out = frame[(top + y) * RenderKit::kWidth + left + x];
                // The source is BGRA and the frame RGBA, so p[2] becomes red. The uncovered share
                // 1 - a is added to blue alone because the background is pure blue. With alpha 51,
                // a is 0.2, and a blue byte of 100 gives 100 / 255 * 0.2 + 0.8, about 0.88.
                out = {p[2] / 255.0f * a, p[1] / 255.0f * a, p[0] / 255.0f * a + (1 - a), 1};
            }
        return frame;
    }
    // The fixture picture, alpha kept or made opaque.
    static std::vector<std::array<uint8_t, 4>> picture(bool alpha) {
        std::vector<std::array<uint8_t, 4>> pixels(kImageWidth * kImageHeight);
        for (int y = 0; y < kImageHeight; ++y)
            for (int x = 0; x < kImageWidth; ++x) {
                ::Test::stillPixel(x, y, 0, pixels[y * kImageWidth + x].data());
                // The BMP is written from a format with no alpha channel, so its pixels have to be
                // expected as opaque.
                if (!alpha)
                    pixels[y * kImageWidth + x][3] = 255;
            }
        return pixels;
    }
    // What the input service decodes from the file, as straight BGRA.
    static std::vector<std::array<uint8_t, 4>> decoded(const std::string& path) {
        auto file = Plugin::InputService::Get()->getFile(path, 1);
        EXPECT_TRUE(file);
        std::vector<std::array<uint8_t, 4>> pixels(kImageWidth * kImageHeight);
        // An ASSERT cannot be used in a function that returns a value, so a failed open is
        // recorded above and zeroed pixels are returned instead of reading through a null file.
        if (!file)
            return pixels;
        auto image = file->readVideo(0);
        EXPECT_EQ(image->width, uint32_t(kImageWidth));
        for (int y = 0; y < kImageHeight; ++y)
            for (int x = 0; x < kImageWidth; ++x) {
                // Rows are stepped by the image's pitch, which may exceed the 64 bytes that 16
                // pixels fill. Pixel (3, 2) starts at 2 * pitch + 12.
                const uint8_t* p = image->pixels.data() + std::size_t(y) * image->pitch + x * 4;
                pixels[y * kImageWidth + x] = {p[0], p[1], p[2], p[3]};
                // RGBA images have red and blue swapped so that callers get BGRA whichever format
                // the reader chose.
                if (image->format == Media::PixelFormat::R8G8B8A8_UNORM)
                    std::swap(pixels[y * kImageWidth + x][0], pixels[y * kImageWidth + x][2]);
            }
        return pixels;
    }

    ::Test::TempFolder folder_;
};

TEST_F(ImageLoadTest, TheFirstFrameFromRealFilesMatchesTheDecodedPixels) {
    const std::string png = folder_ / "still.png", bmp = folder_ / "still.bmp", jpeg = folder_ / "still.jpg";
    ::Test::writeStill(png, "png", AV_PIX_FMT_RGBA, kImageWidth, kImageHeight);
    ::Test::writeStill(bmp, "bmp", AV_PIX_FMT_BGR24, kImageWidth, kImageHeight);
    // A single MJPEG frame is a complete JPEG image, so its bytes can be written to a file
    // unchanged.
    const ::Test::EncodedVideo encoded =
        ::Test::encodeVideo("mjpeg", AV_PIX_FMT_YUVJ420P, 0, 24, kImageWidth, kImageHeight, 1);
    ::Test::writeBytes(jpeg, std::string_view(reinterpret_cast<const char*>(encoded.frames[0].data()),
                                              encoded.frames[0].size()));
    // PNG and BMP keep the fixture's pixels exactly and are compared with it. JPEG is lossy, so
    // its expected pixels come from the input service, and that case checks the drawing rather
    // than the decoding.
    const struct {
        const char* name;
        std::string path;
        std::vector<std::array<uint8_t, 4>> pixels;
    } cases[] = {
        {"image-input-png", png, picture(true)},
        {"image-input-bmp", bmp, picture(false)},
        {"image-input-jpeg", jpeg, decoded(jpeg)},
    };
    int32_t start = 0;
    for (const auto& c : cases) {
        addObject(c.path, start);
        // Saved as a PNG for a person to look at.
        expectFrame(render(start), expected(c.pixels), c.name);
        // Objects last 100 frames, so starts of 0, 200 and 400 never overlap and each render shows
        // one picture.
        start += 200;
    }
}

TEST_F(ImageLoadTest, AFileNoReaderOpensIsClearedAndAStillIsSharedNotCopied) {
    const std::string text = folder_ / "notes.txt", png = folder_ / "a.png";
    ::Test::writeBytes(text, "not an image");
    ::Test::writeStill(png, "png", AV_PIX_FMT_RGBA, kImageWidth, kImageHeight);
    auto input = makeInput();
    // The picker offers the types the running input service reads; every instance shares the text.
    const std::string& types = Plugin::InputService::Get()->imageFileFilter();
    EXPECT_EQ(std::string_view(input->file.filter), std::string_view(types.c_str()));
    EXPECT_NE(std::string_view(input->file.filter).find("*.png"), std::string_view::npos);
    // The filters are C strings and are compared by address here, so equal text held in two places
    // would fail.
    EXPECT_EQ(makeInput()->file.filter, input->file.filter);
    input->file.setFilePath(text);
    Effect::EffectEvent changed{Effect::EffectEvent::ItemChanged};
    // The event refers to the item, not to its path, so the same event serves again after the path
    // is replaced below.
    changed.payload = static_cast<Effect::EffectItem*>(&input->file);
    EXPECT_FALSE(input->itemEvent(changed));
    // A refused file leaves an empty path, and the display name falls back to that of the effect.
    EXPECT_EQ(input->file.path, "");
    EXPECT_EQ(input->getDisplayName(), "画像ファイル");

    input->file.setFilePath(png);
    EXPECT_TRUE(input->itemEvent(changed));
    EXPECT_EQ(input->getDisplayName(), "a.png");
    // The text is matched exactly, including the space before the second line break.
    EXPECT_EQ(input->infoText(), png + "\nImage: 16 x 8 \nPlugin: " +
                                     Plugin::InputService::Get()->getFile(png, 1)->plugin->name);
    // Hovering the file's control shows the same text in the shared tooltip.
    struct Window : Effect::SettingWindowAccess {
        Component::EffectItemBaseControl* findItemControl(Component::EffectSetting&,
                                                          const Effect::EffectItem&) override {
            return nullptr;
        }
        void sendItemEvent(Component::EffectItemBaseControl&) override {}
        void showToolTipAtCursor(const std::string& text) override { shown = text; }
        std::string shown;
    } window;
    Effect::setSettingWindowAccess(&window);
    EXPECT_TRUE(input->itemEvent(Effect::EffectEvent{Effect::EffectEvent::ItemControl}));
    EXPECT_EQ(window.shown, input->infoText());
    // The registered window is a local variable, so it must be unregistered before the test
    // returns or a dangling pointer would remain.
    Effect::setSettingWindowAccess(nullptr);
    EXPECT_TRUE(input->canDropFile(nullptr, "/x/logo.PNG"));
    EXPECT_FALSE(input->canDropFile(nullptr, "/x/notes.txt"));

    Render::RenderVideoTarget target;
    auto first = input->inputVideo(target);
    ASSERT_TRUE(first);
    // The same pointer must come back, which shows that the second call made no new image.
    EXPECT_EQ(first, input->inputVideo(target));
}

TEST_F(ImageLoadTest, SequenceMembersFollowTheFrameOrTheShownNumber) {
    // Members 5 to 12 exist but 7 will be the chosen file, so the tests can tell the start of the
    // folder's run from the start of the sequence.
    for (int n = 5; n <= 12; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "shot%04d.png", n);
        ::Test::writeBytes(folder_ / name, "x");
    }
    ::Test::writeBytes(folder_ / "shot99999999999.png", "x"); // beyond the integer range: skipped
    ::Test::writeBytes(folder_ / "shot0020.jpg", "x");        // another extension
    auto input = makeInput();
    input->file.setFilePath(folder_ / "shot0007.png");
    EXPECT_EQ(fileAt(*input, 0), "shot0007.png"); // off: the plain file
    input->sequenceCheck.value = true;
    Effect::EffectEvent changed{Effect::EffectEvent::ItemChanged};
    changed.payload = static_cast<Effect::EffectItem*>(&input->sequenceCheck);
    EXPECT_TRUE(input->itemEvent(changed));
    // The sequence begins at the chosen file, so 5 and 6 are left out. It ends at 12 because
    // number 20 has another extension.
    EXPECT_EQ(input->sequence()->first, 7);
    EXPECT_EQ(input->sequence()->last, 12);
    // Frame numbers are matched to file numbers, not counted from the first member: frame 9 shows
    // 9. Frame 0 is raised to 7 and frame 30 lowered to 12.
    const std::pair<int32_t, const char*> frames[] = {
        {0, "shot0007.png"}, {9, "shot0009.png"}, {30, "shot0012.png"}};
    for (const auto& [frame, name] : frames)
        EXPECT_EQ(fileAt(*input, frame), name) << frame;

    // A gap shows the nearest lower member, once the folder is scanned again.
    std::filesystem::remove(folder_ / "shot0010.png");
    // The deleted file is still named because lookups use the stored scan and do not go back to
    // the disk.
    EXPECT_EQ(fileAt(*input, 10), "shot0010.png");
    input->itemEvent(changed);
    EXPECT_EQ(fileAt(*input, 10), "shot0009.png");

    // A fixed "表示番号" other than 0 overrides the frame.
    input->number.setValue(11, 0);
    // Frame 0 alone would give member 7, so 11 can only come from the number item.
    EXPECT_EQ(fileAt(*input, 0), "shot0011.png");
    input->number.setValue(3, 0); // below the chosen file: clamped to it
    EXPECT_EQ(fileAt(*input, 0), "shot0007.png");
    // Animated, even from 0 to 0, it overrides the frame too.
    Edit::Object object(Effect::EffectService::Get());
    object.end = 100;
    input->number.changeMovement(Effect::EffectService::Get()->findMovement("直線移動").movement.get(),
                                 object);
    // Both ends of the movement are set to 0, the value that means "follow the frame" when it is
    // fixed.
    input->number.setValue(0, 0);
    input->number.setValue(0, 1);
    // Following frame 9 would show shot0009. The animated 0 is used as a number and raised to the
    // first member, 7.
    EXPECT_EQ(fileAt(*input, 9), "shot0007.png");
    // The movement is removed so that the fixed 0 set below lets the frame decide again.
    input->number.changeMovement(nullptr, object);

    // Digits as written: img01 and img1 are both 1, the one listed first wins.
    ::Test::writeBytes(folder_ / "img01.png", "x");
    ::Test::writeBytes(folder_ / "img1.png", "x");
    ::Test::writeBytes(folder_ / "photo.png", "x");
    input->number.setValue(0, 0);
    input->file.setFilePath(folder_ / "img1.png");
    // The event still names the check box, yet it also brings the scan up to date with the newly
    // chosen path.
    input->itemEvent(changed);
    EXPECT_EQ(fileAt(*input, 0), "img01.png");
    input->file.setFilePath(folder_ / "photo.png");
    input->itemEvent(changed);
    // A name without digits before its extension forms no sequence, so the chosen file is shown at
    // every frame, here 5.
    EXPECT_EQ(fileAt(*input, 5), "photo.png");
}

TEST(SequenceNameTest, SplitsAsThePatternWould) {
    // A prefix of at least one character must come before the digits: "123.png" gives up its 1,
    // and "1.png" has nothing left to split. The digits must stand right before a single,
    // non-empty extension, which rules out "b7." and "b7.tar.gz".
    const struct {
        const char* path;
        const char* prefix; // null: no match
        const char* digits;
        const char* suffix;
    } cases[] = {
        {"/a/shot0007.png", "/a/shot", "0007", ".png"},
        {"123.png", "1", "23", ".png"},
        {"1.png", nullptr, nullptr, nullptr},
        {"/a/photo.png", nullptr, nullptr, nullptr},
        {"/a/b7.", nullptr, nullptr, nullptr},
        {"/a/b7.tar.gz", nullptr, nullptr, nullptr},
        {"/a/x12.png", "/a/x", "12", ".png"},
        {"/a\n/x12.png", nullptr, nullptr, nullptr},
        {"x99999999999.png", "x", "99999999999", ".png"},
    };
    for (const auto& c : cases) {
        auto split = Effect::splitSequenceName(c.path);
        // Stops at the first row that disagrees on whether there is a match, so the null columns
        // are never compared with a result.
        ASSERT_EQ(split.has_value(), c.prefix != nullptr) << c.path;
        if (split) {
            EXPECT_EQ(split->prefix, c.prefix);
            EXPECT_EQ(split->digits, c.digits);
            EXPECT_EQ(split->suffix, c.suffix);
        }
    }
    // Splitting accepts a run of digits of this length, as the last row above shows. The range is
    // checked only here, where 2147483647 is the largest value a signed 32-bit integer holds.
    EXPECT_FALSE(Effect::parseSequenceNumber("99999999999"));
    EXPECT_EQ(Effect::parseSequenceNumber("2147483647"), 2147483647);
    EXPECT_FALSE(Effect::parseSequenceNumber("2147483648"));
}

// The frame thread's pre-input and the object thread's input run at once on one instance in
// sub-renders: both see one whole scan.
TEST_F(ImageLoadTest, ConcurrentLookupsShareOneScan) {
    for (int n = 1; n <= 9; ++n)
        ::Test::writeBytes(folder_ / ("f" + std::to_string(n) + ".png"), "x");
    auto input = makeInput();
    input->file.setFilePath(folder_ / "f1.png");
    // No item event is sent and no file is looked up before the threads start, so their first
    // lookups meet an input that has not yet been asked for a member.
    input->sequenceCheck.value = true;
    auto object = std::make_shared<Edit::Object>(Effect::EffectService::Get());
    object->end = 100;
    // Threads only count mismatches in an atomic, and the total is checked once they have all been
    // joined.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // The offset t makes the threads ask for different frames at the same moment. Frames
            // run from 0 to 8, and 0 is raised to member 1: t = 3 with i = 5 expects f8.png, with
            // i = 6 f1.png.
            for (int i = 0; i < 200; ++i)
                if (fileAt(*input, (t + i) % 9, object) !=
                    "f" + std::to_string(std::max((t + i) % 9, 1)) + ".png")
                    ++wrong;
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, 0);
}

} // namespace
