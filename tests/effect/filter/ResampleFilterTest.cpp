// "モザイク", "リサイズ" and "インターレース解除" on the GPU against CPU references, their plans at the
// limits, and through the render worker.

#include "effect/filter/distortion/ResampleFilters.h"
#include "effect/filter/distortion/ResamplePlan.h"

#include "effect/output/RenderTarget.h"
#include "tests/effect/filter/FilterObjectKit.h"
#include "tests/render/RenderWorkerKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace RenderKit;
using FilterKit::Picture;

namespace ResampleFilterTests {

// Three 8-bit steps per channel, for comparing whole images with the references. Checks on single
// pixels worked by hand use tighter limits.
constexpr float kTolerance = 3 / 255.0f;

// The default sides are odd, so block grids and halved sizes don't come out even.
Picture source(int32_t width = 23, int32_t height = 17) {
    Picture image{width, height, {}};
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            // Three alphas: a transparent 3 x 3 block at the top right, four half-transparent rows
            // at the bottom and opaque elsewhere. Averages across these borders are wrong if a
            // filter mixes colours that aren't premultiplied.
            const int a = x >= width - 3 && y < 3 ? 0 : y >= height - 4 ? 128 : 255;
            const int r = (x * 37 + y * 11) % 256, g = ((x / 2 + y) % 3) * 100 + 20,
                      b = (y * 29 + x * 3) % 256;
            // Premultiplies in integers, so each value is a whole 8-bit step: 220 at alpha 128
            // gives 28160 / 255, cut to 110.
            const auto channel = [a](int v) { return static_cast<float>(v * a / 255) / 255.0f; };
            image.pixels.push_back({channel(r), channel(g), channel(b), a / 255.0f});
        }
    return image;
}

Picture mosaic(const Picture& in, const Effect::MosaicPlan& plan, bool tiled) {
    const int32_t a = plan.size;
    // Adding a before dividing keeps the dividend from going negative at x = -1, which the tile
    // edges ask for; C++ division rounds towards zero and would merge blocks there. With size 2
    // and margin 1, column 0 is in block 0 and columns 1 and 2 are in block 1.
    const auto blockX = [&](int32_t x) { return (x + a - plan.marginX) / a; };
    const auto blockY = [&](int32_t y) { return (y + a - plan.marginY) / a; };
    Picture out{in.width, in.height, {}};
    for (int32_t y = 0; y < in.height; ++y)
        for (int32_t x = 0; x < in.width; ++x) {
            const int32_t bx = blockX(x), by = blockY(y);
            // Summed in double: a block of 2000 x 2000 adds four million terms.
            std::array<double, 4> sum{};
            // Every output pixel sums its whole block again, so the cost is width * height * a *
            // a. Size 2000 on 10 x 10 already takes 400 million reads; keep images small where
            // blocks are large.
            for (int32_t j = 0; j < a; ++j)
                for (int32_t i = 0; i < a; ++i) {
                    // Block bx starts at bx * a + marginX - a, which is -1 for block 0 with size 2
                    // and margin 1. Positions outside are clamped, so edge pixels count several
                    // times and the divisor stays a * a even for cut blocks.
                    const Pixel p = in.at(std::clamp(bx * a + plan.marginX - a + i, 0, in.width - 1),
                                          std::clamp(by * a + plan.marginY - a + j, 0, in.height - 1));
                    for (int c = 0; c < 4; ++c)
                        sum[c] += p[c];
                }
            Pixel mean;
            for (int c = 0; c < 4; ++c)
                mean[c] = static_cast<float>(sum[c] / (static_cast<double>(a) * a));
            // The last column and row of a block are darkened and the first ones lightened. The
            // dark test comes first, so it wins in the corners where both apply. Alpha is left
            // alone.
            if (tiled) {
                float k = 1;
                if (blockX(x + 1) != bx || blockY(y + 1) != by)
                    k = 0.75f;
                else if (blockX(x - 1) != bx || blockY(y - 1) != by)
                    k = 1.25f;
                for (int c = 0; c < 3; ++c)
                    mean[c] *= k;
            }
            out.pixels.push_back(mean);
        }
    return out;
}

