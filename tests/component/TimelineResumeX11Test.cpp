// The editor on a real X server (a private Xvfb, see tests/x11-run) with "EditResume" on, opened on a
// small project with the timeline alone in the main area: an XTest drag moves one object's body to later
// frames on another layer, another trims an object's end edge; after each the window's pixels show the
// bars where they went. A SIGTERM then writes resume.tvp2, which holds the objects as the drags left
// them. A right click opens the object menu, whose "分割" chosen by XTest splits the bar in two; the
// title names the project file. The window goes to <test temp dir>/timeline-resume-x11/<step>.png.

#include "tests/window/TimelineX11Kit.h"

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace ::Test::X11Editor;

// Four pixels a frame: a drag's frame is the one under the pointer, two pixels inside it.
constexpr int64_t kZoom = 40000;

// An object's layer, first and last frame, as a set of them compares and prints.
using Frames = std::tuple<int, int, int>;

class TimelineResumeOnX11 : public TimelineX11Kit {
protected:
    TimelineResumeOnX11() : TimelineX11Kit("timeline-resume-x11") {}

    // No window manager runs, so the X side of SDL focuses every window it shows: the tooltip an edge
    // press shows must not take the keyboard, and with it the drag's capture, from the main window.

    // A project of good.tvp2's scene 0 settings at kZoom with a copy of its first object (a figure) at
    // each of `bars`.
    static std::string projectOf(const std::vector<Bar>& bars) {
        const std::string good = readFile(fs::path(TAVRIN2_TEST_DAMAGED_DIR) / "good.tvp2");
        const std::size_t first = good.find("[0]\r\n"), second = good.find("[1]\r\n");
        std::string text = good.substr(0, first);
        const std::string zoom = "display.zoom=10000\r\n";
        text.replace(text.find(zoom), zoom.size(), "display.zoom=" + std::to_string(kZoom) + "\r\n");
        // "[0]", "layer=0", "frame=0,29", then its effects "[0.0]" and "[0.1]".
        const std::string object = good.substr(first, second - first);
        const std::string head = "[0]\r\nlayer=0\r\nframe=0,29\r\n";
        if (!object.starts_with(head))
            return "";
        for (std::size_t i = 0; i < bars.size(); ++i) {
            const std::string index = std::to_string(i);
            text += "[" + index + "]\r\nlayer=" + std::to_string(bars[i].layer) + "\r\nframe=" +
                    std::to_string(bars[i].start) + "," + std::to_string(bars[i].end) + "\r\n";
            std::string effects = object.substr(head.size());
            for (std::size_t at = 0; (at = effects.find("[0.", at)) != std::string::npos; at += index.size())
                effects.replace(at + 1, 1, index);
            text += effects;
        }
        return text;
    }

    // The objects of a project file: the layer and frames of every "[N]" section.
    static std::set<Frames> objectsOf(const std::string& text) {
        std::set<Frames> found;
        std::istringstream lines(text);
        std::string line;
        bool object = false;
        Bar bar{-1, -1, -1};
        const auto flush = [&] {
            if (object)
                found.emplace(bar.layer, bar.start, bar.end);
            bar = {-1, -1, -1};
        };
        while (std::getline(lines, line)) {
            if (line.ends_with('\r'))
                line.pop_back();
            if (line.starts_with('[')) {
                flush();
                object = line.size() > 2 && line.back() == ']' &&
                         std::all_of(line.begin() + 1, line.end() - 1, [](char c) { return c >= '0' && c <= '9'; });
            } else if (object && line.starts_with("layer=")) {
                bar.layer = std::stoi(line.substr(6));
            } else if (object && line.starts_with("frame=")) {
                const std::size_t comma = line.find(',');
                bar.start = std::stoi(line.substr(6, comma - 6));
                bar.end = std::stoi(line.substr(comma + 1));
            }
        }
        flush();
        return found;
    }

