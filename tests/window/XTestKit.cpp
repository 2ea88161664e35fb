/*
 * Plays the user and, where none runs, the window manager, over an X connection separate from
 * SDL's. open() has to succeed before anything that talks to the server, and close() ends the
 * session; in between the functions share one display pointer. The input functions send a fake
 * event and wait with XSync until the server has processed it, which does not mean that a client
 * has handled it; sync() also waits for a running window manager. The rest look up, create, move
 * or frame windows, whose ids travel as plain integers with 0 for none.
 */
#include "XTestKit.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <poll.h>

#include <algorithm>
#include <chrono>

#include "XTypeKit.h"

namespace Test::XTest {
namespace {

Display* display = nullptr;
::Window wmCheck = 0;

// The window a running window manager names as its own on the root, pointing to itself; 0 when none.
::Window runningManager(::Window root) {
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    // Xlib returns format 32 data as an array of longs, even where a long has 64 bits, hence the
    // read through unsigned long. A missing property leaves `found` at 0.
    auto checkOf = [&](::Window window) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        ::Window found = 0;
        if (XGetWindowProperty(display, window, check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                               &data) == Success &&
            data != nullptr && count == 1 && format == 32)
            found = static_cast<::Window>(*reinterpret_cast<unsigned long*>(data));
        if (data != nullptr)
            XFree(data);
        return found;
    };
    // A stale mark names a window gone: that error is no failure.
    XSync(display, False);
    // The default handler ends the process on a BadWindow. Handlers are process-wide, so the XSync
    // before this line lets earlier errors reach the old one, and the XSync after the lookups
    // brings their errors in before it is restored.
    XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    const ::Window named = checkOf(root);
    const bool alive = named != 0 && checkOf(named) == named;
    XSync(display, False);
    XSetErrorHandler(previous);
    return alive ? named : 0;
}

// An unmapped window of ours that a window manager's answers to frame-extent requests land on.
::Window probe = 0;
// False once a running manager did not answer a request: it is not asked again.
bool managerAnswers = true;

// A window manager handles its events in order: once it has answered a request sent after the input,
// it has also let go of any click it held for its own bindings.
void managerRoundTrip() {
    const ::Window root = DefaultRootWindow(display);
    if (!managerAnswers || wmCheck != 0 || runningManager(root) == 0)
        return;
    if (probe == 0) {
        probe = XCreateSimpleWindow(display, root, -10, -10, 1, 1, 0, 0, 0);
        // Without this mask the server would not report the manager's change of the probe's
        // property, which is the answer waited for below.
        XSelectInput(display, probe, PropertyChangeMask);
    }
    const Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = probe;
    request.xclient.message_type = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
    request.xclient.format = 32;
    XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
    XFlush(display);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        XEvent event;
        // Look at the events before polling: Xlib may already have read the answer off the socket,
        // and poll() would not see it there.
        while (XCheckTypedWindowEvent(display, probe, PropertyNotify, &event))
            if (event.xproperty.atom == extents)
                return;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            managerAnswers = false;
            return;
        }
        pollfd connection{ConnectionNumber(display), POLLIN, 0};
        // Waits at most 100 ms before looking again, and less near the deadline: with 40 ms left
        // it waits 40.
        poll(&connection, 1, static_cast<int>(std::min<int64_t>(left.count(), 100)));
    }
}

} // namespace

void sync() {
    XSync(display, False);
    // A held click reaches its client only when the manager lets it go, so this stands between the
    // two syncs: the second covers the events that the release sets off.
    managerRoundTrip();
    // The server writes to every client before it reads its next request: once this one is answered,
    // all it sent before is in the clients' connections.
    XSync(display, False);
}

bool open() {
    display = XOpenDisplay(nullptr);
    return display != nullptr;
}