Picture resize(const Picture& in, const Effect::ResizePlan& plan, bool nearest) {
    Picture out{static_cast<int32_t>(plan.width), static_cast<int32_t>(plan.height), {}};
    // The inverse ratio is the number of source pixels per output pixel: 2 at 50 %, 0.5 at 200 %.
    const float rx = plan.inverseRatio[0], ry = plan.inverseRatio[1];
    // A single sample is used only when neither side shrinks noticeably; otherwise each side gets
    // its own count. For x 200 % and y 30 % that is 0.25 + 1.5, cut to 1, across and 1.67 + 1.5,
    // cut to 3, down.
    const auto count = [&](float r) {
        return std::abs(rx) < 1.05f && std::abs(ry) < 1.05f
                   ? 1
                   : static_cast<int32_t>(std::min(r * 0.5f + 1.5f, 16.0f));
    };
    const int32_t nx = count(rx), ny = count(ry);
    for (int32_t y = 0; y < out.height; ++y)
        for (int32_t x = 0; x < out.width; ++x) {
            // Pixel centres are mapped, not corners: at 50 % output column 0 lands at 0.5 * 2 = 1,
            // the border between source columns 0 and 1.
            const float px = (static_cast<float>(x) + 0.5f) * rx, py = (static_cast<float>(y) + 0.5f) * ry;
            if (nearest) {
                // The clamp is needed when a side was rounded up: 101 pixels at 50 % give 51, and
                // output column 50 maps to 50.5 * 2 = 101, one past the last source column.
                out.pixels.push_back(
                    in.at(std::clamp(static_cast<int32_t>(std::floor(px)), 0, in.width - 1),
                          std::clamp(static_cast<int32_t>(std::floor(py)), 0, in.height - 1)));
                continue;
            }
            Pixel sum{};
            for (int32_t j = 0; j < ny; ++j)
                for (int32_t i = 0; i < nx; ++i) {
                    // The samples are centred on the mapped point. At 50 % with two of them they
                    // lie at -0.5 and +0.5 source pixels, the centres of the two pixels covered;
                    // with one sample the offset is 0.
                    const float sx = px + rx * ((static_cast<float>(i) + 0.5f) / nx - 0.5f);
                    const float sy = py + ry * ((static_cast<float>(j) + 0.5f) / ny - 0.5f);
                    const Pixel s =
                        FilterKit::sample(in, sx / in.width, sy / in.height, Media::TextureAddressMode::Clamp,
                                          Media::TextureAddressMode::Clamp);
                    for (int c = 0; c < 4; ++c)
                        sum[c] += s[c] / static_cast<float>(nx * ny);
                }
            out.pixels.push_back(sum);
        }
    return out;
}

Picture deinterlace(const Picture& in, int32_t type) {
    Picture out{in.width, in.height, {}};
    for (int32_t y = 0; y < in.height; ++y)
        for (int32_t x = 0; x < in.width; ++x) {
            // Neighbours are read from the input, so a rebuilt row never feeds another. At the top
            // and bottom the missing neighbour is the row itself.
            const Pixel above = in.at(x, std::max(y - 1, 0)),
                        below = in.at(x, std::min(y + 1, in.height - 1)), c = in.at(x, y);
            Pixel p = c;
            // Type 2 blends every row 1:2:1 with its neighbours. Type 0 keeps the even rows and
            // type 1 the odd ones, counted from 0, and the other rows become the mean of the rows
            // above and below.
            for (int k = 0; k < 4; ++k) {
                if (type == 2)
                    p[k] = (above[k] + 2 * c[k] + below[k]) / 4;
                else if ((y & 1) != type)
                    p[k] = (above[k] + below[k]) / 2;
            }
            out.pixels.push_back(p);
        }
    return out;
}

using ResampleFilters = FilterKit::FilterObjectTest;

TEST_F(ResampleFilters, MosaicMatchesTheReference) {
    struct Case {
        const char* what;
        double size;
        bool tiled;
        int32_t width, height;
    };
    const Case cases[] = {
        {"size 2", 2, false, 23, 17},
        {"size 5", 5, false, 23, 17},
        {"size 4 tiled", 4, true, 23, 17},
        {"size 12 past the edges", 12, false, 23, 17},
        {"size 2000 on 10 x 10", 2000, false, 10, 10},
        {"size 7 tiled even", 7, true, 24, 16},
    };
    auto filter = make<Effect::MosaicFilter>();
    for (const Case& c : cases) {
        const Picture image = source(c.width, c.height);
        filter->size.setValue(c.size, 0);
        filter->tiled.value = c.tiled;
        // The reference takes its grid from the same planMosaic as the filter, so this test checks
        // the drawing only. The plan's own numbers are checked in MosaicWorkedByHand.
        const Effect::MosaicPlan plan =
            Effect::planMosaic(static_cast<uint32_t>(c.width), static_cast<uint32_t>(c.height), c.size);
        const Picture got = run(*filter, image);
        FilterKit::expectNear(got, mosaic(image, plan, c.tiled), kTolerance, c.what);
        saveOverBlack(got, std::string("mosaic ") + c.what);
    }
    // Size 1 hands the image itself on.
    filter->size.setValue(1, 0);
    // The test keeps its own pointer to the upload, so equality below means that the very same
    // buffer came back.
    auto same = FilterKit::upload(source());
    Render::RenderVideoTarget target;
    EXPECT_EQ(filter->filterVideo(target, same), same);
}

