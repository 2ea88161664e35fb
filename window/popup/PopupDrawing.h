#pragma once

// A borderless popup window above the main window that never takes the keyboard, with drawing of its
// own: the shared tooltip and the drop-down list. The window starts hidden at 1 x 1.
//
// Main thread only; needs the drawing services and SDL video.

#include "media/draw/RenderTargetWindow.h"
#include "window/WindowHandle.h"

#include <memory>

namespace Window {

class PopupDrawing {
public:
    // `kind` is Platform::WindowTooltip or Platform::WindowPopupMenu. Throws the desktop window's
    // failure.
    PopupDrawing(WindowProcedure procedure, const char* title, uint32_t kind);
    PopupDrawing(const PopupDrawing&) = delete;
    PopupDrawing& operator=(const PopupDrawing&) = delete;

    std::unique_ptr<WindowHandle> window;
    Media::RenderTargetWindow drawing;
};

} // namespace Window
