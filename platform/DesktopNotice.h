#pragma once

// Desktop notices over the session bus (org.freedesktop.Notifications): a short-lived notice with a
// title and a text, closed again by its id.
//
// The bus is the one DBUS_SESSION_BUS_ADDRESS names, else "$XDG_RUNTIME_DIR/bus" when that socket
// exists; nothing is started to find one. Each call opens its own connection, waits at most one second
// for the answer, and closes it. Failures (no bus, no notification service) are logged at VERBOSE and
// give id 0 or nothing.
//
// Main thread only (the calls wait for the bus).

#include <cstdint>
#include <string>

namespace Platform::DesktopNotice {

// The service's id of the new notice; 0 when none was shown.
uint32_t show(const std::string& title, const std::string& text, int32_t timeoutMs);
// Closes the notice `id` shows; 0 does nothing.
void close(uint32_t id);

} // namespace Platform::DesktopNotice
