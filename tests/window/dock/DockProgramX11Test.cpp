// The running editor on a real X server (a private Xvfb, see tests/x11-run) in its first arrangement,
// 1240 x 660, so that its frame fits the screen as it is: the histogram, the log, the text and the layer
// setting windows opened from the "表示" menu by keyboard, then closed the same way. The widths of the
// timeline and of the object settings are read from the window's pixels along a row through the bottom
// windows, between the separators.

#include "tests/window/BoxScreenKit.h"
#include "tests/window/EditorOnX11.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace ::Test::X11Editor;

// style.conf: [Color] WindowSeparator, WindowBorder, Footer; [Layout] WindowSeparatorSize.
constexpr uint32_t kSeparator = 0x141517, kWindowBorder = 0x3a3c41;
constexpr int kSeparatorSize = 5;
// The least widths the two windows keep when others come.
constexpr int kTimelineMinimum = 360, kSettingMinimum = 240;
// Items of "表示" counted from the first ("レイヤー編集"), in the order the windows are made.
constexpr int kText = 6, kLayer = 7, kHistogram = 10, kLog = 11;

class DockProgramOnX11 : public X11EditorTest {
protected:
    void startDefault() {
        std::ofstream(root_ / "data" / "tavrin2.ini", std::ios::binary)
            << "[Logger]\r\nFileLogLevel=1\r\n[Window]\r\nx=0\r\ny=0\r\nw=1240\r\nh=660\r\nzoom=0\r\n";
        start();
    }

    // The windows cut by the row `y`: the spans between separator strips (a border column, the strip's
    // fill, a border column), left to right.
    std::vector<int> widthsAlong(int y) {
        const ::Test::BoxScreen::Image shot = screen_.grab(window_);
        std::vector<int> cuts{0};
        for (int x = 1; x + kSeparatorSize < shot.width; ++x) {
            bool strip =
                shot.at(x - 1, y) == kWindowBorder && shot.at(x + kSeparatorSize - 2, y) == kWindowBorder;
            for (int i = 0; i < kSeparatorSize - 2 && strip; ++i)
                strip = shot.at(x + i, y) == kSeparator;
            if (strip) {
                cuts.push_back(x - 1);
                x += kSeparatorSize;
            }
        }
        cuts.push_back(shot.width);
        std::vector<int> widths;
        for (std::size_t i = 1; i < cuts.size(); ++i)
            widths.push_back(cuts[i] - cuts[i - 1]);
        return widths;
    }
    // The row through the bottom windows: just above the footer.
    int bottomRow() { return attributes().height - kFooterHeight - 12; }

    // The "表示" menu's item `index` chosen from the keyboard: Alt makes the first title hot, two steps
    // right reach "表示", Return opens it with its first item hot.
    void chooseDisplayItem(int index) {
        screen_.focus(window_);
        for (const KeySym symbol : {XK_Alt_L, XK_Right, XK_Right})
            chord({symbol});
        const std::vector<uint64_t> before = screen_.shownWindows();
        chord({XK_Return});
        ASSERT_NE(screen_.waitForNew(before, ::Test::scaledBound(30s)), 0u) << "no menu opened";
        for (int i = 0; i < index; ++i)
            chord({XK_Down});
        const std::vector<uint64_t> open = screen_.shownWindows();
        chord({XK_Return});
        ASSERT_TRUE(waitFor([&] { return screen_.shownWindows().size() < open.size(); }))
            << "the menu stayed";
    }
    // Waits until the bottom row is cut into `count` windows and returns their widths.
    std::vector<int> waitForWindows(std::size_t count) {
        std::vector<int> widths;
        waitFor([&] {
            widths = widthsAlong(bottomRow());
            return widths.size() == count;
        });
        return widths;
    }

    ::Test::BoxScreen::Screen screen_;
};

TEST_F(DockProgramOnX11, OpenedWindowsLeaveTheTimelineAndSettingsTheirWidthAndClosingGivesItBack) {
    startDefault();
    if (HasFatalFailure())
        return;
    // Scene list, timeline, object settings.
    const std::vector<int> first = waitForWindows(3);
    ASSERT_EQ(first.size(), 3u) << "the first arrangement's bottom row";
    const int timeline = first[1], setting = first[2];
    EXPECT_GE(setting, kSettingMinimum);

    // Histogram and log go above the timeline: the bottom row keeps its windows and widths.
    for (const int item : {kHistogram, kLog})
        chooseDisplayItem(item);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(waitForWindows(3), first);
    // Text and layer settings come into the bottom row: the timeline stops at its minimum, the
    // settings column keeps its width.
    chooseDisplayItem(kText);
    chooseDisplayItem(kLayer);
    if (HasFatalFailure())
        return;
    const std::vector<int> crowded = waitForWindows(5);
    ASSERT_EQ(crowded.size(), 5u);
    EXPECT_GE(crowded[1], kTimelineMinimum) << "the timeline";
    EXPECT_LE(crowded[1], kTimelineMinimum + 2 * kSeparatorSize) << "the timeline";
    EXPECT_EQ(crowded[4], setting) << "the object settings";
    EXPECT_EQ(crowded[0], first[0]);

    // All four closed from the same menu: the first widths come back.
    for (const int item : {kText, kLayer, kHistogram, kLog})
        chooseDisplayItem(item);
    if (HasFatalFailure())
        return;
    std::vector<int> after;
    waitFor([&] {
        after = widthsAlong(bottomRow());
        return after == first;
    });
    EXPECT_EQ(after, first);
    EXPECT_EQ(after.size() > 1 ? after[1] : 0, timeline);
}

} // namespace
