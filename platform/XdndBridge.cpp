/*
 * Receives file drags over the XDND protocol and hands them to the drop target registered for the
 * window. registerDragDrop keeps the targets by window id and, on x11, opens one bridge whose
 * hidden proxy window the desktop windows name, so that drag messages arrive on the bridge's own
 * connection. There an enter message fetches the file list, position messages become DragEnter or
 * DragOver and are answered with a status, and drop or leave finishes the drag.
 * deliverDroppedFiles plays the same sequence in one go for a list that is already complete.
 */
#include "platform/XdndBridge.h"

#include "core/log/Exception.h"
#include "core/log/Log.h"
#include "core/thread/MainThread.h"
#include "core/HexDigit.h"
#include "platform/NativeWindow.h"
#include "platform/Pointer.h"
#include "platform/Video.h"
#include "platform/X11ErrorTrap.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstring>
#include <map>
#include <unordered_map>

namespace Platform {
namespace {

constexpr long kXdndVersion = 5;
// A list longer than this is not a list of files someone dragged.
constexpr std::size_t kMaxListBytes = 64u << 20;

// xWindow stays 0 when SDL runs another driver or an earlier attempt to open the bridge failed;
// such an entry is never added to the bridge.
struct Registered {
    DropTargetInterface* target = nullptr;
    uint64_t xWindow = 0;
};

std::map<uint32_t, Registered>& registry() {
    // Never destroyed: a window still registered at exit keeps its target reachable, and no target is
    // released after the objects it may reach are gone.
    static auto* windows = new std::map<uint32_t, Registered>();
    return *windows;
}

std::unique_ptr<XdndBridge>& bridgeHolder() {
    static std::unique_ptr<XdndBridge> bridge;
    return bridge;
}

// Set when opening the bridge threw, so that later registrations do not retry; cleared once the
// last window is revoked.
bool bridgeFailed = false;
// A bridge whose last window goes while it handles a message is closed once it has finished.
int processingDepth = 0;
bool closePending = false;

void closeBridge() {
    // The bridge's own functions are still on the stack here, so its destruction is left to the
    // outermost processEvents.
    if (processingDepth > 0)
        closePending = true;
    else
        bridgeHolder().reset();
}

uint64_t xWindowOf(NativeWindow& window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window.sdlWindow(), &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
        return 0;
    return static_cast<uint64_t>(info.info.x11.window);
}

using X11::trapped;

} // namespace

// Keeps the decoded path of each file URI whose host is empty or localhost. Lines may end in LF or
// CRLF, and a bad line is dropped alone while the others still count. After the scheme,
// "/tmp/a%20b" gives "/tmp/a b", "localhost/x" gives "/x", and "other/x" is skipped.
std::vector<std::string> parseUriList(std::string_view list) {
    std::vector<std::string> files;
    std::size_t start = 0;
    while (start < list.size()) {
        std::size_t end = list.find('\n', start);
        if (end == std::string_view::npos)
            end = list.size();
        std::string_view line = list.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line.front() == '#')
            continue;
        constexpr std::string_view kScheme = "file://";
        // Only the line's letters are lowered, kScheme being lower case already, so the scheme
        // matches in any case.
        if (line.size() < kScheme.size() ||
            !std::equal(kScheme.begin(), kScheme.end(), line.begin(),
                        [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); }))
            continue;
        line.remove_prefix(kScheme.size());
        const std::size_t slash = line.find('/');
        if (slash == std::string_view::npos)
            continue;
        const std::string_view host = line.substr(0, slash);
        if (!host.empty() && host != "localhost")
            continue;
        line.remove_prefix(slash);
        std::string name;
        name.reserve(line.size());
        bool valid = true;
        for (std::size_t i = 0; i < line.size(); ++i) {
            char c = line[i];
            if (c == '%') {
                // Both digits must lie inside the line: with fewer than two characters after the
                // percent sign, high is -1, low follows, and the line is rejected. For %41, high
                // is 4 and low is 1, so 4 * 16 + 1 = 65, the letter A.
                const int high = i + 2 < line.size() ? System::String::hexDigitValue(line[i + 1]) : -1;
                const int low = high >= 0 ? System::String::hexDigitValue(line[i + 2]) : -1;
                if (low < 0) {
                    valid = false;
                    break;
                }
                c = static_cast<char>(high * 16 + low);
                i += 2;
            }
            // A zero byte, raw or written as %00, would cut the name short wherever it is used as
            // a C string.
            if (c == '\0') {
                valid = false;
                break;
            }
            name.push_back(c);
        }
        if (valid)
            files.push_back(std::move(name));
    }
    return files;
}

