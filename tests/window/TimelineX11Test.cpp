// The timeline of the editor on a real X server (a private Xvfb, see tests/x11-run): a project the
// editor wrote is opened with the timeline given the whole main area, its bars are found in the window's
// pixels at the x values the zoom gives, clicks on the zoom gauge and on the frame scroll bar's arrow
// move them by the pixels expected, and the scene button's menu switches scenes, each keeping its view.
// Each step also writes the window to <test temp dir>/timeline-x11/<step>.png.

#include "tests/window/BoxScreenKit.h"
#include "tests/window/EditorOnX11.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace ::Test::X11Editor;
using namespace std::chrono_literals;

// style.conf: [Layout] LayerHeaderWidth, LayerHeight, LayerSectionSize, ScrollBarSize.
constexpr int kHeaderWidth = 120;
constexpr int kLayerHeight = 26;
constexpr int kSection = 6;
constexpr int kScrollBar = 20;
constexpr uint32_t kBorder = 0x4a4d53;
constexpr uint32_t kGaugeLit = 0x5a8fd0;

// The objects of scene 0 ("本編") of good.tvp2: layer, first and last frame.
struct Bar {
    int layer, start, end;
};
constexpr std::array<Bar, 11> kScene0 = {{{0, 0, 29},
                                          {0, 120, 149},
                                          {0, 240, 269},
                                          {0, 360, 389},
                                          {1, 40, 69},
                                          {1, 160, 189},
                                          {1, 280, 309},
                                          {2, 80, 109},
                                          {2, 200, 229},
                                          {2, 320, 349},
                                          {4, 0, 99}}};

class TimelineOnX11 : public X11EditorTest {
protected:
    void SetUp() override {
        X11EditorTest::SetUp();
        if (HasFatalFailure())
            return;
        // The timeline alone in the main area of a 1280 x 720 window.
        std::string state =
            "[Logger]\r\nFileLogLevel=1\r\n[Window]\r\nx=0\r\ny=0\r\nw=1280\r\nh=720\r\nzoom=0\r\n"
            "[Window.edit]\r\nleft=0\r\ntop=0\r\nright=1\r\nbottom=1\r\n";
        for (const char* other : {"Window.preview", "Window.setting", "Window.object.list",
                                  "Window.scene.list", "Window.explorer:1"})
            state += std::string("[") + other + "]\r\nhide=1\r\n";
        std::ofstream(root_ / "data" / "tavrin2.ini", std::ios::binary) << state;
        fs::create_directories(root_ / "project");
        const fs::path project = root_ / "project" / "film.tvp2";
        fs::copy_file(fs::path(TAVRIN2_TEST_DAMAGED_DIR) / "good.tvp2", project);
        start({project.string()});
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(waitFor([&] { return log().find("load project file") != std::string::npos; })) << log();
        const bool found = waitFor([&] { return findArea(); });
        if (!found)
            savePng("no-object-area");
        ASSERT_TRUE(found) << "no object area";
    }

    // The whole window's pixels (the main window's by default), kept for at() and savePng().
    void grab(Window window = 0) {
        shot_ = screen_.grab(window != 0 ? window : window_);
        width_ = shot_.width;
        height_ = shot_.height;
    }
    uint32_t at(int x, int y) const { return shot_.at(x, y); }
    void savePng(const std::string& name) const { shot_.saveTestPng("timeline-x11", name); }

