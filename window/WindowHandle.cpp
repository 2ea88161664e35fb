/*
 * Gives a platform window a message procedure, a chain of subclasses and a way to post messages,
 * and turns platform input events into such messages. A map from native id to WindowHandle holds
 * the live windows; dispatchInput and posted messages look the window up there, and destroy takes
 * it out before WM_DESTROY. A message meets the newest subclass first and the window's procedure
 * last. Two helpers bring a window back into the screen or its work area and tell its procedure
 * about the change.
 */
#include "window/WindowHandle.h"

#include "core/app/SettingService.h"
#include "core/text/String.h"
#include "core/thread/MainThread.h"
#include "media/draw/RenderTargetWindow.h"
#include "platform/Video.h"
#include "window/WindowProc.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

namespace Window {
namespace {

// Built on first use, as a function's static. The pointers are not owned: the constructor adds an
// entry and destroy removes it.
std::unordered_map<uint32_t, WindowHandle*>& handles() {
    static std::unordered_map<uint32_t, WindowHandle*> map;
    return map;
}

// Written by dispatchInput alone: a message sent or posted by the program leaves it at the last
// dispatched event.
Message current;

uint32_t buttonMessage(Platform::MouseButton button, bool down) {
    switch (button) {
    case Platform::MouseButton::Left:
        return down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
    case Platform::MouseButton::Right:
        return down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
    case Platform::MouseButton::Middle:
        return down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
    case Platform::MouseButton::X1:
    case Platform::MouseButton::X2:
        return down ? WM_XBUTTONDOWN : WM_XBUTTONUP;
    default:
        return WM_NULL;
    }
}

WPARAM buttonFlag(Platform::MouseButton button) {
    switch (button) {
    case Platform::MouseButton::Left:
        return MK_LBUTTON;
    case Platform::MouseButton::Right:
        return MK_RBUTTON;
    case Platform::MouseButton::Middle:
        return MK_MBUTTON;
    default:
        return 0;
    }
}

// Mouse messages' wParam: the keyboard's part.
WPARAM modifierFlags(uint16_t modifiers) {
    WPARAM flags = 0;
    if (modifiers & Platform::ModShift)
        flags |= MK_SHIFT;
    if (modifiers & Platform::ModControl)
        flags |= MK_CONTROL;
    return flags;
}

// Alt (not AltGr) held, or F10: the keys that reach the menu bar.
bool isSystemKey(const Platform::InputEvent& event) {
    return ((event.modifiers & Platform::ModAlt) && !(event.modifiers & Platform::ModAltGr)) ||
           event.virtualKey == Platform::VK_F10 || event.virtualKey == Platform::VK_MENU;
}

// Control with a letter gives 1 to 26: A gives 1, H gives 8 like Backspace, M gives 13 like Enter.
// 0 means that the key has no such character, and KeyDown then sends no WM_CHAR.
char32_t controlCharacter(const Platform::InputEvent& event) {
    const bool control = (event.modifiers & Platform::ModControl) != 0;
    const int32_t key = event.virtualKey;
    if (control && key >= 'A' && key <= 'Z')
        return static_cast<char32_t>(key - 'A' + 1);
    switch (key) {
    case Platform::VK_BACK:
        return control ? 127 : 8;
    case Platform::VK_TAB:
        return 9;
    case Platform::VK_RETURN:
        return 13;
    case Platform::VK_ESCAPE:
        return 27;
    default:
        return 0;
    }
}

bool isInput(Platform::InputEventType type) {
    using T = Platform::InputEventType;
    // What a disabled window does not get; moves, sizes, focus and painting still reach it.
    return type == T::MouseMove || type == T::MouseDown || type == T::MouseUp || type == T::MouseWheel ||
           type == T::KeyDown || type == T::KeyUp || type == T::Text || type == T::MouseLeave;
}

// WM_WINDOWPOSCHANGED with the window's current client geometry.
void sendPositionChanged(WindowHandle& hwnd, uint32_t flags) {
    // The geometry is read back from the window, so call this after a change. The record lives on
    // this stack frame: a receiver must copy what it wants to keep.
    Platform::WindowPoint position = hwnd.native().position();
    Platform::WindowSize size = hwnd.native().size();
    WINDOWPOS record{&hwnd, position.x, position.y, size.width, size.height, flags};
    hwnd.send(WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&record));
}

} // namespace

