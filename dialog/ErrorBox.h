#pragma once

// The error and exception boxes. Each logs what it shows; without a display the text goes to
// standard error and the log. Main thread only.

#include <exception>

namespace Dialog {

// A plain error box with the given caption.
void showErrorBox(const char* text, const char* caption);
// The application exception box: the message, then the note that the project is backed up and the
// program ends.
void showException(const std::exception& exception);
// A formatted error box captioned with the application name.
void showError(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace Dialog
