#pragma once

// What the desktop reports about the program's windows, in the window layer's terms: window changes
// (close, size, move, maximise, restore, minimise, shown, hidden, exposed, focus) and pointer and key
// input. window/ turns them into messages; nothing here knows about messages.
//
// Main thread only.

#include "platform/KeyMap.h"
#include "platform/MainLoop.h"

#include <cstdint>

namespace Platform {

enum class InputEventType : uint8_t {
    None, // nothing for the window layer
    Close,
    SizeChanged, // width, height
    Moved,       // x, y: the client area's new screen position
    Maximized,
    Restored,
    Minimized,
    Shown,
    Hidden,
    Exposed,
    FocusGained,
    FocusLost,
    MouseMove,  // x, y in the window
    MouseDown,  // x, y, button, clicks
    MouseUp,    // x, y, button
    MouseWheel, // delta: 120 a notch up
    KeyDown,    // key, repeat
    KeyUp,      // key
    MouseLeave, // the pointer left the window
    Text,       // text: typed characters, or an input method's result
};

enum class MouseButton : uint8_t { None, Left, Middle, Right, X1, X2 };

struct InputEvent {
    InputEventType type = InputEventType::None;
    uint32_t windowId = 0;
    uint32_t time = 0; // ms since SDL started
    int32_t x = 0;     // a point, a position, or a width
    int32_t y = 0;     // ... or a height
    MouseButton button = MouseButton::None;
    int32_t clicks = 0;
    int32_t delta = 0;
    int32_t key = 0;        // SDL's key code
    int32_t virtualKey = 0; // KeyMap's code for the key
    bool repeat = false;
    uint16_t modifiers = 0; // KeyModifier flags: the key's own, or the keyboard's at a mouse event
    // The pointer on the screen for mouse events: the window point plus the window's position.
    int32_t screenX = 0;
    int32_t screenY = 0;
    // A press that arrived in the same batch of desktop events as its window's focus gain, the first
    // since the window last lost the keyboard: the click that activated the window.
    bool activating = false;
    // Text: UTF-8, and whether it came straight after its key's press (else an input method's result).
    char text[32] = {};
    bool textOfKey = false;
};

// pumpOnce, with SDL's events translated. Event comes back with `event` filled (type None for events
// the window layer ignores); Work, Timeout and Quit as from pumpOnce.
PumpResult pumpInput(MainLoop& loop, InputEvent& event, int timeoutMs = -1);

// Another press of the key waits in SDL's queue (auto-repeat piling up behind a slow handler).
bool isKeyQueued(int32_t virtualKey);
// The keyboard's KeyModifier flags now.
uint16_t currentModifiers();
// Drops the text of the key press translated last while it still waits in SDL's queue; text typed
// after that key stays.
void dropKeyText();

} // namespace Platform
