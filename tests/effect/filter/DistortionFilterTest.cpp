// "ディスプレイスメントマップ", "ラスター", "波紋" and "極座標変換" on the GPU against CPU references of
// their formulas, map pictures read from PNG files written into a temp folder.

#include "effect/filter/distortion/DistortionFilters.h"

#include "edit/model/Object.h"
#include "effect/filter/picture/MaskShape.h"
#include "effect/output/RenderTarget.h"
#include "media/draw/NoiseTexture.h"
#include "tests/effect/filter/DistortionReference.h"
#include "tests/effect/filter/PictureFileKit.h"

#include <gtest/gtest.h>

#include <iostream>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

using DistortionKit::eachPixel;
using DistortionKit::shape;
using FilterKit::expectNear;
using FilterKit::Picture;
using Media::TextureAddressMode;
using Texel = std::array<float, 4>;

// Runs the distortion filters on small synthetic pictures and compares their output with a CPU
// evaluation. Typically a test sets the filter's items from a table row, gets constants from the
// Effect planning functions with the same numbers, runs the filter and counts the pixels that
// differ, allowing a few strays. The references recompute only the per-pixel part, because their
// constants come from those same planning functions. One filter object serves all rows of a table,
// so a row must set every item it depends on. Further tests cover refused input, extreme values
// and which items are shown.
bool allFinite(const Picture& picture) {
    // isfinite is false for NaN and for both infinities, so a single bad channel fails the
    // picture. An empty picture passes, as all_of is true over no elements.
    return std::all_of(picture.pixels.begin(), picture.pixels.end(), [](const Texel& t) {
        return std::all_of(t.begin(), t.end(), [](float c) { return std::isfinite(c); });
    });
}

// Pixels of two pictures of one size that differ by more than `tolerance` in some channel.
int32_t mismatches(const Picture& got, const Picture& expected, float tolerance, const std::string& what = {}) {
    // These expectations report a wrong size but do not stop the function. They also catch a 4 by
    // 3 picture against a 3 by 4 one, which the pixel count below cannot tell apart.
    EXPECT_EQ(got.width, expected.width);
    EXPECT_EQ(got.height, expected.height);
    // With different pixel counts there is no common index to compare by, so the whole expected
    // picture counts as wrong and goes over the callers' small limits.
    if (got.pixels.size() != expected.pixels.size())
        return static_cast<int32_t>(expected.pixels.size());
    int32_t count = 0;
    // The test is a negated <= instead of a plain >, because every comparison with NaN is false: a
    // NaN channel on either side then counts as a mismatch.
    for (std::size_t i = 0; i < got.pixels.size(); ++i)
        for (int c = 0; c < 4; ++c)
            if (!(std::abs(got.pixels[i][c] - expected.pixels[i][c]) <= tolerance)) {
                // Only the first bad pixel is printed, with its index split into column and row by
                // the width, so that a picture that is wrong all over does not flood the log.
                if (++count == 1)
                    std::cerr << what << ": first mismatch at (" << i % static_cast<std::size_t>(got.width) << ", "
                              << i / static_cast<std::size_t>(got.width) << ") channel " << c << ": "
                              << got.pixels[i][c] << " against " << expected.pixels[i][c] << "\n";
                // Leaves the channel loop only, so a pixel with several bad channels is counted
                // once and the limits in the tests are numbers of pixels.
                break;
            }
    return count;
}

// A smooth opaque picture, so that sampling positions off by a little change a pixel by a little.
Picture smooth(int32_t w, int32_t h) {
    return eachPixel(w, h, [w, h](int32_t x, int32_t y) {
        // Red rises by 1/w per column and green by 1/h per row, so they show where a pixel was
        // sampled from. Blue stays within 0.1 to 0.9 and changes by at most 0.4 * 0.3 = 0.12 per
        // pixel, so a position off by a tenth of a pixel costs about 0.012, under the 0.02 used
        // for the displacement.
        return Texel{static_cast<float>(x) / static_cast<float>(w), static_cast<float>(y) / static_cast<float>(h),
                     0.5f + 0.4f * std::sin(static_cast<float>(x + y) * 0.3f), 1};
    });
}

