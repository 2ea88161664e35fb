// The preview's read-back: a frame arrives as clamped 8-bit RGBA with the read-back's pitch, keeps
// up with size changes, and a steady stream of frames reuses the image's block.

#include "media/gpu/ReadbackImage.h"

#include "tests/media/GpuTestKit.h"
#include "tests/media/ServiceStack.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using GpuKit::Pixel;

class ReadbackImageTest : public Stack::ServiceStack {};

TEST_F(ReadbackImageTest, FramesArriveClampedInEightBitsAndReuseTheBlock) {
    Media::ReadbackImage readback;
    // Pixel address of the previous frame, kept across the loop and only compared, not read
    // through.
    const uint8_t* block = nullptr;
    // The repeated 5 checks that the block is reused, the 9 that the image follows a size change.
    for (uint32_t width : {5u, 5u, 9u}) {
        SCOPED_TRACE(width);
        const uint32_t height = 3;
        Media::RenderBuffer frame(Media::PixelFormat::R16G16B16A16_FLOAT, {1, 0});
        frame.createTexture2D(width, height);
        std::vector<Pixel> pixels;
        // Red climbs past the alpha of 0.5 from pixel 11 on, green lies above 1 and blue below 0,
        // so both ends of the clamp are used.
        for (uint32_t i = 0; i < width * height; ++i)
            pixels.push_back({i * 0.05f, 1.5f, -0.25f, 0.5f});
        GpuKit::uploadFloats(frame.texture(), width, height, pixels);
        readback.update(frame);
        // Holds the read-back's lock while the image is examined; the guard ends with the loop
        // body, before the next update.
        std::lock_guard guard(readback.lock);
        const Media::ImageBuffer& image = readback.image;
        ASSERT_EQ(image.width, width);
        ASSERT_EQ(image.height, height);
        // Rows may be padded, so the offsets below go by the pitch. With width 5, pixel 7 is found
        // at one pitch plus 8 bytes.
        ASSERT_GE(image.pitch, width * 4);
        for (uint32_t i = 0; i < width * height; ++i) {
            const uint8_t* p = image.pixels.data() + (i / width) * image.pitch + (i % width) * 4;
            // Colour clamped to 0..alpha (premultiplied), alpha as it is.
            EXPECT_NEAR(p[0], std::min(i * 0.05f, 0.5f) * 255, 1.0) << i;
            // 0.5 * 255 is 127.5, which may round to either side, hence the tolerance of one step.
            EXPECT_NEAR(p[1], 128, 1.0);
            EXPECT_EQ(p[2], 0);
            EXPECT_NEAR(p[3], 128, 1.0);
        }
        // Skips the first frame, which has no predecessor, and the wider one, which may need a
        // larger block.
        if (width == 5 && block != nullptr) {
            EXPECT_EQ(image.pixels.data(), block);
        }
        block = image.pixels.data();
    }
}

// Cairo's order is the RGBA read-back with red and blue exchanged, byte for byte.
TEST_F(ReadbackImageTest, CairoOrderSwapsRedAndBlue) {
    const uint32_t width = 7, height = 2;
    Media::RenderBuffer frame(Media::PixelFormat::R16G16B16A16_FLOAT, {1, 0});
    frame.createTexture2D(width, height);
    std::vector<Pixel> pixels;
    // Red and blue differ in each of the 14 pixels (0.56 against 0.6 at the closest, i = 8), so a
    // missing exchange cannot pass. Alpha 1 keeps the clamp out of it.
    for (uint32_t i = 0; i < width * height; ++i)
        pixels.push_back({i * 0.07f, 0.3f, 1.0f - i * 0.05f, 1.0f});
    GpuKit::uploadFloats(frame.texture(), width, height, pixels);
    Media::ReadbackImage rgba;
    Media::ReadbackImage cairo(Media::PixelFormat::B8G8R8A8_UNORM);
    rgba.update(frame);
    cairo.update(frame);
    ASSERT_EQ(cairo.image.format, Media::PixelFormat::B8G8R8A8_UNORM);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            // Each image is walked with its own pitch.
            const uint8_t* a = rgba.image.pixels.data() + y * rgba.image.pitch + x * 4;
            const uint8_t* b = cairo.image.pixels.data() + y * cairo.image.pitch + x * 4;
            EXPECT_EQ(b[0], a[2]);
            EXPECT_EQ(b[1], a[1]);
            EXPECT_EQ(b[2], a[0]);
            EXPECT_EQ(b[3], a[3]);
        }
}

} // namespace
