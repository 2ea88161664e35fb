#pragma once

// Waiting until the input sent to a real X server so far has been handled by this process's windows,
// and the work that handling posted has run: for checks that something did NOT happen, and for steps
// that need the earlier ones done. Waits for states only; the bound of pumpUntil is a guard.

#include "core/thread/MainThread.h"
#include "tests/window/PumpKit.h"
#include "tests/window/XTestKit.h"

#include <SDL.h>

#include <memory>

namespace Test {

// A marker queued behind every input sent to the X server so far (a click a window manager held first
// too): once the marker is taken from SDL's queue, the input before it has been handed to its windows.
inline uint32_t markerType() {
    static const uint32_t type = SDL_RegisterEvents(1);
    return type;
}
inline bool queueMarker() {
    XTest::sync();
    SDL_PumpEvents();
    SDL_Event event{};
    event.type = markerType();
    return SDL_PushEvent(&event) == 1;
}
inline bool markerTaken() {
    return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, markerType(), markerType()) == 0;
}

// Pumps until the marker is taken, then until a closure posted behind the work that input posted ran.
inline bool settle(Platform::MainLoop& loop) {
    if (!queueMarker() || !pumpUntil(loop, markerTaken))
        return false;
    auto ran = std::make_shared<bool>(false);
    System::MainThread::post([ran] { *ran = true; });
    return pumpUntil(loop, [ran] { return *ran; });
}

} // namespace Test
