/*
 * Checks how still images are opened and decoded, by the uncompressed reader alone and through the
 * whole reader list of InputService. Most tests have a picture encoded, alter single header bytes
 * or row orders in memory, write the result to a temporary folder and read it back. The fixture's
 * open() asks the uncompressed reader directly and shows whether it declines a file, while input_
 * shows which reader takes it in the end. Decoded pixels are compared with the generated fixture
 * picture by expectPicture().
 */
#include "plugin/ImageFileReader.h"
#include "plugin/InputService.h"
#include "plugin/WindowsImageReader.h"

#include "core/file/IniFile.h"
#include "media/cache/CacheService.h"
#include "media/image/ImageBuffer.h"
#include "tests/core/FailureText.h"
#include "tests/core/TempFolder.h"
#include "tests/plugin/MediaFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

namespace ImageReaderTests {

using Plugin::ImageFileReader;
using Plugin::InputService;

constexpr int kWidth = 13; // odd, so that 24-bit BMP rows carry padding
constexpr int kHeight = 6;

// True when the image shows the fixture picture; alpha compared only when `alpha` is set.
void expectPicture(const Media::ImageBuffer& image, bool alpha, const std::string& what) {
    // These assertions leave only this helper, not the calling test; they keep the loop below from
    // reading outside an image of the wrong size.
    ASSERT_EQ(image.width, uint32_t(kWidth)) << what;
    ASSERT_EQ(image.height, uint32_t(kHeight)) << what;
    int wrong = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            uint8_t expected[4];
            ::Test::stillPixel(x, y, 0, expected);
            // Rows are located through the pitch, which may be larger than width * 4.
            const uint8_t* got = image.pixels.data() + std::size_t(y) * image.pitch + x * 4;
            // The expected pixel is in blue, green, red, alpha order, so red and blue change
            // places for an RGBA image.
            if (image.format == Media::PixelFormat::R8G8B8A8_UNORM)
                std::swap(expected[0], expected[2]);
            // Counts wrong pixels instead of failing at each one, so a bad image gives a single
            // message.
            wrong += std::memcmp(got, expected, alpha ? 4 : 3) != 0;
        }
    EXPECT_EQ(wrong, 0) << what;
}

// Reverses the stored rows of a 24- or 32-bit image in `bytes` starting at `offset`.
void reverseRows(std::string& bytes, std::size_t offset, std::size_t row, int rows) {
    // Swaps outer pairs inwards: with 6 rows, 0 and 5, 1 and 4, then 2 and 3. A middle row of an
    // odd count stays in place. `row` must include any padding.
    for (int r = 0; r < rows / 2; ++r)
        std::swap_ranges(bytes.begin() + offset + r * row, bytes.begin() + offset + (r + 1) * row,
                         bytes.begin() + offset + (rows - 1 - r) * row);
}

class ImageReaderTest : public ::testing::Test {
protected:
    // The extension lists are rebuilt before a test asks the service for a file.
    void SetUp() override { input_.updateExtTypeList(); }

    // Goes past the service, so no other reader can step in: a null result means that this reader
    // itself declined the file.
    std::shared_ptr<Plugin::InputFile> open(const std::string& name) {
        return ImageFileReader().openFile(folder_ / name, 0);
    }

    ::Test::TempFolder folder_;
    InputService input_{std::make_shared<System::IniFile>()};
};

