// The edit preview's option dialogs in the running editor on a real X server (a private Xvfb with a
// window manager, see tests/x11-run): each opened from the preview's right-click menu ("オプション"),
// values typed into its fields, then Escape or OK. Cancel changes nothing on screen or in the saved
// state; OK makes the camera grid's lines twice as dense in the preview's picture and is kept in the
// state file and the project copy a SIGTERM writes. The window goes to
// <test temp dir>/preview-dialogs-x11/<step>.png.

#include "tests/core/IniText.h"
#include "tests/window/BoxScreenKit.h"
#include "tests/window/EditorOnX11.h"

#include "tests/window/PopupLevelKit.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace ::Test::X11Editor;
namespace Levels = ::Test::PopupLevels;

// A scene of 640 x 360 whose camera looks down onto the grid's plane from 600 above and 1500 before
// its centre; the grid's lines every 200 within 1000 of the centre.
std::string project() {
    return "[project]\r\nversion=2002801\r\nfile=\r\ndisplay.scene=0\r\npreview.scene=0\r\n"
           "[scene.0]\r\nscene=0\r\nname=main\r\nvideo.width=640\r\nvideo.height=360\r\nvideo.rate=30\r\n"
           "video.scale=1\r\nvideo.background=\r\naudio.rate=44100\r\ncursor.frame=0\r\ncursor.layer=0\r\n"
           "preview.frame=0\r\ndisplay.frame=0\r\ndisplay.layer=0\r\ndisplay.zoom=10000\r\n"
           "display.order=0\r\ndisplay.camera=\r\ndisplay.grid.x=\r\ndisplay.grid.y=\r\n"
           "display.grid.width=200\r\ndisplay.grid.height=200\r\ndisplay.grid.step=200.000000\r\n"
           "display.grid.range=1000.000000\r\n"
           "[0]\r\nlayer=0\r\nframe=0,29\r\n"
           "[0.0]\r\neffect.name=カメラ制御\r\nX=0.00\r\nY=-600.00\r\nZ=-1500.00\r\n";
}

using ::Test::iniValue;

class PreviewDialogsOnX11 : public X11EditorTest {
protected:
    void open() {
        fs::create_directories(root_ / "project");
        const fs::path file = root_ / "project" / "grid.tvp2";
        std::ofstream(file, std::ios::binary) << project();
        std::string state =
            "[Logger]\r\nFileLogLevel=1\r\n[Window]\r\nx=0\r\ny=0\r\nw=1280\r\nh=720\r\nzoom=0\r\n"
            "[Window.edit]\r\nleft=0\r\ntop=0\r\nright=0.5\r\nbottom=1\r\narea=0\r\n"
            "[Window.preview]\r\nleft=0.5\r\ntop=0\r\nright=1\r\nbottom=1\r\narea=1\r\n"
            "[Render.video]\r\nCameraGrid=1\r\n[Edit]\r\nEditResume=1\r\n";
        for (const char* other :
             {"Window.setting", "Window.object.list", "Window.scene.list", "Window.explorer:1"})
            state += std::string("[") + other + "]\r\nhide=1\r\n";
        std::ofstream(root_ / "data" / "tavrin2.ini", std::ios::binary) << state;
        start({file.string()});
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(waitFor([&] { return log().find("load project file") != std::string::npos; })) << log();
    }

    // The picture's pixels that the grid drew: inside the box of the black scene background in the
    // preview's half, the grey ones.
    int gridPixels() {
        shot_ = screen_.grab(window_);
        const int half = shot_.width / 2;
        int left = shot_.width, right = -1, top = shot_.height, bottom = -1;
        for (int y = 0; y < shot_.height; ++y)
            for (int x = half; x < shot_.width; ++x)
                if (shot_.at(x, y) == 0) {
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                }
        int count = 0;
        for (int y = top; y <= bottom; ++y)
            for (int x = left; x <= right; ++x) {
                const uint32_t c = shot_.at(x, y);
                const int r = int(c >> 16), g = int((c >> 8) & 0xFF), b = int(c & 0xFF);
                count += c != 0 && std::abs(r - g) <= 8 && std::abs(g - b) <= 8 && r >= 0x10;
            }
        return count;
    }
    // The grid's pixel count once two grabs in a row agree and it differs from `other`.
    int settledGridPixels(int other) {
        int last = -2, now = -1;
        waitFor([&] {
            last = std::exchange(now, gridPixels());
            return now == last && now != other && now > 0;
        });
        return now;
    }