class DistortionFilters : public FilterKit::PictureFileTest {};

// ---- the displacement reference

struct MapSetting {
    // 0 shifts by moveX and moveY, 1 zooms by zoom and zoomAspect, 2 turns by turn. The amounts of
    // the other methods stay 0 in the table.
    int32_t method;
    double moveX, moveY, zoom, zoomAspect, turn;
};

// Rotates a point about the origin by theta radians. Texel serves only as a pair here: the last
// two elements are 0 and the caller does not read them.
Texel turnedCorner(float px, float py, float theta) {
    return {px * std::cos(theta) - py * std::sin(theta), px * std::sin(theta) + py * std::cos(theta), 0, 0};
}

// For each output pixel, reads the map at four corners, turns each reading into a displacement,
// and keeps the smallest and largest per axis. The rectangle between those, laid around the pixel,
// is the part of the input that gets averaged. The placement must have been made for the size of
// `in`, since its offset is added to the pixel's coordinates.
Picture displaced(const Picture& in, const Picture& map, const Effect::MaskPlacement& place, const MapSetting& s) {
    float len[2] = {0, 0};
    Effect::displacementLength(s.method, s.moveX, s.moveY, s.zoom, s.zoomAspect, s.turn, len);
    const float w = static_cast<float>(in.width), h = static_cast<float>(in.height);
    return eachPixel(in.width, in.height, [&](int32_t x, int32_t y) {
        // The position relative to the placement's origin, which is also the point that zooming
        // and turning leave in place.
        const float px = static_cast<float>(x) + place.offset[0], py = static_cast<float>(y) + place.offset[1];
        const float qx = px + 0.5f, qy = py + 0.5f;
        // The centre is rotated into the map's axes, then moved back by half a pixel so that the
        // four readings, 0 or 1 pixel further on, surround it. Without rotation qx - 0.5 is px
        // again, and the readings fall on px and px + 1.
        const float u = (qx * place.angleC + qy * place.angleS - 0.5f) * place.inverseSize[0] + 0.5f;
        const float v = (-qx * place.angleS + qy * place.angleC - 0.5f) * place.inverseSize[1] + 0.5f;
        // Start inverted, so that the first corner replaces both limits.
        float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
        for (int k = 0; k < 4; ++k) {
            // The low bit of k picks the column and the high bit the row: 0, 1, 2, 3 give (0,0),
            // (1,0), (0,1), (1,1).
            const float cx = static_cast<float>(k & 1), cy = static_cast<float>(k >> 1);
            const Texel m = FilterKit::sample(map, u + cx * place.inverseSize[0], v + cy * place.inverseSize[1],
                                              TextureAddressMode::Border, TextureAddressMode::Border);
            // Colour is premultiplied, so neutral is half of the alpha and not a fixed 0.5. An
            // opaque white texel gives 1 - 0.5 = 0.5, an opaque black one -0.5, and a transparent
            // one 0 - 0 = 0, which means no displacement.
            float d[2] = {m[0] - m[3] * 0.5f, m[1] - m[3] * 0.5f};
            if (s.method == 2) {
                // For turning, only the red channel counts and it gives the angle. The
                // displacement is the turned corner seen from the pixel's centre. At angle 0 the
                // corners give -0.5 and 0.5, so the rectangle is exactly the pixel itself.
                const Texel r = turnedCorner(px + cx, py + cy, len[0] * d[0]);
                d[0] = r[0] - px - 0.5f;
                d[1] = r[1] - py - 0.5f;
            }
            for (int i = 0; i < 2; ++i) {
                lo[i] = std::min(lo[i], d[i]);
                hi[i] = std::max(hi[i], d[i]);
            }
        }
        // Turning already produced distances in pixels above. The other two methods still hold raw
        // map values, which are scaled here.
        if (s.method != 2)
            for (int i = 0; i < 2; ++i) {
                float a = lo[i] * len[i], b = hi[i] * len[i];
                // Zooming moves a pixel in proportion to its distance from the origin, so the
                // scaled value is multiplied by px or py as well.
                if (s.method == 1) {
                    a *= i == 0 ? px : py;
                    b *= i == 0 ? px : py;
                }
                // A negative length or a negative px reverses the order of the limits. For example
                // -0.2 and 0.5 times -6 give 1.2 and -3, which must become lo = -3 and hi = 1.2,
                // or the size below would be negative.
                lo[i] = std::min(a, b);
                hi[i] = std::max(a, b);
            }
        const float cx = static_cast<float>(x) + 0.5f + (lo[0] + hi[0]) / 2;
        const float cy = static_cast<float>(y) + 0.5f + (lo[1] + hi[1]) / 2;
        const float sx = hi[0] - lo[0], sy = hi[1] - lo[1];
        const auto at = [&](float a, float b) {
            return FilterKit::sample(in, a, b, TextureAddressMode::Border, TextureAddressMode::Border);
        };
        // A rectangle of about one pixel or less takes a single sample at its centre. The limit
        // lies a little over 1 so that an unturned pixel, whose rectangle is exactly 1 wide, does
        // not fall into the averaging branch through rounding.
        if (std::abs(sx) < 1.05f && std::abs(sy) < 1.05f)
            return at(cx / w, cy / h);
        // Roughly one sample for every two pixels of extent, from 1 to 16 per axis. An extent of 0
        // gives 1, 4 gives 3.5 cut to 3, and from 29 on it stays at 16. The count is never 0, so
        // the divisions below are defined.
        const int32_t nx = static_cast<int32_t>(std::min(std::abs(sx) * 0.5f + 1.5f, 16.0f));
        const int32_t ny = static_cast<int32_t>(std::min(std::abs(sy) * 0.5f + 1.5f, 16.0f));
        const float stepX = sx / w / static_cast<float>(nx), stepY = sy / h / static_cast<float>(ny);
        Texel sum{};
        for (int32_t j = 0; j < ny; ++j)
            for (int32_t i = 0; i < nx; ++i) {
                // Samples sit in the middle of equal cells, hence the added 0.5, and start from
                // the rectangle's low edge.
                const Texel t = at((cx - sx / 2) / w + stepX * (static_cast<float>(i) + 0.5f),
                                   (cy - sy / 2) / h + stepY * (static_cast<float>(j) + 0.5f));
                for (int c = 0; c < 4; ++c)
                    sum[c] += t[c] / static_cast<float>(nx * ny);
            }
        return sum;
    });
}

