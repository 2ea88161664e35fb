// The GPU image buffers: sizes and cropping, views and targets, clears, copies, expansion, RGBA
// uploads, the 3D work buffers and shadow maps, and every read-back, each checked on pixels read from
// the GPU.

#include "media/gpu/GpuBuffer.h"

#include "media/gpu/GpuFormat.h"
#include "media/image/ImageBuffer.h"
#include "tests/core/FailureText.h"
#include "tests/media/GpuTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace GpuBufferTests {

using GpuKit::Pixel;

// The values are the DXGI_FORMAT numbers of these layouts; findGpuFormat turns such a number into
// the matching GL format.
constexpr uint32_t kRgba32Float = 2;
constexpr uint32_t kRgba16Float = 10;
constexpr uint32_t kRgba16Unorm = 11;
constexpr uint32_t kRgba16Snorm = 13;
constexpr uint32_t kRg32Float = 16;
constexpr uint32_t kRgba8 = 28;
constexpr uint32_t kR32Float = 41;
constexpr uint32_t kA8 = 65;
constexpr uint32_t kG8R8G8B8 = 69;
constexpr uint32_t kBgra8 = 87;
constexpr uint32_t kBgrx8 = 88;
constexpr uint32_t kYuy2 = 107;

// Every channel is a multiple of 1/64, exact in half floats.
Pixel pattern(uint32_t x, uint32_t y) {
    // The channels depend on x and y in different ways, so swapped axes, shifted rows and
    // exchanged channels all show. Pixel (3, 2) is {3/64, 2/64, 7/64, 0.40625}. Alpha runs from
    // 0.25 to 0.71875 and so is neither 0 nor 1, which lets the copy tests tell the pattern from
    // their fill colours.
    return {static_cast<float>(x % 64) / 64.0f, static_cast<float>(y % 64) / 64.0f,
            static_cast<float>((x + 2 * y) % 64) / 64.0f, 0.25f + static_cast<float>((x + y) % 16) / 32.0f};
}

// Row by row without padding, so the pixel (x, y) is at y * width + x, the same layout that the
// read functions return.
std::vector<Pixel> patternPixels(uint32_t width, uint32_t height) {
    std::vector<Pixel> pixels;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x)
            pixels.push_back(pattern(x, y));
    }
    return pixels;
}

// The read-back is converted to RGBA floats whatever the format: channels the format lacks come
// back as 0, a missing alpha as 1. The expected values below depend on that.
std::vector<Pixel> read(const Media::ResourceBuffer& buffer) {
    return GpuKit::readFloats(buffer.texture(), buffer.getWidth(), buffer.getHeight());
}

std::vector<Pixel> read(const Media::RenderBuffer& buffer) {
    return GpuKit::readFloats(buffer.texture(), buffer.getWidth(), buffer.getHeight());
}

using ::Test::failureOf;

class GpuBufferTest : public GpuKit::GpuTest {};

// ---- creation

struct SizeCase {
    // The first pair is the size asked for, the second the size the buffer must report.
    uint32_t width;
    uint32_t height;
    uint32_t expectedWidth;
    uint32_t expectedHeight;
};

TEST_F(GpuBufferTest, ResourceBufferCropsEachSideAndCreatesNothingWhenEmpty) {
    // The limit is 16384 per side. The cases stand on it, one above it, and at the largest 32-bit
    // value, and the other side must not change when one is cropped.
    const SizeCase cases[] = {
        {20000, 100, 16384, 100},   {0, 0, 0, 0}, {16384, 1, 16384, 1}, {16385, 2, 16384, 2},
        {0xFFFFFFFFu, 3, 16384, 3}, {7, 5, 7, 5},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
        Media::ResourceBuffer buffer(c.width, c.height);
        EXPECT_EQ(buffer.getWidth(), c.expectedWidth);
        EXPECT_EQ(buffer.getHeight(), c.expectedHeight);
        EXPECT_EQ(buffer.getFormat(), device->pixelFormat());
        // Size 0 x 0 is valid and yields a buffer without a texture; several tests below start
        // from such a buffer.
        EXPECT_EQ(buffer.texture() != 0, c.expectedWidth != 0);
        if (buffer.texture() != 0) {
            GLint width = 0, height = 0;
            // GL is asked as well, so that the getters cannot report a cropped size while the
            // texture has another.
            glGetTextureLevelParameteriv(buffer.texture(), 0, GL_TEXTURE_WIDTH, &width);
            glGetTextureLevelParameteriv(buffer.texture(), 0, GL_TEXTURE_HEIGHT, &height);
            EXPECT_EQ(static_cast<uint32_t>(width), c.expectedWidth);
            EXPECT_EQ(static_cast<uint32_t>(height), c.expectedHeight);
        }
    }
}

TEST_F(GpuBufferTest, ResourceBufferTakesTheGivenFormatAndReleasesItsTexture) {
    for (uint32_t format : {kRgba16Float, kRgba8, kBgra8, kR32Float, kRg32Float, kRgba16Unorm}) {
        SCOPED_TRACE(format);
        Media::ResourceBuffer buffer(6, 3, format);
        EXPECT_EQ(buffer.getFormat(), format);
        GLint internal = 0;
        glGetTextureLevelParameteriv(buffer.texture(), 0, GL_TEXTURE_INTERNAL_FORMAT, &internal);
        EXPECT_EQ(static_cast<GLenum>(internal), Media::findGpuFormat(format)->internalFormat);
        buffer.releaseResource();
        EXPECT_EQ(buffer.texture(), 0u);
        // Releasing gives up the texture but keeps the size. copyFromRGBA depends on this: it
        // refuses a released buffer just like a filled one.
        EXPECT_EQ(buffer.getWidth(), 6u);
    }
}

TEST_F(GpuBufferTest, ReleasedTexturesComeBackForTheSameSizeAndFormat) {
    const float red[4] = {1, 0, 0, 1};
    // Returns the GL name of a texture whose buffer is gone by the time the caller sees it. The
    // name then stands for the texture waiting in the pool and serves below only for comparison.
    auto released = [](uint32_t width, uint32_t height, uint32_t format, const float* color) {
        Media::ResourceBuffer buffer(width, height, format);
        if (color != nullptr)
            buffer.clear(color);
        return buffer.texture(); // goes back to the pool with the buffer
    };
    const GLuint pooled = released(8, 8, kRgba16Float, red);
    EXPECT_EQ(device->pooledTextureCount(), 1u);
    // 8 x 8 texels of four half floats, 8 bytes each: 512 bytes.
    EXPECT_EQ(device->pooledTextureBytes(), 8u * 8 * 8);

    // The first three cases differ from the pooled texture in format, height or width alone and
    // must not get it. The match comes last, since it takes the texture out of the pool.
    struct Case {
        uint32_t width, height, format;
        bool reused;
    } cases[] = {{8, 8, kRgba8, false},
                 {8, 4, kRgba16Float, false},
                 {4, 8, kRgba16Float, false},
                 {8, 8, kRgba16Float, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << " format " << c.format);
        const std::size_t before = device->pooledTextureCount();
        Media::ResourceBuffer buffer(c.width, c.height, c.format);
        EXPECT_EQ(buffer.texture() == pooled, c.reused);
        // A hit lowers the count by one; a miss creates a new texture and leaves the pool as it
        // was. The count is taken anew for each case because the release at the end of the loop
        // adds to the pool.
        EXPECT_EQ(device->pooledTextureCount(), c.reused ? before - 1 : before);
        buffer.releaseResource();
    }
}

