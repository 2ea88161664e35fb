#pragma once

// A test control that shows what the input router hands it: the pointer over it (hover), a press, a
// drag (a marker follows the pointer), wheel turns and keys, a context menu, and files dragged in from
// other programs (taken, but only shown). It takes the keyboard focus when pressed.
//
// Main thread only.

#include "window/WindowClient.h"

#include <string>

namespace Window {

class DemoControl final : public WindowControlRenderTarget {
public:
    DemoControl(ControlContainer& container, int32_t x, int32_t y, int32_t w, int32_t h);

    void procPaint() override;
    void procMouseEnter() override;
    void procMouseLeave() override;
    void procMouseMove(int32_t x, int32_t y) override;
    void procLButtonDown(int32_t x, int32_t y) override;
    void procLButtonUp(int32_t x, int32_t y) override;
    void procMouseDrag(int32_t dx, int32_t dy) override;
    void procDragCancel() override;
    void procMouseWheel(int32_t x, int32_t y, int32_t delta) override;
    bool procKeyDown(int32_t virtualKey) override;
    bool procChar(char32_t c) override;
    void procKillFocus(WindowMouse* next) override;
    // A small popup menu of the demo's own commands.
    void procContextMenu(int32_t x, int32_t y) override;
    bool procDragOver(int32_t x, int32_t y, DropRecord& record) override;
    bool procDrop(int32_t x, int32_t y, DropRecord& record) override;
    void procDragLeave() override;

    // What it shows, for the eye and for tests.
    const std::string& stateText() const { return text_; }
    int32_t markerX() const { return markerX_; }
    int32_t markerY() const { return markerY_; }
    int32_t wheelTotal() const { return wheel_; }

private:
    void show(std::string text);

    std::string text_ = "hover, press, drag, wheel, keys";
    int32_t markerX_ = 0;
    int32_t markerY_ = 0;
    int32_t pressX_ = 0;
    int32_t pressY_ = 0;
    int32_t wheel_ = 0;
    bool dropped_ = false;
};

} // namespace Window
