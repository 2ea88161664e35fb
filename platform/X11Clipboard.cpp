/*
 * Offers an image as PNG and BMP to other X clients by owning the CLIPBOARD selection through a
 * hidden window on its own connection. offer takes the selection and stores the bytes; other
 * clients' requests then arrive as events, which processEvents drains and State::handle sends on.
 * An image that fits one request is written straight to the requestor's property, while a larger
 * one becomes a Transfer that moves on each time the requestor deletes the property. The main loop
 * calls processEvents when the connection has data, and a timer drops transfers whose requestor
 * went silent. Without a main loop, progress depends on callers running processEvents.
 */
#include "platform/X11Clipboard.h"

#include "core/log/Exception.h"
#include "core/log/Log.h"
#include "core/thread/MainThread.h"
#include "core/thread/Sync.h"
#include "platform/X11Connection.h"

#include <SDL.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <list>
#include <string_view>
#include <utility>

namespace Platform {
namespace {

using Clock = std::chrono::steady_clock;

// The one instance, null until Get has opened it and again after shutdown.
std::unique_ptr<X11Clipboard>& holder() {
    static std::unique_ptr<X11Clipboard> owner;
    return owner;
}

// Remembers a failed opening, so that Get neither tries again nor logs at every call; shutdown
// clears it.
bool openFailed = false;

// A requestor's window may be gone by the time we answer.
template <class F> void quietly(Display* display, F&& requests) {
    trapped(display, std::forward<F>(requests));
}

} // namespace

struct X11Clipboard::State {
    Display* display = nullptr;
    ::Window window = 0;
    Atom clipboard, targets, timestamp, multiple, png, bmp, incr, atomPair, stamp;
    // Server time at which the selection was taken; requests dated earlier are refused.
    Time ownedSince = CurrentTime;
    bool owned = false;
    std::vector<uint8_t> pngBytes;
    std::vector<uint8_t> bmpBytes;
    bool handleRegistered = false;
    Sync::Timer tick;
    bool tickRegistered = false;

    // One INCR transfer: the bytes left for a requestor's property.
    struct Transfer {
        ::Window requestor = 0;
        Atom property = None;
        Atom type = None;
        std::vector<uint8_t> bytes; // a copy: a new offer must not change a running transfer
        // Bytes already written, never more than bytes.size(), so the remainder computed from it
        // cannot wrap.
        std::size_t sent = 0;
        bool finished = false; // the empty part is out
        Clock::time_point deadline;
    };
    std::list<Transfer> transfers;

    // Largest number of bytes written to a property at once; a nonzero partBytes overrides it.
    // With a limit of 65535 units the result is 65535 * 4 / 2 = 131070 bytes.
    std::size_t part() const {
        if (X11Clipboard::partBytes != 0)
            return X11Clipboard::partBytes;
        // This gives 0 when the server lacks the big-requests extension; the core protocol's limit
        // applies then.
        long limit = XExtendedMaxRequestSize(display);
        if (limit == 0)
            limit = XMaxRequestSize(display);
        // Request units are 4 bytes; leave room for the request's own header.
        return static_cast<std::size_t>(std::max<long>(limit, 4096)) * 4 / 2;
    }

    // A server time for taking the selection: a zero-length append to our own window.
    Time serverTime() {
        XChangeProperty(display, window, stamp, XA_STRING, 8, PropModeAppend, nullptr, 0);
        XFlush(display);
        XEvent event;
        const auto deadline = Clock::now() + std::chrono::milliseconds(1000);
        for (;;) {
            // Takes only property events of our own window out of the queue. Selection requests
            // and deletions on requestors' windows stay there for processEvents.
            if (XCheckTypedWindowEvent(display, window, PropertyNotify, &event) && event.xproperty.atom == stamp)
                return event.xproperty.time;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            // After a second without an answer the result is CurrentTime, which is 0. As
            // ownedSince it then lets a request of any date pass the check in answer.
            if (left.count() <= 0)
                return CurrentTime;
            // Any traffic on the connection ends the wait, so the loop looks again and waits only
            // for the time left.
            pollfd entry{ConnectionNumber(display), POLLIN, 0};
            poll(&entry, 1, static_cast<int>(left.count()));
        }
    }

