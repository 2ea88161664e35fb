// The timeline of the editor on a real X server (a private Xvfb, see tests/x11-run): a project the
// editor wrote is opened with the timeline given the whole main area, its bars are found in the window's
// pixels at the x values the zoom gives, clicks on the zoom gauge and on the frame scroll bar's arrow
// move them by the pixels expected, and the scene button's menu switches scenes, each keeping its view.
// Each step also writes the window to <test temp dir>/timeline-x11/<step>.png.

#include "tests/window/TimelineX11Kit.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace ::Test::X11Editor;
using namespace std::chrono_literals;

// The objects of scene 0 ("本編") of good.tvp2.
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

class TimelineOnX11 : public TimelineX11Kit {
protected:
    TimelineOnX11() : TimelineX11Kit("timeline-x11") {}

    void SetUp() override {
        TimelineX11Kit::SetUp();
        if (HasFatalFailure())
            return;
        fs::create_directories(root_ / "project");
        const fs::path project = root_ / "project" / "film.tvp2";
        fs::copy_file(fs::path(TAVRIN2_TEST_DAMAGED_DIR) / "good.tvp2", project);
        openTimeline(project);
    }

    // Clicks the window point with the left button.
    void click(int x, int y) {
        int rootX = 0, rootY = 0;
        toRoot(window_, x, y, rootX, rootY);
        pointTo(rootX, rootY);
        press(true);
        EXPECT_TRUE(settle());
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
        // Still open once the press and the desktop's focusing are handled.
        ASSERT_TRUE(settle());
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
