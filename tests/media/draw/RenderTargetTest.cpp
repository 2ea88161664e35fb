// Drawing checked by reading the pixels of the window surface. Expected values are computed here from
// the geometry of each case (pixel coverage of strokes and fills, gradient and bitmap sampling);
// tolerances are stated per test in 8-bit steps.

#include "media/draw/RenderTarget.h"
#include "core/app/Singleton.h"
#include "media/draw/Direct2DService.h"

#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace RenderTargetTests {

using Media::RenderTarget;
using DrawSection = Media::RenderTarget::DrawSection;

// Alpha 1 in each test colour lets premultiplied channels be compared directly with the plain
// colour values, with no further scaling.
constexpr Media::Color::RGBA kWhite{1, 1, 1, 1};
constexpr Media::Color::RGBA kRed{1, 0, 0, 1};

// Premultiplied 8-bit channels of one pixel.
struct Pixel {
    int a = 0;
    int r = 0;
    int g = 0;
    int b = 0;
};

// Reads straight from the surface memory, so cairo must be flushed first or drawing it still holds
// back could be missed. Rows are found through the stride, which may be larger than width * 4, and
// memcpy avoids reading a uint32_t through a byte pointer. Neither x nor y is range-checked;
// callers stay within the surface.
Pixel pixelAt(const Media::DrawTarget& target, int x, int y) {
    cairo_surface_t* surface = target.surface();
    cairo_surface_flush(surface);
    const unsigned char* row =
        cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
    uint32_t value;
    std::memcpy(&value, row + x * 4, 4);
    // The pixel is one native-endian 32-bit word with alpha in the top byte, then red, green and
    // blue, so shifts give the same channels on either byte order.
    return {int(value >> 24), int((value >> 16) & 0xFF), int((value >> 8) & 0xFF), int(value & 0xFF)};
}

// Rounds to nearest instead of truncating: 0.5 becomes 127.5 and then 128. The clamp absorbs
// values that floating-point arithmetic pushes just outside 0..1.
int toByte(double value) {
    return int(std::lround(std::clamp(value, 0.0, 1.0) * 255.0));
}

// Length shared by the intervals a0..a1 and b0..b1, and 0 when they are apart. With a pixel as one
// interval it gives the covered fraction along one axis: overlap(4, 5, 4.5, 20.5) is 0.5.
double overlap(double a0, double a1, double b0, double b1) {
    return std::max(0.0, std::min(a1, b1) - std::max(a0, b0));
}

// Half-open rectangle in pixels: left and top belong to it, right and bottom do not. {2, 3, 7, 9}
// therefore holds columns 2 to 6 and rows 3 to 8, and right - left is the width without a
// correction.
struct Box {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    bool operator==(const Box&) const = default;
};

// GoogleTest picks this up for Box and std::optional<Box>, so a failed comparison shows
// coordinates instead of raw bytes.
std::ostream& operator<<(std::ostream& stream, const Box& box) {
    return stream << "(" << box.left << ", " << box.top << ")-(" << box.right << ", " << box.bottom << ")";
}

// The bounding box of every pixel with any alpha; empty when none.
std::optional<Box> inkBox(const Media::DrawTarget& target) {
    std::optional<Box> box;
    for (int y = 0; y < target.height(); ++y)
        for (int x = 0; x < target.width(); ++x) {
            if (pixelAt(target, x, y).a == 0)
                continue;
            // The first inked pixel seeds a 1 x 1 box, which the four lines below then only widen.
            // Since right and bottom are exclusive they take x + 1 and y + 1: ink at (3, 5) and
            // (7, 6) gives (3, 5)-(8, 7).
            if (!box)
                box = Box{x, y, x + 1, y + 1};
            box->left = std::min(box->left, x);
            box->top = std::min(box->top, y);
            box->right = std::max(box->right, x + 1);
            box->bottom = std::max(box->bottom, y + 1);
        }
    return box;
}

// Compares the alpha of every pixel with the expected coverage (0..1) of an opaque brush.
void expectCoverage(const Media::DrawTarget& target, const std::function<double(int, int)>& coverage,
                    int tolerance) {
    int failures = 0;
    for (int y = 0; y < target.height(); ++y)
        for (int x = 0; x < target.width(); ++x) {
            int expected = toByte(coverage(x, y));
            int actual = pixelAt(target, x, y).a;
            // The counter moves only for pixels outside the tolerance, because && stops before
            // ++failures otherwise. The first ten are reported one by one; the rest are just
            // counted, so a wholly wrong surface does not flood the log. Coverage 0.5 with
            // tolerance 1 accepts alpha 127 to 129.
            if (std::abs(actual - expected) > tolerance && ++failures <= 10)
                ADD_FAILURE() << "pixel (" << x << ", " << y << "): alpha " << actual << ", expected "
                              << expected;
        }
    EXPECT_EQ(failures, 0);
}

class RenderTargetTest : public ::testing::Test {
protected:
    // Gives each test a fresh 64 x 64 surface. Tests that need more room call createRoot again
    // before they draw.
    void SetUp() override { window.createRoot(64, 64); }

    // Looks the target up on each call, so it follows a later createRoot. Don't keep the reference
    // across such a call.
    Media::DrawTarget& target() { return *window.target; }

    // Declaration order matters here: members are built from top to bottom and destroyed in
    // reverse, so the service exists before the window and outlives it.
    System::Singleton<Media::Direct2DService>::Holder service;
    RenderTarget window; // bound to the service above
    Media::SolidColorBrush white{kWhite};
};

// ---- Fills and the origin

struct FillCase {
    // Becomes part of the generated test name, so it must be unique within its suite and made of
    // letters, digits or underscores.
    const char* name;
    std::optional<Box> section; // a relative section opened on the window first
    Box rect;                   // relative to the origin
    Box filled;                 // in window pixels
};

// GoogleTest finds this overload through the namespace of the argument and prints the case name
// instead of a byte dump of the struct. The other case types follow the same pattern.
void PrintTo(const FillCase& c, std::ostream* out) {
    *out << c.name;
}

