// The editor on a real X server (a private Xvfb, see tests/x11-run), opened with a project whose scene
// saved a focus object: the "オブジェクト設定" window, alone in the main area, shows
// that object's blocks, found in the window's pixels down the rows' left margin. The window goes to
// <test temp dir>/setting-program-x11/<step>.png.

#include "tests/core/IniText.h"
#include "tests/window/BoxScreenKit.h"
#include "tests/window/EditorOnX11.h"

#include <X11/keysym.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace ::Test::X11Editor;
namespace Box = ::Test::BoxScreen;

// style.conf: [Color] Grouping, [Layout] SettingHeaderHeight, SettingItemHeight.
constexpr uint32_t kGrouping = 0x2b2d31;
constexpr int kHeaderHeight = 44;
constexpr int kItemHeight = 20;

// A run of one colour down a column.
struct ColourRun {
    uint32_t colour;
    int top, height;
};

class SettingProgramOnX11 : public X11EditorTest {
protected:
    // Starts the editor on a copy of the editor's own good.tvp2 whose first object (a figure on layer
    // 0 over frames 0..29, under the cursor) is saved as the focus object, with `filter` added to it.
    // `options` go into the state file's "Setting" section.
    void startOn(bool focus, const std::string& options = "") {
        std::string state =
            "[Logger]\r\nFileLogLevel=1\r\n[Window]\r\nx=0\r\ny=0\r\nw=1280\r\nh=720\r\nzoom=0\r\n"
            "[Window.setting]\r\nleft=0\r\ntop=0\r\nright=1\r\nbottom=1\r\n";
        if (!options.empty())
            state += "[Setting]\r\n" + options;
        for (const char* other : {"Window.edit", "Window.preview", "Window.object.list", "Window.scene.list",
                                  "Window.explorer:1"})
            state += std::string("[") + other + "]\r\nhide=1\r\n";
        std::ofstream(root_ / "data" / "tavrin2.ini", std::ios::binary) << state;
        std::string project = readFile(fs::path(TAVRIN2_TEST_DAMAGED_DIR) / "good.tvp2");
        const std::string first = "[0]\r\nlayer=0\r\n";
        const std::size_t at = project.find(first);
        ASSERT_NE(at, std::string::npos);
        if (focus)
            project.insert(at + first.size(), "focus=1\r\n");
        // A filter after the object's output, as the editor saves one.
        const std::string next = "[1]\r\nlayer=0\r\n";
        const std::size_t end = project.find(next);
        ASSERT_NE(end, std::string::npos);
        project.insert(end, "[0.2]\r\neffect.name=座標\r\n");
        fs::create_directories(root_ / "project");
        std::ofstream(projectFile(), std::ios::binary) << project;
        reopen();
    }
    fs::path projectFile() const { return root_ / "project" / "film.tvp2"; }
    // Starts the editor on the project as it is, with the state file it left.
    void reopen() {
        start({projectFile().string()});
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(waitFor([&] { return log().find("load project file") != std::string::npos; })) << log();
        // The pointer away from the window (the 1280 x 720 main window at the origin), so that no block
        // header under the screen's middle shows its hover colour down the margin.
        pointTo(1900, 1070);
    }
    // Closes the editor from the window manager, answering "save?" with its first button when asked.
    void closeEditor(bool save) {
        const std::vector<uint64_t> before = screen_.shownWindows();
        sendClose();
        if (save) {
            const uint64_t box = screen_.waitForNew(before, ::Test::scaledBound(30s));
            ASSERT_NE(box, 0u) << "no save question";
            const Box::ButtonRow row = screen_.waitForButtons(box, 3, ::Test::scaledBound(30s));
            ASSERT_EQ(row.spans.size(), 3u) << screen_.colours(box);
            screen_.click(box, row.centre(0), row.y - 2);
            ASSERT_TRUE(screen_.waitGone(box, ::Test::scaledBound(30s))) << "the click was not taken";
        }
        ASSERT_EQ(waitForExit(), 0) << readFile(root_ / "stderr.txt");
    }

