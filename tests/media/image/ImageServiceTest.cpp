// Image files: PNG and JPEG written and read back, GIF, TIFF, WebP and BMP made by FFmpeg's encoders
// decoded, the first frame of an animation, the "can load" answer, and bad files (unknown, truncated,
// corrupt, huge) refused with a clear failure; the PNG resources the program carries. Files of other
// writers: 16-bit PNGs through libpng, CMYK and YCCK JPEGs through libjpeg, lossy WebP through libwebp.

#include "media/image/ImageService.h"

#include "media/draw/RenderTarget.h"
#include "media/image/ImageBuffer.h"
#include "tests/core/FailureText.h"

#include <gtest/gtest.h>
#include <png.h>
// jpeglib.h needs the standard types before it.
#include <cstdio>
#include <jpeglib.h>
#include <webp/decode.h>
#include <webp/encode.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace ImageServiceTests {

namespace fs = std::filesystem;
using Media::ImageService;

// The picture formula depends on these sizes. Red is x * 19 and stays below 256 up to a width of
// 14 (13 * 19 = 247), green is y * 36 and does so up to a height of 8 (7 * 36 = 252). A larger
// picture would wrap and lose the smooth ramps that the lossy comparisons need. A tight row of
// four-byte pixels is 52 bytes.
constexpr uint32_t kWidth = 13;
constexpr uint32_t kHeight = 7;

// Straight RGBA of the test picture; frame 1 is another picture.
void pictureAt(uint32_t x, uint32_t y, int frame, uint8_t rgba[4]) {
    // Red runs up in frame 0 and down in frame 1, so decoding the wrong frame shows. At x = 12
    // frame 0 has 228 and frame 1 has 27.
    rgba[0] = uint8_t(frame == 0 ? x * 19 : 255 - x * 19);
    rgba[1] = uint8_t(y * 36);
    // Blue wraps inside the picture: at y = 6 it is 240 for x = 8 but 270 & 0xFF = 14 for x = 9.
    // Such jumps don't survive lossy coding or coarse palettes, which is why those comparisons
    // leave blue out.
    rgba[2] = uint8_t((x * y * 5) & 0xFF);
    // Three vertical bands: columns 0 to 3 are fully transparent, 4 to 7 half transparent and 8 to
    // 12 opaque. The checks of opaque formats start at column 8 because of this.
    rgba[3] = uint8_t(x < 4 ? 0 : x < 8 ? 128 : 255);
}

// The CRC of a PNG chunk (type and data).
uint32_t crc32(const uint8_t* bytes, std::size_t size) {
    // The checksum starts with all bits set and is inverted at the end, as PNG defines it. Without
    // either step the patched headers below would fail their CRC check and the size checks would
    // not be reached.
    uint32_t crc = 0xFFFFFFFF;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= bytes[i];
        // Works bit by bit from the low end, with the polynomial in reflected form. No table is
        // needed, since the tests feed it just 17 bytes at a time.
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 1 ? 0xEDB88320 ^ (crc >> 1) : crc >> 1;
    }
    return ~crc;
}

using ::Test::failureOf;

// Packets of FFmpeg's image encoder `name` for the frames, one after another.
std::vector<uint8_t> encode(const char* name, AVPixelFormat format, int frames) {
    const AVCodec* encoder = avcodec_find_encoder_by_name(name);
    // A missing encoder throws here, which fails the test with the encoder's name instead of
    // crashing on a null pointer in the calls below.
    if (encoder == nullptr)
        throw std::runtime_error(std::string("no encoder ") + name);
    AVCodecContext* context = avcodec_alloc_context3(encoder);
    context->width = kWidth;
    context->height = kHeight;
    context->pix_fmt = format;
    // The encoder has to know its time base before it is opened, even for a still. Frame numbers
    // serve as timestamps, so animation frames lie a tenth of a second apart.
    context->time_base = {1, 10};
    // The WebP case is compared with tolerance 0, so its encoder must be switched to lossless. The
    // option belongs to the encoder's private data and has to be set before avcodec_open2.
    if (std::strcmp(name, "libwebp") == 0)
        av_opt_set_int(context->priv_data, "lossless", 1, 0);
    if (avcodec_open2(context, encoder, nullptr) < 0)
        throw std::runtime_error(std::string("cannot open ") + name);
    AVFrame* frame = av_frame_alloc();
    frame->width = kWidth;
    frame->height = kHeight;
    frame->format = format;
    av_frame_get_buffer(frame, 0);
    // Source and target have the same size, so the scaler just converts from RGBA to the encoder's
    // pixel format; point sampling avoids mixing neighbouring pixels.
    SwsContext* scale = sws_getContext(kWidth, kHeight, AV_PIX_FMT_RGBA, kWidth, kHeight, format, SWS_POINT,
                                       nullptr, nullptr, nullptr);
    std::vector<uint8_t> rgba(kWidth * kHeight * 4), bytes;
    AVPacket* packet = av_packet_alloc();
    auto drain = [&] {
        // A negative result means that the encoder wants more input or has reached its end; both
        // stop the loop. Packets are appended in order, so the result is one continuous file
        // image, and each packet is released before the next is received.
        while (avcodec_receive_packet(context, packet) >= 0) {
            bytes.insert(bytes.end(), packet->data, packet->data + packet->size);
            av_packet_unref(packet);
        }
    };
    for (int f = 0; f < frames; ++f) {
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x)
                pictureAt(x, y, f, &rgba[(y * kWidth + x) * 4]);
        // The encoder may still hold a reference to the buffer of the frame sent before. This call
        // gives the frame a buffer of its own in that case, so that writing picture f doesn't
        // alter the one already handed over.
        av_frame_make_writable(frame);
        const uint8_t* planes[1] = {rgba.data()};
        const int strides[1] = {int(kWidth * 4)};
        sws_scale(scale, planes, strides, 0, kHeight, frame->data, frame->linesize);
        frame->pts = f;
        avcodec_send_frame(context, frame);
        drain();
    }
    // A null frame marks the end of the input. The encoder then releases packets it held back, and
    // the second drain collects them; leaving it out could lose the last frame.
    avcodec_send_frame(context, nullptr);
    drain();
    av_packet_free(&packet);
    sws_freeContext(scale);
    av_frame_free(&frame);
    avcodec_free_context(&context);
    return bytes;
}

class ImageServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the pattern must be a writable array and
        // not a string literal. Every test gets a new folder, which lets tests count its entries
        // and reuse file names without meeting files of other tests.
        char pattern[] = "/tmp/tavrin2-images-XXXXXX";
        folder_ = mkdtemp(pattern);
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) {
        // The stream below is a temporary that ends with its statement. The file is therefore
        // flushed and closed before the path is returned and a loader opens it. An existing file
        // of the same name is replaced, which the loops over cases rely on.
        const std::string path = (folder_ / name).string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }
    static std::vector<uint8_t> read(const std::string& path) {
        // A file that cannot be opened gives an empty vector and no exception, so callers notice
        // it by the size or content.
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }

    // The test picture as B G R A rows, premultiplied or straight, with a padded pitch.
    static std::vector<uint8_t> bgra(bool premultiplied, uint32_t pitch) {
        // Bytes between the end of a row and the pitch keep the value 0xEE. A reader that ignores
        // the pitch takes them for pixels and the comparison fails.
        std::vector<uint8_t> pixels(pitch * kHeight, 0xEE);
        for (uint32_t y = 0; y < kHeight; ++y) {
            for (uint32_t x = 0; x < kWidth; ++x) {
                uint8_t p[4];
                pictureAt(x, y, 0, p);
                uint8_t* out = &pixels[y * pitch + x * 4];
                // Index 2 - c swaps red and blue and leaves green in the middle. Premultiplying
                // rounds to nearest: red 95 at alpha 128 gives (12160 + 127) / 255 = 48. Going
                // back yields 48 * 255 / 128 = 95.6, so one step of error is normal.
                for (int c = 0; c < 3; ++c)
                    out[2 - c] = premultiplied ? uint8_t((p[c] * p[3] + 127) / 255) : p[c];
                out[3] = p[3];
            }
        }
        return pixels;
    }

    // Every pixel within `tolerance` of the test picture; alpha compared when `alpha`. Lossy formats
    // compare the two smooth channels only.
    static void expectPicture(const Media::ImageBuffer& image, int tolerance, bool alpha,
                              bool lossy = false) {
        // The ASSERT macros return from this helper and not from the calling test, so a mismatch
        // stops the pixel loop here while the test itself goes on. The size checks come first
        // because the loop below indexes the pixels by the expected size.
        ASSERT_EQ(image.format, Media::PixelFormat::R8G8B8A8_UNORM);
        ASSERT_EQ(image.width, kWidth);
        ASSERT_EQ(image.height, kHeight);
        for (uint32_t y = 0; y < kHeight; ++y) {
            for (uint32_t x = 0; x < kWidth; ++x) {
                uint8_t want[4];
                pictureAt(x, y, 0, want);
                const uint8_t* got = image.pixels.data() + y * image.pitch + x * 4;
                // Alpha must match exactly, whatever the tolerance. Without an alpha channel the
                // loader has to fill in 255, even where the source picture was transparent.
                if (alpha)
                    ASSERT_EQ(got[3], want[3]) << x << ", " << y;
                else
                    ASSERT_EQ(got[3], 255) << x << ", " << y;
                // A fully transparent pixel has no recoverable colour: premultiplying turns it
                // into zeros, and a lossless WebP encoder may change it too. Its alpha was already
                // checked above.
                if (alpha && want[3] == 0)
                    continue;
                // Half-transparent pixels get twice the tolerance, because dividing by alpha 128
                // roughly doubles a rounding error made in the premultiplied value. With tolerance
                // 1 that allows a difference of 2 there and 1 on opaque pixels.
                for (int c = 0; c < (lossy ? 2 : 3); ++c)
                    ASSERT_NEAR(got[c], want[c], tolerance * (alpha && want[3] < 255 ? 2 : 1) + 0.0)
                        << x << ", " << y << " channel " << c;
            }
        }
    }

    fs::path folder_;
};

TEST_F(ImageServiceTest, PngKeepsStraightAndPremultipliedAlphaAndOpaqueIgnoresX) {
    // 52 bytes of pixels plus 12 of padding make a pitch of 64, so a save that steps by width * 4
    // would read the rows shifted.
    const uint32_t pitch = kWidth * 4 + 12;
    struct Case {
        Media::ImageSourceFormat source;
        bool premultiplied;
        bool alpha;
        int tolerance;
    };
    // Straight alpha and opaque colour must come back unchanged. Premultiplied input is stored as
    // straight alpha in a PNG and loses a little in the division, hence its tolerance of 1. All
    // three cases save over the same file name, so replacing an existing file is exercised as
    // well.
    for (Case c : {Case{Media::ImageSourceFormat::Bgra32, false, true, 0},
                   Case{Media::ImageSourceFormat::Pbgra32, true, true, 1},
                   Case{Media::ImageSourceFormat::Bgr32, false, false, 0}}) {
        SCOPED_TRACE(int(c.source));
        const std::string path = (folder_ / "picture.png").string();
        const std::vector<uint8_t> pixels = bgra(c.premultiplied, pitch);
        ImageService::saveToFile(path, pixels.data(), kWidth, kHeight, pitch, c.source,
                                 Media::ImageContainer::Png);
        // The temporary file of the save is gone.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
        std::shared_ptr<Media::ImageBuffer> image = ImageService::loadFromFile(path);
        if (c.alpha) {
            expectPicture(*image, c.tolerance, true);
        } else {
            // The X bytes are dropped: every pixel opaque with the stored colour.
            ASSERT_EQ(image->width, kWidth);
            // The fourth byte of the input still holds the picture's alpha of 0, 128 or 255. If
            // the save treated it as alpha, the first eight columns would not come back opaque.
            for (uint32_t y = 0; y < kHeight; ++y)
                for (uint32_t x = 0; x < kWidth; ++x) {
                    const uint8_t* got = image->pixels.data() + y * image->pitch + x * 4;
                    const uint8_t* in = &pixels[y * pitch + x * 4];
                    ASSERT_EQ(got[0], in[2]);
                    ASSERT_EQ(got[2], in[0]);
                    ASSERT_EQ(got[3], 255);
                }
        }
    }
}

TEST_F(ImageServiceTest, JpegQualityShowsInTheSizeAndThePictureSurvives) {
    const uint32_t pitch = kWidth * 4;
    std::vector<uint8_t> pixels = bgra(false, pitch);
    // Stepping by four from index 3 hits the fourth byte of each pixel, which works because this
    // pitch has no padding.
    for (uint32_t i = 3; i < pixels.size(); i += 4)
        pixels[i] = 255;
    std::vector<std::size_t> sizes;
    for (float quality : {0.1f, 1.0f}) {
        const std::string path = (folder_ / (quality < 0.5f ? "low.jpg" : "high.jpg")).string();
        // The option is a named quality from 0 to 1 passed by pointer, and it lives until the save
        // returns.
        const Media::ImageEncoderOption option{"ImageQuality", quality};
        ImageService::saveToFile(path, pixels.data(), kWidth, kHeight, pitch, Media::ImageSourceFormat::Bgr32,
                                 Media::ImageContainer::Jpeg, &option);
        sizes.push_back(read(path).size());
        // canLoadFile fills these three values from the file. The format it reports is the one
        // expectPicture demands of the decoded image, so the cheap check and the full load have to
        // agree.
        uint32_t format = 0, width = 0, height = 0;
        ASSERT_TRUE(ImageService::canLoadFile(path, format, width, height));
        EXPECT_EQ(format, Media::PixelFormat::R8G8B8A8_UNORM);
        EXPECT_EQ(width, kWidth);
        EXPECT_EQ(height, kHeight);
        // The picture is compared at full quality alone, with a tolerance of 24 on red and green.
        // At quality 0.1 the test asks just for a readable file with the right header.
        if (quality == 1.0f)
            expectPicture(*ImageService::loadFromFile(path), 24, false, true);
    }
    // Sizes were pushed in the order of the qualities, so index 0 is the low one. If the option
    // were ignored, both files would be equal and this would fail.
    EXPECT_LT(sizes[0], sizes[1]);
    // The JPEG writer of images goes the same way.
    auto image = std::make_shared<Media::ImageBuffer>(Media::PixelFormat::B8G8R8X8_UNORM, kWidth, kHeight);
    image->saveToJpegFile((folder_ / "image.jpg").string(), 90);
    EXPECT_EQ(ImageService::loadFromFile((folder_ / "image.jpg").string())->width, kWidth);
}

