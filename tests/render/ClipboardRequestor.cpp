/*
 * Acts as a second X client that pastes from CLIPBOARD over its own display connection, while the
 * owner it reads from runs in the same thread. A read requests a conversion, waits for the
 * SelectionNotify, then takes the reply from one window property. An INCR reply is drained part by
 * part on PropertyNotify events. Each wait also pumps the owner's events, since blocking here
 * would keep the owner from answering. Check connected() before reading or taking the selection.
 */
#include "tests/render/ClipboardRequestor.h"

#include "platform/X11Clipboard.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <climits>
#include <cstring>

struct ClipboardRequestor::State {
    Display* display = nullptr;
    ::Window window = 0;
    Atom clipboard = None, incr = None, property = None;

    // Waits for an event of this type while the program serves its connection; false after half a minute
    // (a guard against a hang only).
    bool next(XEvent& event, int type) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            if (Platform::X11Clipboard* owner = Platform::X11Clipboard::Get())
                owner->processEvents();
            XFlush(display);
            while (XPending(display) > 0) {
                XNextEvent(display, &event);
                // Events of other types are dropped. While waiting for SelectionNotify this
                // discards the PropertyNotify of the reply's own property, so the INCR loop
                // doesn't mistake it for a first part.
                if (event.type == type)
                    return true;
            }
        }
        return false;
    }

    bool take(std::vector<uint8_t>& out, Atom& type) {
        unsigned char* bytes = nullptr;
        int format = 0;
        unsigned long count = 0, after = 0;
        // Delete is True: removing the property after a full read is what asks an INCR owner for
        // the next part. The length counts 4-byte units, hence LONG_MAX / 4 to get everything at
        // once.
        if (XGetWindowProperty(display, window, property, 0, LONG_MAX / 4, True, AnyPropertyType, &type, &format,
                               &count, &after, &bytes) != Success)
            return false;
        if (bytes != nullptr) {
            // Format 32 comes as longs.
            const std::size_t unit = format == 32 ? sizeof(long) : static_cast<std::size_t>(format / 8);
            out.insert(out.end(), bytes, bytes + count * unit);
            XFree(bytes);
        }
        XFlush(display);
        return true;
    }
};

ClipboardRequestor::ClipboardRequestor() : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.display = XOpenDisplay(nullptr);
    if (s.display == nullptr)
        return;
    s.window = XCreateSimpleWindow(s.display, DefaultRootWindow(s.display), 0, 0, 1, 1, 0, 0, 0);
    // INCR parts are announced only by PropertyNotify, which needs this mask; SelectionNotify
    // arrives without one.
    XSelectInput(s.display, s.window, PropertyChangeMask);
    s.clipboard = XInternAtom(s.display, "CLIPBOARD", False);
    s.incr = XInternAtom(s.display, "INCR", False);
    s.property = XInternAtom(s.display, "TEST_PASTE", False);
}

ClipboardRequestor::~ClipboardRequestor() {
    if (state_->display != nullptr) {
        XDestroyWindow(state_->display, state_->window);
        XCloseDisplay(state_->display);
    }
}

bool ClipboardRequestor::connected() const {
    return state_->display != nullptr;
}

bool ClipboardRequestor::read(const char* target, std::vector<uint8_t>& out, bool& incremental,
                              bool stopAfterFirstPart) {
    State& s = *state_;
    out.clear();
    incremental = false;
    XConvertSelection(s.display, s.clipboard, XInternAtom(s.display, target, False), s.property, s.window,
                      CurrentTime);
    XEvent event;
    // A property of None is the owner's refusal of the target.
    if (!s.next(event, SelectionNotify) || event.xselection.property == None)
        return false;
    Atom type = None;
    if (!s.take(out, type))
        return false;
    if (type != s.incr)
        return true;
    incremental = true;
    // The INCR reply holds a size hint, not image data.
    out.clear();
    for (;;) {
        do {
            if (!s.next(event, PropertyNotify))
                return false;
        } while (event.xproperty.atom != s.property || event.xproperty.state != PropertyNewValue);
        const std::size_t before = out.size();
        if (!s.take(out, type))
            return false;
        // A zero-length part ends the transfer. Stopping early also returns true, but leaves the
        // owner's transfer open.
        if (out.size() == before || stopAfterFirstPart)
            return true;
    }
}

std::vector<std::string> ClipboardRequestor::readTargets() {
    std::vector<uint8_t> bytes;
    bool incremental = false;
    std::vector<std::string> names;
    if (!read("TARGETS", bytes, incremental))
        return names;
    // Three atoms arrive as 24 bytes where long is 8 bytes.
    for (std::size_t i = 0; i + sizeof(long) <= bytes.size(); i += sizeof(long)) {
        long atom = 0;
        std::memcpy(&atom, bytes.data() + i, sizeof atom);
        char* name = XGetAtomName(state_->display, static_cast<Atom>(atom));
        if (name != nullptr) {
            names.emplace_back(name);
            XFree(name);
        }
    }
    return names;
}

void ClipboardRequestor::takeSelection() {
    XSetSelectionOwner(state_->display, state_->clipboard, state_->window, CurrentTime);
    // Waits until the server has handled the ownership change, so the former owner can see it at
    // once.
    XSync(state_->display, False);
}
