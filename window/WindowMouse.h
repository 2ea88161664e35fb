#pragma once

// An input target: a rectangle inside a top-level window that the input router (WindowMouseService)
// hit-tests and hands mouse, key, input-method, drop and colour-pick events to. Targets join the
// router when made and leave it when destroyed; the router then holds no reference to them.
//
// Main thread only.

#include "window/WindowMessage.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Window {

class WindowMouseService;

// The router's input-method state: whether an input context is associated with a window (a text
// field's composition goes there), which window, and the composition font last set.
struct ImeState {
    bool associated = false;
    WindowHandle* window = nullptr;
    int32_t fontHeight = 0;
    std::string fontFace;
};

struct Rect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    // Left and top inside, right and bottom outside.
    bool contains(int32_t px, int32_t py) const {
        return px >= x && py >= y && px < x + width && py < y + height;
    }
};

// What a file drag brings: the file names, the screen point and whether a target took it.
struct DropRecord {
    std::vector<std::string> files;
    POINT point;
    bool accepted = false;
};

class WindowMouse {
public:
    // Joins the router (when one exists) with the target's rectangle in `host`'s client pixels.
    WindowMouse(WindowHandle* host, Rect* hitRect, int32_t depth);
    // Targets are removed through this base: the router must drop every reference.
    virtual ~WindowMouse();
    WindowMouse(const WindowMouse&) = delete;
    WindowMouse& operator=(const WindowMouse&) = delete;

    virtual void procMouseMove(int32_t, int32_t) {}
    virtual void procMouseDrag(int32_t, int32_t) {}
    virtual void procDragStop() {}
    virtual bool procDragKey(int32_t) { return false; }
    virtual void procKeyRelease() {}
    virtual void procLButtonDown(int32_t, int32_t) {}
    virtual void procLButtonUp(int32_t, int32_t) {}
    virtual void procRButtonDown(int32_t, int32_t) {}
    virtual void procRButtonUp(int32_t, int32_t) {}
    virtual void procMButtonDown(int32_t, int32_t) {}
    virtual void procMButtonUp(int32_t, int32_t) {}
    virtual void procMouseEnter() {}
    virtual void procMouseLeave() {}
    virtual void procDragCancel() {}
    virtual void procMouseWheel(int32_t, int32_t, int32_t) {}
    virtual bool canMouseWheel() { return true; }
    virtual bool procKeyDown(int32_t) { return false; }
    virtual bool procChar(char32_t) { return false; }
    // Each character in order through procChar; the last result.
    virtual bool procImeString(const std::u32string& text);
    virtual void procKillFocus(WindowMouse*) {}
    virtual void procContextMenu(int32_t, int32_t) {}
    virtual bool procFocusIme(ImeState&) { return false; }
    virtual bool procDragOver(int32_t, int32_t, DropRecord&) { return false; }
    virtual bool procDrop(int32_t, int32_t, DropRecord&) { return false; }
    virtual void procDragLeave() {}
    // Red, green and blue; null when the pick was cancelled.
    virtual void procPickColor(const std::array<uint8_t, 3>*) {}
    virtual void procMouseHover() {}

    // Re-arms leave and hover tracking when this target is the router's hover target.
    void trackMouseLeave();

    bool pressed = false;
    bool hovered = false;
    bool focused = false;
    bool enabled = true;
    bool visible = true;
    bool takesContextMenu = false;
    bool takesRightButton = false;
    bool takesMiddleButton = false;
    bool takesWheel = false;
    bool takesDrops = false;
    // While focused, keys pressed with Alt reach it too instead of the shortcuts (a key-capturing field).
    bool takesSystemKeys = false;
    // How long the pointer rests on this target before procMouseHover, in ms; 0: the router's default.
    uint32_t hoverTime = 0;
    WindowMouseService* router = nullptr;
    Rect* hitRect = nullptr;
    int32_t depth = 0;
    WindowHandle* hostWindow = nullptr;
};

} // namespace Window
