// GPU pixel-format conversion: every upload path against its formula, the YUV paths against the
// shipped colour tables, round trips, failures that leave the target alone, and the reuse of what a
// conversion keeps between frames.

#include "media/gpu/ResourceConvert.h"

#include "media/gpu/GpuBuffer.h"
#include "media/gpu/ShaderSet.h"
#include "media/image/ImageBuffer.h"
#include "tests/core/FailureText.h"
#include "tests/media/GpuTestKit.h"
#include "tests/media/ServiceStack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using GpuKit::Pixel;
namespace PF = Media::PixelFormat;

// Targets hold half floats.
constexpr float kHalf = 1.0f / 512;

using ::Test::failureOf;

std::shared_ptr<Media::ImageBuffer> filled(uint32_t format, uint32_t width, uint32_t height,
                                           const std::vector<uint8_t>& pixel) {
    auto image = std::make_shared<Media::ImageBuffer>(format, width, height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            std::memcpy(image->pixels.data() + y * image->pitch + x * pixel.size(), pixel.data(),
                        pixel.size());
    return image;
}

std::vector<uint8_t> words(std::initializer_list<int> values) {
    std::vector<uint8_t> bytes;
    for (int v : values) {
        // The cast keeps the low 16 bits, so patterns above 32767 such as 0xB400 pass through
        // unchanged.
        const auto word = static_cast<uint16_t>(v);
        // Low byte first: 0x3800 becomes 00 38, the order of 16-bit channels in a little-endian
        // image.
        bytes.push_back(uint8_t(word & 0xFF));
        bytes.push_back(uint8_t(word >> 8));
    }
    return bytes;
}

// Fixture for conversions in both directions: upload takes an image to the GPU and reads it back
// as floats, frame prepares a render buffer for the way back to the CPU.
class ResourceConvertTest : public Stack::ServiceStack {
protected:
    // Dereferences the service directly, so it may be used only while the fixture's services are
    // up.
    Media::Direct3DService& device() { return *Media::Direct3DService::Get(); }

    // Converts into a target that starts at 1 x 1, so the conversion has to resize it to the
    // image.
    std::vector<Pixel> upload(const Media::ImageBuffer& image, Media::ConvertOptions options = {}) {
        Media::ResourceBuffer target(1, 1);
        Media::ResourceConvert().convert(image, target, options);
        // Sizes above the largest texture side are cut to it. EXPECT and not ASSERT, since ASSERT
        // returns without a value and does not compile in a function that returns one.
        EXPECT_EQ(target.getWidth(), std::min(image.width, Media::kMaxTextureSide));
        EXPECT_EQ(target.getHeight(), std::min(image.height, Media::kMaxTextureSide));
        return GpuKit::readFloats(target.texture(), target.getWidth(), target.getHeight());
    }

    // A frame in the render pixel format holding `pixels`.
    std::unique_ptr<Media::RenderBuffer> frame(uint32_t width, uint32_t height,
                                               const std::vector<Pixel>& pixels) {
        // The conversions back to YUV take this format; ReadBackRefusesOtherFormats shows an 8-bit
        // frame being refused.
        auto buffer = std::make_unique<Media::RenderBuffer>(PF::R16G16B16A16_FLOAT, Media::SampleDesc{1, 0});
        buffer->createTexture2D(width, height);
        GpuKit::uploadFloats(buffer->texture(), width, height, pixels);
        return buffer;
    }
};

struct UploadCase {
    const char* name;
    uint32_t format;
    // Bytes in memory order, so BGRA cases list blue first.
    std::vector<uint8_t> pixel;
    // The colour after premultiplication.
    Pixel expected;
};

TEST_F(ResourceConvertTest, EachSourceFormatArrivesPremultipliedInTheRenderFormat) {
    const float a = 128.0f / 255;
    // The straight formats are multiplied by alpha on the way: green 51 in BGRA is 0.2 and arrives
    // as 0.2 * a. The half floats are taken as they are, with green 1 staying above its alpha of
    // 0.25. In the first YC48 case 2048 / 4096 gives Y = 0.5 and 1024 / 4096 gives Cr = 0.25,
    // while Cb is 0 and leaves blue at 0.5.
    const UploadCase cases[] = {
        {"straight RGBA", PF::R8G8B8A8_UNORM, {255, 0, 0, 128}, {a, 0, 0, a}},
        {"straight BGRA", PF::B8G8R8A8_UNORM, {0, 51, 255, 128}, {a, 0.2f * a, 0, a}},
        {"BGRX is opaque whatever X holds",
         PF::B8G8R8X8_UNORM,
         {10, 20, 30, 0},
         {30 / 255.0f, 20 / 255.0f, 10 / 255.0f, 1}},
        {"16-bit RGBA", PF::R16G16B16A16_UNORM, words({65535, 32768, 0, 65535}), {1, 32768 / 65535.0f, 0, 1}},
        {"half floats",
         PF::R16G16B16A16_FLOAT,
         words({0x3800, 0x3C00, 0xB400, 0x3400}),
         {0.5f, 1, -0.25f, 0.25f}},
        // YC48: Y 4096 is 1.0; BT.601 for a small image: R = Y + 1.402 Cr, G = Y - 0.344 Cb - 0.714 Cr.
        {"YC48",
         PF::R16G16B16A16_SNORM,
         words({2048, 0, 1024, 0}),
         {0.5f + 1.402f * 0.25f, 0.5f - 0.7141363f * 0.25f, 0.5f, 1}},
        {"YC48 black", PF::R16G16B16A16_SNORM, words({0, 0, 0, 0}), {0, 0, 0, 1}},
    };
    for (const UploadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // upload returns the pixels by value, so the temporary image may go away before the loop
        // runs.
        for (const Pixel& p : upload(*filled(c.format, 3, 2, c.pixel)))
            ASSERT_TRUE(GpuKit::near(p, c.expected, 2 * kHalf));
    }
}

TEST_F(ResourceConvertTest, Yuy2DecodesWithTheLimitedOrFullTransformOfTheChosenTable) {
    struct Case {
        const char* name;
        std::vector<uint8_t> pair; // Y0 Cb Y1 Cr
        // The first value chooses the colour table, the second the range: 0 for limited, 1 for
        // full.
        Media::ConvertOptions options;
        Pixel first, second;
    };
    const float red = 1.0f;
    // Limited luma maps 16 to 0 and 235 to 1, so the grey is (126 - 16) / 219 = 110 / 219. For the
    // red, (81 - 16) / 219 + 1.402 * (240 - 128) / 224 is about 0.998, within the tolerance of
    // 0.01 used below.
    const Case cases[] = {
        {"limited white and black", {235, 128, 16, 128}, {0, 0}, {1, 1, 1, 1}, {0, 0, 0, 1}},
        {"full white and black", {255, 128, 0, 128}, {0, 1}, {1, 1, 1, 1}, {0, 0, 0, 1}},
        // BT.601 red in limited range.
        {"limited red", {81, 90, 81, 240}, {1, 0}, {red, 0, 0, 1}, {red, 0, 0, 1}},
        // BT.709 (space 2) differs from BT.601 for the same bytes.
        {"BT.709 grey stays grey",
         {126, 128, 126, 128},
         {2, 0},
         {110 / 219.0f, 110 / 219.0f, 110 / 219.0f, 1},
         {110 / 219.0f, 110 / 219.0f, 110 / 219.0f, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An odd width: the last pair holds one pixel.
        const std::vector<Pixel> pixels = upload(*filled(PF::YUY2, 3, 2, c.pair), c.options);
        // Even columns take the pair's first luma and odd ones its second; column 2 is the first
        // half of the pair cut off by the odd width.
        for (uint32_t y = 0; y < 2; ++y)
            for (uint32_t x = 0; x < 3; ++x)
                ASSERT_TRUE(GpuKit::near(pixels[y * 3 + x], x % 2 == 0 ? c.first : c.second, 0.01f)) << x;
    }
}

// Uploads convert on the CPU where the processor allows; the shaders remain for the others. Both
// must give the same pixels, over a frame of several upload strips whose rows end between the
// vector steps and whose YUV values leave 0..1 (kept, not clamped).
TEST_F(ResourceConvertTest, CpuAndShaderUploadsGiveTheSamePixels) {
    const uint32_t width = 701, height = 203; // 5 pixels past the last step of 8, an odd YUY2 pair
    struct Case {
        const char* name;
        uint32_t format;
        Media::ConvertOptions options;
    };
    const Case cases[] = {
        {"YUY2 limited", PF::YUY2, {0, 0}},        {"YUY2 full BT.709", PF::YUY2, {2, 1}},
        {"YC48", PF::R16G16B16A16_SNORM, {0, 0}},  {"16-bit RGBA", PF::R16G16B16A16_UNORM, {}},
        {"straight RGBA", PF::R8G8B8A8_UNORM, {}}, {"straight BGRA", PF::B8G8R8A8_UNORM, {}},
        {"BGRX", PF::B8G8R8X8_UNORM, {}},          {"half floats", PF::R16G16B16A16_FLOAT, {}},
    };
    // A fixed seed gives the same bytes in each run, so a failing pixel can be found again. It
    // runs on from case to case.
    uint32_t seed = 12345;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = std::make_shared<Media::ImageBuffer>(c.format, width, height);
        for (std::size_t i = 0; i < image->pixels.size(); ++i) {
            // Unsigned arithmetic wraps at 32 bits, which this generator relies on. The top byte
            // is taken because the low bits of such a sequence repeat after a short period.
            seed = seed * 1664525u + 1013904223u;
            image->pixels.data()[i] = uint8_t(seed >> 24);
        }
        // Odd bytes are the high halves of the little-endian values. The mask clears the sign and
        // the top exponent bit, so the largest pattern left is 0x3FFF, just under 2.
        if (c.format == PF::R16G16B16A16_FLOAT) // random bits would hold NaNs: keep to 0..2
            for (std::size_t i = 1; i < image->pixels.size(); i += 2)
                image->pixels.data()[i] &= 0x3F;
        // The switch returns the former setting, which is put back before the first assertion, so
        // a mismatch cannot leave it changed for other tests.
        const bool before = Media::ResourceConvert::setCpuConversion(false);
        const std::vector<Pixel> shaded = upload(*image, c.options);
        Media::ResourceConvert::setCpuConversion(true);
        const std::vector<Pixel> converted = upload(*image, c.options);
        Media::ResourceConvert::setCpuConversion(before);
        // Checked before the loop, which uses one index for both results.
        ASSERT_EQ(converted.size(), shaded.size());
        bool outOfRange = false;
        for (std::size_t i = 0; i < shaded.size(); ++i)
            for (int k = 0; k < 4; ++k) {
                // The allowed difference grows with the value: at 0.5 it is 1/2048, the step of a
                // half float there. Below 1/64 it stays fixed, so values near 0 are not held to an
                // ever smaller limit.
                const float a = converted[i][k], b = shaded[i][k];
                outOfRange = outOfRange || b < 0 || b > 1;
                // Half floats: a step of rounding apart at most.
                ASSERT_LE(std::abs(a - b), std::max(std::abs(b), 1.0f / 64) / 1024) << i << " channel " << k;
            }
        // Confirms that the random YUV bytes did produce colours outside 0 to 1; otherwise the
        // comparison would say nothing about keeping them.
        if (c.format == PF::YUY2 || c.format == PF::R16G16B16A16_SNORM)
            EXPECT_TRUE(outOfRange);
    }
}

TEST_F(ResourceConvertTest, AFailedUploadLeavesTheTargetAsItWas) {
    // Quarters are exact in half floats, so the later comparison can use a tolerance of 0.
    const float color[4] = {0.25f, 0.5f, 0.75f, 1};
    struct Case {
        const char* name;
        uint32_t imageFormat;
        uint32_t targetFormat;
        const char* note;
    };
    const Case cases[] = {
        {"YUY2 into 8-bit RGBA", PF::YUY2, PF::R8G8B8A8_UNORM, "DXGI format 69 -> 28"},
        {"a format without a shader", PF::R32_FLOAT, PF::R16G16B16A16_FLOAT, "DXGI format 41 -> 10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The pitch of 64 bytes is longer than a row of 6 pixels in either format, so the refusal
        // has to come from the format and not from the pitch.
        auto image = std::make_shared<Media::ImageBuffer>(c.imageFormat, 6, 6, 64);
        // The size differs from the image's 6 x 6, so a target resized before the failure would be
        // noticed.
        Media::ResourceBuffer target(4, 4, c.targetFormat);
        if (c.targetFormat == PF::R16G16B16A16_FLOAT)
            target.clear(color);
        const std::string message = failureOf([&] { Media::ResourceConvert().convert(*image, target, {}); });
        // rfind with position 0 tests the start of the message only: the text must begin with this
        // sentence.
        EXPECT_EQ(message.rfind("unsupported convert format.", 0), 0u) << message;
        EXPECT_NE(message.find(c.note), std::string::npos) << message;
        EXPECT_NE(message.find("Media::ResourceConvert::convert"), std::string::npos) << message;
        EXPECT_EQ(target.getWidth(), 4u);
        EXPECT_EQ(target.getHeight(), 4u);
        if (c.targetFormat == PF::R16G16B16A16_FLOAT) {
            for (const Pixel& p : GpuKit::readFloats(target.texture(), 4, 4))
                ASSERT_TRUE(GpuKit::near(p, {0.25f, 0.5f, 0.75f, 1}, 0));
        }
    }
    // A pitch shorter than a row is refused before anything is read.
    auto shortRows = std::make_shared<Media::ImageBuffer>(PF::R8G8B8A8_UNORM, 16, 2, 32);
    // A row of 16 RGBA pixels takes 64 bytes, while the image above declares a pitch of 32.
    Media::ResourceBuffer target(4, 4);
    EXPECT_NE(failureOf([&] { Media::ResourceConvert().convert(*shortRows, target, {}); }), "");
    EXPECT_EQ(target.getWidth(), 4u);
}

TEST_F(ResourceConvertTest, EmptyAndOversizedImagesFollowTheTextureSide) {
    Media::ResourceBuffer target(4, 4);
    // An empty image is no error: the target gives up its 4 x 4 texture and ends with size 0 and
    // texture name 0.
    Media::ResourceConvert().convert(Media::ImageBuffer(PF::R8G8B8A8_UNORM, 0, 0), target, {});
    EXPECT_EQ(target.getWidth(), 0u);
    EXPECT_EQ(target.texture(), 0u);
    // Past 16384 the image keeps its top-left part.
    auto wide = filled(PF::R8G8B8A8_UNORM, Media::kMaxTextureSide + 3, 1, {255, 255, 255, 255});
    // upload itself checks that the width was cut to the largest side.
    const std::vector<Pixel> pixels = upload(*wide);
    // The image has one row, so the count equals the width; this also protects the call to back()
    // from an empty result.
    ASSERT_EQ(pixels.size(), Media::kMaxTextureSide);
    EXPECT_TRUE(GpuKit::near(pixels.back(), {1, 1, 1, 1}, 0));
}

// 8-bit straight RGBA comes back byte for byte, whatever the alpha (but 0).
TEST_F(ResourceConvertTest, Rgba8RoundTripIsExact) {
    // 256 columns let red take each byte value once per alpha.
    const uint32_t width = 256;
    // The small alphas are the hard ones: at 1 the premultiplied colour is at most 1/255, and the
    // division on the way back must still recover each byte. Alpha 0 is left out because it wipes
    // out the colour.
    const uint8_t alphas[] = {255, 200, 128, 77, 3, 1};
    const uint32_t height = std::size(alphas);
    auto image = std::make_shared<Media::ImageBuffer>(PF::R8G8B8A8_UNORM, width, height);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = image->pixels.data() + y * image->pitch + x * 4;
            // x * 7 is cut to its low byte, giving blue a different pattern from red and green.
            p[0] = uint8_t(x), p[1] = uint8_t(255 - x), p[2] = uint8_t(x * 7), p[3] = alphas[y];
        }
    }
    Media::ResourceBuffer uploaded(*image, Media::ConvertOptions{});
    Media::RenderBuffer frame(PF::R16G16B16A16_FLOAT, {1, 0});
    frame.createTexture2D(width, height);
    // Draws the uploaded texture into the render buffer, since the read-back starts from a frame
    // and not from the upload target.
    resources().shaderSet->copyTexel.renderResource(frame, uploaded);
    std::shared_ptr<Media::ImageBuffer> back = frame.convertToImageBuffer(PF::R8G8B8A8_UNORM, true);
    // Compared row by row over width * 4 bytes, so the two pitches may differ and padding is not
    // looked at.
    for (uint32_t y = 0; y < height; ++y)
        ASSERT_EQ(std::memcmp(back->pixels.data() + y * back->pitch, image->pixels.data() + y * image->pitch,
                              width * 4),
                  0)
            << "alpha " << int(alphas[y]);
}

// Colours whose pixel pairs share their chroma survive YUY2 within 8-bit steps, limited and full.
TEST_F(ResourceConvertTest, Yuy2AndYc48RoundTripsStayWithinTheirSteps) {
    const uint32_t width = 8, height = 3;
    // x / 2 is a whole-number division, so columns 0 and 1 get the same colour, as do 2 and 3.
    // YUY2 keeps one chroma sample per pair and would otherwise mix the neighbours.
    std::vector<Pixel> pixels;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            pixels.push_back({(x / 2) * 0.3f, 0.1f + y * 0.35f, 1.0f - (x / 2) * 0.25f, 1});
    auto source = frame(width, height, pixels);
    struct Case {
        uint32_t format;
        int range;
        float tolerance;
    };
    for (Case c :
         {Case{PF::YUY2, 0, 0.012f}, Case{PF::YUY2, 1, 0.01f}, Case{PF::R16G16B16A16_SNORM, 0, 0.002f}}) {
        SCOPED_TRACE(std::to_string(c.format) + " range " + std::to_string(c.range));
        // The conversion to YUV reads its range from the service, while the upload gets it through
        // its options; both must be the same or the colours come back stretched.
        device().outputYUVColorRange = c.range;
        std::shared_ptr<Media::ImageBuffer> yuv = source->convertToImageBuffer(c.format, false);
        ASSERT_EQ(yuv->format, c.format);
        ASSERT_EQ(yuv->width, width);
        const std::vector<Pixel> back = upload(*yuv, {0, c.range});
        for (std::size_t i = 0; i < back.size(); ++i)
            ASSERT_TRUE(GpuKit::near(back[i], pixels[i], c.tolerance)) << i;
    }
    // 0 is the limited range.
    device().outputYUVColorRange = 0;
}

TEST_F(ResourceConvertTest, AnUnknownOutputColorSpaceChoosesByHeight) {
    // A strongly coloured pixel, since a grey would give the same bytes under each table.
    auto source = frame(4, 2, std::vector<Pixel>(8, Pixel{0.9f, 0.2f, 0.4f, 1}));
    auto bytesFor = [&](const char* space) {
        device().outputYUVColorSpace = space;
        std::shared_ptr<Media::ImageBuffer> image = Media::ResourceConvert().convert(*source, PF::YUY2);
        // YUY2 takes 2 bytes a pixel, so these 8 bytes are the whole first row of 4 pixels.
        return std::vector<uint8_t>(image->pixels.data(), image->pixels.data() + 8);
    };
    const std::vector<uint8_t> automatic = bytesFor("");
    EXPECT_EQ(bytesFor("no such space"), automatic);
    // With a height of 2 the automatic choice is BT.601.
    EXPECT_EQ(bytesFor("BT.601"), automatic);
    // Shows that the setting has an effect; without it the equalities above would also hold for a
    // conversion that ignores the name.
    EXPECT_NE(bytesFor("BT.709"), automatic);
    device().outputYUVColorSpace.clear();
}

TEST_F(ResourceConvertTest, ReadBackRefusesOtherFormats) {
    auto source = frame(2, 2, std::vector<Pixel>(4, Pixel{}));
    std::string message = failureOf([&] { Media::ResourceConvert().convert(*source, PF::R8G8B8A8_UNORM); });
    EXPECT_EQ(message.rfind("unsupported convert format.", 0), 0u) << message;
    EXPECT_NE(message.find("DXGI format 10 -> 28"), std::string::npos) << message;
    // The reverse case: YUY2 is a format a read-back supports, but the source is not in the render
    // format.
    Media::RenderBuffer bytes(PF::R8G8B8A8_UNORM, {1, 0});
    bytes.createTexture2D(2, 2);
    // The message names the source format first and the requested one second, as in the first
    // refusal.
    message = failureOf([&] { Media::ResourceConvert().convert(bytes, PF::YUY2); });
    EXPECT_NE(message.find("DXGI format 28 -> 107"), std::string::npos) << message;
}

// A read-back fills the image of the previous frame again once its users let it go, never while
// one holds it.
TEST_F(ResourceConvertTest, ReadBacksReuseTheImageTheirUsersReleased) {
    auto source = frame(6, 4, std::vector<Pixel>(24, Pixel{0.5f, 0.5f, 0.5f, 1}));
    for (uint32_t format : {uint32_t(PF::YUY2), uint32_t(PF::R16G16B16A16_SNORM)}) {
        SCOPED_TRACE(format);
        std::shared_ptr<Media::ImageBuffer> first = source->convertToImageBuffer(format, false);
        // The first image is still held, so this read-back must use another one and leave the
        // first alone.
        std::shared_ptr<Media::ImageBuffer> held = source->convertToImageBuffer(format, false);
        EXPECT_NE(held.get(), first.get());
        // Kept for comparison only; the image itself is let go below.
        const Media::ImageBuffer* latest = held.get();
        first.reset();
        held.reset();
        // With both released, the image filled last is the one used again, not the first.
        EXPECT_EQ(source->convertToImageBuffer(format, false).get(), latest);
    }
    // createImageBuffer follows the same rule: once its image is released, the next call returns
    // it again.
    std::shared_ptr<Media::ImageBuffer> plain = source->createImageBuffer();
    const Media::ImageBuffer* address = plain.get();
    plain.reset();
    EXPECT_EQ(source->createImageBuffer().get(), address);
}

} // namespace
