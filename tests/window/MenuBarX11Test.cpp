// The menu bar of the running editor on a 1280 x 720 screen (a private Xvfb, see tests/x11-run), driven
// through XTest only: every top menu opened by a click on its title lies inside the screen; the Edit
// menu, taller than the screen, scrolls while the pointer rests on its lower arrow until its last rows
// show, and a click there runs them: "元に戻す" brings back an object the object menu deleted (the copy
// a SIGTERM writes holds it again), and "キャッシュを破棄", the last row, is chosen and closes the menu.
// A window stored as large as the screen is made to fit it with its frame.

#include "tests/window/TimelineX11Kit.h"

#include "tests/window/PopupLevelKit.h"

#include <algorithm>
#include <csignal>
#include <string>
#include <utility>
#include <vector>

#include <X11/Xatom.h>

namespace {

using namespace ::Test::X11Editor;
namespace Levels = ::Test::PopupLevels;

constexpr uint32_t kText = 0xdcdde0, kTextDisable = 0x7a7d83;

class MenuBarOnX11 : public TimelineX11Kit {
protected:
    MenuBarOnX11() : TimelineX11Kit("menu-bar-x11") {}

    // The editor on a project of one figure (good.tvp2's first object, frames 0 to 29, one pixel a
    // frame) with the timeline alone, the window inside the screen, and "EditResume" on.
    void startOnProject() {
        const std::string good = readFile(fs::path(TAVRIN2_TEST_DAMAGED_DIR) / "good.tvp2");
        fs::create_directories(root_ / "project");
        const fs::path file = root_ / "project" / "bar.tvp2";
        std::ofstream(file, std::ios::binary) << good.substr(0, good.find("[1]\r\n"));
        std::string text = "[Logger]\r\nFileLogLevel=1\r\n[Edit]\r\nEditResume=1\r\n"
                           "[Window]\r\nx=0\r\ny=0\r\nw=1200\r\nh=640\r\nzoom=0\r\n"
                           "[Window.edit]\r\nleft=0\r\ntop=0\r\nright=1\r\nbottom=1\r\n";
        for (const char* other : {"Window.preview", "Window.setting", "Window.object.list",
                                  "Window.scene.list", "Window.explorer:1"})
            text += std::string("[") + other + "]\r\nhide=1\r\n";
        std::ofstream(root_ / "data" / "tavrin2.ini", std::ios::binary) << text;
        start({file.string()});
        if (::testing::Test::HasFatalFailure())
            return;
        ASSERT_TRUE(waitFor([&] { return log().find("load project file") != std::string::npos; })) << log();
        ASSERT_TRUE(waitFor([&] { return findArea(); })) << "no object area";
    }

    void click(int button = 1) { Levels::click(display_, button); }

    // The middle of each title of the bar (main window points): the columns of its top strip that
    // show anything but the bar's fill, in runs at least ten pixels apart.
    std::vector<int> titles() {
        // The strip's left part alone, where the titles are: a window past the screen's edge has no
        // image as a whole.
        const int width = std::min(attributes().width, 600);
        XImage* bar =
            XGetImage(display_, window_, 0, 4, static_cast<unsigned>(width), 12, AllPlanes, ZPixmap);
        if (bar == nullptr)
            return {};
        std::vector<int> middles;
        int first = -1, last = -1;
        for (int x = 0; x < width; ++x) {
            bool drawn = false;
            for (int y = 0; y < 12 && !drawn; ++y)
                drawn = (XGetPixel(bar, x, y) & 0xFFFFFFu) != kFooter;
            if (!drawn)
                continue;
            if (first >= 0 && x - last >= 10) {
                middles.push_back((first + last) / 2);
                first = -1;
            }
            first = first < 0 ? x : first;
            last = x;
        }
        if (first >= 0)
            middles.push_back((first + last) / 2);
        XDestroyImage(bar);
        return middles;
    }

    // Clicks the title at a main window point; the menu's one level once shown, else 0.
    ::Window openAt(int x) {
        int rootX = 0, rootY = 0;
        toRoot(window_, x, 10, rootX, rootY);
        pointTo(rootX, rootY);
        click();
        ::Window level = 0;
        waitFor([&] {
            const std::vector<::Window> shown = Levels::levels(display_);
            level = shown.size() == 1 ? shown.front() : 0;
            return level != 0;
        });
        return level;
    }

