#pragma once

// SDL's keys as the window layer's virtual-key codes: letters by the layout's key code (by position
// when the layout gives no Latin letter), digits, F-keys, editing keys and arrows, the keypad by the
// NumLock state (digits 96-105 and 110, or the navigation codes), and the punctuation keys 186-192,
// 219-222 and 226 by their US position, so a shortcut sits on the same key on every layout. JIS keys
// get their own codes. A key without a code gives 0.

#include <cstdint>

namespace Platform {

// Modifier flags of an InputEvent.
enum KeyModifier : uint16_t {
    ModShift = 1u << 0,
    ModControl = 1u << 1,
    ModAlt = 1u << 2,   // left Alt, or right Alt where it is not AltGr
    ModAltGr = 1u << 3, // the layout's third-level shift
    ModNumLock = 1u << 4,
};

enum VirtualKey : int32_t {
    VK_BACK = 0x08,
    VK_TAB = 0x09,
    VK_CLEAR = 0x0C,
    VK_RETURN = 0x0D,
    VK_SHIFT = 0x10,
    VK_CONTROL = 0x11,
    VK_MENU = 0x12,
    VK_PAUSE = 0x13,
    VK_CAPITAL = 0x14,
    VK_CONVERT = 0x1C,
    VK_NONCONVERT = 0x1D,
    VK_ESCAPE = 0x1B,
    VK_SPACE = 0x20,
    VK_PRIOR = 0x21,
    VK_NEXT = 0x22,
    VK_END = 0x23,
    VK_HOME = 0x24,
    VK_LEFT = 0x25,
    VK_UP = 0x26,
    VK_RIGHT = 0x27,
    VK_DOWN = 0x28,
    VK_SNAPSHOT = 0x2C,
    VK_INSERT = 0x2D,
    VK_DELETE = 0x2E,
    VK_LWIN = 0x5B,
    VK_RWIN = 0x5C,
    VK_APPS = 0x5D,
    VK_NUMPAD0 = 0x60,
    VK_MULTIPLY = 0x6A,
    VK_ADD = 0x6B,
    VK_SUBTRACT = 0x6D,
    VK_DECIMAL = 0x6E,
    VK_DIVIDE = 0x6F,
    VK_F1 = 0x70,
    VK_F10 = 0x79,
    VK_NUMLOCK = 0x90,
    VK_SCROLL = 0x91,
    VK_OEM_1 = 0xBA,
    VK_OEM_PLUS = 0xBB,
    VK_OEM_COMMA = 0xBC,
    VK_OEM_MINUS = 0xBD,
    VK_OEM_PERIOD = 0xBE,
    VK_OEM_2 = 0xBF,
    VK_OEM_3 = 0xC0,
    VK_OEM_4 = 0xDB,
    VK_OEM_5 = 0xDC,
    VK_OEM_6 = 0xDD,
    VK_OEM_7 = 0xDE,
    VK_OEM_102 = 0xE2,
    VK_OEM_COPY = 0xF2,
    VK_OEM_AUTO = 0xF3,
};

struct KeyMap {
    // keycode and scancode as SDL reports them.
    static int32_t virtualKey(int32_t keycode, int32_t scancode, bool numLock);
};

} // namespace Platform