Picture flat(int32_t w, int32_t h, Texel colour) {
    return eachPixel(w, h, [colour](int32_t, int32_t) { return colour; });
}

// The map stretched over the image or placed at its size, shifting, zooming and turning, against the
// reference; mid-grey and transparent maps move nothing, white ones by the amounts.
TEST_F(DistortionFilters, DisplacementMatchesTheReference) {
    const Picture image = smooth(40, 30);
    // Both ramps step in whole 255ths, up to 228 and 225, so that 8-bit channels can hold them
    // without rounding. Red drives the horizontal displacement and green the vertical one.
    const Picture ramp = eachPixel(20, 16, [](int32_t x, int32_t y) {
        return Texel{static_cast<float>(x * 12) / 255, static_cast<float>(y * 15) / 255, 0, 1};
    });
    const Picture white = flat(8, 8, {1, 1, 1, 1});
    // 128/255 is about 0.502, the nearest 8-bit level above one half, so this map still displaces
    // by a trace and the comparisons with the untouched image need a tolerance.
    const Picture grey = flat(8, 8, {128 / 255.0f, 128 / 255.0f, 128 / 255.0f, 1});
    const Picture clear = flat(8, 8, {0, 0, 0, 0});
    struct Case {
        const char* what;
        const Picture* map;
        bool fit;
        // aspect runs from -1 to 1 as the placement takes it. The filter's own item is a
        // percentage, so it is multiplied by 100 when set.
        double size, aspect, rotation, x, y;
        MapSetting setting;
    };
    const Case cases[] = {
        {"mid-grey in place", &grey, true, 200, 0, 0, 0, 0, {0, 10, 10, 0, 0, 0}},
        {"transparent in place", &clear, true, 200, 0, 0, 0, 0, {0, 100, 100, 0, 0, 0}},
        {"white shifts by 変形X", &white, true, 200, 0, 0, 0, 0, {0, 5, -3, 0, 0, 0}},
        {"ramp map placed and turned", &ramp, false, 30, 0.2, 30, 4, -2, {0, 6, 4, 0, 0, 0}},
        {"拡大変形 100 magnifies", &white, true, 200, 0, 0, 0, 0, {1, 0, 0, 100, 0, 0}},
        {"拡大変形 -100 shrinks", &white, true, 200, 0, 0, 0, 0, {1, 0, 0, -100, 0, 0}},
        {"拡大縦横 on a ramp", &ramp, true, 200, 0, 0, 0, 0, {1, 0, 0, 60, 40, 0}},
        {"回転変形", &ramp, false, 36, -0.3, 0, -3, 2, {2, 0, 0, 0, 0, 20}},
        {"縦横比 100 stretched over the image", &ramp, true, 50, 1, 0, 0, 0, {0, 8, 8, 0, 0, 0}},
    };
    auto filter = make<Effect::DisplacementFilter>();
    // The reference has no blur step, so the filter's blur must be off for the two to agree.
    filter->blur.setValue(0, 0);
    int32_t index = 0;
    for (const Case& c : cases) {
        // A file of its own for each case: the image cache keeps a path's picture.
        filter->map.setFilePath(file(*c.map, "map" + std::to_string(index++)));
        filter->fitImage.value = c.fit;
        filter->size.setValue(c.size, 0);
        filter->aspect.setValue(c.aspect * 100, 0);
        filter->rotation.setValue(c.rotation, 0);
        filter->x.setValue(c.x, 0);
        filter->y.setValue(c.y, 0);
        filter->method.value = c.setting.method;
        filter->moveX.setValue(c.setting.moveX, 0);
        filter->moveY.setValue(c.setting.moveY, 0);
        filter->zoom.setValue(c.setting.zoom, 0);
        filter->zoomAspect.setValue(c.setting.zoomAspect, 0);
        filter->turn.setValue(c.setting.turn, 0);
        Effect::MaskGeometry g;
        // Must be the size of `image`, since the filter places the map against the picture it is
        // given.
        g.width = 40;
        g.height = 30;
        g.x = c.x;
        g.y = c.y;
        g.degrees = c.rotation;
        g.side = Effect::maskSide(c.size);
        g.aspect = c.aspect;
        g.fitArea = c.fit;
        g.maskWidth = g.shownWidth = static_cast<uint32_t>(c.map->width);
        g.maskHeight = g.shownHeight = static_cast<uint32_t>(c.map->height);
        const std::optional<Effect::MaskPlacement> place = Effect::placeMask(g);
        // An assertion and not an expectation, because the placement is dereferenced next.
        ASSERT_TRUE(place.has_value()) << c.what;
        const Picture got = run(*filter, image);
        const Picture expected = displaced(image, *c.map, *place, c.setting);
        // 12 of the 1200 pixels, or 1 percent, may differ by more than the tolerance.
        EXPECT_LE(mismatches(got, expected, 0.02f, c.what), 12) << c.what;
        saveOverBlack(got, std::string("displacement ") + c.what);
    }
    // In place, shifted by whole pixels, magnified about the centre.
    filter->map.setFilePath(file(grey, "grey"));
    // The filter still holds the last row's settings, such as size 50 and aspect 100, so they are
    // put back here. fitImage is left on from that row, which keeps the map stretched over the
    // image.
    filter->method.value = 0;
    filter->size.setValue(200, 0);
    filter->aspect.setValue(0, 0);
    filter->rotation.setValue(0, 0);
    filter->x.setValue(0, 0);
    filter->y.setValue(0, 0);
    filter->moveX.setValue(1, 0);
    filter->moveY.setValue(1, 0);
    expectNear(run(*filter, image), image, 0.01f, "mid-grey");
    filter->map.setFilePath(file(white, "white"));
    filter->moveX.setValue(5, 0);
    filter->moveY.setValue(0, 0);
    const Picture shifted = run(*filter, image);
    // The displacement moves the sampling position, so a positive amount makes column 10 show
    // column 15: red is 15/40 = 0.375 there instead of 10/40 = 0.25.
    EXPECT_NEAR(shifted.at(10, 15)[0], image.at(15, 15)[0], 0.01f);
}

