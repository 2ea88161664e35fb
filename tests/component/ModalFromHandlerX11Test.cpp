// Dialogs opened from inside a window's own handlers, on a real X server (a private Xvfb, see
// tests/x11-run) and driven with XTest alone: a layer header's right-click menu and a key that the
// edit menu owns, pressed while the timeline has the keyboard. Each dialog takes typed keys and
// Return, which change the project; Escape leaves it as it was. The scene list's "+", which acts on
// its press, opens a dialog that takes keys and a click on its OK. A SIGTERM then writes
// resume.tvp2, which shows what each dialog did. The windows seen go to <test temp dir>/modal-x11/<step>.png.

#include "tests/window/TimelineX11Kit.h"

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace ::Test::X11Editor;

class ModalFromHandlerOnX11 : public TimelineX11Kit {
protected:
    ModalFromHandlerOnX11() : TimelineX11Kit("modal-x11") {}

    // The viewable top-level windows, as the box kit sees them.
    std::vector<uint64_t> shown() { return screen_.shownWindows(); }

    // The popup (override-redirect) opened at the root point, or 0.
    Window popupAt(int rootX, int rootY) {
        Window found = 0;
        waitFor([&] {
            for (const uint64_t window : shown()) {
                if (!attributes(window).override_redirect)
                    continue;
                int x = 0, y = 0;
                toRoot(window, 0, 0, x, y);
                if (std::abs(x - rootX) <= 4 && std::abs(y - rootY) <= 4)
                    found = window;
            }
            return found != 0;
        });
        return found;
    }

    // The rows of `menu` from its top edge: the span of the hover fill the pointer lights on the first
    // row, which every row before the first separator shares.
    bool firstRow(Window menu, int& top, int& height) {
        int rootX = 0, rootY = 0;
        toRoot(menu, 30, 8, rootX, rootY);
        pointTo(rootX, rootY);
        return waitFor([&] {
            const ::Test::BoxScreen::Image image = screen_.grab(menu);
            top = height = 0;
            for (int y = 0; y < image.height; ++y)
                if (image.at(30, y) == ::Test::BoxScreen::kButtonFills[1]) {
                    top = height == 0 ? y : top;
                    ++height;
                }
            return height > 4;
        });
    }

    // Right-clicks the window point and clicks row `row` (0 the first; all rows before it are plain
    // items) of the popup that opens there.
    void chooseFromContextMenu(int x, int y, int row, const std::string& step) {
        int rootX = 0, rootY = 0;
        toRoot(window_, x, y, rootX, rootY);
        pointTo(rootX, rootY);
        XTestFakeButtonEvent(display_, 3, True, CurrentTime);
        XTestFakeButtonEvent(display_, 3, False, CurrentTime);
        XFlush(display_);
        const Window menu = popupAt(rootX, rootY);
        ASSERT_NE(menu, 0u) << "no menu for " << step;
        grab(DefaultRootWindow(display_));
        savePng(step + "-menu");
        int top = 0, height = 0;
        ASSERT_TRUE(firstRow(menu, top, height)) << "no row lit in the menu for " << step;
        toRoot(menu, 30, top + row * height + height / 2, rootX, rootY);
        pointTo(rootX, rootY);
        press(true);
        press(false);
        ASSERT_TRUE(waitFor([&] { return attributes(menu).map_state != IsViewable; })) << step;
    }

    // The dialog that `open` brings up: a new window that is no popup, titled `caption`.
    uint64_t dialogOpenedBy(const std::function<void()>& open, const std::string& caption) {
        const std::vector<uint64_t> before = shown();
        open();
        if (::testing::Test::HasFatalFailure())
            return 0;
        uint64_t dialog = 0;
        waitFor([&] {
            for (const uint64_t window : shown())
                if (std::find(before.begin(), before.end(), window) == before.end() &&
                    !attributes(window).override_redirect && screen_.title(window) == caption)
                    dialog = window;
            return dialog != 0;
        });
        EXPECT_NE(dialog, 0u) << "no dialog " << caption;
        return dialog;
    }

    // The left end of the dialog's one field along the row at half its height: the first pixel, from the
    // left, of the blue line the focused field is framed with; -1 until it shows.
    static int fieldLeft(const ::Test::BoxScreen::Image& image, int y) {
        for (int x = 0; x < image.width; ++x) {
            const uint32_t rgb = image.at(x, y);
            const int r = static_cast<int>(rgb >> 16), b = static_cast<int>(rgb & 0xFF);
            if (b > r + 80)
                return x;
        }
        return -1;
    }