// A 10 x 4 ramp in blocks of 2, worked by hand: the grid is centred (margin (10 mod 4) / 2 = 1
// across, 0 down), so column 0 is a block of its own (its left neighbour clamped onto it) and the
// others pair up from column 1.
TEST_F(ResampleFilters, MosaicWorkedByHand) {
    // The counts of rows and columns include two extra blocks for the ones cut by the edges.
    const Effect::MosaicPlan plan = Effect::planMosaic(10, 4, 2);
    EXPECT_TRUE(plan.drawn);
    EXPECT_EQ(plan.size, 2);
    EXPECT_EQ(plan.marginX, 1);
    EXPECT_EQ(plan.marginY, 0);
    EXPECT_EQ(plan.rows, 4u);    // 4 / 2 + 2
    EXPECT_EQ(plan.columns, 7u); // 10 / 2 + 2
    Picture image{10, 4, {}};
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 10; ++x) {
            // Values grow by 8 a column and 32 a row, so each block's mean can be worked out by
            // hand and is a whole number of 255ths.
            const float v = static_cast<float>(x * 8 + y * 32) / 255;
            image.pixels.push_back({v, v, v, 1});
        }
    auto filter = make<Effect::MosaicFilter>();
    filter->size.setValue(2, 0);
    const Picture got = run(*filter, image);
    ASSERT_EQ(got.width, 10);
    ASSERT_EQ(got.height, 4);
    // (4,2) lies in columns 3 and 4 of rows 2 and 3: (88 + 96 + 120 + 128) / 4 = 108. The
    // tolerance of 1/512 is half an 8-bit step, so no neighbouring value passes.
    struct Expected {
        int32_t x, y;
        float value; // in 255ths
    };
    // (0,0): (0 + 0 + 32 + 32) / 4; (1,0): (8 + 16 + 40 + 48) / 4; (9,3): columns 9 and 9 of rows 2, 3.
    for (const Expected& e :
         {Expected{0, 0, 16}, {0, 1, 16}, {1, 0, 28}, {2, 1, 28}, {9, 3, 152}, {4, 2, 108}})
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(got.at(e.x, e.y)[c], e.value / 255, 1 / 512.0f) << e.x << "," << e.y;
}

TEST_F(ResampleFilters, ResizeMatchesTheReference) {
    struct Case {
        const char* what;
        double zoom, x, y;
        bool nearest, byPixels;
    };
    // The cases cover enlarging, shrinking, different ratios per side, nearest lookup in both
    // directions and sizes given in pixels.
    const Case cases[] = {
        {"50 percent", 50, 100, 100, false, false},
        {"x 200 y 30", 100, 200, 30, false, false},
        {"10 percent", 10, 100, 100, false, false},
        {"300 percent nearest", 300, 100, 100, true, false},
        {"40 by 9 pixels", 100, 40, 9, false, true},
        {"x 25 nearest", 100, 25, 100, true, false},
        {"150 percent", 150, 100, 100, false, false},
        {"60 percent, two samples a side", 60, 100, 100, false, false},
    };
    auto filter = make<Effect::ResizeFilter>();
    const Picture image = source();
    for (const Case& c : cases) {
        filter->zoom.setValue(c.zoom, 0);
        filter->x.setValue(c.x, 0);
        filter->y.setValue(c.y, 0);
        filter->nearest.value = c.nearest;
        filter->byPixels.value = c.byPixels;
        // 23 and 17 are the default sides of source() and must follow them. As the plan is shared
        // with the reference, the sizes themselves are checked in ResizeSizes.
        const Effect::ResizePlan plan = Effect::planResize(23, 17, c.zoom, c.x, c.y, c.byPixels);
        const Picture got = run(*filter, image);
        FilterKit::expectNear(got, resize(image, plan, c.nearest), kTolerance, c.what);
        saveOverBlack(got, std::string("resize ") + c.what);
    }
    // 100 % hands the image itself on; a side below one pixel gives no image.
    Render::RenderVideoTarget target;
    // The last case left 60 %, so every setting that affects the size is put back to get an
    // unchanged plan.
    filter->zoom.setValue(100, 0);
    filter->x.setValue(100, 0);
    filter->y.setValue(100, 0);
    filter->byPixels.value = false;
    auto same = FilterKit::upload(image);
    EXPECT_EQ(filter->filterVideo(target, same), same);
    // 0.001 % of 23 pixels rounds to 0. A zoom of exactly 0, tried next, must end the same way
    // although it has no inverse ratio.
    filter->zoom.setValue(0.001, 0);
    EXPECT_EQ(filter->filterVideo(target, FilterKit::upload(image)), nullptr);
    filter->zoom.setValue(0, 0);
    EXPECT_EQ(filter->filterVideo(target, FilterKit::upload(image)), nullptr);
}

