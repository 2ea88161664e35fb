#pragma once

// The program's message boxes as dialogs of its own: an icon, the text (long lines wrapped), the box's
// buttons left to right and a default. Enter chooses the default button, Escape and the close box the
// last one. Labels are translated through the "Dialog" section; the text is shown as given.
//
// MessageBoxInstall puts runMessageBox behind Platform's box functions while it lives (the window
// service runs); outside it SDL's box stays, and without a display the text goes to standard error.
//
// Main thread only.

#include "platform/MessageBox.h"

#include <string>
#include <vector>

namespace Window {
class WindowHandle;
}
namespace Control {
class RectControl;
}

namespace Dialog {

// Owned by `owner` (the main window when null, which is then disabled meanwhile) and run under the
// modal lock; the index of the button chosen.
int runMessageBox(const std::string& caption, const std::string& text, Platform::MessageIcon icon,
                  const std::vector<std::string>& buttons, int defaultButton,
                  Window::WindowHandle* owner = nullptr);

// The box's icon, drawn in the square control's section (its paint callback).
void drawBoxIcon(Control::RectControl& square, Platform::MessageIcon icon);

class MessageBoxInstall {
public:
    MessageBoxInstall();
    ~MessageBoxInstall();
    MessageBoxInstall(const MessageBoxInstall&) = delete;
    MessageBoxInstall& operator=(const MessageBoxInstall&) = delete;
};

// The text broken into lines of at most `columns` columns (a character outside ASCII takes two),
// at a blank where one is near.
std::string wrapBoxText(const std::string& text, std::size_t columns);

} // namespace Dialog