    // Tells the requestor how its request ended; property None means refusal. The other fields are
    // copied from the request so that the requestor can match the reply to it.
    void notify(const XSelectionRequestEvent& request, Atom property) {
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.display = display;
        reply.xselection.requestor = request.requestor;
        reply.xselection.selection = request.selection;
        reply.xselection.target = request.target;
        reply.xselection.property = property;
        reply.xselection.time = request.time;
        quietly(display, [&] { XSendEvent(display, request.requestor, False, NoEventMask, &reply); });
    }

    // Answers one request, and every path ends in a notify, as the requestor waits for it. Data is
    // written to the property before the notify, because the requestor may read it as soon as the
    // reply arrives.
    void answer(const XSelectionRequestEvent& request) {
        // Old clients name no property: the target stands for it.
        const Atom property = request.property != None ? request.property : request.target;
        // With ownedSince 5000, a request dated 4990 is refused, since it was meant for the owner
        // before us; one dated 5000 or later is served.
        const bool ours = owned && request.selection == clipboard && request.owner == window &&
                          (request.time == CurrentTime || request.time >= ownedSince);
        if (!ours) {
            notify(request, None);
            return;
        }
        if (request.target == targets) {
            const Atom list[] = {targets, timestamp, png, bmp};
            quietly(display, [&] {
                XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(list), static_cast<int>(std::size(list)));
            });
            notify(request, property);
            return;
        }
        if (request.target == timestamp) {
            // Xlib reads format 32 data as an array of long, even where long has 64 bits, so the
            // value must be a long and not an int32_t.
            const long time = static_cast<long>(ownedSince);
            quietly(display, [&] {
                XChangeProperty(display, request.requestor, property, XA_INTEGER, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(&time), 1);
            });
            notify(request, property);
            return;
        }
        const std::vector<uint8_t>* bytes =
            request.target == png ? &pngBytes : request.target == bmp ? &bmpBytes : nullptr;
        // An unknown target and a format offered without bytes get the same refusal.
        if (bytes == nullptr || bytes->empty()) {
            notify(request, None);
            return;
        }
        if (bytes->size() <= part()) {
            quietly(display, [&] {
                XChangeProperty(display, request.requestor, property, request.target, 8, PropModeReplace,
                                bytes->data(), static_cast<int>(bytes->size()));
            });
            notify(request, property);
            return;
        }
        // INCR: announce the size, then a part at each deletion of the property.
        const long size = static_cast<long>(bytes->size());
        quietly(display, [&] {
            // Deletions on the requestor's window must be selected before the property is written
            // and announced; a deletion that came earlier would go unseen and the transfer would
            // stall.
            XSelectInput(display, request.requestor, PropertyChangeMask);
            XChangeProperty(display, request.requestor, property, incr, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&size), 1);
        });
        Transfer transfer;
        transfer.requestor = request.requestor;
        transfer.property = property;
        transfer.type = request.target;
        transfer.bytes = *bytes;
        transfer.deadline = Clock::now() + std::chrono::milliseconds(X11Clipboard::transferTimeoutMs);
        transfers.push_back(std::move(transfer));
        startTick();
        notify(request, property);
    }

    // Sends the next part of a transfer once the requestor has read and deleted the previous one.
    // Deletions that belong to no transfer are ignored.
    void onPropertyDeleted(const XPropertyEvent& event) {
        auto found = std::find_if(transfers.begin(), transfers.end(), [&](const Transfer& transfer) {
            return transfer.requestor == event.window && transfer.property == event.atom;
        });
        if (found == transfers.end())
            return;
        Transfer& transfer = *found;
        if (transfer.finished) {
            drop(found);
            return;
        }
        // With parts of 131070 bytes, an image of 300000 goes out as 131070, 131070 and 37860,
        // then 0. The empty write tells the requestor that the data is complete.
        const std::size_t count = std::min(part(), transfer.bytes.size() - transfer.sent);
        quietly(display, [&] {
            XChangeProperty(display, transfer.requestor, transfer.property, transfer.type, 8, PropModeReplace,
                            transfer.bytes.data() + transfer.sent, static_cast<int>(count));
        });
        transfer.sent += count;
        // The empty part that ends the transfer goes out at the next deletion.
        if (count == 0)
            transfer.finished = true;
        // Each part renews the deadline, so it limits the requestor's silence and not the length
        // of the whole transfer.
        transfer.deadline = Clock::now() + std::chrono::milliseconds(X11Clipboard::transferTimeoutMs);
        if (transfer.finished)
            drop(found);
    }

    // Ends a transfer, finished or expired. The iterator is invalid afterwards, so the requestor
    // is copied out before the erase.
    void drop(std::list<Transfer>::iterator transfer) {
        const ::Window requestor = transfer->requestor;
        transfers.erase(transfer);
        // Stop hearing of the requestor's properties when no other transfer goes to it.
        if (std::none_of(transfers.begin(), transfers.end(),
                         [requestor](const Transfer& other) { return other.requestor == requestor; }))
            quietly(display, [&] { XSelectInput(display, requestor, NoEventMask); });
        if (transfers.empty())
            stopTick();
    }

    void dropExpired() {
        const Clock::time_point now = Clock::now();
        for (auto it = transfers.begin(); it != transfers.end();) {
            // Taken before drop erases the current element; a list erase leaves the other
            // iterators valid.
            auto next = std::next(it);
            if (it->deadline <= now) {
                System::Log::warn("Platform::X11Clipboard::processEvents",
                                  "clipboard requestor stopped reading; transfer dropped.");
                drop(it);
            }
            it = next;
        }
    }

    void startTick() {
        if (tickRegistered)
            return;
        // Without a main loop no timer runs and tickRegistered stays false, so the next transfer
        // tries again. Until then only processEvents drops expired transfers.
        if (System::MainThread* loop = System::MainThread::Get()) {
            tick.setInterval(1000);
            loop->registerHandle(tick, [this] { dropExpired(); });
            tickRegistered = true;
        }
    }

    // May run inside the timer's own callback, by way of dropExpired and drop, when the last
    // transfer expires.
    void stopTick() {
        if (!tickRegistered)
            return;
        tick.clear();
        if (System::MainThread* loop = System::MainThread::Get())
            loop->unregisterHandle(tick.handle());
        tickRegistered = false;
    }

    void handle(XEvent& event) {
        switch (event.type) {
        case SelectionRequest:
            answer(event.xselectionrequest);
            break;
        case SelectionClear:
            // Another client has taken the selection, so the images are freed. Running transfers
            // go on, as they hold their own copies.
            if (event.xselectionclear.selection == clipboard && event.xselectionclear.window == window) {
                owned = false;
                pngBytes.clear();
                pngBytes.shrink_to_fit();
                bmpBytes.clear();
                bmpBytes.shrink_to_fit();
            }
            break;
        case PropertyNotify:
            // Our own writes to a requestor's property are reported here too, as new values; only
            // a deletion asks for the next part.
            if (event.xproperty.state == PropertyDelete)
                onPropertyDeleted(event.xproperty);
            break;
        default:
            break;
        }
    }
};

