#pragma once

// Modal message boxes. With SDL video running on a real display the box is a real window: the
// program's own box while one is installed (the window service runs), else SDL's; otherwise (no
// display, or the offscreen and dummy drivers) the caption and text go to standard error, so that no
// failure is ever silent and a headless run never waits. Main thread only.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Platform {

enum class MessageIcon { Error, Warning, Information };

// True when SDL video is up on a driver that can show windows to a person.
bool hasDisplay();
// Returns true when a real box was shown, false when the text went to standard error.
bool showMessageBox(const std::string& caption, const std::string& text, MessageIcon icon);
// A box with the given buttons, left to right; Enter picks `defaultButton`, Escape the last one. The
// index of the button chosen, or none without a real box (the question then goes to standard error
// and the caller answers for the user).
std::optional<int> showQuestionBox(const std::string& caption, const std::string& text, MessageIcon icon,
                                   const std::vector<std::string>& buttons, int defaultButton);

// The program's own box: the buttons left to right, Enter on `defaultButton`, Escape and the close box
// on the last; the index chosen. Empty: SDL's box. The installer removes it before the windows go.
using MessageBoxHook =
    std::function<int(const std::string& caption, const std::string& text, MessageIcon icon,
                      const std::vector<std::string>& buttons, int defaultButton)>;
void setMessageBoxHook(MessageBoxHook hook);
bool hasMessageBoxHook();

} // namespace Platform
