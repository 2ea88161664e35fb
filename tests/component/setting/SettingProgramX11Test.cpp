// The editor on a real X server (a private Xvfb, see tests/x11-run), opened with a project whose scene
// saved a focus object: the "オブジェクト設定" window, alone in the main area, shows
// that object's blocks, found in the window's pixels down the rows' left margin. The window goes to
// <test temp dir>/setting-program-x11/<step>.png.

#include "tests/window/EditorOnX11.h"

#include <cairo.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace ::Test::X11Editor;

// style.conf: [Color] Grouping, [Layout] SettingHeaderHeight, SettingItemHeight.
constexpr uint32_t kGrouping = 0x2b2d31;
constexpr int kHeaderHeight = 24;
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
    void startOn(bool focus) {
        std::string state =
            "[Logger]\r\nFileLogLevel=1\r\n[Window]\r\nx=0\r\ny=0\r\nw=1280\r\nh=720\r\nzoom=0\r\n"
            "[Window.setting]\r\nleft=0\r\ntop=0\r\nright=1\r\nbottom=1\r\n";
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
        const fs::path file = root_ / "project" / "film.tvp2";
        std::ofstream(file, std::ios::binary) << project;
        start({file.string()});
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(waitFor([&] { return log().find("load project file") != std::string::npos; })) << log();
    }

    void grab() {
        const XWindowAttributes now = attributes();
        width_ = now.width;
        height_ = now.height;
        pixels_.assign(static_cast<std::size_t>(width_) * height_, 0);
        XImage* image = XGetImage(display_, window_, 0, 0, width_, height_, AllPlanes, ZPixmap);
        if (image == nullptr)
            return;
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x)
                pixels_[static_cast<std::size_t>(y) * width_ + x] =
                    static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFFu;
        XDestroyImage(image);
    }
    uint32_t at(int x, int y) const {
        if (x < 0 || y < 0 || x >= width_ || y >= height_)
            return 0xFFFFFFFFu;
        return pixels_[static_cast<std::size_t>(y) * width_ + x];
    }
    void savePng(const std::string& name) {
        cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width_, height_);
        cairo_surface_flush(image);
        unsigned char* data = cairo_image_surface_get_data(image);
        const int stride = cairo_image_surface_get_stride(image);
        for (int y = 0; y < height_; ++y)
            std::memcpy(data + static_cast<std::ptrdiff_t>(y) * stride,
                        &pixels_[static_cast<std::size_t>(y) * width_], static_cast<std::size_t>(width_) * 4);
        cairo_surface_mark_dirty(image);
        const fs::path folder = fs::path(::testing::TempDir()) / "setting-program-x11";
        fs::create_directories(folder);
        cairo_surface_write_to_png(image, (folder / (name + ".png")).c_str());
        cairo_surface_destroy(image);
    }

    // The setting window's rows of colour down its left margin, from its header strip (the first run
    // of the grouping colour exactly as high as the strip, a little right of the middle) to the window's
    // bottom; empty when there is no strip.
    std::vector<ColourRun> marginRuns() {
        grab();
        for (int x = width_ / 2; x < width_ / 2 + 8; ++x) {
            int y = 0;
            while (y < height_) {
                int end = y;
                while (end < height_ && at(x, end) == at(x, y))
                    ++end;
                if (at(x, y) == kGrouping && end - y == kHeaderHeight) {
                    // The margin column: 3 pixels inside the strip's left edge.
                    int left = x;
                    while (at(left - 1, y) == kGrouping)
                        --left;
                    stripLeft_ = left;
                    const int column = left + 3;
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

    std::vector<uint32_t> pixels_;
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