    // The pointer to a point of the main window; the left button down or up there.
    void pointAt(int x, int y) {
        int rootX = 0, rootY = 0;
        toRoot(window_, x, y, rootX, rootY);
        pointTo(rootX, rootY);
    }
    void button(bool down) {
        press(down);
        settle();
    }
    void key(unsigned long keysym) {
        const KeyCode code = XKeysymToKeycode(display_, keysym);
        XTestFakeKeyEvent(display_, code, True, CurrentTime);
        XTestFakeKeyEvent(display_, code, False, CurrentTime);
        XFlush(display_);
        settle();
    }
    // The pointer off the window, where no hover or tooltip shows.
    void pointAway() {
        XTestFakeMotionEvent(display_, -1, 1800, 1000, CurrentTime);
        XFlush(display_);
        settle();
    }

    // The main window's pixels, kept for at() and savePng().
    void grab() {
        shot_ = screen_.grab(window_);
        width_ = shot_.width;
        height_ = shot_.height;
    }
    uint32_t at(int x, int y) const { return shot_.at(x, y); }
    void savePng(const std::string& name) const { shot_.saveTestPng("setting-program-x11", name); }

    // The setting window's rows of colour down its left margin, from its header strip to the window's
    // bottom; empty when there is no strip. The window fills the main area, so the strip is found near
    // the left edge, in the first column whose first run of the grouping colour is exactly as high as
    // the strip: the section gauge's margin left of its bar (the bar, its texts and the triangle of the
    // current point cross the strip's other columns).
    std::vector<ColourRun> marginRuns() {
        grab();
        for (int x = 0; x < 16; ++x) {
            int y = 0;
            while (y < height_) {
                int end = y;
                while (end < height_ && at(x, end) == at(x, y))
                    ++end;
                if (at(x, y) == kGrouping && end - y != kHeaderHeight)
                    break;
                if (at(x, y) == kGrouping) {
                    // The margin column: 1 pixel inside the strip's left edge, left of the current point's
                    // triangle, which reaches into the gauge's margin.
                    int left = x;
                    while (at(left - 1, y) == kGrouping)
                        --left;
                    stripLeft_ = left;
                    const int column = left + 1;
                    std::vector<ColourRun> runs;
                    for (int top = y; top < height_;) {
                        int bottom = top;
                        while (bottom < height_ && at(column, bottom) == at(column, top))
                            ++bottom;
                        runs.push_back({at(column, top), top, bottom - top});
                        top = bottom;
                    }
                    return runs;
                }
                y = end;
            }
        }
        return {};
    }

    // The menu bar's titles, left to right: runs of text pixels on the footer-coloured strip at the
    // window's top, apart by more than a title's padding.
    std::vector<std::pair<int, int>> menuTitles() {
        grab();
        std::vector<std::pair<int, int>> titles;
        const int y0 = 2, y1 = 20;
        int gap = 1 << 20;
        for (int x = 0; x < width_; ++x) {
            bool ink = false;
            for (int y = y0; y < y1 && !ink; ++y)
                ink = at(x, y) != kFooter;
            if (!ink) {
                ++gap;
                continue;
            }
            if (gap > 10 || titles.empty())
                titles.emplace_back(x, x);
            titles.back().second = x;
            gap = 0;
        }
        return titles;
    }
    // The viewable top-level windows other than the main window.
    std::vector<Window> popups() {
        std::vector<Window> shown;
        for (uint64_t window : screen_.shownWindows())
            if (window != window_)
                shown.push_back(static_cast<Window>(window));
        return shown;
    }
    // Chooses the third entry of the Display menu ("表示", the bar's third title), the tool windows' own
    // order putting "オブジェクト設定" there: a click on the title, then keys in the open menu.
    void chooseSettingInDisplayMenu() {
        const std::vector<std::pair<int, int>> titles = menuTitles();
        ASSERT_GE(titles.size(), 3u);
        pointAt((titles[2].first + titles[2].second) / 2, 10);
        button(true);
        button(false);
        Window menu = 0;
        ASSERT_TRUE(waitFor([&] {
            const std::vector<Window> shown = popups();
            menu = shown.empty() ? 0 : shown.front();
            return menu != 0;
        })) << "no Display menu";
        for (int row = 0; row < 3; ++row)
            key(XK_Down);
        key(XK_Return);
        ASSERT_TRUE(waitFor([&] {
            const std::vector<Window> shown = popups();
            return std::find(shown.begin(), shown.end(), menu) == shown.end();
        })) << "the menu stays";
    }