    // Hovers "オプション" of the preview's right-click menu and clicks its `row`th item.
    void chooseOption(int row) {
        const XWindowAttributes main = attributes();
        int rootX = 0, rootY = 0;
        // Above the fitted picture: no object's anchor there.
        toRoot(window_, main.width * 3 / 4, main.height / 8, rootX, rootY);
        pointTo(rootX, rootY);
        click(3);
        const ::Window menu = Levels::waitForMenu(display_);
        ASSERT_NE(menu, 0u) << "no menu";
        // "貼り付け", the copy items, the five switches, "拡大表示", then "オプション": four
        // separators of 7 pixels on the way.
        const Levels::Box box = Levels::box(display_, menu);
        const std::pair<int, int> first = hotRow(menu, box.x + 30, box.y + 6);
        ASSERT_EQ(first.first, 3);
        const int rowHeight = first.second - first.first + 1;
        const int optionsY = box.y + 3 + 9 * rowHeight + 4 * 7 + rowHeight / 2;
        ASSERT_GE(hotRow(menu, box.x + 30, optionsY).first, 0);
        std::vector<::Window> shown;
        ASSERT_TRUE(waitFor([&] {
            shown = Levels::levels(display_);
            return shown.size() == 2;
        })) << "no submenu";
        const ::Window submenu = shown.back();
        const Levels::Box to = Levels::box(display_, submenu);
        const int targetY = to.y + 3 + row * rowHeight + rowHeight / 2;
        Levels::glide(display_, box.x + 30, optionsY, to.x + 40, optionsY);
        Levels::glide(display_, to.x + 40, optionsY, to.x + 40, targetY);
        ASSERT_TRUE(waitFor([&] {
            const std::pair<int, int> hot = Levels::hotSpan(display_, submenu);
            return hot.first <= targetY - to.y && hot.second >= targetY - to.y;
        })) << "the submenu closed on the way";
        click(1);
        ASSERT_TRUE(waitFor([&] { return Levels::levels(display_).empty(); })) << "the click chose nothing";
    }
    std::pair<int, int> hotRow(::Window menu, int rootX, int rootY) {
        pointTo(rootX, rootY);
        std::pair<int, int> span{-1, -1};
        waitFor([&] {
            span = Levels::hotSpan(display_, menu);
            const int y = rootY - Levels::box(display_, menu).y;
            return span.first >= 0 && span.first <= y && span.second >= y;
        });
        return span;
    }
    void click(int button) { Levels::click(display_, button); }