// ---- Registration --------------------------------------------------------------------------------

System::HRESULT registerDragDrop(NativeWindow& window, DropTargetInterface* target) {
    if (target == nullptr)
        return System::E_INVALIDARG;
    auto& windows = registry();
    if (windows.count(window.id()) != 0)
        return DRAGDROP_E_ALREADYREGISTERED;
    Registered entry{target, 0};
    if (std::strcmp(Video::driverName(), "x11") == 0 && !bridgeFailed) {
        entry.xWindow = xWindowOf(window);
        if (entry.xWindow != 0 && !bridgeHolder()) {
            try {
                bridgeHolder() = std::make_unique<XdndBridge>();
            } catch (const std::exception& error) {
                // Drops still come through SDL, without hover feedback.
                bridgeFailed = true;
                System::Log::warn("Platform::registerDragDrop", "%s", error.what());
            }
        }
        if (bridgeHolder() && entry.xWindow != 0)
            bridgeHolder()->addWindow(entry.xWindow, window.id());
    }
    // Taken only once the call can no longer be refused; the registry holds this reference until
    // revokeDragDrop releases it.
    target->AddRef();
    windows[window.id()] = entry;
    return System::S_OK;
}

// Takes the window out of the registry first, then out of the bridge, and releases the target
// last, so that whatever the release sets off already finds the window unregistered. The bridge
// goes with the last x11 window.
System::HRESULT revokeDragDrop(NativeWindow& window) {
    auto& windows = registry();
    auto found = windows.find(window.id());
    if (found == windows.end())
        return DRAGDROP_E_NOTREGISTERED;
    const Registered entry = found->second;
    windows.erase(found);
    if (bridgeHolder() && entry.xWindow != 0)
        bridgeHolder()->removeWindow(entry.xWindow);
    bool anyOnBridge = false;
    for (const auto& [id, other] : windows)
        anyOnBridge = anyOnBridge || other.xWindow != 0;
    if (!anyOnBridge)
        closeBridge();
    if (windows.empty())
        bridgeFailed = false;
    entry.target->Release();
    return System::S_OK;
}

DropTargetInterface* dropTargetOf(uint32_t windowId) {
    auto found = registry().find(windowId);
    return found == registry().end() ? nullptr : found->second.target;
}

// Calls DragEnter, Drop and DragLeave in a row at the pointer's present position. A target that
// does not answer DragEnter with S_OK gets neither of the other two. Nothing happens for an
// unregistered window or an empty list.
void deliverDroppedFiles(uint32_t windowId, std::vector<std::string> files) {
    DropTargetInterface* target = dropTargetOf(windowId);
    if (target == nullptr || files.empty())
        return;
    // The target may be revoked by what the messages do.
    target->AddRef();
    struct Hold {
        DropTargetInterface* target;
        ~Hold() { target->Release(); }
    } hold{target};
    const ScreenPoint pointer = pointerPosition();
    const int32_t x = pointer.x, y = pointer.y;
    DropData data{true, std::move(files)};
    uint32_t effect = DROPEFFECT_COPY;
    if (target->DragEnter(&data, x, y, &effect) != System::S_OK)
        return;
    target->Drop(x, y, &effect);
    target->DragLeave();
}

// ---- The bridge ----------------------------------------------------------------------------------

struct XdndBridge::State {
    Display* display = nullptr;
    ::Window proxy = 0;
    // False when no main loop existed at construction: the destructor then has nothing to
    // unregister, and processEvents must be called by hand.
    bool handleRegistered = false;
    std::unordered_map<::Window, uint32_t> windows; // desktop window -> window id