TEST_F(GpuBufferTest, PoolKeepsItsBudgetDroppingTheOldestFirst) {
    // 1024 bytes, so the third texture of 512 bytes exceeds the budget and one has to go.
    device->setTexturePoolBudget(2 * 8 * 8 * 8); // two 8 x 8 half-float textures
    std::vector<GLuint> names;
    {
        // All three buffers are alive together, which forces three different textures; made one
        // after another they would share one from the pool.
        std::vector<std::unique_ptr<Media::ResourceBuffer>> buffers;
        for (int i = 0; i < 3; ++i) {
            buffers.push_back(std::make_unique<Media::ResourceBuffer>(8, 8, kRgba16Float));
            names.push_back(buffers.back()->texture());
        }
    } // returned in order 0, 1, 2
    EXPECT_EQ(device->pooledTextureCount(), 2u);
    EXPECT_FALSE(glIsTexture(names[0])) << "the least recently returned is deleted";
    EXPECT_TRUE(glIsTexture(names[1]));
    EXPECT_TRUE(glIsTexture(names[2]));
    // 16 x 16 x 8 = 2048 bytes are more than the whole budget. The texture is deleted at once and
    // must not push out the two that are already kept.
    Media::ResourceBuffer big(16, 16, kRgba16Float); // larger than the budget: never kept
    // The name is saved first, as texture() returns 0 after the release.
    const GLuint bigName = big.texture();
    big.releaseResource();
    EXPECT_FALSE(glIsTexture(bigName));
    EXPECT_EQ(device->pooledTextureCount(), 2u);
}

TEST_F(GpuBufferTest, PoolsBelongToTheirThreads) {
    // This thread's own context must exist before the count is taken, or its later creation would
    // look like a context the other thread left behind.
    device->makeCurrent();
    const std::size_t contexts = device->contextCount();
    GLuint ended = 0;
    std::unique_ptr<Media::ResourceBuffer> handedOver;
    std::thread([&] {
        // The first buffer goes back to the pool of the new thread and must disappear with it. The
        // second is handed out and outlives the thread.
        Media::ResourceBuffer buffer(8, 8);
        ended = buffer.texture();
        buffer.releaseResource();
        EXPECT_EQ(device->pooledTextureCount(), 1u);
        handedOver = std::make_unique<Media::ResourceBuffer>(4, 4);
        handedOver->fenceWrites();
    }).join();
    EXPECT_EQ(device->contextCount(), contexts);
    // The name is checked from this thread, after the join, so the end of the other thread is what
    // deleted the texture.
    EXPECT_FALSE(glIsTexture(ended)) << "the pool went with its thread";

    // Written by another context: its work there may be pending, so it is not reused here.
    const GLuint written = handedOver->texture();
    // The same release would have pooled a texture written on this thread. Here the count stays 0
    // and the texture is deleted.
    handedOver.reset();
    EXPECT_EQ(device->pooledTextureCount(), 0u);
    EXPECT_FALSE(glIsTexture(written));
}

TEST_F(GpuBufferTest, UnknownFormatFailsAtTextureCreation) {
    // failureOf runs the function and returns the text of its failure. A result of 0 from rfind
    // with start 0 means the message begins with the reason; the place that failed follows further
    // down.
    std::string message = failureOf([] { Media::ResourceBuffer buffer(4, 4, 999); });
    EXPECT_EQ(message.rfind("invalid pixel format.", 0), 0u) << message;
    EXPECT_NE(message.find("Media::ResourceBuffer::createTexture2D()"), std::string::npos) << message;
}

// ---- views and targets

struct ViewCase {
    // fullBindings tells the two outcomes apart: both views exist, or asking for either of them
    // fails.
    uint32_t format;
    bool fullBindings; // render target and unordered access
};

TEST_F(GpuBufferTest, ViewsExistOnlyForFormatsWithTheBinding) {
    const ViewCase cases[] = {
        {device->pixelFormat(), true},
        {device->maskFormat(), true},
        {kR32Float, true},
        {kRg32Float, true},
        {kRgba8, false},
        {kRgba16Unorm, false},
    };
    for (const ViewCase& c : cases) {
        SCOPED_TRACE(c.format);
        Media::ResourceBuffer buffer(5, 3, c.format);
        // The shader resource view is the texture name itself and exists for all these formats,
        // also for those that refuse the other two views.
        EXPECT_EQ(buffer.shaderResourceView(), buffer.texture());
        if (c.fullBindings) {
            const Media::RenderTargetView& target = buffer.renderTargetView();
            EXPECT_EQ(target.texture, buffer.texture());
            EXPECT_EQ(target.width, 5u);
            EXPECT_EQ(target.height, 3u);
            // The same address on the second call: the view is kept in the buffer and not built
            // again.
            EXPECT_EQ(&buffer.renderTargetView(), &target);
            EXPECT_EQ(buffer.unorderedAccessView().texture, buffer.texture());
            EXPECT_EQ(buffer.unorderedAccessView().format, Media::findGpuFormat(c.format)->internalFormat);
        } else {
            // Asking for the view is what fails. The buffer itself was created without complaint,
            // so a caller learns of an unsuitable format at the first use as a target.
            std::string message = failureOf([&] { buffer.renderTargetView(); });
            EXPECT_NE(message.find("Media::ResourceBuffer::createRenderTargetView()"), std::string::npos)
                << message;
            message = failureOf([&] { buffer.unorderedAccessView(); });
            EXPECT_NE(message.find("Media::ResourceBuffer::createUnorderedAccessView()"), std::string::npos)
                << message;
        }
    }
}

TEST_F(GpuBufferTest, RecreatedTextureGetsNewViews) {
    Media::ResourceBuffer buffer(4, 4);
    // Both views are requested before the texture is replaced. Otherwise none would be stored yet,
    // and a stale view could not show up.
    buffer.renderTargetView();
    buffer.unorderedAccessView();
    buffer.createTexture2D();
    EXPECT_EQ(buffer.renderTargetView().texture, buffer.texture());
    EXPECT_EQ(buffer.unorderedAccessView().texture, buffer.texture());
    EXPECT_EQ(buffer.shaderResourceView(), buffer.texture());
}

TEST_F(GpuBufferTest, TargetsAreBoundWithTheirFullSizeViewport) {
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    Media::ResourceBuffer resource(9, 7);
    Media::setResourceTarget(*device, resource);
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 9);
    EXPECT_EQ(viewport[3], 7);
    // A plain GL clear hits whatever framebuffer is bound at the moment. Finding red in the buffer
    // afterwards proves that it was bound as the target.
    glClearBufferfv(GL_COLOR, 0, red);
    device->unbindRenderTarget();
    for (const Pixel& pixel : read(resource))
        EXPECT_TRUE(GpuKit::near(pixel, {1, 0, 0, 1}, 0.0f));

    // A size unlike the one before, 3 x 11 after 9 x 7, so a viewport left over from the first
    // target would be noticed.
    Media::RenderBuffer frame(kRgba16Float, {1, 0});
    frame.createTexture2D(3, 11);
    Media::setRenderTarget(*device, frame);
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 3);
    EXPECT_EQ(viewport[3], 11);
    glClearBufferfv(GL_COLOR, 0, red);
    device->unbindRenderTarget();
    for (const Pixel& pixel : read(frame))
        EXPECT_TRUE(GpuKit::near(pixel, {1, 0, 0, 1}, 0.0f));
}

// ---- clears

