// Drawing into GPU buffers, read back from the texture: fills with their premultiplied edges, strokes
// under fills, offsets, drawing over and replacing what the buffer held, text, the mask format,
// nested sections, a worker thread, and the failures that must not leave a silently empty image.
// Expected values come from the pixel coverage of each shape; the layer is 8-bit, so tolerances are
// about one 8-bit step.

#include "media/draw/PathGeometry.h"
#include "media/draw/RenderTarget.h"
#include "media/gpu/GpuBuffer.h"

#include "tests/media/ServiceStack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <numbers>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using Media::RenderTargetDirect3D;
using Rgba = std::array<float, 4>;
using DrawSection = RenderTargetDirect3D::DrawSection;

constexpr uint32_t kWidth = 32;
constexpr uint32_t kHeight = 24;
constexpr float kTolerance = 1.5f / 255;
constexpr Rgba kClear{0, 0, 0, 0};
constexpr Rgba kGreen{0, 1, 0, 1};

double overlap(double a0, double a1, double b0, double b1) {
    return std::max(0.0, std::min(a1, b1) - std::max(a0, b0));
}

// Coverage of pixel (x, y) by the rectangle.
double coverage(int x, int y, double left, double top, double right, double bottom) {
    return overlap(x, x + 1, left, right) * overlap(y, y + 1, top, bottom);
}

Media::PathGeometry rectangle(float left, float top, float right, float bottom) {
    Media::PathGeometry geometry;
    geometry.beginFigure({left, top});
    geometry.addLine({right, top});
    geometry.addLine({right, bottom});
    geometry.addLine({left, bottom});
    geometry.endFigure(true);
    return geometry;
}

Rgba scaled(const Rgba& color, double factor) {
    return {float(color[0] * factor), float(color[1] * factor), float(color[2] * factor),
            float(color[3] * factor)};
}

// Premultiplied `source` over `destination`.
Rgba over(const Rgba& source, const Rgba& destination) {
    Rgba result;
    for (int i = 0; i < 4; ++i)
        result[i] = source[i] + destination[i] * (1 - source[3]);
    return result;
}

class RenderTargetDirect3DTest : public Stack::ServiceStack {
protected:
    std::unique_ptr<Media::ResourceBuffer> makeBuffer(const Rgba& background, uint32_t format = 0) {
        auto buffer = format == 0 ? std::make_unique<Media::ResourceBuffer>(kWidth, kHeight)
                                  : std::make_unique<Media::ResourceBuffer>(kWidth, kHeight, format);
        buffer->clear(background.data());
        return buffer;
    }

    void expectPixels(Media::ResourceBuffer& buffer, const std::function<Rgba(int, int)>& expected) {
        auto pixels = Stack::readTexture(buffer.texture(), kWidth, kHeight);
        int failures = 0;
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x) {
                const Rgba& actual = pixels[y * kWidth + x];
                Rgba wanted = expected(int(x), int(y));
                for (int i = 0; i < 4; ++i)
                    if (std::abs(actual[i] - wanted[i]) > kTolerance && ++failures <= 8) {
                        ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel " << i << ": " << actual[i]
                                      << ", expected " << wanted[i];
                        break;
                    }
            }
        EXPECT_EQ(failures, 0);
    }
};

struct DrawCase {
    const char* name;
    Rgba background;
    std::function<void(RenderTargetDirect3D&)> draw;
    std::function<Rgba(int, int)> expected;
};

const Media::SolidColorBrush& brush(const Rgba& straight) {
    // One brush per colour for the life of the test program.
    static std::vector<std::unique_ptr<Media::SolidColorBrush>> brushes;
    brushes.push_back(std::make_unique<Media::SolidColorBrush>(
        Media::Color::RGBA{straight[0], straight[1], straight[2], straight[3]}));
    return *brushes.back();
}