    // Whether the X server gives the window's keys to it, as the window manager (or, without one, the
    // program) leaves them once it shows.
    bool hasKeyboard(uint64_t window) {
        Window focused = 0;
        int revert = 0;
        XGetInputFocus(display_, &focused, &revert);
        return focused == window;
    }

    // A one-line dialog, which has no OK: once its field shows and the dialog has the keyboard, the
    // typed text goes into the field and Return or Escape answers; the dialog must close.
    void answer(uint64_t dialog, const std::string& typed, bool ok, const std::string& step) {
        ASSERT_NE(dialog, 0u);
        constexpr int kRow = 20;
        const bool drawn = waitFor([&] { return fieldLeft(screen_.grab(dialog), kRow) >= 0; });
        if (!drawn)
            screen_.grab(dialog).saveTestPng("modal-x11", step + "-no-field");
        ASSERT_TRUE(drawn) << screen_.colours(dialog);
        ASSERT_TRUE(waitFor([&] { return hasKeyboard(dialog); })) << step << ": the dialog has no keyboard";
        const ::Test::BoxScreen::Image before = screen_.grab(dialog);
        screen_.type(typed);
        // The typed text shows before the answer.
        ASSERT_TRUE(waitFor([&] { return screen_.grab(dialog).pixels != before.pixels; })) << step;
        screen_.grab(dialog).saveTestPng("modal-x11", step);
        screen_.key(ok ? XK_Return : XK_Escape);
        ASSERT_TRUE(screen_.waitGone(dialog, ::Test::scaledBound(30s))) << step << ": the dialog stays";
    }

    // The resume copy after a SIGTERM.
    std::string resumeCopy() {
        kill(pid_, SIGTERM);
        EXPECT_EQ(waitForExit(), 0) << readFile(root_ / "stderr.txt");
        return readFile(root_ / "data" / "resume.tvp2");
    }
};

