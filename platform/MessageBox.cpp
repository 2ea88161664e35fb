/*
 * Puts a message or question before the user by the first means that works: the installed hook,
 * then SDL's own box, then standard error. Both show functions ask hasDisplay first, so the hook
 * is not called on a headless run. The hook is the one piece of shared state and has no lock.
 */
#include "platform/MessageBox.h"

#include <SDL.h>
#include <cstdio>
#include <cstring>
#include <utility>

namespace Platform {

bool hasDisplay() {
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver != nullptr && std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0;
}

namespace {

// Built on first use, so it is ready even for a call made during static initialisation. It starts
// empty.
MessageBoxHook& boxHook() {
    static MessageBoxHook hook;
    return hook;
}

Uint32 iconFlag(MessageIcon icon) {
    return icon == MessageIcon::Error     ? SDL_MESSAGEBOX_ERROR
           : icon == MessageIcon::Warning ? SDL_MESSAGEBOX_WARNING
                                          : SDL_MESSAGEBOX_INFORMATION;
}

} // namespace

// An empty function uninstalls the hook, and later boxes go to SDL.
void setMessageBoxHook(MessageBoxHook hook) {
    boxHook() = std::move(hook);
}

bool hasMessageBoxHook() {
    return static_cast<bool>(boxHook());
}

bool showMessageBox(const std::string& caption, const std::string& text, MessageIcon icon) {
    if (hasDisplay() && boxHook()) {
        // With a single button the returned index tells nothing, so it is dropped.
        boxHook()(caption, text, icon, {"OK"}, 0);
        return true;
    }
    if (hasDisplay()) {
        // When SDL fails to show the box, control falls through to standard error.
        if (SDL_ShowSimpleMessageBox(iconFlag(icon), caption.c_str(), text.c_str(), nullptr) == 0)
            return true;
    }
    std::fprintf(stderr, "%s\n%s\n", caption.c_str(), text.c_str());
    std::fflush(stderr);
    return false;
}

std::optional<int> showQuestionBox(const std::string& caption, const std::string& text, MessageIcon icon,
                                   const std::vector<std::string>& buttons, int defaultButton) {
    if (hasDisplay() && !buttons.empty() && boxHook())
        return boxHook()(caption, text, icon, buttons, defaultButton);
    if (hasDisplay() && !buttons.empty()) {
        std::vector<SDL_MessageBoxButtonData> data;
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            SDL_MessageBoxButtonData button{};
            // The id is the button's index, so SDL's answer can be returned as it is.
            button.buttonid = static_cast<int>(i);
            button.text = buttons[i].c_str();
            if (static_cast<int>(i) == defaultButton)
                button.flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
            // A lone button can carry both the Enter and the Escape flag, hence the |= on each.
            if (i + 1 == buttons.size())
                button.flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
            data.push_back(button);
        }
        SDL_MessageBoxData box{};
        box.flags = iconFlag(icon) | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
        box.title = caption.c_str();
        box.message = text.c_str();
        box.numbuttons = static_cast<int>(data.size());
        box.buttons = data.data();
        int chosen = -1;
        // SDL leaves -1 when the box was closed without a button; that counts as the last one,
        // index 2 of three.
        if (SDL_ShowMessageBox(&box, &chosen) == 0)
            return chosen < 0 ? static_cast<int>(buttons.size()) - 1 : chosen;
    }
    std::fprintf(stderr, "%s\n%s\n", caption.c_str(), text.c_str());
    std::fflush(stderr);
    return std::nullopt;
}

} // namespace Platform