WindowHandle::WindowHandle(WindowProcedure procedure, const std::string& title, int32_t x, int32_t y,
                           int32_t width, int32_t height, uint32_t flags)
    : procedure_(procedure) {
    native_ = std::make_unique<Platform::NativeWindow>(title, x, y, width, height, flags);
    id_ = native_->id();
    // Entered before the first message, so the window can already be found by id during
    // WM_GETMINMAXINFO and WM_CREATE. Both run inside the constructor, before the caller has the
    // new pointer; the procedure must work with the hwnd it is given.
    handles()[id_] = this;
    MINMAXINFO info;
    send(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    if (info.ptMinTrackSize.x > 0 || info.ptMinTrackSize.y > 0)
        native_->setMinimumSize(info.ptMinTrackSize.x, info.ptMinTrackSize.y);
    send(WM_CREATE);
}

WindowHandle::~WindowHandle() {
    // An exception from WM_DESTROY must not leave a destructor.
    try {
        destroy();
    } catch (...) {
        handles().erase(id_);
        native_.reset();
    }
}

WindowHandle* WindowHandle::find(uint32_t nativeId) {
    auto found = handles().find(nativeId);
    return found == handles().end() ? nullptr : found->second;
}

const Message& WindowHandle::currentMessage() {
    return current;
}

LRESULT WindowHandle::send(uint32_t message, WPARAM wParam, LPARAM lParam) {
    if (subclasses_.empty())
        return procedure_(this, message, wParam, lParam);
    return sendFrom(subclasses_.size(), message, wParam, lParam);
}

// level counts the subclasses still to run. With two, level 2 calls subclasses_[1] with level_ set
// to 1; its defSubclassProc comes back here with 1 and calls subclasses_[0], whose own call
// arrives with 0 and reaches procedure_.
LRESULT WindowHandle::sendFrom(std::size_t level, uint32_t message, WPARAM wParam, LPARAM lParam) {
    // A subclass removed meanwhile shortens the chain.
    level = std::min(level, subclasses_.size());
    if (level == 0)
        return procedure_(this, message, wParam, lParam);
    // A copy, because the procedure may add or remove subclasses and so move the vector's
    // elements.
    const SubclassEntry entry = subclasses_[level - 1];
    // A procedure can send further messages, which set level_ anew; the old value returns after
    // each, even on an exception, so a later defSubclassProc goes on from the right place. The
    // WindowHandle must outlive the call, as level_ is written at its end.
    struct Restore {
        std::size_t& level;
        std::size_t saved;
        ~Restore() { level = saved; }
    } restore{level_, level_};
    level_ = level - 1;
    return entry.procedure(this, message, wParam, lParam, entry.id, entry.data);
}

LRESULT WindowHandle::defSubclassProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    return sendFrom(level_, message, wParam, lParam);
}

bool WindowHandle::setSubclass(SubclassProcedure procedure, uintptr_t id, uintptr_t data) {
    if (isDestroyed() || procedure == nullptr)
        return false;
    // Procedure and id together name one subclass: setting it again changes its data and keeps its
    // place in the chain.
    for (SubclassEntry& entry : subclasses_) {
        if (entry.procedure == procedure && entry.id == id) {
            entry.data = data;
            return true;
        }
    }
    subclasses_.push_back({procedure, id, data});
    return true;
}

bool WindowHandle::removeSubclass(SubclassProcedure procedure, uintptr_t id) {
    auto found = std::find_if(subclasses_.begin(), subclasses_.end(), [&](const SubclassEntry& entry) {
        return entry.procedure == procedure && entry.id == id;
    });
    if (found == subclasses_.end())
        return false;
    subclasses_.erase(found);
    return true;
}

bool WindowHandle::post(uint32_t message, WPARAM wParam, LPARAM lParam) {
    // Only the id travels with the message, so a window destroyed before the post runs just drops
    // it. Whatever a pointer in wParam or lParam refers to must still live at that time.
    uint32_t id = id_;
    return System::MainThread::post([id, message, wParam, lParam] {
        if (WindowHandle* hwnd = find(id))
            hwnd->send(message, wParam, lParam);
    });
}

