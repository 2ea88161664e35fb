// The right-click menus of the running editor on a real X server (a private Xvfb, see tests/x11-run):
// a submenu opened by hovering its row stays open while the pointer travels into it, one pixel at a
// time, straight or slanting, within the row and then the submenu; a click on one of its items then
// does the item's work. The timeline's object area adds a figure (kept in the copy a SIGTERM writes),
// the object setting window adds a filter to the focused object (the same copy), the edit preview's
// zoom submenu sets the zoom the state file keeps. The setting window's pointer is warped after the
// right click, as a pointer reaches Xwayland: no raw device events come with its moves.

#include "tests/window/TimelineX11Kit.h"

#include "tests/window/PopupLevelKit.h"

#include <csignal>
#include <regex>
#include <string>
#include <vector>

namespace {

using namespace ::Test::X11Editor;
namespace Levels = ::Test::PopupLevels;

constexpr int64_t kZoom = 40000;

class ContextMenuOnX11 : public TimelineX11Kit {
protected:
    ContextMenuOnX11() : TimelineX11Kit("context-menu-x11") {}

    // good.tvp2's scene settings at kZoom with its first object (a figure) on layer 0, frames 10 to 39.
    static std::string project() {
        const std::string good = readFile(fs::path(TAVRIN2_TEST_DAMAGED_DIR) / "good.tvp2");
        const std::size_t first = good.find("[0]\r\n"), second = good.find("[1]\r\n");
        std::string text = good.substr(0, first);
        const std::string zoom = "display.zoom=10000\r\n";
        text.replace(text.find(zoom), zoom.size(), "display.zoom=" + std::to_string(kZoom) + "\r\n");
        std::string object = good.substr(first, second - first);
        const std::string frames = "frame=0,29\r\n";
        object.replace(object.find(frames), frames.size(), "frame=10,39\r\n");
        return text + object;
    }

    // The editor on the project, its main window at (x, y) of width by height, with the edit preview
    // and the object setting window side by side above the timeline, "EditResume" on; waits for the
    // timeline's object area.
    void openEditor(int x, int y, int width, int height) {
        fs::create_directories(root_ / "project");
        const fs::path file = root_ / "project" / "menus.tvp2";
        std::ofstream(file, std::ios::binary) << project();
        std::string text = "[Logger]\r\nFileLogLevel=1\r\n[Edit]\r\nEditResume=1\r\nLayerObjectMoveSnap=0\r\n"
                           "[Window]\r\nx=" +
                           std::to_string(x) + "\r\ny=" + std::to_string(y) +
                           "\r\nw=" + std::to_string(width) + "\r\nh=" + std::to_string(height) +
                           "\r\nzoom=0\r\n"
                           "[Window.edit]\r\nleft=0\r\ntop=0.6\r\nright=1\r\nbottom=1\r\n"
                           "[Window.preview]\r\nleft=0\r\ntop=0\r\nright=0.6\r\nbottom=0.6\r\n"
                           "[Window.setting]\r\nleft=0.6\r\ntop=0\r\nright=1\r\nbottom=0.6\r\n";
        for (const char* other : {"Window.object.list", "Window.scene.list", "Window.explorer:1"})
            text += std::string("[") + other + "]\r\nhide=1\r\n";
        openWithState(file, text);
    }

    void click(int button) { Levels::click(display_, button); }

    // A right click at a point of the main window; the menu's one level once shown, else 0.
    ::Window rightClick(int x, int y) {
        int rootX = 0, rootY = 0;
        toRoot(window_, x, y, rootX, rootY);
        pointTo(rootX, rootY);
        click(3);
        return Levels::waitForMenu(display_);
    }

    // The span of the hot row of `level` once the pointer is at a root point over it.
    std::pair<int, int> hoverAt(::Window level, int rootX, int rootY,
                                Levels::Mover mover = Levels::Mover::Device) {
        if (mover == Levels::Mover::Device)
            pointTo(rootX, rootY);
        else
            Levels::glide(display_, rootX + 1, rootY, rootX, rootY, mover);
        std::pair<int, int> span{-1, -1};
        waitFor([&] {
            span = Levels::hotSpan(display_, level);
            return span.first >= 0 && span.first <= rootY - Levels::box(display_, level).y &&
                   span.second >= rootY - Levels::box(display_, level).y;
        });
        return span;
    }

    enum class Path { Straight, Slanting };

