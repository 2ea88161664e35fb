// The media explorer below the timeline of the editor on a real X server (a private Xvfb, see
// tests/x11-run): a file dragged from it onto an empty layer becomes an object there, and Ctrl+Z undoes
// that while the explorer still holds the keyboard, both right after the drag and after a click in
// the explorer's list. The tooltip of an object made by such a drop goes when Ctrl+Z takes the object,
// and when the pointer leaves the object. Each step also writes the window to
// <test temp dir>/explorer-keys-x11/<step>.png.

#include "tests/window/TimelineX11Kit.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace ::Test::X11Editor;
using namespace std::chrono_literals;

class ExplorerKeysOnX11 : public TimelineX11Kit {
protected:
    ExplorerKeysOnX11() : TimelineX11Kit("explorer-keys-x11") {}

    void SetUp() override {
        TimelineX11Kit::SetUp();
        if (HasFatalFailure())
            return;
        fs::create_directories(root_ / "project");
        fs::create_directories(root_ / "media");
        const fs::path project = root_ / "project" / "film.tvp2";
        fs::copy_file(fs::path(TAVRIN2_TEST_DAMAGED_DIR) / "good.tvp2", project);
        std::ofstream(root_ / "media" / "clip.txt") << "text";
        openTimeline(project, "", root_ / "media");
    }

    // The pixels of layer 3 (empty in the project) across the object area, as one text.
    std::string layerPixels() {
        grab();
        std::string pixels;
        for (int x = areaLeft_; x < width_ - border_ - kScrollBar; ++x)
            pixels += std::to_string(at(x, barY(3))) + ",";
        return pixels;
    }
    // An object just right of the point, on a new grab: a few pixels of a blue bar, plain or in the
    // lighter fill of the selected object a drop leaves (the drag's own marks are grey and black).
    bool objectAt(int x, int y) {
        grab();
        for (int i = 2; i < 8; ++i) {
            const uint32_t rgb = at(x + i, y);
            const int r = static_cast<int>((rgb >> 16) & 0xFF), b = static_cast<int>(rgb & 0xFF);
            if (rgb == 0xFFFFFFFFu || b < 0x70 || b < r + 0x40)
                return false;
        }
        return true;
    }
    // The left button pressed at a window point, moved in steps to another and released there.
    void drag(int fromX, int fromY, int toX, int toY) {
        int rootX = 0, rootY = 0;
        toRoot(window_, fromX, fromY, rootX, rootY);
        pointTo(rootX, rootY);
        press(true);
        for (int i = 1; i <= 8; ++i) {
            toRoot(window_, fromX + (toX - fromX) * i / 8, fromY + (toY - fromY) * i / 8, rootX, rootY);
            pointTo(rootX, rootY);
        }
        press(false);
    }
    // The pointer to a point of the window.
    void pointAt(int x, int y) {
        int rootX = 0, rootY = 0;
        toRoot(window_, x, y, rootX, rootY);
        pointTo(rootX, rootY);
    }
    // A tooltip of the program shows: a popup (override-redirect) window; no menu or list is open here.
    bool tooltipShown() {
        for (const uint64_t window : screen_.shownWindows()) {
            XWindowAttributes attributes{};
            if (XGetWindowAttributes(display_, window, &attributes) && attributes.override_redirect)
                return true;
        }
        return false;
    }
    void click(int x, int y) {
        int rootX = 0, rootY = 0;
        toRoot(window_, x, y, rootX, rootY);
        pointTo(rootX, rootY);
        press(true);
        press(false);
    }
};

// The explorer's one entry, "clip.txt": its list starts under the address row and the column titles.
constexpr int kEntryX = 40;
constexpr int kEntryY = 81;

TEST_F(ExplorerKeysOnX11, CtrlZUndoesAfterADragAndAfterAClickInTheExplorer) {
    const std::string empty = layerPixels();
    const int dropX = xOf(300, 0, 10000), dropY = barY(3);
    // A drag from the explorer, then the keys at once: the explorer took the keyboard at the press.
    drag(kEntryX, kEntryY, dropX, dropY);
    const bool dropped = waitFor([&] { return objectAt(dropX, dropY); });
    savePng("dropped");
    ASSERT_TRUE(dropped) << "the drop made no object";
    chord({XK_Control_L, XK_z});
    ASSERT_TRUE(waitFor([&] { return layerPixels() == empty; })) << "Ctrl+Z after the drag";
    savePng("undone-after-drag");

    // Again, and a click on the explorer's entry before the keys.
    drag(kEntryX, kEntryY, dropX, dropY);
    ASSERT_TRUE(waitFor([&] { return objectAt(dropX, dropY); })) << "the second drop made no object";
    click(kEntryX, kEntryY);
    chord({XK_Control_L, XK_z});
    ASSERT_TRUE(waitFor([&] { return layerPixels() == empty; })) << "Ctrl+Z after the click";
    savePng("undone-after-click");
}

TEST_F(ExplorerKeysOnX11, AnObjectsTooltipGoesWithItsUndoAndWhenThePointerLeavesTheObject) {
    const std::string empty = layerPixels();
    const int dropX = xOf(300, 0, 10000), dropY = barY(3);
    const auto dropAndHover = [&] {
        drag(kEntryX, kEntryY, dropX, dropY);
        ASSERT_TRUE(waitFor([&] { return objectAt(dropX, dropY); })) << "the drop made no object";
        // The pointer rests on the new object.
        pointAt(dropX + 6, dropY);
        const bool shown = waitFor([&] { return tooltipShown(); });
        grab();
        savePng("object-tooltip");
        ASSERT_TRUE(shown) << "no tooltip over the object";
    };
    ASSERT_NO_FATAL_FAILURE(dropAndHover());
    chord({XK_Control_L, XK_z});
    ASSERT_TRUE(waitFor([&] { return layerPixels() == empty; })) << "Ctrl+Z took no object";
    const bool gone = waitFor([&] { return !tooltipShown(); });
    grab();
    savePng("tooltip-after-undo");
    EXPECT_TRUE(gone) << "the tooltip stayed after Ctrl+Z took its object";

    const struct {
        const char* name;
        int x, y;
    } away[] = {
        {"an empty row of the object area", dropX + 6, barY(6)},
        {"the explorer's empty part", kEntryX, 400},
    };
    ASSERT_NO_FATAL_FAILURE(dropAndHover());
    for (const auto& place : away) {
        SCOPED_TRACE(place.name);
        pointAt(dropX + 6, dropY);
        ASSERT_TRUE(waitFor([&] { return tooltipShown(); })) << "no tooltip over the object";
        pointAt(place.x, place.y);
        EXPECT_TRUE(waitFor([&] { return !tooltipShown(); })) << "the tooltip stayed after the pointer left";
    }
}

} // namespace
