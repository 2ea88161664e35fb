#include "media/codec/VideoDecompressor.h"

#include "media/image/ImageBuffer.h"
#include "tests/core/LogCapture.h"
#include "tests/media/CodecTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

using Media::makeFourCC;
using Media::VideoDecompressor;

// Not a multiple of 16: rows end with pixels that vector code leaves to a plain loop.
constexpr int kWidth = 72;
constexpr int kHeight = 48;

const ::Test::EncodedVideo& mjpeg() {
    static const ::Test::EncodedVideo video =
        ::Test::encodeVideo("mjpeg", AV_PIX_FMT_YUVJ420P, makeFourCC("MJPG"), 24, kWidth, kHeight, 4);
    return video;
}

// Opens and begins like the AVI reader: YUY2, then 32-bit RGB, then 24-bit RGB.
bool openLikeReader(VideoDecompressor& decompressor, const ::Test::EncodedVideo& video, uint32_t handler) {
    decompressor.setSourceFormat(video.format.data(), video.format.size());
    if (!decompressor.open(handler))
        return false;
    return decompressor.begin(makeFourCC("YUY2"), 16) || decompressor.begin(0, 32) ||
           decompressor.begin(0, 24);
}

std::shared_ptr<Media::ImageBuffer> toImage(const VideoDecompressor& decompressor) {
    auto image = std::make_shared<Media::ImageBuffer>(decompressor.outputImageFormat(), kWidth, kHeight);
    image->convertFrom(decompressor.outputFormat, decompressor.outputFrame.data());
    return image;
}

// Largest difference of the image from source frame f, per channel, in the image's own terms: RGB for
// the RGB formats, studio-range luma and chroma for YUY2.
int maxError(const Media::ImageBuffer& image, int f) {
    int worst = 0;
    for (int y = 0; y < kHeight; ++y) {
        const uint8_t* row = image.pixels.data() + static_cast<std::size_t>(y) * image.pitch;
        for (int x = 0; x < kWidth; ++x) {
            uint8_t rgb[3];
            ::Test::sourcePixel(x, y, f, kWidth, kHeight, rgb);
            if (image.format == Media::PixelFormat::YUY2) {
                const double luma = 16 + (65.481 * rgb[0] + 128.553 * rgb[1] + 24.966 * rgb[2]) / 255.0;
                worst = std::max(worst, std::abs(row[x * 2] - static_cast<int>(std::lround(luma))));
            } else {
                for (int c = 0; c < 3; ++c)
                    worst = std::max(worst, std::abs(row[x * 4 + 2 - c] - rgb[c]));
            }
        }
    }
    return worst;
}

struct OutputCase {
    const char* name;
    uint32_t compression;
    uint16_t bits;
    uint32_t imageFormat;
};

class VideoOutput : public testing::TestWithParam<OutputCase> {};