struct ClearCase {
    // `expected` is what the read-back delivers and not what is stored: a format with one channel
    // gives {r, 0, 0, 1}.
    uint32_t format;
    Pixel color;
    Pixel expected; // as read back in RGBA floats
    float tolerance;
};

TEST_F(GpuBufferTest, ClearFillsTheWholeTextureInItsFormat) {
    // The 9.0 values sit in channels the format does not have and must vanish. The half-float case
    // includes a negative value and one above 1, which must come through without clamping.
    const ClearCase cases[] = {
        {kRgba16Float, {0.25f, -0.5f, 3.0f, 0.75f}, {0.25f, -0.5f, 3.0f, 0.75f}, 0.0f},
        {kR32Float, {0.125f, 9.0f, 9.0f, 9.0f}, {0.125f, 0.0f, 0.0f, 1.0f}, 0.0f},
        {kRg32Float, {1.0f, -2.0f, 9.0f, 9.0f}, {1.0f, -2.0f, 0.0f, 1.0f}, 0.0f},
        // unorm targets clamp and round to the nearest step of 1/255
        {device->maskFormat(), {0.2f, 0.4f, 0.6f, 0.5f}, {0.2f, 0.4f, 0.6f, 128.0f / 255.0f}, 0.5f / 255.0f},
    };
    for (const ClearCase& c : cases) {
        SCOPED_TRACE(c.format);
        Media::ResourceBuffer buffer(6, 4, c.format);
        buffer.clear(c.color.data());
        for (const Pixel& pixel : read(buffer))
            ASSERT_TRUE(GpuKit::near(pixel, c.expected, c.tolerance));
    }
}

struct RectCase {
    // Left and top belong to the rectangle, right and bottom do not. Coordinates are signed and
    // may lie outside the buffer.
    int32_t left, top, right, bottom;
};

TEST_F(GpuBufferTest, ClearRectClearsTheClippedRectangleOnly) {
    // Besides rectangles inside the 8 x 6 buffer there are some that reach over an edge, some of
    // zero width or height, two with swapped sides and two wholly outside. The last three kinds
    // must clear nothing.
    const RectCase cases[] = {
        {2, 1, 5, 3}, {0, 0, 8, 6}, {-3, -2, 2, 2}, {6, 4, 100, 100}, {3, 0, 3, 6},      {0, 2, 8, 2},
        {5, 1, 2, 4}, {1, 5, 4, 1}, {8, 0, 10, 6},  {-5, -5, -1, -1}, {-100, 3, 100, 4},
    };
    const Pixel background = {0.5f, 0.5f, 0.5f, 0.5f};
    const Pixel color = {0.0f, 1.0f, 0.25f, 1.0f};
    const uint32_t width = 8, height = 6;
    for (const RectCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.left << "," << c.top << "," << c.right << "," << c.bottom);
        Media::ResourceBuffer buffer(width, height);
        buffer.clear(background.data());
        buffer.clearRect(color.data(), c.left, c.top, c.right, c.bottom);
        std::vector<Pixel> pixels = read(buffer);
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                // The expectation needs no clipping of its own, as x and y stay inside the buffer.
                // {-3, -2, 2, 2} leaves the pixels 0 and 1 in both directions; {5, 1, 2, 4} has no
                // x that is at least 5 and below 2.
                bool inside = static_cast<int32_t>(x) >= c.left && static_cast<int32_t>(x) < c.right &&
                              static_cast<int32_t>(y) >= c.top && static_cast<int32_t>(y) < c.bottom;
                ASSERT_TRUE(GpuKit::near(pixels[y * width + x], inside ? color : background, 0.0f))
                    << x << ", " << y;
            }
        }
    }
}

// ---- copies

struct RegionCase {
    // The region's corner x, y is in the source; it always lands at (0, 0) of the destination.
    uint32_t destinationWidth, destinationHeight;
    uint32_t x, y, w, h;
    bool copied;
};

TEST_F(GpuBufferTest, CopyRegionFromCopiesWheneverTheRegionFits) {
    const uint32_t sourceWidth = 12, sourceHeight = 10;
    // The third region ends at 8 + 4 = 12 and 7 + 3 = 10, exactly the source's size, and still
    // fits. The sixth ends at 14 and does not. The x of the last case is far outside, and would be
    // -16 if taken as a signed number.
    const RegionCase cases[] = {
        {4, 3, 2, 5, 4, 3, true},   // exact size, as callers make it
        {9, 8, 2, 5, 4, 3, true},   // larger destination: copied, the rest kept
        {4, 8, 8, 7, 4, 3, true},   // region touching the source's corner
        {3, 3, 2, 5, 4, 3, false},  // region wider than the destination
        {4, 2, 2, 5, 4, 3, false},  // region taller than the destination
        {6, 6, 10, 0, 4, 3, false}, // region leaving the source
        {6, 6, 0xFFFFFFF0u, 0, 4, 3, false},
    };
    Media::ResourceBuffer source(sourceWidth, sourceHeight);
    GpuKit::uploadFloats(source.texture(), sourceWidth, sourceHeight,
                         patternPixels(sourceWidth, sourceHeight));
    // The marker has alpha 1, which the pattern does not reach, so no copied pixel can be mistaken
    // for an untouched one.
    const Pixel marker = {0.0f, 0.0f, 1.0f, 1.0f};
    for (const RegionCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.destinationWidth << "x" << c.destinationHeight << " <- " << c.x
                                          << "," << c.y << " " << c.w << "x" << c.h);
        Media::ResourceBuffer destination(c.destinationWidth, c.destinationHeight);
        destination.clear(marker.data());
        destination.copyRegionFrom(source, c.x, c.y, c.w, c.h);
        std::vector<Pixel> pixels = read(destination);
        for (uint32_t y = 0; y < c.destinationHeight; ++y) {
            for (uint32_t x = 0; x < c.destinationWidth; ++x) {
                // The copy is all or nothing: a region that does not fit is not trimmed, and the
                // destination keeps the marker everywhere.
                bool inRegion = c.copied && x < c.w && y < c.h;
                Pixel expected = inRegion ? pattern(c.x + x, c.y + y) : marker;
                ASSERT_TRUE(GpuKit::near(pixels[y * c.destinationWidth + x], expected, 0.0f))
                    << x << ", " << y;
            }
        }
    }
}

TEST_F(GpuBufferTest, CloneHoldsACopyInTheRenderPixelFormat) {
    Media::ResourceBuffer source(13, 7);
    GpuKit::uploadFloats(source.texture(), 13, 7, patternPixels(13, 7));
    std::unique_ptr<Media::ResourceBuffer> copy = source.clone();
    ASSERT_NE(copy, nullptr);
    // A texture of its own, so later changes to one buffer do not reach the other.
    EXPECT_NE(copy->texture(), source.texture());
    EXPECT_EQ(copy->getFormat(), device->pixelFormat());
    EXPECT_EQ(copy->getWidth(), 13u);
    EXPECT_EQ(copy->getHeight(), 7u);
    std::vector<Pixel> pixels = read(*copy);
    for (uint32_t y = 0; y < 7; ++y) {
        for (uint32_t x = 0; x < 13; ++x)
            ASSERT_TRUE(GpuKit::near(pixels[y * 13 + x], pattern(x, y), 0.0f));
    }
}

struct ExpandCase {
    // w and h are the size of the new buffer; x and y are where the source's top left corner lands
    // in it, and may be negative.
    uint32_t w, h;
    int32_t x, y;
};