    // Filled in by the constructor. The last one, property, names the place on the proxy where the
    // source writes the converted selection.
    Atom aware, proxyAtom, enter, position, status, leave, drop, finished, selection, typeList, actionCopy,
        uriList, incr, property;

    // The drag in progress.
    struct Drag {
        bool active = false;
        ::Window source = 0;
        ::Window window = 0; // the window of ours it is over
        // entered is set at the first position message, when DragEnter is called. refused means
        // DragEnter gave something other than S_OK, after which the target hears nothing more of
        // this drag. accepted is the answer to the latest position, passed on to Drop.
        bool entered = false;
        bool refused = false;
        bool accepted = false;
        int32_t x = 0;
        int32_t y = 0;
        DropData data;
    } drag;

    // Looked up anew rather than kept in the drag, since a callback may revoke the window in
    // mid-drag; the result is then null.
    DropTargetInterface* target() const {
        auto found = windows.find(drag.window);
        return found == windows.end() ? nullptr : dropTargetOf(found->second);
    }

    // The receiver is usually another program's window and may be gone, so the request runs in the
    // trap and a refusal is ignored.
    void send(::Window to, Atom type, long l0, long l1, long l2, long l3, long l4) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.display = display;
        event.xclient.window = to;
        event.xclient.message_type = type;
        event.xclient.format = 32;
        event.xclient.data.l[0] = l0;
        event.xclient.data.l[1] = l1;
        event.xclient.data.l[2] = l2;
        event.xclient.data.l[3] = l3;
        event.xclient.data.l[4] = l4;
        trapped(display, [&] { XSendEvent(display, to, False, NoEventMask, &event); });
    }

    // Waits for an event of the proxy that `match` picks; false at the deadline.
    template <class M>
    bool waitFor(XEvent& event, std::chrono::steady_clock::time_point deadline, M&& match) {
        struct Context {
            M* match;
        } context{&match};
        auto predicate = [](Display*, XEvent* e, XPointer raw) -> Bool {
            return (*reinterpret_cast<Context*>(raw)->match)(*e) ? True : False;
        };
        for (;;) {
            // Takes only the matching event out of the queue; the others stay in order for
            // processEvents.
            if (XCheckIfEvent(display, &event, predicate, reinterpret_cast<XPointer>(&context)))
                return true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            // Sleeps until the server sends something or the time is up. The result of poll is not
            // needed, since the loop checks queue and clock again.
            pollfd entry{ConnectionNumber(display), POLLIN, 0};
            poll(&entry, 1, static_cast<int>(left.count()));
        }
    }

    // The bytes of the property, deleted as read; false when it is gone.
    bool takeProperty(std::string& out, Atom& type) {
        unsigned char* bytes = nullptr;
        int format = 0;
        unsigned long count = 0, after = 0;
        bool ok = false;
        // Reading and deleting are one request, and the deletion is what an INCR source takes as
        // the call for its next part.
        trapped(display, [&] {
            ok = XGetWindowProperty(display, proxy, property, 0, LONG_MAX / 4, True, AnyPropertyType, &type,
                                    &format, &count, &after, &bytes) == Success;
        });
        if (!ok)
            return false;
        if (bytes != nullptr) {
            // Xlib counts items, not bytes: 100 items of format 8 make 100 bytes.
            const std::size_t size = count * static_cast<std::size_t>(format / 8);
            out.append(reinterpret_cast<const char*>(bytes), size);
            XFree(bytes);
        }
        return true;
    }

    // The source's "text/uri-list", read now; false when it could not be had.
    bool readUriList(std::string& list) {
        // Whatever an earlier transfer left in the property must go first, or it could be taken
        // for this answer.
        XDeleteProperty(display, proxy, property);
        XConvertSelection(display, selection, uriList, property, proxy, CurrentTime);
        XFlush(display);
        // One deadline covers the whole transfer; INCR parts do not each get a fresh timeout.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(XdndBridge::selectionTimeoutMs);
        XEvent event;
        if (!waitFor(event, deadline, [&](const XEvent& e) {
                return e.type == SelectionNotify && e.xselection.requestor == proxy;
            }))
            return false;
        if (event.xselection.property == None)
            return false;
        Atom type = None;
        if (!takeProperty(list, type))
            return false;
        // With INCR, the value just read was only a size hint, and deleting it has started the
        // transfer.
        if (type != incr)
            return true;
        // Long lists come in parts, each asked for by deleting the last one; an empty part ends it.
        list.clear();
        for (;;) {
            if (!waitFor(event, deadline, [&](const XEvent& e) {
                    return e.type == PropertyNotify && e.xproperty.window == proxy &&
                           e.xproperty.atom == property && e.xproperty.state == PropertyNewValue;
                }))
                return false;
            const std::size_t before = list.size();
            if (!takeProperty(list, type))
                return false;
            // A notice from before the transfer, of a property no longer there.
            if (type == None)
                continue;
            // takeProperty appends, so an unchanged size means the part was empty.
            if (list.size() == before)
                return true;
            if (list.size() > kMaxListBytes)
                return false;
        }
    }

    // Bit 0 of the second long says whether the source offers more than three types. If clear,
    // they stand in longs 2 to 4, with None in unused places; if set, they are read from the
    // XdndTypeList property of the source's window. A failed read gives an empty list, and the
    // drag then counts as one without files.
    std::vector<Atom> offeredTypes(const XClientMessageEvent& message) {
        std::vector<Atom> types;
        if (!(message.data.l[1] & 1)) {
            for (int i = 2; i < 5; ++i)
                if (message.data.l[i] != None)
                    types.push_back(static_cast<Atom>(message.data.l[i]));
            return types;
        }
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* bytes = nullptr;
        const ::Window source = static_cast<::Window>(message.data.l[0]);
        bool ok = false;
        trapped(display, [&] {
            ok = XGetWindowProperty(display, source, typeList, 0, 4096, False, XA_ATOM, &type, &format,
                                    &count, &after, &bytes) == Success;
        });
        if (ok && bytes != nullptr && format == 32) {
            const auto* atoms = reinterpret_cast<const Atom*>(bytes);
            types.assign(atoms, atoms + count);
        }
        if (bytes != nullptr)
            XFree(bytes);
        return types;
    }

    // Ends the drag in progress: its target hears DragLeave, and the source is no longer watched.
    void endDrag() {
        // DragLeave is owed only after a DragEnter that was not refused. The target must be looked
        // up before the drag is cleared, as target() goes by drag.window; clearing before the call
        // means target code that calls back in finds no drag.
        DropTargetInterface* to = drag.active && drag.entered && !drag.refused ? target() : nullptr;
        const ::Window source = drag.source;
        drag = Drag{};
        if (source != 0)
            trapped(display, [&] { XSelectInput(display, source, NoEventMask); });
        if (to != nullptr)
            to->DragLeave();
    }

    // Starts a drag: watches the source's window, then fetches the file list at once, so that the
    // target can judge the files at its first DragEnter. When no list is offered or delivered, the
    // drag goes on with hasFiles false.
    void onEnter(const XClientMessageEvent& message) {
        // A source that never said goodbye.
        endDrag();
        drag.active = true;
        drag.source = static_cast<::Window>(message.data.l[0]);
        drag.window = message.window;
        // A source that goes away mid-drag ends it.
        if (!trapped(display, [&] { XSelectInput(display, drag.source, StructureNotifyMask); })) {
            drag = Drag{};
            return;
        }
        bool files = false;
        for (Atom type : offeredTypes(message))
            files = files || type == uriList;
        std::string list;
        if (files && readUriList(list)) {
            drag.data.files = parseUriList(list);
            drag.data.hasFiles = !drag.data.files.empty();
        }
    }

    // Passes the pointer's position to the target, first by DragEnter and afterwards by DragOver.
    // The source waits for a status, so one is sent even when the message is not of the current
    // drag or no target exists, then as a refusal.
    void onPosition(const XClientMessageEvent& message) {
        const ::Window source = static_cast<::Window>(message.data.l[0]);
        const bool current = drag.active && drag.source == source && drag.window == message.window;
        // One long holds both root coordinates, x in the upper 16 bits and y in the lower:
        // 0x012C00C8 is x 300, y 200.
        drag.x = static_cast<int32_t>((static_cast<unsigned long>(message.data.l[2]) >> 16) & 0xFFFF);
        drag.y = static_cast<int32_t>(static_cast<unsigned long>(message.data.l[2]) & 0xFFFF);
        bool accepted = false;
        DropTargetInterface* to = current ? target() : nullptr;
        if (to != nullptr && !drag.refused) {
            uint32_t effect = DROPEFFECT_COPY;
            if (!drag.entered) {
                drag.entered = true;
                drag.refused = to->DragEnter(&drag.data, drag.x, drag.y, &effect) != System::S_OK;
            } else {
                to->DragOver(drag.x, drag.y, &effect);
            }
            accepted = !drag.refused && effect == DROPEFFECT_COPY;
        }
        // Kept for onDrop, which offers the target no effect if the last position was not
        // accepted. The flags sent below are 3 for an accepted position and 2 otherwise.
        drag.accepted = accepted;
        // Bit 1: report every move, the rectangle being empty.
        send(source, status, static_cast<long>(message.window), (accepted ? 1 : 0) | 2, 0, 0,
             accepted ? static_cast<long>(actionCopy) : None);
    }

    // Drops at the last position reported, then tells the source the outcome. A drop that is not
    // of the current drag, or whose target is gone or has refused, is still answered with
    // finished, as not accepted, so that the source can end its side.
    void onDrop(const XClientMessageEvent& message) {
        const ::Window source = static_cast<::Window>(message.data.l[0]);
        const bool current = drag.active && drag.source == source && drag.window == message.window;
        DropTargetInterface* to = current && drag.entered && !drag.refused ? target() : nullptr;
        bool accepted = false;
        if (to != nullptr) {
            // Drop may run code that revokes this window; the reference keeps the target alive
            // until DragLeave has returned.
            to->AddRef();
            uint32_t effect = drag.accepted ? DROPEFFECT_COPY : DROPEFFECT_NONE;
            to->Drop(drag.x, drag.y, &effect);
            accepted = effect == DROPEFFECT_COPY;
        }
        send(source, finished, static_cast<long>(message.window), accepted ? 1 : 0,
             accepted ? static_cast<long>(actionCopy) : None, 0, 0);
        if (current)
            trapped(display, [&] { XSelectInput(display, source, NoEventMask); });
        drag = Drag{};
        if (to != nullptr) {
            to->DragLeave();
            to->Release();
        }
    }

    void onLeave(const XClientMessageEvent& message) {
        // A late leave from an earlier source must not end the current drag.
        if (drag.active && drag.source == static_cast<::Window>(message.data.l[0]))
            endDrag();
    }

    void handle(const XEvent& event) {
        if (event.type == DestroyNotify && drag.active && event.xdestroywindow.window == drag.source) {
            // The window is gone, so endDrag must not ask the server to stop watching it.
            drag.source = 0;
            endDrag();
            return;
        }
        if (event.type != ClientMessage || event.xclient.format != 32)
            return;
        const XClientMessageEvent& message = event.xclient;
        if (message.message_type == enter)
            onEnter(message);
        else if (message.message_type == position)
            onPosition(message);
        else if (message.message_type == drop)
            onDrop(message);
        else if (message.message_type == leave)
            onLeave(message);
    }
};