    // The shown window titled `title` (its _NET_WM_NAME) below `parent`, or 0.
    ::Window windowTitled(::Window parent, const std::string& title) {
        const Atom name = XInternAtom(display_, "_NET_WM_NAME", False);
        const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
        ::Window rootReturn = 0, parentReturn = 0, found = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display_, parent, &rootReturn, &parentReturn, &children, &count))
            return 0;
        for (unsigned int i = 0; i < count && found == 0; ++i) {
            Atom type = 0;
            int format = 0;
            unsigned long length = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(display_, children[i], name, 0, 256, False, utf8, &type, &format, &length,
                                   &after, &data) == Success &&
                data != nullptr) {
                if (std::string(reinterpret_cast<char*>(data), length) == title &&
                    attributes(children[i]).map_state == IsViewable)
                    found = children[i];
                XFree(data);
            }
            if (found == 0)
                found = windowTitled(children[i], title);
        }
        if (children != nullptr)
            XFree(children);
        return found;
    }

    // The dialog's OK button, found by its fill, its height the line height H; the rows one line high
    // at 12 and 12 + H + 6.
    struct DialogPlaces {
        ::Window window = 0;
        int width = 0, lineHeight = 0, okX = 0, okY = 0;
        int fieldY(int row) const { return 12 + row * (lineHeight + 6) + lineHeight / 2; }
    };
    DialogPlaces waitDialog(const std::string& title) {
        DialogPlaces places;
        waitFor([&] {
            places.window = windowTitled(DefaultRootWindow(display_), title);
            if (places.window == 0)
                return false;
            ::Window focus = 0;
            int revert = 0;
            XGetInputFocus(display_, &focus, &revert);
            if (focus != places.window)
                return false;
            const ::Test::BoxScreen::Image shot = screen_.grab(places.window);
            // The first rows, from the top, with one run of the fill 30 pixels or longer but shorter
            // than half the width: the button's inside, not a band that shares its shade.
            int top = -1, bottom = -1, left = 0, right = 0;
            for (int y = 0; y < shot.height; ++y) {
                int best = 0, bestEnd = 0, run = 0;
                for (int x = 0; x < shot.width; ++x) {
                    run = shot.at(x, y) == ::Test::BoxScreen::kButtonFills[0] ? run + 1 : 0;
                    if (run > best)
                        best = run, bestEnd = x;
                }
                const bool inside = best >= 30 && best < shot.width / 2;
                if (inside && top < 0)
                    top = y, left = bestEnd + 1 - best, right = bestEnd;
                if (inside)
                    bottom = y;
                else if (top >= 0)
                    break;
            }
            if (bottom < 0)
                return false;
            places.width = shot.width;
            places.lineHeight = bottom + 1 - top;
            places.okX = (left + right) / 2;
            places.okY = (top + bottom) / 2;
            return true;
        });
        return places;
    }
    void clickIn(::Window window, int x, int y) {
        int rootX = 0, rootY = 0;
        toRoot(window, x, y, rootX, rootY);
        pointTo(rootX, rootY);
        click(1);
    }
    void tap(KeySym key) {
        XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, key), True, CurrentTime);
        XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, key), False, CurrentTime);
        XFlush(display_);
    }
    // The row whose field shows the blue focus outline, -1 when none does.
    int focusedRow(const DialogPlaces& dialog) {
        const ::Test::BoxScreen::Image shot = screen_.grab(dialog.window);
        long sum = 0, count = 0;
        for (int y = 0; y < std::min(shot.height, dialog.fieldY(1) + dialog.lineHeight); ++y)
            for (int x = dialog.width / 2; x < dialog.width - 8; ++x) {
                const uint32_t c = shot.at(x, y);
                const int r = int(c >> 16), b = int(c & 0xFF);
                if (b > 0xB0 && b > r + 0x40)
                    sum += y, ++count;
            }
        if (count == 0)
            return -1;
        return sum / count < dialog.fieldY(0) + dialog.lineHeight / 2 + 3 ? 0 : 1;
    }
    // The row's field reached (the first has the focus when the dialog opens, Tab moves on), and once
    // it has the focus its text erased and `text` (digits and minus) typed.
    void retype(const DialogPlaces& dialog, int row, const std::string& text) {
        if (focusedRow(dialog) != row)
            tap(XK_Tab);
        ASSERT_TRUE(waitFor([&] { return focusedRow(dialog) == row; })) << "row " << row << " took no focus";
        tap(XK_End);
        for (int i = 0; i < 10; ++i)
            tap(XK_BackSpace);
        for (char c : text)
            tap(c == '-' ? XK_minus : XK_0 + (c - '0'));
    }
    // Waits for the dialog to go; the screen is kept when it stays.
    bool closed(const std::string& title) {
        if (waitFor([&] { return windowTitled(DefaultRootWindow(display_), title) == 0; }))
            return true;
        screen_.grab(DefaultRootWindow(display_)).saveTestPng("preview-dialogs-x11", "still-open");
        return false;
    }

    ::Test::BoxScreen::Screen screen_;
    ::Test::BoxScreen::Image shot_;
};