const DrawCase kDrawCases[] = {
    {"FillHasPremultipliedEdges", kClear,
     [](RenderTargetDirect3D& surface) {
         surface.drawGeometry(rectangle(4.5f, 4, 12, 10.5f), &brush({1, 0, 0, 1}), 0, 0, nullptr, 0, nullptr);
     },
     [](int x, int y) {
         return scaled({1, 0, 0, 1}, coverage(x, y, 4.5, 4, 12, 10.5));
     }},
    {"HalfAlphaDrawsOverTheBuffer", kGreen,
     [](RenderTargetDirect3D& surface) {
         surface.drawGeometry(rectangle(8, 8, 16, 16), &brush({1, 0, 0, 0.5f}), 0, 0, nullptr, 0, nullptr);
     },
     [](int x, int y) {
         return over(scaled({1, 0, 0, 1}, 0.5 * coverage(x, y, 8, 8, 16, 16)), kGreen);
     }},
    {"OffsetMovesTheGeometry", kClear,
     [](RenderTargetDirect3D& surface) {
         surface.drawGeometry(rectangle(0, 0, 4, 4), &brush({0, 0, 1, 1}), 10, 5, nullptr, 0, nullptr);
     },
     [](int x, int y) {
         return scaled({0, 0, 1, 1}, coverage(x, y, 10, 5, 14, 9));
     }},
    {"ZeroStrokeWidthFillsOnly", kClear,
     [](RenderTargetDirect3D& surface) {
         surface.drawGeometry(rectangle(4, 4, 12, 12), &brush({1, 0, 0, 1}), 0, 0, &brush({0, 0, 1, 1}), 0,
                              nullptr);
     },
     [](int x, int y) {
         return scaled({1, 0, 0, 1}, coverage(x, y, 4, 4, 12, 12));
     }},
    {"FillLiesOverTheInnerHalfOfTheStroke", kClear,
     [](RenderTargetDirect3D& surface) {
         surface.drawGeometry(rectangle(8, 6, 20, 18), &brush({1, 0, 0, 1}), 0, 0, &brush({0, 0, 1, 1}), 4,
                              nullptr);
     },
     [](int x, int y) -> Rgba {
         if (coverage(x, y, 8, 6, 20, 18) > 0)
             return {1, 0, 0, 1};
         return coverage(x, y, 6, 4, 22, 20) > 0 ? Rgba{0, 0, 1, 1} : kClear;
     }},
    {"ClearReplacesTheBuffer", kGreen,
     [](RenderTargetDirect3D& surface) {
         surface.clear({0, 0, 0, 0});
         surface.drawGeometry(rectangle(2, 2, 6, 6), &brush({1, 0, 0, 0.5f}), 0, 0, nullptr, 0, nullptr);
     },
     [](int x, int y) {
         return scaled({1, 0, 0, 1}, 0.5 * coverage(x, y, 2, 2, 6, 6));
     }},
};

void PrintTo(const DrawCase& drawCase, std::ostream* stream) {
    *stream << drawCase.name;
}

class DrawCaseTest : public RenderTargetDirect3DTest, public ::testing::WithParamInterface<DrawCase> {};

