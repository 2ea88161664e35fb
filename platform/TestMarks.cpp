#include "platform/TestMarks.h"

#include "core/thread/MainThread.h"
#include "platform/Video.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

// After every other header: Xlib defines macros (None, Bool, Status) that would clash with them.
#include "platform/X11Connection.h"

#include <X11/Xatom.h>

namespace Platform {
namespace {

uint32_t markType = 0;

Atom markAtom() {
    static const Atom atom = XInternAtom(layerDisplay(), "_TAVRIN2_TEST_MARK", False);
    return atom;
}

// Runs as SDL queues each event: raw X events are dropped, so that the program sees the queue it sees
// without marks, except a mark, which is queued in its place as an event of its own type.
int filter(void*, SDL_Event* event) {
    if (event->type != SDL_SYSWMEVENT)
        return 1;
    const SDL_SysWMmsg* message = event->syswm.msg;
    if (message == nullptr || message->subsystem != SDL_SYSWM_X11 || layerDisplay() == nullptr)
        return 0;
    const XEvent& x = message->msg.x11.event;
    if (x.type != ClientMessage || x.xclient.message_type != markAtom() || x.xclient.format != 32)
        return 0;
    SDL_Event mark{};
    mark.type = markType;
    mark.user.code = static_cast<int32_t>(x.xclient.data.l[0]);
    mark.user.data1 = reinterpret_cast<void*>(static_cast<uintptr_t>(x.xclient.window));
    SDL_PushEvent(&mark);
    return 0;
}

} // namespace

void enableTestMarks() {
    if (std::getenv("TAVRIN2_TEST_MARKS") == nullptr || std::strcmp(Video::driverName(), "x11") != 0 ||
        layerDisplay() == nullptr)
        return;
    if (markType == 0)
        markType = SDL_RegisterEvents(1);
    SDL_SetEventFilter(filter, nullptr);
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

bool answerTestMark(const SDL_Event& event) {
    if (markType == 0 || event.type != markType)
        return false;
    const auto window = static_cast<::Window>(reinterpret_cast<uintptr_t>(event.user.data1));
    const long number = event.user.code;
    System::MainThread::post([window, number] {
        Display* display = layerDisplay();
        trapped(display, [&] {
            XChangeProperty(display, window, markAtom(), XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&number), 1);
        });
    });
    return true;
}

} // namespace Platform
