// The scroll bar, the edit scroll bar, the track bar and the zoom gauge on the main window (SDL's
// offscreen driver), driven by pointer events through the router. Each control only requests: the
// owner's setter moves it. Colours are style.conf's defaults.

#include "MainWindowKit.h"
#include "tests/window/demo/DemoArea.h"

#include "media/draw/VectorIcons.h"
#include "window/WindowMouseService.h"
#include "window/control/EditControl.h"
#include "window/control/RangeControl.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <vector>

namespace RangeControlTests {

using namespace Window;
using Platform::InputEventType;

constexpr uint32_t kBackground = 0x1E1F22, kButtonBody = 0x32343A, kButtonBodyPress = 0x2A5D9F,
                   kTrackBarRange = 0x2F6DB5, kZoomGauge = 0x5A8FD0, kZoomGaugeOff = 0x44474D,
                   kZoomGaugeOffHover = 0x575A61;

class RangeControlTest : public Test::MainWindowKit {
protected:
    void SetUp() override {
        if (!setUpWindowWithRouter())
            return;
        container_.emplace(&hwnd(), 0, &area_, &area_);
        container_->updateLayout();
    }
    void TearDown() override {
        container_.reset();
        MainWindowKit::TearDown();
    }

    void event(InputEventType type, int32_t x, int32_t y, int32_t delta = 0) {
        pointerEvent(hwnd(), type, x, y, 0, delta);
    }
    void click(int32_t x, int32_t y) {
        event(InputEventType::MouseMove, x, y);
        event(InputEventType::MouseDown, x, y);
        event(InputEventType::MouseUp, x, y);
    }

    Rect area_{0, 0, 800, 500};
    std::optional<ControlContainer> container_;
};

// A vertical bar over the window's full height at x 700..716: 16 px buttons, a 468 px track.
TEST_F(RangeControlTest, ScrollBarRequestsAndOnlyTheOwnerMovesIt) {
    Control::ScrollBarControl bar(*container_, 700, 0, 16, 0);
    ASSERT_TRUE(bar.vertical);
    EXPECT_EQ(bar.backButton.icon, &Media::IconTriangleUp);
    EXPECT_EQ(bar.buttonSize, 16);
    EXPECT_EQ(bar.trackLength, 468);
    std::vector<int32_t> requests;
    bar.scrollCallback = [&](Control::ScrollBarControl&, int32_t first) { requests.push_back(first); };
    bar.maximum = 99;
    bar.setViewRange(10, 19);
    EXPECT_EQ(bar.thumb.rect.y, 16 + 44); // round(46.8 - 3)
    EXPECT_EQ(bar.thumb.rect.height, 54);

    click(708, 16 + 200);                              // below the thumb: one page forward
    click(708, 16 + 10);                               // above it: one page back
    event(InputEventType::MouseWheel, 708, 300, 120);  // a notch up
    event(InputEventType::MouseWheel, 708, 300, -120); // and down
    click(708, 5);                                     // back button
    click(708, 495);                                   // forward button
    EXPECT_EQ(requests, (std::vector<int32_t>{19, 1, 9, 11, 9, 11}));
    EXPECT_EQ(bar.firstVisible, 10);
    EXPECT_EQ(bar.lastVisible, 19);

    // Clamped requests: the last page starts at 90, and nothing below the minimum.
    requests.clear();
    bar.setPosition(500);
    bar.setPosition(-5);
    bar.setPosition(10); // the current first: no call
    EXPECT_EQ(requests, (std::vector<int32_t>{90, 0}));

    // The thumb: drawn in its state face, and dragged in range units per track pixel.
    bar.procPaint();
    EXPECT_EQ(shownPixel(708, 16 + 70), kButtonBody);
    EXPECT_EQ(shownPixel(708, 300), kBackground);
    EXPECT_EQ(shownPixel(701, 16 + 70), kBackground); // the inset at the sides
    requests.clear();
    event(InputEventType::MouseMove, 708, 80);
    event(InputEventType::MouseDown, 708, 80);
    EXPECT_TRUE(bar.thumb.pressed);
    EXPECT_EQ(shownPixel(708, 16 + 70), kButtonBodyPress);
    event(InputEventType::MouseMove, 708, 80 + 47); // 99 x 47 / 468 = 9.94
    event(InputEventType::MouseUp, 708, 80 + 47);
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back(), 19);
}

TEST_F(RangeControlTest, ScrollBarViewFromRatioCentresOrIgnores) {
    Control::ScrollBarControl bar(*container_, 0, -16, 0, 16);
    EXPECT_FALSE(bar.vertical);
    EXPECT_EQ(bar.forwardButton.icon, &Media::IconTriangleRight);
    bar.maximum = 9;
    bar.setViewRange(0, 9);
    bar.setViewFromRatio(0.5f); // the whole range is in view
    EXPECT_EQ(bar.firstVisible, 0);
    EXPECT_EQ(bar.lastVisible, 9);

    bar.maximum = 99;
    bar.setViewRange(10, 19);
    bar.setViewFromRatio(0.5f); // round(100 x 0.5 - 4.5)
    EXPECT_EQ(bar.firstVisible, 46);
    EXPECT_EQ(bar.lastVisible, 55);
    bar.setViewFromRatio(1.0f);
    EXPECT_EQ(bar.firstVisible, 90);
    bar.setViewFromRatio(-1.0f);
    EXPECT_EQ(bar.firstVisible, 0);

    // Out-of-range views are clamped.
    bar.setViewRange(120, 5);
    EXPECT_EQ(bar.firstVisible, 99);
    EXPECT_EQ(bar.lastVisible, 99);
}

