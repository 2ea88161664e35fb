#pragma once

// SDL's video subsystem for the program's windows. Starting it sets the hints the window layer relies
// on: SDL installs no signal handlers (the main loop owns SIGTERM and SIGINT) and closing the last
// window does not quit (the window service decides). On x11 and offscreen, windows present through
// their window surface without a GL texture path; the hint must be set after SDL video starts and
// before the first window surface, and elsewhere it would leave no surface at all. Text input, which
// SDL turns on with video, is off until a text field asks for it. On x11, the refusal of a wake that
// SDL sends to a window the main thread has just closed is ignored instead of ending the program.
//
// Main thread. Several may exist; SDL counts the starts.

#include <cstdint>
#include <optional>

namespace Platform {

struct ScreenRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// The work area (the monitor less the desktop's panels) of the monitor at a screen point, or of the
// first one when the point is on none; nothing unless video runs on a real desktop (x11).
std::optional<ScreenRect> workAreaAt(int32_t x, int32_t y);

class Video {
public:
    // Failure: "SDL_InitSubSystem() failed." at "Platform::Video::Video" with SDL's text.
    Video();
    ~Video();
    Video(const Video&) = delete;
    Video& operator=(const Video&) = delete;

    // The running driver's name ("x11", "offscreen", ...), empty while video is down.
    static const char* driverName();

private:
    void restoreErrorHandler();

    bool installedHandler_ = false;
};

} // namespace Platform