    // With the row of `parent` at `row` (its hot span, the pointer on it) opening a submenu: leads
    // the pointer one pixel at a time into the submenu, within the row and then the submenu, to the
    // submenu's row `target` (the rows' height `rowHeight`, no separator above it), and clicks there.
    // Fails unless the submenu that hovering opened is still shown at the end, its target row hot and
    // the parent's row still hot.
    void chooseInSubmenu(::Window parent, std::pair<int, int> row, int rowHeight, int target, Path path,
                         Levels::Mover mover = Levels::Mover::Device) {
        std::vector<::Window> shown;
        ASSERT_TRUE(waitFor([&] {
            shown = Levels::levels(display_);
            return shown.size() == 2;
        })) << "no submenu opened";
        ASSERT_EQ(shown.front(), parent);
        const ::Window submenu = shown.back();
        const Levels::Box from = Levels::box(display_, parent), to = Levels::box(display_, submenu);
        const int targetY = to.y + 3 + target * rowHeight + rowHeight / 2;
        if (path == Path::Straight) {
            const int y = from.y + (row.first + row.second) / 2;
            Levels::glide(display_, from.x + 20, y, to.x + 40, y, mover);
            Levels::glide(display_, to.x + 40, y, to.x + 40, targetY, mover);
        } else {
            // Down the row's height while crossing it, then on down to the target inside the submenu.
            Levels::glide(display_, from.x + 20, from.y + row.first + 1, from.right() - 1,
                          from.y + row.second - 1);
            Levels::glide(display_, from.right() - 1, from.y + row.second - 1, to.x + 40, targetY);
        }
        const bool reached = waitFor([&] {
            const std::pair<int, int> hot = Levels::hotSpan(display_, submenu);
            return Levels::shown(display_, submenu) && hot.first <= targetY - to.y &&
                   hot.second >= targetY - to.y;
        });
        grab(DefaultRootWindow(display_));
        savePng(std::string("entered-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        ASSERT_TRUE(reached) << "the submenu closed on the way";
        EXPECT_EQ(Levels::hotSpan(display_, parent), row);
        click(1);
        ASSERT_TRUE(waitFor([&] { return Levels::levels(display_).empty(); })) << "the click chose nothing";
    }

    // The copy of the project a SIGTERM writes.
    std::string resumeCopy() {
        kill(pid_, SIGTERM);
        EXPECT_EQ(waitForExit(), 0) << readFile(root_ / "stderr.txt");
        return readFile(root_ / "data" / "resume.tvp2");
    }

    fs::path file_;
};

TEST_F(ContextMenuOnX11, TheTimelinesSubmenuAddsAnObjectWhereTheMenuOpened) {
    openEditor(0, 0, 1280, 720);
    if (HasFatalFailure())
        return;
    // An empty place: layer 2 (the third row), frame 150.
    const ::Window menu = rightClick(xOf(150, 0, kZoom) + 2, areaTop_ + 2 * kLayerHeight + kLayerHeight / 2);
    ASSERT_NE(menu, 0u) << "no menu";
    // "メディアオブジェクトを追加", the first row.
    const Levels::Box box = Levels::box(display_, menu);
    const std::pair<int, int> row = hoverAt(menu, box.x + 30, box.y + 6);
    ASSERT_EQ(row.first, 3);
    // "円", the sixth row of the media objects.
    ASSERT_NO_FATAL_FAILURE(chooseInSubmenu(menu, row, row.second - row.first + 1, 5, Path::Slanting));
    // An object on layer 2 from frame 150.
    const std::string resumed = resumeCopy();
    EXPECT_TRUE(
        std::regex_search(resumed, std::regex(R"(\[\d+\]\r\nlayer=2\r\n([a-z.]+=[^\r]*\r\n)*frame=150,)")))
        << resumed;
}

TEST_F(ContextMenuOnX11, TheSettingWindowsSubmenuAddsAFilterToTheObject) {
    // Away from the screen's corner, and of another size.
    openEditor(300, 200, 1200, 700);
    if (HasFatalFailure())
        return;
    // The object, clicked in the timeline, fills the setting window.
    XWindowAttributes main = attributes();
    const uint32_t empty = pixel(main.width * 8 / 10, main.height * 4 / 10);
    int rootX = 0, rootY = 0;
    toRoot(window_, xOf(20, 0, kZoom), barY(0), rootX, rootY);
    pointTo(rootX, rootY);
    click(1);
    ASSERT_TRUE(waitFor([&] { return pixel(main.width * 8 / 10, main.height * 4 / 10) != empty; }))
        << "no settings shown";
    const ::Window menu = rightClick(main.width * 8 / 10, main.height * 4 / 10);
    ASSERT_NE(menu, 0u) << "no menu";
    // "フィルタ効果を追加", the first row. From here on the pointer is warped.
    const Levels::Box box = Levels::box(display_, menu);
    const std::pair<int, int> row = hoverAt(menu, box.x + 30, box.y + 6, Levels::Mover::Warp);
    ASSERT_EQ(row.first, 3);
    // "オフスクリーン描画", the ninth row of the filters (the folders before it open their own levels on
    // the way down).
    ASSERT_NO_FATAL_FAILURE(
        chooseInSubmenu(menu, row, row.second - row.first + 1, 8, Path::Straight, Levels::Mover::Warp));
    const std::string resumed = resumeCopy();
    EXPECT_NE(resumed.find("effect.name=オフスクリーン描画\r\n"), std::string::npos) << resumed;
}

TEST_F(ContextMenuOnX11, ThePreviewsZoomSubmenuSetsTheZoom) {
    openEditor(40, 30, 1280, 720);
    if (HasFatalFailure())
        return;
    XWindowAttributes main = attributes();
    const ::Window menu = rightClick(main.width * 3 / 10, main.height * 2 / 10);
    ASSERT_NE(menu, 0u) << "no menu";
    // Nothing selected: "貼り付け", 2 copy items, 5 check items, then "拡大表示", with three
    // separators of 7 pixels between them.
    const Levels::Box box = Levels::box(display_, menu);
    const std::pair<int, int> first = hoverAt(menu, box.x + 30, box.y + 6);
    ASSERT_EQ(first.first, 3);
    const int rowHeight = first.second - first.first + 1;
    const std::pair<int, int> row =
        hoverAt(menu, box.x + 30, box.y + 3 + 8 * rowHeight + 3 * 7 + rowHeight / 2);
    ASSERT_GE(row.first, 0);
    // "200%", after "WindowSize", 25, 33, 50, 67, 100 and 150.
    ASSERT_NO_FATAL_FAILURE(chooseInSubmenu(menu, row, rowHeight, 7, Path::Straight));
    sendClose();
    ASSERT_EQ(waitForExit(), 0) << readFile(root_ / "stderr.txt");
    const std::string state = readFile(root_ / "data" / "tavrin2.ini");
    EXPECT_NE(state.find("DisplayZoom=200\r\n"), std::string::npos) << state;
}

TEST_F(ContextMenuOnX11, TheLogWindowsOptionsOpenTheLogSettings) {
    fs::create_directories(root_ / "project");
    const fs::path file = root_ / "project" / "menus.tvp2";
    std::ofstream(file, std::ios::binary) << project();
    openWithState(file,
                  "[Logger]\r\nFileLogLevel=1\r\n[Window]\r\nx=0\r\ny=0\r\nw=1280\r\nh=720\r\nzoom=0\r\n"
                  "[Window.edit]\r\nleft=0\r\ntop=0\r\nright=1\r\nbottom=0.6\r\n"
                  "[Window.log]\r\nleft=0\r\ntop=0.6\r\nright=1\r\nbottom=1\r\nhide=0\r\n"
                  "[Window.preview]\r\nhide=1\r\n[Window.setting]\r\nhide=1\r\n"
                  "[Window.object.list]\r\nhide=1\r\n[Window.scene.list]\r\nhide=1\r\n"
                  "[Window.explorer:1]\r\nhide=1\r\n");
    if (HasFatalFailure())
        return;
    ::Test::BoxScreen::Screen screen;
    ASSERT_TRUE(screen.connected());
    const std::vector<uint64_t> before = screen.shownWindows();
    XWindowAttributes main = attributes();
    // The log shows above the timeline.
    const ::Window menu = rightClick(main.width / 2, main.height * 2 / 10);
    ASSERT_NE(menu, 0u) << "no menu";
    // "ログをコピー", "ログをクリア", a separator of 7 pixels, then "オプション".
    const Levels::Box box = Levels::box(display_, menu);
    const std::pair<int, int> first = hoverAt(menu, box.x + 30, box.y + 6);
    ASSERT_EQ(first.first, 3);
    const int rowHeight = first.second - first.first + 1;
    const std::pair<int, int> row = hoverAt(menu, box.x + 30, box.y + 3 + 2 * rowHeight + 7 + rowHeight / 2);
    ASSERT_GE(row.first, 0);
    // "ログの設定", the submenu's first row.
    ASSERT_NO_FATAL_FAILURE(chooseInSubmenu(menu, row, rowHeight, 0, Path::Straight));
    const uint64_t dialog = screen.waitForNew(before, ::Test::scaledBound(30s));
    ASSERT_NE(dialog, 0u) << "no dialog";
    EXPECT_EQ(screen.title(dialog), "ログの設定");
    screen.focus(dialog);
    screen.key(XK_Escape);
    EXPECT_TRUE(screen.waitGone(dialog, ::Test::scaledBound(30s)));
    sendClose();
    EXPECT_EQ(waitForExit(), 0) << readFile(root_ / "stderr.txt");
}

} // namespace
