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
    const uint8_t* block = nullptr;
    for (uint32_t width : {5u, 5u, 9u}) {
        SCOPED_TRACE(width);
        const uint32_t height = 3;
        Media::RenderBuffer frame(Media::PixelFormat::R16G16B16A16_FLOAT, {1, 0});
        frame.createTexture2D(width, height);
        std::vector<Pixel> pixels;
        for (uint32_t i = 0; i < width * height; ++i)
            pixels.push_back({i * 0.05f, 1.5f, -0.25f, 0.5f});
        GpuKit::uploadFloats(frame.texture(), width, height, pixels);
        readback.update(frame);
        std::lock_guard guard(readback.lock);
        const Media::ImageBuffer& image = readback.image;
        ASSERT_EQ(image.width, width);
        ASSERT_EQ(image.height, height);
        ASSERT_GE(image.pitch, width * 4);
        for (uint32_t i = 0; i < width * height; ++i) {
            const uint8_t* p = image.pixels.data() + (i / width) * image.pitch + (i % width) * 4;
            // Colour clamped to 0..alpha (premultiplied), alpha as it is.
            EXPECT_NEAR(p[0], std::min(i * 0.05f, 0.5f) * 255, 1.0) << i;
            EXPECT_NEAR(p[1], 128, 1.0);
            EXPECT_EQ(p[2], 0);
            EXPECT_NEAR(p[3], 128, 1.0);
        }
        if (width == 5 && block != nullptr) {
            EXPECT_EQ(image.pixels.data(), block);
        }
        block = image.pixels.data();
    }
}

} // namespace