// "サイズ" 0, a squeezed-away map without "元のサイズに合わせる", a missing file and an absent named
// buffer hand the image on; a method outside the list gives none; extreme values stay finite.
TEST_F(DistortionFilters, DisplacementBadInput) {
    auto filter = make<Effect::DisplacementFilter>();
    const Picture image = shape();
    // The filter signals that it did nothing by returning the very buffer it was given, so the
    // checks compare handles and not pixels.
    auto held = FilterKit::upload(image);
    Render::RenderVideoTarget target;
    filter->size.setValue(0, 0);
    EXPECT_EQ(filter->filterVideo(target, held), held) << "サイズ 0";
    filter->size.setValue(200, 0);
    for (double aspect : {100.0, -100.0}) {
        filter->aspect.setValue(aspect, 0);
        EXPECT_EQ(filter->filterVideo(target, held), held) << "縦横比 " << aspect;
    }
    // Back to 0 before the map checks. With the aspect still at -100 the image would be handed on
    // for that reason, and the checks below would pass without testing the map.
    filter->aspect.setValue(0, 0);
    filter->map.setFilePath(folder_.path() + "/missing.png");
    EXPECT_EQ(filter->filterVideo(target, held), held) << "missing map";
    filter->map.setFilePath("*absent");
    EXPECT_EQ(filter->filterVideo(target, held), held) << "absent named buffer";

    // The default figure, blurred far past its size, with extreme amounts.
    filter->map.setFilePath("");
    filter->map.path.clear();
    filter->map.figure = 1;
    filter->blur.setValue(1000, 0);
    filter->fitImage.value = true;
    filter->aspect.setValue(100, 0);
    for (int32_t method = 0; method < 3; ++method) {
        filter->method.value = method;
        // Zooming gets the large amount with a negative sign. The shift and turn amounts are set
        // for every method, although each method has its own.
        filter->zoom.setValue(method == 1 ? -5000 : 5000, 0);
        filter->moveX.setValue(5000, 0);
        filter->turn.setValue(-5000, 0);
        const Picture got = run(*filter, image);
        EXPECT_TRUE(allFinite(got)) << "method " << method;
    }
    filter->method.value = 7;
    EXPECT_EQ(filter->filterVideo(target, held), nullptr);
}