// A BMP stores its rows bottom-up when the height is positive and top-down when it is negative.
// Negating the height and reversing the rows must therefore leave the picture unchanged.
TEST_F(ImageReaderTest, BmpRowOrdersAndAlpha) {
    ::Test::writeStill(folder_ / "up.bmp", "bmp", AV_PIX_FMT_BGR24, kWidth, kHeight);
    std::string bytes = ::Test::readBytes(folder_ / "up.bmp");
    ASSERT_EQ(bytes.substr(0, 2), "BM");
    // The fixed offsets used below, 22 for the height and 28 for the bit count, hold for this
    // 40-byte header.
    ASSERT_EQ(::Test::getU32(bytes, 14), 40u); // FFmpeg's header is the plain one
    ::Test::putU32(bytes, 22, uint32_t(-kHeight));
    // The field at offset 10 tells where the pixels start. A 24-bit row of 13 pixels takes 39
    // bytes and is padded to a multiple of four: (39 + 3) / 4 * 4 = 40.
    reverseRows(bytes, ::Test::getU32(bytes, 10), (kWidth * 3 + 3) / 4 * 4, kHeight);
    ::Test::writeBytes(folder_ / "down.bmp", bytes);

    ::Test::writeStill(folder_ / "alpha.bmp", "bmp", AV_PIX_FMT_BGRA, kWidth, kHeight);
    bytes = ::Test::readBytes(folder_ / "alpha.bmp");
    ASSERT_EQ(bytes[28], 32);
    const uint32_t offset = ::Test::getU32(bytes, 10);
    // Alpha is the fourth byte of each stored pixel, so the walk starts at offset + 3 and clears
    // only that byte.
    for (std::size_t at = offset + 3; at < bytes.size(); at += 4)
        bytes[at] = 0;
    ::Test::writeBytes(folder_ / "clear.bmp", bytes);
    // Read afresh, because the loop above has cleared the alpha in `bytes`.
    bytes = ::Test::readBytes(folder_ / "alpha.bmp");
    ::Test::putU32(bytes, 22, uint32_t(-kHeight));
    // Rows of 32-bit pixels are multiples of four bytes already and need no padding.
    reverseRows(bytes, offset, kWidth * 4, kHeight);
    ::Test::writeBytes(folder_ / "alphadown.bmp", bytes);

    for (const char* name : {"up.bmp", "down.bmp", "alpha.bmp", "alphadown.bmp"}) {
        auto file = input_.getFile(folder_ / name, 1);
        ASSERT_TRUE(file) << name;
        EXPECT_EQ(file->plugin->name, "Uncompressed Image File Reader");
        EXPECT_EQ(file->videoFrameNum, 1);
        EXPECT_EQ(file->rate, 1u);
        const bool alpha = std::string(name).starts_with("alpha");
        EXPECT_EQ(file->pixelFormat, alpha ? 87 : 88);
        expectPicture(*file->readVideo(0), alpha, name);
        // A still has one frame, and an index far past it must give the same picture.
        expectPicture(*file->readVideo(500), alpha, name);
    }
    auto clear = input_.getFile(folder_ / "clear.bmp", 1)->readVideo(0);
    const auto* pixels = clear->pixels.data();
    // One pixel with a nonzero alpha turns this false. An image whose alpha is zero throughout
    // must stay transparent and not be taken for an opaque one.
    bool transparent = true;
    for (uint32_t y = 0; y < clear->height; ++y)
        for (uint32_t x = 0; x < clear->width; ++x)
            transparent &= pixels[y * clear->pitch + x * 4 + 3] == 0;
    EXPECT_TRUE(transparent);
    EXPECT_EQ(input_.cachedFileCount(), 0u); // stills are never kept open
}

TEST_F(ImageReaderTest, OtherBmpFormsGoToTheImageLibraryReader) {
    ::Test::writeStill(folder_ / "gray.bmp", "bmp", AV_PIX_FMT_PAL8, kWidth, kHeight);
    // A 4 x 2 RLE8 picture: each row two runs of two pixels, then the end of the line and of the file.
    std::string rle("BM\0\0\0\0\0\0\0\0\0\0\0\0", 14);
    System::BitmapInfoHeader info;
    info.width = 4;
    info.height = 2;
    info.bitCount = 8;
    info.compression = 1;
    info.clrUsed = 2;
    rle.append(reinterpret_cast<const char*>(&info), sizeof(info));
    // Two palette entries of four bytes, black and white, as clrUsed says. Pixels then start at 14
    // + 40 + 8 = 62.
    rle.append("\x00\x00\x00\x00\xff\xff\xff\x00", 8);
    ::Test::putU32(rle, 10, uint32_t(rle.size()));
    // Decodes to the indices 0 0 1 1 in the first stored row and 1 1 0 0 in the second.
    rle.append("\x02\x00\x02\x01\x00\x00\x02\x01\x02\x00\x00\x01", 12);
    ::Test::putU32(rle, 2, uint32_t(rle.size()));
    ::Test::writeBytes(folder_ / "rle.bmp", rle);

    for (const char* name : {"gray.bmp", "rle.bmp"}) {
        // The first reader has to decline, or the check of the second one below would prove
        // nothing.
        EXPECT_FALSE(open(name)) << name;
        auto file = input_.getFile(folder_ / name, 1);
        ASSERT_TRUE(file) << name;
        EXPECT_EQ(file->plugin->name, "WIC image file reader");
        EXPECT_EQ(file->pixelFormat, 28);
        EXPECT_TRUE(file->readVideo(0)) << name;
    }
}