    void escape() {
        chord({XK_Escape});
        ASSERT_TRUE(waitFor([&] { return Levels::levels(display_).empty(); })) << "the menu stayed";
    }

    // The lowest row of `level`, scrolled into view: the pointer rests on the lower arrow strip until
    // the arrow is drawn disabled, then goes onto the row just above the strip; returns the row's hot
    // span.
    std::pair<int, int> scrollToLastRow(::Window level) {
        const Levels::Box box = Levels::box(display_, level);
        // The arrow strip: its arrow's column, from the bottom up.
        const auto arrowColours = [&] {
            ::Test::BoxScreen::Image shot = screen_.grab(level);
            std::pair<int, int> found{0, 0};
            int top = box.height;
            // Up to the strip's least height: no row's text.
            for (int y = box.height - 2; y > box.height - 12; --y) {
                const uint32_t colour = shot.at(box.width / 2, y);
                found.first += colour == kText;
                found.second += colour == kTextDisable;
                if (colour == kText || colour == kTextDisable)
                    top = y;
            }
            arrowTop_ = top;
            return found;
        };
        EXPECT_GT(arrowColours().first, 0) << "no lower arrow to scroll with";
        pointTo(box.x + box.width / 2, box.bottom() - 3);
        const bool ended = waitFor([&] {
            const std::pair<int, int> colours = arrowColours();
            return colours.first == 0 && colours.second > 0;
        });
        EXPECT_TRUE(ended) << "the rows did not scroll to their end";
        // The arrow sits in the middle of its strip, which is at least eight pixels high: a point
        // eight pixels above the arrow is on the last row.
        const int y = box.y + arrowTop_ - 8;
        pointTo(box.x + 30, y);
        std::pair<int, int> span{-1, -1};
        waitFor([&] {
            span = Levels::hotSpan(display_, level);
            return span.first >= 0 && span.first <= y - box.y && span.second >= y - box.y;
        });
        return span;
    }

