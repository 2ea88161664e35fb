/*
 * Acts as the source of an XDND drag, so that a test can drag a list of URIs onto a window. Two X
 * connections split the work: the test's thread sends the drag messages and reads the answers on
 * one, while a thread of its own owns the selection on the other and hands out the data, even when
 * the test's thread is busy. enter() picks the window that position(), drop() and leave() then
 * address, so it comes first; poll() gathers the target's replies.
 */
#include "XdndSourceKit.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace Test::Xdnd {
namespace {

// Both the longest list sent in one piece and the size of a part in an incremental transfer.
constexpr std::size_t kPart = 4096;

Atom atom(Display* display, const char* name) {
    return XInternAtom(display, name, False);
}

} // namespace

struct Source::State {
    Display* sender = nullptr; // the test's thread
    Display* owner = nullptr;  // the selection thread
    ::Window senderWindow = 0;
    ::Window ownerWindow = 0;
    ::Window target = 0;
    ::Window to = 0;
    std::vector<std::string> types;
    // Set before the selection thread starts and left unchanged after, which is why that thread
    // reads it without a lock.
    std::string uriList;
    std::thread thread;
    std::atomic<bool> stop{false};
    // Counted on the selection thread and read from the test's, hence atomic.
    std::atomic<int> conversions{0};

    // An INCR transfer in progress.
    ::Window incrRequestor = 0;
    Atom incrProperty = None;
    // One transfer is tracked at a time: serve() starts it, nextPart() advances the offset, and an
    // incrRequestor of 0 means none is running.
    std::size_t incrOffset = 0;

    // The event names the real target even when it is delivered to a proxy in `to`. The first slot
    // carries the sender's window, where the target sends its replies.
    void send(Atom type, long l1, long l2, long l3, long l4) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = target;
        event.xclient.message_type = type;
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(senderWindow);
        event.xclient.data.l[1] = l1;
        event.xclient.data.l[2] = l2;
        event.xclient.data.l[3] = l3;
        event.xclient.data.l[4] = l4;
        XSendEvent(sender, to, False, NoEventMask, &event);
        XFlush(sender);
    }

    void serve(const XSelectionRequestEvent& request) {
        XEvent event{};
        XSelectionEvent& answer = event.xselection;
        answer.type = SelectionNotify;
        answer.requestor = request.requestor;
        answer.selection = request.selection;
        answer.target = request.target;
        answer.time = request.time;
        // None tells the requestor that the conversion was refused; it stays so for any target but
        // text/uri-list and for a request that names no property.
        answer.property = None;
        if (request.target == atom(owner, "text/uri-list") && request.property != None) {
            ++conversions;
            if (uriList.size() > kPart) {
                const long size = static_cast<long>(uriList.size());
                // Must be selected before the requestor learns of the transfer, or its deletion of
                // the INCR property, which asks for the first part, could go unnoticed.
                XSelectInput(owner, request.requestor, PropertyChangeMask);
                XChangeProperty(owner, request.requestor, request.property, atom(owner, "INCR"), 32,
                                PropModeReplace, reinterpret_cast<const unsigned char*>(&size), 1);
                incrRequestor = request.requestor;
                incrProperty = request.property;
                incrOffset = 0;
            } else {
                XChangeProperty(owner, request.requestor, request.property, request.target, 8,
                                PropModeReplace, reinterpret_cast<const unsigned char*>(uriList.data()),
                                static_cast<int>(uriList.size()));
            }
            answer.property = request.property;
        }
        XSendEvent(owner, request.requestor, False, NoEventMask, &event);
        XFlush(owner);
    }

    // The requestor took the last part: the next one, or an empty one at the end.
    void nextPart(const XPropertyEvent& event) {
        // Our own writes to the property are reported here too, as new values; reacting to them
        // would overwrite a part before it was read.
        if (event.window != incrRequestor || event.atom != incrProperty || event.state != PropertyDelete)
            return;
        // A list of 5000 bytes goes out as 4096, then 904, then 0 bytes. The empty part tells the
        // requestor that the data is complete, and the transfer is then forgotten.
        const std::size_t size = std::min(kPart, uriList.size() - incrOffset);
        XChangeProperty(owner, incrRequestor, incrProperty, atom(owner, "text/uri-list"), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(uriList.data() + incrOffset),
                        static_cast<int>(size));
        XFlush(owner);
        incrOffset += size;
        if (size == 0)
            incrRequestor = 0;
    }

    void run() {
        while (!stop) {
            while (XPending(owner) > 0) {
                XEvent event;
                XNextEvent(owner, &event);
                if (event.type == SelectionRequest)
                    serve(event.xselectionrequest);
                else if (event.type == PropertyNotify)
                    nextPart(event.xproperty);
            }
            // The timeout lets the loop notice `stop` within about 10 ms when no event arrives.
            pollfd entry{ConnectionNumber(owner), POLLIN, 0};
            ::poll(&entry, 1, 10);
        }
    }
};