TEST_F(GpuBufferTest, CreateExpandedPlacesTheImageAtTheOffsetOnTransparency) {
    const uint32_t width = 16, height = 9;
    // With x = -10 the source columns 10 to 15 move to 0 to 5 and the ten columns after them stay
    // transparent. The 5 x 4 case at (-3, -2) shows the source pixels from (3, 2) to (7, 5), with
    // no margin at all.
    const ExpandCase cases[] = {
        {width + 6, height + 6, 3, 3},                 // margin of 3 on each side
        {width, height, -10, 0},                       // shifted left, transparent strip on the right
        {width, height, 0, -4},                        // shifted up
        {width + 2, height, -5, 1},    {5, 4, -3, -2}, // a window inside the image
        {width, height, 20, 0},                        // corner outside: nothing copied
        {width, height, -16, 0},                       // shifted out entirely
        {width, height, 0, 0},
    };
    Media::ResourceBuffer source(width, height);
    GpuKit::uploadFloats(source.texture(), width, height, patternPixels(width, height));
    for (const ExpandCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " at " << c.x << "," << c.y);
        std::unique_ptr<Media::ResourceBuffer> expanded = source.createExpanded(c.w, c.h, c.x, c.y);
        ASSERT_EQ(expanded->getWidth(), c.w);
        ASSERT_EQ(expanded->getHeight(), c.h);
        EXPECT_EQ(expanded->getFormat(), device->pixelFormat());
        std::vector<Pixel> pixels = read(*expanded);
        for (uint32_t y = 0; y < c.h; ++y) {
            for (uint32_t x = 0; x < c.w; ++x) {
                // Goes backwards from the new pixel to the source pixel. With an offset of 3 the
                // new pixel (3, 3) comes from (0, 0), and (2, 3) from x = -1, which is outside and
                // so transparent.
                int32_t sx = static_cast<int32_t>(x) - c.x, sy = static_cast<int32_t>(y) - c.y;
                bool inside = sx >= 0 && sy >= 0 && sx < static_cast<int32_t>(width) &&
                              sy < static_cast<int32_t>(height);
                Pixel expected =
                    inside ? pattern(static_cast<uint32_t>(sx), static_cast<uint32_t>(sy)) : Pixel{};
                ASSERT_TRUE(GpuKit::near(pixels[y * c.w + x], expected, 0.0f)) << x << ", " << y;
            }
        }
    }
}

// ---- RGBA uploads

std::vector<uint8_t> bytePattern(uint32_t width, uint32_t height) {
    // Four bytes per pixel. The bytes start 0, 37, 74, 111 and go on with 159; the extra step of
    // 11 per pixel keeps the distance between pixels from being a plain multiple of 37.
    std::vector<uint8_t> bytes(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>((i * 37 + i / 4 * 11) & 0xFF);
    return bytes;
}

TEST_F(GpuBufferTest, CopyFromRgbaUploadsBothByteOrders) {
    for (uint32_t format : {kRgba8, kBgra8}) {
        SCOPED_TRACE(format);
        const uint32_t width = 7, height = 5;
        std::vector<uint8_t> bytes = bytePattern(width, height);
        // copyFromRGBA wants a buffer that has no size yet; it takes over format and size from the
        // call.
        Media::ResourceBuffer buffer(0, 0);
        EXPECT_EQ(buffer.texture(), 0u);
        buffer.copyFromRGBA(format, bytes.data(), width, height);
        EXPECT_EQ(buffer.getFormat(), format);
        EXPECT_EQ(buffer.getWidth(), width);
        EXPECT_EQ(buffer.getHeight(), height);
        std::vector<uint8_t> back(bytes.size());
        // readPixels returns an error code, and 0 means success. The last argument is the length
        // of a row in bytes.
        ASSERT_EQ(Media::readPixels(buffer.texture(), *Media::findGpuFormat(format), 0, 0, width, height,
                                    back.data(), width * 4),
                  0u);
        // The bytes return in the order they were given. Only when sampled do the two formats
        // differ, which the next checks show on the first pixel.
        EXPECT_EQ(back, bytes);
        // Channel order as sampled: byte 0 is red for format 28 and blue for format 87.
        Pixel first = read(buffer)[0];
        EXPECT_NEAR(first[0], bytes[format == kRgba8 ? 0 : 2] / 255.0f, 1e-6f);
        EXPECT_NEAR(first[2], bytes[format == kRgba8 ? 2 : 0] / 255.0f, 1e-6f);
    }
}

struct RgbaFailureCase {
    // The buffer's state before the upload, then the format tried and the reason expected.
    uint32_t bufferWidth, bufferHeight;
    bool released; // the texture released, the size kept
    uint32_t format;
    const char* message;
};

TEST_F(GpuBufferTest, CopyFromRgbaFailures) {
    std::vector<uint8_t> bytes = bytePattern(4, 4);
    // The first two cases use valid formats, so the refusal comes from the buffer's state. The
    // last two use an empty buffer, so it comes from the format; B8G8R8X8 is refused although it
    // also has 4 bytes per pixel.
    const RgbaFailureCase cases[] = {
        {4, 4, false, kBgra8, "already allocated resource buffer."},
        {4, 4, true, kRgba8, "already allocated resource buffer."},
        {0, 0, false, kRgba16Float, "invalid pixel format."},
        {0, 0, false, kBgrx8, "invalid pixel format."},
    };
    for (const RgbaFailureCase& c : cases) {
        SCOPED_TRACE(c.message);
        auto buffer = std::make_unique<Media::ResourceBuffer>(c.bufferWidth, c.bufferHeight);
        if (c.released)
            buffer->releaseResource();
        std::string message = failureOf([&] { buffer->copyFromRGBA(c.format, bytes.data(), 4, 4); });
        // The whole text is compared here: the reason, an empty line and the place.
        EXPECT_EQ(message, std::string(c.message) + "\n\n[Place]\nMedia::ResourceBuffer::copyFromRGBA()");
    }
    // A second upload into the same buffer fails too.
    Media::ResourceBuffer buffer(0, 0);
    // The first upload succeeds and gives the buffer a texture and a size, which makes the second
    // one fail.
    buffer.copyFromRGBA(kBgra8, bytes.data(), 4, 4);
    std::string message = failureOf([&] { buffer.copyFromRGBA(kBgra8, bytes.data(), 4, 4); });
    EXPECT_EQ(message.rfind("already allocated resource buffer.", 0), 0u) << message;
}

TEST_F(GpuBufferTest, CopyFromRgbaCropsWideImagesKeepingTheirRows) {
    // Six pixels more than the limit. The upload must still step by the full 16390 pixels per row
    // in memory; stepping by the cropped 16384 would shift the second row by six pixels.
    const uint32_t width = 16390, height = 2;
    std::vector<uint8_t> bytes(static_cast<size_t>(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = &bytes[(static_cast<size_t>(y) * width + x) * 4];
            // Two bytes hold the column, low part first: x = 16383 is stored as 255 and 63. The
            // third byte holds the row, 0 or 100, so a pixel from the wrong place gives itself
            // away.
            p[0] = static_cast<uint8_t>(x & 0xFF);
            p[1] = static_cast<uint8_t>(x >> 8);
            p[2] = static_cast<uint8_t>(y * 100);
            p[3] = 255;
        }
    }
    Media::ResourceBuffer buffer(0, 0);
    buffer.copyFromRGBA(kRgba8, bytes.data(), width, height);
    ASSERT_EQ(buffer.getWidth(), 16384u);
    ASSERT_EQ(buffer.getHeight(), height);
    std::vector<uint8_t> back(static_cast<size_t>(16384) * height * 4);
    ASSERT_EQ(Media::readPixels(buffer.texture(), *Media::findGpuFormat(kRgba8), 0, 0, 16384, height,
                                back.data(), 16384 * 4),
              0u);
    for (uint32_t y = 0; y < height; ++y) {
        // The columns at both ends and around 256, where the high byte of x changes.
        for (uint32_t x : {0u, 1u, 255u, 256u, 16383u}) {
            const uint8_t* p = &back[(static_cast<size_t>(y) * 16384 + x) * 4];
            EXPECT_EQ(p[0], x & 0xFF);
            EXPECT_EQ(p[1], x >> 8);
            EXPECT_EQ(p[2], y * 100);
        }
    }
}

// ---- from images

TEST_F(GpuBufferTest, ImageInTheRenderPixelFormatIsUploadedDirectly) {
    const uint32_t width = 10, height = 3;
    auto image = std::make_shared<Media::ImageBuffer>(device->pixelFormat(), width, height);
    // Half floats of k / 64 written through a float texture's read-back give the exact bytes.
    Media::GlTexture staging = GpuKit::makeTexture(kRgba16Float, width, height);
    GpuKit::uploadFloats(staging.get(), width, height, patternPixels(width, height));
    // The read-back goes straight into the image's memory and uses the image's own pitch, so
    // padding at the end of its rows would do no harm.
    ASSERT_EQ(Media::readPixels(staging.get(), *Media::findGpuFormat(kRgba16Float), 0, 0, width, height,
                                image->pixels.data(), image->pitch),
              0u);
    Media::ResourceBuffer buffer(*image, Media::ConvertOptions{});
    EXPECT_EQ(buffer.getFormat(), device->pixelFormat());
    EXPECT_EQ(buffer.getWidth(), width);
    // Compared with tolerance 0: the pattern is exact in half floats, so a conversion on the way
    // would have to be lossless to go unnoticed.
    std::vector<Pixel> pixels = read(buffer);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x)
            ASSERT_TRUE(GpuKit::near(pixels[y * width + x], pattern(x, y), 0.0f));
    }
}

