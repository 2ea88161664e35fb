#pragma once

// The messages the window layer sends to its windows, with the numbers and names the rest of the
// program uses, and the records some of them point at. A message goes to a window's procedure with
// two arguments (wParam, lParam) and returns an LRESULT.

#include <cstdint>

namespace Window {

class WindowHandle;

using WPARAM = uint64_t;
using LPARAM = int64_t;
using LRESULT = int64_t;

enum WindowMessage : uint32_t {
    WM_NULL = 0x0000,
    WM_CREATE = 0x0001,
    WM_DESTROY = 0x0002,
    WM_MOVE = 0x0003,
    WM_SIZE = 0x0005,
    WM_ACTIVATE = 0x0006,
    WM_SETFOCUS = 0x0007,
    WM_KILLFOCUS = 0x0008,
    WM_ENABLE = 0x000A,
    WM_PAINT = 0x000F,
    WM_CLOSE = 0x0010,
    WM_QUIT = 0x0012,
    WM_SHOWWINDOW = 0x0018,
    WM_SETCURSOR = 0x0020,
    WM_MOUSEACTIVATE = 0x0021,
    WM_GETMINMAXINFO = 0x0024,
    WM_WINDOWPOSCHANGED = 0x0047,
    WM_CONTEXTMENU = 0x007B,
    WM_KEYFIRST = 0x0100,
    WM_KEYDOWN = 0x0100,
    WM_KEYUP = 0x0101,
    WM_CHAR = 0x0102,
    WM_DEADCHAR = 0x0103,
    WM_SYSKEYDOWN = 0x0104,
    WM_SYSKEYUP = 0x0105,
    WM_SYSCHAR = 0x0106,
    WM_SYSDEADCHAR = 0x0107,
    WM_UNICHAR = 0x0109,
    WM_KEYLAST = 0x0109,
    WM_IME_STARTCOMPOSITION = 0x010D,
    WM_IME_ENDCOMPOSITION = 0x010E,
    WM_IME_COMPOSITION = 0x010F,
    WM_COMMAND = 0x0111,
    WM_SYSCOMMAND = 0x0112,
    WM_TIMER = 0x0113,
    WM_INITMENUPOPUP = 0x0117,
    WM_MOUSEFIRST = 0x0200,
    WM_MOUSEMOVE = 0x0200,
    WM_LBUTTONDOWN = 0x0201,
    WM_LBUTTONUP = 0x0202,
    WM_LBUTTONDBLCLK = 0x0203,
    WM_RBUTTONDOWN = 0x0204,
    WM_RBUTTONUP = 0x0205,
    WM_RBUTTONDBLCLK = 0x0206,
    WM_MBUTTONDOWN = 0x0207,
    WM_MBUTTONUP = 0x0208,
    WM_MBUTTONDBLCLK = 0x0209,
    WM_MOUSEWHEEL = 0x020A,
    WM_XBUTTONDOWN = 0x020B,
    WM_XBUTTONUP = 0x020C,
    WM_XBUTTONDBLCLK = 0x020D,
    WM_MOUSEHWHEEL = 0x020E,
    WM_MOUSELAST = 0x020E,
    WM_CAPTURECHANGED = 0x0215,
    WM_IME_CHAR = 0x0286,
    WM_MOUSEHOVER = 0x02A1,
    WM_MOUSELEAVE = 0x02A3,
    WM_USER = 0x0400,
    // Sent by a window's drop target: a drag entered or moved, a drop, a drag left or ended.
    WM_DRAGOVER = 0x0401,
    WM_DROP = 0x0402,
    WM_DRAGLEAVE = 0x0403,
};

// lParam of WM_IME_COMPOSITION: the input method's result string is ready.
enum : LPARAM { GCS_RESULTSTR = 0x0800 };

// wParam of WM_SIZE.
enum : WPARAM { SIZE_RESTORED = 0, SIZE_MINIMIZED = 1, SIZE_MAXIMIZED = 2 };

// Answers to WM_MOUSEACTIVATE.
enum : LRESULT { MA_ACTIVATE = 1, MA_ACTIVATEANDEAT = 2, MA_NOACTIVATE = 3, MA_NOACTIVATEANDEAT = 4 };

// Flags of WINDOWPOS.
enum : uint32_t { SWP_NOSIZE = 0x0001, SWP_NOMOVE = 0x0002, SWP_NOZORDER = 0x0004, SWP_NOACTIVATE = 0x0010 };

// Key states of mouse messages' wParam.
enum : WPARAM {
    MK_LBUTTON = 0x0001,
    MK_RBUTTON = 0x0002,
    MK_SHIFT = 0x0004,
    MK_CONTROL = 0x0008,
    MK_MBUTTON = 0x0010
};

// lParam of WM_WINDOWPOSCHANGED: the window's new client geometry in screen pixels.
struct WINDOWPOS {
    WindowHandle* hwnd = nullptr;
    int32_t x = 0;
    int32_t y = 0;
    int32_t cx = 0;
    int32_t cy = 0;
    uint32_t flags = 0;
};

struct POINT {
    int32_t x = 0;
    int32_t y = 0;
};

// lParam of WM_GETMINMAXINFO; the procedure fills the smallest size the user may give the window.
struct MINMAXINFO {
    POINT ptMinTrackSize;
};

// One message as the loop hands it on: the window, the message, its arguments, and when it happened.
struct Message {
    WindowHandle* hwnd = nullptr;
    uint32_t message = WM_NULL;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    uint32_t time = 0;
    POINT pt;
    uint16_t modifiers = 0; // Platform::KeyModifier flags of the event
};

// Two 16-bit halves packed as the messages carry points and sizes.
constexpr LPARAM makeLParam(int32_t low, int32_t high) {
    return static_cast<LPARAM>(static_cast<uint32_t>(static_cast<uint16_t>(low)) |
                               (static_cast<uint32_t>(static_cast<uint16_t>(high)) << 16));
}
constexpr int32_t loWord(LPARAM value) {
    return static_cast<int16_t>(value & 0xFFFF);
}
constexpr int32_t hiWord(LPARAM value) {
    return static_cast<int16_t>((value >> 16) & 0xFFFF);
}

} // namespace Window