TEST_F(ImageReaderTest, TgaRowOrdersColourMapsAndRefusals) {
    ::Test::writeStill(folder_ / "top.tga", "targa", AV_PIX_FMT_BGRA, kWidth, kHeight, {{"rle", "0"}});
    std::string bytes = ::Test::readBytes(folder_ / "top.tga");
    ASSERT_EQ(bytes[2], 2);
    // Bit 0x20 of the descriptor byte marks rows stored from the top; the bottom-up copy below
    // depends on it being set here.
    ASSERT_NE(bytes[17] & 0x20, 0);
    // The pixels follow the 18-byte header and an identification field whose length is in byte 0.
    // The cast keeps a length above 127 from turning negative.
    const std::size_t pixels = 18 + uint8_t(bytes[0]);
    std::string bottom = bytes;
    bottom[17] = char(bottom[17] & ~0x20);
    reverseRows(bottom, pixels, kWidth * 4, kHeight);
    ::Test::writeBytes(folder_ / "bottom.tga", bottom);
    // A colour map that true-colour pixels do not use sits between the header and the pixels.
    std::string mapped = bytes;
    // Byte 1 announces a colour map, byte 5 holds the low part of its entry count and byte 7 the
    // bits per entry.
    mapped[1] = 1;
    mapped[5] = 3; // three entries
    mapped[7] = 24;
    // Three entries of 24 bits make 9 bytes. A reader that did not skip them would show every
    // pixel shifted.
    mapped.insert(pixels, 9, '\x7f');
    ::Test::writeBytes(folder_ / "mapped.tga", mapped);
    ::Test::writeStill(folder_ / "rgb.tga", "targa", AV_PIX_FMT_BGR24, kWidth, kHeight, {{"rle", "0"}});

    for (const char* name : {"top.tga", "bottom.tga", "mapped.tga", "rgb.tga"}) {
        auto file = input_.getFile(folder_ / name, 1);
        ASSERT_TRUE(file) << name;
        const bool alpha = std::string(name) != "rgb.tga";
        EXPECT_EQ(file->pixelFormat, alpha ? 87 : 88);
        auto image = file->readVideo(3);
        expectPicture(*image, alpha, name);
        if (!alpha) {
            // The fourth byte of a picture without alpha is expected to be zero, not 255.
            EXPECT_EQ(image->pixels.data()[3], 0);
        }
    }

    std::string rightToLeft = bytes;
    // Bit 0x10 means that pixels run from right to left.
    rightToLeft[17] = char(rightToLeft[17] | 0x10);
    ::Test::writeBytes(folder_ / "mirrored.tga", rightToLeft);
    // The encoder falls back to raw pixels for a picture that run lengths would not shrink.
    std::string rle = bytes;
    // Only the type byte changes, to run-length true colour; the pixels stay raw, so the refusal
    // has to come from the header.
    rle[2] = 10;
    ::Test::writeBytes(folder_ / "rle.tga", rle);
    for (const char* name : {"mirrored.tga", "rle.tga"}) {
        EXPECT_FALSE(open(name)) << name;
        // No reader in the list takes these files, and openFile() reports that as a failure.
        EXPECT_TRUE(
            ::Test::failureOf([&] { input_.openFile(folder_ / name, 1); }).starts_with("can not open file."))
            << name;
    }
}