void close() {
    if (display == nullptr)
        return;
    // A test may end with the left button still down; the release keeps that state from reaching
    // whoever uses the server next.
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    if (wmCheck != 0)
        XDestroyWindow(display, wmCheck);
    wmCheck = 0;
    if (probe != 0)
        XDestroyWindow(display, probe);
    probe = 0;
    XCloseDisplay(display);
    display = nullptr;
}

void publishWindowManager() {
    const ::Window root = DefaultRootWindow(display);
    // A real one (tests/x11-run starts one) keeps its own mark.
    if (runningManager(root) != 0)
        return;
    // close() destroys this window, but the mark on the root can outlast it. A later call then
    // finds a mark with no living window behind it, creates a new window and replaces the mark.
    wmCheck = XCreateSimpleWindow(display, root, -10, -10, 1, 1, 0, 0, 0);
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    XChangeProperty(display, root, check, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&wmCheck), 1);
    XChangeProperty(display, wmCheck, check, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&wmCheck), 1);
    const Atom name = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    XChangeProperty(display, wmCheck, name, utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>("test-wm"), 7);
    // SDL looks at the server over another connection, and requests on two connections have no
    // order between them; after this the mark is there for it to find.
    XSync(display, False);
}

uint64_t windowOf(SDL_Window* window) {
    SDL_SysWMinfo info;
    // SDL checks the version in the struct before filling it, so it must be set before the call.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return 0;
    return info.info.x11.window;
}

bool placed(SDL_Window* window) {
    int rootX = 0, rootY = 0, x = 0, y = 0;
    ::Window child = 0;
    if (!XTranslateCoordinates(display, windowOf(window), DefaultRootWindow(display), 0, 0, &rootX, &rootY,
                               &child))
        return false;
    // Compares the server's position with SDL's: if the server has (105, 130) and SDL still
    // reports (100, 100), the answer is false until SDL has processed the move.
    SDL_GetWindowPosition(window, &x, &y);
    return x == rootX && y == rootY;
}

uint64_t root() {
    return DefaultRootWindow(display);
}

bool viewable(uint64_t window) {
    XWindowAttributes attributes{};
    return window != 0 && XGetWindowAttributes(display, window, &attributes) &&
           attributes.map_state == IsViewable;
}

uint64_t transientFor(uint64_t window) {
    ::Window owner = 0;
    if (window == 0 || !XGetTransientForHint(display, window, &owner))
        return 0;
    return owner;
}

void focus(uint64_t window) {
    // The server refuses focus to a window that is not viewable with an error, so wait for
    // viewable() first. Should the window vanish later, focus falls back to the window under the
    // pointer.
    XSetInputFocus(display, window != 0 ? window : PointerRoot, RevertToPointerRoot, CurrentTime);
    XSync(display, False);
}

void moveTo(int32_t x, int32_t y) {
    // Screen -1 means the screen the pointer is on.
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XSync(display, False);
}

void moveBy(int32_t dx, int32_t dy) {
    XTestFakeRelativeMotionEvent(display, dx, dy, CurrentTime);
    XSync(display, False);
}

void button(bool down) {
    XTestFakeButtonEvent(display, 1, down ? True : False, CurrentTime);
    XSync(display, False);
}

void buttonOf(int which, bool down) {
    XTestFakeButtonEvent(display, static_cast<unsigned int>(which), down ? True : False, CurrentTime);
    XSync(display, False);
}

void keysym(unsigned long sym, bool down) {
    // Presses just the key and adds no Shift: on a US layout the keysym of '*' presses the 8 key
    // and gives '8' unless the caller holds XK_Shift_L down itself.
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, sym), down ? True : False, CurrentTime);
    XSync(display, False);
}

void typeText(const char* text) {
    for (const char* c = text; *c != '\0'; ++c)
        XType::typeAscii(display, *c);
    XSync(display, False);
}

void key(char letter, bool down) {
    // Letter keysyms are consecutive, so 'c' gives XK_a + 2, which is XK_c. Letters outside 'a' to
    // 'z' would land on other keysyms.
    const KeyCode code = XKeysymToKeycode(display, XK_a + (letter - 'a'));
    XTestFakeKeyEvent(display, code, down ? True : False, CurrentTime);
    XSync(display, False);
}