// "変形方法" shows its own amounts only, and its change rebuilds the setting window.
TEST_F(DistortionFilters, DisplacementMethodShowsItsItems) {
    auto filter = make<Effect::DisplacementFilter>();
    // Reads the flags anew on each call, in the order moveX, moveY, zoom, zoomAspect, turn; the
    // expected rows below use the same order, with 1 for hidden.
    const auto shown = [&] {
        return std::array<uint8_t, 5>{filter->moveX.hidden, filter->moveY.hidden, filter->zoom.hidden,
                                      filter->zoomAspect.hidden, filter->turn.hidden};
    };
    EXPECT_EQ(shown(), (std::array<uint8_t, 5>{0, 0, 1, 1, 1}));
    EXPECT_EQ(filter->method.notifyChange, 1);
    const std::array<std::array<uint8_t, 5>, 3> expected{
        {{0, 0, 1, 1, 1}, {1, 1, 0, 0, 1}, {1, 1, 1, 1, 0}}};
    // The filter starts with the flags of method 0, so beginning at 2 makes every step a real
    // change, and ending at 0 shows that the flags also come back.
    for (int32_t method : {2, 1, 0}) {
        filter->method.value = method;
        // Assigning the value does not send an event, so the change is announced by hand, with the
        // changed item as payload.
        Effect::EffectEvent changed;
        changed.kind = Effect::EffectEvent::ItemChanged;
        changed.payload = &filter->method;
        EXPECT_FALSE(filter->itemEvent(changed));
        EXPECT_EQ(shown(), expected[static_cast<std::size_t>(method)]) << method;
    }
    filter->map.path.clear();
    filter->map.scene = 2;
    EXPECT_TRUE(filter->isReferenceScene(2));
    EXPECT_FALSE(filter->isReferenceScene(-1));
}

// ---- "ラスター"