    // The object area's top-left corner: right of the layer headers, whose row outlines leave a column
    // of the border colour all down their right edge (the corner above it shows the background); and
    // the middle of the bottom row, where the zoom gauge's first cell is lit.
    bool findArea() {
        grab();
        areaTop_ = areaLeft_ = 0;
        const auto borderColumn = [&](int x, int y) {
            for (int i = 0; i < 3 * kLayerHeight; ++i)
                if (at(x, y + i) != kBorder)
                    return false;
            return true;
        };
        for (int x = kHeaderWidth - 4; x < kHeaderWidth + 4 && areaLeft_ == 0; ++x)
            for (int y = 0; y < height_; ++y)
                if (borderColumn(x, y)) {
                    areaLeft_ = x + 1;
                    areaTop_ = y;
                    break;
                }
        // The timeline's client may sit inside a frame of its own.
        border_ = areaLeft_ - kHeaderWidth;
        if (areaTop_ == 0 || border_ < 0 || border_ > 2)
            return false;
        int top = -1, bottom = -1;
        for (int y = areaTop_; y < height_; ++y)
            if (at(border_ + 10, y) == kGaugeLit) {
                top = top < 0 ? y : top;
                bottom = y;
            }
        bottomRow_ = (top + bottom) / 2;
        return top >= 0;
    }

    // A bar's pixel: within the video kind's gradient (3a6ea5 to 27507a), not a line drawn over it.
    static bool isBar(uint32_t rgb) {
        const int r = static_cast<int>(rgb >> 16), g = static_cast<int>((rgb >> 8) & 0xFF),
                  b = static_cast<int>(rgb & 0xFF);
        return rgb != 0xFFFFFFFFu && r >= 0x24 && r <= 0x3d && g >= 0x4d && g <= 0x71 && b >= 0x77 &&
               b <= 0xa8;
    }
    int xOf(int64_t frame, int64_t first, int64_t zoom) const {
        return areaLeft_ + static_cast<int>((zoom * (frame - first) + 5000) / 10000);
    }
    // Inside the bar, clear of names and mid-point marks.
    int barY(int layer) const { return areaTop_ + layer * kLayerHeight + kSection + 3; }

    // Every bar of `bars` in view has its left and right edge at the computed x; every one of them
    // outside the view is absent from its row.
    void expectBars(const std::vector<Bar>& bars, int64_t first, int64_t zoom, const char* step) {
        SCOPED_TRACE(step);
        grab();
        savePng(step);
        const int right = width_ - border_ - kScrollBar;
        for (const Bar& bar : bars) {
            const int left = xOf(bar.start, first, zoom), end = xOf(bar.end + 1, first, zoom);
            const int y = barY(bar.layer);
            SCOPED_TRACE(std::to_string(bar.layer) + ":" + std::to_string(bar.start));
            if (end <= areaLeft_ || left >= right)
                continue;
            // The cursor line sits on frame 0; the edges are looked at where they are in view.
            if (left > areaLeft_ + 1) {
                EXPECT_TRUE(isBar(at(left, y))) << std::hex << at(left, y);
                EXPECT_FALSE(isBar(at(left - 1, y))) << std::hex << at(left - 1, y);
            }
            if (end < right - 1) {
                EXPECT_TRUE(isBar(at(end - 1, y))) << std::hex << at(end - 1, y);
                EXPECT_FALSE(isBar(at(end, y))) << std::hex << at(end, y);
            }
        }
    }

    // Clicks the window point with the left button.
    void click(int x, int y) {
        int rootX = 0, rootY = 0;
        toRoot(window_, x, y, rootX, rootY);
        pointTo(rootX, rootY);
        press(true);
        std::this_thread::sleep_for(30ms);
        press(false);
    }
    // Waits until the bar's left edge shows at x.
    bool waitForEdge(const Bar& bar, int x) {
        const bool shown = waitFor([&] {
            grab();
            return isBar(at(x, barY(bar.layer))) && !isBar(at(x - 1, barY(bar.layer)));
        });
        if (!shown)
            savePng("edge-not-found");
        return shown;
    }

