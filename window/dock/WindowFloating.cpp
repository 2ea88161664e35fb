/*
 * Runs the top-level window around a floating tool window. createWindow() makes it hidden, fills
 * the system menu, and then attaches the message hook, the fitted place and the render target in
 * that order. After that the message procedure keeps the owner's saved geometry current, resizes
 * the target, hands paints to the owner and runs menu commands by their id.
 */
#include "window/dock/WindowFloating.h"

#include "window/WindowClient.h"
#include "window/WindowService.h"
#include "window/popup/PopupMenuWindow.h"

#include <algorithm>

namespace Window {

WindowFloating::WindowFloating(WindowClient& client) : owner(client) {}

WindowFloating::~WindowFloating() {
    if (!hwnd)
        return;
    // The main window takes the activation first, so that the desktop does not pass it elsewhere.
    if (WindowService* service = WindowService::Get())
        if (WindowHandle* main = service->getWindowHandle(); main != nullptr && !main->isDestroyed())
            main->native().raise();
    // The handle lets go of this target before it is destroyed, so that its teardown cannot reach
    // back into it.
    hwnd->renderTarget = nullptr;
    hwnd.reset();
}

void WindowFloating::createWindow() {
    const DockParameters& layout = owner.layout;
    uint32_t style = Platform::WindowResizable | Platform::WindowHidden | Platform::WindowSkipTaskbar;
    if (owner.flags == WindowClient::FloatWithoutCaption)
        style |= Platform::WindowBorderless;
    // A window never placed yet ("w" and "h" 0) starts at the smallest size.
    hwnd = std::make_unique<WindowHandle>(managerProcedure, owner.getWindowTitle(), layout.x, layout.y,
                                          std::max(layout.w, kMinimumSize), std::max(layout.h, kMinimumSize),
                                          style);
    // Without a living main window the floating window is still made, only with no owner.
    if (WindowService* service = WindowService::Get())
        if (WindowHandle* main = service->getWindowHandle(); main != nullptr && !main->isDestroyed())
            hwnd->native().setOwner(&main->native());

    MenuItem dock;
    dock.text = translateMenuLabel("ウィンドウを統合");
    dock.id = registerSystemCommand([this] { owner.setFloating(false); });
    systemMenu.insert(0, std::move(dock));
    MenuItem separator;
    separator.kind = MenuItem::Kind::Separator;
    systemMenu.insert(1, std::move(separator));

    hwnd->userData = this;
    // After the user data: the fitted place reaches the tool window's keys.
    fitWindowIntoScreen(*hwnd);
    // Read after the fitting, which may have changed the size. Storing it lets WM_SIZE skip a
    // report of the same size.
    const Platform::WindowSize size = hwnd->native().size();
    clientWidth = size.width;
    clientHeight = size.height;
    createRenderTarget(size.width, size.height);
    presenter = [this](std::span<const Media::DirtyRect> rects) {
        // Drawing can finish while the window is hidden or already destroyed; nothing is presented
        // then.
        if (hwnd && !hwnd->isDestroyed() && hwnd->native().isVisible())
            hwnd->native().present(*target, rects);
    };
    hwnd->renderTarget = this;
}

int32_t WindowFloating::registerSystemCommand(std::function<void()> callback) {
    // Ids follow the number of commands: 50000, then 50001. This relies on commands never being
    // erased, as a repeated id would make emplace() keep the old callback.
    const int32_t id = kFirstSystemCommand + static_cast<int32_t>(systemCommands.size());
    systemCommands.emplace(id, std::move(callback));
    return id;
}

void WindowFloating::showSystemMenu(POINT at) {
    const int32_t chosen = trackPopupMenu(systemMenu, at);
    // 0 means that nothing was chosen. The handle is tested after the menu closes, just before it
    // is used.
    if (chosen != 0 && hwnd && !hwnd->isDestroyed())
        hwnd->send(WM_SYSCOMMAND, static_cast<WPARAM>(chosen), 0);
}

LRESULT WindowFloating::procWindowMessage(WindowHandle* window, uint32_t message, WPARAM wParam,
                                          LPARAM lParam) {
    switch (message) {
    case WM_SIZE: {
        // The low word is the width and the high word the height: 0x01E00280 is 640 x 480.
        const int32_t width = static_cast<uint16_t>(lParam & 0xFFFF);
        const int32_t height = static_cast<uint16_t>((lParam >> 16) & 0xFFFF);
        // Minimising and empty sizes keep the old target, and an unchanged size does not rebuild
        // it.
        if (wParam != SIZE_MINIMIZED && width > 0 && height > 0 &&
            (width != clientWidth || height != clientHeight)) {
            clientWidth = width;
            clientHeight = height;
            resizeRenderTarget(width, height);
            if (!owner.isHidden())
                owner.updateClientRect(true);
        }
        return 0;
    }
    case WM_PAINT:
        if (!owner.isHidden())
            owner.procPaint();
        return 0;
    case WM_CLOSE:
        // Closing goes through the service's toggle and skips the default handling, so the window
        // is not destroyed by this message itself.
        if (WindowService* service = WindowService::Get())
            service->toggleClientWindow(owner);
        return 0;
    case WM_WINDOWPOSCHANGED: {
        const auto* position = reinterpret_cast<const WINDOWPOS*>(lParam);
        DockParameters& layout = owner.layout;
        // While maximized only the zoom is recorded, so x, y, w and h keep the last normal place
        // to return to. Minimizing records nothing.
        if (window->native().isMaximized()) {
            layout.zoom = 1;
        } else if (position != nullptr && !window->native().isMinimized()) {
            // A window not shown yet (fitted into the screen) keeps the state it is to show in.
            if (window->native().isVisible())
                layout.zoom = 0;
            // The position is stored only when the message says it moved, and likewise the size
            // below; otherwise the saved values stand.
            if (!(position->flags & SWP_NOMOVE)) {
                layout.x = position->x;
                layout.y = position->y;
            }
            if (!(position->flags & SWP_NOSIZE)) {
                layout.w = position->cx;
                layout.h = position->cy;
            }
        }
        return defaultProcedure(window, message, wParam, lParam);
    }
    case WM_SYSCOMMAND: {
        auto found = systemCommands.find(static_cast<int32_t>(wParam));
        // Commands not registered here, such as the system's own move or minimize, get the default
        // handling.
        if (found == systemCommands.end())
            return defaultProcedure(window, message, wParam, lParam);
        // A copy: docking again makes the tool window anew, after this message.
        std::function<void()> callback = found->second;
        callback();
        return 0;
    }
    default:
        return defaultProcedure(window, message, wParam, lParam);
    }
}

} // namespace Window