void pointer(int32_t& x, int32_t& y) {
    ::Window rootReturn = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    XQueryPointer(display, DefaultRootWindow(display), &rootReturn, &child, &rx, &ry, &wx, &wy, &mask);
    x = rx;
    y = ry;
}

uint64_t parentOf(uint64_t window) {
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (window == 0 || !XQueryTree(display, window, &root, &parent, &children, &count))
        return 0;
    // Xlib allocates the child list even though just the parent is wanted here.
    if (children != nullptr)
        XFree(children);
    return parent;
}

uint32_t windowPixel(uint64_t window, int32_t x, int32_t y) {
    // Through the root: what the screen shows, children included.
    int rootX = 0, rootY = 0;
    ::Window child = 0;
    const ::Window root = DefaultRootWindow(display);
    if (!XTranslateCoordinates(display, window, root, x, y, &rootX, &rootY, &child))
        return 0xFFFFFFFFu;
    XImage* image = XGetImage(display, root, rootX, rootY, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr)
        return 0xFFFFFFFFu;
    // The mask keeps a pixel that was read apart from the failure value: white comes back as
    // 0x00FFFFFF, not 0xFFFFFFFF.
    const auto pixel = static_cast<uint32_t>(XGetPixel(image, 0, 0) & 0xFFFFFFu);
    XDestroyImage(image);
    return pixel;
}

uint64_t colouredWindow(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t rgb) {
    const ::Window window =
        XCreateSimpleWindow(display, DefaultRootWindow(display), x, y, width, height, 0, 0, rgb);
    // Where it was asked for, above the others: no window manager places or frames it.
    XSetWindowAttributes unmanaged{};
    unmanaged.override_redirect = True;
    // Has to precede the map request, since the server checks the flag at that moment to decide
    // whether a window manager gets to handle it.
    XChangeWindowAttributes(display, window, CWOverrideRedirect, &unmanaged);
    XMapRaised(display, window);
    XSync(display, False);
    return window;
}

void destroyWindow(uint64_t window) {
    XDestroyWindow(display, window);
    XSync(display, False);
}

void rootOrigin(uint64_t window, int32_t& x, int32_t& y) {
    int rootX = 0, rootY = 0;
    ::Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &rootX, &rootY, &child);
    x = rootX;
    y = rootY;
}

uint64_t topLevelOf(uint64_t window) {
    const uint64_t rootWindow = DefaultRootWindow(display);
    // Climbs until the next parent is the root: for a client inside a frame, the first step moves
    // to the frame and the second stops there. A parent of 0 also ends the climb.
    for (uint64_t parent = parentOf(window); parent != 0 && parent != rootWindow; parent = parentOf(window))
        window = parent;
    return window;
}

void moveWindow(uint64_t window, int32_t x, int32_t y) {
    XMoveWindow(display, window, x, y);
    XSync(display, False);
}

uint64_t frameWindow(uint64_t window, int32_t x, int32_t y, int32_t left, int32_t top) {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    // The frame adds room on the left and top edges alone: a 400x300 window with left 5 and top 20
    // gets a 405x320 frame. It belongs to this connection, and destroying it or calling close()
    // destroys the window inside as well.
    const ::Window frame = XCreateSimpleWindow(
        display, DefaultRootWindow(display), x, y, static_cast<unsigned>(attributes.width + left),
        static_cast<unsigned>(attributes.height + top), 0, 0, 0x404040);
    XSetWindowAttributes unmanaged{};
    unmanaged.override_redirect = True;
    XChangeWindowAttributes(display, frame, CWOverrideRedirect, &unmanaged);
    XMapRaised(display, frame);
    XReparentWindow(display, window, frame, left, top);
    XSync(display, False);
    return frame;
}

} // namespace Test::XTest