Source::Source(std::vector<std::string> types, std::string uriList) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.types = std::move(types);
    s.uriList = std::move(uriList);
    s.sender = XOpenDisplay(nullptr);
    s.owner = XOpenDisplay(nullptr);
    // With either connection missing the thread is not started, and ready() reports false.
    if (s.sender == nullptr || s.owner == nullptr)
        return;
    s.senderWindow = XCreateSimpleWindow(s.sender, DefaultRootWindow(s.sender), 0, 0, 1, 1, 0, 0, 0);
    s.ownerWindow = XCreateSimpleWindow(s.owner, DefaultRootWindow(s.owner), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(s.owner, atom(s.owner, "XdndSelection"), s.ownerWindow, CurrentTime);
    // The messages go out on the other connection, with no order between the two, so the server
    // must know the selection's owner before a target can ask for the data.
    XSync(s.owner, False);
    XSync(s.sender, False);
    s.thread = std::thread([&s] { s.run(); });
}

Source::~Source() {
    State& s = *state_;
    if (s.thread.joinable()) {
        s.stop = true;
        // The thread uses the owner connection and the state, so it has to end before either goes
        // away.
        s.thread.join();
    }
    if (s.sender != nullptr)
        XCloseDisplay(s.sender);
    if (s.owner != nullptr)
        XCloseDisplay(s.owner);
}

bool Source::ready() const {
    return state_->thread.joinable();
}

uint64_t Source::property(uint64_t window, const char* name) const {
    Display* d = state_->sender;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* bytes = nullptr;
    uint64_t value = 0;
    // Reads a single 32-bit item of whatever type; a longer property yields its first item, a
    // missing one 0.
    if (XGetWindowProperty(d, static_cast<::Window>(window), atom(d, name), 0, 1, False, AnyPropertyType,
                           &type, &format, &count, &after, &bytes) == Success &&
        bytes != nullptr && count == 1 && format == 32)
        value = static_cast<uint64_t>(*reinterpret_cast<const unsigned long*>(bytes));
    if (bytes != nullptr)
        XFree(bytes);
    return value;
}

uint64_t Source::proxyOf(uint64_t window) const {
    const uint64_t proxy = property(window, "XdndProxy");
    // A proxy counts only when it names itself in its own XdndProxy; otherwise messages go
    // straight to the window.
    return proxy != 0 && property(proxy, "XdndProxy") == proxy ? proxy : window;
}

void Source::enter(uint64_t window) {
    State& s = *state_;
    s.target = static_cast<::Window>(window);
    s.to = static_cast<::Window>(proxyOf(window));
    long types[3] = {None, None, None};
    // The message has room for three types. With four, the first three travel in it, the low bit
    // of the flags is set, and all four are listed in XdndTypeList, written before the message
    // that points to it.
    const bool more = s.types.size() > 3;
    std::vector<Atom> all;
    for (const std::string& name : s.types)
        all.push_back(atom(s.sender, name.c_str()));
    if (more)
        XChangeProperty(s.sender, s.senderWindow, atom(s.sender, "XdndTypeList"), XA_ATOM, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(all.data()),
                        static_cast<int>(all.size()));
    for (std::size_t i = 0; i < 3 && i < all.size(); ++i)
        types[i] = static_cast<long>(all[i]);
    s.send(atom(s.sender, "XdndEnter"), (5L << 24) | (more ? 1 : 0), types[0], types[1], types[2]);
}

void Source::position(int32_t x, int32_t y) {
    State& s = *state_;
    // Packs the root coordinates as x in the high and y in the low 16 bits: (300, 200) becomes
    // 0x012C00C8. The mask keeps a negative y from spilling into x.
    s.send(atom(s.sender, "XdndPosition"), 0, (static_cast<long>(x) << 16) | (y & 0xFFFF), CurrentTime,
           static_cast<long>(atom(s.sender, "XdndActionCopy")));
}

void Source::drop() {
    State& s = *state_;
    // Returns without waiting for the target, which fetches the data afterwards; keep the Source
    // alive until poll() has recorded the finish.
    s.send(atom(s.sender, "XdndDrop"), 0, CurrentTime, 0, 0);
}

void Source::leave() {
    State& s = *state_;
    s.send(atom(s.sender, "XdndLeave"), 0, 0, 0, 0);
}

void Source::poll() {
    State& s = *state_;
    const Atom copy = atom(s.sender, "XdndActionCopy");
    // Takes what has arrived and returns without blocking, so a test calls it repeatedly while it
    // waits for a reply.
    while (XPending(s.sender) > 0) {
        XEvent event;
        XNextEvent(s.sender, &event);
        if (event.type != ClientMessage)
            continue;
        const XClientMessageEvent& m = event.xclient;
        // In a status, bit 0 of the second slot says the drop would be accepted and bit 1 that the
        // target wants further positions: 3 sets both, 1 just the first.
        if (m.message_type == atom(s.sender, "XdndStatus"))
            statuses.push_back({static_cast<uint64_t>(m.data.l[0]), (m.data.l[1] & 1) != 0,
                                (m.data.l[1] & 2) != 0, static_cast<Atom>(m.data.l[4]) == copy});
        else if (m.message_type == atom(s.sender, "XdndFinished"))
            finished.push_back({static_cast<uint64_t>(m.data.l[0]), (m.data.l[1] & 1) != 0,
                                static_cast<Atom>(m.data.l[2]) == copy});
    }
}

int Source::conversions() const {
    return state_->conversions;
}

} // namespace Test::Xdnd
