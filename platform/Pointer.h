#pragma once

// The pointer and the keyboard beyond single events: the window layer's own mouse capture, the
// pointer's screen position and warping it, grabbing the pointer for a colour pick, whether a key is
// held, text input, and the colour of a screen pixel.
//
// Capture: while a window holds it, every mouse event goes to that window with its point taken from
// the pointer's screen position. On x11 SDL reports a captured drag against its keyboard-focus window,
// or, with no focus, clamps it to the pressed window's edge and gives the release no window at all.
//
// Main thread only, while Platform::Video runs.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace Platform {

// Takes the capture for the window with this SDL id; 0 releases it.
void setMouseCapture(uint32_t windowId);
uint32_t mouseCaptureWindow();

struct ScreenPoint {
    int32_t x = 0;
    int32_t y = 0;
};
// The pointer on the screen now (offscreen: the last point SDL knows, in its focus window).
ScreenPoint pointerPosition();
// Puts the pointer at the screen point, through the window with this SDL id.
void warpPointer(uint32_t windowId, int32_t screenX, int32_t screenY);
// Grabs the pointer, so that a press over another program reaches us (a colour pick), or lets it go.
void grabPointer(bool grab);

// The key with this virtual-key code is held now.
bool isVirtualKeyDown(int32_t virtualKey);

// Typed text and the input method, on only while a text field has the focus.
void setTextInput(bool on);
bool isTextInputOn();
// Where the input method shows its window: the caret's rectangle in the window's client pixels.
void setTextInputRect(int32_t x, int32_t y, int32_t width, int32_t height);
// The rectangle set last (SDL cannot read it back); none before the first.
struct TextInputRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};
std::optional<TextInputRect> lastTextInputRect();

using Rgb = std::array<uint8_t, 3>;
struct ScreenPixel {
    // The colour shown at the screen point: our own windows' pixels inside them, the X server's
    // screen elsewhere; none off the screen or without a display.
    static std::optional<Rgb> read(int32_t x, int32_t y);
    // Replaces read when set (tests, pictures of other programs).
    static inline std::function<std::optional<Rgb>(int32_t x, int32_t y)> reader;
};

} // namespace Platform