void WindowHandle::destroy() {
    // A second call, or one made while WM_DESTROY is handled, ends here.
    if (!native_ || handles().count(id_) == 0)
        return;
    // Gone from the map first: the procedure of WM_DESTROY must not reach the window again.
    handles().erase(id_);
    // Runs after WM_DESTROY, also when that throws: the handler still has the native window, and
    // the subclasses still see the message.
    struct Close {
        std::unique_ptr<Platform::NativeWindow>& native;
        std::vector<SubclassEntry>& subclasses;
        ~Close() {
            native.reset();
            subclasses.clear();
        }
    } close{native_, subclasses_};
    send(WM_DESTROY);
}

void WindowHandle::dispatchInput(const Platform::InputEvent& event) {
    using T = Platform::InputEventType;
    // A send can destroy the window, so the cases below ask find again before they use hwnd for a
    // further message.
    WindowHandle* hwnd = find(event.windowId);
    if (hwnd == nullptr || event.type == T::None)
        return;
    Platform::NativeWindow& native = hwnd->native();
    // A window manager still offers a close box on a window a modal box disabled: like a click there,
    // it brings the box forward, and no second question opens under it.
    if ((isInput(event.type) || event.type == T::Close) && !native.isEnabled()) {
        if ((event.type == T::MouseDown || event.type == T::Close) && modalWindow)
            if (WindowHandle* modal = modalWindow(); modal != nullptr && !modal->isDestroyed())
                modal->native().raise();
        return;
    }
    Platform::WindowPoint origin = native.position();
    const bool mouse = event.type == T::MouseMove || event.type == T::MouseDown || event.type == T::MouseUp ||
                       event.type == T::MouseWheel;
    // Events without a screen position of their own get origin plus x, y; mouse events bring
    // theirs, which replaces it.
    current = Message{hwnd, WM_NULL, 0, 0, event.time, {origin.x + event.x, origin.y + event.y}};
    current.modifiers = event.modifiers;
    if (mouse)
        current.pt = {event.screenX, event.screenY};
    const LPARAM point = makeLParam(event.x, event.y);
    switch (event.type) {
    case T::Close:
        hwnd->send(WM_CLOSE);
        break;
    case T::SizeChanged:
        // For this event x and y carry the new size, not a point.
        hwnd->send(WM_SIZE, native.isMaximized() ? SIZE_MAXIMIZED : SIZE_RESTORED,
                   makeLParam(event.x, event.y));
        if (find(event.windowId) == hwnd) {
            sendPositionChanged(*hwnd, 0);
            if (hwnd->fitFramePending)
                fitFrameIntoWorkArea(*hwnd);
        }
        break;
    case T::Moved:
        hwnd->send(WM_MOVE, 0, point);
        if (find(event.windowId) == hwnd) {
            sendPositionChanged(*hwnd, 0);
            if (hwnd->fitFramePending)
                fitFrameIntoWorkArea(*hwnd);
        }
        break;
    case T::Maximized:
    case T::Restored:
        native.setMaximizedState(event.type == T::Maximized);
        sendPositionChanged(*hwnd, SWP_NOMOVE | SWP_NOSIZE);
        break;
    case T::Minimized:
        sendPositionChanged(*hwnd, SWP_NOMOVE | SWP_NOSIZE);
        break;
    case T::Shown:
    case T::Hidden:
        hwnd->send(WM_SHOWWINDOW, event.type == T::Shown ? 1 : 0);
        break;
    // While a draw is open, or without a target, WM_PAINT goes to the procedure instead.
    case T::Exposed:
        // The pixels are all there: show them again without painting.
        if (hwnd->renderTarget != nullptr && hwnd->renderTarget->target != nullptr &&
            hwnd->renderTarget->drawDepth == 0)
            native.present(*hwnd->renderTarget->target);
        else
            hwnd->send(WM_PAINT);
        break;
    case T::FocusGained:
        hwnd->send(WM_ACTIVATE, 1);
        if (find(event.windowId) == hwnd)
            hwnd->send(WM_SETFOCUS);
        break;
    case T::FocusLost:
        hwnd->send(WM_KILLFOCUS);
        if (find(event.windowId) == hwnd)
            hwnd->send(WM_ACTIVATE, 0);
        break;
    case T::MouseMove:
        hwnd->send(WM_MOUSEMOVE, modifierFlags(event.modifiers), point);
        break;
    case T::MouseDown: {
        // A press or a key ends a frame fit still waiting, so a late size or move event no longer
        // shifts the window under the user.
        hwnd->fitFramePending = false;
        uint32_t message = buttonMessage(event.button, true);
        if (message == WM_NULL)
            break;
        // The press that activates a window is first offered as WM_MOUSEACTIVATE, with the mouse
        // message in the high word. An answer that eats it, or a window destroyed by it, stops the
        // press.
        if (event.activating) {
            LRESULT answer = hwnd->send(WM_MOUSEACTIVATE, 0, static_cast<LPARAM>(message) << 16);
            if (answer == MA_ACTIVATEANDEAT || answer == MA_NOACTIVATEANDEAT || find(event.windowId) != hwnd)
                break;
        }
        hwnd->send(message, buttonFlag(event.button) | modifierFlags(event.modifiers), point);
        break;
    }
    case T::MouseUp: {
        uint32_t message = buttonMessage(event.button, false);
        if (message != WM_NULL)
            hwnd->send(message, modifierFlags(event.modifiers), point);
        break;
    }
    case T::MouseWheel:
        // The delta's 16 bits go into the high word, so -120 becomes 0xFF88 and a receiver must
        // read it as signed. The point is in screen pixels, unlike in the other mouse messages.
        if (event.delta != 0)
            hwnd->send(WM_MOUSEWHEEL,
                       (static_cast<WPARAM>(static_cast<uint16_t>(event.delta)) << 16) |
                           modifierFlags(event.modifiers),
                       makeLParam(current.pt.x, current.pt.y));
        break;
    case T::KeyDown: {
        hwnd->fitFramePending = false;
        // Cleared for each key; a handler of the key message can set it, which drops both the
        // WM_CHAR below and a later Text event of that key.
        discardKeyText = false;
        const LPARAM repeat = event.repeat ? LPARAM(1) << 30 : 0;
        const bool system = isSystemKey(event);
        hwnd->send(system ? WM_SYSKEYDOWN : WM_KEYDOWN, static_cast<WPARAM>(event.virtualKey), repeat);
        // Keys whose characters the desktop sends no text for.
        const char32_t control = system ? 0 : controlCharacter(event);
        if (control != 0 && !discardKeyText && find(event.windowId) == hwnd)
            hwnd->send(WM_CHAR, control, repeat);
        break;
    }
    case T::Text: {
        // Alt (not AltGr) with a key gives no text: the key went to the menu bar.
        if ((event.modifiers & Platform::ModAlt) && !(event.modifiers & Platform::ModAltGr))
            break;
        if (event.textOfKey && discardKeyText)
            break;
        const std::string_view text(event.text);
        std::size_t position = 0;
        // Text that no key produced is treated as a finished composition: it is decoded whole into
        // compositionResult, announced by three messages and cleared after them, so a handler must
        // read it before the last one returns.
        if (!event.textOfKey) {
            compositionResult.clear();
            while (position < text.size()) {
                bool valid = true;
                compositionResult.push_back(System::String::decodeCodePoint(text, position, valid));
            }
            hwnd->send(WM_IME_STARTCOMPOSITION);
            if (find(event.windowId) == hwnd)
                hwnd->send(WM_IME_COMPOSITION, compositionResult.empty() ? 0 : compositionResult[0],
                           GCS_RESULTSTR);
            if (find(event.windowId) == hwnd)
                hwnd->send(WM_IME_ENDCOMPOSITION);
            compositionResult.clear();
            break;
        }
        // One WM_CHAR for each code point; the handler may close the window halfway, so it is
        // looked up each time.
        while (position < text.size() && find(event.windowId) == hwnd) {
            bool valid = true;
            const char32_t c = System::String::decodeCodePoint(text, position, valid);
            hwnd->send(WM_CHAR, c, 1);
        }
        break;
    }
    case T::MouseLeave:
        hwnd->send(WM_MOUSELEAVE);
        break;
    case T::KeyUp:
        // Bits 30 and 31 say that the key was down and is now being released.
        hwnd->send(isSystemKey(event) ? WM_SYSKEYUP : WM_KEYUP, static_cast<WPARAM>(event.virtualKey),
                   (LPARAM(1) << 30) | (LPARAM(1) << 31));
        break;
    default:
        break;
    }
}

