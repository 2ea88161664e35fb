#include "platform/InputEvent.h"

#include "platform/NativeWindow.h"
#include "platform/Pointer.h"
#include "platform/TestMarks.h"
#include "platform/Video.h"
#include "platform/XdndBridge.h"

#include <SDL.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace Platform {
namespace {

// Events taken since SDL's queue last ran empty form one batch: what one read from the desktop brought.
uint64_t batch = 0;
uint64_t focusBatch = 0;
uint32_t focusWindow = 0;
// The window pressed last, until it loses the keyboard: a later press there, even one that arrives
// beside a focus gain the window manager was slow to send, did not bring the window forward.
uint32_t pressedWindow = 0;
float wheelRest = 0.0f;
// The type of the event translated last: text right after a key press is that key's.
uint32_t lastType = 0;
// The window of the last key press.
uint32_t lastKeyWindow = 0;
// The files of an SDL drop, gathered until it completes.
std::vector<std::string> droppedFiles;

MouseButton buttonOf(uint8_t button) {
    switch (button) {
    case SDL_BUTTON_LEFT:
        return MouseButton::Left;
    case SDL_BUTTON_MIDDLE:
        return MouseButton::Middle;
    case SDL_BUTTON_RIGHT:
        return MouseButton::Right;
    case SDL_BUTTON_X1:
        return MouseButton::X1;
    case SDL_BUTTON_X2:
        return MouseButton::X2;
    default:
        return MouseButton::None;
    }
}

uint16_t modifiersOf(uint16_t mod) {
    uint16_t flags = 0;
    if (mod & KMOD_SHIFT)
        flags |= ModShift;
    if (mod & KMOD_CTRL)
        flags |= ModControl;
    if (mod & KMOD_ALT)
        flags |= ModAlt;
    if (mod & KMOD_MODE)
        flags |= ModAltGr;
    if (mod & KMOD_NUM)
        flags |= ModNumLock;
    return flags;
}

// The pointer's screen position that the last mouse event reported.
ScreenPoint lastPointer{INT32_MIN, INT32_MIN};

void setScreenPoint(InputEvent& event, int32_t x, int32_t y) {
    event.modifiers = modifiersOf(static_cast<uint16_t>(SDL_GetModState()));
    int windowX = 0, windowY = 0, width = 0, height = 0;
    if (SDL_Window* window = SDL_GetWindowFromID(event.windowId)) {
        windowOrigin(window, windowX, windowY);
        SDL_GetWindowSize(window, &width, &height);
    }
    event.screenX = windowX + x;
    event.screenY = windowY + y;
    // A held capture: the capturing window gets the event, at the pointer's real place.
    const uint32_t capture = mouseCaptureWindow();
    SDL_Window* captured = capture != 0 ? SDL_GetWindowFromID(capture) : nullptr;
    if (captured == nullptr)
        return;
    // SDL clamps the pointer to the window it reports for, so only a point on that window's edge may
    // stand for one outside it; only then is the pointer asked where it is. Inside, the event's own
    // point holds: a busy loop reads a drag's moves and release after the pointer has gone on.
    const bool onEdge = x <= 0 || y <= 0 || x >= width - 1 || y >= height - 1;
    if (onEdge && std::strcmp(Video::driverName(), "x11") == 0) {
        const ScreenPoint pointer = pointerPosition();
        event.screenX = pointer.x;
        event.screenY = pointer.y;
    }
    if (captured != SDL_GetWindowFromID(event.windowId))
        windowOrigin(captured, windowX, windowY);
    event.windowId = capture;
    event.x = event.screenX - windowX;
    event.y = event.screenY - windowY;
    lastPointer = {event.screenX, event.screenY};
}

// The window a popup took the keyboard from and was given it back: its regain is no news.
uint32_t focusGivenBack = 0;

// A tooltip, menu or drop-down list: the window under it keeps the keyboard.
bool isPopup(SDL_Window* window) {
    return window != nullptr &&
           (SDL_GetWindowFlags(window) & (SDL_WINDOW_TOOLTIP | SDL_WINDOW_POPUP_MENU)) != 0;
}

void translateWindowEvent(const SDL_WindowEvent& window, InputEvent& event) {
    event.windowId = window.windowID;
    // Without a window manager (or under one that does the same) SDL hands the keyboard to every window
    // it shows, a popup too. A popup takes no keys, and the loss would close a drop-down list as it
    // opens or end its owner's capture mid-drag: the owner gets the keyboard back, and the window layer
    // hears of neither change.
    if (window.event == SDL_WINDOWEVENT_FOCUS_GAINED || window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
        SDL_Window* changed = SDL_GetWindowFromID(window.windowID);
        if (isPopup(changed))
            return;
        if (window.event == SDL_WINDOWEVENT_FOCUS_LOST && isPopup(SDL_GetKeyboardFocus())) {
            SDL_SetWindowInputFocus(changed);
            focusGivenBack = window.windowID;
            return;
        }
        const bool givenBack =
            window.event == SDL_WINDOWEVENT_FOCUS_GAINED && focusGivenBack == window.windowID;
        focusGivenBack = 0;
        if (givenBack)
            return;
    }
    switch (window.event) {
    case SDL_WINDOWEVENT_CLOSE:
        event.type = InputEventType::Close;
        break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        event.type = InputEventType::SizeChanged;
        event.x = window.data1;
        event.y = window.data2;
        break;
    case SDL_WINDOWEVENT_MOVED:
        event.type = InputEventType::Moved;
        event.x = window.data1;
        event.y = window.data2;
        break;
    case SDL_WINDOWEVENT_MAXIMIZED:
        event.type = InputEventType::Maximized;
        break;
    case SDL_WINDOWEVENT_RESTORED:
        event.type = InputEventType::Restored;
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
        event.type = InputEventType::Minimized;
        break;
    case SDL_WINDOWEVENT_SHOWN:
        event.type = InputEventType::Shown;
        break;
    case SDL_WINDOWEVENT_HIDDEN:
        event.type = InputEventType::Hidden;
        break;
    case SDL_WINDOWEVENT_EXPOSED:
        event.type = InputEventType::Exposed;
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        event.type = InputEventType::FocusGained;
        focusBatch = batch;
        focusWindow = window.windowID;
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        event.type = InputEventType::FocusLost;
        if (pressedWindow == window.windowID)
            pressedWindow = 0;
        break;
    case SDL_WINDOWEVENT_LEAVE:
        event.type = InputEventType::MouseLeave;
        break;
    default:
        break;
    }
}

void translate(const SDL_Event& sdl, InputEvent& event) {
    event = InputEvent{};
    // Marks come only to tests that ask for them; they are no input.
    if (answerTestMark(sdl))
        return;
    event.time = sdl.common.timestamp;
    switch (sdl.type) {
    case SDL_WINDOWEVENT:
        translateWindowEvent(sdl.window, event);
        break;
    case SDL_MOUSEMOTION:
        event.type = InputEventType::MouseMove;
        event.windowId = sdl.motion.windowID;
        event.x = sdl.motion.x;
        event.y = sdl.motion.y;
        setScreenPoint(event, event.x, event.y);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        event.type = sdl.type == SDL_MOUSEBUTTONDOWN ? InputEventType::MouseDown : InputEventType::MouseUp;
        event.windowId = sdl.button.windowID;
        event.x = sdl.button.x;
        event.y = sdl.button.y;
        event.button = buttonOf(sdl.button.button);
        event.clicks = sdl.button.clicks;
        setScreenPoint(event, event.x, event.y);
        if (sdl.type == SDL_MOUSEBUTTONDOWN) {
            event.activating = focusWindow == sdl.button.windowID && focusBatch == batch &&
                               pressedWindow != sdl.button.windowID;
            pressedWindow = sdl.button.windowID;
        }
        break;
    case SDL_MOUSEWHEEL:
        event.type = InputEventType::MouseWheel;
        event.windowId = sdl.wheel.windowID;
        // Fine-grained wheels send parts of a notch; the parts add up to whole units.
        wheelRest += sdl.wheel.preciseY * (sdl.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -120.0f : 120.0f);
        event.delta = static_cast<int32_t>(wheelRest);
        wheelRest -= static_cast<float>(event.delta);
        {
            int x = 0, y = 0;
            SDL_GetMouseState(&x, &y);
            setScreenPoint(event, x, y);
        }
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        event.type = sdl.type == SDL_KEYDOWN ? InputEventType::KeyDown : InputEventType::KeyUp;
        event.windowId = sdl.key.windowID;
        lastKeyWindow = sdl.key.windowID;
        event.key = sdl.key.keysym.sym;
        event.repeat = sdl.key.repeat != 0;
        event.modifiers = modifiersOf(sdl.key.keysym.mod);
        event.virtualKey = KeyMap::virtualKey(sdl.key.keysym.sym, sdl.key.keysym.scancode,
                                              (event.modifiers & ModNumLock) != 0);
        break;
    case SDL_DROPBEGIN:
        droppedFiles.clear();
        break;
    case SDL_DROPFILE:
        if (sdl.drop.file != nullptr)
            droppedFiles.emplace_back(sdl.drop.file);
        SDL_free(sdl.drop.file);
        break;
    case SDL_DROPTEXT:
        SDL_free(sdl.drop.file);
        break;
    case SDL_DROPCOMPLETE:
        deliverDroppedFiles(sdl.drop.windowID, std::exchange(droppedFiles, {}));
        break;
    case SDL_TEXTINPUT:
        event.type = InputEventType::Text;
        event.windowId = sdl.text.windowID;
        static_assert(sizeof(event.text) == sizeof(sdl.text.text));
        std::memcpy(event.text, sdl.text.text, sizeof(event.text));
        event.text[sizeof(event.text) - 1] = '\0';
        event.textOfKey = lastType == SDL_KEYDOWN;
        event.modifiers = modifiersOf(static_cast<uint16_t>(SDL_GetModState()));
        break;
    default:
        break;
    }
    lastType = sdl.type;
}

constexpr int kWatchMs = 8;

// A move of the captured pointer that SDL did not report: true with `event` filled.
bool capturedMotion(InputEvent& event) {
    const ScreenPoint pointer = pointerPosition();
    if (pointer.x == lastPointer.x && pointer.y == lastPointer.y)
        return false;
    SDL_Window* captured = SDL_GetWindowFromID(mouseCaptureWindow());
    if (captured == nullptr)
        return false;
    event = InputEvent{};
    event.type = InputEventType::MouseMove;
    event.time = SDL_GetTicks();
    event.windowId = mouseCaptureWindow();
    setScreenPoint(event, 0, 0);
    lastPointer = pointer;
    return true;
}

} // namespace