TEST_F(ModalFromHandlerOnX11, DialogsFromContextMenusAndKeysTakeTypedTextAndClicks) {
    fs::create_directories(root_ / "project");
    const fs::path file = root_ / "project" / "film.tvp2";
    fs::copy_file(fs::path(TAVRIN2_TEST_DAMAGED_DIR) / "good.tvp2", file);
    openTimeline(file, "[Edit]\r\nEditResume=1\r\n");
    if (HasFatalFailure())
        return;
    const int header = border_ + kHeaderWidth / 2;
    const auto rowY = [&](int layer) { return areaTop_ + layer * kLayerHeight + kLayerHeight / 2; };

    // The layer header's menu: "レイヤー名を変更" is its fourth row.
    struct Rename {
        const char* step;
        int layer;
        const char* typed;
        bool ok;
    };
    for (const Rename& rename :
         {Rename{"layer-ok", 1, "abc", true}, Rename{"layer-escape", 2, "zzz", false}}) {
        SCOPED_TRACE(rename.step);
        const uint64_t dialog = dialogOpenedBy(
            [&] { chooseFromContextMenu(header, rowY(rename.layer), 3, rename.step); }, "レイヤー名を変更");
        ASSERT_NO_FATAL_FAILURE(answer(dialog, rename.typed, rename.ok, rename.step));
    }

    // The object on layer 0 at frames 0 to 29 (a pixel a frame): a click focuses it, and F2, the edit
    // menu's key, renames it.
    int rootX = 0, rootY = 0;
    toRoot(window_, xOf(15, 0, 10000), barY(0), rootX, rootY);
    pointTo(rootX, rootY);
    press(true);
    press(false);
    // A click gives the window the keyboard where a window manager runs; without one, the test does.
    screen_.focus(window_);
    // The click has come once the bar shows the focus outline, and the key goes to the main window.
    ASSERT_TRUE(waitFor([&] {
        grab();
        for (int x = xOf(0, 0, 10000); x < xOf(30, 0, 10000); ++x)
            for (int y = barY(0) - kSection; y < barY(0) + kSection; ++y)
                if (at(x, y) == kObjectVideoSelect)
                    return hasKeyboard(window_);
        return false;
    })) << "the object was not focused";
    const uint64_t dialog = dialogOpenedBy([&] { screen_.key(XK_F2); }, "オブジェクト名を変更");
    ASSERT_NO_FATAL_FAILURE(answer(dialog, "key", true, "object-key"));

    const std::string resumed = resumeCopy();
    EXPECT_NE(resumed.find("layer=1\r\nname=背景abc\r\n"), std::string::npos) << resumed;
    EXPECT_EQ(resumed.find("zzz"), std::string::npos);
    // The object's own lines, up to its first effect.
    const std::size_t object = resumed.find("[0]\r\nlayer=0\r\n");
    ASSERT_NE(object, std::string::npos) << resumed;
    const std::string lines = resumed.substr(object, resumed.find("[0.0]", object) - object);
    EXPECT_NE(lines.find("\r\nframe=0,29\r\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("\r\nname=key\r\n"), std::string::npos) << lines;
}

// The scene list's "+" acts on its press: the scene dialog it opens takes typed keys and a click on
// OK, which makes a scene; a second press answered with Escape makes none.
TEST_F(ModalFromHandlerOnX11, TheSceneDialogOfTheSceneListsButtonTakesKeysAndItsOk) {
    fs::create_directories(root_ / "project");
    const fs::path file = root_ / "project" / "film.tvp2";
    fs::copy_file(fs::path(TAVRIN2_TEST_DAMAGED_DIR) / "good.tvp2", file);
    // The timeline on the left, the scene list docked on the right.
    openWithState(
        file, "[Logger]\r\nFileLogLevel=1\r\n[Edit]\r\nEditResume=1\r\n"
              "[Window]\r\nx=0\r\ny=0\r\nw=1280\r\nh=720\r\nzoom=0\r\n"
              "[Window.edit]\r\nleft=0\r\ntop=0\r\nright=0.75\r\nbottom=1\r\n"
              "[Window.scene.list]\r\nleft=0.75\r\ntop=0\r\nright=1\r\nbottom=1\r\narea=1\r\nhide=0\r\n"
              "[Window.preview]\r\nhide=1\r\n[Window.setting]\r\nhide=1\r\n[Window.object.list]\r\nhide=1\r\n"
              "[Window.explorer:1]\r\nhide=1\r\n");
    if (HasFatalFailure())
        return;
    // The list's title strip: the first row, below the menu bar, in the title header's fill at a
    // point clear of the title text; the strip's right end is the list's.
    constexpr uint32_t kTitleHeader = 0x26282c;
    int top = -1, right = -1;
    ASSERT_TRUE(waitFor([&] {
        grab();
        top = right = -1;
        for (int y = 0; y < height_ / 2 && top < 0; ++y)
            if (at(width_ - 100, y) == kTitleHeader)
                top = y;
        for (int x = width_ - 1; top >= 0 && x > width_ - 100 && right < 0; --x)
            if (at(x, top + 1) == kTitleHeader)
                right = x;
        return top >= 0 && right >= 0;
    })) << "no scene list";
    savePng("scene-list");
    // Its buttons, right to left: close, "-", "+", each a header's height minus 4 wide, 24 apart.
    const int plusX = right + 1 - 72 + 10, plusY = top + 12;

    const auto scenes = [](const std::string& text) {
        std::size_t count = 0;
        for (std::size_t at = text.find("[scene."); at != std::string::npos;
             at = text.find("[scene.", at + 1))
            ++count;
        return count;
    };
    for (const bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "ok" : "escape");
        const uint64_t dialog = dialogOpenedBy(
            [&] {
                int rootX = 0, rootY = 0;
                toRoot(window_, plusX, plusY, rootX, rootY);
                pointTo(rootX, rootY);
                press(true);
                press(false);
            },
            "シーンを作成");
        ASSERT_NE(dialog, 0u);
        // Its OK below the rows; the name row, first, has the keyboard.
        const ::Test::BoxScreen::ButtonRow row = screen_.waitForButtons(dialog, 1, ::Test::scaledBound(30s));
        ASSERT_EQ(row.spans.size(), 1u) << screen_.colours(dialog);
        ASSERT_TRUE(waitFor([&] { return hasKeyboard(dialog); })) << "the dialog has no keyboard";
        const ::Test::BoxScreen::Image before = screen_.grab(dialog);
        screen_.type("xyz");
        ASSERT_TRUE(waitFor([&] { return screen_.grab(dialog).pixels != before.pixels; }));
        screen_.grab(dialog).saveTestPng("modal-x11", ok ? "scene-ok" : "scene-escape");
        if (ok)
            screen_.click(dialog, row.centre(0), row.y - 2);
        else
            screen_.key(XK_Escape);
        ASSERT_TRUE(screen_.waitGone(dialog, ::Test::scaledBound(30s)));
    }
    const std::string resumed = resumeCopy();
    EXPECT_EQ(scenes(resumed), 3u) << resumed;
    const std::size_t made = resumed.find("xyz\r\n");
    ASSERT_NE(made, std::string::npos) << resumed;
    EXPECT_EQ(resumed.find("xyz", made + 3), std::string::npos);
    // A scene's name, the typed text after the default one.
    const std::size_t line = resumed.rfind("\r\n", made) + 2;
    EXPECT_EQ(resumed.compare(line, 5, "name="), 0) << resumed.substr(line, made - line + 3);
}

} // namespace
