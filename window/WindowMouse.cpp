/*
 * Ties a target's life to its place in the router's list, feeds composed text through procChar and
 * re-arms hover tracking on request.
 */
#include "window/WindowMouse.h"

#include "window/WindowMouseService.h"

namespace Window {

WindowMouse::WindowMouse(WindowHandle* host, Rect* hitRect, int32_t depth)
    : hitRect(hitRect), depth(depth), hostWindow(host) {
    if (WindowMouseService* service = WindowMouseService::Get())
        service->addMouse(this);
}

WindowMouse::~WindowMouse() {
    // Null when no router existed at construction or when the router was destroyed first.
    if (router != nullptr)
        router->removeMouse(this);
}

bool WindowMouse::procImeString(const std::u32string& text) {
    bool result = false;
    for (char32_t c : text)
        result = procChar(c);
    return result;
}

void WindowMouse::trackMouseLeave() {
    if (router != nullptr && router->hoverTarget == this)
        router->trackHover();
}

} // namespace Window
