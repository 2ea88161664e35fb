// The glyph cache: where a glyph origin puts its image, images that match drawing the outline itself at
// the cache's sub-pixel positions, the byte limit while a text cycles through many sizes, and threads
// finding, keeping and drawing images while others drop them.

#include "media/text/GlyphCache.h"
#include "media/draw/RenderTarget.h"
#include "media/gpu/GpuBuffer.h"
#include "media/text/FontFace.h"
#include "media/text/TextDraw.h"

#include "tests/media/ServiceStack.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using Resource::GlyphCache;
using Resource::GlyphImage;
using Resource::GlyphKey;
using Rgba = std::array<float, 4>;

TEST(GlyphCachePlacement, RoundsToTheNearestPhase) {
    struct Case {
        float x, y;
        int32_t px, py;
        int phaseX, phaseY;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0, 0},           {10.25f, 3.5f, 10, 3, 1, 2},   {10.1f, 3.9f, 10, 4, 0, 0},
        {10.13f, 3.87f, 10, 3, 1, 3}, {-0.25f, -1.6f, -1, -2, 3, 2}, {-3.0f, 7.999f, -3, 8, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
        GlyphCache::Placement at;
        ASSERT_TRUE(GlyphCache::place(c.x, c.y, at));
        EXPECT_EQ(at.x, c.px);
        EXPECT_EQ(at.y, c.py);
        EXPECT_EQ(at.phase, c.phaseX + GlyphCache::kPhases * c.phaseY);
        // The placed position is never more than half a phase away.
        EXPECT_LE(std::abs(float(at.x) + at.dx() - c.x), 0.5f / GlyphCache::kPhases + 1e-4f);
        EXPECT_LE(std::abs(float(at.y) + at.dy() - c.y), 0.5f / GlyphCache::kPhases + 1e-4f);
    }
    GlyphCache::Placement at;
    EXPECT_FALSE(GlyphCache::place(1e9f, 0, at));
    EXPECT_FALSE(GlyphCache::place(0, -1e9f, at));
    EXPECT_FALSE(GlyphCache::place(std::nanf(""), 0, at));
}

class GlyphCacheTest : public Stack::ServiceStack {
protected:
    static constexpr uint32_t kWidth = 64;
    static constexpr uint32_t kHeight = 56;

    std::vector<Rgba> draw(const std::function<void(Media::RenderTargetDirect3D&)>& drawing) {
        Media::ResourceBuffer buffer(kWidth, kHeight);
        const float background[4] = {0.1f, 0.3f, 0.2f, 1};
        buffer.clear(background);
        Media::RenderTargetDirect3D surface = buffer.getSurface();
        {
            Media::RenderTargetDirect3D::DrawSection section(surface);
            drawing(surface);
        }
        return Stack::readTexture(buffer.texture(), kWidth, kHeight);
    }
};

