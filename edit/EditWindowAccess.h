#pragma once

// What selection, focus and the object menus need of the window layer, which sits beside the edit
// side rather than below it: the mouse service's click state and key-release watcher, the popup menu's
// item insertion, and the timeline's redraw of its frame range. The window layer installs them; until
// then clicks act as plain clicks without Ctrl, menus are not filled by anyone, and nothing redraws.
//
// Threads: main thread only.

#include <cstdint>
#include <functional>
#include <string_view>

namespace Window {
class WindowMouse;
} // namespace Window

namespace Edit {

// The window mouse service as the selection sees it.
class ClickInputAccess {
public:
    // Key codes of the watcher.
    static constexpr std::int32_t kControlKey = 0x11;
    static constexpr std::int32_t kFocusLoss = 0x10000;

    virtual ~ClickInputAccess() = default;
    virtual bool isControlDown() = 0;
    // The press being handled is the second of a double click.
    virtual bool isDoubleClick() = 0;
    // The pointer moved while the button was down.
    virtual bool isDragMoved() = 0;
    // Some control holds the keyboard focus.
    virtual bool hasKeyboardFocus() = 0;
    // The key the release watcher waits for, or 0 without a watcher.
    virtual std::int32_t getWatchedKey() = 0;
    // `control` is told (its key-release operation) when `key` goes up or, for kFocusLoss, the
    // keyboard focus moves.
    virtual void setKeyWatcher(Window::WindowMouse* control, std::int32_t key) = 0;
};

// A popup menu being filled.
class EditMenuAccess {
public:
    virtual ~EditMenuAccess() = default;
    // Appends an item that runs `action` when chosen; a disabled item is shown greyed.
    virtual void insertItem(std::string_view label, std::function<void()> action, bool enabled) = 0;
    // Appends a separator line.
    virtual void insertSeparator() {}
};

// The timeline window.
class TimelineAccess {
public:
    virtual ~TimelineAccess() = default;
    // Redraws the frame-range band after the range changed.
    virtual void redrawSelectRange() = 0;
    // What general plug-ins ask of the timeline; a timeline without them does nothing and answers
    // false. The first shown layer and frame, each clamped to its scroll range.
    virtual void setDisplayLayerFrame(std::int32_t /*layer*/, std::int32_t /*frame*/) {}
    // The frame selection; -1 stands for an open end.
    virtual void setSelectRange(std::int32_t /*start*/, std::int32_t /*end*/) {}
    // The layer and frame under the last mouse position known to the timeline, each at least 0 (left as
    // they are while it knows none); true inside its object area.
    virtual bool getMouseLayerFrame(std::int32_t& /*layer*/, std::int32_t& /*frame*/) { return false; }
    // The same for a screen position.
    virtual bool posToLayerFrame(std::int32_t /*x*/, std::int32_t /*y*/, std::int32_t& /*layer*/,
                                 std::int32_t& /*frame*/) {
        return false;
    }
};

// Install (null removes); the caller keeps them alive while installed.
void setClickInputAccess(ClickInputAccess* input);
ClickInputAccess* getClickInputAccess();
void setTimelineAccess(TimelineAccess* timeline);
TimelineAccess* getTimelineAccess();

} // namespace Edit
