#pragma once

// Images on the desktop's CLIPBOARD selection. The program serves the selection itself, on an X
// connection of its own with a hidden window (as the XDND bridge does), so that other programs can
// paste a copied frame; text stays with SDL, whose window takes the selection back when text is copied.
//
// Targets: "TARGETS", "TIMESTAMP", "image/png" and "image/bmp" (a BMP file: the 14-byte file header
// before the device-independent bitmap). Any other target, and "MULTIPLE", is refused. A value longer
// than one request goes by INCR: one part each time the requestor deletes the property, then an empty
// part. A requestor that stops deleting is dropped after transferTimeoutMs; nothing ever waits on a
// requestor, so the editor never blocks on one.
//
// Main thread only. The connection is served by System::MainThread when a main loop exists (with a
// one-second tick while INCR transfers run); processEvents serves it by hand.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Platform {

class X11Clipboard {
public:
    // The owner, opened on first use: null where no X display is reachable, or SDL runs another
    // driver. A failure to open is logged once.
    static X11Clipboard* Get();
    // Closes the owner (the selection goes with its window).
    static void shutdown();

    // Failure: "XOpenDisplay" at "Platform::X11Clipboard::X11Clipboard".
    X11Clipboard();
    ~X11Clipboard();
    X11Clipboard(const X11Clipboard&) = delete;
    X11Clipboard& operator=(const X11Clipboard&) = delete;

    // Takes CLIPBOARD with the two encodings of one image; false when the server did not give it.
    bool offer(std::vector<uint8_t> png, std::vector<uint8_t> bmp);
    // The selection is still ours: nobody took it since the last offer.
    bool ownsSelection();
    // Gives the selection up and forgets the image.
    void release();
    // Handles whatever waits on the connection, then drops transfers past their time.
    void processEvents();

    int fd() const;
    // INCR transfers in progress.
    std::size_t transferCount() const;

    static inline int transferTimeoutMs = 5000;
    // Largest part put in one property; 0: from the server's request size.
    static inline std::size_t partBytes = 0;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace Platform
