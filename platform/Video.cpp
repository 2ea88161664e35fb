#include "platform/Video.h"

#include "core/log/Exception.h"
#include "platform/Cursor.h"
#include "platform/TestMarks.h"

#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <cstring>

namespace Platform {
namespace {

using ErrorHandler = int (*)(Display*, XErrorEvent*);
ErrorHandler previousHandler = nullptr;
bool handlerInstalled = false;

// SDL wakes its waiting loop (after a push from another thread) by sending an event to a window
// over a second connection; when the main thread closes that window meanwhile, the server refuses the
// late wake, and Xlib's default answer to any refusal ends the program. That one refusal is harmless.
// SDL reads it only when it closes that connection, after putting back the handler it found at start:
// so ours goes in before SDL video starts.
int ignoreLateWake(Display* display, XErrorEvent* error) {
    if (error->error_code == BadWindow && error->request_code == X_SendEvent)
        return 0;
    return previousHandler != nullptr ? previousHandler(display, error) : 0;
}

} // namespace

Video::Video() {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // The input method draws its own composition; only results reach the program.
    SDL_SetHint(SDL_HINT_IME_INTERNAL_EDITING, "1");
    // A click that gives a window the keyboard is a click like any other: on X11, SDL would drop a
    // press that comes within 10 ms of the window's focus, which is every first click on a box just
    // shown (the focus comes with the show when no window manager runs, and with the click itself under
    // a click-to-focus one). Which activating clicks a target ignores is the router's rule.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    if (!handlerInstalled) {
        previousHandler = XSetErrorHandler(ignoreLateWake);
        handlerInstalled = true;
        installedHandler_ = true;
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        restoreErrorHandler();
        throw System::Exception::fromMessage("Platform::Video::Video", "SDL_InitSubSystem() failed.",
                                             SDL_GetError());
    }
    const char* driver = driverName();
    if (std::strcmp(driver, "x11") == 0 || std::strcmp(driver, "offscreen") == 0)
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    enableTestMarks();
    SDL_StopTextInput();
}

Video::~Video() {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
        CursorSet::clear();
    restoreErrorHandler();
}

void Video::restoreErrorHandler() {
    if (!installedHandler_)
        return;
    installedHandler_ = false;
    handlerInstalled = false;
    // Only when nobody replaced ours meanwhile.
    ErrorHandler current = XSetErrorHandler(previousHandler);
    if (current != ignoreLateWake)
        XSetErrorHandler(current);
}

const char* Video::driverName() {
    const char* driver = SDL_WasInit(SDL_INIT_VIDEO) != 0 ? SDL_GetCurrentVideoDriver() : nullptr;
    return driver != nullptr ? driver : "";
}

std::optional<ScreenRect> workAreaAt(int32_t x, int32_t y) {
    if (std::strcmp(Video::driverName(), "x11") != 0)
        return std::nullopt;
    const SDL_Point point{x, y};
    int display = 0;
    for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i) {
        SDL_Rect bounds;
        if (SDL_GetDisplayBounds(i, &bounds) == 0 && SDL_PointInRect(&point, &bounds)) {
            display = i;
            break;
        }
    }
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(display, &usable) != 0 || usable.w <= 0 || usable.h <= 0)
        return std::nullopt;
    return ScreenRect{usable.x, usable.y, usable.w, usable.h};
}

} // namespace Platform
