#pragma once

// One printable ASCII character typed through XTest: its key, with Shift held for a character on the
// key's second level ('*', '(' and '%' on a US layout). Include after Xlib, XKBlib and XTest.

namespace Test::XType {

inline void typeAscii(Display* display, char c) {
    // A printable ASCII character is its own keysym.
    const KeySym sym = static_cast<unsigned char>(c);
    const KeyCode code = XKeysymToKeycode(display, sym);
    const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
    const bool shifted = XkbKeycodeToKeysym(display, code, 0, 0) != sym;
    if (shifted)
        XTestFakeKeyEvent(display, shift, True, CurrentTime);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    if (shifted)
        XTestFakeKeyEvent(display, shift, False, CurrentTime);
}

} // namespace Test::XType