TEST_P(VideoOutput, MjpegFramesDecodeIntoEachOutputFormat) {
    const OutputCase& c = GetParam();
    VideoDecompressor decompressor;
    decompressor.setSourceFormat(mjpeg().format.data(), mjpeg().format.size());
    ASSERT_TRUE(decompressor.open(makeFourCC("MJPG")));
    ASSERT_TRUE(decompressor.begin(c.compression, c.bits));
    EXPECT_EQ(decompressor.outputImageFormat(), c.imageFormat);
    EXPECT_EQ(decompressor.outputFormat.sizeImage,
              System::BitmapInfoHeader::rowBytes(kWidth, c.bits) * kHeight);
    for (int f = 0; f < 4; ++f) {
        const auto& frame = mjpeg().frames[static_cast<std::size_t>(f)];
        ASSERT_TRUE(decompressor.decode(frame.data(), frame.size(), false)) << decompressor.lastError();
        EXPECT_LE(maxError(*toImage(decompressor), f), 10) << "frame " << f;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, VideoOutput,
                         testing::Values(OutputCase{"YUY2", makeFourCC("YUY2"), 16, Media::PixelFormat::YUY2},
                                         OutputCase{"RGB32", 0, 32, Media::PixelFormat::B8G8R8A8_UNORM},
                                         OutputCase{"RGB24", 0, 24, Media::PixelFormat::B8G8R8X8_UNORM}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VideoDecompressor, LosslessCodecRefusesYuy2AndDecodesExactRgb) {
    const auto video =
        ::Test::encodeVideo("ffv1", AV_PIX_FMT_BGR0, makeFourCC("FFV1"), 32, kWidth, kHeight, 2);
    VideoDecompressor decompressor;
    ASSERT_TRUE(openLikeReader(decompressor, video, makeFourCC("FFV1")));
    EXPECT_EQ(decompressor.outputImageFormat(), Media::PixelFormat::B8G8R8A8_UNORM);
    ASSERT_TRUE(decompressor.decode(video.frames[1].data(), video.frames[1].size(), false))
        << decompressor.lastError();
    EXPECT_EQ(maxError(*toImage(decompressor), 1), 0);
}

TEST(VideoDecompressor, CodecIsFoundByHandlerElseByCompression) {
    VideoDecompressor decompressor;
    EXPECT_TRUE(openLikeReader(decompressor, mjpeg(), makeFourCC("ZZZZ")));
    EXPECT_EQ(decompressor.outputImageFormat(), Media::PixelFormat::YUY2);

    ::Test::EncodedVideo unknown = mjpeg();
    std::memcpy(unknown.format.data() + 16, "ZZZZ", 4);
    ::Test::LogCapture log;
    EXPECT_FALSE(openLikeReader(decompressor, unknown, makeFourCC("DXV5")));
    EXPECT_FALSE(decompressor.isOpen());
    EXPECT_FALSE(decompressor.begin(0, 32));
    ASSERT_FALSE(log.entries.empty());
    EXPECT_EQ(log.entries.back().text, "video codec not found. handler=DXV5 compression=ZZZZ");
}

TEST(VideoDecompressor, UnusableHeadersAreRefused) {
    struct Case {
        const char* name;
        int32_t width;
        int32_t height;
        std::size_t size;
    };
    const Case cases[] = {
        {"short header", kWidth, kHeight, 39},
        {"zero width", 0, kHeight, 40},
        {"huge height", kWidth, 100000, 40},
        {"most negative height", kWidth, INT32_MIN, 40},
    };
    for (const Case& c : cases) {
        ::Test::EncodedVideo video = mjpeg();
        std::memcpy(video.format.data() + 4, &c.width, 4);
        std::memcpy(video.format.data() + 8, &c.height, 4);
        video.format.resize(c.size);
        VideoDecompressor decompressor;
        EXPECT_FALSE(openLikeReader(decompressor, video, makeFourCC("MJPG"))) << c.name;
    }
    VideoDecompressor decompressor;
    decompressor.setSourceFormat(mjpeg().format.data(), mjpeg().format.size());
    ASSERT_TRUE(decompressor.open(makeFourCC("MJPG")));
    EXPECT_FALSE(decompressor.begin(makeFourCC("UYVY"), 16));
    EXPECT_FALSE(decompressor.begin(0, 16));
    const auto& frame = mjpeg().frames[0];
    EXPECT_FALSE(decompressor.decode(frame.data(), frame.size(), false)) << "not begun";
}

// A bad frame is reported and leaves no picture behind; the next key frame decodes again.
TEST(VideoDecompressor, BadFramesFailAndDecodingRecoversAtTheNextKeyFrame) {
    const auto& frames = mjpeg().frames;
    std::vector<uint8_t> truncated(frames[1].begin(),
                                   frames[1].begin() + static_cast<long>(frames[1].size() / 3));
    std::vector<uint8_t> garbage(frames[1].size());
    for (std::size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<uint8_t>(i * 7919 >> 3);
    std::vector<uint8_t> otherSize =
        ::Test::encodeVideo("mjpeg", AV_PIX_FMT_YUVJ420P, makeFourCC("MJPG"), 24, 32, 32, 1).frames[0];
    struct Case {
        const char* name;
        const std::vector<uint8_t>* bytes;
    };
    const Case cases[] = {{"truncated", &truncated}, {"garbage", &garbage}, {"other frame size", &otherSize}};
    for (const Case& c : cases) {
        VideoDecompressor decompressor;
        ASSERT_TRUE(openLikeReader(decompressor, mjpeg(), makeFourCC("MJPG")));
        ASSERT_TRUE(decompressor.decode(frames[0].data(), frames[0].size(), false));
        EXPECT_FALSE(decompressor.decode(c.bytes->data(), c.bytes->size(), false)) << c.name;
        EXPECT_FALSE(decompressor.hasFrame()) << c.name;
        EXPECT_FALSE(decompressor.lastError().empty()) << c.name;
        EXPECT_TRUE(std::all_of(decompressor.outputFrame.data(),
                                decompressor.outputFrame.data() + decompressor.outputFrame.size(),
                                [](uint8_t b) { return b == 0; }))
            << c.name << ": the previous picture is still there";
        // A frame that builds on the lost one is not shown; the next key frame is.
        EXPECT_FALSE(decompressor.decode(frames[2].data(), frames[2].size(), true)) << c.name;
        EXPECT_EQ(decompressor.lastError(), "waiting for a key frame.") << c.name;
        ASSERT_TRUE(decompressor.decode(frames[3].data(), frames[3].size(), false)) << c.name;
        EXPECT_LE(maxError(*toImage(decompressor), 3), 10) << c.name;
    }
}

// With a codec that predicts frames from earlier ones, the frames after a lost one are refused until
// the next key frame, which decodes to its own picture.
TEST(VideoDecompressor, PredictedFramesAfterALostFrameWaitForTheKeyFrame) {
    const auto video =
        ::Test::encodeVideo("mpeg4", AV_PIX_FMT_YUV420P, makeFourCC("FMP4"), 24, kWidth, kHeight, 8, 4);
    ASSERT_EQ(video.frames.size(), 8u);
    ASSERT_TRUE(video.keyFrames[4]);
    ASSERT_FALSE(video.keyFrames[5]);
    VideoDecompressor decompressor;
    ASSERT_TRUE(openLikeReader(decompressor, video, makeFourCC("FMP4")));
    for (std::size_t f = 0; f < 8; ++f) {
        const bool lost = f == 1;
        const std::vector<uint8_t> bytes =
            lost ? std::vector<uint8_t>(video.frames[f].begin(), video.frames[f].begin() + 4)
                 : video.frames[f];
        const bool decoded = decompressor.decode(bytes.data(), bytes.size(), !video.keyFrames[f]);
        EXPECT_EQ(decoded, f == 0 || f >= 4) << "frame " << f << ": " << decompressor.lastError();
        if (decoded) {
            EXPECT_LE(maxError(*toImage(decompressor), static_cast<int>(f)), 12) << "frame " << f;
        }
    }
}

// A frame that is not coded (an N-VOP, as encoders write for a repeated frame) shows the picture before
// it again, and the frames after it decode on; a broken frame still stops them.
TEST(VideoDecompressor, FrameThatIsNotCodedRepeatsThePictureBeforeIt) {
    const auto video =
        ::Test::encodeVideo("mpeg4", AV_PIX_FMT_YUV420P, makeFourCC("XVID"), 24, kWidth, kHeight, 6, 6);
    // Start code, then P type, time 2 (5 bits for a resolution of 25), vop_coded 0 and stuffing.
    const std::vector<uint8_t> notCoded = {0x00, 0x00, 0x01, 0xB6, 0x51, 0x4F};
    VideoDecompressor decompressor;
    ASSERT_TRUE(openLikeReader(decompressor, video, makeFourCC("XVID")));
    std::vector<uint8_t> previous;
    for (std::size_t f = 0; f < 6; ++f) {
        if (f == 3) {
            ASSERT_TRUE(decompressor.decode(notCoded.data(), notCoded.size(), true))
                << decompressor.lastError();
            EXPECT_TRUE(std::equal(previous.begin(), previous.end(), decompressor.outputFrame.data()));
        }
        ASSERT_TRUE(decompressor.decode(video.frames[f].data(), video.frames[f].size(), !video.keyFrames[f]))
            << "frame " << f << ": " << decompressor.lastError();
        EXPECT_LE(maxError(*toImage(decompressor), static_cast<int>(f)), 12) << "frame " << f;
        previous.assign(decompressor.outputFrame.data(),
                        decompressor.outputFrame.data() + decompressor.outputFrame.size());
    }
}

} // namespace

namespace {

using ::Test::referenceDecode;
using ::Test::ReferencePicture;

// The YUY2 output equals the reference picture exactly (both are the same 4:2:0 planes, packed).
::testing::AssertionResult samePicture(const VideoDecompressor& decompressor,
                                       const ReferencePicture& picture) {
    const int at = ::Test::yuy2Difference(decompressor.outputFrame.data(),
                                          System::BitmapInfoHeader::rowBytes(kWidth, 16), picture);
    if (at >= 0)
        return ::testing::AssertionFailure() << "differs at " << at % kWidth << "," << at / kWidth;
    return ::testing::AssertionSuccess();
}

// Reads pictures the way a file reader shows frames: frame n's picture is the n-th picture out after
// the key frame decoding started at; frames are fed until it comes, an empty frame at the stream's end.
class PictureReader {
public:
    PictureReader(VideoDecompressor& decompressor, const ::Test::EncodedVideo& video)
        : decompressor_(decompressor), video_(video) {}

    // Starts at the key frame at or before n, as a jump does.
    void seek(std::size_t n) {
        std::size_t key = n;
        while (key > 0 && !video_.keyFrames[key])
            --key;
        ASSERT_TRUE(decompressor_.begin(makeFourCC("YUY2"), 16));
        shown_ = key;
        fed_ = key;
    }
    // Shows frame n (at or after the last one shown); false when no picture came.
    bool show(std::size_t n) {
        while (shown_ <= n) {
            bool delivered = false;
            if (fed_ < video_.frames.size()) {
                const auto& bytes = video_.frames[fed_];
                delivered = decompressor_.decode(bytes.data(), bytes.size(), !video_.keyFrames[fed_],
                                                 static_cast<int64_t>(fed_));
                ++fed_;
            } else {
                delivered = decompressor_.decode(nullptr, 0, true);
                if (!delivered)
                    return false;
            }
            if (!delivered && decompressor_.lastError() != "no picture for this frame.")
                return false;
            if (delivered)
                ++shown_;
        }
        return shown_ == n + 1;
    }

private:
    VideoDecompressor& decompressor_;
    const ::Test::EncodedVideo& video_;
    std::size_t shown_ = 0;
    std::size_t fed_ = 0;
};

struct DelayCase {
    const char* name;
    const char* encoder;
    uint32_t fourcc;
    AVCodecID id;
    int bFrames;
};

class DelayedPictures : public testing::TestWithParam<DelayCase> {};

// Codecs that hold pictures back give every frame its own picture: in order, after a jump into the
// middle, after a step back, and to the last frame of the stream.
TEST_P(DelayedPictures, EachFrameGetsItsPictureInPresentationOrder) {
    const DelayCase& c = GetParam();
    constexpr int kCount = 24;
    const auto video = ::Test::encodeVideo(c.encoder, AV_PIX_FMT_YUV420P, c.fourcc, 24, kWidth, kHeight,
                                           kCount, 8, c.bFrames);
    ASSERT_EQ(video.frames.size(), static_cast<std::size_t>(kCount));
    const std::vector<ReferencePicture> reference = referenceDecode(video, c.id);
    ASSERT_EQ(reference.size(), static_cast<std::size_t>(kCount));

    VideoDecompressor decompressor;
    ASSERT_TRUE(openLikeReader(decompressor, video, c.fourcc));
    ASSERT_EQ(decompressor.outputImageFormat(), Media::PixelFormat::YUY2);
    PictureReader reader(decompressor, video);
    reader.seek(0);
    // Each picture comes with the tag of the frame that made it: every frame once, reordered as the
    // pictures are.
    std::vector<int64_t> tags;
    for (std::size_t n = 0; n < kCount; ++n) {
        ASSERT_TRUE(reader.show(n)) << "frame " << n << ": " << decompressor.lastError();
        EXPECT_TRUE(samePicture(decompressor, reference[n])) << "frame " << n;
        tags.push_back(decompressor.pictureTag());
    }
    EXPECT_EQ(std::is_sorted(tags.begin(), tags.end()), c.bFrames == 0);
    std::sort(tags.begin(), tags.end());
    for (std::size_t n = 0; n < kCount; ++n)
        EXPECT_EQ(tags[n], static_cast<int64_t>(n));
    for (std::size_t n : {13u, 12u, 9u, 8u, 23u}) {
        reader.seek(n);
        ASSERT_TRUE(reader.show(n)) << "frame " << n << " after a jump: " << decompressor.lastError();
        EXPECT_TRUE(samePicture(decompressor, reference[n])) << "frame " << n << " after a jump";
    }
    // A stream that has ended gives nothing more until a key frame starts it again.
    EXPECT_FALSE(decompressor.decode(nullptr, 0, true));
    EXPECT_EQ(decompressor.lastError(), "no picture for this frame.");
    EXPECT_FALSE(decompressor.decode(video.frames[1].data(), video.frames[1].size(), true));
    EXPECT_EQ(decompressor.lastError(), "waiting for a key frame.");
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, DelayedPictures,
    testing::Values(DelayCase{"Mpeg4BFrames", "mpeg4", makeFourCC("XVID"), AV_CODEC_ID_MPEG4, 2},
                    DelayCase{"Mpeg2", "mpeg2video", makeFourCC("MPG2"), AV_CODEC_ID_MPEG2VIDEO, 0},
                    DelayCase{"Mpeg2BFrames", "mpeg2video", makeFourCC("MPG2"), AV_CODEC_ID_MPEG2VIDEO, 2}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
