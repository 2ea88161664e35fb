#pragma once

// The desktop's screen, DPI and key-repeat values, read over a short X connection of our own before
// SDL video starts. Without an X display (none set, or SDL told to use another driver) the defaults of
// Setting::SystemValues stand. Main thread.

#include "core/app/SettingService.h"

namespace Platform {

// Screen bounds of the root window, DPI from the "Xft.dpi" resource (96 when absent), and the Xkb
// repeat delay and interval.
Setting::SystemValues readSystemValues();

} // namespace Platform