TEST_F(ResampleFilters, ResizeSizes) {
    // 50.5 becomes 51, so a half is rounded up and not cut.
    const Effect::ResizePlan half = Effect::planResize(101, 101, 50, 100, 100, false);
    EXPECT_EQ(half.width, 51u);
    EXPECT_EQ(half.height, 51u);
    const Effect::ResizePlan pixels = Effect::planResize(640, 360, 100, 1920, 1080, true);
    EXPECT_EQ(pixels.width, 1920u);
    EXPECT_EQ(pixels.height, 1080u);
    // The zoom and the side's own percentage multiply: 100 times 100 is a ratio of 10000. The size
    // is capped at 16384, but the inverse ratio stays 1e-4, which is what makes the result a crop.
    const Effect::ResizePlan huge = Effect::planResize(1920, 1080, 10000, 10000, 10000, false);
    EXPECT_EQ(huge.width, 16384u);
    EXPECT_EQ(huge.height, 16384u);
    EXPECT_FLOAT_EQ(huge.inverseRatio[0], 1e-4f);
    EXPECT_TRUE(Effect::planResize(1920, 1080, 100, 100, 100, false).unchanged);
    EXPECT_EQ(Effect::planResize(1920, 1080, 0.001, 100, 100, false).width, 0u);
    // A resize past the largest texture draws into a cropped canvas: the image's left part at the
    // asked scale, not the whole image squeezed.
    auto filter = make<Effect::ResizeFilter>();
    // The width grows 100-fold to 20000 and is cropped, while 100 times 1 % leaves the height at
    // 2.
    filter->zoom.setValue(10000, 0);
    filter->x.setValue(100, 0);
    filter->y.setValue(1, 0);
    Render::RenderVideoTarget target;
    const Picture wide = source(200, 2);
    auto result = filter->filterVideo(target, FilterKit::upload(wide));
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->getWidth(), 16384u);
    EXPECT_EQ(result->getHeight(), 2u);
    const Picture got = download(*result);
    const Picture expected = resize(wide, Effect::planResize(200, 2, 10000, 100, 1, false), false);
    // Column 16383 maps to source position 16383.5 / 100, about 163.8. If the whole image were
    // squeezed in, it would show the last source column, 199, instead.
    for (int32_t x : {0, 1000, 16383}) {
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(got.at(x, 0)[c], expected.at(x, 0)[c], kTolerance) << x;
    }
}

TEST_F(ResampleFilters, DeinterlaceMatchesTheReference) {
    auto filter = make<Effect::DeinterlaceFilter>();
    const Picture image = source();
    for (int32_t type = 0; type <= 2; ++type) {
        filter->method.value = type;
        const Picture got = run(*filter, image);
        FilterKit::expectNear(got, deinterlace(image, type), kTolerance,
                              "deinterlace " + std::to_string(type));
        saveOverBlack(got, "deinterlace " + std::to_string(type));
        if (type != 0)
            continue;
        // "奇数" keeps row 0 and rebuilds row 1 from rows 0 and 2.
        for (int c = 0; c < 4; ++c) {
            EXPECT_NEAR(got.at(3, 0)[c], image.at(3, 0)[c], 1 / 255.0f);
            EXPECT_NEAR(got.at(3, 1)[c], (image.at(3, 0)[c] + image.at(3, 2)[c]) / 2, 2 / 255.0f);
        }
    }
    // A last row that is rebuilt averages the row above and itself, the row below clamped to it.
    const Picture even = source(23, 16);
    // With 16 rows the last one, row 15, is odd and so rebuilt by type 0; in the 17 rows used
    // above the last one is kept.
    filter->method.value = 0;
    const Picture got = run(*filter, even);
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(got.at(5, 15)[c], (even.at(5, 14)[c] + even.at(5, 15)[c]) / 2, 2 / 255.0f);
}

// Warm frames draw into kept canvases with constants from the ring: nothing is allocated.
TEST_F(ResampleFilters, WarmFramesAllocateNothing) {
    // The settings avoid size 1 and 100 %, which would hand the image on without drawing. Between
    // them they cover the tile edges, the averaged reduction and the nearest lookup.
    auto tiles = make<Effect::MosaicFilter>();
    tiles->size.setValue(3, 0);
    tiles->tiled.value = true;
    auto half = make<Effect::ResizeFilter>();
    half->zoom.setValue(50, 0);
    auto nearest = make<Effect::ResizeFilter>();
    nearest->zoom.setValue(150, 0);
    nearest->nearest.value = true;
    filteredImage(tiles);
    filteredImage(half);
    filteredImage(nearest);
    filteredImage(make<Effect::DeinterlaceFilter>());
    EXPECT_EQ(warmFrameAllocations(), 0u);
}

} // namespace ResampleFilterTests