TEST_F(PreviewDialogsOnX11, CancelKeepsTheValuesAndOkAppliesAndSavesThem) {
    open();
    if (HasFatalFailure())
        return;
    const std::string gridTitle = "グリッド(カメラ制御)の設定", meterTitle = "音量レベルメーターの設定";
    const int sparse = settledGridPixels(-1);
    shot_.saveTestPng("preview-dialogs-x11", "step-200");
    ASSERT_GT(sparse, 100) << "no grid drawn";

    // A step of 100: twice the lines across the same range, within what lines bunched at the horizon
    // and cut at the picture's edges leave.
    ASSERT_NO_FATAL_FAILURE(chooseOption(1));
    DialogPlaces dialog = waitDialog(gridTitle);
    ASSERT_NE(dialog.window, 0u) << "no dialog";
    ASSERT_NO_FATAL_FAILURE(retype(dialog, 0, "100"));
    clickIn(dialog.window, dialog.okX, dialog.okY);
    ASSERT_TRUE(closed(gridTitle)) << "OK refused the values";
    const int dense = settledGridPixels(sparse);
    shot_.saveTestPng("preview-dialogs-x11", "step-100");
    EXPECT_GT(dense, sparse * 1.6) << sparse << " -> " << dense;
    EXPECT_LT(dense, sparse * 2.4) << sparse << " -> " << dense;

    // The meter's red threshold to -10 dB; the yellow one stays.
    ASSERT_NO_FATAL_FAILURE(chooseOption(2));
    dialog = waitDialog(meterTitle);
    ASSERT_NE(dialog.window, 0u) << "no dialog";
    ASSERT_NO_FATAL_FAILURE(retype(dialog, 0, "-10"));
    clickIn(dialog.window, dialog.okX, dialog.okY);
    ASSERT_TRUE(closed(meterTitle)) << "OK refused the values";

    // Cancelled: other values typed, then Escape.
    ASSERT_NO_FATAL_FAILURE(chooseOption(1));
    dialog = waitDialog(gridTitle);
    ASSERT_NE(dialog.window, 0u) << "no dialog";
    ASSERT_NO_FATAL_FAILURE(retype(dialog, 0, "50"));
    tap(XK_Escape);
    ASSERT_TRUE(closed(gridTitle));
    ASSERT_NO_FATAL_FAILURE(chooseOption(2));
    dialog = waitDialog(meterTitle);
    ASSERT_NE(dialog.window, 0u) << "no dialog";
    ASSERT_NO_FATAL_FAILURE(retype(dialog, 0, "-50"));
    tap(XK_Escape);
    ASSERT_TRUE(closed(meterTitle));
    // The places the dialogs left are painted again: the grid as OK left it.
    int after = 0;
    EXPECT_TRUE(waitFor([&] { return (after = gridPixels()) == dense; })) << dense << " -> " << after;

    kill(pid_, SIGTERM);
    ASSERT_EQ(waitForExit(), 0) << readFile(root_ / "stderr.txt");
    const std::string state = readFile(root_ / "data" / "tavrin2.ini");
    EXPECT_FLOAT_EQ(std::strtof(iniValue(state, "Edit", "GridStep").c_str(), nullptr), 100.0f) << state;
    EXPECT_FLOAT_EQ(std::strtof(iniValue(state, "Edit", "GridRange").c_str(), nullptr), 1000.0f) << state;
    EXPECT_EQ(iniValue(state, "Player", "LevelMeterThresholdRed"), "-10") << state;
    EXPECT_EQ(iniValue(state, "Player", "LevelMeterThresholdYellow"), "-20") << state;
    const std::string resumed = readFile(root_ / "data" / "resume.tvp2");
    EXPECT_EQ(iniValue(resumed, "scene.0", "display.grid.step"), "100.000000") << resumed;
}

} // namespace