    // The root point two pixels inside a frame's column, in the middle of a layer's row.
    void rootPointOf(int64_t frame, int layer, int& rootX, int& rootY) {
        toRoot(window_, xOf(frame, 0, kZoom) + 2, areaTop_ + layer * kLayerHeight + kLayerHeight / 2, rootX, rootY);
    }
    // A left drag from one frame and layer to another, in steps, then the pointer off the window so that
    // no hover or tooltip covers the rows.
    void drag(int64_t fromFrame, int fromLayer, int64_t toFrame, int toLayer) {
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        rootPointOf(fromFrame, fromLayer, x0, y0);
        rootPointOf(toFrame, toLayer, x1, y1);
        pointTo(x0, y0);
        press(true);
        EXPECT_TRUE(settle());
        for (int step = 1; step <= 4; ++step) {
            XTestFakeMotionEvent(display_, -1, x0 + (x1 - x0) * step / 4, y0 + (y1 - y0) * step / 4, CurrentTime);
            XFlush(display_);
            EXPECT_TRUE(settle());
        }
        press(false);
        XTestFakeMotionEvent(display_, -1, 1800, 1000, CurrentTime);
        XFlush(display_);
        EXPECT_TRUE(settle());
    }
};

TEST_F(TimelineResumeOnX11, DragsMoveAndTrimBarsAndTheResumeCopyKeepsThem) {
    // Two objects on layer 0, one on layer 1.
    const std::vector<Bar> opened = {{0, 10, 39}, {0, 60, 89}, {1, 20, 49}};
    const std::string project = projectOf(opened);
    ASSERT_FALSE(project.empty());
    fs::create_directories(root_ / "project");
    const fs::path file = root_ / "project" / "film.tvp2";
    std::ofstream(file, std::ios::binary) << project;
    // Snapping off: every drag lands on the frame under the pointer.
    openTimeline(file, "[Edit]\r\nEditResume=1\r\nLayerObjectMoveSnap=0\r\n");
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitFor([&] { return barsShown(opened, 0, kZoom); })) << "not as opened";

    struct Gesture {
        const char* name;
        int64_t fromFrame;
        int fromLayer;
        int64_t toFrame;
        int toLayer;
        std::vector<Bar> after;
        // A part of a row the gesture emptied.
        Bar emptied;
    };
    const std::vector<Gesture> gestures = {
        // The first object's body, 100 frames later and two layers down.
        {"body", 25, 0, 125, 2, {{2, 110, 139}, {0, 60, 89}, {1, 20, 49}}, {0, 10, 39}},
        // The second object's end edge (the last two pixels of its frame 89) back to frame 74.
        {"end-edge", 89, 0, 74, 0, {{2, 110, 139}, {0, 60, 74}, {1, 20, 49}}, {0, 75, 89}},
    };
    for (const Gesture& gesture : gestures) {
        SCOPED_TRACE(gesture.name);
        drag(gesture.fromFrame, gesture.fromLayer, gesture.toFrame, gesture.toLayer);
        const auto emptied = [&] {
            for (int64_t frame = gesture.emptied.start; frame <= gesture.emptied.end; ++frame)
                if (isBar(at(xOf(frame, 0, kZoom) + 2, barY(gesture.emptied.layer))))
                    return false;
            return true;
        };
        const bool shown = waitFor([&] { return barsShown(gesture.after, 0, kZoom) && emptied(); });
        expectBars(gesture.after, 0, kZoom, gesture.name);
        EXPECT_TRUE(shown);
        EXPECT_TRUE(emptied());
    }

    kill(pid_, SIGTERM);
    ASSERT_EQ(waitForExit(), 0) << readFile(root_ / "stderr.txt");
    const std::string resumed = readFile(root_ / "data" / "resume.tvp2");
    ASSERT_NE(resumed.find("file=" + file.string() + "\r\n"), std::string::npos) << resumed;
    std::set<Frames> expected;
    for (const Bar& bar : gestures.back().after)
        expected.emplace(bar.layer, bar.start, bar.end);
    EXPECT_EQ(objectsOf(resumed), expected);
    // The user's file is not written.
    EXPECT_EQ(readFile(file), project);
}

} // namespace

