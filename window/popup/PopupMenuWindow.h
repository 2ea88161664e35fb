#pragma once

// The open menu on the desktop: each open level is a borderless popup-menu window placed inside the
// work area (PopupPlacement.h), drawn in the "Control" font, and the loop that runs while the menu is
// open. A level taller than the work area shows arrow strips at its ends: the pointer resting on one,
// the wheel, or a key moving the hot item scrolls the rows.
//
// The owner keeps the keyboard: keys never reach the popups' windows, the loop reads them itself
// (arrows, Enter, Escape, mnemonics). The pointer is captured for the owner, so every pointer event
// arrives there and is hit-tested against the levels by its screen point. A click outside, Escape on
// the top level, or the focus leaving the program's windows closes the menu. While the loop runs the router's
// dispatch flag stays set, so that no control of the program's windows takes the input.
//
// Main thread only; needs the main loop and the resource service's text formats.

#include "window/popup/Menu.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace Platform {
struct InputEvent;
}

namespace Window {

class WindowHandle;

class PopupMenuWindow {
public:
    // A menu that opens at `at` (screen pixels) for `owner`. Without room below, its bottom goes to
    // `flipTop` (by default at.y, as at the pointer) when it fits above, else it moves up.
    PopupMenuWindow(MenuHandle& menu, POINT at, WindowHandle* owner, std::optional<int32_t> flipTop = {});
    ~PopupMenuWindow();
    PopupMenuWindow(const PopupMenuWindow&) = delete;
    PopupMenuWindow& operator=(const PopupMenuWindow&) = delete;

    // Runs until a choice (the command id) or a close (0).
    int32_t track();

    // The menu bar's part: a pointer move outside every level (screen point) may end the loop to
    // switch top menus (true); Left or Right on the top level asks the same with -1 or +1.
    std::function<bool(POINT)> outsideMove;
    std::function<bool(int32_t)> switchMenu;

    // Handles one desktop event as the loop does; false once the menu is closed.
    bool handle(const Platform::InputEvent& event);
    bool closed() const { return done_; }
    int32_t chosen() const { return chosen_; }
    // The open levels' windows, top level first.
    std::vector<WindowHandle*> windows() const;
    // The row height of an item (the "Control" font's line height plus padding).
    static int32_t itemHeight();

private:
    class Level;
    void openLevel(MenuHandle& menu, POINT at, int32_t parentRow, int32_t leftEdge, int32_t topEdge);
    void closeFrom(std::size_t level);
    // Scrolls a level that is taller than the screen; its deeper levels close when it moved.
    void scrollLevel(std::size_t level, int32_t pixels);
    // One step of the scroll the pointer resting on an arrow strip asks for.
    void scrollTick();
    void keyDown(int32_t key);
    void moveHot(int32_t step);
    void activate(std::size_t level, int32_t row, bool byKey);
    void finish(int32_t id);
    bool ownerAlive() const;
    // Closes every level; the owner gets back the keyboard focus a level took from it.
    void closeAll();
    // The level and row under a screen point; level -1 when outside all.
    std::pair<int32_t, int32_t> hit(POINT pt) const;

    WindowHandle* owner_;
    std::vector<std::unique_ptr<Level>> levels_;
    bool done_ = false;
    int32_t chosen_ = 0;
    POINT openedAt_;
    bool armed_ = false;        // a release chooses only after the pointer moved or pressed inside
    POINT restingAt_;           // the pointer when the menu opened
    bool pointerMoved_ = false; // since then
    bool ownerHadFocus_ = false;
    // The level whose arrow strip the pointer rests on (-1: none), and its direction.
    int32_t scrolling_ = -1;
    int32_t scrollDirection_ = 0;
};

// PopupMenu's desktop side: opens at `at` for the router's main window and runs the loop.
int32_t trackPopupMenu(MenuHandle& menu, POINT at);

} // namespace Window