// Opens the clipboard at first use. Null means that there is no x11 display to use or that opening
// failed. The first case is not remembered, so a later call can still succeed.
X11Clipboard* X11Clipboard::Get() {
    if (holder() || openFailed)
        return holder().get();
    // A running SDL driver decides; before SDL video starts, a DISPLAY variable is enough to try.
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) {
        const char* driver = SDL_GetCurrentVideoDriver();
        if (driver == nullptr || std::string_view(driver) != "x11")
            return nullptr;
    } else if (std::getenv("DISPLAY") == nullptr) {
        return nullptr;
    }
    try {
        holder() = std::make_unique<X11Clipboard>();
    } catch (const std::exception& failure) {
        openFailed = true;
        System::Log::warn("Platform::X11Clipboard::Get", "images stay inside the program. %s", failure.what());
    }
    return holder().get();
}

// Destroys the instance and forgets a failure, so the next Get starts afresh. Pointers returned by
// Get earlier are invalid from here on.
void X11Clipboard::shutdown() {
    holder().reset();
    openFailed = false;
}

X11Clipboard::X11Clipboard() : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.display = XOpenDisplay(nullptr);
    if (s.display == nullptr)
        throw System::Exception::fromMessage("Platform::X11Clipboard::X11Clipboard", "XOpenDisplay");
    const char* names[] = {"CLIPBOARD", "TARGETS", "TIMESTAMP", "MULTIPLE", "image/png",
                           "image/bmp", "INCR",    "ATOM_PAIR", "TAVRIN2_CLIPBOARD_TIME"};
    Atom atoms[std::size(names)];
    XInternAtoms(s.display, const_cast<char**>(names), static_cast<int>(std::size(names)), False, atoms);
    // Matched with names by index: an atom added to one list must stand at the same place in the
    // other.
    Atom* fields[] = {&s.clipboard, &s.targets, &s.timestamp, &s.multiple, &s.png,
                      &s.bmp,       &s.incr,    &s.atomPair,  &s.stamp};
    for (std::size_t i = 0; i < std::size(fields); ++i)
        *fields[i] = atoms[i];
    XSetWindowAttributes attributes{};
    // serverTime depends on this mask; without it the append would bring no event and each offer
    // would wait out its full second.
    attributes.event_mask = PropertyChangeMask;
    // An input-only window that is never mapped: it exists to own the selection and receive
    // events.
    s.window = XCreateWindow(s.display, DefaultRootWindow(s.display), -10, -10, 1, 1, 0, 0, InputOnly,
                             CopyFromParent, CWEventMask, &attributes);
    XSync(s.display, False);
    if (System::MainThread* loop = System::MainThread::Get()) {
        try {
            loop->registerHandle(ConnectionNumber(s.display), [this] { processEvents(); });
        } catch (...) {
            // The destructor does not run when the constructor throws, so the window and
            // connection are released by hand.
            XDestroyWindow(s.display, s.window);
            XCloseDisplay(s.display);
            throw;
        }
        s.handleRegistered = true;
    }
}