namespace {

using namespace ::Test::X11Editor;

// The same editor and project form, for the object menu.
class TimelineMenuOnX11 : public TimelineResumeOnX11 {};

// The largest step of one colour channel between two pixels.
int channelStep(uint32_t a, uint32_t b) {
    int largest = 0;
    for (int shift = 0; shift < 24; shift += 8)
        largest = std::max(
            largest, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
    return largest;
}

TEST_F(TimelineMenuOnX11, ARightClickSplitsAnObjectThroughThePopupAndTheTitleNamesTheFile) {
    const std::string project = projectOf({{0, 10, 89}});
    ASSERT_FALSE(project.empty());
    const fs::path file = root_ / "film.tvp2";
    std::ofstream(file, std::ios::binary) << project;
    openTimeline(file, "[Edit]\r\nLayerObjectMoveSnap=0\r\n");
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitFor([&] { return barsShown({{0, 10, 89}}, 0, kZoom); }));
    const auto title = [&] {
        char* name = nullptr;
        std::string text;
        if (XFetchName(display_, window_, &name) && name != nullptr) {
            text = name;
            XFree(name);
        }
        return text;
    };
    EXPECT_TRUE(waitFor([&] { return title() == "film.tvp2"; })) << title();

    const int split = xOf(50, 0, kZoom), y = barY(0);
    grab();
    EXPECT_LE(channelStep(at(split, y), at(split - 1, y)), 3) << "one bar: its gradient runs on";
    int rootX = 0, rootY = 0;
    toRoot(window_, split + 2, areaTop_ + kLayerHeight / 2, rootX, rootY);
    pointTo(rootX, rootY);
    XTestFakeButtonEvent(display_, 3, True, CurrentTime);
    XTestFakeButtonEvent(display_, 3, False, CurrentTime);
    XFlush(display_);
    // The popup opens at the pointer.
    Window menu = 0;
    ASSERT_TRUE(waitFor([&] {
        Window rootReturn = 0, parentReturn = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display_, DefaultRootWindow(display_), &rootReturn, &parentReturn, &children, &count))
            return false;
        for (unsigned int i = 0; i < count; ++i) {
            if (children[i] == window_ || attributes(children[i]).map_state != IsViewable)
                continue;
            int x = 0, top = 0;
            toRoot(children[i], 0, 0, x, top);
            if (std::abs(x - rootX) <= 4 && std::abs(top - rootY) <= 4)
                menu = children[i];
        }
        if (children != nullptr)
            XFree(children);
        return menu != 0;
    })) << "no object menu";
    ASSERT_TRUE(settle());
    grab(DefaultRootWindow(display_));
    savePng("object-menu");
    // The object menu of a figure: 16 rows and 5 separators of 7 pixels, 3 pixels of frame above and
    // below; "分割" is the sixth row.
    const int rowHeight = (attributes(menu).height - 6 - 5 * 7) / 16;
    toRoot(menu, 30, 3 + 5 * rowHeight + rowHeight / 2, rootX, rootY);
    pointTo(rootX, rootY);
    press(true);
    ASSERT_TRUE(settle());
    press(false);
    ASSERT_TRUE(waitFor([&] { return attributes(menu).map_state != IsViewable; }))
        << "the click chose nothing";
    XTestFakeMotionEvent(display_, -1, 1800, 1000, CurrentTime);
    XFlush(display_);
    // Two bars now: the gradient starts again where the second begins.
    const bool splitShown = waitFor([&] {
        grab();
        return barsShown({{0, 10, 89}}, 0, kZoom) && channelStep(at(split, y), at(split - 1, y)) > 8;
    });
    savePng("split");
    EXPECT_TRUE(splitShown) << std::hex << at(split - 1, y) << " " << at(split, y);
}

} // namespace