TEST_F(ImageReaderTest, BrokenHeadersAreDeclinedAndShortPixelsFailTheRead) {
    ::Test::writeStill(folder_ / "good.bmp", "bmp", AV_PIX_FMT_BGR24, kWidth, kHeight);
    ::Test::writeStill(folder_ / "good.tga", "targa", AV_PIX_FMT_BGR24, kWidth, kHeight, {{"rle", "0"}});
    const std::string bmp = ::Test::readBytes(folder_ / "good.bmp");
    const std::string tga = ::Test::readBytes(folder_ / "good.tga");
    // Each patch gives the file name, the offset, the new value and its size in bytes. Zero sizes,
    // oversized dimensions, other header sizes, bit depths and types must all be declined at
    // opening. INT_MIN is listed because its negation does not fit an int, which matters for a
    // reader that negates top-down heights.
    const ::Test::BytePatch cases[] = {
        {"w0.bmp", 18, 0, 4},     {"wide.bmp", 18, 16385, 4}, {"hmin.bmp", 22, uint32_t(INT_MIN), 4},
        {"h0.bmp", 22, 0, 4},     {"v4.bmp", 14, 108, 4},     {"bits16.bmp", 28, 16, 2},
        {"magic.bmp", 0, 'X', 1}, {"w0.tga", 12, 0, 2},       {"tall.tga", 14, 16385, 2},
        {"bits8.tga", 16, 8, 1},  {"type3.tga", 2, 3, 1},
    };
    for (const auto& c : cases) {
        ::Test::writeBytes(folder_ / c.name,
                           ::Test::patchedCopy(std::string(c.name).ends_with(".bmp") ? bmp : tga, c));
        EXPECT_FALSE(open(c.name)) << c.name;
    }
    ::Test::writeBytes(folder_ / "tiny.bmp", bmp.substr(0, 30));
    // 30 bytes end inside the headers, which need 14 + 40 = 54.
    EXPECT_FALSE(open("tiny.bmp"));
    EXPECT_FALSE(open("absent.bmp"));
    EXPECT_FALSE(open("good.png"));

    // A header that is fine but pixels cut short: the read fails and no buffer grows past the file.
    ::Test::writeStill(folder_ / "good32.bmp", "bmp", AV_PIX_FMT_BGRA, kWidth, kHeight);
    ::Test::writeStill(folder_ / "good32.tga", "targa", AV_PIX_FMT_BGRA, kWidth, kHeight, {{"rle", "0"}});
    for (const char* name : {"cut.bmp", "cut.tga", "cut32.bmp", "cut32.tga"}) {
        // Maps each cut name to its source, for example cut32.tga to good32.tga.
        const std::string good = std::string("good") + (std::string(name).starts_with("cut32") ? "32" : "") +
                                 (std::string(name).ends_with(".bmp") ? ".bmp" : ".tga");
        const std::string source = ::Test::readBytes(folder_ / good);
        ::Test::writeBytes(folder_ / name, source.substr(0, 18 + kWidth * 3 * 2));
        // The file is cut to 18 + 13 * 3 * 2 = 96 bytes. A BMP keeps its 54 header bytes and 42 of
        // the 240 pixel bytes that the 24-bit picture needs, so opening succeeds and only the read
        // can notice.
        auto file = open(name);
        ASSERT_TRUE(file) << name;
        EXPECT_FALSE(::Test::failureOf([&] { file->readVideo(0); }).empty()) << name;
    }
}

} // namespace ImageReaderTests

