#pragma once

// Windows of other X clients (a plug-in's window) placed inside one of ours, on the window layer's own
// X connection. Adoption reparents the window into the hosting top-level, unmapped; show maps it at a
// rectangle of the host's client pixels; detach unmaps it and gives it back to the root window.
// Every call runs inside an X error trap: a window id that is no window (or went away) gives false
// and never reaches the default handler, which would end the program.
//
// Main thread only. Without x11 (other SDL drivers) every call gives false.

#include <cstdint>

namespace Platform {

class NativeWindow;

// True when SDL runs on x11 and the layer's connection is open.
bool foreignWindowsAvailable();
// The desktop id of one of our windows (the X window); 0 without x11.
uint64_t nativeWindowId(NativeWindow& window);

bool adoptForeignWindow(uint64_t window, NativeWindow& host);
bool showForeignWindow(uint64_t window, int32_t x, int32_t y, int32_t width, int32_t height);
bool moveForeignWindow(uint64_t window, int32_t x, int32_t y, int32_t width, int32_t height);
bool hideForeignWindow(uint64_t window);
bool detachForeignWindow(uint64_t window);

} // namespace Platform
