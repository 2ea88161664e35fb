#pragma once

// XTest input and a stand-in window manager for tests on a private X server, behind plain types:
// Xlib's global `Window` cannot live in a source that sees the window layer's namespace.

#include <cstdint>

struct SDL_Window;

namespace Test::XTest {

// Opens the connection; false without an X server.
bool open();
void close();
// Without a window manager running, publishes _NET_SUPPORTING_WM_CHECK on the root and a window of its
// own, as one does; a running one keeps its own.
void publishWindowManager();

uint64_t windowOf(SDL_Window* window);
// SDL knows where the window is: its position is the one the X server has for it (a window manager
// may move a window as it maps it, and SDL learns of that from an event).
bool placed(SDL_Window* window);
uint64_t root();
bool viewable(uint64_t window);
// The window `window` is transient for (WM_TRANSIENT_FOR); 0 when none.
uint64_t transientFor(uint64_t window);
// Returns once the X server has handed every event of the input sent so far to its clients: a
// window manager that holds a click until it has acted on it (a synchronous button grab) has let it go
// on, and what the server sent is in the clients' connections. Only a guard's time bounds the wait.
void sync();
// Gives the window the keyboard focus; 0 leaves it to the window under the pointer.
void focus(uint64_t window);

void moveTo(int32_t x, int32_t y);
void moveBy(int32_t dx, int32_t dy);
void button(bool down);
// Any pointer button: 1 left, 2 middle, 3 right.
void buttonOf(int which, bool down);
// The key of a Latin letter ('a' to 'z').
void key(char letter, bool down);
// The key of an X keysym (XK_Return, XK_Alt_L, ...).
void keysym(unsigned long sym, bool down);
// Each printable ASCII character pressed and released on its key, with Shift held for the characters
// on a key's second level ('*', '(', '%' on a US layout).
void typeText(const char* text);
void pointer(int32_t& x, int32_t& y);

// The parent of a window; 0 when it is no window.
uint64_t parentOf(uint64_t window);
// 0xRRGGBB of the screen at a window's pixel (its children's pixels where they cover it); 0xFFFFFFFF
// when the pixel cannot be read.
uint32_t windowPixel(uint64_t window, int32_t x, int32_t y);

// Another client's window, mapped at that place above the others, filled with 0xRRGGBB.
uint64_t colouredWindow(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t rgb);
void destroyWindow(uint64_t window);

// Where the X server has a window's top-left corner on the screen.
void rootOrigin(uint64_t window, int32_t& x, int32_t& y);
// The outermost window holding `window` below the root: a window manager's frame, or itself.
uint64_t topLevelOf(uint64_t window);
// Moves a window as a client asks to (a window manager moves its frame instead).
void moveWindow(uint64_t window, int32_t x, int32_t y);
// Puts `window` into a new window at (x, y) of the screen, `left`/`top` inside it, as a window manager
// frames a window that is already shown; the client hears only of the new parent. Returns the frame.
uint64_t frameWindow(uint64_t window, int32_t x, int32_t y, int32_t left, int32_t top);

} // namespace Test::XTest
