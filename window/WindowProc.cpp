/*
 * Answers the messages of the program's windows in layers: managerProcedure applies the input lock
 * and the open list box, then offers the message to the router hook and last to the window object.
 * An object such as WindowService hands what it has no use for to defaultProcedure, which in turn
 * falls back on DefWindowProc. The locks and hooks are static state read afresh for each message,
 * so a change made by one handler already holds for the next message.
 */
#include "window/WindowProc.h"

#include "core/thread/MainThread.h"
#include "platform/XdndBridge.h"
#include "window/DropTarget.h"
#include "window/ModalLock.h"
#include "window/WindowHandle.h"
#include "window/WindowService.h"

namespace Window {
namespace {

constexpr int32_t kMainMinimumSize = 256;
constexpr int32_t kOtherMinimumSize = 128;

bool inRange(uint32_t message, uint32_t first, uint32_t last) {
    return message >= first && message <= last;
}

// What the export lock drops when its hook leaves the message.
bool lockedMessage(uint32_t message) {
    return message == WM_CLOSE || message == WM_COMMAND || inRange(message, WM_KEYFIRST, WM_KEYLAST) ||
           inRange(message, WM_MOUSEFIRST, WM_MOUSELAST) || inRange(message, WM_DRAGOVER, WM_DRAGLEAVE);
}

// Without a service any window counts as the main one, so the larger minimum size applies and a
// WM_DESTROY handled here requests the program's quit.
bool isMainWindow(const WindowHandle* hwnd) {
    WindowService* service = WindowService::Get();
    return service == nullptr || service->getWindowHandle() == hwnd;
}

} // namespace

LRESULT managerProcedure(WindowHandle* hwnd, uint32_t message, WPARAM wParam, LPARAM lParam) {
    if (hwnd->userData == nullptr)
        return defaultProcedure(hwnd, message, wParam, lParam);
    // The program's own modal box (the export's cancel question, an error box) answers its user: the
    // lock is for the windows below it, which the box's modal lock disables meanwhile.
    if (!InputLock::inputEnabled && hwnd != ModalLock::innermostWindow()) {
        if (InputLock::messageHook && InputLock::messageHook(hwnd, message, wParam, lParam))
            return 0;
        // Messages outside this set, such as WM_PAINT and WM_SIZE, still go on to the router and
        // the window, so windows keep drawing and laying out while input is locked.
        if (lockedMessage(message))
            return 0;
    }
    if (ListBoxLock::open) {
        if (message == WM_LBUTTONDOWN) {
            if (ListBoxLock::close)
                ListBoxLock::close();
            return DefWindowProc(hwnd, message, wParam, lParam);
        }
        if (message == WM_RBUTTONDOWN || message == WM_CONTEXTMENU)
            return DefWindowProc(hwnd, message, wParam, lParam);
        if (message == WM_KEYDOWN && ListBoxLock::key && ListBoxLock::key(static_cast<int32_t>(wParam)))
            return 0;
        // The focus loss is not taken here: after the close it goes on to the router and the
        // window, as does a key the list refused.
        if (message == WM_KILLFOCUS && ListBoxLock::close)
            ListBoxLock::close();
    }
    if (RouterHooks::dispatch && RouterHooks::dispatch(hwnd, message, wParam, lParam))
        return 0;
    return hwnd->userData->procWindowMessage(hwnd, message, wParam, lParam);
}

LRESULT defaultProcedure(WindowHandle* hwnd, uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        DropTarget::Register(hwnd);
        return 0;
    case WM_DESTROY:
        // Windows made by other procedures have none.
        if (Platform::dropTargetOf(hwnd->native().id()) != nullptr)
            DropTarget::Revoke(hwnd);
        if (isMainWindow(hwnd))
            System::MainThread::requestQuit(0);
        return 0;
    case WM_MOUSEACTIVATE:
        if (WindowService::Get() != nullptr && RouterHooks::mouseActivate && RouterHooks::mouseActivate(hwnd))
            return MA_ACTIVATEANDEAT;
        return DefWindowProc(hwnd, message, wParam, lParam);
    case WM_GETMINMAXINFO: {
        auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
        int32_t size = isMainWindow(hwnd) ? kMainMinimumSize : kOtherMinimumSize;
        info->ptMinTrackSize = {size, size};
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
    default:
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

LRESULT DefWindowProc(WindowHandle* hwnd, uint32_t message, WPARAM, LPARAM lParam) {
    switch (message) {
    case WM_CLOSE:
        hwnd->destroy();
        return 0;
    case WM_RBUTTONUP: {
        // A right release nobody took asks for the context menu, at the screen point.
        const Platform::WindowPoint origin = hwnd->native().position();
        // lParam holds the release relative to the window, so the window's origin is added: a
        // release at (10, 20) in a window at (300, 200) sends (310, 220).
        hwnd->send(WM_CONTEXTMENU, 0, makeLParam(loWord(lParam) + origin.x, hiWord(lParam) + origin.y));
        return 0;
    }
    case WM_MOUSEACTIVATE:
        return MA_ACTIVATE;
    default:
        return 0;
    }
}

} // namespace Window
