/*
 * Turns window messages into calls on targets. Messages enter at dispatcher, which picks a
 * handler; pointer messages go through hitTest, while keys and text go to the focus target or the
 * shortcuts. A press runs from buttonDown through beginDrag, called by the target, and mouseMove
 * to buttonUp, whose releaseCapture sends WM_CAPTURECHANGED to end it. The shared flag dispatching
 * marks that a target is being served: hitTest raises it, dispatcher restores it, and modal loops
 * and sendDrop lower it for a while. Platform access runs through replaceable hooks that the
 * constructor fills in.
 */
#include "window/WindowMouseService.h"

#include "core/app/SettingService.h"
#include "core/log/Exception.h"
#include "core/thread/MainThread.h"
#include "platform/InputEvent.h"
#include "platform/Pointer.h"
#include "window/WindowHandle.h"
#include "window/WindowProc.h"
#include "window/WindowService.h"
#include "window/popup/Shortcut.h"

#include <algorithm>
#include <cstdlib>

namespace Window {
namespace {

constexpr int32_t kVkLeft = 0x25, kVkUp = 0x26, kVkRight = 0x27, kVkDown = 0x28;

struct CursorSource {
    int32_t id;
    bool system;
    Platform::SystemCursor cursor;
};

// In the order of Cursor; the hidden record loads nothing.
constexpr CursorSource kCursorSources[] = {
    {0, true, Platform::SystemCursor::Arrow},       {32512, true, Platform::SystemCursor::Arrow},
    {32644, true, Platform::SystemCursor::SizeWE},  {32645, true, Platform::SystemCursor::SizeNS},
    {32646, true, Platform::SystemCursor::SizeAll}, {32649, true, Platform::SystemCursor::Hand},
    {32513, true, Platform::SystemCursor::IBeam},   {32648, true, Platform::SystemCursor::No},
    {32514, true, Platform::SystemCursor::Wait},    {32650, true, Platform::SystemCursor::AppStarting},
    {129, false, Platform::SystemCursor::Arrow},    {143, false, Platform::SystemCursor::Arrow},
    {130, false, Platform::SystemCursor::Arrow},    {32652, true, Platform::SystemCursor::Arrow},
    {32653, true, Platform::SystemCursor::Arrow},
};
static_assert(std::size(kCursorSources) == static_cast<std::size_t>(Cursor::Count));

// Finds the source by the record's id and system flag together, and gives null when no entry
// matches; updateWindowCursor turns that null into an exception.
Platform::CursorHandle loadCursor(const WindowMouseService::MouseCursor::Record& record) {
    for (const CursorSource& source : kCursorSources) {
        if (source.id != record.id || source.system != record.system)
            continue;
        // The two exchange cursors are not the desktop's here: the program carries them.
        if (!source.system || source.id == 32652 || source.id == 32653)
            return Platform::CursorSet::loadProgram(source.id);
        return Platform::CursorSet::loadSystem(source.cursor);
    }
    return nullptr;
}

// Hooks that need the native window test this first, since a handle object can still be there
// after its window was destroyed.
bool live(WindowHandle* hwnd) {
    return hwnd != nullptr && !hwnd->isDestroyed();
}

} // namespace

WindowMouseService::MouseCursor::MouseCursor() {
    // The records take the table's order, so a Cursor value indexes both. Handles start null and
    // are loaded at first use.
    for (std::size_t i = 0; i < records.size(); ++i)
        records[i] = {kCursorSources[i].id, kCursorSources[i].system, nullptr};
    load = loadCursor;
    show = [](Platform::CursorHandle handle) { Platform::CursorSet::show(handle); };
}

void WindowMouseService::MouseCursor::updateWindowCursor() {
    // Setting current alone shows nothing; the change appears at the next call, and a repeated
    // call with the same cursor costs nothing.
    if (lastApplied == current)
        return;
    Record& record = records[static_cast<std::size_t>(current)];
    if (current != Cursor::Hidden && record.handle == nullptr) {
        record.handle = load ? load(record) : nullptr;
        // Thrown before lastApplied changes, so the next call tries to load the same cursor again
        // instead of taking it as shown.
        if (record.handle == nullptr)
            throw System::Exception::fromLibraryError(
                "LoadCursor", "Window::WindowMouseService::MouseCursor::updateWindowCursor", 0,
                "the cursor could not be made");
    }
    if (show)
        show(current == Cursor::Hidden ? nullptr : record.handle);
    lastApplied = current;
}

WindowMouseService::WindowMouseService() {
    if (const Setting::SettingService* settings = Setting::SettingService::Get()) {
        // At least 1 for each limit: with a drag width of 0 the test dx < dragWidth in mouseMove
        // could not hold, and the first pixel would start a drag.
        dragWidth = std::max(1, settings->system.dragWidth);
        dragHeight = std::max(1, settings->system.dragHeight);
        doubleClickTime = static_cast<uint32_t>(std::max(1, settings->system.doubleClickTime));
    }
    keyQueued = [](int32_t key) { return Platform::isKeyQueued(key); };
    shortcut = [](WindowHandle*, int32_t key) {
        Shortcut* table = Shortcut::Get();
        return table != nullptr && table->execute(key);
    };
    keyDown = [](int32_t key) { return Platform::isVirtualKeyDown(key); };
    // The router's own window counts without asking the window service, so its shortcuts work even
    // when that service does not exist.
    shortcutWindow = [this](WindowHandle* hwnd) {
        if (hwnd != nullptr && hwnd == window)
            return true;
        const WindowService* service = WindowService::Get();
        return service != nullptr && service->isShortcutWindow(hwnd);
    };
    menuBarActive = [this](WindowHandle* hwnd) {
        const WindowService* service = WindowService::Get();
        return hwnd != nullptr && hwnd == window && service != nullptr && service->menuBarKeyboardMode();
    };
    leaveMenuBar = [] {
        if (WindowService* service = WindowService::Get())
            service->leaveMenuBarKeyboardMode();
    };
    // Id 0 stands for no window, so a null or destroyed window releases the capture instead of
    // taking it.
    setCapture = [](WindowHandle* hwnd) { Platform::setMouseCapture(live(hwnd) ? hwnd->native().id() : 0); };
    cursorPos = [] {
        const Platform::ScreenPoint point = Platform::pointerPosition();
        return POINT{point.x, point.y};
    };
    setCursorPos = [](WindowHandle* hwnd, POINT pt) {
        if (live(hwnd))
            Platform::warpPointer(hwnd->native().id(), pt.x, pt.y);
    };
    screenPixel = [](POINT pt) { return Platform::ScreenPixel::read(pt.x, pt.y); };
    grabPointer = [](bool grab) { Platform::grabPointer(grab); };
    textInput = [](bool on) { Platform::setTextInput(on); };
    foreground = [](WindowHandle* hwnd) {
        if (live(hwnd))
            hwnd->native().raise();
    };
    compositionString = [] { return WindowHandle::compositionResult; };
    // For a null or destroyed window the point comes back unchanged, still in screen pixels.
    screenToClient = [](WindowHandle* hwnd, POINT pt) {
        if (hwnd == nullptr || hwnd->isDestroyed())
            return pt;
        const Platform::WindowPoint origin = hwnd->native().position();
        return POINT{pt.x - origin.x, pt.y - origin.y};
    };
    // These three hooks hold this router's address, so the destructor has to clear them before the
    // object goes.
    RouterHooks::dispatch = [this](WindowHandle* hwnd, uint32_t message, WPARAM wParam, LPARAM lParam) {
        return dispatcher(hwnd, message, wParam, lParam);
    };
    RouterHooks::mouseActivate = [this](WindowHandle* hwnd) {
        const POINT pt = screenToClient ? screenToClient(hwnd, WindowHandle::currentMessage().pt)
                                        : WindowHandle::currentMessage().pt;
        // A hit test claims the dispatch; an activation inside a handler's loop leaves it to that handler.
        const bool outer = dispatching;
        // Asks whether the activating click lies on the target of the last left press. hitTest can
        // answer null here when a handler is already running, which gives false.
        WindowMouse* target = hitTest(hwnd, pt.x, pt.y);
        dispatching = outer;
        return target != nullptr && target == lastLeftPressTarget;
    };
    RouterHooks::setWaitCursor = [this](bool wait) {
        mouseCursor.current = wait ? Cursor::Wait : Cursor::Arrow;
        mouseCursor.updateWindowCursor();
    };
}

WindowMouseService::~WindowMouseService() {
    // Targets may outlive the router. With router null, their destructors skip removeMouse on an
    // object that is gone.
    for (WindowMouse* target : targets_)
        target->router = nullptr;
    if (captureWindow != nullptr && setCapture)
        setCapture(nullptr);
    if (colorPickTarget != nullptr && grabPointer)
        grabPointer(false);
    RouterHooks::dispatch = nullptr;
    RouterHooks::mouseActivate = nullptr;
    RouterHooks::setWaitCursor = nullptr;
}

// All times compared in this class come from here, so a tickCount hook replaces the clock for
// double clicks, drags and the wheel together.
uint32_t WindowMouseService::now() const {
    return tickCount ? tickCount() : WindowHandle::currentMessage().time;
}

void WindowMouseService::addMouse(WindowMouse* target) {
    // Called from the target's constructor, while its derived part does not exist yet: only store
    // the pointer here and call no virtual method.
    target->router = this;
    targets_.push_back(target);
}

void WindowMouseService::removeMouse(WindowMouse* target) {
    auto found = std::find(targets_.begin(), targets_.end(), target);
    // The last target fills the gap, which makes removal cheap but changes the order of targets_.
    // Only the tie-break in hitTest and the search in windowAt can notice that.
    if (found != targets_.end()) {
        *found = targets_.back();
        targets_.pop_back();
    }
    // A new member that points to a target belongs in this list too; otherwise it would dangle
    // once the target is destroyed.
    for (WindowMouse** reference :
         {&focusTarget, &focusLostTarget, &pressedTarget, &hoverTarget, &hovering, &dropTarget,
          &lastLeftPressTarget, &lastWheelTarget, &keyHoldTarget, &colorPickTarget})
        if (*reference == target)
            *reference = nullptr;
    target->router = nullptr;
    // When this runs from the target's destructor, the derived part is already gone, so the hook
    // may compare the pointer but should not rely on the target's overrides.
    if (tooltipOwnerGone)
        tooltipOwnerGone(target);
}

// Finds the target for a point in client pixels and claims the dispatch for it by raising
// dispatching. A null result claims nothing. Callers outside dispatcher must put the flag back
// themselves, as the mouseActivate hook does.
WindowMouse* WindowMouseService::hitTest(WindowHandle* hwnd, int32_t x, int32_t y, Filter filter) {
    // A drag inside the program goes to the targets under the pointer, not to the one that started it.
    if (pressedTarget != nullptr && filter != Filter::Drop) {
        // The pressed target gets the event wherever the pointer is and whatever the filter asks,
        // but a claim already held still comes first.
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
            // A run of wheel steps stays with one target. With doubleClickTime 500 and the last
            // step at 1000, another target under the pointer is passed over up to 1500 and can
            // take the wheel from 1501.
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
    // Sum of the horizontal and vertical distance to the centre. For rectangles 100 wide at x 0
    // and x 80, both 20 high at y 0, the point (85, 10) is 35 from the first centre and 45 from
    // the second, so the first wins at equal depth.
    auto distance = [x, y](const WindowMouse* target) {
        const Rect& r = *target->hitRect;
        return std::abs(r.x + r.width / 2 - x) + std::abs(r.y + r.height / 2 - y);
    };
    // The greater depth wins, then the nearer centre. On a full tie min_element keeps the
    // candidate that comes first in targets_.
    WindowMouse* top = *std::min_element(candidates_.begin(), candidates_.end(),
                                         [&](const WindowMouse* a, const WindowMouse* b) {
                                             if (a->depth != b->depth)
                                                 return a->depth > b->depth;
                                             return distance(a) < distance(b);
                                         });
    // A disabled target on top blocks the point: the event does not fall through to an enabled one
    // beneath it.
    if (!top->enabled || dispatching)
        return nullptr;
    dispatching = true;
    return top;
}

// Takes the focus away from the present target unless that is the one given. It does not focus the
// new target; setFocus does that afterwards. True means that a target lost the focus.
bool WindowMouseService::focusChange(WindowMouse* target) {
    if (focusTarget == nullptr || focusTarget == target)
        return false;
    WindowMouse* old = focusTarget;
    // The flag drops before the call, so a nested focus change from procKillFocus does not notify
    // the same target twice.
    if (old->focused) {
        old->focused = false;
        old->procKillFocus(target);
    }
    // The composition belonged to the old field. Without this, result text could reach the next
    // focused target through an association it never accepted.
    if (ime.associated) {
        ime.associated = false;
        ime.window = nullptr;
    }
    focusTarget = nullptr;
    if (textInput)
        textInput(false);
    // Only a hold tied to the focus ends here. A hold on a real key goes on until that key is
    // released. focusTarget is already null when procKeyRelease runs.
    if (keyHoldTarget != nullptr && heldKey == kHoldUntilFocusChange)
        releaseKeyHold();
    mouseCursor.current = mouseCursor.defaultCursor;
    mouseCursor.updateWindowCursor();
    return true;
}

void WindowMouseService::setFocus(WindowMouse* target) {
    // The old target must be told before focusTarget is overwritten. For the target that already
    // has the focus this does nothing, and null simply leaves no target focused.
    focusChange(target);
    focusTarget = target;
    if (target != nullptr) {
        target->focused = true;
        if (textInput)
            textInput(true);
    }
}

void WindowMouseService::releaseKeyHold() {
    // The hold is cleared before the target is called, so procKeyRelease can set a new hold
    // without losing it on return.
    WindowMouse* target = keyHoldTarget;
    keyHoldTarget = nullptr;
    heldKey = 0;
    if (target != nullptr)
        target->procKeyRelease();
}

void WindowMouseService::setKeyHold(WindowMouse* target, int32_t virtualKey) {
    // Replaces a hold under way without calling procKeyRelease on the earlier target.
    keyHoldTarget = target;
    heldKey = virtualKey;
}

void WindowMouseService::checkKeyRelease() {
    if (keyHoldTarget == nullptr)
        return;
    // Catches a release whose WM_KEYUP did not arrive, for example because another window had the
    // keyboard. Without a keyDown hook a real key counts as released.
    const bool released =
        heldKey == kHoldUntilFocusChange ? focusTarget == nullptr : !(keyDown && keyDown(heldKey));
    if (released)
        releaseKeyHold();
}

void WindowMouseService::beginColorPick(WindowMouse* target, Cursor cursor) {
    // A pick under way ends without a colour, so its target stops waiting; a drag is dropped.
    if (WindowMouse* previous = colorPickTarget; previous != nullptr && previous != target) {
        // Cleared before the call, so the previous target no longer appears as the picker while it
        // handles its cancellation.
        colorPickTarget = nullptr;
        previous->procPickColor(nullptr);
    }
    // The drag stops before the pick cursor is set, because stopDrag puts the default cursor back.
    if (pressedTarget != nullptr && dragMode)
        stopDrag();
    colorPickTarget = target;
    mouseCursor.current = cursor;
    mouseCursor.updateWindowCursor();
    if (grabPointer)
        grabPointer(true);
}

// Does nothing when no pick is under way, so key and button handlers can call it without a test.
// The target is told last, when the pointer grab and the cursor have been put back.
void WindowMouseService::endColorPick(bool cancel) {
    WindowMouse* target = colorPickTarget;
    if (target == nullptr)
        return;
    colorPickTarget = nullptr;
    if (grabPointer)
        grabPointer(false);
    std::optional<std::array<uint8_t, 3>> colour;
    // Judged by the last recorded move, in client pixels. A click on the picking target's own
    // rectangle yields no colour, as does a cancel.
    const bool inside =
        target->hitRect != nullptr && target->hitRect->contains(loWord(lastMouseMove), hiWord(lastMouseMove));
    if (!cancel && !inside && cursorPos && screenPixel)
        colour = screenPixel(cursorPos());
    mouseCursor.current = mouseCursor.defaultCursor;
    mouseCursor.updateWindowCursor();
    // The pointer leads to a local value: the target must copy the colour during the call.
    target->procPickColor(colour ? &*colour : nullptr);
}

void WindowMouseService::pressedChange(WindowMouse* target) {
    if (target == pressedTarget)
        return;
    // A press that moves to another target cancels the earlier one's drag, while a target that
    // never called beginDrag is dropped without a call.
    if (pressedTarget != nullptr && pressedTarget->pressed) {
        pressedTarget->pressed = false;
        pressedTarget->procDragCancel();
    }
    dragMode = false;
    pressedTarget = target;
}

void WindowMouseService::pressBookkeeping(WindowHandle* hwnd, uint32_t message, LPARAM lParam) {
    if (hideTooltip)
        hideTooltip(true);
    const uint32_t time = now();
    // The same button on exactly the same pixel, in time: with doubleClickTime 500, presses at
    // 1000 and 1499 pair, and one at 1500 does not. The stored press stays as it was, so a further
    // press at 1450 would pair with the one at 1000 too.
    if (message == lastButtonMessage_ && time - lastButtonTime_ < doubleClickTime &&
        lParam == lastButtonLParam_) {
        doubleClick = true;
        return;
    }
    lastButtonMessage_ = message;
    lastButtonTime_ = time;
    lastButtonLParam_ = lParam;
    doubleClick = false;
    // The pointer may have jumped since the last move. Sending the move first brings lastMouseMove
    // and the hover target up to date before the press is handled.
    if (lParam != lastMouseMove)
        dispatcher(hwnd, WM_MOUSEMOVE, 0, lParam);
}

void WindowMouseService::capture(WindowHandle* hwnd) {
    captureWindow = hwnd;
    if (setCapture)
        setCapture(hwnd);
}

bool WindowMouseService::endCapture() {
    // The press is forgotten before procDragCancel runs, so the handler finds no pressed target.
    // After a normal release a target still marked pressed also comes through here and gets the
    // call.
    WindowMouse* target = pressedTarget;
    pressedTarget = nullptr;
    dragMode = false;
    if (target != nullptr && target->pressed) {
        target->pressed = false;
        target->procDragCancel();
    }
    // WM_ACTIVATE put this check off while a target was pressed; now that the press is over, it
    // can be made.
    if (keyReleaseCheckAfterPress) {
        keyReleaseCheckAfterPress = false;
        checkKeyRelease();
    }
    mouseCursor.current = mouseCursor.defaultCursor;
    mouseCursor.updateWindowCursor();
    return true;
}

void WindowMouseService::releaseCapture() {
    WindowHandle* hwnd = captureWindow;
    // Cleared before the dispatch, so code reached from it sees no capture. WM_CAPTURECHANGED is
    // sent directly and passes even inside a handler, which means the press ends before this
    // method returns.
    captureWindow = nullptr;
    if (setCapture)
        setCapture(nullptr);
    dispatcher(hwnd, WM_CAPTURECHANGED, 0, 0);
}

// Call before running a modal window's loop, and give the result to endModalLoop. With the flag
// lowered, the modal window's own targets can receive events although the opening handler has not
// returned.
bool WindowMouseService::beginModalLoop() {
    const bool outer = dispatching;
    dispatching = false;
    if (captureWindow != nullptr)
        releaseCapture();
    else if (pressedTarget != nullptr)
        endCapture();
    leaveHover();
    // A click in the modal window never pairs with the press that opened it.
    lastButtonMessage_ = 0;
    return outer;
}

// Putting the flag back returns the claim to the handler that opened the loop; a wrong value would
// let events into that handler or shut them all out.
void WindowMouseService::endModalLoop(bool outerDispatching) {
    // The release of the opening press may have come inside the loop, or may still come: either way
    // it finds no pressed target, and the next click is a first one. What the modal window hovered is
    // gone with it.
    leaveHover();
    lastButtonMessage_ = 0;
    dispatching = outerDispatching;
}

void WindowMouseService::trackHover() {
    // The timer calls back into targets, so it is armed on the main thread only and needs that
    // thread object to exist.
    if (hoverTarget == nullptr || System::MainThread::Get() == nullptr || !System::MainThread::isMainThread())
        return;
    if (!hoverTimer_)
        hoverTimer_ = std::make_unique<System::Timer>();
    hoverTimeArmed_ = hoverTarget->hoverTime != 0 ? hoverTarget->hoverTime : kHoverTime;
    hoverTimer_->set(hoverTimeArmed_, [this] {
        // One rest gives one hover: the timer is stopped before the dispatch, and trackHover has
        // to be called again for another.
        hoverTimer_->clear();
        dispatcher(nullptr, WM_MOUSEHOVER, 0, 0);
    });
}

uint32_t WindowMouseService::pendingHoverTime() const {
    return hoverTimer_ != nullptr && hoverTimer_->isRunning() ? hoverTimeArmed_ : 0;
}

void WindowMouseService::leaveHover() {
    if (hoverTimer_)
        hoverTimer_->clear();
    WindowMouse* left = hoverTarget;
    // The flag guards the call, so a nested leave from procMouseLeave does not notify the target
    // again.
    if (hoverTarget != nullptr && hoverTarget->hovered) {
        hoverTarget->hovered = false;
        hoverTarget->procMouseLeave();
    }
    hoverTarget = nullptr;
    if (left != nullptr && tooltipOwnerGone)
        tooltipOwnerGone(left);
}

// Called by a target from its button-down handler. It is what sets pressed in this class, and
// without that flag buttonUp passes no release to the target.
void WindowMouseService::beginDrag(int32_t x, int32_t y, Cursor cursor) {
    if (pressedTarget == nullptr) {
        if (dragMode)
            mouseCursor.current = cursor;
        return;
    }
    pressedTarget->pressed = true;
    dragMode = true;
    dragStarted = false;
    // x and y are relative to the target, the origin is in client pixels. For a rectangle at x 100
    // pressed at 10 the origin is 110, so a pointer at client 125 is reported as a drag of 15.
    dragOrigin = {x + pressedTarget->hitRect->x, y + pressedTarget->hitRect->y};
    mouseCursor.current = cursor;
    // A hidden pointer is held at this place during the drag while mouseMove counts how far it was
    // pushed.
    if (cursor == Cursor::Hidden && cursorPos)
        savedCursor_ = cursorPos();
}

void WindowMouseService::stopDrag() {
    if (pressedTarget != nullptr) {
        pressedTarget->pressed = false;
        // dragMode falls first, so stopDrag called again from procDragStop does not repeat the
        // call. pressedTarget stays until the capture ends, but with pressed false it gets neither
        // a release nor a cancel.
        if (dragMode) {
            dragMode = false;
            pressedTarget->procDragStop();
        }
    }
    mouseCursor.current = mouseCursor.defaultCursor;
    mouseCursor.updateWindowCursor();
}

// Lets another target go on with the present press. The old one gets no procDragCancel, and the
// new one still has to call beginDrag to receive moves and the release. Both must share a window,
// since the coordinates are that window's.
bool WindowMouseService::handOverPress(WindowMouse* target) {
    WindowMouse* old = pressedTarget;
    if (old == nullptr || target == nullptr || target->hostWindow != old->hostWindow)
        return false;
    if (target == old)
        return true;
    old->pressed = false;
    dragMode = false;
    dragStarted = false;
    pressedTarget = target;
    if (lastLeftPressTarget == old)
        lastLeftPressTarget = target;
    return true;
}

bool WindowMouseService::mouseMove(WindowHandle* hwnd, LPARAM lParam) {
    const int32_t x = loWord(lParam), y = hiWord(lParam);
    if (lParam != lastMouseMove && hideTooltip)
        hideTooltip(true);
    const bool hidden = mouseCursor.current == Cursor::Hidden;
    if (dragMode && hidden && dragStarted && cursorPos) {
        // The pointer is put back each time; only the horizontal movement adds up, into the origin.
        const POINT pointer = cursorPos();
        // Pushing the pointer 5 to the right lowers the origin by 5, so later drag distances are 5
        // greater. This message only does the sum; the target hears of it with a move that finds
        // the pointer back in place.
        if (pointer.x != savedCursor_.x || pointer.y != savedCursor_.y) {
            dragOrigin.x += savedCursor_.x - pointer.x;
            if (setCursorPos)
                setCursorPos(hwnd, savedCursor_);
            return true;
        }
    } else if (!dragMode && hidden && lParam == lastMouseMove) {
        return true;
    }
    // Stored before the early return below, because endColorPick uses it to tell whether the click
    // fell on the picking target.
    lastMouseMove = lParam;
    if (colorPickTarget != nullptr)
        return true;
    if (dragMode) {
        if (!dragStarted) {
            const int32_t dx = std::abs(x - loWord(lastButtonLParam_));
            const int32_t dy = std::abs(y - hiWord(lastButtonLParam_));
            if (dx == 0 && dy == 0)
                return true;
            // The drag starts when either distance reaches its limit or the press has lasted
            // doubleClickTime; after that a single pixel is enough. With limits of 4, a move of 3
            // and 2 waits while one of 4 and 0 starts at once.
            if (dx < dragWidth && dy < dragHeight && now() - lastButtonTime_ < doubleClickTime)
                return true;
            dragStarted = true;
            // A press after a drag is a first click, even back on the pixel of the last press.
            lastButtonMessage_ = 0;
        }
        WindowMouse* target = hitTest(hwnd, x, y);
        // If the dragged target was removed, dragMode can still be on and the hit test finds some
        // other target; its pressed flag keeps the drag from it.
        if (target != nullptr && target->pressed)
            target->procMouseDrag(x - dragOrigin.x, y - dragOrigin.y);
        mouseCursor.updateWindowCursor();
        return true;
    }
    // Reset before the handlers run, so a target that wants another cursor must set it on each
    // move. The call at the end shows the final choice.
    mouseCursor.current = mouseCursor.defaultCursor;
    WindowMouse* target = hitTest(hwnd, x, y);
    // The old target leaves before the new one enters. A null result counts as a change too, so
    // moving onto a disabled target or empty space ends the hover.
    if (target != hoverTarget)
        leaveHover();
    if (target == nullptr) {
        mouseCursor.updateWindowCursor();
        return true;
    }
    if (target != hoverTarget) {
        hoverTarget = target;
        target->hovered = true;
        target->procMouseEnter();
        trackHover();
    }
    target->procMouseMove(x - target->hitRect->x, y - target->hitRect->y);
    mouseCursor.updateWindowCursor();
    return true;
}

bool WindowMouseService::buttonDown(WindowHandle* hwnd, uint32_t message, LPARAM lParam) {
    // Must come before the hit test: the move it may send would be refused once hitTest has raised
    // dispatching.
    pressBookkeeping(hwnd, message, lParam);
    capture(hwnd);
    const int32_t x = loWord(lParam), y = hiWord(lParam);
    const Filter filter = message == WM_RBUTTONDOWN   ? Filter::RightButton
                          : message == WM_MBUTTONDOWN ? Filter::MiddleButton
                                                      : Filter::None;
    WindowMouse* target = hitTest(hwnd, x, y, filter);
    if (message == WM_LBUTTONDOWN)
        lastLeftPressTarget = target;
    // A press outside the focused target takes its focus away, but the pressed target gets the
    // focus only if its handler calls setFocus.
    const bool moved = focusChange(target);
    if (message == WM_RBUTTONDOWN)
        rightPressMovedFocus_ = moved;
    pressedChange(target);
    if (target == nullptr) {
        mouseCursor.updateWindowCursor();
        return false;
    }
    // Already pressed means that another button went down during a drag: hitTest returned the
    // dragging target, which gets no second press.
    if (!target->pressed) {
        const int32_t tx = x - target->hitRect->x, ty = y - target->hitRect->y;
        if (message == WM_LBUTTONDOWN)
            target->procLButtonDown(tx, ty);
        else if (message == WM_RBUTTONDOWN)
            target->procRButtonDown(tx, ty);
        else
            target->procMButtonDown(tx, ty);
    }
    mouseCursor.updateWindowCursor();
    // The handler may have handed the press on to another target.
    return pressedTarget != nullptr && pressedTarget->pressed;
}

bool WindowMouseService::buttonUp(WindowHandle* hwnd, uint32_t message, LPARAM lParam) {
    const int32_t x = loWord(lParam), y = hiWord(lParam);
    const Filter filter = message == WM_RBUTTONUP   ? Filter::RightButton
                          : message == WM_MBUTTONUP ? Filter::MiddleButton
                                                    : Filter::None;
    WindowMouse* target = hitTest(hwnd, x, y, filter);
    bool wasPressed = false;
    // Only a target that began a drag hears of the release. The coordinates can lie outside its
    // rectangle, since the pressed target is found wherever the pointer is.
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
    // Read after the handler, so a target that called stopDrag there no longer counts as having
    // taken the release.
    const bool taken = target != nullptr && target->pressed && dragStarted;
    mouseCursor.updateWindowCursor();
    // Copied before releaseCapture, whose handlers could change the member. A right press that
    // took the focus from a target has its release reported as handled.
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
    // Bit 30 says that the key was already down. Repeats get the first press's answer and do not
    // run the shortcut again.
    if (system && (lParam & (LPARAM(1) << 30)))
        return systemKeyResult_;
    // Every key is the active bar's: its window's procedure reads the arrows, Return and Escape there.
    if (menuBarActive && menuBarActive(hwnd))
        return systemKeyResult_ = false;
    // While the hook reports this key as queued, the present press goes to no target and does not
    // cancel a colour pick.
    if (keyQueued && keyQueued(key))
        return false;
    endColorPick(true);
    if (system) {
        // The answer is kept because WM_SYSKEYUP, WM_SYSCHAR and key repeats return it, so one
        // keystroke is judged the same way throughout.
        systemKeyResult_ = focusTarget != nullptr && focusTarget->takesSystemKeys && !dispatching
                               ? focusTarget->procKeyDown(key)
                               : toShortcut(hwnd, key);
        return systemKeyResult_;
    }
    // A key from a loop nested in a target's handler reaches no target.
    if (dispatching)
        return toShortcut(hwnd, key);
    if (dragMode && pressedTarget != nullptr) {
        // An arrow key starts the drag at once, without the distance and time limits, so later
        // moves reach the target and its release counts as a drag.
        if (key == kVkLeft || key == kVkUp || key == kVkRight || key == kVkDown)
            dragStarted = true;
        if (pressedTarget->procDragKey(key))
            return true;
    }
    // The focused target's answer is final: a key it refuses does not go on to the shortcuts.
    if (focusTarget != nullptr)
        return focusTarget->procKeyDown(key);
    return toShortcut(hwnd, key);
}

bool WindowMouseService::toShortcut(WindowHandle* hwnd, int32_t key) {
    // The main menu's keys belong to the main window and the tool windows: never to a popup, a
    // drop-down list (open over the window that still has the keyboard) or a modal window.
    if (!shortcut || ListBoxLock::open || !shortcutWindow || !shortcutWindow(hwnd))
        return false;
    return shortcut(hwnd, key);
}

// Returns whether the message was handled. Code here may call it again from inside, as
// pressBookkeeping, releaseCapture and the Alt click do.
bool WindowMouseService::dispatcher(WindowHandle* hwnd, uint32_t message, WPARAM wParam, LPARAM lParam) {
    // A nested call keeps the outer message's flag: its targets are still handling it.
    const bool outer = dispatching;
    // The destructor runs on every way out, exceptions included. Otherwise a throwing handler
    // would leave the flag raised and later messages would be refused.
    struct Restore {
        bool value;
        ~Restore() { dispatching = value; }
    } restore{outer};
    // Inside a target's handler only the end of the capture and the loss of focus reach targets;
    // everything else of a nested loop is left to that loop's own window.
    if (outer && message != WM_CAPTURECHANGED && message != WM_KILLFOCUS)
        return false;
    // The window's controls take these before its procedure, where the bar would see them.
    if ((message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN ||
         message == WM_KILLFOCUS) &&
        menuBarActive && leaveMenuBar && menuBarActive(hwnd))
        leaveMenuBar();
    switch (message) {
    // A nonzero wParam means the window becomes active. A hold may have ended while it was
    // inactive, but during a press the check waits for endCapture.
    case WM_ACTIVATE:
        if (wParam != 0 && pressedTarget != nullptr && pressedTarget->pressed)
            keyReleaseCheckAfterPress = true;
        else if (wParam != 0)
            checkKeyRelease();
        else if (colorPickTarget != nullptr)
            endColorPick(false); // a click into another program picks there
        return false;
    case WM_KILLFOCUS:
        // Only a control of the window that lost the keyboard loses it: a dialog's field keeps it when
        // its owner is told it lost the keyboard to that dialog.
        if (focusTarget == nullptr || focusTarget->hostWindow == nullptr || focusTarget->hostWindow == hwnd) {
            // Remembers which target had the focus, for this window only; a target without a host
            // window loses the focus without being recorded.
            if (focusTarget != nullptr && focusTarget->hostWindow == hwnd)
                focusLostTarget = focusTarget;
            focusChange(nullptr);
        }
        // Win32 ends a capture when its window loses the focus.
        if (captureWindow != nullptr && captureWindow == hwnd)
            releaseCapture();
        return true;
    case WM_CONTEXTMENU: {
        endColorPick(true);
        // The position comes in screen pixels here and for the wheel, unlike the button and move
        // messages, so it is converted before the hit test.
        POINT pt{loWord(lParam), hiWord(lParam)};
        if (screenToClient)
            pt = screenToClient(hwnd, pt);
        if (WindowMouse* target = hitTest(hwnd, pt.x, pt.y, Filter::ContextMenu))
            target->procContextMenu(pt.x - target->hitRect->x, pt.y - target->hitRect->y);
        return true;
    }
    case WM_MOUSELEAVE:
        // During a capture the pointer may leave the window while the press goes on, so the hover
        // state is kept.
        if (captureWindow == nullptr)
            leaveHover();
        return true;
    case WM_KEYDOWN:
        return keyDownMessage(hwnd, wParam, lParam, false);
    case WM_SYSKEYDOWN:
        return keyDownMessage(hwnd, wParam, lParam, true);
    case WM_KEYUP:
        if (keyHoldTarget != nullptr && heldKey == static_cast<int32_t>(wParam))
            releaseKeyHold();
        return false;
    case WM_CHAR:
        return !outer && focusTarget != nullptr && focusTarget->procChar(static_cast<char32_t>(wParam));
    case WM_SYSKEYUP:
    case WM_SYSCHAR:
        return systemKeyResult_;
    case WM_IME_STARTCOMPOSITION:
    case WM_IME_COMPOSITION:
        return imeMessage(message, lParam);
    // Result text is delivered by WM_IME_COMPOSITION; taking this message here keeps the same
    // characters from being entered twice.
    case WM_IME_CHAR:
        return true;
    case WM_DRAGOVER:
    case WM_DROP:
    case WM_DRAGLEAVE:
        return dropMessage(hwnd, message, lParam);
    case WM_MOUSEMOVE:
        return mouseMove(hwnd, lParam);
    case WM_LBUTTONDOWN:
        // The click that ends the pick is used up: it presses no target and starts no capture.
        if (colorPickTarget != nullptr) {
            endColorPick(false);
            return false;
        }
        // With Alt held, the left press is sent through again as a right press, so the
        // right-button filter, handlers and double-click record apply to it.
        if (altLeftClickToRightClick && keyDown && keyDown(0x12))
            return dispatcher(hwnd, WM_RBUTTONDOWN, wParam, lParam);
        return buttonDown(hwnd, message, lParam);
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        endColorPick(true);
        return buttonDown(hwnd, message, lParam);
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
        return buttonUp(hwnd, message, lParam);
    case WM_MOUSEWHEEL: {
        // A WM_SYSKEYUP that follows directly, such as the release of Alt after turning the wheel,
        // is then reported as handled.
        systemKeyResult_ = true;
        POINT pt{loWord(lParam), hiWord(lParam)};
        if (screenToClient)
            pt = screenToClient(hwnd, pt);
        WindowMouse* target = hitTest(hwnd, pt.x, pt.y, Filter::Wheel);
        // Turning the wheel over anything but the focused target, even over no target, takes the
        // focus away.
        focusChange(target);
        if (target != nullptr) {
            lastWheelTarget = target;
            lastWheelTime_ = now();
            // The high word is signed: 0xFF88 becomes -120, one step towards the user.
            target->procMouseWheel(pt.x - target->hitRect->x, pt.y - target->hitRect->y,
                                   static_cast<int16_t>(wParam >> 16));
        }
        mouseCursor.updateWindowCursor();
        return true;
    }
    case WM_CAPTURECHANGED:
        return endCapture();
    case WM_MOUSEHOVER:
        if (hoverTarget != nullptr && !hoverTarget->pressed && !outer) {
            // Set just for the length of the call. If the handler destroys the target, removeMouse
            // clears both pointers.
            hovering = hoverTarget;
            hoverTarget->procMouseHover();
            hovering = nullptr;
        }
        return true;
    default:
        return false;
    }
}

bool WindowMouseService::imeMessage(uint32_t message, LPARAM lParam) {
    if (message == WM_IME_STARTCOMPOSITION) {
        // The target fills in the state if it accepts text. When it refuses, or nothing is
        // focused, an old association is dropped so that the result goes nowhere.
        const bool handled = focusTarget != nullptr && focusTarget->procFocusIme(ime);
        if (!handled && ime.associated) {
            ime.associated = false;
            ime.window = nullptr;
        }
        return false;
    }
    // Only finished text is passed on, and only to a target whose field was associated; the
    // unfinished composition is left to other handling.
    if ((lParam & GCS_RESULTSTR) && focusTarget != nullptr && ime.associated && compositionString) {
        const std::u32string text = compositionString();
        if (!text.empty())
            focusTarget->procImeString(text);
    }
    return false;
}

bool WindowMouseService::dropMessage(WindowHandle* hwnd, uint32_t message, LPARAM lParam) {
    // lParam carries the sender's record by address. The sender must keep it alive during the call
    // and can read accepted afterwards.
    auto* record = reinterpret_cast<DropRecord*>(lParam);
    auto leave = [this] {
        WindowMouse* old = dropTarget;
        // Cleared before the call, so a nested drag message from procDragLeave does not make the
        // target leave twice.
        dropTarget = nullptr;
        if (old != nullptr) {
            if (hideTooltip)
                hideTooltip(false);
            old->procDragLeave();
        }
    };
    if (message == WM_DRAGLEAVE) {
        leave();
        return true;
    }
    // Tested after WM_DRAGLEAVE, which needs no record. A drag without files leaves the present
    // drop target as it is.
    if (record == nullptr || record->files.empty())
        return true;
    POINT pt = record->point;
    if (screenToClient)
        pt = screenToClient(hwnd, pt);
    WindowMouse* target = hitTest(hwnd, pt.x, pt.y, Filter::Drop);
    if (message == WM_DROP && hideTooltip)
        hideTooltip(false);
    // The old target leaves before the new one sees the drag. A null target also ends the old
    // one's turn, for example over a disabled target.
    if (target != dropTarget) {
        leave();
        dropTarget = target;
    }
    if (target == nullptr)
        return true;
    const int32_t x = pt.x - target->hitRect->x, y = pt.y - target->hitRect->y;
    if (message == WM_DRAGOVER) {
        if (target->procDragOver(x, y, *record)) {
            record->accepted = true;
            if (foreground)
                foreground(hwnd);
        }
    } else if (target->procDrop(x, y, *record)) {
        record->accepted = true;
    }
    return true;
}

void WindowMouseService::sendDrop(uint32_t message, DropRecord& record) {
    WindowHandle* hwnd = message == WM_DRAGLEAVE ? window : windowAt(record.point);
    // The sender is inside its own handler; the drop is a message of its own.
    const bool outer = dispatching;
    // With the flag still raised, dispatcher would refuse the message. The destructor below gives
    // the sender's claim back, even after an exception.
    dispatching = false;
    struct Restore {
        bool value;
        ~Restore() { dispatching = value; }
    } restore{outer};
    dispatcher(hwnd, message, 0, reinterpret_cast<LPARAM>(&record));
}

// Finds the window by its screen rectangle, looking only at windows that host a target. With no
// match the answer is the router's own window, even for a point outside it.
WindowHandle* WindowMouseService::windowAt(POINT screen) const {
    WindowHandle* found = nullptr;
    for (const WindowMouse* target : targets_) {
        WindowHandle* hwnd = target->hostWindow;
        if (hwnd == nullptr || hwnd == found || hwnd->isDestroyed() || !hwnd->native().isVisible())
            continue;
        const Platform::WindowPoint origin = hwnd->native().position();
        const Platform::WindowSize size = hwnd->native().size();
        if (screen.x < origin.x || screen.y < origin.y || screen.x >= origin.x + size.width ||
            screen.y >= origin.y + size.height)
            continue;
        // Another window wins over the router's own at once, because it may lie on top of it. The
        // own window is only remembered until the search ends.
        if (hwnd != window)
            return hwnd;
        found = hwnd;
    }
    return found != nullptr ? found : window;
}

} // namespace Window