XdndBridge* XdndBridge::Get() {
    return bridgeHolder().get();
}

// Sets up the connection, the atoms and the proxy window, and has the main loop, if there is one,
// call processEvents for the connection. If that registration throws, the destructor will not run,
// so the connection is closed by hand.
XdndBridge::XdndBridge() : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.display = XOpenDisplay(nullptr);
    if (s.display == nullptr)
        throw System::Exception::fromMessage("Platform::XdndBridge::XdndBridge", "XOpenDisplay");
    const char* names[] = {"XdndAware",     "XdndProxy",        "XdndEnter",      "XdndPosition",
                           "XdndStatus",    "XdndLeave",        "XdndDrop",       "XdndFinished",
                           "XdndSelection", "XdndTypeList",     "XdndActionCopy", "text/uri-list",
                           "INCR",          "TAVRIN2_XDND_DATA"};
    Atom atoms[std::size(names)];
    XInternAtoms(s.display, const_cast<char**>(names), static_cast<int>(std::size(names)), False, atoms);
    // Same order as names: an entry added to one list belongs at the same place in the other.
    Atom* fields[] = {&s.aware,      &s.proxyAtom, &s.enter,    &s.position,  &s.status,
                      &s.leave,      &s.drop,      &s.finished, &s.selection, &s.typeList,
                      &s.actionCopy, &s.uriList,   &s.incr,     &s.property};
    for (std::size_t i = 0; i < std::size(fields); ++i)
        *fields[i] = atoms[i];
    XSetWindowAttributes attributes{};
    // Without this mask no PropertyNotify would arrive, and INCR transfers would run into the
    // deadline.
    attributes.event_mask = PropertyChangeMask;
    s.proxy = XCreateWindow(s.display, DefaultRootWindow(s.display), -10, -10, 1, 1, 0, 0, InputOnly,
                            CopyFromParent, CWEventMask, &attributes);
    const long version = kXdndVersion;
    XChangeProperty(s.display, s.proxy, s.aware, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&version), 1);
    // The proxy names itself in its own XdndProxy property, by which a source can tell a live
    // proxy from a leftover window id.
    const long self = static_cast<long>(s.proxy);
    XChangeProperty(s.display, s.proxy, s.proxyAtom, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&self), 1);
    XSync(s.display, False);
    if (System::MainThread* loop = System::MainThread::Get()) {
        try {
            loop->registerHandle(ConnectionNumber(s.display), [this] { processEvents(); });
        } catch (...) {
            XCloseDisplay(s.display);
            throw;
        }
        s.handleRegistered = true;
    }
}