// A plain control the edit scroll bar sits in.
class Host : public Window::WindowControl {
public:
    using WindowControl::WindowControl;
    void procPaint() override {}
};

TEST_F(RangeControlTest, EditScrollBarFollowsTheEdit) {
    Host host(*container_, 100, 100, 300, 120);
    Control::EditControl edit(host, 0, -16);
    for (int i = 0; i < 30; ++i)
        edit.text += L"line\n";
    edit.updateTextLayout();
    Control::EditScrollBarControl bar(host, edit, -16, 16);
    const auto line = static_cast<int32_t>(std::ceil(edit.lineHeight()));
    EXPECT_TRUE(bar.vertical);
    EXPECT_EQ(edit.scrollBarLink, &bar);
    EXPECT_EQ(bar.lineStep, 2 * line);
    EXPECT_EQ(bar.minimum, 0);
    EXPECT_EQ(bar.maximum, edit.textHeight + std::min(120 / 4, line));
    EXPECT_EQ(bar.lastVisible, 112); // the edit's inner height

    // The wheel over the bar scrolls the edit, and the bar follows it.
    event(InputEventType::MouseWheel, 390, 160, -120);
    EXPECT_EQ(edit.verticalScroll, 2 * line);
    EXPECT_EQ(bar.firstVisible, 2 * line);
    EXPECT_EQ(bar.lastVisible, 2 * line + 112);

    // An edit shorter than 9 px: range [0, 0].
    host.h = 8;
    container_->updateLayout();
    EXPECT_EQ(bar.minimum, 0);
    EXPECT_EQ(bar.maximum, 0);
    EXPECT_EQ(bar.firstVisible, 0);
    EXPECT_EQ(bar.lastVisible, 0);
}

// 400 x 24 at (100, 300): handle half width 3.6, handle 7 px, track 393 px.
TEST_F(RangeControlTest, TrackBarClickRequestsThenDragsTheHandle) {
    Control::TrackBarControl bar(*container_, 100, 300, 400, 24);
    std::vector<int32_t> requests;
    bar.positionCallback = [&](Control::TrackBarControl& self, int32_t position) {
        requests.push_back(position);
        self.setPosition(position);
    };
    bar.setRange(0, 0);
    click(300, 310);
    EXPECT_TRUE(requests.empty()); // 0 is the position already

    bar.setRange(0, 100);
    EXPECT_EQ(bar.trackLength, 393);
    event(InputEventType::MouseMove, 300, 310);
    event(InputEventType::MouseDown, 300, 310); // 100 x 196.4 / 393 = 49.97
    ASSERT_EQ(requests, (std::vector<int32_t>{49}));
    EXPECT_EQ(WindowMouseService::Get()->pressedTarget, &bar.handle);
    EXPECT_TRUE(bar.handle.pressed);
    event(InputEventType::MouseMove, 340, 310); // 100 x 40 / 393 = 10.2 further
    event(InputEventType::MouseMove, 900, 310); // past the end: clamped
    event(InputEventType::MouseUp, 900, 310);
    EXPECT_EQ(requests, (std::vector<int32_t>{49, 59, 100}));
    EXPECT_EQ(bar.position, 100);

    // Ranges clamp into the bar; the selection is drawn with its markers.
    bar.setSelectionRange(-10, 50);
    EXPECT_EQ(bar.selectionFirst, 0);
    EXPECT_EQ(bar.selectionLast, 50);
    bar.setHighlightRange(80, 20);
    EXPECT_EQ(bar.highlightLast, 80);
    bar.setRange(0, 30);
    EXPECT_EQ(bar.position, 30);
    EXPECT_EQ(bar.selectionLast, 30);
    bar.setPosition(0);
    bar.procPaint();
    const int32_t mid = 100 + static_cast<int32_t>((bar.selectionFirstPixel + bar.selectionLastPixel) / 2);
    EXPECT_EQ(shownPixel(mid, 302), kTrackBarRange);
    EXPECT_EQ(shownPixel(mid + 350, 302), kBackground);
}