X11Clipboard::~X11Clipboard() {
    State& s = *state_;
    // The timer and the connection handler use the display, so both are unregistered before it is
    // closed.
    s.stopTick();
    if (s.handleRegistered)
        if (System::MainThread* loop = System::MainThread::Get())
            loop->unregisterHandle(ConnectionNumber(s.display));
    XDestroyWindow(s.display, s.window);
    XCloseDisplay(s.display);
}

bool X11Clipboard::offer(std::vector<uint8_t> png, std::vector<uint8_t> bmp) {
    State& s = *state_;
    // Handles what is already queued first, so that an older SelectionClear is not read later and
    // taken for the loss of the new selection.
    processEvents();
    s.ownedSince = s.serverTime();
    XSetSelectionOwner(s.display, s.clipboard, s.window, s.ownedSince);
    // XSetSelectionOwner reports no result, and the server ignores it when the time is older than
    // the last change, so the owner is asked back.
    s.owned = XGetSelectionOwner(s.display, s.clipboard) == s.window;
    if (!s.owned)
        return false;
    s.pngBytes = std::move(png);
    s.bmpBytes = std::move(bmp);
    return true;
}

// Reads pending events first, as the loss of the selection is known only once its SelectionClear
// has been handled.
bool X11Clipboard::ownsSelection() {
    processEvents();
    return state_->owned;
}

void X11Clipboard::release() {
    State& s = *state_;
    // Gives the selection up only while the server still names our window, so another client's
    // newer ownership is left alone. Running transfers are not cancelled.
    if (s.owned && XGetSelectionOwner(s.display, s.clipboard) == s.window)
        XSetSelectionOwner(s.display, s.clipboard, None, s.ownedSince);
    XFlush(s.display);
    s.owned = false;
    s.pngBytes.clear();
    s.bmpBytes.clear();
}

void X11Clipboard::processEvents() {
    State& s = *state_;
    // XNextEvent blocks on an empty queue, so it is called only when XPending reports an event.
    while (XPending(s.display) > 0) {
        XEvent event;
        XNextEvent(s.display, &event);
        s.handle(event);
    }
    s.dropExpired();
}

int X11Clipboard::fd() const {
    return ConnectionNumber(state_->display);
}

std::size_t X11Clipboard::transferCount() const {
    return state_->transfers.size();
}

} // namespace Platform