bool isKeyQueued(int32_t virtualKey) {
    SDL_Event queued[64];
    const int count = SDL_PeepEvents(queued, 64, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_KEYDOWN);
    for (int i = 0; i < count; ++i) {
        const SDL_Keysym& key = queued[i].key.keysym;
        if (KeyMap::virtualKey(key.sym, key.scancode, (key.mod & KMOD_NUM) != 0) == virtualKey)
            return true;
    }
    return false;
}

uint16_t currentModifiers() {
    return modifiersOf(static_cast<uint16_t>(SDL_GetModState()));
}

void dropKeyText() {
    // The desktop queues a key's text right behind its press; text further back is later typing.
    if (lastType != SDL_KEYDOWN)
        return;
    SDL_Event next;
    if (SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) != 1 ||
        next.type != SDL_TEXTINPUT || next.text.windowID != lastKeyWindow)
        return;
    SDL_PeepEvents(&next, 1, SDL_GETEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT);
    lastType = SDL_TEXTINPUT;
}

PumpResult pumpInput(MainLoop& loop, InputEvent& event, int timeoutMs) {
    // Nothing queued: whatever the wait brings comes from a new read of the desktop.
    if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) <= 0)
        ++batch;
    SDL_Event sdl;
    const Uint64 start = SDL_GetTicks64();
    for (;;) {
        // A captured drag outside every window, with no keyboard focus: SDL drops those moves, so
        // the pointer is watched while the wait runs in short steps.
        const bool watch = mouseCaptureWindow() != 0 && SDL_GetMouseFocus() == nullptr &&
                           std::strcmp(Video::driverName(), "x11") == 0;
        if (watch && capturedMotion(event))
            return PumpResult::Event;
        int wait = timeoutMs;
        if (watch) {
            const int left =
                timeoutMs < 0 ? kWatchMs : timeoutMs - static_cast<int>(SDL_GetTicks64() - start);
            wait = std::clamp(left, 0, kWatchMs);
        }
        PumpResult result = loop.pumpOnce(sdl, wait);
        if (result == PumpResult::Event) {
            translate(sdl, event);
            return result;
        }
        if (!watch || result != PumpResult::Timeout ||
            (timeoutMs >= 0 && SDL_GetTicks64() - start >= static_cast<Uint64>(timeoutMs)))
            return result;
    }
}

} // namespace Platform