TEST_F(GpuBufferTest, CreateFromImageHoldsYuy2AsPackedPairs) {
    const uint32_t width = 6, height = 2;
    // YUY2 stores two pixels in four bytes, Y0 Cb Y1 Cr, which makes a row width * 2 bytes long.
    auto image = std::make_shared<Media::ImageBuffer>(kYuy2, width, height);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t i = 0; i < width * 2; ++i)
            image->pixels.data()[y * image->pitch + i] = static_cast<uint8_t>(16 + 20 * y + 7 * i);
    }
    Media::ResourceBuffer buffer(0, 0);
    buffer.createFromImage(*image);
    EXPECT_EQ(buffer.getFormat(), kG8R8G8B8);
    EXPECT_EQ(buffer.getWidth(), width);
    // Sampled per pixel as (Cb, Y, Cr, 1).
    std::vector<Pixel> pixels = read(buffer);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = image->pixels.data() + y * image->pitch;
        for (uint32_t x = 0; x < width; ++x) {
            // Both pixels of a pair share Cb and Cr and have their own Y. In row 0, x = 3 belongs
            // to the pair at byte 4, with the bytes 44, 51, 58 and 65; being odd it takes the
            // second Y and reads as (51, 58, 65) / 255.
            const uint8_t* pair = row + x / 2 * 4;
            Pixel expected = {pair[1] / 255.0f, pair[x % 2 == 0 ? 0 : 2] / 255.0f, pair[3] / 255.0f, 1.0f};
            ASSERT_TRUE(GpuKit::near(pixels[y * width + x], expected, 1e-6f)) << x << ", " << y;
        }
    }
}

// ---- render buffers

TEST_F(GpuBufferTest, RenderBufferRecreatesOnlyForAnotherSize) {
    // The constructor sets format and sample count but creates no texture; createTexture2D does
    // that.
    Media::RenderBuffer frame(kRgba16Float, {1, 0});
    EXPECT_EQ(frame.texture(), 0u);
    EXPECT_EQ(frame.getWidth(), 0u);
    frame.createTexture2D(8, 8);
    GLuint first = frame.texture();
    // The view is requested before the size changes, so a stored one exists that the new texture
    // has to replace.
    const Media::RenderTargetView& view = frame.renderTargetView();
    EXPECT_EQ(view.texture, first);
    // The same size again must keep the texture, so a caller may repeat the call for every frame.
    frame.createTexture2D(8, 8);
    EXPECT_EQ(frame.texture(), first);
    frame.createTexture2D(4, 2);
    EXPECT_EQ(frame.getWidth(), 4u);
    EXPECT_EQ(frame.getHeight(), 2u);
    EXPECT_EQ(frame.renderTargetView().width, 4u);
    EXPECT_EQ(frame.renderTargetView().texture, frame.texture());
    EXPECT_EQ(frame.unorderedAccessView().format, GLenum{GL_RGBA16F});
}

TEST_F(GpuBufferTest, MultisampledRenderBufferHasNoShaderResourceView) {
    Media::RenderBuffer frame(kRgba16Float, {4, 0});
    frame.createTexture2D(4, 4);
    // With four samples the frame can still be drawn into. The other views and the direct
    // read-back fail: glGetTextureImage does not accept multisample textures.
    // createResourceBuffer, tested further down, is the way to get at the pixels.
    EXPECT_EQ(frame.renderTargetView().texture, frame.texture());
    std::string message = failureOf([&] { frame.shaderResourceView(); });
    EXPECT_NE(message.find("Media::RenderBuffer::createShaderResourceView()"), std::string::npos) << message;
    message = failureOf([&] { frame.unorderedAccessView(); });
    EXPECT_NE(message.find("Media::RenderBuffer::createUnorderedAccessView()"), std::string::npos) << message;
    message = failureOf([&] { frame.createImageBuffer(); });
    EXPECT_EQ(message.rfind("glGetTextureImage() failed.", 0), 0u) << message;
}

TEST_F(GpuBufferTest, EmptyBuffersHaveNoViews) {
    Media::ResourceBuffer buffer(0, 0);
    // The plus sign turns each lambda into a plain function pointer. Without it the three would
    // have different types and could not stand in one list.
    for (auto view : {+[](Media::ResourceBuffer& b) { b.shaderResourceView(); },
                      +[](Media::ResourceBuffer& b) { b.renderTargetView(); },
                      +[](Media::ResourceBuffer& b) { b.unorderedAccessView(); }}) {
        std::string message = failureOf([&] { view(buffer); });
        EXPECT_EQ(message.rfind("the buffer has no texture.", 0), 0u) << message;
    }
    Media::RenderBuffer frame(kRgba16Float, {1, 0});
    // Size 0 x 0 is accepted and creates nothing; the failure comes with the first request for a
    // view.
    frame.createTexture2D(0, 0);
    EXPECT_EQ(frame.texture(), 0u);
    std::string message = failureOf([&] { frame.renderTargetView(); });
    EXPECT_EQ(message.rfind("the buffer has no texture.", 0), 0u) << message;
}

struct WorkBufferCase {
    const char* name;
    // A pointer to the getter, so that one loop can run the same checks on all five buffers.
    Media::ResourceBuffer& (Media::RenderBuffer::*get)();
    uint32_t format; // 0: the render buffer's
    Pixel expected;  // read back as RGBA floats
};