    int arrowTop_ = 0;
};

TEST_F(MenuBarOnX11, EveryTopMenuLiesInsideTheScreen) {
    start();
    const XWindowAttributes root = attributes(DefaultRootWindow(display_));
    ASSERT_EQ(root.width, 1280);
    ASSERT_EQ(root.height, 720);
    const std::vector<int> middles = titles();
    ASSERT_EQ(middles.size(), 5u);
    for (std::size_t i = 0; i < middles.size(); ++i) {
        SCOPED_TRACE(i);
        const ::Window level = openAt(middles[i]);
        ASSERT_NE(level, 0u) << "no menu";
        const Levels::Box box = Levels::box(display_, level);
        EXPECT_GE(box.x, 0);
        EXPECT_GE(box.y, 0);
        EXPECT_LE(box.right(), root.width);
        EXPECT_LE(box.bottom(), root.height);
        ASSERT_NO_FATAL_FAILURE(escape());
    }
}

// A stored window as large as the screen: with the window manager's frame it would run past the
// screen's bottom edge, where its footer and its lower corners could not be reached.
TEST_F(MenuBarOnX11, AWindowAsLargeAsTheScreenIsFittedWithItsFrame) {
    std::ofstream(root_ / "data" / "tavrin2.ini", std::ios::binary)
        << "[Window]\r\nx=0\r\ny=0\r\nw=1280\r\nh=720\r\nzoom=0\r\n";
    start();
    // The frame: the root window's child that holds the client.
    ::Window frame = window_;
    for (;;) {
        ::Window rootReturn = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        ASSERT_TRUE(XQueryTree(display_, frame, &rootReturn, &parent, &children, &count));
        if (children != nullptr)
            XFree(children);
        if (parent == rootReturn)
            break;
        frame = parent;
    }
    ASSERT_NE(frame, window_) << "no window manager frame";
    XWindowAttributes framed{};
    // Placed once the client inside has its fitted size: the footer drawn along its last rows.
    ASSERT_TRUE(waitFor([&] {
        const XWindowAttributes client = attributes();
        return XGetWindowAttributes(display_, frame, &framed) && client.height < 720 &&
               pixel(client.width / 2, client.height - 2) == kFooter;
    })) << "the window kept its size or drew no footer at its bottom: client "
        << attributes().width << "x" << attributes().height << ", frame at " << framed.y << " "
        << framed.height << ", bottom pixel " << std::hex
        << pixel(attributes().width / 2, attributes().height - 2);
    EXPECT_GE(framed.x, 0);
    EXPECT_GE(framed.y, 0);
    EXPECT_LE(framed.x + framed.width + 2 * framed.border_width, 1280);
    EXPECT_LE(framed.y + framed.height + 2 * framed.border_width, 720);
}

TEST_F(MenuBarOnX11, TheEditMenuScrollsToItsLastRowsWhichWork) {
    startOnProject();
    if (HasFatalFailure())
        return;
    const std::vector<int> middles = titles();
    ASSERT_EQ(middles.size(), 5u);
    // The figure deleted through its right-click menu ("削除", the fourth row).
    const int barX = xOf(15, 0, 10000), barY = TimelineX11Kit::barY(0);
    const uint32_t shown = pixel(barX, barY);
    ASSERT_TRUE(isBar(shown)) << std::hex << shown;
    int rootX = 0, rootY = 0;
    toRoot(window_, barX, barY, rootX, rootY);
    pointTo(rootX, rootY);
    click(3);
    const ::Window menu = Levels::waitForMenu(display_);
    ASSERT_NE(menu, 0u) << "no object menu";
    const Levels::Box objectMenu = Levels::box(display_, menu);
    const std::pair<int, int> first = [&] {
        pointTo(objectMenu.x + 30, objectMenu.y + 6);
        std::pair<int, int> span{-1, -1};
        waitFor([&] { return (span = Levels::hotSpan(display_, menu)).first >= 0; });
        return span;
    }();
    ASSERT_EQ(first.first, 3);
    const int rowHeight = first.second - first.first + 1;
    pointTo(objectMenu.x + 30, objectMenu.y + 3 + 3 * rowHeight + rowHeight / 2);
    ASSERT_TRUE(waitFor([&] { return Levels::hotSpan(display_, menu).first == 3 + 3 * rowHeight; }));
    click();
    ASSERT_TRUE(waitFor([&] { return Levels::levels(display_).empty(); }));
    ASSERT_TRUE(waitFor([&] { return !isBar(pixel(barX, barY)); })) << "not deleted";

    // "元に戻す": above "やり直し", a separator and "キャッシュを破棄".
    ::Window edit = openAt(middles[1]);
    ASSERT_NE(edit, 0u) << "no Edit menu";
    const Levels::Box box = Levels::box(display_, edit);
    // The work area: the screen less what the manager keeps for its own bars.
    long area[4] = {0, 0, 1280, 720};
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display_, DefaultRootWindow(display_),
                               XInternAtom(display_, "_NET_WORKAREA", False), 0, 4, False, XA_CARDINAL, &type,
                               &format, &count, &after, &data) == Success &&
            type == XA_CARDINAL && format == 32 && count == 4)
            std::copy_n(reinterpret_cast<const long*>(data), 4, area);
        if (data != nullptr)
            XFree(data);
    }
    EXPECT_EQ(box.y, area[1]);
    EXPECT_EQ(box.height, area[3]) << "the Edit menu fits: nothing to scroll";
    const std::pair<int, int> last = scrollToLastRow(edit);
    ASSERT_GE(last.first, 0) << "no last row";
    const int undoY = box.y + last.first - 7 - 2 * rowHeight + rowHeight / 2;
    pointTo(box.x + 30, undoY);
    ASSERT_TRUE(
        waitFor([&] { return Levels::hotSpan(display_, edit).first == last.first - 7 - 2 * rowHeight; }));
    click();
    ASSERT_TRUE(waitFor([&] { return Levels::levels(display_).empty(); }));
    EXPECT_TRUE(waitFor([&] { return isBar(pixel(barX, barY)); })) << "not undone";

    // "キャッシュを破棄" itself.
    edit = openAt(middles[1]);
    ASSERT_NE(edit, 0u) << "no Edit menu";
    ASSERT_GE(scrollToLastRow(edit).first, 0) << "no last row";
    click();
    EXPECT_TRUE(waitFor([&] { return Levels::levels(display_).empty(); })) << "the click chose nothing";

    kill(pid_, SIGTERM);
    ASSERT_EQ(waitForExit(), 0) << readFile(root_ / "stderr.txt");
    const std::string resumed = readFile(root_ / "data" / "resume.tvp2");
    EXPECT_NE(resumed.find("[0]\r\nlayer=0\r\n"), std::string::npos) << resumed;
}

} // namespace
