#pragma once

// The keyboard focus among the program's windows, by the ids their events carry. Main thread.

#include <cstdint>

namespace Platform {

// The id of the program's window that has the keyboard focus, 0 while none has it.
uint32_t keyboardFocusWindow();
// Asks the desktop to give the window the keyboard focus.
void setKeyboardFocusWindow(uint32_t windowId);

} // namespace Platform
