#include "window/WindowMouseService.h"

#include "core/MainThread.h"
#include "core/SettingService.h"
#include "platform/InputEvent.h"
#include "window/WindowHandle.h"
#include "window/WindowProc.h"

#include <algorithm>
#include <cstdlib>

namespace Window {
namespace {

constexpr int32_t kVkLeft = 0x25, kVkUp = 0x26, kVkRight = 0x27, kVkDown = 0x28;

} // namespace

WindowMouseService::WindowMouseService() {
    if (const Setting::SettingService* settings = Setting::SettingService::Get()) {
        dragWidth = std::max(1, settings->system.dragWidth);
        dragHeight = std::max(1, settings->system.dragHeight);
        doubleClickTime = static_cast<uint32_t>(std::max(1, settings->system.doubleClickTime));
    }
    keyQueued = [](int32_t key) { return Platform::isKeyQueued(key); };
    keyDown = [](int32_t key) {
        const uint16_t modifiers = Platform::currentModifiers();
        return (key == 0x12 && (modifiers & Platform::ModAlt)) ||
               (key == 0x10 && (modifiers & Platform::ModShift)) ||
               (key == 0x11 && (modifiers & Platform::ModControl));
    };
    screenToClient = [](WindowHandle* hwnd, POINT pt) {
        if (hwnd == nullptr || hwnd->isDestroyed())
            return pt;
        const Platform::WindowPoint origin = hwnd->native().position();
        return POINT{pt.x - origin.x, pt.y - origin.y};
    };
    RouterHooks::dispatch = [this](WindowHandle* hwnd, uint32_t message, WPARAM wParam, LPARAM lParam) {
        return dispatcher(hwnd, message, wParam, lParam);
    };
    RouterHooks::mouseActivate = [this](WindowHandle* hwnd) {
        const POINT pt = screenToClient ? screenToClient(hwnd, WindowHandle::currentMessage().pt)
                                        : WindowHandle::currentMessage().pt;
        WindowMouse* target = hitTest(hwnd, pt.x, pt.y);
        dispatching = false;
        return target != nullptr && target == lastLeftPressTarget;
    };
}

WindowMouseService::~WindowMouseService() {
    for (WindowMouse* target : targets_)
        target->router = nullptr;
    RouterHooks::dispatch = nullptr;
    RouterHooks::mouseActivate = nullptr;
}

uint32_t WindowMouseService::now() const {
    return tickCount ? tickCount() : WindowHandle::currentMessage().time;
}

void WindowMouseService::addMouse(WindowMouse* target) {
    target->router = this;
    targets_.push_back(target);
}

void WindowMouseService::removeMouse(WindowMouse* target) {
    auto found = std::find(targets_.begin(), targets_.end(), target);
    if (found != targets_.end()) {
        *found = targets_.back();
        targets_.pop_back();
    }
    for (WindowMouse** reference :
         {&focusTarget, &pressedTarget, &hoverTarget, &dropTarget, &lastLeftPressTarget, &lastWheelTarget})
        if (*reference == target)
            *reference = nullptr;
    target->router = nullptr;
}

WindowMouse* WindowMouseService::hitTest(WindowHandle* hwnd, int32_t x, int32_t y, Filter filter) {
    if (pressedTarget != nullptr) {
        if (dispatching)
            return nullptr;
        dispatching = true;
        return pressedTarget;
    }
    candidates_.clear();
    for (WindowMouse* target : targets_) {
        if (target->hostWindow != hwnd || !target->visible || target->hitRect == nullptr ||
            !target->hitRect->contains(x, y))
            continue;
        bool passes = true;
        switch (filter) {
        case Filter::None:
            break;
        case Filter::ContextMenu:
            passes = target->takesContextMenu;
            break;
        case Filter::RightButton:
            passes = target->takesRightButton;
            break;
        case Filter::MiddleButton:
            passes = target->takesMiddleButton;
            break;
        case Filter::Wheel:
            passes = target->takesWheel && target->canMouseWheel() &&
                     (target == lastWheelTarget || now() - lastWheelTime_ > doubleClickTime);
            break;
        case Filter::Drop:
            passes = target->takesDrops;
            break;
        }
        if (passes)
            candidates_.push_back(target);
    }
    if (candidates_.empty())
        return nullptr;
    auto distance = [x, y](const WindowMouse* target) {
        const Rect& r = *target->hitRect;
        return std::abs(r.x + r.width / 2 - x) + std::abs(r.y + r.height / 2 - y);
    };
    WindowMouse* top = *std::min_element(candidates_.begin(), candidates_.end(),
                                         [&](const WindowMouse* a, const WindowMouse* b) {
                                             if (a->depth != b->depth)
                                                 return a->depth > b->depth;
                                             return distance(a) < distance(b);
                                         });
    if (!top->enabled || dispatching)
        return nullptr;
    dispatching = true;
    return top;
}

bool WindowMouseService::focusChange(WindowMouse* target) {
    if (focusTarget == nullptr || focusTarget == target)
        return false;
    WindowMouse* old = focusTarget;
    focusTarget = nullptr;
    if (old->focused) {
        old->focused = false;
        old->procKillFocus(target);
    }
    return true;
}

void WindowMouseService::setFocus(WindowMouse* target) {
    focusChange(target);
    focusTarget = target;
    if (target != nullptr)
        target->focused = true;
}

void WindowMouseService::pressedChange(WindowMouse* target) {
    if (target == pressedTarget)
        return;
    if (pressedTarget != nullptr && pressedTarget->pressed) {
        pressedTarget->pressed = false;
        pressedTarget->procDragCancel();
    }
    dragMode = false;
    pressedTarget = target;
}

void WindowMouseService::pressBookkeeping(WindowHandle* hwnd, uint32_t message, LPARAM lParam) {
    const uint32_t time = now();
    if (message == lastButtonMessage_ && time - lastButtonTime_ < doubleClickTime &&
        lParam == lastButtonLParam_) {
        doubleClick = true;
        return;
    }
    lastButtonMessage_ = message;
    lastButtonTime_ = time;
    lastButtonLParam_ = lParam;
    doubleClick = false;
    if (lParam != lastMouseMove)
        dispatcher(hwnd, WM_MOUSEMOVE, 0, lParam);
}

void WindowMouseService::capture(WindowHandle* hwnd) {
    captureWindow = hwnd;
}

bool WindowMouseService::endCapture() {
    if (pressedTarget != nullptr && pressedTarget->pressed) {
        pressedTarget->pressed = false;
        pressedTarget->procDragCancel();
    }
    pressedTarget = nullptr;
    dragMode = false;
    return true;
}

void WindowMouseService::releaseCapture() {
    WindowHandle* hwnd = captureWindow;
    captureWindow = nullptr;
    dispatcher(hwnd, WM_CAPTURECHANGED, 0, 0);
}

void WindowMouseService::trackHover() {
    if (hoverTarget == nullptr || System::MainThread::Get() == nullptr || !System::MainThread::isMainThread())
        return;
    if (!hoverTimer_)
        hoverTimer_ = std::make_unique<System::Timer>();
    hoverTimer_->set(kHoverTime, [this] {
        hoverTimer_->clear();
        dispatcher(nullptr, WM_MOUSEHOVER, 0, 0);
    });
}

void WindowMouseService::leaveHover() {
    if (hoverTimer_)
        hoverTimer_->clear();
    if (hoverTarget != nullptr && hoverTarget->hovered) {
        hoverTarget->hovered = false;
        hoverTarget->procMouseLeave();
    }
    hoverTarget = nullptr;
}

void WindowMouseService::beginDrag(int32_t x, int32_t y) {
    if (pressedTarget == nullptr)
        return;
    pressedTarget->pressed = true;
    dragMode = true;
    dragStarted = false;
    dragOrigin = {x + pressedTarget->hitRect->x, y + pressedTarget->hitRect->y};
}

void WindowMouseService::stopDrag() {
    if (pressedTarget == nullptr)
        return;
    pressedTarget->pressed = false;
    if (dragMode) {
        dragMode = false;
        pressedTarget->procDragStop();
    }
}

bool WindowMouseService::mouseMove(WindowHandle* hwnd, LPARAM lParam) {
    const int32_t x = loWord(lParam), y = hiWord(lParam);
    lastMouseMove = lParam;
    if (dragMode) {
        if (!dragStarted) {
            const int32_t dx = std::abs(x - loWord(lastButtonLParam_));
            const int32_t dy = std::abs(y - hiWord(lastButtonLParam_));
            if (dx == 0 && dy == 0)
                return true;
            if (dx < dragWidth && dy < dragHeight && now() - lastButtonTime_ < doubleClickTime)
                return true;
            dragStarted = true;
        }
        WindowMouse* target = hitTest(hwnd, x, y);
        if (target != nullptr && target->pressed)
            target->procMouseDrag(x - dragOrigin.x, y - dragOrigin.y);
        return true;
    }
    WindowMouse* target = hitTest(hwnd, x, y);
    if (target != hoverTarget)
        leaveHover();
    if (target == nullptr)
        return true;
    if (target != hoverTarget) {
        hoverTarget = target;
        target->hovered = true;
        target->procMouseEnter();
        trackHover();
    }
    target->procMouseMove(x - target->hitRect->x, y - target->hitRect->y);
    return true;
}

bool WindowMouseService::buttonDown(WindowHandle* hwnd, uint32_t message, LPARAM lParam) {
    pressBookkeeping(hwnd, message, lParam);
    capture(hwnd);
    const int32_t x = loWord(lParam), y = hiWord(lParam);
    const Filter filter = message == WM_RBUTTONDOWN   ? Filter::RightButton
                          : message == WM_MBUTTONDOWN ? Filter::MiddleButton
                                                      : Filter::None;
    WindowMouse* target = hitTest(hwnd, x, y, filter);
    if (message == WM_LBUTTONDOWN)
        lastLeftPressTarget = target;
    const bool moved = focusChange(target);
    if (message == WM_RBUTTONDOWN)
        rightPressMovedFocus_ = moved;
    pressedChange(target);
    if (target == nullptr)
        return false;
    if (!target->pressed) {
        const int32_t tx = x - target->hitRect->x, ty = y - target->hitRect->y;
        if (message == WM_LBUTTONDOWN)
            target->procLButtonDown(tx, ty);
        else if (message == WM_RBUTTONDOWN)
            target->procRButtonDown(tx, ty);
        else
            target->procMButtonDown(tx, ty);
    }
    return target->pressed;
}

bool WindowMouseService::buttonUp(WindowHandle* hwnd, uint32_t message, LPARAM lParam) {
    const int32_t x = loWord(lParam), y = hiWord(lParam);
    const Filter filter = message == WM_RBUTTONUP   ? Filter::RightButton
                          : message == WM_MBUTTONUP ? Filter::MiddleButton
                                                    : Filter::None;
    WindowMouse* target = hitTest(hwnd, x, y, filter);
    bool wasPressed = false;
    if (target != nullptr && target->pressed) {
        wasPressed = true;
        const int32_t tx = x - target->hitRect->x, ty = y - target->hitRect->y;
        if (message == WM_LBUTTONUP)
            target->procLButtonUp(tx, ty);
        else if (message == WM_RBUTTONUP)
            target->procRButtonUp(tx, ty);
        else
            target->procMButtonUp(tx, ty);
    }
    const bool taken = target != nullptr && target->pressed && dragStarted;
    const bool rightMovedFocus = message == WM_RBUTTONUP && rightPressMovedFocus_;
    // The handler's dispatch ends before the capture goes, so that WM_CAPTURECHANGED reaches the target.
    dispatching = false;
    releaseCapture();
    if (rightMovedFocus)
        return true;
    return message == WM_RBUTTONUP ? wasPressed && dragStarted : taken;
}

bool WindowMouseService::keyDownMessage(WindowHandle* hwnd, WPARAM wParam, LPARAM lParam, bool system) {
    const int32_t key = static_cast<int32_t>(wParam);
    if (system && (lParam & (LPARAM(1) << 30)))
        return systemKeyResult_;
    if (keyQueued && keyQueued(key))
        return false;
    if (system) {
        systemKeyResult_ = shortcut ? shortcut(hwnd, key) : false;
        return systemKeyResult_;
    }
    // A key from a loop nested in a target's handler reaches no target.
    if (dispatching)
        return shortcut ? shortcut(hwnd, key) : false;
    if (dragMode && pressedTarget != nullptr) {
        if (key == kVkLeft || key == kVkUp || key == kVkRight || key == kVkDown)
            dragStarted = true;
        if (pressedTarget->procDragKey(key))
            return true;
    }
    if (focusTarget != nullptr)
        return focusTarget->procKeyDown(key);
    return shortcut ? shortcut(hwnd, key) : false;
}

bool WindowMouseService::dispatcher(WindowHandle* hwnd, uint32_t message, WPARAM wParam, LPARAM lParam) {
    // A nested call keeps the outer message's flag: its targets are still handling it.
    const bool outer = dispatching;
    struct Restore {
        bool value;
        ~Restore() { dispatching = value; }
    } restore{outer};
    // Inside a target's handler only the end of the capture and the loss of focus reach targets;
    // everything else of a nested loop is left to that loop's own window.
    if (outer && message != WM_CAPTURECHANGED && message != WM_KILLFOCUS)
        return false;
    switch (message) {
    case WM_KILLFOCUS:
        focusChange(nullptr);
        return true;
    case WM_CONTEXTMENU: {
        POINT pt{loWord(lParam), hiWord(lParam)};
        if (screenToClient)
            pt = screenToClient(hwnd, pt);
        if (WindowMouse* target = hitTest(hwnd, pt.x, pt.y, Filter::ContextMenu))
            target->procContextMenu(pt.x - target->hitRect->x, pt.y - target->hitRect->y);
        return true;
    }
    case WM_MOUSELEAVE:
        if (captureWindow == nullptr)
            leaveHover();
        return true;
    case WM_KEYDOWN:
        return keyDownMessage(hwnd, wParam, lParam, false);
    case WM_SYSKEYDOWN:
        return keyDownMessage(hwnd, wParam, lParam, true);
    case WM_KEYUP:
        return false;
    case WM_CHAR:
        return !outer && focusTarget != nullptr && focusTarget->procChar(static_cast<char32_t>(wParam));
    case WM_SYSKEYUP:
    case WM_SYSCHAR:
        return systemKeyResult_;
    case WM_MOUSEMOVE:
        return mouseMove(hwnd, lParam);
    case WM_LBUTTONDOWN:
        if (altLeftClickToRightClick && keyDown && keyDown(0x12))
            return dispatcher(hwnd, WM_RBUTTONDOWN, wParam, lParam);
        return buttonDown(hwnd, message, lParam);
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        return buttonDown(hwnd, message, lParam);
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
        return buttonUp(hwnd, message, lParam);
    case WM_MOUSEWHEEL: {
        systemKeyResult_ = true;
        POINT pt{loWord(lParam), hiWord(lParam)};
        if (screenToClient)
            pt = screenToClient(hwnd, pt);
        WindowMouse* target = hitTest(hwnd, pt.x, pt.y, Filter::Wheel);
        focusChange(target);
        if (target != nullptr) {
            lastWheelTarget = target;
            lastWheelTime_ = now();
            target->procMouseWheel(pt.x - target->hitRect->x, pt.y - target->hitRect->y,
                                   static_cast<int16_t>(wParam >> 16));
        }
        return true;
    }
    case WM_CAPTURECHANGED:
        return endCapture();
    case WM_MOUSEHOVER:
        if (hoverTarget != nullptr && !hoverTarget->pressed && !outer)
            hoverTarget->procMouseHover();
        return true;
    default:
        return false;
    }
}

} // namespace Window
