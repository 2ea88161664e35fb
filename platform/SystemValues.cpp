/*
 * Fills a set of defaults with what the X server reports, over a connection that is closed again
 * before returning. Each value is replaced only when its own query gives something usable, so a
 * partial answer still leaves a complete result.
 */
#include "platform/SystemValues.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace Platform {
namespace {

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

// A DPI from the resource manager's "Xft.dpi", or 0.
int resourceDpi(Display* display) {
    // The string belongs to the display connection and must not be freed here.
    const char* resources = XResourceManagerString(display);
    if (resources == nullptr)
        return 0;
    XrmInitialize();
    XrmDatabase database = XrmGetStringDatabase(resources);
    if (database == nullptr)
        return 0;
    int dpi = 0;
    char* type = nullptr;
    XrmValue value{};
    if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr != nullptr) {
        // Text that is no number parses as 0 and falls outside the range, so it counts as absent;
        // "143.6" gives 144. The value points into the database, so it is parsed before that is
        // destroyed.
        double parsed = std::strtod(value.addr, nullptr);
        if (parsed >= 24.0 && parsed <= 1200.0)
            dpi = static_cast<int>(std::lround(parsed));
    }
    XrmDestroyDatabase(database);
    return dpi;
}

} // namespace

Setting::SystemValues readSystemValues() {
    Setting::SystemValues values;
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver != nullptr && *driver != '\0' && std::strcmp(driver, "x11") != 0)
        return values;
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0')
        return values;
    std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
    if (!display)
        return values;
    int screen = DefaultScreen(display.get());
    values.screenWidth = DisplayWidth(display.get(), screen);
    values.screenHeight = DisplayHeight(display.get(), screen);
    if (int dpi = resourceDpi(display.get()); dpi > 0)
        values.dpi = dpi;
    unsigned int delay = 0;
    unsigned int interval = 0;
    // Delay and interval are taken together or not at all, so a default is never mixed with a
    // server value.
    if (XkbGetAutoRepeatRate(display.get(), XkbUseCoreKbd, &delay, &interval) && delay > 0 && interval > 0) {
        values.keyboardDelay = static_cast<int>(delay);
        values.keyboardRepeat = static_cast<int>(interval);
    }
    return values;
}

} // namespace Platform