Picture rastered(const Picture& in, const Effect::RasterPlan& plan, bool vertical) {
    // The noise table is built on the first call and shared by later ones. It is indexed as row *
    // kSide + column.
    static const std::vector<float> noise = [] {
        std::vector<float> values(Resource::Noise::kCount);
        Resource::Noise::permutationNoiseValues(values.data());
        return values;
    }();
    const Effect::RasterConstants& c = plan.constants;
    const auto shift = [&](float y) {
        return Effect::rasterShift(c, y, [](int32_t col, int32_t row) {
            return noise[static_cast<std::size_t>(row) * Resource::Noise::kSide + static_cast<std::size_t>(col)];
        });
    };
    return eachPixel(static_cast<int32_t>(plan.width), static_cast<int32_t>(plan.height), [&](int32_t ox, int32_t oy) {
        // From here x runs along the direction of the shift and y numbers the lines across it, so
        // one set of formulas serves rows and columns.
        const int32_t x = vertical ? oy : ox, y = vertical ? ox : oy;
        // The length is taken off here and the shift times the length is added below, so a shift
        // of 1 cancels it and leaves only the offset.
        const int32_t x0 = x + c.offset - static_cast<int32_t>(c.length);
        // A line is smeared between the shifts of its two neighbours, which softens the steps
        // where the wave is steep.
        const float before = shift(static_cast<float>(y - 1)), after = shift(static_cast<float>(y + 1));
        // Adding 0.5 before the cut rounds to the nearest pixel for values that are not negative.
        // With shifts 0.5 and 0.9 and a length of 6, lo is 3 and hi is 5, so three pixels are
        // averaged with a weight of 1/3 each. Equal shifts still leave one pixel.
        const int32_t lo = static_cast<int32_t>(std::min(before, after) * c.length + 0.5f);
        const int32_t hi = static_cast<int32_t>(std::max(before, after) * c.length + 0.5f);
        Texel sum{};
        for (int32_t i = x0 + lo; i <= x0 + hi; ++i) {
            const Texel t = vertical ? in.at(y, i) : in.at(i, y);
            for (int k = 0; k < 4; ++k)
                sum[k] += t[k] / static_cast<float>(hi - lo + 1);
        }
        return sum;
    });
}

// Rows and columns, plain and random, grown or (in a filter object) not, at a time into the object.
TEST_F(DistortionFilters, RasterMatchesTheReference) {
    struct Case {
        const char* what;
        double width, height, period;
        bool vertical, random, filterObject;
        int32_t frame;
    };
    const Case cases[] = {
        {"defaults, smaller", 6, 10, 1, false, false, false, 0},
        {"vertical at frame 7", 5, 7, 2, true, false, false, 7},
        {"random", 8, 9, 1.5, false, true, false, 3},
        {"random vertical, negative 周期", 4, 6, -3, true, true, false, 40},
        {"filter object keeps the size", 6, 10, 1, false, false, true, 0},
        {"wide rows", 30, 3, 0.5, false, false, false, 2},
    };
    const Picture image = smooth(24, 18);
    auto filter = make<Effect::RasterFilter>();
    auto object = scene_->createEmptyObject(0, 0, 100);
    for (const Case& c : cases) {
        filter->width.setValue(c.width, 0);
        filter->height.setValue(c.height, 0);
        filter->period.setValue(c.period, 0);
        filter->vertical.value = c.vertical;
        filter->randomAmplitude.value = c.random;
        Render::RenderVideoTarget target;
        target.scene = scene_.get();
        target.object = object;
        target.frame = c.frame;
        target.time = c.frame;
        target.filterObject = c.filterObject ? 1 : 0;
        // Frames times scale over rate gives seconds; the max keeps a rate of 0 from dividing by
        // zero. The plan needs the same moment that the filter derives from the target.
        const double seconds =
            static_cast<double>(c.frame) * scene_->videoScale / std::max(scene_->videoRate, 1);
        const Effect::RasterPlan plan = Effect::planRaster(24, 18, c.width, c.height, c.period, c.vertical,
                                                           c.random, c.filterObject, seconds);
        const Picture got = run(*filter, image, target);
        const Picture expected = rastered(image, plan, c.vertical);
        // A shift that lies within rounding of a half may take the neighbouring pixel.
        EXPECT_LE(mismatches(got, expected, 0.01f), got.width * got.height / 50) << c.what;
        saveOverBlack(got, std::string("raster ") + c.what);
    }
    filter->width.setValue(0, 0);
    auto held = FilterKit::upload(image);
    Render::RenderVideoTarget target;
    EXPECT_EQ(filter->filterVideo(target, held), held);
}