TEST_F(GpuBufferTest, WorkBuffersAreCreatedOnceAndClearedToTheirValues) {
    // Depth starts at 0, the far end, as a larger depth is nearer. The normals start with -1 in
    // the fourth channel. The 1 in the depth rows is just the alpha that the read-back fills in.
    const WorkBufferCase cases[] = {
        {"depth", &Media::RenderBuffer::getDepthBuffer, kR32Float, {0, 0, 0, 1}},
        {"transparent", &Media::RenderBuffer::getTransparentBuffer, 0, {0, 0, 0, 0}},
        {"transparent depth", &Media::RenderBuffer::getTransparentDepthBuffer, kR32Float, {0, 0, 0, 1}},
        {"normal", &Media::RenderBuffer::getNormalBuffer, kRgba16Float, {0, 0, 0, -1}},
        {"normal transparent", &Media::RenderBuffer::getNormalTransparentBuffer, kRgba16Float, {0, 0, 0, -1}},
    };
    // Frames that build 3D work buffers are in the render pixel format.
    for (uint32_t frameFormat : {device->pixelFormat()}) {
        Media::RenderBuffer frame(frameFormat, {1, 0});
        frame.createTexture2D(7, 5);
        for (const WorkBufferCase& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << " of format " << frameFormat);
            // The buffer is created by this first request, with the size the frame has now.
            Media::ResourceBuffer& buffer = (frame.*c.get)();
            EXPECT_EQ(buffer.getFormat(), c.format == 0 ? frameFormat : c.format);
            EXPECT_EQ(buffer.getWidth(), 7u);
            EXPECT_EQ(buffer.getHeight(), 5u);
            for (const Pixel& pixel : read(buffer))
                ASSERT_TRUE(GpuKit::near(pixel, c.expected, 0.0f));
            // A second request returns the same object.
            EXPECT_EQ(&(frame.*c.get)(), &buffer);
        }
        // Resizing the frame leaves the work buffers as they are.
        Media::ResourceBuffer* depth = &frame.getDepthBuffer();
        // Without beginFrame the buffer keeps its size of 7 x 5 even on request. The test of the
        // kept frame below shows the other half: after a resize and beginFrame the next request
        // adapts it.
        frame.createTexture2D(3, 3);
        EXPECT_EQ(&frame.getDepthBuffer(), depth);
        EXPECT_EQ(depth->getWidth(), 7u);
    }
}

TEST_F(GpuBufferTest, ShadowMapsFollowTheLights) {
    Media::RenderBuffer frame(kRgba16Float, {1, 0});
    frame.createTexture2D(4, 4);
    // An index is valid only for a light that has been added, so without lights even 0 is out of
    // range.
    EXPECT_THROW(frame.getShadowBuffer(0), std::out_of_range);

    frame.addLight({Media::kShadowLightKind, {}});
    // The second light is of another kind, yet its index still gives a shadow map. The kind
    // decides nothing here.
    frame.addLight({1, {}});
    EXPECT_EQ(frame.lights().size(), 2u);
    for (std::size_t index : {std::size_t{0}, std::size_t{1}}) {
        SCOPED_TRACE(index);
        Media::ResourceBuffer& shadow = frame.getShadowBuffer(index);
        EXPECT_EQ(shadow.getFormat(), kRg32Float);
        EXPECT_EQ(shadow.getWidth(), static_cast<uint32_t>(device->shadowBufferSize()));
        EXPECT_EQ(shadow.getHeight(), static_cast<uint32_t>(device->shadowBufferSize()));
        // Empty maps hold 1 for the depth and 1 for its square, the far end in light space, so
        // anything drawn is nearer.
        for (const Pixel& pixel : read(shadow))
            ASSERT_TRUE(GpuKit::near(pixel, {1, 1, 0, 1}, 0.0f));
        EXPECT_EQ(&frame.getShadowBuffer(index), &shadow);
    }
    EXPECT_THROW(frame.getShadowBuffer(2), std::out_of_range);
}

// ---- render buffer to resource buffer

TEST_F(GpuBufferTest, KeptFrameStartsEachFrameCleanWithoutRecreating) {
    Media::RenderBuffer frame(device->pixelFormat(), {1, 0});
    frame.createTexture2D(4, 4);
    const float mark[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    // Frame N: two lights, the depth and transparent buffers and a shadow map drawn into.
    frame.beginFrame();
    frame.addLight({Media::kShadowLightKind, {}});
    frame.addLight({Media::kShadowLightKind, {}});
    Media::ResourceBuffer* depth = &frame.getDepthBuffer();
    Media::ResourceBuffer* transparent = &frame.getTransparentBuffer();
    Media::ResourceBuffer* shadow = &frame.getShadowBuffer(1);
    // Stands for the drawing of the frame: whether a buffer was cleared later can be seen by
    // whether this mark is still there.
    for (Media::ResourceBuffer* buffer : {depth, transparent, shadow})
        buffer->clear(mark);
    // Light 0 exists, so this is not an index error. The map has to be requested in this frame
    // before areas can be added to it.
    EXPECT_THROW(frame.addShadowArea(0, {0, 0, 1, 1}), std::logic_error) << "map 0 not requested";
    // The first two rectangles unite to {-3, 0, 3, 2}, and the empty one adds nothing. The last
    // extends the union to side + 5 on the right and below, and clipping to the map leaves {0, 0,
    // side, side}.
    frame.addShadowArea(1, {-3, 1, 2, 2});
    frame.addShadowArea(1, {1, 0, 3, 1});
    frame.addShadowArea(1, {});
    const int32_t side = int32_t(shadow->getWidth());
    frame.addShadowArea(1, {side - 1, side - 1, side + 5, side + 5});
    EXPECT_EQ(frame.shadowArea(1), (Media::PixelRect{0, 0, side, side})) << "united, clipped to the map";
    EXPECT_TRUE(frame.shadowArea(0).empty());
    // The texture names are kept for the comparison in the next frame; the object's address alone
    // would not show a new texture inside the same buffer.
    const GLuint depthTexture = depth->texture(), shadowTexture = shadow->texture();
    EXPECT_EQ(&frame.getDepthBuffer(), depth);
    EXPECT_TRUE(GpuKit::near(read(*depth)[0], {0.5f, 0, 0, 1}, 0.0f)) << "not cleared again within the frame";

    // Frame N + 1.
    frame.beginFrame();
    // beginFrame empties the list of lights, which makes every index invalid until lights are
    // added again, even though the maps themselves are kept.
    EXPECT_TRUE(frame.lights().empty());
    EXPECT_THROW(frame.getShadowBuffer(0), std::out_of_range);
    frame.addLight({Media::kShadowLightKind, {}});
    frame.addLight({1, {}});
    EXPECT_EQ(frame.lights().size(), 2u);
    EXPECT_EQ(frame.lights()[1].kind, 1);

    // The first request in a frame is what clears a buffer, and beginFrame itself clears none. A
    // buffer must therefore be fetched through its getter in every frame and not through a pointer
    // kept from the last one.
    EXPECT_EQ(&frame.getDepthBuffer(), depth);
    EXPECT_EQ(depth->texture(), depthTexture) << "kept, not recreated";
    for (const Pixel& pixel : read(*depth))
        ASSERT_TRUE(GpuKit::near(pixel, {0, 0, 0, 1}, 0.0f)) << "cleared on its first request";
    // Checked before the map is requested: the area was already reset by beginFrame.
    EXPECT_TRUE(frame.shadowArea(1).empty()) << "a new frame has drawn nothing yet";
    EXPECT_EQ(&frame.getShadowBuffer(1), shadow);
    EXPECT_EQ(shadow->texture(), shadowTexture);
    for (const Pixel& pixel : read(*shadow))
        ASSERT_TRUE(GpuKit::near(pixel, {1, 1, 0, 1}, 0.0f));
    // Read through the old pointer on purpose, since the getter would clear it. The mark from the
    // last frame is still in place.
    for (const Pixel& pixel : read(*transparent))
        ASSERT_TRUE(GpuKit::near(pixel, {0.5f, 0.5f, 0.5f, 0.5f}, 1e-3f)) << "not requested: untouched";

    // A new size: the work buffer follows the frame at its next request.
    frame.createTexture2D(6, 2);
    frame.beginFrame();
    EXPECT_EQ(&frame.getTransparentBuffer(), transparent);
    EXPECT_EQ(transparent->getWidth(), 6u);
    EXPECT_EQ(transparent->getHeight(), 2u);
    for (const Pixel& pixel : read(*transparent))
        ASSERT_TRUE(GpuKit::near(pixel, {0, 0, 0, 0}, 0.0f));
}

TEST_F(GpuBufferTest, CreateResourceBufferCopiesOrConvertsWithOpaqueAlpha) {
    const uint32_t width = 9, height = 4;
    struct Case {
        uint32_t format;
        // A direct copy keeps alpha. Otherwise the frame is drawn into the new buffer as opaque,
        // which sets alpha to 1 and also converts other formats.
        bool copyDirectly;
        float tolerance;
    };
    const Case cases[] = {
        {kRgba16Float, true, 0.0f},
        {kRgba16Float, false, 0.0f},
        {kRgba32Float, false, 0.0f},
        {kRgba8, false, 0.5f / 255.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.format << (c.copyDirectly ? " direct" : " converted"));
        Media::RenderBuffer frame(c.format, {1, 0});
        frame.createTexture2D(width, height);
        GpuKit::uploadFloats(frame.texture(), width, height, patternPixels(width, height));
        std::unique_ptr<Media::ResourceBuffer> buffer = frame.createResourceBuffer(c.copyDirectly);
        EXPECT_EQ(buffer->getFormat(), device->pixelFormat());
        std::vector<Pixel> pixels = read(*buffer);
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                Pixel expected = pattern(x, y);
                // Colour is compared unchanged in both ways; the opaque draw does not multiply it
                // by the alpha it drops.
                if (!c.copyDirectly)
                    expected[3] = 1.0f;
                ASSERT_TRUE(GpuKit::near(pixels[y * width + x], expected, c.tolerance)) << x << ", " << y;
            }
        }
    }
}