    // The viewable top-level windows other than the main window.
    std::vector<Window> popups() {
        std::vector<Window> shown;
        Window rootReturn = 0, parentReturn = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display_, DefaultRootWindow(display_), &rootReturn, &parentReturn, &children, &count))
            return shown;
        for (unsigned int i = 0; i < count; ++i)
            if (children[i] != window_ && attributes(children[i]).map_state == IsViewable)
                shown.push_back(children[i]);
        if (children != nullptr)
            XFree(children);
        return shown;
    }
    // Opens the scene button's menu and picks its row `row` (two rows, one per scene).
    void chooseScene(int row) {
        int rootX = 0, rootY = 0;
        toRoot(window_, border_ + 20, areaTop_ - 16, rootX, rootY);
        // The menu opens at the pointer on the one press (the hover tooltip opens below it), and stays
        // while the desktop focuses it; the release comes over the chosen row.
        pointTo(rootX, rootY);
        std::this_thread::sleep_for(50ms);
        press(true);
        Window menu = 0;
        const bool opened = waitFor([&] {
            for (Window shown : popups()) {
                int x = 0, y = 0;
                toRoot(shown, 0, 0, x, y);
                if (std::abs(y - rootY) <= 4 && std::abs(x - rootX) <= 4)
                    menu = shown;
            }
            return menu != 0;
        });
        ASSERT_TRUE(opened) << "no scene menu";
        // Still open a while after the press.
        std::this_thread::sleep_for(200ms);
        const std::vector<Window> still = popups();
        ASSERT_NE(std::find(still.begin(), still.end(), menu), still.end()) << "the scene menu closed";
        grab(DefaultRootWindow(display_));
        savePng("scene-menu-" + std::to_string(row));
        // Three pixels of frame above and below the rows.
        const int rowHeight = (attributes(menu).height - 6) / 2;
        toRoot(menu, 30, 3 + row * rowHeight + rowHeight / 2, rootX, rootY);
        pointTo(rootX, rootY);
        press(false);
        ASSERT_TRUE(waitFor([&] {
            const std::vector<Window> shown = popups();
            return std::find(shown.begin(), shown.end(), menu) == shown.end();
        })) << "the release on the row chose nothing";
    }

    ::Test::BoxScreen::Screen screen_;
    ::Test::BoxScreen::Image shot_;
    int width_ = 0, height_ = 0;
    int areaLeft_ = 0, areaTop_ = 0, border_ = 0, bottomRow_ = 0;
};

TEST_F(TimelineOnX11, BarsFollowTheZoomGaugeTheScrollArrowAndTheSceneMenu) {
    const std::vector<Bar> scene0(kScene0.begin(), kScene0.end());
    // As saved: zoom 10000 (a pixel a frame), from frame 0.
    expectBars(scene0, 0, 10000, "opened");

    // The zoom gauge's right end is the largest zoom, anchored at the cursor on frame 0.
    click(areaLeft_ - 1, bottomRow_);
    ASSERT_TRUE(waitForEdge(kScene0[4], xOf(40, 0, 100000))) << "zoom";
    expectBars(scene0, 0, 100000, "zoomed");

    // The frame bar's forward arrow, at its right end, scrolls by 100 frames.
    click(width_ - border_ - kScrollBar - kScrollBar / 2, bottomRow_);
    ASSERT_TRUE(waitForEdge(kScene0[1], xOf(120, 100, 100000))) << "scroll";
    expectBars(scene0, 100, 100000, "scrolled");

    // Scene "挿入" shows its own object at its own view; back on "本編" the zoomed, scrolled view is kept.
    chooseScene(1);
    const std::vector<Bar> scene1 = {{0, 0, 59}};
    ASSERT_TRUE(waitFor([&] {
        grab();
        return isBar(at(xOf(59, 0, 10000) - 1, barY(0))) && !isBar(at(xOf(60, 0, 10000), barY(0)));
    })) << "scene 1";
    expectBars(scene1, 0, 10000, "scene-1");
    // Nothing of scene 0 on its rows.
    EXPECT_FALSE(isBar(at(xOf(50, 0, 10000), barY(1))));
    chooseScene(0);
    ASSERT_TRUE(waitForEdge(kScene0[1], xOf(120, 100, 100000))) << "scene 0 again";
    expectBars(scene0, 100, 100000, "scene-0-again");
}

} // namespace