// A negative "周期" keeps the wave alive however long the object runs; "横幅" 2000 stays finite.
TEST_F(DistortionFilters, RasterStaysAliveAndFinite) {
    for (double period : {-40.0, 40.0}) {
        for (double seconds : {0.0, 20.0, 4000.0}) {
            const Effect::RasterPlan plan = Effect::planRaster(64, 1080, 2000, 100, period, false, true, false, seconds);
            // Counts the lines that have a visible shift among the 155 sampled. The noise is held
            // at 0.5, so the count depends only on the wave and the time, and a wave that had died
            // out would give 0.
            int32_t moving = 0;
            for (int32_t y = 0; y < 1080; y += 7)
                moving += std::abs(Effect::rasterShift(plan.constants, static_cast<float>(y),
                                                       [](int32_t, int32_t) { return 0.5f; })) > 0.01f;
            EXPECT_GT(moving, 100) << period << " at " << seconds;
        }
    }
    auto filter = make<Effect::RasterFilter>();
    filter->width.setValue(2000, 0);
    filter->height.setValue(3, 0);
    filter->period.setValue(-40, 0);
    filter->randomAmplitude.value = true;
    const Picture got = run(*filter, smooth(16, 8));
    // The picture grows by the full width of 2000 on both sides, hence 4000 more columns.
    EXPECT_EQ(got.width, 16 + 4000);
    EXPECT_TRUE(allFinite(got));
}

// ---- "波紋" and "極座標変換"

TEST_F(DistortionFilters, RipplesMatchTheReference) {
    struct Case {
        const char* what;
        double x, y, width, height, speed;
        int32_t count, interval, amplifier, frame;
    };
    const Case cases[] = {
        {"波紋数 0: rings everywhere inside the front", 0, 0, 6, 3, 150, 0, 0, 0, 4},
        {"波紋数 1: the first ring only", 2, -1, 5, 4, 150, 1, 0, 0, 4},
        {"波紋間隔 1: every second ring", 0, 0, 4, 3, 150, 0, 1, 0, 4},
        {"増幅減衰回数 2", 0, 0, 4, 3, 200, 0, 0, 2, 3},
        {"増幅減衰回数 -2", -3, 2, 4, 3, 200, 0, 0, -2, 3},
        {"幅 1", 0, 0, 1, 2, 120, 0, 0, 0, 5},
    };
    const Picture image = smooth(30, 22);
    auto filter = make<Effect::RippleFilter>();
    auto object = scene_->createEmptyObject(0, 0, 100);
    for (const Case& c : cases) {
        filter->x.setValue(c.x, 0);
        filter->y.setValue(c.y, 0);
        filter->width.setValue(c.width, 0);
        filter->height.setValue(c.height, 0);
        filter->speed.setValue(c.speed, 0);
        filter->count.value = c.count;
        filter->interval.value = c.interval;
        filter->amplifier.value = c.amplifier;
        Render::RenderVideoTarget target;
        target.scene = scene_.get();
        target.object = object;
        target.time = c.frame;
        const double seconds =
            static_cast<double>(c.frame) * scene_->videoScale / std::max(scene_->videoRate, 1);
        const Effect::RippleConstants k = Effect::planRipple(30, 22, c.x, c.y, c.width, c.height, c.speed, c.count,
                                                             c.interval, c.amplifier, seconds);
        const Picture got = run(*filter, image, target);
        const Picture expected = eachPixel(30, 22, [&](int32_t x, int32_t y) {
            return DistortionKit::ripple(image, x, y, k, TextureAddressMode::Border);
        });
        EXPECT_LE(mismatches(got, expected, 0.02f), 6) << c.what;
        saveOverBlack(got, std::string("ripple ") + c.what);
    }
    // Without a scene the time is 0.
    Render::RenderVideoTarget still;
    // 0, 0, 1, 2, 120 repeat the position, width, height and speed that the last row left in the
    // filter. If that row changes, these numbers must follow.
    const Effect::RippleConstants atStart = Effect::planRipple(30, 22, 0, 0, 1, 2, 120, 0, 0, 0, 0);
    filter->count.value = 0;
    filter->interval.value = 0;
    filter->amplifier.value = 0;
    const Picture expected = eachPixel(30, 22, [&](int32_t x, int32_t y) {
        return DistortionKit::ripple(image, x, y, atStart, TextureAddressMode::Border);
    });
    EXPECT_LE(mismatches(run(*filter, image, still), expected, 0.02f, "no scene"), 6);
}

