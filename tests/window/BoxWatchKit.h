#pragma once

// Watches the X server on a connection of its own (so any thread may call it, while the main thread
// sits in a message box's loop) for a top-level window with a given title, and closes it as a window
// manager's close button does (WM_DELETE_WINDOW).

#include <chrono>
#include <string>

namespace Test::BoxWatch {

// True when such a window appeared within `timeout` and was asked to close.
bool closeWindowTitled(const std::string& title, std::chrono::milliseconds timeout);

} // namespace Test::BoxWatch
