#include "window/WindowClient.h"

#include "core/Exception.h"
#include "core/TranslateService.h"

namespace Window {
namespace {

LRESULT subclassProcedure(WindowHandle* hwnd, uint32_t message, WPARAM wParam, LPARAM lParam, uintptr_t id,
                          uintptr_t) {
    auto* subclass = reinterpret_cast<Subclass*>(id);
    if (subclass->function && subclass->function(hwnd, message, wParam, lParam))
        return 0;
    return hwnd->defSubclassProc(message, wParam, lParam);
}

} // namespace

WindowClient::WindowClient(WindowHandle* host) : WindowMouse(host, &clientRect, 100) {}

std::string WindowClient::getWindowTitle() const {
    if (!Translate::isActive())
        return title;
    const Translate::TranslateService* translation = Translate::TranslateService::Get();
    return translation ? std::string(translation->translateText(std::string_view(title))) : title;
}

void WindowClient::procContextMenu(int32_t x, int32_t y) {
    if (contextMenu)
        contextMenu(*this, x, y);
}

HostDrawing::HostDrawing(WindowHandle* host, const char* place) {
    Media::RenderTargetWindow* window = host != nullptr ? host->renderTarget : nullptr;
    if (window == nullptr)
        throw System::Exception::fromMessage(place, "host window has no render target");
    attach(*window);
    brushList = &window->brushList;
    bitmapList = &window->bitmapList;
}

WindowControlRenderTarget::WindowControlRenderTarget(ControlContainer& container, int32_t x, int32_t y,
                                                     int32_t w, int32_t h)
    : WindowControl(container, x, y, w, h),
      HostDrawing(container.hostWindow, "Window::WindowControlRenderTarget::WindowControlRenderTarget") {}

WindowControlRenderTarget::WindowControlRenderTarget(WindowControl& parent, int32_t x, int32_t y, int32_t w,
                                                     int32_t h)
    : WindowControl(parent, x, y, w, h),
      HostDrawing(parent.hostWindow, "Window::WindowControlRenderTarget::WindowControlRenderTarget") {}

WindowClientRenderTarget::WindowClientRenderTarget(WindowHandle* host)
    : WindowClient(host), HostDrawing(host, "Window::WindowClientRenderTarget::WindowClientRenderTarget") {}

Subclass::~Subclass() {
    try {
        removeProc();
    } catch (const std::exception&) {
        // The window went first; nothing is left to detach.
    }
}

void Subclass::registerProc(WindowHandle* target, Function procedure) {
    if (target == nullptr || !target->setSubclass(subclassProcedure, reinterpret_cast<uintptr_t>(this), 0))
        throw System::Exception::fromMessage("Window::Subclass::registerProc", "SetWindowSubclass failed.");
    hwnd = target;
    function = std::move(procedure);
}

void Subclass::removeProc() {
    if (hwnd == nullptr)
        return;
    WindowHandle* target = hwnd;
    hwnd = nullptr;
    if (!target->removeSubclass(subclassProcedure, reinterpret_cast<uintptr_t>(this)))
        throw System::Exception::fromMessage("Window::Subclass::removeProc", "RemoveWindowSubclass failed.");
}

} // namespace Window