// FFmpeg's image decoders read the other still formats; an animation gives its first frame.
TEST_F(ImageServiceTest, OtherStillFormatsDecodeTheirFirstFrame) {
    struct Case {
        const char* name;
        const char* encoder;
        AVPixelFormat format;
        int frames;
        bool alpha;
        int tolerance;
    };
    // The tolerance follows from the pixel format. RGB8 has three bits for red and green, so
    // neighbouring levels lie about 36 apart and 40 covers the rounding. The GIF has two frames
    // whose reds differ by more than that: at x = 12 it is 228 against 27. The other three are
    // lossless and must match exactly.
    const Case cases[] = {
        {"tiff", "tiff", AV_PIX_FMT_RGBA, 1, true, 0},
        {"webp", "libwebp", AV_PIX_FMT_RGB32, 1, true, 0},
        {"bmp", "bmp", AV_PIX_FMT_BGR24, 1, false, 0},
        {"gif", "gif", AV_PIX_FMT_RGB8, 2, false, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file name has no extension, so the format has to be recognised from the bytes.
        const std::string path = write(c.name, encode(c.encoder, c.format, c.frames));
        std::shared_ptr<Media::ImageBuffer> image = ImageService::loadFromFile(path);
        ASSERT_TRUE(image);
        if (c.alpha) {
            expectPicture(*image, c.tolerance, true);
            continue;
        }
        // Opaque formats: the colour of the opaque part of the picture.
        ASSERT_EQ(image->width, kWidth);
        // Columns 8 to 12 are the ones with alpha 255 in the source. In the GIF case blue is
        // skipped as well, since RGB8 keeps just two bits of it and its levels lie 85 apart.
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 8; x < kWidth; ++x) {
                uint8_t want[4];
                pictureAt(x, y, 0, want);
                const uint8_t* got = image->pixels.data() + y * image->pitch + x * 4;
                for (int ch = 0; ch < (c.tolerance > 0 ? 2 : 3); ++ch)
                    ASSERT_NEAR(got[ch], want[ch], c.tolerance) << x << ", " << y;
                ASSERT_EQ(got[3], 255);
            }
    }
}

TEST_F(ImageServiceTest, BadFilesFailClearlyAndCannotBeLoaded) {
    const uint32_t pitch = kWidth * 4;
    const std::vector<uint8_t> pixels = bgra(false, pitch);
    const std::string pngPath = (folder_ / "good.png").string();
    const std::string jpegPath = (folder_ / "good.jpg").string();
    ImageService::saveToFile(pngPath, pixels.data(), kWidth, kHeight, pitch, Media::ImageSourceFormat::Bgra32,
                             Media::ImageContainer::Png);
    ImageService::saveToFile(jpegPath, pixels.data(), kWidth, kHeight, pitch, Media::ImageSourceFormat::Bgr32,
                             Media::ImageContainer::Jpeg);
    // The bad files are made from files that the service itself has just written, so each differs
    // from a good one by the damage alone.
    const std::vector<uint8_t> png = read(pngPath), jpeg = read(jpegPath);
    std::vector<uint8_t> corruptPng = png;
    corruptPng[40] ^= 0xFF; // inside IHDR or IDAT: a CRC no longer matches
    // A header claiming 60000 x 60000 pixels.
    std::vector<uint8_t> hugePng = png;
    // Big-endian 0x0000EA60 is 60000. Width stands at byte 16 and height at byte 20, after the
    // 8-byte signature and the chunk's length and type. Decoded at four bytes a pixel this would
    // take 14.4 GB.
    const uint8_t side[4] = {0x00, 0x00, 0xEA, 0x60};
    std::memcpy(&hugePng[16], side, 4);
    std::memcpy(&hugePng[20], side, 4);
    // The CRC covers the chunk's type and its 13 data bytes, 17 bytes from offset 12, and is
    // stored big-endian at offset 29. Without the new CRC the file would be refused as corrupt and
    // the size check would go untested.
    const uint32_t crc = crc32(&hugePng[12], 17);
    for (int i = 0; i < 4; ++i)
        hugePng[29 + i] = uint8_t(crc >> (24 - 8 * i));
    // The last 12 bytes are the end marker and 10 bytes of picture data. Putting the marker FF D9
    // back gives a file that ends properly but has too little data, which libjpeg on its own
    // reports just as a warning.
    std::vector<uint8_t> cutAtMarker(jpeg.begin(), jpeg.end() - 12);
    cutAtMarker.insert(cutAtMarker.end(), {0xFF, 0xD9});
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* text; // part of the failure
    };
    const Case cases[] = {
        {"empty", {}, "image format not supported."},
        {"text", {'h', 'e', 'l', 'l', 'o'}, "image format not supported."},
        {"truncated png", std::vector<uint8_t>(png.begin(), png.begin() + long(png.size() / 2)), "png_image"},
        {"corrupt png", corruptPng, "png_image"},
        {"truncated jpeg", std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + long(jpeg.size() / 2)),
         "jpeg_read"},
        // Found by fuzzing: picture data stopped by a marker would be filled in grey, row by row.
        {"truncated jpeg ending at a marker", cutAtMarker, "jpeg_read_scanlines"},
        {"jpeg header only", std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + 4), "jpeg_read_header"},
        {"truncated gif", {'G', 'I', 'F', '8', '9', 'a', 1, 0}, "GIF: file too short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write("bad", c.bytes);
        // failureOf runs the load and gives back the failure's text. The message must hold both
        // the cause and the name of the function that failed.
        const std::string message = failureOf([&] { ImageService::loadFromFile(path); });
        EXPECT_NE(message.find(c.text), std::string::npos) << message;
        EXPECT_NE(message.find("Media::ImageService::loadFromFile"), std::string::npos) << message;
        uint32_t format = 0, width = 0, height = 0;
        // A truncated file can still have a whole header, so canLoadFile may accept it, and the
        // test leaves that answer open. The prefix of nine characters picks these cases by name; a
        // new case called "truncated ..." gets the same exemption.
        if (std::strncmp(c.name, "truncated", 9) != 0) {
            EXPECT_FALSE(ImageService::canLoadFile(path, format, width, height));
        }
    }
    // A huge image fails before its pixels are allocated; the header check says no as well.
    const std::string huge = write("huge.png", hugePng);
    // The expected text is the one for size and not a png_image failure, which shows that the
    // declared size was tested before decoding.
    const std::string message = failureOf([&] { ImageService::loadFromFile(huge); });
    EXPECT_NE(message.find("image too large."), std::string::npos) << message;
    uint32_t format = 0, width = 0, height = 0;
    EXPECT_FALSE(ImageService::canLoadFile(huge, format, width, height));
    EXPECT_FALSE(ImageService::canLoadFile((folder_ / "missing.png").string(), format, width, height));
}

