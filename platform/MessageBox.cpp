#include "platform/MessageBox.h"

#include <SDL.h>
#include <cstdio>
#include <cstring>

namespace Platform {

bool hasDisplay() {
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver != nullptr && std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0;
}

bool showMessageBox(const std::string& caption, const std::string& text, MessageIcon icon) {
    if (hasDisplay()) {
        Uint32 flags = icon == MessageIcon::Error     ? SDL_MESSAGEBOX_ERROR
                       : icon == MessageIcon::Warning ? SDL_MESSAGEBOX_WARNING
                                                      : SDL_MESSAGEBOX_INFORMATION;
        if (SDL_ShowSimpleMessageBox(flags, caption.c_str(), text.c_str(), nullptr) == 0)
            return true;
    }
    std::fprintf(stderr, "%s\n%s\n", caption.c_str(), text.c_str());
    std::fflush(stderr);
    return false;
}

} // namespace Platform
