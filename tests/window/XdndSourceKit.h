#pragma once

// A drag source on its own X connections, as another program would be: the test's thread sends the
// XDND messages and reads the answers (poll), a thread of the kit owns the selection and hands out the
// offered "text/uri-list", in INCR parts when it is long. Plain types only: Xlib's global `Window`
// cannot live in a source that sees the window layer's namespace.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Test::Xdnd {

struct Status {
    uint64_t target = 0;
    bool accepted = false;
    bool wantsMoves = false;
    bool copyAction = false;
};

struct Finished {
    uint64_t target = 0;
    bool accepted = false;
    bool copyAction = false;
};

class Source {
public:
    // `types` as atom names; `uriList` is what a conversion to "text/uri-list" gives. False from
    // ready() without an X server.
    Source(std::vector<std::string> types, std::string uriList);
    ~Source();
    bool ready() const;

    // The window the messages for `window` go to: its XdndProxy when that points to a window whose
    // own XdndProxy names itself, else `window`.
    uint64_t proxyOf(uint64_t window) const;
    // A 32-bit property of `window` (the first item); 0 when missing.
    uint64_t property(uint64_t window, const char* name) const;

    void enter(uint64_t window);
    void position(int32_t x, int32_t y);
    void drop();
    void leave();
    // Takes the answers that arrived.
    void poll();

    std::vector<Status> statuses;
    std::vector<Finished> finished;
    // Selection requests served.
    int conversions() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace Test::Xdnd
