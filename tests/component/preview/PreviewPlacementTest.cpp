// The video area's zoom steps, fit, picture rectangle and "PreviewZoom" lists, as tables.

#include "component/preview/PreviewControl.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Component::placePicture;

// A step goes to the next table entry strictly above or below the current zoom, so a value between
// entries such as 110 moves to 150 or 100. Values outside the table land on its nearest end.
TEST(PreviewPlacementTest, ZoomStepsClampAtTheTableEnds) {
    struct Case {
        int32_t current, direction, expected;
    };
    const Case cases[] = {
        {10, -1, 10},
        {4000, 1, 4000},
        {100, 1, 150},
        {100, -1, 75},
        {110, 1, 150},
        {110, -1, 100},
        // From the fit zoom of 1920 x 1080 in 960 x 540.
        {50, 1, 75},
        {50, -1, 30},
        {5, -1, 10},
        {99999, 1, 4000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Component::stepPreviewZoom(c.current, c.direction), c.expected)
            << c.current << " " << c.direction;
    // The fit is the smaller ratio of area to picture in percent, here 960 / 1920 = 50. A picture
    // without a width has no ratio and gets 100.
    EXPECT_EQ(Component::fitPreviewZoom(1920, 1080, 960, 540), 50);
    EXPECT_EQ(Component::fitPreviewZoom(0, 1080, 960, 540), 100);
}

TEST(PreviewPlacementTest, StoredZoomValuesAreClamped) {
    // Zero and negative values become 0, which stands for fitting the picture to the area; a
    // positive value is brought into 10 to 4000.
    const std::pair<int32_t, int32_t> cases[] = {{0, 0}, {-5, 0}, {5, 10}, {99999999, 4000}, {150, 150}};
    for (const auto& [stored, used] : cases)
        EXPECT_EQ(Component::clampPreviewZoom(stored), used) << stored;
    // A huge stored zoom stays a finite picture.
    const Component::PicturePlacement placed = placePicture(800, 600, 1920, 1080, 99999999, 0, 0);
    // The zoom is held at 4000 percent, so the width is 1920 * 40 = 76800, far wider than the 800
    // px area.
    EXPECT_TRUE(placed.scroll);
    EXPECT_EQ(placed.zoomedWidth, 1920 * 40);
}

TEST(PreviewPlacementTest, PictureRectangleFitsCentresOrScrolls) {
    struct Case {
        const char* name;
        int32_t aw, ah, bw, bh, zoom, sx, sy;
        float left, top, right, bottom;
        bool scroll;
    };
    // Fitting 1920 x 1080 into 960 x 600 takes the smaller ratio 0.5, which gives 960 x 540 and
    // leaves 30 px above and below. In the last case 200 percent gives 1280 x 720, and the offsets
    // 10 and 20 move its corner to -10, -20.
    const Case cases[] = {
        {"no bitmap", 800, 600, 0, 0, 100, 0, 0, 0, 0, 0, 0, false},
        {"fit by width", 960, 600, 1920, 1080, 0, 0, 0, 0, 30, 960, 570, false},
        {"fit by height", 1000, 540, 1920, 1080, 0, 0, 0, 20, 0, 980, 540, false},
        {"fit enlarges", 1280, 720, 640, 360, 0, 0, 0, 0, 0, 1280, 720, false},
        {"centred at 100", 800, 600, 640, 360, 100, 0, 0, 80, 120, 720, 480, false},
        // One pixel wider still fits: -1 / 2 is 0.
        {"1 px wider", 640, 400, 641, 360, 100, 0, 0, 0, 20, 641, 380, false},
        // Two pixels wider scrolls horizontally; the vertical axis stays centred.
        {"2 px wider", 640, 400, 642, 360, 100, 1, 0, -1, 20, 641, 380, true},
        {"both scroll", 400, 300, 640, 360, 200, 10, 20, -10, -20, 1270, 700, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Component::PicturePlacement placed = placePicture(c.aw, c.ah, c.bw, c.bh, c.zoom, c.sx, c.sy);
        EXPECT_FLOAT_EQ(placed.left, c.left);
        EXPECT_FLOAT_EQ(placed.top, c.top);
        EXPECT_FLOAT_EQ(placed.right, c.right);
        EXPECT_FLOAT_EQ(placed.bottom, c.bottom);
        EXPECT_EQ(placed.scroll, c.scroll);
    }
}

// A part that is empty, not a number, negative or too large for 32 bits is dropped rather than
// clamped, and the parts after it are still read. Spaces around a number are accepted, and 0 is
// kept as the fit entry.
TEST(PreviewPlacementTest, ZoomListsSkipBadParts) {
    struct Case {
        const char* text;
        std::vector<int32_t> values;
    };
    const Case cases[] = {
        {"", {}},
        {",,", {}},
        {"0,50,100,200", {0, 50, 100, 200}},
        {"0,50,x,-5,99999999999,100", {0, 50, 100}},
        {" 25 , 4000", {25, 4000}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Component::parsePreviewZoom(c.text), c.values) << '"' << c.text << '"';
}

} // namespace
