#include "platform/Video.h"

#include "core/Exception.h"

#include <SDL.h>
#include <cstring>

namespace Platform {

Video::Video() {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        throw System::Exception::fromMessage("Platform::Video::Video", "SDL_InitSubSystem() failed.",
                                             SDL_GetError());
    const char* driver = driverName();
    if (std::strcmp(driver, "x11") == 0 || std::strcmp(driver, "offscreen") == 0)
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_StopTextInput();
}

Video::~Video() {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

const char* Video::driverName() {
    const char* driver = SDL_WasInit(SDL_INIT_VIDEO) != 0 ? SDL_GetCurrentVideoDriver() : nullptr;
    return driver != nullptr ? driver : "";
}

} // namespace Platform
