#pragma once

// The editor on a real X server (a private Xvfb, see tests/x11-run) opened on a project with the
// timeline given the whole main area of a 1280 x 720 window: the object area found in the window's
// pixels, and the bars of its rows looked at where the zoom puts them.

#include "tests/window/BoxScreenKit.h"
#include "tests/window/EditorOnX11.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Test::X11Editor {

// style.conf: [Layout] LayerHeaderWidth, LayerHeight, LayerSectionSize, ScrollBarSize.
inline constexpr int kHeaderWidth = 120;
inline constexpr int kLayerHeight = 26;
inline constexpr int kSection = 6;
inline constexpr int kScrollBar = 20;
inline constexpr uint32_t kBorder = 0x4a4d53;
inline constexpr uint32_t kGaugeLit = 0x5a8fd0;
inline constexpr uint32_t kObjectVideoSelect = 0x6fa3ef;

// An object's layer, first and last frame.
struct Bar {
    int layer, start, end;
};

class TimelineX11Kit : public X11EditorTest {
protected:
    // `pngFolder`: where savePng() writes, under the test temp dir.
    explicit TimelineX11Kit(std::string pngFolder) : pngFolder_(std::move(pngFolder)) {}

    // Starts the editor on `project` with the timeline alone in the main area and `state` added to its
    // state file, and waits until the object area shows. With `explorerFolder` the media explorer shows
    // that folder in the left half of the area, the timeline in the right half.
    void openTimeline(const fs::path& project, const std::string& state = "",
                      const fs::path& explorerFolder = {}) {
        const bool explorer = !explorerFolder.empty();
        const std::string split = explorer ? "0.5" : "0";
        timelineLeft_ = explorer ? 640 : 0;
        std::string text =
            "[Logger]\r\nFileLogLevel=1\r\n[Window]\r\nx=0\r\ny=0\r\nw=1280\r\nh=720\r\nzoom=0\r\n"
            "[Window.edit]\r\nleft=" +
            split + "\r\ntop=0\r\nright=1\r\nbottom=1\r\n";
        for (const char* other :
             {"Window.preview", "Window.setting", "Window.object.list", "Window.scene.list"})
            text += std::string("[") + other + "]\r\nhide=1\r\n";
        if (explorer)
            text += "[Window.explorer:1]\r\nleft=0\r\ntop=0\r\nright=" + split +
                    "\r\nbottom=1\r\nhide=0\r\nFolderPath=" + explorerFolder.string() + "\r\n";
        else
            text += "[Window.explorer:1]\r\nhide=1\r\n";
        openWithState(project, text + state);
    }

    // Starts the editor on `project` with `state` as its whole state file, and waits until the project
    // is loaded and the timeline's object area shows.
    void openWithState(const fs::path& project, const std::string& state) {
        std::ofstream(root_ / "data" / "tavrin2.ini", std::ios::binary) << state;
        start({project.string()});
        if (::testing::Test::HasFatalFailure())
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
    void savePng(const std::string& name) const { shot_.saveTestPng(pngFolder_, name); }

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
        for (int x = timelineLeft_ + kHeaderWidth - 4; x < timelineLeft_ + kHeaderWidth + 4 && areaLeft_ == 0;
             ++x)
            for (int y = 0; y < height_; ++y)
                if (borderColumn(x, y)) {
                    areaLeft_ = x + 1;
                    areaTop_ = y;
                    break;
                }
        // The timeline's client may sit inside a frame of its own.
        border_ = areaLeft_ - timelineLeft_ - kHeaderWidth;
        if (areaTop_ == 0 || border_ < 0 || border_ > 2)
            return false;
        int top = -1, bottom = -1;
        for (int y = areaTop_; y < height_; ++y)
            if (at(timelineLeft_ + border_ + 10, y) == kGaugeLit) {
                top = top < 0 ? y : top;
                bottom = y;
            }
        bottomRow_ = (top + bottom) / 2;
        return top >= 0;
    }

    // A bar's pixel: within the video kind's gradient (3a6ea5 to 27507a), or the outline a selected or
    // focused one has inside its edges (style.conf: [Color] ObjectVideoSelect); not another line drawn
    // over it.
    static bool isBar(uint32_t rgb) {
        if (rgb == kObjectVideoSelect)
            return true;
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

    // Whether every bar of `bars` in view shows its left and right edge at the computed x, on a new grab.
    bool barsShown(const std::vector<Bar>& bars, int64_t first, int64_t zoom) {
        grab();
        const int right = width_ - border_ - kScrollBar;
        for (const Bar& bar : bars) {
            const int left = xOf(bar.start, first, zoom), end = xOf(bar.end + 1, first, zoom);
            const int y = barY(bar.layer);
            if (end <= areaLeft_ || left >= right)
                continue;
            if (left > areaLeft_ + 1 && !(isBar(at(left, y)) && !isBar(at(left - 1, y))))
                return false;
            if (end < right - 1 && !(isBar(at(end - 1, y)) && !isBar(at(end, y))))
                return false;
        }
        return true;
    }

    // Every bar of `bars` in view has its left and right edge at the computed x; the cursor line sits
    // on frame 0, so a left edge there is not looked at.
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

    ::Test::BoxScreen::Screen screen_;
    ::Test::BoxScreen::Image shot_;
    std::string pngFolder_;
    int width_ = 0, height_ = 0;
    int areaLeft_ = 0, areaTop_ = 0, border_ = 0, bottomRow_ = 0;
    int timelineLeft_ = 0; // the timeline window's left edge in the main window
};

} // namespace Test::X11Editor
