/*
 * Creates the hidden window first, then gives the drawing a target of the same 1 x 1 size and a
 * presenter that carries its dirty rectangles to that window.
 */
#include "window/popup/PopupDrawing.h"

#include "window/WindowService.h"

namespace Window {

PopupDrawing::PopupDrawing(WindowProcedure procedure, const char* title, uint32_t kind) {
    window = std::make_unique<WindowHandle>(procedure, title, 0, 0, 1, 1,
                                            Platform::WindowHidden | Platform::WindowBorderless |
                                                Platform::WindowSkipTaskbar | kind);
    if (WindowService* service = WindowService::Get())
        if (WindowHandle* main = service->getWindowHandle(); main != nullptr && !main->isDestroyed())
            window->native().setOwner(&main->native());
    drawing.createRenderTarget(1, 1);
    drawing.presenter = [this](std::span<const Media::DirtyRect> rects) {
        // The native window can be destroyed before this object, and a present after that is
        // dropped.
        if (!window->isDestroyed())
            window->native().present(*drawing.target, rects);
    };
    window->renderTarget = &drawing;
}

} // namespace Window