TEST_F(GpuBufferTest, MultisampledFrameIsResolvedNotDrawn) {
    Media::RenderBuffer frame(kRgba16Float, {4, 0});
    frame.createTexture2D(6, 5);
    // One colour for the whole frame makes all four samples of a pixel equal, so their average is
    // exact and the tolerance can be 0.
    const Pixel color = {0.25f, 0.5f, 0.75f, 0.5f};
    Media::setRenderTarget(*device, frame);
    glClearBufferfv(GL_COLOR, 0, color.data());
    device->unbindRenderTarget();
    // The flag makes no difference for a multisampled frame: both values must take the resolve.
    for (bool copyDirectly : {false, true}) {
        std::unique_ptr<Media::ResourceBuffer> buffer = frame.createResourceBuffer(copyDirectly);
        // Alpha stays 0.5: the opaque draw would have set it to 1.
        for (const Pixel& pixel : read(*buffer))
            ASSERT_TRUE(GpuKit::near(pixel, color, 0.0f));
    }
}

// ---- read-backs

TEST_F(GpuBufferTest, CreateImageBufferKeepsFormatAndPixels) {
    const uint32_t width = 5, height = 3;
    for (uint32_t format : {kRgba16Float, kRgba32Float, kRgba8, kBgra8, kR32Float}) {
        SCOPED_TRACE(format);
        const Media::GpuFormat& entry = *Media::findGpuFormat(format);
        Media::RenderBuffer frame(format, {1, 0});
        frame.createTexture2D(width, height);
        GpuKit::uploadFloats(frame.texture(), width, height, patternPixels(width, height));
        // The expected bytes come from a texture of the same format read in one piece.
        std::vector<uint8_t> expected(static_cast<size_t>(width) * height * entry.bytesPerPixel);
        ASSERT_EQ(Media::readPixels(frame.texture(), entry, 0, 0, width, height, expected.data(),
                                    width * entry.bytesPerPixel),
                  0u);
        std::shared_ptr<Media::ImageBuffer> image = frame.createImageBuffer();
        EXPECT_EQ(image->format, format);
        EXPECT_EQ(image->width, width);
        EXPECT_EQ(image->height, height);
        // Rows without padding are a precondition of the memcmp below, which compares the whole
        // image as one block. A larger pitch would move every row after the first, so the test
        // stops here if it differs.
        ASSERT_EQ(image->pitch, width * entry.bytesPerPixel);
        EXPECT_EQ(std::memcmp(image->pixels.data(), expected.data(), expected.size()), 0);
    }
}

TEST_F(GpuBufferTest, CreateImageBufferConvertsFormatsGlCannotHold) {
    const uint32_t width = 4, height = 2;
    // A8: byte 3 of each texel; B8G8R8X8: X read as 255.
    Media::RenderBuffer mask(kA8, {1, 0});
    mask.createTexture2D(width, height);
    // The values include both ends and the two around the middle. One byte per pixel is uploaded
    // and expected back, although the texture behind it has texels of four bytes.
    std::vector<uint8_t> alphas = {0, 1, 127, 128, 200, 254, 255, 9};
    ASSERT_EQ(Media::uploadPixels(mask.texture(), *Media::findGpuFormat(kA8), 0, 0, width, height,
                                  alphas.data(), width),
              0u);
    std::shared_ptr<Media::ImageBuffer> image = mask.createImageBuffer();
    ASSERT_EQ(image->pitch, width);
    EXPECT_EQ(std::vector<uint8_t>(image->pixels.data(), image->pixels.data() + alphas.size()), alphas);

    Media::RenderBuffer opaque(kBgrx8, {1, 0});
    opaque.createTexture2D(width, height);
    std::vector<uint8_t> bytes = bytePattern(width, height);
    ASSERT_EQ(Media::uploadPixels(opaque.texture(), *Media::findGpuFormat(kBgrx8), 0, 0, width, height,
                                  bytes.data(), width * 4),
              0u);
    image = opaque.createImageBuffer();
    // The upload holds other values in the X bytes, 111 in the first pixel for instance; the image
    // must have 255 there and the colour bytes unchanged.
    for (size_t i = 0; i < bytes.size(); ++i)
        ASSERT_EQ(image->pixels.data()[i], i % 4 == 3 ? 255 : bytes[i]) << i;
}

uint8_t unorm8(float value) {
    return static_cast<uint8_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
}

struct ConvertCase {
    // straightAlpha asks for the colour divided by alpha; otherwise it stays premultiplied.
    uint32_t format;
    bool straightAlpha;
};