    Box::Screen screen_;
    Box::Image shot_;
    int width_ = 0, height_ = 0, stripLeft_ = 0;
};

TEST_F(SettingProgramOnX11, TheSavedFocusObjectShowsItsBlocks) {
    startOn(true);
    if (HasFatalFailure())
        return;
    // The strip, then each block: a 2-pixel separator of the background, then its grouping fill
    // (header row and rows) down the margin; then the background below the last block.
    std::vector<ColourRun> runs;
    const bool shown = waitFor([&] {
        runs = marginRuns();
        return runs.size() >= 5 && runs[2].colour == kGrouping && runs[4].colour == kGrouping;
    });
    savePng("focus");
    ASSERT_TRUE(shown) << "no blocks under the strip";
    const uint32_t background = runs[1].colour;
    EXPECT_NE(background, kGrouping);
    EXPECT_EQ(runs[0].height, kHeaderHeight);
    EXPECT_EQ(runs[1].height, 2);
    EXPECT_EQ(runs[3].colour, background);
    EXPECT_EQ(runs[3].height, 2);
    // "図形 [標準描画]": its header row (H + 2 under the separator) and the rows of both effects.
    EXPECT_GT(runs[2].height, kItemHeight + 2 + 10 * (kItemHeight + 2));
    // "座標": its header row and its rows.
    EXPECT_GT(runs[4].height, kItemHeight + 2 + 2 * (kItemHeight + 2));
    // Nothing after the two blocks but the background.
    ASSERT_GE(runs.size(), 6u);
    EXPECT_EQ(runs[5].colour, background);
    EXPECT_GT(runs[5].height, 20);

    // The first block's header row carries its title: text pixels right of the fold button.
    const int titleRow = runs[2].top + (kItemHeight + 2) / 2;
    int ink = 0;
    for (int x = stripLeft_ + kItemHeight + 4; x < stripLeft_ + 160; ++x)
        ink += at(x, titleRow) != kGrouping;
    EXPECT_GT(ink, 5);
}

TEST_F(SettingProgramOnX11, WithoutAFocusObjectTheWindowShowsNoBlock) {
    startOn(false);
    if (HasFatalFailure())
        return;
    std::vector<ColourRun> runs;
    ASSERT_TRUE(waitFor([&] {
        runs = marginRuns();
        return runs.size() >= 2;
    }));
    savePng("no-focus");
    // The strip, then the background to the window's bottom.
    EXPECT_NE(runs[1].colour, kGrouping);
    EXPECT_GT(runs[1].height, 200);
}

} // namespace

