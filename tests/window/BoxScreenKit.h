#pragma once

// The program's top-level windows on a private X server seen as a person sees them, on a connection of
// its own (any one thread may use it, also while the program's main thread sits in a box's loop):
// which windows are shown, their pixels, the buttons a box draws, and XTest clicks and keys.
//
// Plain types only: Xlib's global `Window` cannot live in a source that sees the window layer's
// namespace.

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Test::BoxScreen {

// A window's pixels, 0xRRGGBB, row by row.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    // 0xFFFFFFFF outside.
    uint32_t at(int x, int y) const;
    // How many pixels have the colour.
    int count(uint32_t rgb) const;
    // How many whole rows at the top, and at the bottom, show only the colour of the top-left pixel
    // (a dialog's margin).
    int plainRowsAtTop() const;
    int plainRowsAtBottom() const;
    // Written for a person to look at; false when it could not be.
    bool savePng(const std::string& path) const;
    // The same as <test temp dir>/<folder>/<name>.png.
    bool saveTestPng(const std::string& folder, const std::string& name) const;
};

// The buttons of a box, left to right: the lowest row crossing all of them and each one's span.
struct ButtonRow {
    int y = -1;
    std::vector<std::pair<int, int>> spans;
    int centre(std::size_t index) const { return (spans[index].first + spans[index].second) / 2; }
};

// The fills a box's buttons are drawn in: the style's "ButtonBody", "ButtonBodyHover" (under the
// pointer) and "ButtonBodyPress" (held); nothing else in a box has them.
inline constexpr uint32_t kButtonFills[] = {0x32343a, 0x3c3f46, 0x2a5d9f};

class Screen {
public:
    Screen();
    ~Screen();
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    bool connected() const { return display_ != nullptr; }

    // The viewable top-level windows: under a window manager the client windows inside its frames.
    std::vector<uint64_t> shownWindows();
    // A viewable top-level window besides those of `before`, or 0 after `timeout`.
    uint64_t waitForNew(const std::vector<uint64_t>& before, std::chrono::milliseconds timeout);
    // A viewable top-level window besides those of `before` once it shows `count` buttons in a row (a
    // box), with that row; 0 after `timeout`. Windows that come and go on the way are passed over.
    uint64_t waitForNewBox(const std::vector<uint64_t>& before, std::size_t count, ButtonRow& row,
                           std::chrono::milliseconds timeout);
    // A viewable top-level window transient for `owner`, or 0 after `timeout`.
    uint64_t waitForOwned(uint64_t owner, std::chrono::milliseconds timeout);
    bool waitGone(uint64_t window, std::chrono::milliseconds timeout);

    Image grab(uint64_t window);
    // `count` buttons standing in one row at the bottom of the window, once all are drawn; no spans
    // after `timeout`.
    ButtonRow waitForButtons(uint64_t window, std::size_t count, std::chrono::milliseconds timeout);
    // A text of the colours the window shows and how often, for a failure's message.
    std::string colours(uint64_t window);

    // XTest: the pointer to the window's point, pressed and released there.
    void click(uint64_t window, int x, int y);
    // A double click there: two clicks one after another.
    void doubleClick(uint64_t window, int x, int y);
    // XTest: the key of an X keysym pressed and released.
    void key(unsigned long keysym);
    // Printable ASCII typed key by key (shifted where the keyboard map asks).
    void type(const std::string& text);
    // Gives the window the keyboard, as a window manager does for a new dialog.
    void focus(uint64_t window);
    // A window of another program (this connection's) shown at that place above the others; gone with
    // destroyWindow.
    uint64_t makeWindow(int x, int y, int width, int height);
    void destroyWindow(uint64_t window);
    // The window `window` is transient for (WM_TRANSIENT_FOR); 0 when none.
    uint64_t transientFor(uint64_t window);
    // The window's title (_NET_WM_NAME, else WM_NAME) as stored.
    std::string title(uint64_t window);
    // The window's place on the screen.
    void origin(uint64_t window, int& x, int& y);
    // Returns once the program owning `window` has handled the input sent so far and run the work it
    // posted (it answers marks when TAVRIN2_TEST_MARKS is set, see X11SettleKit.h); false after the
    // guard's time.
    bool settle(uint64_t window);

private:
    void* display_ = nullptr;
    uint64_t settleProbe_ = 0;
    bool managerAnswers_ = true;
    long marks_ = 0;
};

} // namespace Test::BoxScreen