// A 16-bit RGB PNG of one colour written through libpng, with a gAMA chunk of `gamma` (x 100000) unless 0.
std::vector<uint8_t> sixteenBitPng(const uint16_t rgb[3], uint32_t gamma) {
    std::vector<uint8_t> bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng hands back &bytes through png_get_io_ptr, so the callback appends to the vector
    // without captures, which a C function pointer could not carry. The vector must outlive the
    // writing.
    png_set_write_fn(
        png, &bytes,
        [](png_structp p, png_bytep data, png_size_t size) {
            auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
            out->insert(out->end(), data, data + size);
        },
        nullptr);
    png_set_IHDR(png, info, kWidth, kHeight, 16, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The chunk is written by png_write_info below, so the gamma has to be set before that call.
    if (gamma != 0)
        png_set_gAMA_fixed(png, info, static_cast<png_fixed_point>(gamma));
    png_write_info(png, info);
    // Three channels of two bytes make six bytes a pixel. The picture has one colour, so the same
    // row is written for each line.
    std::vector<uint8_t> row(kWidth * 6);
    for (uint32_t x = 0; x < kWidth; ++x)
        for (int c = 0; c < 3; ++c) {
            row[x * 6 + c * 2] = uint8_t(rgb[c] >> 8); // big-endian samples
            row[x * 6 + c * 2 + 1] = uint8_t(rgb[c] & 0xFF);
        }
    for (uint32_t y = 0; y < kHeight; ++y)
        png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

// 16-bit PNGs read as sRGB when they say nothing of their colours, as 8-bit ones do; a gamma the file
// states is applied.
TEST_F(ImageServiceTest, SixteenBitPngIsSrgbUnlessItStatesItsGamma) {
    // Multiplying by 257 repeats the byte: 71 * 257 = 0x4747. It is the exact 16-bit equivalent of
    // 71 (71 / 255 = 18247 / 65535), so converting to 8 bits adds no rounding of its own.
    const uint16_t rgb[3] = {71 * 257, 130 * 257, 178 * 257};
    struct Case {
        const char* name;
        uint32_t gamma;
        uint8_t expected[3];
    };
    // A gamma of 45455 is 1 / 2.2 times 100000, close enough to sRGB to leave the values as they
    // are. With gamma 1.0 the samples are linear: 71 / 255 = 0.278, raised to 1 / 2.2 it is 0.559,
    // and times 255 it is about 143. The tolerance of 2 leaves room for the small difference
    // between that power and the exact sRGB curve.
    const Case cases[] = {
        {"no colour information", 0, {71, 130, 178}},
        {"gamma 1/2.2", 45455, {71, 130, 178}},
        // Linear light: brighter once encoded for the screen.
        {"gamma 1.0", 100000, {143, 188, 217}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto image = ImageService::loadFromFile(write("deep.png", sixteenBitPng(rgb, c.gamma)));
        ASSERT_EQ(image->width, kWidth);
        // The picture has one colour, so a sample of every third row and fourth column is enough.
        for (uint32_t y = 0; y < kHeight; y += 3)
            for (uint32_t x = 0; x < kWidth; x += 4) {
                const uint8_t* got = image->pixels.data() + y * image->pitch + x * 4;
                for (int ch = 0; ch < 3; ++ch)
                    ASSERT_NEAR(got[ch], c.expected[ch], 2) << "channel " << ch;
                ASSERT_EQ(got[3], 255);
            }
    }
}

// A JPEG of one four-ink colour written through libjpeg, stored as CMYK or YCCK, with or without the
// Adobe marker; `inks` are the stored values.
std::vector<uint8_t> fourInkJpeg(const uint8_t inks[4], J_COLOR_SPACE stored, bool adobeMarker) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // The error handler has to be in place before jpeg_create_compress, which may already report
    // errors through it. The standard handler ends the program on a fatal error, so no return
    // codes are checked here.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* memory = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &memory, &size);
    info.image_width = kWidth;
    info.image_height = kHeight;
    info.input_components = 4;
    // jpeg_set_defaults derives its settings from the input colour space, so this must be set
    // first.
    info.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&info);
    // For CMYK and YCCK this call turns the Adobe marker on itself. The flag is therefore assigned
    // after it; in the other order the case without a marker would still get one.
    jpeg_set_colorspace(&info, stored);
    info.write_Adobe_marker = adobeMarker ? TRUE : FALSE;
    // Quality 100 reduces the quantisation steps to 1, so nearly all of the remaining error is
    // rounding in the transform and the colour conversion.
    jpeg_set_quality(&info, 100, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(kWidth * 4);
    for (uint32_t x = 0; x < kWidth; ++x)
        std::memcpy(&row[x * 4], inks, 4);
    // jpeg_write_scanlines advances next_scanline, which ends the loop. All lines share the one
    // row buffer.
    while (info.next_scanline < info.image_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // The pointer and size are final once jpeg_finish_compress has run. The library allocated the
    // buffer with malloc and leaves it to the caller, so it is copied and then freed.
    std::vector<uint8_t> bytes(memory, memory + size);
    std::free(memory);
    return bytes;
}

// Print-ready JPEGs open: CMYK as stored, and the inverted inks of files with the Adobe marker, in CMYK
// or YCCK.
TEST_F(ImageServiceTest, CmykAndYcckJpegsReadAsRgb) {
    // Cyan 40, magenta 120, yellow 200, black 30 of 255.
    const uint8_t plain[4] = {40, 120, 200, 30};
    // The same inks stored inverted: 255 - 40 = 215, 255 - 120 = 135, 255 - 200 = 55 and 255 - 30
    // = 225. All three files must therefore show one colour. If the marker were ignored, the two
    // Adobe cases would come out far off.
    const uint8_t inverted[4] = {215, 135, 55, 225};
    // Each channel is (255 - ink) * (255 - black) / 255. Red is 215 * 225 / 255 = 190, green 135 *
    // 225 / 255 = 119 and blue 55 * 225 / 255 = 49. The tolerance of 3 absorbs the JPEG's
    // rounding.
    const uint8_t expected[3] = {190, 119, 49};
    struct Case {
        const char* name;
        const uint8_t* inks;
        J_COLOR_SPACE stored;
        bool adobeMarker;
    };
    const Case cases[] = {
        {"CMYK", plain, JCS_CMYK, false},
        {"Adobe CMYK", inverted, JCS_CMYK, true},
        {"Adobe YCCK", inverted, JCS_YCCK, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write("print.jpg", fourInkJpeg(c.inks, c.stored, c.adobeMarker));
        uint32_t format = 0, width = 0, height = 0;
        EXPECT_TRUE(ImageService::canLoadFile(path, format, width, height));
        const auto image = ImageService::loadFromFile(path);
        ASSERT_EQ(image->width, kWidth);
        ASSERT_EQ(image->height, kHeight);
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x) {
                const uint8_t* got = image->pixels.data() + y * image->pitch + x * 4;
                for (int ch = 0; ch < 3; ++ch)
                    ASSERT_NEAR(got[ch], expected[ch], 3) << x << ", " << y << " channel " << ch;
                ASSERT_EQ(got[3], 255);
            }
    }
}

// Lossy WebP stores chroma at half resolution: it is interpolated as the format's own library does,
// so smooth colour gradients come out as libwebp shows them.
TEST_F(ImageServiceTest, LossyWebpChromaMatchesLibwebp) {
    constexpr int width = 48, height = 32;
    std::vector<uint8_t> rgb(width * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &rgb[(y * width + x) * 3];
            // Red rises from 0 to 255 across the width while blue falls by the same amount, so the
            // chroma changes steadily from column to column. Merely repeating the half-resolution
            // samples would give visible steps against an interpolating decoder.
            p[0] = uint8_t(x * 255 / (width - 1));
            p[1] = uint8_t(60 + y * 4);
            p[2] = uint8_t(255 - x * 255 / (width - 1));
        }
    uint8_t* encoded = nullptr;
    // The encoder returns 0 on failure and otherwise allocates the output, which must go back
    // through WebPFree. That is why the bytes are copied into a vector first.
    const std::size_t size = WebPEncodeRGB(rgb.data(), width, height, width * 3, 90.0f, &encoded);
    ASSERT_GT(size, 0u);
    const std::vector<uint8_t> file(encoded, encoded + size);
    WebPFree(encoded);
    int referenceWidth = 0, referenceHeight = 0;
    // The reference comes from the same file bytes, not from the source gradient. The loss of the
    // encoding is thus in both pictures, and just the difference between the decoders is measured.
    uint8_t* reference = WebPDecodeRGBA(file.data(), file.size(), &referenceWidth, &referenceHeight);
    ASSERT_NE(reference, nullptr);
    const std::vector<uint8_t> expected(reference, reference + width * height * 4);
    WebPFree(reference);

    const auto image = ImageService::loadFromFile(write("lossy.webp", file));
    ASSERT_EQ(image->width, uint32_t(width));
    ASSERT_EQ(image->height, uint32_t(height));
    // The largest difference over all pixels and channels, alpha included, is collected and tested
    // once, so a bad decode gives one number instead of thousands of failures.
    int worst = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c)
                worst = std::max(worst, std::abs(image->pixels.data()[y * image->pitch + x * 4 + c] -
                                                 expected[(y * width + x) * 4 + c]));
    EXPECT_LE(worst, 2);
}

// A sub-image as FFmpeg's GIF encoder writes it: the colour table of its file and its image block (the
// descriptor through the data's terminator). Pixels are RGB8 values, which are the table's indexes.
struct GifPiece {
    std::vector<uint8_t> table;
    std::vector<uint8_t> block;
};

GifPiece gifPiece(int width, int height, const std::function<uint8_t(int, int)>& pixel) {
    // The encoder is used here just for its LZW data. Its output is taken apart again below, so
    // that gifFile can build files with positions, delays and disposals of the test's choosing.
    const AVCodec* encoder = avcodec_find_encoder_by_name("gif");
    AVCodecContext* context = avcodec_alloc_context3(encoder);
    context->width = width;
    context->height = height;
    context->pix_fmt = AV_PIX_FMT_RGB8;
    context->time_base = {1, 10};
    if (avcodec_open2(context, encoder, nullptr) < 0)
        throw std::runtime_error("cannot open the GIF encoder");
    AVFrame* frame = av_frame_alloc();
    frame->width = width;
    frame->height = height;
    frame->format = AV_PIX_FMT_RGB8;
    av_frame_get_buffer(frame, 0);
    // Rows of the frame can be padded for alignment, so the offset uses linesize and not the
    // width.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            frame->data[0][y * frame->linesize[0] + x] = pixel(x, y);
    AVPacket* packet = av_packet_alloc();
    avcodec_send_frame(context, frame);
    // One frame and the end of the input are sent together; the loop then receives packets until
    // the encoder reports its end.
    avcodec_send_frame(context, nullptr);
    std::vector<uint8_t> bytes;
    while (avcodec_receive_packet(context, packet) >= 0) {
        bytes.insert(bytes.end(), packet->data, packet->data + packet->size);
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);

    GifPiece piece;
    // The signature takes 6 bytes and the screen descriptor 7, so the global colour table, if
    // there is one, starts at byte 13.
    std::size_t at = 13;
    if (bytes.size() < at || std::memcmp(bytes.data(), "GIF8", 4) != 0)
        throw std::runtime_error("unexpected GIF encoder output");
    // The top bit of the packed byte says that a global table follows, and its low three bits hold
    // the size: 7 means 2 to the 8th colours, so 3 << 8 = 768 bytes.
    if (bytes[10] & 0x80) {
        const std::size_t size = std::size_t{3} << ((bytes[10] & 7) + 1);
        piece.table.assign(bytes.begin() + 13, bytes.begin() + long(13 + size));
        at += size;
    }
    // Data is a chain of blocks, each led by its length, that ends with a length of 0. Afterwards
    // the position is one past that terminator. A chain that runs off the end makes at() throw
    // instead of reading outside the vector.
    auto skipSubBlocks = [&] {
        while (bytes.at(at) != 0)
            at += 1 + bytes[at];
        ++at;
    };
    // Extensions such as the control block stand before the image. They are skipped, because
    // gifFile writes its own control block for each placement.
    while (bytes.at(at) == 0x21) {
        at += 2;
        skipSubBlocks();
    }
    if (bytes.at(at) != 0x2C)
        throw std::runtime_error("no image block from the GIF encoder");
    const std::size_t start = at;
    // The image descriptor is 10 bytes long with its flags last. When they announce a local colour
    // table, that one replaces the global table in the piece, since it is what the pixel indexes
    // refer to.
    const uint8_t flags = bytes.at(at + 9);
    at += 10;
    if (flags & 0x80) {
        const std::size_t size = std::size_t{3} << ((flags & 7) + 1);
        piece.table.assign(bytes.begin() + long(at), bytes.begin() + long(at + size));
        at += size;
    }
    // One byte gives the LZW minimum code size, and the picture data follows as sub-blocks. The
    // copied block runs from the descriptor through their terminator, local table included.
    ++at;
    skipSubBlocks();
    piece.block.assign(bytes.begin() + long(start), bytes.begin() + long(at));
    return piece;
}

struct GifPlacement {
    // Not owned: the piece must live until gifFile has copied its block.
    const GifPiece* piece;
    int left, top;
    int disposal;
    int delay;       // hundredths of a second
    int transparent; // index, or -1
};

// A GIF of the screen size with the sub-images placed in order, each after its control block.
std::vector<uint8_t> gifFile(int width, int height, const std::vector<GifPlacement>& placements) {
    // The first placement's table becomes the file's global one, so the list must not be empty.
    // Later pieces are drawn with it too unless their block carries a local table.
    const std::vector<uint8_t>& table = placements.front().piece->table;
    int bits = 0;
    // Finds the size code of the table: 6 bytes is code 0, and each step doubles it. For 768 bytes
    // the loop stops at 7, as 6 << 7 = 768.
    while ((std::size_t{6} << bits) < table.size())
        ++bits;
    std::vector<uint8_t> file;
    file.reserve(4096);
    // Sizes are little-endian. 0xF0 sets the global table flag and the colour resolution, and the
    // table's size code fills the low bits, which gives 0xF7 for 256 colours. The two zeros are
    // the background index and the aspect ratio.
    const uint8_t screen[] = {uint8_t(width),
                              uint8_t(width >> 8),
                              uint8_t(height),
                              uint8_t(height >> 8),
                              uint8_t(0xF0 | bits),
                              0,
                              0};
    file.insert(file.end(), {'G', 'I', 'F', '8', '9', 'a'});
    file.insert(file.end(), std::begin(screen), std::end(screen));
    file.insert(file.end(), table.begin(), table.end());
    for (const GifPlacement& p : placements) {
        // Disposal sits from bit 2 upward and bit 0 says whether the transparent index counts.
        // Disposal 1 with a transparent index gives 5; without one the flag is clear and the index
        // byte is written as 0.
        const uint8_t flags = uint8_t(p.disposal << 2 | (p.transparent >= 0 ? 1 : 0));
        file.insert(file.end(), {0x21, 0xF9, 4, flags, uint8_t(p.delay), uint8_t(p.delay >> 8),
                                 uint8_t(p.transparent < 0 ? 0 : p.transparent), 0});
        // The position is patched into a copy, little-endian at bytes 1 to 4 of the descriptor, so
        // the piece itself stays unchanged and can be placed again.
        std::vector<uint8_t> block = p.piece->block;
        block[1] = uint8_t(p.left), block[2] = uint8_t(p.left >> 8);
        block[3] = uint8_t(p.top), block[4] = uint8_t(p.top >> 8);
        file.insert(file.end(), block.begin(), block.end());
    }
    file.push_back(0x3B);
    return file;
}

// Sub-images of another program's encoder: the first one alone makes the picture, on the screen's
// background colour, or on a transparent canvas when it has a transparent index.
TEST_F(ImageServiceTest, GifFirstFrameIsTheFirstSubImageOnTheBackground) {
    constexpr uint8_t kA = 0xE0, kC = 0xFC, kClear = 0x03;
    // Piece a is 4 x 3 and gets placed at (2, 2), so it covers columns 2 to 5 and rows 2 to 4. Its
    // first column has a colour of its own, which the last case declares transparent. Piece c
    // covers the whole screen in another colour: were it drawn as well, the checked pixels would
    // show it.
    const GifPiece a = gifPiece(4, 3, [](int x, int) { return x == 0 ? kClear : kA; });
    const GifPiece c = gifPiece(8, 6, [](int, int) { return kC; });
    const auto colour = [&](uint8_t index) {
        const uint8_t* rgb = &a.table.at(index * 3u);
        return std::vector<int>{rgb[0], rgb[1], rgb[2], 255};
    };
    // -1 marks a channel that is not compared. For a transparent pixel just the alpha of 0 counts,
    // since its colour has no meaning.
    const std::vector<int> clear = {-1, -1, -1, 0};
    const auto expectPixel = [&](const Media::ImageBuffer& image, uint32_t x, uint32_t y,
                                 const std::vector<int>& want) {
        const uint8_t* got = image.pixels.data() + y * image.pitch + x * 4;
        for (int ch = 0; ch < 4; ++ch) {
            if (want[ch] >= 0 || ch == 3) {
                EXPECT_EQ(got[ch], want[ch]) << "at " << x << ", " << y << " channel " << ch;
            }
        }
    };
    struct Case {
        const char* name;
        int delay, transparent;
        std::vector<int> background, left; // the canvas, and the sub-image's first column
    };
    // The screen's background index is 0 of the encoder's table.
    const Case cases[] = {
        {"no delay", 0, -1, colour(0), colour(kClear)},
        {"a delay", 10, -1, colour(0), colour(kClear)},
        {"a transparent index", 10, kClear, clear, clear},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const auto image = ImageService::loadFromFile(
            write("two.gif", gifFile(8, 6, {{&a, 2, 2, 1, k.delay, k.transparent}, {&c, 0, 0, 0, 10, -1}})));
        ASSERT_EQ(image->width, 8u);
        ASSERT_EQ(image->height, 6u);
        // Two corners outside the first sub-image show the canvas. (2, 3) lies in its special
        // column, (3, 3) is the first plain pixel beside it and (5, 4) is its last pixel, so a
        // wrong offset or size is noticed.
        expectPixel(*image, 0, 0, k.background);
        expectPixel(*image, 7, 5, k.background);
        expectPixel(*image, 2, 3, k.left);
        expectPixel(*image, 3, 3, colour(kA));
        expectPixel(*image, 5, 4, colour(kA));
    }
}

// A PAM file of RGBA rows as make-gifs.py writes it.
std::vector<uint8_t> readPam(const std::string& path, uint32_t& width, uint32_t& height) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    width = height = 0;
    // The header is read line by line through ENDHDR, which leaves the stream at the first pixel
    // byte for the read below. Header lines other than the two sizes are skipped. A file that
    // can't be opened gives 0 x 0 and no bytes.
    while (std::getline(in, line) && line != "ENDHDR") {
        if (line.rfind("WIDTH ", 0) == 0)
            width = uint32_t(std::stoul(line.substr(6)));
        if (line.rfind("HEIGHT ", 0) == 0)
            height = uint32_t(std::stoul(line.substr(7)));
    }
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Hand-written files: animations without delays, with zero delays and of GIF87a, whose first image
// leaves the white background; an interlaced see-through image reaching past the screen; LZW data that
// fills the dictionary, with and without a clear code. Each against the frame the script computed.
TEST_F(ImageServiceTest, GifFixturesGiveTheirReferenceFrames) {
    for (const char* name :
         {"animation-no-delays", "animation-zero-delays", "gif87a-animation", "offset-background",
          "transparent-interlaced", "dictionary-cleared", "dictionary-full"}) {
        SCOPED_TRACE(name);
        const std::string path = std::string(TAVRIN2_TEST_GIF_DIR) + "/" + name;
        uint32_t width = 0, height = 0;
        const std::vector<uint8_t> expected = readPam(path + ".pam", width, height);
        // Guards the row comparison below: the reference must hold exactly four bytes for each
        // pixel, or memcmp would read past its end.
        ASSERT_EQ(expected.size(), std::size_t{width} * height * 4);
        const auto image = ImageService::loadFromFile(path + ".gif");
        ASSERT_EQ(image->width, width);
        ASSERT_EQ(image->height, height);
        // Rows are compared one at a time because the image's pitch may be larger than width * 4.
        // The match is exact, alpha included, and one count of differing rows is reported instead
        // of a failure for each.
        int wrong = 0;
        for (uint32_t y = 0; y < height; ++y)
            wrong += std::memcmp(image->pixels.data() + y * image->pitch, &expected[y * width * 4],
                                 width * 4) != 0;
        EXPECT_EQ(wrong, 0) << "rows differ";
        uint32_t format = 0, w = 0, h = 0;
        EXPECT_TRUE(ImageService::canLoadFile(path + ".gif", format, w, h));
        EXPECT_EQ(w, width);
    }
}

// Files without a picture are refused, and so is a screen far larger than its data could fill: at once,
// before a canvas of that size exists.
TEST_F(ImageServiceTest, GifFilesWithoutAPictureAndBombsAreRefused) {
    const struct {
        const char* name;
        const char* text;
    } cases[] = {
        {"zero-size", "GIF: empty screen"},
        {"no-data", "GIF: no image data"},
        {"broken-frame", "GIF: broken image data"},
        // Refused from the screen descriptor, before the decoder runs.
        {"bomb", "2586 x 65284 in 90 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = std::string(TAVRIN2_TEST_GIF_DIR) + "/" + c.name + ".gif";
        const std::string message = failureOf([&] { ImageService::loadFromFile(path); });
        EXPECT_NE(message.find(c.text), std::string::npos) << message;
        // The message has to begin with its kind, so a bomb is told apart from a file that is
        // merely broken. The bomb's screen comes to more than 168 million pixels in 90 bytes.
        const char* kind =
            std::strcmp(c.name, "bomb") == 0 ? "image too large." : "image format not supported.";
        EXPECT_EQ(message.rfind(kind, 0), 0u) << message;
        EXPECT_NE(message.find("Media::ImageService::loadFromFile"), std::string::npos) << message;
        uint32_t format = 0, width = 0, height = 0;
        EXPECT_FALSE(ImageService::canLoadFile(path, format, width, height));
    }
}

// Every format whose header declares a size is held to what its bytes can fill: small files claiming
// millions of pixels are refused from the header; files that big pictures compress into as far as their
// format allows (one colour) still load, and lossless WebP, which can say one colour in no bits a pixel,
// is left to its decoder.
TEST_F(ImageServiceTest, DeclaredSizesBeyondWhatTheBytesCanFillAreRefused) {
    const uint32_t pitch = kWidth * 4;
    const std::vector<uint8_t> pixels = bgra(false, pitch);
    ImageService::saveToFile((folder_ / "small.png").string(), pixels.data(), kWidth, kHeight, pitch,
                             Media::ImageSourceFormat::Bgra32, Media::ImageContainer::Png);
    ImageService::saveToFile((folder_ / "small.jpg").string(), pixels.data(), kWidth, kHeight, pitch,
                             Media::ImageSourceFormat::Bgr32, Media::ImageContainer::Jpeg);
    const auto put16 = [](std::vector<uint8_t>& bytes, std::size_t at, uint32_t value, bool big) {
        // Writes the low and high byte in either order. PNG and JPEG headers take the big-endian
        // form; the WebP and BMP ones below take the little-endian form.
        bytes.at(at + (big ? 1 : 0)) = uint8_t(value);
        bytes.at(at + (big ? 0 : 1)) = uint8_t(value >> 8);
    };

    std::vector<uint8_t> png = read((folder_ / "small.png").string());
    // PNG sizes have four bytes. Those of the small picture are 13 and 7, so their upper two bytes
    // are already 0 and writing the lower two is enough: 4096 becomes 10 00.
    put16(png, 18, 4096, true);
    put16(png, 22, 4096, true);
    // The CRC is renewed so that the file is refused for its size and not as corrupt.
    const uint32_t crc = crc32(&png[12], 17);
    for (int i = 0; i < 4; ++i)
        png[29 + i] = uint8_t(crc >> (24 - 8 * i));
    std::vector<uint8_t> jpeg = read((folder_ / "small.jpg").string());
    // Walks the segments from the one after the start marker. A segment's length counts its own
    // two bytes but not the marker, hence the step of 2 plus the length. The walk stops at the
    // baseline frame header FF C0, where the height stands at offset 5 and the width at offset 7.
    std::size_t sof = 2;
    while (sof + 9 < jpeg.size() && !(jpeg[sof] == 0xFF && jpeg[sof + 1] == 0xC0))
        sof += 2 + (jpeg[sof + 2] << 8 | jpeg[sof + 3]);
    // Fails the test when no such header was found, before anything is patched outside it.
    ASSERT_LT(sof + 9, jpeg.size());
    put16(jpeg, sof + 5, 4000, true);
    put16(jpeg, sof + 7, 4000, true);
    std::vector<uint8_t> rgb(16 * 16 * 3, 128);
    const auto webp = [&](bool lossless) {
        uint8_t* encoded = nullptr;
        const std::size_t size = lossless ? WebPEncodeLosslessRGB(rgb.data(), 16, 16, 48, &encoded)
                                          : WebPEncodeRGB(rgb.data(), 16, 16, 48, 80.0f, &encoded);
        std::vector<uint8_t> bytes(encoded, encoded + size);
        WebPFree(encoded);
        return bytes;
    };
    std::vector<uint8_t> lossy = webp(false);
    // The fixed offsets hold just for the simple file layout, in which the picture chunk comes
    // directly after the 12-byte RIFF header. Its size fields then lie at bytes 26 and 28, 14 bits
    // each, and 4000 fits.
    ASSERT_EQ(std::memcmp(&lossy[12], "VP8 ", 4), 0);
    put16(lossy, 26, 4000, false);
    put16(lossy, 28, 4000, false);
    std::vector<uint8_t> lossless = webp(true);
    ASSERT_EQ(std::memcmp(&lossless[12], "VP8L", 4), 0);
    // Lossless WebP packs width - 1 and height - 1 into 14 bits each, so 1099 declares 1100 pixels
    // a side. The top four bits hold other fields and are carried over from byte 24.
    const uint32_t sides = 1099u | 1099u << 14 | (uint32_t(lossless[24]) & 0xF0) << 24;
    for (int i = 0; i < 4; ++i)
        lossless[21 + i] = uint8_t(sides >> (8 * i));
    // Two headers of 14 and 40 bytes and no pixel data at all, while 4096 x 4096 pixels at 24 bits
    // would need about 50 MB.
    std::vector<uint8_t> bmp(54, 0);
    bmp[0] = 'B', bmp[1] = 'M', bmp[14] = 40, bmp[26] = 1, bmp[28] = 24, bmp[10] = 54;
    put16(bmp, 18, 4096, false);
    put16(bmp, 22, 4096, false);
    // A 14-byte header that claims 4096 x 4096 pixels (00 00 10 00 twice), followed directly by
    // the 8-byte end marker.
    std::vector<uint8_t> qoi = {'q', 'o', 'i', 'f', 0, 0, 16, 0, 0, 0, 16, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 1};

    const struct {
        const char* name;
        // A reference, so the byte vectors above must outlive the table.
        const std::vector<uint8_t>& bytes;
        bool refused;
    } claims[] = {
        {"png", png, true}, {"jpeg", jpeg, true}, {"lossy webp", lossy, true},
        {"bmp", bmp, true}, {"qoi", qoi, true},   {"lossless webp", lossless, false},
    };
    for (const auto& c : claims) {
        SCOPED_TRACE(c.name);
        const std::string path = write("claim", c.bytes);
        const std::string message = failureOf([&] { ImageService::loadFromFile(path); });
        // Compares the answer with the expectation in both directions. The patched lossless WebP
        // may still fail in its decoder; it must just not be turned away for its size.
        EXPECT_EQ(message.rfind("image too large.", 0) == 0, c.refused) << message;
        if (c.refused) {
            EXPECT_NE(message.find(" in " + std::to_string(c.bytes.size()) + " bytes"), std::string::npos)
                << message;
            uint32_t format = 0, width = 0, height = 0;
            EXPECT_FALSE(ImageService::canLoadFile(path, format, width, height));
        }
    }

    // One colour, as small as each encoder makes it.
    constexpr uint32_t kSide = 1100; // above the pixels any file may declare
    // Filling all four channels with the same byte makes the data as uniform as possible, so the
    // files come out tiny for their 1.21 million pixels. These are the cases that a size limit set
    // too tight would wrongly refuse.
    const std::vector<uint8_t> flat(std::size_t{kSide} * kSide * 4, 0x60);
    ImageService::saveToFile((folder_ / "flat.png").string(), flat.data(), kSide, kSide, kSide * 4,
                             Media::ImageSourceFormat::Bgra32, Media::ImageContainer::Png);
    ImageService::saveToFile((folder_ / "flat.jpg").string(), flat.data(), kSide, kSide, kSide * 4,
                             Media::ImageSourceFormat::Bgr32, Media::ImageContainer::Jpeg);
    png_image gray{};
    gray.version = PNG_IMAGE_VERSION;
    // Gray has one byte a pixel against four in RGBA, so the same compressed byte can stand for
    // about four times as many pixels. With deflate shrinking at most about a thousandfold, this
    // is a harder case for the limit than the RGBA file.
    gray.width = 2048;
    gray.height = 2048;
    gray.format = PNG_FORMAT_GRAY;
    const std::vector<uint8_t> zeros(2048 * 2048, 0);
    png_alloc_size_t graySize = 0;
    // The first call has no buffer and just finds the size; the second writes. graySize is updated
    // again then, and the vector is cut to it.
    ASSERT_TRUE(png_image_write_to_memory(&gray, nullptr, &graySize, 0, zeros.data(), 2048, nullptr));
    std::vector<uint8_t> grayPng(graySize);
    ASSERT_TRUE(png_image_write_to_memory(&gray, grayPng.data(), &graySize, 0, zeros.data(), 2048, nullptr));
    grayPng.resize(graySize);
    // Lossless at the fastest effort: one colour needs no search.
    WebPConfig config;
    WebPPicture picture;
    // The preset changes a configuration that has to be initialised first; && keeps that order and
    // stops at the first failure.
    ASSERT_TRUE(WebPConfigInit(&config) && WebPConfigLosslessPreset(&config, 0) && WebPPictureInit(&picture));
    // Lossless coding works on ARGB samples, so this and the size must be set before the import
    // fills the picture.
    picture.use_argb = 1;
    picture.width = int(kSide);
    picture.height = int(kSide);
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    // The encoder sends its output through the writer function to this object, so the object has
    // to outlive WebPEncode. Its bytes are copied into the vector before it is cleared.
    picture.custom_ptr = &writer;
    ASSERT_TRUE(WebPPictureImportRGBA(&picture, flat.data(), int(kSide * 4)));
    ASSERT_TRUE(WebPEncode(&config, &picture));
    const std::vector<uint8_t> flatWebp(writer.mem, writer.mem + writer.size);
    WebPPictureFree(&picture);
    WebPMemoryWriterClear(&writer);
    for (const auto& [name, path] :
         {std::pair<const char*, std::string>{"png", (folder_ / "flat.png").string()},
          {"jpeg", (folder_ / "flat.jpg").string()},
          {"gray png", write("gray.png", grayPng)},
          {"lossless webp", write("flat.webp", flatWebp)}}) {
        SCOPED_TRACE(name);
        const auto image = ImageService::loadFromFile(path);
        // Reaching this line means that the load did not throw. The comparison shows that the
        // picture has its full declared size; the gray one is larger still.
        EXPECT_GE(uint64_t{image->width} * image->height, uint64_t{kSide} * kSide);
    }
}

TEST_F(ImageServiceTest, AFailedSaveKeepsTheOldFileAndLeavesNoPart) {
    const uint32_t pitch = kWidth * 4;
    const std::vector<uint8_t> pixels = bgra(false, pitch);
    // A file with recognisable content stands in the target's place, so an overwrite by the
    // refused save would show at the end.
    const std::string path = write("old.png", {'o', 'l', 'd'});
    // A pitch shorter than a row is refused before anything is written.
    std::string message = failureOf([&] {
        // A row needs 52 bytes and the pitch says 8, so reading with it would overlap rows.
        ImageService::saveToFile(path, pixels.data(), kWidth, kHeight, 8, Media::ImageSourceFormat::Bgr32,
                                 Media::ImageContainer::Png);
    });
    EXPECT_EQ(message.rfind("image format not supported.", 0), 0u) << message;
    // A folder that does not exist cannot take the file.
    message = failureOf([&] {
        ImageService::saveToFile((folder_ / "none" / "x.png").string(), pixels.data(), kWidth, kHeight, pitch,
                                 Media::ImageSourceFormat::Bgr32, Media::ImageContainer::Png);
    });
    EXPECT_NE(message, "");
    // Both failures have happened by now. The old bytes are intact, and the folder still holds one
    // entry, so neither a temporary file nor the folder "none" was left behind.
    EXPECT_EQ(read(path), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
}

// The film strip (resource 150): white, half-transparent long edges, sprocket holes and two frames.
TEST(ImageServiceResource, FilmStripLoadsPremultiplied) {
    Media::DrawTarget target(4, 4);
    std::unique_ptr<Media::Bitmap> bitmap = ImageService::loadFromResource(150, target);
    ASSERT_TRUE(bitmap);
    ASSERT_EQ(bitmap->width(), 32);
    ASSERT_EQ(bitmap->height(), 32);
    cairo_surface_t* surface = bitmap->surface();
    // Cairo may still have drawing pending for the surface; the flush is required before its
    // memory is read directly.
    cairo_surface_flush(surface);
    const uint8_t* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    // Half-transparent white tells the two forms apart: premultiplied it is 0x80808080, since 255
    // * 128 / 255 = 128, while straight alpha would give 0x80FFFFFF.
    const struct {
        int x, y;
        uint32_t argb; // premultiplied native ARGB
    } cases[] = {
        {0, 0, 0x00000000},   // outside the strip
        {5, 0, 0x80808080},   // half-transparent white edge
        {26, 31, 0x80808080}, // the other edge
        {6, 0, 0xFFFFFFFF},   // body
        {7, 1, 0x00000000},   // sprocket hole
        {8, 3, 0xFFFFFFFF},   // between holes
        {15, 8, 0x00000000},  // first frame
        {15, 15, 0xFFFFFFFF}, // between the frames
        {20, 29, 0x00000000}, // second frame
        {31, 31, 0x00000000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "x=" << c.x << " y=" << c.y);
        // The stride counts bytes, so the row is found on the byte pointer and cast afterwards.
        // Each pixel is then one native 32-bit value, which keeps the comparison independent of
        // byte order.
        const auto* row = reinterpret_cast<const uint32_t*>(data + c.y * stride);
        EXPECT_EQ(row[c.x], c.argb);
    }
}

TEST(ImageServiceResource, UnknownIdFailsAtFindResource) {
    EXPECT_TRUE(Media::findPngResource(999).empty());
    Media::DrawTarget target(4, 4);
    // -150 is the negative of an id that exists, so a lookup that dropped the sign would wrongly
    // succeed. 999 was shown above to have no resource.
    for (int32_t id : {0, -150, 999}) {
        SCOPED_TRACE(id);
        const std::string message = failureOf([&] { ImageService::loadFromResource(id, target); });
        EXPECT_EQ(message.rfind("FindResource() failed.", 0), 0u) << message;
        EXPECT_NE(message.find("Media::ImageService::loadFromResource"), std::string::npos) << message;
    }
}

} // namespace ImageServiceTests