namespace ImageReaderTests {

// GIFs go to the image library reader: an animation opens as a still of its first frame, the same for
// every frame index; files without a picture, and a screen its bytes cannot fill, do not open.
TEST_F(ImageReaderTest, GifStillsAndRefusals) {
    const std::string folder = TAVRIN2_TEST_GIF_DIR;
    auto file = input_.getFile(folder + "/animation-zero-delays.gif", 1);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->plugin->name, "WIC image file reader");
    EXPECT_EQ(file->videoFrameNum, 1);
    EXPECT_EQ(file->width, 5);
    EXPECT_EQ(file->height, 4);
    const auto first = file->readVideo(0);
    ASSERT_TRUE(first);
    // The corner the first image leaves shows the white background.
    EXPECT_EQ(std::memcmp(first->pixels.data(), "\xff\xff\xff\xff", 4), 0);
    // Goes past the end and back again, so a reader that stepped through the animation would be
    // noticed.
    for (int32_t frame : {2, 500, 1}) {
        const auto image = file->readVideo(frame);
        ASSERT_TRUE(image);
        // Compares row by row, since the pitches may differ and padding bytes carry no meaning.
        for (uint32_t y = 0; y < image->height; ++y)
            EXPECT_EQ(std::memcmp(image->pixels.data() + y * image->pitch,
                                  first->pixels.data() + y * first->pitch, image->width * 4),
                      0)
                << "frame " << frame << " row " << y;
    }
    for (const char* name : {"zero-size.gif", "no-data.gif", "broken-frame.gif", "bomb.gif"}) {
        // Asked directly as well as through the service, so that the refusal is known to be this
        // reader's own.
        EXPECT_FALSE(Plugin::WindowsImageReader().openFile(folder + "/" + name, 0)) << name;
        EXPECT_TRUE(::Test::failureOf([&] {
                        input_.openFile(folder + "/" + name, 1);
                    }).starts_with("can not open file."))
            << name;
    }
}

// The media caches read through the service that is up.
TEST_F(ImageReaderTest, TheCachesReadStillsThroughTheService) {
    ::Test::writeStill(folder_ / "still.bmp", "bmp", AV_PIX_FMT_BGR24, kWidth, kHeight);
    // The fixture's service must be the current source already, without any step by the test to
    // install it.
    ASSERT_EQ(Cache::FileSource::current(), &input_);
    Cache::CacheService caches(Cache::FileSource::current(), std::make_shared<System::IniFile>());
    ASSERT_EQ(caches.getInputService(), &input_);
    auto image = caches.getImageCache().getStillImage(folder_ / "still.bmp");
    ASSERT_TRUE(image);
    expectPicture(*image, false, "still.bmp");
    // A missing file gives an empty image here, whereas openFile() on the service fails.
    EXPECT_FALSE(caches.getImageCache().getStillImage(folder_ / "absent.bmp"));
}

} // namespace ImageReaderTests

namespace ImageReaderTests {

// Fixes the order of the built-in readers, whose priorities count up from 0. The list must match
// exactly, so a plug-in file that loads from the plug-in folder would break this test by adding an
// entry.
TEST_F(ImageReaderTest, BuiltInReadersAndTheirFilterTexts) {
    std::vector<std::string> names;
    for (const auto& reader : input_.getPluginList())
        names.push_back(reader->name + ":" + std::to_string(reader->priority));
    EXPECT_EQ(names, (std::vector<std::string>{"Uncompressed Image File Reader:0", "WIC image file reader:1",
                                               "AVI/AVI2 File Reader:2", "Wave File Reader:3"}));
    using namespace std::string_literals;
    // The s suffix keeps the embedded zeros in the comparison: one ends the description and two
    // end the pattern list. An extension that several readers share, such as bmp, appears once.
    EXPECT_EQ(input_.imageFileFilter(),
              "ImageFile (*.bmp;*.tga;*.png;*.jpg;*.gif)\0*.bmp;*.tga;*.png;*.jpg;*.gif\0\0"s);
    EXPECT_EQ(input_.videoFileFilter(),
              "VideoFile (*.bmp;*.tga;*.png;*.jpg;*.gif;*.avi)\0*.bmp;*.tga;*.png;*.jpg;*.gif;*.avi\0\0"s);
    EXPECT_EQ(input_.audioFileFilter(), "AudioFile (*.avi;*.wav)\0*.avi;*.wav\0\0"s);
    // The WIC reader's own list as an override is no override.
    Plugin::InputPlugin& wic = *input_.getPluginList()[1];
    wic.setExtension("png,jpg,bmp,gif");
    EXPECT_EQ(wic.ext, "");
}

} // namespace ImageReaderTests