// Any overlap, even one pixel, leaves the window alone. On a screen from 0 to 1920, a window 800
// wide lying at x = 2500 goes to 1120, and one at -900 goes to 0. One larger than the screen lines
// up with the right or bottom edge once it is moved.
Platform::WindowPoint fitIntoScreen(int32_t x, int32_t y, int32_t width, int32_t height, int32_t screenX,
                                    int32_t screenY, int32_t screenWidth, int32_t screenHeight) {
    const int32_t screenRight = screenX + screenWidth;
    const int32_t screenBottom = screenY + screenHeight;
    if (x < screenRight && x + width > screenX && y < screenBottom && y + height > screenY)
        return {x, y};
    x = std::max(x, screenX);
    y = std::max(y, screenY);
    if (x + width > screenRight)
        x = screenRight - width;
    if (y + height > screenBottom)
        y = screenBottom - height;
    return {x, y};
}

void fitWindowIntoScreen(WindowHandle& hwnd) {
    Setting::SettingService* settings = Setting::SettingService::Get();
    Setting::SystemValues defaults;
    const int32_t screenX = settings ? settings->system.screenX : defaults.screenX;
    const int32_t screenY = settings ? settings->system.screenY : defaults.screenY;
    const int32_t screenWidth = settings ? settings->system.screenWidth : defaults.screenWidth;
    const int32_t screenHeight = settings ? settings->system.screenHeight : defaults.screenHeight;
    Platform::WindowPoint position = hwnd.native().position();
    Platform::WindowSize size = hwnd.native().size();
    Platform::WindowPoint fitted = fitIntoScreen(position.x, position.y, size.width, size.height, screenX,
                                                 screenY, screenWidth, screenHeight);
    if (fitted.x == position.x && fitted.y == position.y)
        return;
    hwnd.native().setPosition(fitted.x, fitted.y);
    // The desktop reports no move that the program made itself: the window's owner learns the new
    // place here, as from any move.
    const uint32_t flags = SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE;
    WINDOWPOS record{&hwnd, fitted.x, fitted.y, size.width, size.height, flags};
    hwnd.send(WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&record));
}