TEST_P(DrawCaseTest, PixelsMatchTheCoverage) {
    const DrawCase& drawCase = GetParam();
    auto buffer = makeBuffer(drawCase.background);
    RenderTargetDirect3D surface = buffer->getSurface();
    {
        DrawSection section(surface);
        drawCase.draw(surface);
    }
    EXPECT_FALSE(surface.isDrawing());
    expectPixels(*buffer, drawCase.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, DrawCaseTest, ::testing::ValuesIn(kDrawCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Two half-circle arcs make a circle: its area and its centre and outside.
TEST_F(RenderTargetDirect3DTest, ArcsMakeACircle) {
    auto buffer = makeBuffer(kClear);
    Media::PathGeometry circle;
    circle.beginFigure({24, 12});
    circle.addArc({{8, 12}, {8, 8}, 0, Media::SweepDirection::Clockwise, Media::ArcSize::Large});
    circle.addArc({{24, 12}, {8, 8}, 0, Media::SweepDirection::Clockwise, Media::ArcSize::Large});
    circle.endFigure(true);
    RenderTargetDirect3D surface = buffer->getSurface();
    {
        DrawSection section(surface);
        surface.drawGeometry(circle, &brush({1, 1, 1, 1}), 0, 0, nullptr, 0, nullptr);
    }
    auto pixels = Stack::readTexture(buffer->texture(), kWidth, kHeight);
    double area = 0;
    for (const Rgba& pixel : pixels)
        area += pixel[3];
    // Cairo samples coverage on a grid, which loses a little along a curved edge.
    EXPECT_NEAR(area, std::numbers::pi * 64, 2.5);
    EXPECT_NEAR(pixels[12 * kWidth + 16][3], 1.0f, kTolerance);
    EXPECT_NEAR(pixels[12 * kWidth + 25][3], 0.0f, kTolerance);
    EXPECT_NEAR(pixels[3 * kWidth + 16][3], 0.0f, kTolerance);
    EXPECT_NEAR(pixels[4 * kWidth + 16][3], 1.0f, 0.1f); // the top of the circle touches y = 4

    // A clockwise quarter from the right of the centre down to its bottom bulges to the lower right;
    // the counter-clockwise one bulges towards the centre.
    for (auto direction : {Media::SweepDirection::Clockwise, Media::SweepDirection::CounterClockwise}) {
        auto quarter = makeBuffer(kClear);
        Media::PathGeometry segment;
        segment.beginFigure({24, 12});
        segment.addArc({{16, 20}, {8, 8}, 0, direction, Media::ArcSize::Small});
        segment.endFigure(true);
        RenderTargetDirect3D quarterSurface = quarter->getSurface();
        {
            DrawSection section(quarterSurface);
            quarterSurface.drawGeometry(segment, &brush({1, 1, 1, 1}), 0, 0, nullptr, 0, nullptr);
        }
        auto quarterPixels = Stack::readTexture(quarter->texture(), kWidth, kHeight);
        const bool clockwise = direction == Media::SweepDirection::Clockwise;
        EXPECT_NEAR(quarterPixels[16 * kWidth + 20][3], clockwise ? 1.0f : 0.0f, kTolerance);
        EXPECT_NEAR(quarterPixels[15 * kWidth + 19][3], clockwise ? 0.0f : 1.0f, kTolerance);
    }
}

// Glyph edges stay premultiplied: no channel above alpha, and partial alpha exists.
TEST_F(RenderTargetDirect3DTest, TextIsPremultipliedAtItsEdges) {
    auto buffer = makeBuffer(kClear);
    Media::TextFormat format("DejaVu Sans", Media::kFontWeightNormal, Media::FontStyle::Normal,
                             Media::kFontStretchNormal, 16.0f);
    auto layout = Media::Direct2DService::Get()->createTextLayout("Ag", format, kWidth, kHeight);
    ASSERT_EQ(layout->getUnknownGlyphCount(), 0);
    RenderTargetDirect3D surface = buffer->getSurface();
    {
        DrawSection section(surface);
        surface.target().drawTextLayout({2, 2}, *layout, brush({1, 0.5f, 0, 1}));
    }
    int inked = 0, partial = 0;
    for (const Rgba& pixel : Stack::readTexture(buffer->texture(), kWidth, kHeight)) {
        EXPECT_LE(pixel[0], pixel[3] + kTolerance);
        EXPECT_NEAR(pixel[1], pixel[3] * 0.5f, kTolerance);
        EXPECT_NEAR(pixel[2], 0.0f, kTolerance);
        inked += pixel[3] > 0.5f;
        partial += pixel[3] > 0.05f && pixel[3] < 0.95f;
    }
    EXPECT_GT(inked, 20);
    EXPECT_GT(partial, 5);
}

TEST_F(RenderTargetDirect3DTest, MaskBufferTakesTheAlpha) {
    auto buffer = makeBuffer(kClear, Media::Direct3DService::Get()->maskFormat());
    RenderTargetDirect3D surface = buffer->getSurface();
    {
        DrawSection section(surface);
        surface.drawGeometry(rectangle(4, 4, 8.5f, 8), &brush({0, 0, 0, 1}), 0, 0, nullptr, 0, nullptr);
    }
    auto pixels = Stack::readTexture(buffer->texture(), kWidth, kHeight);
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
            EXPECT_NEAR(pixels[y * kWidth + x][3], coverage(int(x), int(y), 4, 4, 8.5, 8), kTolerance)
                << x << ", " << y;
}

// A section opened inside another on the same thread draws into a layer of its own.
TEST_F(RenderTargetDirect3DTest, NestedSectionsKeepTheirLayers) {
    auto outer = makeBuffer(kClear);
    auto inner = makeBuffer(kClear);
    RenderTargetDirect3D outerSurface = outer->getSurface();
    RenderTargetDirect3D innerSurface = inner->getSurface();
    {
        DrawSection outerSection(outerSurface);
        outerSurface.drawGeometry(rectangle(0, 0, 8, 8), &brush({1, 0, 0, 1}), 0, 0, nullptr, 0, nullptr);
        {
            DrawSection innerSection(innerSurface);
            innerSurface.drawGeometry(rectangle(16, 8, 24, 16), &brush({0, 0, 1, 1}), 0, 0, nullptr, 0,
                                      nullptr);
        }
    }
    expectPixels(*outer, [](int x, int y) { return scaled({1, 0, 0, 1}, coverage(x, y, 0, 0, 8, 8)); });
    expectPixels(*inner, [](int x, int y) { return scaled({0, 0, 1, 1}, coverage(x, y, 16, 8, 24, 16)); });
}

// Render workers draw too: the section works in the worker's own GL context, uploading through a
// texture of that context, while the layer's pixels are shared between threads.
TEST_F(RenderTargetDirect3DTest, WorkerThreadDraws) {
    auto first = makeBuffer(kClear);
    auto second = makeBuffer(kClear);
    Media::Direct3DService& device = *Media::Direct3DService::Get();
    Media::GpuFence fence;
    std::thread worker([&] {
        RenderTargetDirect3D surface = first->getSurface();
        {
            DrawSection section(surface);
            surface.drawGeometry(rectangle(2, 2, 10, 10), &brush({0, 1, 0, 1}), 0, 0, nullptr, 0, nullptr);
        }
        fence = device.signalFence();
    });
    worker.join();
    device.waitFence(fence);
    RenderTargetDirect3D surface = second->getSurface();
    {
        DrawSection section(surface);
        surface.drawGeometry(rectangle(20, 2, 28, 10), &brush({1, 0, 0, 1}), 0, 0, nullptr, 0, nullptr);
    }
    expectPixels(*first, [](int x, int y) { return scaled({0, 1, 0, 1}, coverage(x, y, 2, 2, 10, 10)); });
    expectPixels(*second, [](int x, int y) { return scaled({1, 0, 0, 1}, coverage(x, y, 20, 2, 28, 10)); });
}

// Only the bounds of what a section drew are uploaded and composited: the shared layer and its upload
// texture still hold older sections elsewhere, which must neither show nor come back.
TEST_F(RenderTargetDirect3DTest, OnlyTheInkedRectangleChanges) {
    auto large = makeBuffer(kClear);
    {
        RenderTargetDirect3D surface = large->getSurface();
        DrawSection section(surface);
        surface.drawGeometry(rectangle(0, 0, kWidth, kHeight), &brush({1, 0, 0, 1}), 0, 0, nullptr, 0,
                             nullptr);
    }
    auto small = makeBuffer(kGreen);
    RenderTargetDirect3D surface = small->getSurface();
    {
        DrawSection section(surface);
        surface.drawGeometry(rectangle(20.5f, 2, 28, 9.5f), &brush({0, 0, 1, 1}), 0, 0, nullptr, 0, nullptr);
        // The bounds hold the edge pixels, with at most a pixel of slack on each side.
        const Media::PixelRect inked = surface.inkedBounds();
        EXPECT_LE(inked.left, 20);
        EXPECT_GE(inked.left, 19);
        EXPECT_LE(inked.top, 2);
        EXPECT_GE(inked.top, 1);
        EXPECT_GE(inked.right, 28);
        EXPECT_LE(inked.right, 29);
        EXPECT_GE(inked.bottom, 10);
        EXPECT_LE(inked.bottom, 11);
    }
    expectPixels(*small, [](int x, int y) {
        return over(scaled({0, 0, 1, 1}, coverage(x, y, 20.5, 2, 28, 9.5)), kGreen);
    });

    // Two dots at opposite corners: their bounds span the old red square, which the layer no longer
    // holds.
    auto corners = makeBuffer(kGreen);
    {
        RenderTargetDirect3D cornerSurface = corners->getSurface();
        DrawSection section(cornerSurface);
        cornerSurface.drawGeometry(rectangle(0, 0, 2, 2), &brush({0, 0, 1, 1}), 0, 0, nullptr, 0, nullptr);
        cornerSurface.drawGeometry(rectangle(30, 22, 32, 24), &brush({0, 0, 1, 1}), 0, 0, nullptr, 0,
                                   nullptr);
    }
    expectPixels(*corners, [](int x, int y) {
        return (x < 2 && y < 2) || (x >= 30 && y >= 22) ? Rgba{0, 0, 1, 1} : kGreen;
    });

    // A section that draws nothing leaves the buffer alone; one that clears replaces all of it, with
    // the full viewport back.
    {
        DrawSection section(surface);
        EXPECT_TRUE(surface.inkedBounds().empty());
    }
    expectPixels(*small, [](int x, int y) {
        return over(scaled({0, 0, 1, 1}, coverage(x, y, 20.5, 2, 28, 9.5)), kGreen);
    });
    {
        DrawSection section(surface);
        surface.clear({1, 0, 0, 1});
    }
    expectPixels(*small, [](int, int) { return Rgba{1, 0, 0, 1}; });
}

// A buffer that cannot be drawn into is reported when its surface is asked for.
TEST_F(RenderTargetDirect3DTest, BufferWithoutATargetIsReported) {
    struct Case {
        const char* name;
        uint32_t width;
        uint32_t format;
        const char* message;
    };
    const Case cases[] = {
        {"empty", 0, 0, "the buffer has no texture."},
        {"packed YUV", kWidth, 69, "the texture lacks the binding of the view."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Media::ResourceBuffer buffer(c.width, c.width == 0 ? 0 : kHeight,
                                     c.format == 0 ? Media::Direct3DService::Get()->pixelFormat() : c.format);
        try {
            RenderTargetDirect3D surface = buffer.getSurface();
            ADD_FAILURE() << "no failure";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

// A drawing that put Cairo into an error state fails at the end, and the buffer keeps its pixels.
TEST_F(RenderTargetDirect3DTest, FailedDrawingIsReportedAndNotComposited) {
    auto buffer = makeBuffer(kGreen);
    RenderTargetDirect3D surface = buffer->getSurface();
    surface.beginDraw();
    surface.clear({0, 0, 0, 0});
    cairo_scale(surface.target().context(), 0, 0); // a singular matrix
    EXPECT_THROW(surface.endDraw(), std::runtime_error);
    EXPECT_FALSE(surface.isDrawing());
    expectPixels(*buffer, [](int, int) { return kGreen; });
    // The next section starts cleanly.
    {
        DrawSection section(surface);
        surface.drawGeometry(rectangle(0, 0, 4, 4), &brush({1, 0, 0, 1}), 0, 0, nullptr, 0, nullptr);
    }
    expectPixels(*buffer, [](int x, int y) {
        return over(scaled({1, 0, 0, 1}, coverage(x, y, 0, 0, 4, 4)), kGreen);
    });
}

} // namespace