XdndBridge::~XdndBridge() {
    State& s = *state_;
    // The callback uses this object and its connection, so it is unregistered before either goes.
    if (s.handleRegistered)
        if (System::MainThread* loop = System::MainThread::Get())
            loop->unregisterHandle(ConnectionNumber(s.display));
    XDestroyWindow(s.display, s.proxy);
    XCloseDisplay(s.display);
}

void XdndBridge::addWindow(uint64_t xWindow, uint32_t windowId) {
    State& s = *state_;
    const auto window = static_cast<::Window>(xWindow);
    s.windows[window] = windowId;
    const long version = kXdndVersion;
    const long proxy = static_cast<long>(s.proxy);
    // The window was made on SDL's connection, but the server lets any client set its properties;
    // the trap covers a window that is already gone.
    trapped(s.display, [&] {
        XChangeProperty(s.display, window, s.aware, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&version), 1);
        XChangeProperty(s.display, window, s.proxyAtom, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&proxy), 1);
    });
}

void XdndBridge::removeWindow(uint64_t xWindow) {
    State& s = *state_;
    const auto window = static_cast<::Window>(xWindow);
    s.windows.erase(window);
    // No DragLeave is sent: revokeDragDrop has already taken the target out of the registry.
    if (s.drag.window == window)
        s.drag = State::Drag{};
    // Sources then address the window itself again; XdndAware is left in place.
    trapped(s.display, [&] { XDeleteProperty(s.display, window, s.proxyAtom); });
}

// Handles events until none is left or a close is asked for. Target code may call back into this
// method, so the depth is counted and only the outermost call destroys the bridge.
void XdndBridge::processEvents() {
    State& s = *state_;
    ++processingDepth;
    while (!closePending && XPending(s.display) > 0) {
        XEvent event;
        XNextEvent(s.display, &event);
        try {
            s.handle(event);
        } catch (...) {
            --processingDepth;
            throw;
        }
    }
    if (--processingDepth == 0 && closePending) {
        // The registry is checked again because a window may have been registered since the close
        // was asked for; the bridge is then kept.
        closePending = false;
        // This object goes here: nothing of it may be touched after.
        if (registry().empty() || std::none_of(registry().begin(), registry().end(),
                                               [](const auto& entry) { return entry.second.xWindow != 0; }))
            bridgeHolder().reset();
    }
}

int XdndBridge::fd() const {
    return ConnectionNumber(state_->display);
}

uint64_t XdndBridge::proxyWindow() const {
    return static_cast<uint64_t>(state_->proxy);
}

} // namespace Platform