class FillRectangleTest : public RenderTargetTest, public ::testing::WithParamInterface<FillCase> {};

TEST_P(FillRectangleTest, FillsTheRectangleMovedByTheOrigin) {
    const FillCase& c = GetParam();
    {
        // Held in an optional because the section has to stay open during the fill but exists only
        // in some cases. Its destructor closes the draw at the end of this block, before the
        // pixels are read; without a section the test pairs beginDraw and endDraw itself.
        std::optional<DrawSection> section;
        if (c.section)
            section.emplace(window, c.section->left, c.section->top, c.section->right, c.section->bottom,
                            false);
        else
            window.beginDraw();
        window.fillRectangle(c.rect.left, c.rect.top, c.rect.right, c.rect.bottom, white);
        if (!c.section)
            window.endDraw();
    }
    // All edges lie on whole pixels, so coverage is exactly 0 or 1 and no tolerance is needed.
    expectCoverage(
        target(), [&](int x, int y) { return c.filled.contains(x, y) ? 1.0 : 0.0; }, 0);
}

// In "pastTheArea" the origin (30, 30) moves {5, 0, 40, 40} to {35, 30, 70, 70}, and the section's
// area cuts that to {35, 30, 40, 36}. In "clippedToArea" the moved rectangle starts at (5, 5) and
// loses everything left of and above 10.
INSTANTIATE_TEST_SUITE_P(
    Cases, FillRectangleTest,
    ::testing::Values(FillCase{"noSection", std::nullopt, {2, 3, 7, 9}, {2, 3, 7, 9}},
                      FillCase{"origin", Box{10, 20, 60, 60}, {0, 0, 5, 5}, {10, 20, 15, 25}},
                      FillCase{"clippedToArea", Box{10, 10, 20, 20}, {-5, -5, 5, 5}, {10, 10, 15, 15}},
                      FillCase{"pastTheArea", Box{30, 30, 40, 36}, {5, 0, 40, 40}, {35, 30, 40, 36}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RenderTargetTest, FillAreaIgnoresTheOrigin) {
    window.areaX = 4;
    window.areaY = 6;
    window.areaWidth = 10;
    window.areaHeight = 5;
    // The origin lies well outside the area, so a fill that added it would land around (34, 36)
    // and leave the expected box empty.
    window.originX = 30;
    window.originY = 30;
    window.beginDraw();
    window.fillArea(white);
    window.endDraw();
    // Right and bottom come from corner plus size: 4 + 10 = 14 and 6 + 5 = 11.
    Box area{4, 6, 14, 11};
    expectCoverage(
        target(), [&](int x, int y) { return area.contains(x, y) ? 1.0 : 0.0; }, 0);
}

// A filled triangle and an outlined square, both moved by the origin of a relative section.
TEST_F(RenderTargetTest, PathsFollowTheOrigin) {
    const Media::Point2F triangle[] = {{0, 0}, {8, 0}, {0, 8}};
    const Media::Point2F square[] = {{20, 2}, {30, 2}, {30, 12}, {20, 12}};
    {
        DrawSection section(window, 10, 20, 60, 60, false);
        window.fillPath(triangle, white);
        window.drawPath(square, 4, white, 2.0f);
    }
    // The moved square has its edges at 30..40 by 22..32, with no half-pixel shift for paths. A
    // stroke of 2 reaches 1 pixel to either side, giving an outer box of 29..41 by 21..33 and an
    // inner one of 31..39 by 23..31. All four sides are expected, so the outline must be closed.
    Box outer{29, 21, 41, 33}, inner{31, 23, 39, 31};
    expectCoverage(
        target(),
        [&](int x, int y) {
            // Back to coordinates relative to the section. The slanted side joins (8, 0) and (0,
            // 8), where dx + dy is 8. A pixel whose own corner sums to 7, such as (3, 4), is cut
            // along its diagonal and half covered; smaller sums lie entirely inside.
            int dx = x - 10, dy = y - 20;
            if (dx >= 0 && dy >= 0 && dx + dy <= 7)
                return dx + dy == 7 ? 0.5 : 1.0;
            return outer.contains(x, y) && !inner.contains(x, y) ? 1.0 : 0.0;
        },
        1);
}

// ---- Strokes on pixel centres

struct RectangleCase {
    const char* name;
    Box rect;
    int width;
    int originX;
    int originY;
};

void PrintTo(const RectangleCase& c, std::ostream* out) {
    *out << c.name;
}

class DrawRectangleTest : public RenderTargetTest, public ::testing::WithParamInterface<RectangleCase> {};

// An axis-aligned outline with mitred corners covers the band between the outline grown and shrunk by
// half the stroke width.
TEST_P(DrawRectangleTest, StrokesTheRectangleInsetByHalfAPixel) {
    const RectangleCase& c = GetParam();
    // Set directly on the window, without a section, so only the origin moves the outline and no
    // section clip takes part.
    window.originX = c.originX;
    window.originY = c.originY;
    window.beginDraw();
    window.drawRectangle(c.rect.left, c.rect.top, c.rect.right, c.rect.bottom, white, c.width);
    window.endDraw();

    // The stroke runs through the centres of the outermost pixels. For {0, 0, 10, 10} and width 1
    // the centre line is 0.5..9.5, so the band reaches from 0 to 1 and from 9 to 10: a crisp ring
    // that stays inside the rectangle.
    double left = c.rect.left + c.originX + 0.5, right = c.rect.right + c.originX - 0.5;
    double top = c.rect.top + c.originY + 0.5, bottom = c.rect.bottom + c.originY - 0.5;
    // An even width straddles pixels. In "twoPixels" the left line is centred on 2.5 and covers
    // 1.5..3.5, so columns 1 and 3 are half covered and column 2 fully.
    double half = c.width / 2.0;
    // Covered part of one pixel by a box, as the product of the two axis overlaps; an empty or
    // inverted box counts as 0. In "thin" the inner box runs from y = 6 to y = 6, so nothing is
    // subtracted below and the outline becomes a solid block two rows high.
    auto area = [](int x, int y, double l, double t, double r, double b) {
        if (r <= l || b <= t)
            return 0.0;
        return overlap(x, x + 1, l, r) * overlap(y, y + 1, t, b);
    };
    expectCoverage(
        target(),
        [&](int x, int y) {
            return area(x, y, left - half, top - half, right + half, bottom + half) -
                   area(x, y, left + half, top + half, right - half, bottom - half);
        },
        2);
}

INSTANTIATE_TEST_SUITE_P(Cases, DrawRectangleTest,
                         ::testing::Values(RectangleCase{"onePixel", {0, 0, 10, 10}, 1, 0, 0},
                                           RectangleCase{"onePixelMoved", {0, 0, 10, 10}, 1, 5, 7},
                                           RectangleCase{"twoPixels", {2, 2, 12, 8}, 2, 0, 0},
                                           RectangleCase{"threePixels", {3, 3, 20, 20}, 3, 10, 10},
                                           RectangleCase{"thin", {5, 5, 30, 7}, 1, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

struct LineCase {
    const char* name;
    int x1;
    int x2;
    int y;
    int width;
    // Applied to both line ends and to every dash, so a single growth value describes all of them
    // in the expected coverage.
    Media::CapStyle cap;
    Media::DashStyle dashStyle;
    // Alternating dash and gap lengths in multiples of the stroke width, not in pixels.
    std::vector<float> dashes; // for Custom
    bool vertical;             // draw the line transposed (x <-> y)
};

void PrintTo(const LineCase& c, std::ostream* out) {
    *out << c.name;
}

class DrawLineTest : public RenderTargetTest, public ::testing::WithParamInterface<LineCase> {};

// Along the line, coverage is the part of the pixel under the dashes (each grown by the cap); across
// it, the part under the stroke width centred on the pixel centre.
TEST_P(DrawLineTest, StrokesBetweenPixelCentres) {
    const LineCase& c = GetParam();
    Media::StrokeStyleProperties properties;
    properties.startCap = properties.endCap = properties.dashCap = c.cap;
    properties.dashStyle = c.dashStyle;
    Media::StrokeStyle style(properties, c.dashes);
    window.beginDraw();
    if (c.vertical)
        window.drawLine(c.y, c.x1, c.y, c.x2, white, c.width, &style);
    else
        window.drawLine(c.x1, c.y, c.x2, c.y, white, c.width, &style);
    window.endDraw();

    // Both end points sit on pixel centres. With a flat cap, a line from 4 to 20 covers 4.5..20.5,
    // so pixels 4 and 20 are half covered; a square cap of width 1 adds 0.5 at each end and makes
    // both full.
    double start = c.x1 + 0.5, end = c.x2 + 0.5, half = c.width / 2.0;
    double grow = c.cap == Media::CapStyle::Square ? half : 0.0;
    std::vector<std::pair<double, double>> on;
    // The pattern is read back from the style, so for the predefined dash styles this checks that
    // the drawing agrees with the lengths the style reports, not the lengths themselves. An empty
    // pattern means one unbroken stroke.
    if (style.dashes().empty()) {
        on.push_back({start - grow, end + grow});
    } else {
        // Walks the pattern from the start of the line: even entries are dashes, odd ones gaps,
        // and a dash that passes the end is cut there before its cap is added. In "dotted", {3, 3}
        // at width 1 gives 0.5..3.5, then 6.5..9.5, and so on. The pattern needs an even number of
        // entries for the parity to hold after wrapping, and a positive sum for the loop to
        // finish.
        double position = start;
        for (std::size_t i = 0; position < end; i = (i + 1) % style.dashes().size()) {
            double length = style.dashes()[i] * c.width;
            if (i % 2 == 0)
                on.push_back({position - grow, std::min(position + length, end) + grow});
            position += length;
        }
    }
    expectCoverage(
        target(),
        [&](int px, int py) {
            // Swapping the axes lets vertical lines share the same expectation.
            int along = c.vertical ? py : px, across = c.vertical ? px : py;
            double covered = 0;
            for (auto [from, to] : on)
                covered += overlap(along, along + 1, from, to);
            // Capped at 1 because grown dashes may overlap within one pixel, which must not count
            // twice. Across the line, "wide" (y 10, width 4) spans 8.5..12.5: rows 8 and 12 are
            // half covered, rows 9 to 11 fully.
            return std::min(covered, 1.0) * overlap(across, across + 1, c.y + 0.5 - half, c.y + 0.5 + half);
        },
        2);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DrawLineTest,
    ::testing::Values(
        LineCase{"flat", 4, 20, 10, 1, Media::CapStyle::Flat, Media::DashStyle::Solid, {}, false},
        LineCase{"flatVertical", 4, 20, 10, 1, Media::CapStyle::Flat, Media::DashStyle::Solid, {}, true},
        LineCase{"square", 4, 20, 10, 1, Media::CapStyle::Square, Media::DashStyle::Solid, {}, false},
        LineCase{"wide", 4, 40, 10, 4, Media::CapStyle::Flat, Media::DashStyle::Solid, {}, false},
        LineCase{"dotted", 0, 40, 3, 1, Media::CapStyle::Flat, Media::DashStyle::Custom, {3, 3}, false},
        LineCase{"dashedWide", 2, 60, 20, 2, Media::CapStyle::Flat, Media::DashStyle::Dash, {}, false},
        LineCase{"dashedVertical", 2, 60, 20, 1, Media::CapStyle::Flat, Media::DashStyle::DashDot, {}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Gradients

struct GradientCase {
    const char* name;
    Box rect;
    int originX;
    int originY;
    Media::Color::RGBA from;
    Media::Color::RGBA to;
};

void PrintTo(const GradientCase& c, std::ostream* out) {
    *out << c.name;
}

class GradientTest : public RenderTargetTest, public ::testing::WithParamInterface<GradientCase> {};

// Sampled at pixel centres, interpolated linearly from the left edge to the right edge.
TEST_P(GradientTest, RunsFromTheLeftEdgeToTheRightEdge) {
    const GradientCase& c = GetParam();
    // Replaces the fixture's 64 x 64 surface, which is too narrow for a rectangle of 100 pixels.
    window.createRoot(128, 16);
    Media::LinearGradientBrush brush({{0.0f, c.from}, {1.0f, c.to}});
    window.originX = c.originX;
    window.originY = c.originY;
    window.beginDraw();
    window.fillGradientRectangle(c.rect.left, c.rect.top, c.rect.right, c.rect.bottom, brush);
    window.endDraw();

    int left = c.rect.left + c.originX, right = c.rect.right + c.originX;
    // The call is expected to leave the brush's axis on the horizontal midline, in window
    // coordinates with the origin included. For "moved" that is y = (2 + 6) / 2 + 5 = 9, from x =
    // 15 to x = 79. Such small whole numbers are exact in float, so plain equality works.
    float middle = float((c.rect.top + c.rect.bottom) / 2 + c.originY);
    EXPECT_EQ(brush.getStartPoint(), (Media::Point2F{float(left), middle}));
    EXPECT_EQ(brush.getEndPoint(), (Media::Point2F{float(right), middle}));

    Box filled{left, c.rect.top + c.originY, right, c.rect.bottom + c.originY};
    int failures = 0;
    for (int y = 0; y < target().height(); ++y)
        for (int x = 0; x < target().width(); ++x) {
            Pixel actual = pixelAt(target(), x, y);
            // Stays all zero outside the rectangle, which makes the loop also check that nothing
            // was drawn there.
            Pixel expected;
            if (filled.contains(x, y)) {
                // The half moves the sample to the pixel centre, so the end colours are never
                // quite reached. In "redToBlue" the first pixel has t = 0.5 / 100 = 0.005, giving
                // red 254 and blue 1. Alpha is fixed at 255, so both colours of a case must be
                // opaque.
                double t = (x + 0.5 - left) / (right - left);
                expected = {255, toByte(c.from.r + (c.to.r - c.from.r) * t),
                            toByte(c.from.g + (c.to.g - c.from.g) * t),
                            toByte(c.from.b + (c.to.b - c.from.b) * t)};
            }
            // The worst of the four channels decides, so one wrong pixel counts as one failure
            // however many channels are off.
            int error = std::max({std::abs(actual.a - expected.a), std::abs(actual.r - expected.r),
                                  std::abs(actual.g - expected.g), std::abs(actual.b - expected.b)});
            if (error > 2 && ++failures <= 10)
                ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << actual.r << "," << actual.g << ","
                              << actual.b << " expected " << expected.r << "," << expected.g << ","
                              << expected.b;
        }
    EXPECT_EQ(failures, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GradientTest,
    ::testing::Values(GradientCase{"redToBlue", {0, 0, 100, 4}, 0, 0, {1, 0, 0, 1}, {0, 0, 1, 1}},
                      GradientCase{"moved", {10, 2, 74, 6}, 5, 5, {0, 0, 0, 1}, {1, 1, 1, 1}},
                      GradientCase{"narrow", {3, 0, 11, 16}, 40, 0, {0, 1, 0, 1}, {1, 0, 1, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Bitmaps

struct BitmapCase {
    const char* name;
    Media::BitmapInterpolationMode mode;
    float opacity;
    Box rect;
    // Zero where each pixel takes exactly one texel at full opacity; more where blending or
    // opacity brings in rounding.
    int tolerance;
};

void PrintTo(const BitmapCase& c, std::ostream* out) {
    *out << c.name;
}

class DrawBitmapTest : public RenderTargetTest, public ::testing::WithParamInterface<BitmapCase> {};

// A 2 x 2 bitmap of four opaque colours stretched into the rectangle; the edges continue outwards.
TEST_P(DrawBitmapTest, StretchesTheWholeBitmap) {
    const BitmapCase& c = GetParam();
    // Indexed as [row][column], while the pixel array below is flat: i / 2 picks the row and i % 2
    // the column.
    const Media::Color::RGBA texels[2][2] = {{{1, 0, 0, 1}, {0, 1, 0, 1}}, {{0, 0, 1, 1}, {1, 1, 1, 1}}};
    Media::Bitmap bitmap(2, 2);
    uint32_t pixels[4];
    for (int i = 0; i < 4; ++i) {
        const auto& t = texels[i / 2][i % 2];
        // Same word layout as pixelAt reads. The colours are opaque, so the premultiplied values
        // equal the plain ones.
        pixels[i] =
            0xFF000000u | uint32_t(toByte(t.r)) << 16 | uint32_t(toByte(t.g)) << 8 | uint32_t(toByte(t.b));
    }
    // The 8 is the bytes per source row, two pixels of four bytes. A failed copy stops the test
    // here, since comparing pixels afterwards would say nothing.
    ASSERT_EQ(bitmap.copyFromMemory(pixels, 8), CAIRO_STATUS_SUCCESS);
    window.beginDraw();
    window.drawBitmap(bitmap, c.rect.left, c.rect.top, c.rect.right, c.rect.bottom, c.opacity, c.mode);
    window.endDraw();

    // Expected colour at a point in texel space, where u and v run from 0 to 2 across the
    // rectangle and each texel is one unit wide.
    auto sample = [&](double u, double v, int channel) {
        auto value = [&](int i, int j) {
            const auto& t = texels[std::clamp(j, 0, 1)][std::clamp(i, 0, 1)];
            return channel == 0 ? t.r : channel == 1 ? t.g : t.b;
        };
        // The texel containing the point wins. In "nearest", 8 pixels wide from x = 4, pixel 7 has
        // u = 0.875 and takes column 0, while pixel 8 has u = 1.125 and takes column 1.
        if (c.mode == Media::BitmapInterpolationMode::NearestNeighbor)
            return double(value(int(std::floor(u)), int(std::floor(v))));
        // Texel centres are at 0.5 and 1.5, so the blend weight is u - 0.5, held at 0 or 1 beyond
        // the centres. In "linear" pixel 26 has u = 16.5 / 16 = 1.03125 and takes 0.53125 of the
        // right column. In "same size" u is 0.5 or 1.5, which hits the texels exactly and allows a
        // tolerance of 0.
        double x = std::clamp(u - 0.5, 0.0, 1.0), y = std::clamp(v - 0.5, 0.0, 1.0);
        return (value(0, 0) * (1 - x) + value(1, 0) * x) * (1 - y) +
               (value(0, 1) * (1 - x) + value(1, 1) * x) * y;
    };
    int failures = 0;
    for (int y = 0; y < target().height(); ++y)
        for (int x = 0; x < target().width(); ++x) {
            Pixel actual = pixelAt(target(), x, y);
            Pixel expected;
            if (c.rect.contains(x, y)) {
                double u = (x + 0.5 - c.rect.left) * 2.0 / (c.rect.right - c.rect.left);
                double v = (y + 0.5 - c.rect.top) * 2.0 / (c.rect.bottom - c.rect.top);
                // Opacity scales the colours as well as alpha because the surface is
                // premultiplied. Half opacity gives 127.5, which may be stored as 127 or 128,
                // hence the tolerance of 1 in "nearestHalf".
                expected = {toByte(c.opacity), toByte(sample(u, v, 0) * c.opacity),
                            toByte(sample(u, v, 1) * c.opacity), toByte(sample(u, v, 2) * c.opacity)};
            }
            int error = std::max({std::abs(actual.a - expected.a), std::abs(actual.r - expected.r),
                                  std::abs(actual.g - expected.g), std::abs(actual.b - expected.b)});
            if (error > c.tolerance && ++failures <= 10)
                ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << actual.a << "," << actual.r << ","
                              << actual.g << "," << actual.b << " expected " << expected.a << ","
                              << expected.r << "," << expected.g << "," << expected.b;
        }
    EXPECT_EQ(failures, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DrawBitmapTest,
    ::testing::Values(
        BitmapCase{"nearest", Media::BitmapInterpolationMode::NearestNeighbor, 1.0f, {4, 8, 12, 16}, 0},
        BitmapCase{"nearestHalf", Media::BitmapInterpolationMode::NearestNeighbor, 0.5f, {0, 0, 6, 10}, 1},
        BitmapCase{"linear", Media::BitmapInterpolationMode::Linear, 1.0f, {10, 10, 42, 26}, 3},
        BitmapCase{"same size", Media::BitmapInterpolationMode::Linear, 1.0f, {20, 30, 22, 32}, 0}),
    [](const auto& info) {
        // GoogleTest does not accept spaces in parameter names, so "same size" is registered as
        // "same_size".
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

// ---- Draw sections

struct SectionCase {
    const char* name;
    Box area; // as the owner set it
    Box rect; // the section's rectangle
    // A relative rectangle is added to the corner of the current area: {10, 10, 30, 20} within an
    // area starting at (100, 50) becomes {110, 60, 130, 70}. An absolute one is taken as window
    // coordinates. An absolute rectangle equal to the area pushes no clip.
    bool absolute;
    Box inside;              // area while the section is open
    std::optional<Box> clip; // nothing: no clip pushed
};

void PrintTo(const SectionCase& c, std::ostream* out) {
    *out << c.name;
}

class DrawSectionTest : public RenderTargetTest, public ::testing::WithParamInterface<SectionCase> {};

TEST_P(DrawSectionTest, SetsAreaOriginAndClipAndRestoresThem) {
    const SectionCase& c = GetParam();
    window.createRoot(160, 100);
    window.areaX = c.area.left;
    window.areaY = c.area.top;
    window.areaWidth = c.area.right - c.area.left;
    window.areaHeight = c.area.bottom - c.area.top;
    // Closing the section must bring back these saved values; recomputing the origin from the area
    // corner would give other numbers.
    window.originX = 7; // owner-set, differing from the area
    window.originY = 9;
    {
        DrawSection section(window, c.rect.left, c.rect.top, c.rect.right, c.rect.bottom, c.absolute);
        EXPECT_EQ((Box{window.areaX, window.areaY, window.areaX + window.areaWidth,
                       window.areaY + window.areaHeight}),
                  c.inside);
        EXPECT_EQ(window.originX, c.inside.left);
        EXPECT_EQ(window.originY, c.inside.top);
        // Far larger than the surface wherever the origin lies, so the ink left behind outlines
        // exactly the clip in force.
        window.fillRectangle(-1000, -1000, 1000, 1000, white);
    }
    EXPECT_EQ(
        (Box{window.areaX, window.areaY, window.areaX + window.areaWidth, window.areaY + window.areaHeight}),
        c.area);
    EXPECT_EQ(window.originX, 7);
    EXPECT_EQ(window.originY, 9);
    EXPECT_EQ(window.drawDepth, 0);
    // Without a clip the fill reaches the whole 160 x 100 surface, even though the area itself is
    // smaller.
    EXPECT_EQ(inkBox(target()), c.clip.value_or(Box{0, 0, 160, 100}));
}

// "absoluteSameCornerOtherSize" differs from the area by a single row, 21 against 20, and still
// expects a clip: the size has to be compared as well as the corner.
INSTANTIATE_TEST_SUITE_P(
    Cases, DrawSectionTest,
    ::testing::Values(
        SectionCase{"relative",
                    {100, 50, 140, 80},
                    {10, 10, 30, 20},
                    false,
                    {110, 60, 130, 70},
                    Box{110, 60, 130, 70}},
        SectionCase{"relativeAtZero",
                    {0, 0, 160, 100},
                    {0, 0, 160, 100},
                    false,
                    {0, 0, 160, 100},
                    Box{0, 0, 160, 100}},
        SectionCase{"absoluteEqualArea", {0, 0, 20, 20}, {0, 0, 20, 20}, true, {0, 0, 20, 20}, std::nullopt},
        SectionCase{"absoluteEqualMovedArea",
                    {100, 50, 140, 80},
                    {100, 50, 140, 80},
                    true,
                    {100, 50, 140, 80},
                    std::nullopt},
        SectionCase{
            "absoluteOtherArea", {0, 0, 20, 20}, {5, 5, 25, 30}, true, {5, 5, 25, 30}, Box{5, 5, 25, 30}},
        SectionCase{"absoluteSameCornerOtherSize",
                    {0, 0, 20, 20},
                    {0, 0, 20, 21},
                    true,
                    {0, 0, 20, 21},
                    Box{0, 0, 20, 21}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RenderTargetTest, NestedSectionsBeginAndEndOnceAndPopTheInnerClipFirst) {
    RenderTarget control;
    // After attaching, the control shares the window's target and counts its draws on the window,
    // which is what lets sections on two objects nest.
    control.attach(window);
    cairo_t* context = nullptr;
    {
        DrawSection outer(window, 10, 10, 50, 50, true);
        // The context exists only while a draw is open. Keeping the pointer lets the test tell one
        // continuous draw from a second begin.
        context = target().context();
        ASSERT_NE(context, nullptr);
        EXPECT_EQ(window.drawDepth, 1);
        {
            DrawSection inner(control, 5, 5, 20, 20, false);
            EXPECT_EQ(target().context(), context); // no second begin
            EXPECT_EQ(window.drawDepth, 2);
            EXPECT_EQ(control.drawDepth, 0); // only the root counts
            // The relative section starts from the control's own area at zero, not from the
            // window's open section at 10.
            EXPECT_EQ(control.originX, 5);
            // Clipped to both sections.
            control.fillRectangle(0, 0, 100, 100, white);
        }
        EXPECT_EQ(target().context(), context); // the inner close did not end the draw
        EXPECT_EQ(window.drawDepth, 1);
        // The outer clip is back in force, not the inner one.
        window.fillRectangle(30, 30, 1000, 1000, white);
    }
    EXPECT_EQ(target().context(), nullptr);
    EXPECT_EQ(window.drawDepth, 0);
    // The first square is the overlap of 10..50 and 5..20, which is 10..20 on both axes.
    expectCoverage(
        target(),
        [](int x, int y) {
            return Box{10, 10, 20, 20}.contains(x, y) || Box{40, 40, 50, 50}.contains(x, y) ? 1.0 : 0.0;
        },
        0);
}

TEST_F(RenderTargetTest, ControlDrawsIntoTheWindowSurface) {
    RenderTarget control;
    control.attach(window);
    EXPECT_EQ(control.target, window.target);
    EXPECT_EQ(control.root, &window);
    {
        // Opened on the control with no draw running on the window, so the section has to begin
        // and end the draw through the root. It also sets the control's area, which fillArea then
        // covers.
        DrawSection section(control, 20, 24, 30, 28, true);
        control.fillArea(white);
    }
    expectCoverage(
        target(),
        [](int x, int y) {
            return Box{20, 24, 30, 28}.contains(x, y) ? 1.0 : 0.0;
        },
        0);
}

// A drawing failure surfaces when the outermost draw ends; the next draw starts cleanly.
struct EndFailureCase {
    const char* name;
    // Must open and close its own draw, since the exception is expected to come out of this call.
    std::function<void(RenderTarget&)> drawAndBreak;
};

void PrintTo(const EndFailureCase& c, std::ostream* out) {
    *out << c.name;
}

class EndDrawFailureTest : public RenderTargetTest, public ::testing::WithParamInterface<EndFailureCase> {};

TEST_P(EndDrawFailureTest, ThrowsOnceAndRecovers) {
    try {
        GetParam().drawAndBreak(window);
        // Reached only when nothing was thrown. FAIL records the failure and returns from the
        // test.
        FAIL() << "no failure";
    } catch (const std::runtime_error& error) {
        std::string text = error.what();
        // rfind with position 0 can match only at the start, so comparing with 0 is a prefix test.
        // The digits after 0x are left open.
        EXPECT_EQ(text.rfind("target->EndDraw() failed.\n\n[Note]\nHRESULT: 0x", 0), 0u) << text;
        EXPECT_NE(text.find("\n\n[Place]\nMedia::RenderTarget::endDraw()"), std::string::npos) << text;
    }
    // The depth and the context must be reset even though endDraw threw; otherwise the next
    // section would count as nested and never begin a new draw.
    EXPECT_EQ(window.drawDepth, 0);
    EXPECT_EQ(target().context(), nullptr);
    {
        // An error carried over from the broken draw would throw again when this section closes
        // and fail the test.
        DrawSection section(window, 0, 0, 4, 4, false);
        window.fillArea(white);
    }
    EXPECT_EQ(pixelAt(target(), 1, 1).a, 255);
}

INSTANTIATE_TEST_SUITE_P(Cases, EndDrawFailureTest,
                         ::testing::Values(EndFailureCase{"oneOff",
                                                          [](RenderTarget& window) {
                                                              window.beginDraw();
                                                              // A cairo_restore without a matching save puts the
                                                              // context into an error state. Cairo keeps that
                                                              // state and ignores later drawing, so the failure is
                                                              // still there to be found when the draw ends.
                                                              cairo_restore(window.target->context());
                                                              window.endDraw();
                                                          }},
                                           EndFailureCase{"nestedSections",
                                                          [](RenderTarget& window) {
                                                              // No explicit end is called, so the exception has to
                                                              // leave through a section's destructor. The inner
                                                              // section is destroyed first and only lowers the
                                                              // depth; the outer one ends the draw and reports the
                                                              // error.
                                                              DrawSection outer(window, 0, 0, 64, 64, true);
                                                              DrawSection inner(window, 1, 1, 9, 9, false);
                                                              cairo_restore(window.target->context());
                                                              cairo_restore(window.target->context());
                                                          }}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Text

// The Pango font the first run of the layout was shaped with.
std::string firstRunFamily(const Media::TextLayout& layout) {
    // The line still belongs to the layout and must not be freed. A line without runs yields an
    // empty name, which matches no expected family.
    PangoLayoutLine* line = pango_layout_get_line_readonly(layout.get(), 0);
    if (line == nullptr || line->runs == nullptr)
        return {};
    auto* run = static_cast<PangoGlyphItem*>(line->runs->data);
    PangoFontDescription* description = pango_font_describe(run->item->analysis.font);
    // The returned name points into the description, so it is copied into the string before the
    // description is freed.
    std::string family = pango_font_description_get_family(description);
    pango_font_description_free(description);
    return family;
}

struct TextCase {
    const char* name;
    const char* family;
    const char* text;
    const char* locale;
};

void PrintTo(const TextCase& c, std::ostream* out) {
    *out << c.name;
}

class DrawTextTest : public RenderTargetTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(DrawTextTest, DrawsEveryGlyphInsideTheBox) {
    const TextCase& c = GetParam();
    window.createRoot(240, 60);
    Media::TextFormat format(c.family, Media::kFontWeightNormal, Media::FontStyle::Normal,
                             Media::kFontStretchNormal, 18.0f, c.locale);
    auto layout = window.direct2DService()->createTextLayout(c.text, format, 200, 40);
    // Missing glyphs are usually drawn as placeholder boxes, which also leave ink, so the pixel
    // checks alone could not tell them from real text.
    EXPECT_EQ(layout->getUnknownGlyphCount(), 0);
    // Font lookup may silently substitute another family. This makes the test depend on the named
    // fonts being installed, and catches a fallback before the ink is judged.
    EXPECT_EQ(firstRunFamily(*layout), c.family);
    {
        DrawSection section(window, 10, 10, 230, 50, true);
        window.drawText(c.text, format, 4, 2, 200, 40, white);
    }
    std::optional<Box> ink = inkBox(target());
    ASSERT_TRUE(ink.has_value());
    // The text box starts at (10 + 4, 10 + 2) = (14, 12) and is 200 x 40, so it ends at (214, 52).
    // The section already clips at y = 50, inside the lower limit.
    EXPECT_GE(ink->left, 14);
    EXPECT_GE(ink->top, 12);
    EXPECT_LE(ink->right, 214);
    EXPECT_LE(ink->bottom, 52);
    EXPECT_GT(ink->right - ink->left, 40); // the whole text, not one glyph
}

INSTANTIATE_TEST_SUITE_P(Cases, DrawTextTest,
                         ::testing::Values(TextCase{"japanese", "Noto Sans CJK JP", "日本語のテキスト表示",
                                                    "ja"},
                                           TextCase{"mixed", "Noto Sans CJK JP", "編集 Timeline 12:34", "ja"},
                                           TextCase{"latin", "DejaVu Sans", "Hello, world", ""},
                                           TextCase{"accented", "DejaVu Sans", "Ünïcödé ÅØ ñ", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

struct AlignmentCase {
    const char* name;
    Media::TextAlignment text;
    Media::ParagraphAlignment paragraph;
};

void PrintTo(const AlignmentCase& c, std::ostream* out) {
    *out << c.name;
}

class TextAlignmentTest : public RenderTargetTest, public ::testing::WithParamInterface<AlignmentCase> {};

// Judged by the ink: side bearings and the space under the baseline leave a few pixels of slack.
TEST_P(TextAlignmentTest, PlacesTheTextInItsBox) {
    const AlignmentCase& c = GetParam();
    window.createRoot(220, 100);
    constexpr float kSize = 20.0f;
    Media::TextFormat format("DejaVu Sans", Media::kFontWeightNormal, Media::FontStyle::Normal,
                             Media::kFontStretchNormal, kSize);
    format.setTextAlignment(c.text);
    format.setParagraphAlignment(c.paragraph);
    format.setWordWrapping(Media::WordWrapping::NoWrap);
    // Set 10 pixels in from every side of the surface, so that text leaving the box would still be
    // visible and measurable.
    Box box{10, 10, 210, 90};
    window.beginDraw();
    // Capital H has upright sides and no descender: its ink ends close to the side edges, and its
    // lower edge is the baseline.
    window.drawText("HHH", format, box.left, box.top, box.right - box.left, box.bottom - box.top, white);
    window.endDraw();

    std::optional<Box> ink = inkBox(target());
    ASSERT_TRUE(ink.has_value());
    switch (c.text) {
    case Media::TextAlignment::Leading:
        EXPECT_NEAR(ink->left, box.left, 3);
        break;
    case Media::TextAlignment::Trailing:
        EXPECT_NEAR(ink->right, box.right, 3);
        break;
    default:
        // The centre is compared rather than the edges, so the width of the text in the installed
        // font does not matter. For this box it is x = 110.
        EXPECT_NEAR((ink->left + ink->right) / 2.0, (box.left + box.right) / 2.0, 2);
        break;
    }
    switch (c.paragraph) {
    case Media::ParagraphAlignment::Near:
        EXPECT_NEAR(ink->top, box.top, kSize * 0.4);
        break;
    case Media::ParagraphAlignment::Far:
        // The ink stops at the baseline while the line continues below it, so up to 0.4 * 20 = 8
        // pixels are allowed between the two.
        EXPECT_NEAR(ink->bottom, box.bottom, kSize * 0.4);
        break;
    default:
        // Centring applies to the whole line height, and capitals are not in the exact middle of
        // it; 5 pixels around y = 50 allow for that.
        EXPECT_NEAR((ink->top + ink->bottom) / 2.0, (box.top + box.bottom) / 2.0, kSize * 0.25);
        break;
    }
    EXPECT_GE(ink->top, box.top);
    EXPECT_LE(ink->bottom, box.bottom);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextAlignmentTest,
    ::testing::Values(
        AlignmentCase{"leadingNear", Media::TextAlignment::Leading, Media::ParagraphAlignment::Near},
        AlignmentCase{"centerCenter", Media::TextAlignment::Center, Media::ParagraphAlignment::Center},
        AlignmentCase{"trailingFar", Media::TextAlignment::Trailing, Media::ParagraphAlignment::Far},
        AlignmentCase{"trailingNear", Media::TextAlignment::Trailing, Media::ParagraphAlignment::Near},
        AlignmentCase{"leadingFar", Media::TextAlignment::Leading, Media::ParagraphAlignment::Far}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RenderTargetTest, DrawTextIsClippedToItsBox) {
    window.createRoot(200, 60);
    Media::TextFormat format("DejaVu Sans", Media::kFontWeightBold, Media::FontStyle::Normal,
                             Media::kFontStretchNormal, 30.0f);
    // Without wrapping the text stays on one line and runs past the right edge. No section is open
    // here, so the limits checked below have to come from drawText itself.
    format.setWordWrapping(Media::WordWrapping::NoWrap);
    window.beginDraw();
    window.drawText("A text much wider than its box", format, 20, 15, 60, 20, white);
    window.endDraw();
    std::optional<Box> ink = inkBox(target());
    ASSERT_TRUE(ink.has_value());
    EXPECT_GE(ink->left, 20);
    EXPECT_GE(ink->top, 15);
    // The box ends at 20 + 60 = 80 and 15 + 20 = 35.
    EXPECT_LE(ink->right, 80);
    EXPECT_LE(ink->bottom, 35);
}

// ---- Temporary window images

// Marks a bitmap's surface, to tell a kept bitmap from a new one at the same address.
const cairo_user_data_key_t kMarkKey{};

TEST_F(RenderTargetTest, TemporaryImageRestoresTheStripAndKeepsItsBitmap) {
    window.createRoot(64, 32);
    window.beginDraw();
    // Sixteen stripes of different colours, each 4 pixels wide, so a strip put back at the wrong
    // horizontal place does not match the saved pixels.
    for (int x = 0; x < 64; x += 4) {
        Media::SolidColorBrush brush({x / 64.0f, 0.5f, 1.0f - x / 64.0f, 1.0f});
        window.fillRectangle(x, 0, x + 4, 32, brush);
    }
    window.endDraw();
    // Copied row by row into a tightly packed array, because the rows of the surface may be
    // padded.
    std::vector<uint32_t> before(64 * 32);
    for (int y = 0; y < 32; ++y)
        std::memcpy(&before[y * 64],
                    cairo_image_surface_get_data(target().surface()) +
                        y * cairo_image_surface_get_stride(target().surface()),
                    64 * 4);

    RenderTarget control;
    control.attach(window);
    Media::PixelPoint position{8, 4};
    Media::WindowTemporaryImage image;
    // Saves a strip 3 wide and 20 high at x = 10 from the position (8, 4), which is columns 18 to
    // 20 and rows 4 to 23 of the window.
    image.pushImage(control, position, 10, 3, 20);
    ASSERT_NE(image.image.get(), nullptr);
    EXPECT_EQ(image.image.get()->width(), 3);
    // The mark belongs to this surface and disappears with it. The null destroy function leaves
    // the pointed-to object alone, since it is a local of this test.
    cairo_surface_set_user_data(image.image.get()->surface(), &kMarkKey, &image, nullptr);

    // A cursor line over the strip, then the strip back.
    Media::SolidColorBrush red(kRed);
    {
        DrawSection section(control, 8, 4, 64, 32, true);
        // With the origin at (8, 4) and the half-pixel shift, the line is centred on 19.5 and
        // fills column 19, the middle of the saved strip.
        control.drawLine(11, 0, 11, 19, red, 1);
    }
    // The stripe under this pixel starts at x = 16 with red 0.25, about 64, so 255 proves that the
    // line was drawn before it is taken away.
    EXPECT_EQ(pixelAt(target(), 19, 10).r, 255);
    image.popImage();
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) {
            Pixel expected{int(before[y * 64 + x] >> 24), int(before[y * 64 + x] >> 16 & 0xFF),
                           int(before[y * 64 + x] >> 8 & 0xFF), int(before[y * 64 + x] & 0xFF)};
            Pixel actual = pixelAt(target(), x, y);
            // Exact comparison over the whole surface: it catches leftovers of the line as well as
            // a restore that touches pixels outside the strip.
            ASSERT_TRUE(actual.a == expected.a && actual.r == expected.r && actual.g == expected.g &&
                        actual.b == expected.b)
                << "pixel (" << x << ", " << y << ")";
        }

    // Same size at another x: the bitmap is reused, so the mark is still on its surface, and the
    // new position is recorded.
    image.pushImage(control, position, 12, 3, 20);
    EXPECT_EQ(cairo_surface_get_user_data(image.image.get()->surface(), &kMarkKey), &image)
        << "bitmap not kept";
    EXPECT_EQ(image.x, 12);
    // A different width needs a new bitmap, whose surface carries no mark.
    image.pushImage(control, position, 12, 5, 20);
    EXPECT_EQ(cairo_surface_get_user_data(image.image.get()->surface(), &kMarkKey), nullptr) << "bitmap kept";
    EXPECT_EQ(image.image.get()->width(), 5);
    EXPECT_EQ(image.width, 5);
    EXPECT_EQ(image.top, 0);
}

TEST_F(RenderTargetTest, TemporaryImageBeforeAnyPushDrawsNothing) {
    Media::WindowTemporaryImage image;
    // With nothing saved there is nothing to put back; the call must neither throw nor leave a
    // draw open.
    image.popImage();
    EXPECT_EQ(window.drawDepth, 0);
    EXPECT_FALSE(inkBox(target()).has_value());
}

} // namespace RenderTargetTests
