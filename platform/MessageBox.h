#pragma once

// Modal message boxes. With SDL video running on a real display the box is a real window; otherwise
// (no display, or the offscreen and dummy drivers) the caption and text go to standard error, so that
// no failure is ever silent. Main thread only.

#include <string>

namespace Platform {

enum class MessageIcon { Error, Warning, Information };

// True when SDL video is up on a driver that can show windows to a person.
bool hasDisplay();
// Returns true when a real box was shown, false when the text went to standard error.
bool showMessageBox(const std::string& caption, const std::string& text, MessageIcon icon);

} // namespace Platform