TEST_F(DistortionFilters, PolarMatchesTheReference) {
    const Picture image = smooth(20, 12);
    auto filter = make<Effect::PolarFilter>();
    struct Case {
        const char* what;
        double centreWidth, zoom, rotation, swirl;
    };
    const Case cases[] = {
        {"defaults", 0, 100, 0, 0},
        {"中心幅 and 拡大率", 6, 150, 30, 0},
        {"渦巻", 0, 100, 0, 2.5},
        {"回転 -90", 2, 120, -90, -1},
    };
    for (const Case& c : cases) {
        filter->centreWidth.setValue(c.centreWidth, 0);
        filter->zoom.setValue(c.zoom, 0);
        filter->rotation.setValue(c.rotation, 0);
        filter->swirl.setValue(c.swirl, 0);
        Render::RenderVideoTarget target;
        // A centre other than 0 goes in, so that the checks after the run prove that the filter
        // resets it.
        target.drawParam.cx = 5;
        target.drawParam.cy = -3;
        const Effect::PolarPlan plan = Effect::planPolar(20, 12, c.centreWidth, c.zoom, c.rotation, c.swirl);
        const Picture got = run(*filter, image, target);
        // The output is a square whose side comes from the plan and not from the input's size, so
        // the expected picture must be built with it.
        const int32_t side = static_cast<int32_t>(plan.side);
        EXPECT_EQ(target.drawParam.cx, 0) << c.what;
        EXPECT_EQ(target.drawParam.cy, 0) << c.what;
        bool near = false;
        // Sampling mirrors at the edges here, where the ripple reference uses a border.
        const Picture expected = eachPixel(side, side, [&](int32_t x, int32_t y) {
            return DistortionKit::polar(image, x, y, plan.constants, near, TextureAddressMode::Mirror);
        });
        EXPECT_LE(mismatches(got, expected, 0.02f), side * side / 100) << c.what;
        saveOverBlack(got, std::string("polar ") + c.what);
    }
    // 32 is the width plus the height, so 64 / pi = 20.37 is rounded up to a side of 21.
    EXPECT_EQ(Effect::planPolar(20, 12, 0, 100, 0, 0).side,
              static_cast<uint32_t>(std::ceil(2 * 32 / std::numbers::pi)));
    // -90 turns as 270 does.
    filter->rotation.setValue(-90, 0);
    // Only the rotation changes between the two runs; centre width, zoom and swirl keep the last
    // row's values 2, 120 and -1.
    const Picture minus = run(*filter, image);
    filter->rotation.setValue(270, 0);
    expectNear(run(*filter, image), minus, 0.002f, "回転 -90 against 270");
}

// A square past the largest texture keeps the circle's middle.
TEST_F(DistortionFilters, PolarCropKeepsTheMiddle) {
    // At zoom 100 the side would be 2 * 16388 / pi, about 10433. Eight times that is about 83463,
    // far over the limit of 16384. Half of it is about 41700, which explains the bound on rsize:
    // the circle keeps its full scale while only the square is cut, and the centre sits at half of
    // 16384.
    const Effect::PolarPlan plan = Effect::planPolar(16384, 4, 0, 800, 0, 0);
    EXPECT_EQ(plan.side, 16384u);
    EXPECT_NEAR(plan.constants.centre, 8192, 1);
    EXPECT_GT(plan.constants.rsize, 40000);
}

} // namespace