// The playback bars' seek bar: its handle hovers after 300 ms, the bar itself after the router's
// default. Timed by the main loop: the hover comes no earlier than its time after the pointer rests.
TEST_F(RangeControlTest, PlaybackSeekBarHandleHoversAfterItsOwnTime) {
    Host host(*container_, 100, 300, 400, 24);
    host.updateLayout();
    Control::TrackBarControl bar(host, 0, 400);
    host.updateLayout();
    bar.setRange(0, 100);
    bar.setPosition(50);
    WindowMouseService& router = *WindowMouseService::Get();
    ASSERT_GT(bar.handle.rect.width, 0);
    const int32_t handleX = bar.handle.rect.x + bar.handle.rect.width / 2;

    event(InputEventType::MouseMove, 110, 310);
    ASSERT_EQ(router.hoverTarget, &bar);
    EXPECT_EQ(router.pendingHoverTime(), WindowMouseService::kHoverTime);

    using Clock = std::chrono::steady_clock;
    event(InputEventType::MouseMove, handleX, 310);
    const Clock::time_point rested = Clock::now();
    ASSERT_EQ(router.hoverTarget, &bar.handle);
    EXPECT_EQ(router.pendingHoverTime(), Control::TrackBarControl::kPlaybackHandleHoverTime);
    ASSERT_TRUE(pumpUntil([&] { return router.pendingHoverTime() == 0; }));
    EXPECT_GE(Clock::now() - rested, std::chrono::milliseconds(300));
    EXPECT_EQ(router.hoverTarget, &bar.handle); // delivered, not left

    // The other constructors keep the default.
    Control::TrackBarControl plain(*container_, 100, 400, 400, 24);
    EXPECT_EQ(plain.handle.hoverTime, 0u);
}

TEST_F(RangeControlTest, ZoomGaugeFromXAndWheel) {
    // 265 px: 26 cells of 10 px after a 2 px margin.
    Control::ZoomGaugeControl gauge(*container_, 100, 400, 265, 20);
    EXPECT_EQ(gauge.cellCount, 26);
    EXPECT_EQ(gauge.cellWidth, 10);
    EXPECT_EQ(gauge.leftMargin, 2);
    std::vector<int32_t> chosen;
    gauge.changeCallback = [&](Control::ZoomGaugeControl&, const Edit::FrameZoom& zoom) {
        chosen.push_back(zoom.get());
    };
    event(InputEventType::MouseMove, 107, 410);
    event(InputEventType::MouseDown, 107, 410); // b = 1.5: halfway from 30 to 40
    event(InputEventType::MouseMove, 109, 410); // b = 1.7
    event(InputEventType::MouseMove, 80, 410);  // more than a cell left of the first: 20
    event(InputEventType::MouseMove, 600, 410); // past the end: 100000
    event(InputEventType::MouseUp, 600, 410);
    event(InputEventType::MouseMove, 150, 410); // not pressed: nothing
    EXPECT_EQ(chosen, (std::vector<int32_t>{35, 37, 20, 100000}));

    chosen.clear();
    event(InputEventType::MouseWheel, 150, 410, 120);
    event(InputEventType::MouseWheel, 150, 410, -120);
    gauge.zoom = 100000;
    event(InputEventType::MouseWheel, 150, 410, 120); // the top step already: no change
    EXPECT_EQ(chosen, (std::vector<int32_t>{15000, 7500}));

    gauge.litCellCount = 3;
    gauge.procPaint();
    EXPECT_EQ(shownPixel(100 + 2 + 55, 410), kZoomGaugeOffHover); // hovered
    event(InputEventType::MouseMove, 150, 480);
    gauge.procPaint();
    EXPECT_EQ(shownPixel(100 + 2 + 5, 410), kZoomGauge);
    EXPECT_EQ(shownPixel(100 + 2 + 55, 410), kZoomGaugeOff);
    EXPECT_EQ(shownPixel(100 + 2 + 9, 410), kBackground); // the gap after each cell
}

TEST(TimelineZoomStep, StepsAlongTheTable) {
    struct Case {
        int32_t zoom;
        bool up;
        int32_t expected;
    };
    for (const Case& c : {Case{20, false, 20}, Case{20, true, 30}, Case{100000, true, 100000},
                          Case{100000, false, 75000}, Case{12000, true, 15000}, Case{12000, false, 10000},
                          Case{5, true, 20}, Case{200000, false, 100000}})
        EXPECT_EQ(Control::stepTimelineZoom(c.zoom, c.up), c.expected) << c.zoom << " " << c.up;
}

} // namespace RangeControlTests

namespace RangeControlTests {

// The demo ranges on the main window: each control's request is set straight back.
TEST_F(RangeControlTest, DemoRangesFollowTheirRequests) {
    ::Test::DemoArea area(service());
    DemoRanges& demo = area.ranges;
    Control::ScrollBarControl& bar = demo.scrollBar;
    const Rect forward = bar.forwardButton.visibleRect;
    click(forward.x + forward.width / 2, forward.y + forward.height / 2);
    EXPECT_EQ(bar.firstVisible, 1);
    EXPECT_EQ(bar.lastVisible, 10);

    Control::TrackBarControl& track = demo.trackBar;
    const Rect r = track.visibleRect;
    click(r.x + r.width - 1, r.y + r.height / 2);
    EXPECT_EQ(track.position, 300);

    Control::ZoomGaugeControl& gauge = demo.zoomGauge;
    const Rect g = gauge.visibleRect;
    event(InputEventType::MouseWheel, g.x + 5, g.y + 5, 120);
    EXPECT_EQ(gauge.zoom, 15000);
    EXPECT_EQ(gauge.litCellCount, 20);
}

} // namespace RangeControlTests
