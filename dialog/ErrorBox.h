#pragma once

// The error and exception boxes. Each logs what it shows; without a display the text goes to
// standard error and the log. Main thread only, except the post functions (any thread), which hand
// the box to the main thread as event commands 8 and 9 and return at once.

#include <exception>
#include <string>

namespace Dialog {

// A plain error box with the given caption.
void showErrorBox(const char* text, const char* caption);
// The application exception box: the message, then the note that the project is backed up and the
// program ends.
void showException(const std::exception& exception);
// A failure the interface caught and logged (System::reportFailure), in an error box with the exception
// caption; the program goes on. Installed as the failure box when this file is linked in.
void showFailure(const char* message);
// A formatted error box captioned with the application name.
void showError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The OK/Cancel warning box captioned with the application name, the text translated through the
// "Message" section; Cancel is the default button unless `okIsDefault`. True for OK; false without a
// real box (the question goes to standard error).
bool showConfirm(const std::string& text, bool okIsDefault);

// Formats now (up to 1023 bytes) and shows the text later in the error box of showError, unchanged.
void postError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Shows a copy of the exception's message later in an error box with the exception caption; unlike
// showException the program goes on.
void postException(const std::exception& exception);

} // namespace Dialog