void fitFrameIntoWorkArea(WindowHandle& hwnd) {
    Platform::NativeWindow& native = hwnd.native();
    const bool settled = native.frameSettled();
    // Set before the early returns, so that dispatchInput calls again at the next size or move
    // event until the frame is settled.
    hwnd.fitFramePending = !settled;
    if (native.isMaximized())
        return;
    // The centre of the window picks the screen whose work area counts.
    const Platform::WindowPoint position = native.position();
    const Platform::WindowSize size = native.size();
    const std::optional<Platform::ScreenRect> area =
        Platform::workAreaAt(position.x + size.width / 2, position.y + size.height / 2);
    if (!area)
        return;
    const Platform::NativeWindow::FrameExtents frame = native.frameExtents();
    // SDL would place the frame where the window was meant to go: wait until it has read the extents.
    if (!settled && (frame.top != 0 || frame.left != 0 || frame.bottom != 0 || frame.right != 0))
        return;
    const Platform::WindowSize least = native.minimumSize();
    // Place and size are those of the client area, so the frame is taken off the work area. In an
    // area of 1920 by 1040 with a 30 pixel caption as the only frame, a window of 1920 by 1080
    // becomes 1010 high and goes to y = 30. The minimum size wins even where it does not fit.
    const int32_t width =
        std::max(std::min(size.width, area->width - frame.left - frame.right), std::max(least.width, 1));
    const int32_t height =
        std::max(std::min(size.height, area->height - frame.top - frame.bottom), std::max(least.height, 1));
    // The left and top limits are applied last, so a window too large for the area runs over the
    // right and bottom and keeps its caption in view.
    const int32_t x =
        std::max(std::min(position.x, area->x + area->width - frame.right - width), area->x + frame.left);
    const int32_t y =
        std::max(std::min(position.y, area->y + area->height - frame.bottom - height), area->y + frame.top);
    const bool resized = width != size.width || height != size.height;
    if (!resized && x == position.x && y == position.y)
        return;
    if (resized)
        native.setSize(width, height);
    native.setPosition(x, y);
    // SDL reports no change the program made itself: the owner learns it here.
    if (resized)
        hwnd.send(WM_SIZE, SIZE_RESTORED, makeLParam(width, height));
    // Sent for a mere move as well; SWP_NOSIZE then says that the size stayed.
    sendPositionChanged(hwnd, SWP_NOZORDER | SWP_NOACTIVATE | (resized ? 0 : SWP_NOSIZE));
}

} // namespace Window