// At origins on the cache's sub-pixel positions, placing the kept stroke and fill is drawing the
// outline (stroke under fill) to one 8-bit step.
TEST_F(GlyphCacheTest, ImagesAtTheirPhasesMatchTheOutline) {
    Resource::FontFace face;
    face.setFont("DejaVu Sans", 36, false, false, false, false);
    auto outline = face.glyphOutline(face.getGlyphIndex('g'));
    ASSERT_TRUE(outline);
    const Media::SolidColorBrush fill({1, 0.8f, 0.1f, 0.9f});
    const Media::SolidColorBrush stroke({0.2f, 0.1f, 1, 0.7f});
    const Media::StrokeStyle* round = Resource::ResourceService::Get()->strokeStyles.roundCap();
    struct Case {
        float x, y, width;
        const Media::StrokeStyle* style;
    };
    const Case cases[] = {{20, 30, 3, nullptr},
                          {20.25f, 30.75f, 3, nullptr},
                          {17.5f, 28.25f, 4.5f, round},
                          {21.75f, 31.5f, 0, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
        auto direct = draw([&](Media::RenderTargetDirect3D& surface) {
            surface.drawGeometry(*outline, &fill, c.x, c.y, &stroke, c.width, c.style);
        });
        auto placed = draw([&](Media::RenderTargetDirect3D& surface) {
            GlyphCache::Placement at;
            ASSERT_TRUE(GlyphCache::place(c.x, c.y, at));
            if (c.width > 0) {
                auto strokeMask = GlyphCache::drawOutline(*outline, at, c.width, c.style);
                ASSERT_TRUE(strokeMask && strokeMask->pixels);
                surface.drawMask(strokeMask->pixels.get(), at.x + strokeMask->left, at.y + strokeMask->top,
                                 stroke);
            }
            auto fillMask = GlyphCache::drawOutline(*outline, at, 0, nullptr);
            ASSERT_TRUE(fillMask && fillMask->pixels);
            surface.drawMask(fillMask->pixels.get(), at.x + fillMask->left, at.y + fillMask->top, fill);
        });
        int failures = 0, inked = 0;
        for (std::size_t i = 0; i < direct.size(); ++i) {
            inked += std::abs(direct[i][0] - 0.1f) > 0.05f;
            for (int k = 0; k < 4; ++k)
                if (std::abs(direct[i][k] - placed[i][k]) > 1.25f / 255 && ++failures <= 5)
                    ADD_FAILURE() << "pixel " << i % kWidth << ", " << i / kWidth << " channel " << k << ": "
                                  << placed[i][k] << " instead of " << direct[i][k];
        }
        EXPECT_EQ(failures, 0);
        EXPECT_GT(inked, 100);
    }
}

// A 20-pixel DejaVu text with an outline and a shadow, as the cache tests draw it; it views `text`.
Media::TextDraw::Input outlinedText(std::string_view text) {
    Media::TextDraw::Input in;
    in.text = text;
    in.font = "DejaVu Sans";
    in.size = 20;
    in.outlineRatio = 0.1f;
    in.shadowFactor = 0.5f;
    in.time = 1000;
    return in;
}

// A text through many sizes keeps the cache within its limit, dropping the least recently used images;
// a lower limit drops at once.
TEST_F(GlyphCacheTest, StaysWithinItsByteLimit) {
    constexpr std::size_t kLimit = 256 << 10;
    GlyphCache cache(kLimit);
    std::string text;
    for (int size = 10; size < 90; ++size)
        text += "<s" + std::to_string(size) + ">Wg";
    Media::TextDraw draw(outlinedText(text));
    draw.glyphCache = &cache;
    draw.processText(nullptr);
    Media::ResourceBuffer buffer(uint32_t(std::ceil(draw.leftMargin + draw.blockWidth + draw.rightMargin)),
                                 uint32_t(std::ceil(draw.topMargin + draw.blockHeight + draw.bottomMargin)));
    draw.drawToResourceBuffer(buffer);
    EXPECT_LE(cache.bytes(), kLimit);
    EXPECT_GT(cache.bytes(), kLimit / 2);
    const std::size_t full = cache.count();
    EXPECT_GT(full, 20u);

    cache.setByteLimit(kLimit / 4);
    EXPECT_LE(cache.bytes(), kLimit / 4);
    EXPECT_LT(cache.count(), full);
    EXPECT_EQ(cache.byteLimit(), kLimit / 4);

    // An image too large for a share of the limit is handed out, not kept.
    GlyphCache tiny(1024);
    auto image = std::make_shared<GlyphImage>();
    image->pixels.reset(pixman_image_create_bits(PIXMAN_a8, 64, 64, nullptr, 0));
    const GlyphKey key{1, 2, 0, 3, 0, Resource::GlyphImageKind::Fill};
    EXPECT_EQ(tiny.keep(key, image), image);
    EXPECT_EQ(tiny.count(), 0u);
    EXPECT_FALSE(tiny.find(key));
}

// Threads find and keep images of the same keys while a small limit drops them all the time; images a
// thread holds stay whole. Texts drawn by several threads at once come out as drawn alone.
TEST_F(GlyphCacheTest, ThreadsShareImagesWhileOthersDropThem) {
    GlyphCache cache(64 << 10);
    Resource::FontFace face;
    face.setFont("DejaVu Sans", 24, false, false, false, false);
    std::vector<std::shared_ptr<const Media::PathGeometry>> outlines;
    for (uint32_t c = 'A'; c <= 'Z'; ++c)
        outlines.push_back(face.glyphOutline(face.getGlyphIndex(c)));
    std::atomic<int> broken{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 30; ++round) {
                for (uint16_t g = 0; g < outlines.size(); ++g) {
                    GlyphCache::Placement at;
                    GlyphCache::place(float(round % 4) * 0.25f, float(t % 2) * 0.5f, at);
                    const GlyphKey key{face.id(), 24, 0, g, at.phase, Resource::GlyphImageKind::Fill};
                    auto image =
                        cache.get(key, [&] { return GlyphCache::drawOutline(*outlines[g], at, 0, nullptr); });
                    if (!image || !image->pixels) {
                        ++broken;
                        continue;
                    }
                    // Read every pixel of the image held, whoever dropped it meanwhile.
                    const auto* pixels =
                        reinterpret_cast<const uint8_t*>(pixman_image_get_data(image->pixels.get()));
                    const std::size_t bytes = image->bytes();
                    unsigned sum = 0;
                    for (std::size_t i = 0; i < bytes; ++i)
                        sum += pixels[i];
                    if (sum == 0)
                        ++broken;
                }
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(broken, 0);
    EXPECT_LE(cache.bytes(), std::size_t(64 << 10));

    // Different texts drawn on four threads at once through one small cache.
    const char* texts[] = {"<s21>Quick brown", "<s33>fox jumps", "<s18,,S>over the", "<s27>lazy dog"};
    const auto drawText = [&](const char* text) {
        Media::TextDraw draw(outlinedText(text));
        draw.glyphCache = &cache;
        draw.processText(nullptr);
        const auto width = uint32_t(std::ceil(draw.leftMargin + draw.blockWidth + draw.rightMargin));
        const auto height = uint32_t(std::ceil(draw.topMargin + draw.blockHeight + draw.bottomMargin));
        Media::ResourceBuffer buffer(width, height);
        const float clear[4] = {0, 0, 0, 0};
        buffer.clear(clear);
        draw.drawToResourceBuffer(buffer);
        return Stack::readTexture(buffer.texture(), width, height);
    };
    std::vector<std::vector<Rgba>> alone;
    for (const char* text : texts)
        alone.push_back(drawText(text));
    std::vector<std::vector<Rgba>> together(std::size(texts));
    threads.clear();
    for (std::size_t t = 0; t < std::size(texts); ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 5; ++round)
                together[t] = drawText(texts[t]);
        });
    for (auto& thread : threads)
        thread.join();
    for (std::size_t t = 0; t < std::size(texts); ++t)
        EXPECT_EQ(together[t], alone[t]) << texts[t];
}

} // namespace