namespace {

TEST_F(SettingProgramOnX11, TheDisplayMenuHidesAndShowsTheWindow) {
    startOn(true);
    if (HasFatalFailure())
        return;
    const auto blocksShown = [&] {
        const std::vector<ColourRun> runs = marginRuns();
        return runs.size() >= 5 && runs[2].colour == kGrouping && runs[4].colour == kGrouping;
    };
    ASSERT_TRUE(waitFor(blocksShown)) << "no blocks";
    chooseSettingInDisplayMenu();
    if (HasFatalFailure())
        return;
    const bool hidden = waitFor([&] { return marginRuns().empty(); });
    savePng("display-menu-hidden");
    ASSERT_TRUE(hidden) << "the window is still shown";
    // Shown again, with the focus object's blocks.
    chooseSettingInDisplayMenu();
    if (HasFatalFailure())
        return;
    const bool shown = waitFor(blocksShown);
    savePng("display-menu-shown");
    EXPECT_TRUE(shown);
}

TEST_F(SettingProgramOnX11, ADraggedValueAndTheOptionsComeBackAfterSaveAndReload) {
    // Options off their defaults; a ratio past its limit is stored at the limit.
    startOn(true, "SectionViewMode=0\r\nSliderButtonHidden=1\r\nSliderMoveMode=0\r\nSliderMoveRatio=5000\r\n"
                  "DisplayPositionByFrame=1\r\n");
    if (HasFatalFailure())
        return;
    std::vector<ColourRun> runs;
    ASSERT_TRUE(waitFor([&] {
        runs = marginRuns();
        return runs.size() >= 5 && runs[2].colour == kGrouping && runs[4].colour == kGrouping;
    }));
    // "X", the first row of "座標": a single slider (no sections shown) right of the caption, from the
    // row's margin and the caption's width in style.conf ([Layout] SettingItemMarginWidth,
    // SettingItemHeaderWidth).
    constexpr int kMargin = 4, kCaption = 110;
    int stripRight = stripLeft_;
    while (at(stripRight + 1, runs[0].top) == kGrouping)
        ++stripRight;
    const int rowTop = runs[4].top + kItemHeight + 2;
    const int sliderLeft = stripLeft_ + 2 * kMargin + kCaption;
    const int sliderRight = stripRight + 1 - kMargin;
    const int y = rowTop + kItemHeight / 2;
    // The slider's inside, clear of its edges.
    const auto slider = [&] {
        grab();
        std::vector<uint32_t> inside;
        for (int row = rowTop + 3; row < rowTop + kItemHeight - 3; ++row)
            for (int x = sliderLeft + 3; x < sliderRight - 3; ++x)
                inside.push_back(at(x, row));
        return inside;
    };
    pointAway();
    const std::vector<uint32_t> before = slider();
    savePng("drag-before");

    pointAt((sliderLeft + sliderRight) / 2, y);
    button(true);
    for (int step = 0; step < 4; ++step)
        pointAt((sliderLeft + sliderRight) / 2 + 10 * (step + 1), y);
    button(false);
    pointAway();
    // The row once the drag has settled: a slow program may show a step of it first.
    std::vector<uint32_t> dragged = before;
    ASSERT_TRUE(waitFor([&] {
        EXPECT_TRUE(settle());
        std::vector<uint32_t> now = slider();
        const bool settled = now != before && now == dragged;
        dragged = std::move(now);
        return settled;
    })) << "the drag changed nothing";
    savePng("drag-after");
    closeEditor(true);
    if (HasFatalFailure())
        return;

    // The saved project holds the new "X" of "座標"; the state file the options.
    const std::string saved = readFile(projectFile());
    const std::string x = ::Test::iniValue(saved, "0.2", "X");
    ASSERT_FALSE(x.empty()) << saved;
    EXPECT_NE(std::stod(x), 0.0);
    const auto expectOptions = [&](const char* when) {
        SCOPED_TRACE(when);
        const std::string state = readFile(root_ / "data" / "tavrin2.ini");
        EXPECT_EQ(::Test::iniValue(state, "Setting", "SectionViewMode"), "0");
        EXPECT_EQ(::Test::iniValue(state, "Setting", "SliderButtonHidden"), "1");
        EXPECT_EQ(::Test::iniValue(state, "Setting", "SliderMoveMode"), "0");
        EXPECT_EQ(::Test::iniValue(state, "Setting", "SliderMoveRatio"), "1000");
        EXPECT_EQ(::Test::iniValue(state, "Setting", "DisplayPositionByFrame"), "1");
        EXPECT_EQ(::Test::iniValue(state, "Setting", "VisibleSubGroupLabel"), "1");
    };
    expectOptions("after the first run");

    // Read back, the window shows the row as the drag left it, laid out by the options read back.
    reopen();
    if (HasFatalFailure())
        return;
    pointAway();
    std::vector<uint32_t> reloaded;
    const bool same = waitFor([&] {
        reloaded = slider();
        return reloaded == dragged;
    });
    savePng("reloaded");
    EXPECT_TRUE(same) << "the reloaded row differs from the dragged one";
    closeEditor(false);
    if (HasFatalFailure())
        return;
    expectOptions("after the second run");
    EXPECT_EQ(readFile(projectFile()), saved);
}

} // namespace