TEST_F(GpuBufferTest, ConvertToImageBufferInEightBitFormats) {
    const uint32_t width = 6, height = 2;
    // Premultiplied pixels, some with colour above alpha and some with alpha 0.
    std::vector<Pixel> pixels = {
        {0.25f, 0.5f, 0.125f, 0.5f}, {0.75f, 0.0f, 1.0f, 0.5f},  {0.5f, 0.5f, 0.5f, 0.0f},
        {1.0f, 1.0f, 1.0f, 1.0f},    {0.0f, 0.25f, 0.5f, 0.75f}, {-0.5f, 2.0f, 0.25f, 1.5f},
    };
    // The second row is the pattern, whose colours may also lie above their alpha.
    for (uint32_t x = 0; x < width; ++x)
        pixels.push_back(pattern(x, 1));
    Media::RenderBuffer frame(kRgba16Float, {1, 0});
    frame.createTexture2D(width, height);
    GpuKit::uploadFloats(frame.texture(), width, height, pixels);

    const ConvertCase cases[] = {
        {kRgba8, false}, {kRgba8, true}, {kBgra8, false}, {kBgra8, true}, {kBgrx8, false}};
    for (const ConvertCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.format << (c.straightAlpha ? " straight" : " premultiplied"));
        std::shared_ptr<Media::ImageBuffer> image = frame.convertToImageBuffer(c.format, c.straightAlpha);
        ASSERT_EQ(image->format, c.format);
        ASSERT_EQ(image->width, width);
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                const Pixel& p = pixels[y * width + x];
                float rgb[3];
                for (int i = 0; i < 3; ++i) {
                    // Without an alpha channel the colour is taken as it is. Straight alpha
                    // divides: {0.25, 0.5, 0.125, 0.5} becomes {0.5, 1, 0.25}, and alpha 0 gives
                    // black, which avoids a division by 0. Premultiplied output limits the colour
                    // to alpha, so {0.75, 0, 1} at 0.5 becomes {0.5, 0, 0.5}.
                    if (c.format == kBgrx8)
                        rgb[i] = p[i];
                    else if (c.straightAlpha)
                        rgb[i] = p[3] == 0.0f ? 0.0f : p[i] / p[3];
                    else
                        rgb[i] = std::clamp(p[i], 0.0f, std::max(p[3], 0.0f));
                }
                uint8_t alpha = c.format == kBgrx8 ? 255 : unorm8(p[3]);
                bool bgra = c.format != kRgba8;
                // In the two B8G8R8 formats the blue value comes first in memory, so red and blue
                // change places.
                uint8_t expected[4] = {unorm8(bgra ? rgb[2] : rgb[0]), unorm8(rgb[1]),
                                       unorm8(bgra ? rgb[0] : rgb[2]), alpha};
                const uint8_t* got = image->pixels.data() + y * image->pitch + x * 4;
                for (int i = 0; i < 4; ++i)
                    ASSERT_NEAR(got[i], expected[i], 1) << x << ", " << y << " byte " << i;
            }
        }
    }
}

TEST_F(GpuBufferTest, ConvertToImageBufferReadsAnOpaqueSourceAsOpaque) {
    const uint32_t width = 4, height = 2;
    Media::RenderBuffer frame(kBgrx8, {1, 0});
    frame.createTexture2D(width, height);
    std::vector<uint8_t> bytes = bytePattern(width, height);
    ASSERT_EQ(Media::uploadPixels(frame.texture(), *Media::findGpuFormat(kBgrx8), 0, 0, width, height,
                                  bytes.data(), width * 4),
              0u);
    // Straight alpha is requested on purpose. If the X byte were taken for alpha, the colours
    // would be divided by it; as the source counts as opaque, they must come out unchanged with
    // alpha 255.
    std::shared_ptr<Media::ImageBuffer> image = frame.convertToImageBuffer(kRgba8, true);
    for (uint32_t i = 0; i < width * height; ++i) {
        const uint8_t* in = &bytes[i * 4];
        // The input is packed, while the output row is found through the image's pitch, which may
        // be larger than the width.
        const uint8_t* out = image->pixels.data() + (i / width) * image->pitch + (i % width) * 4;
        // Red and blue change places between the B8G8R8X8 source and the R8G8B8A8 result.
        EXPECT_EQ(out[0], in[2]) << i;
        EXPECT_EQ(out[1], in[1]) << i;
        EXPECT_EQ(out[2], in[0]) << i;
        EXPECT_EQ(out[3], 255) << i;
    }
}

TEST_F(GpuBufferTest, ConvertToImageBufferInOtherFormatsCopiesTexels) {
    const uint32_t width = 5, height = 3;
    Media::RenderBuffer frame(kRgba16Float, {1, 0});
    frame.createTexture2D(width, height);
    GpuKit::uploadFloats(frame.texture(), width, height, patternPixels(width, height));
    std::shared_ptr<Media::ImageBuffer> image = frame.convertToImageBuffer(kRgba32Float, false);
    ASSERT_EQ(image->format, kRgba32Float);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            Pixel got;
            // Four floats, 16 bytes per pixel. Every half float has an exact 32-bit value, so the
            // comparison allows no difference, and no alpha handling may have changed the colours.
            std::memcpy(got.data(), image->pixels.data() + y * image->pitch + x * 16, 16);
            ASSERT_TRUE(GpuKit::near(got, pattern(x, y), 0.0f)) << x << ", " << y;
        }
    }
}

TEST_F(GpuBufferTest, CopyToRgbaWritesTightRows) {
    const uint32_t width = 7, height = 3;
    for (uint32_t format : {kRgba8, kBgra8}) {
        SCOPED_TRACE(format);
        Media::RenderBuffer frame(format, {1, 0});
        frame.createTexture2D(width, height);
        std::vector<uint8_t> bytes = bytePattern(width, height);
        ASSERT_EQ(Media::uploadPixels(frame.texture(), *Media::findGpuFormat(format), 0, 0, width, height,
                                      bytes.data(), width * 4),
                  0u);
        // copyToRGBA gets neither a size nor a pitch, so the caller must provide width * height *
        // 4 bytes, here 84. The eight extra bytes hold a known value that shows writing past the
        // end.
        std::vector<uint8_t> out(bytes.size() + 8, 0xAB);
        frame.copyToRGBA(out.data());
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + static_cast<long>(bytes.size())), bytes);
        // Nothing past the last row is touched.
        EXPECT_EQ(out.back(), 0xAB);
    }
}

TEST_F(GpuBufferTest, CopyToRgbaRefusesOtherFormats) {
    // B8G8R8X8 is refused although its pixels have four bytes too: the function accepts just the
    // two formats with 8-bit alpha from the test above.
    for (uint32_t format : {kRgba16Float, kBgrx8, kR32Float}) {
        Media::RenderBuffer frame(format, {1, 0});
        frame.createTexture2D(2, 2);
        std::vector<uint8_t> out(64);
        std::string message = failureOf([&] { frame.copyToRGBA(out.data()); });
        EXPECT_EQ(message, "invalid pixel format.\n\n[Place]\nMedia::RenderBuffer::copyToRGBA()");
    }
}

TEST_F(GpuBufferTest, CpuAccessBufferKeepsTheReadBackPitch) {
    struct Case {
        uint32_t format;
        uint32_t width;
        uint32_t pitch;
    };
    // The pitch is the plain row length without padding: 5 x 8 = 40 and 3 x 4 = 12. YUY2 holds
    // pixels in pairs of 4 bytes, so 5 pixels round up to 3 pairs, which makes 12 bytes.
    const Case cases[] = {
        {kRgba16Float, 5, 40}, {kRgba8, 3, 12}, {kA8, 7, 7}, {kYuy2, 5, 12}, {kR32Float, 2, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        Media::CpuAccessBuffer staging(c.width, 2, c.format);
        EXPECT_EQ(staging.rowPitch(), c.pitch);
    }
}

} // namespace GpuBufferTests
