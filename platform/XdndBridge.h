#pragma once

// File drags from other programs.
//
// A window takes drags through a DropTargetInterface registered for it (registerDragDrop, which keeps
// its own reference until revokeDragDrop). On x11 the drags come through the XDND bridge; on other
// drivers SDL's drop events become a drag that enters, drops and leaves at once, at the pointer.
//
// XdndBridge: its own X connection with an InputOnly proxy window that carries XdndAware 5 and an
// XdndProxy pointing to itself; every registered window gets an XdndProxy pointing to the proxy, so a
// source talks only to the bridge (and SDL never answers for us). The window field of each message
// names the window the drag is over. Per drag:
// - XdndEnter: only drags offering "text/uri-list" count; their list is read at once (INCR for long
//   lists), `file://` URIs percent-decoded, others left out. Other drags reach no target and every
//   position is refused.
// - XdndPosition: DragEnter (first) or DragOver, then one XdndStatus: accept with copy or refuse, with
//   an empty rectangle so that every move is reported.
// - XdndDrop: Drop, XdndFinished, then DragLeave. XdndLeave: DragLeave.
//
// Main thread only. The bridge's connection is served by System::MainThread (registerHandle) when a
// main loop exists; processEvents serves it by hand.

#include "core/ComInterface.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Platform {

class NativeWindow;

inline constexpr uint32_t DROPEFFECT_NONE = 0;
inline constexpr uint32_t DROPEFFECT_COPY = 1;
inline constexpr System::HRESULT DRAGDROP_S_CANCEL = 0x00040101;
inline constexpr System::HRESULT DRAGDROP_E_NOTREGISTERED = static_cast<System::HRESULT>(0x80040100u);
inline constexpr System::HRESULT DRAGDROP_E_ALREADYREGISTERED = static_cast<System::HRESULT>(0x80040101u);

// What a drag carries: a list of files, or, when `hasFiles` is false, something else.
struct DropData {
    bool hasFiles = false;
    std::vector<std::string> files;
};

// A window's drop target. Points are screen pixels; `effect` is in and out (DROPEFFECT_*).
class DropTargetInterface : public System::Unknown {
public:
    static constexpr System::InterfaceId kInterfaceId{0x00000122, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

    // S_OK when the drag counts; DRAGDROP_S_CANCEL refuses it for good.
    virtual System::HRESULT DragEnter(const DropData* data, int32_t x, int32_t y, uint32_t* effect) = 0;
    virtual System::HRESULT DragOver(int32_t x, int32_t y, uint32_t* effect) = 0;
    virtual System::HRESULT DragLeave() = 0;
    // The files stay until DragLeave, which the caller sends once the source has its answer.
    virtual System::HRESULT Drop(int32_t x, int32_t y, uint32_t* effect) = 0;

protected:
    ~DropTargetInterface() = default;
};

// S_OK, DRAGDROP_E_ALREADYREGISTERED, or E_INVALIDARG for a null target.
System::HRESULT registerDragDrop(NativeWindow& window, DropTargetInterface* target);
// S_OK or DRAGDROP_E_NOTREGISTERED.
System::HRESULT revokeDragDrop(NativeWindow& window);
// The target of a window id; null when none. For tests.
DropTargetInterface* dropTargetOf(uint32_t windowId);

// SDL's drop of `files` onto the window: DragEnter, Drop and DragLeave at the pointer.
void deliverDroppedFiles(uint32_t windowId, std::vector<std::string> files);

// The file names of a "text/uri-list": `file://` URIs with an empty or "localhost" host,
// percent-decoded; comments, other URIs and names holding NUL are left out.
std::vector<std::string> parseUriList(std::string_view list);

class XdndBridge {
public:
    // The running bridge; null when none (not on x11, or no window registered).
    static XdndBridge* Get();

    // Failure: "XOpenDisplay" at "Platform::XdndBridge::XdndBridge".
    XdndBridge();
    ~XdndBridge();
    XdndBridge(const XdndBridge&) = delete;
    XdndBridge& operator=(const XdndBridge&) = delete;

    // Points the desktop window's XdndProxy at the proxy (and marks it XdndAware).
    void addWindow(uint64_t xWindow, uint32_t windowId);
    void removeWindow(uint64_t xWindow);
    // Handles whatever waits on the connection.
    void processEvents();

    int fd() const;
    uint64_t proxyWindow() const;
    // Milliseconds a selection read may take before the drag is refused.
    static inline int selectionTimeoutMs = 2000;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace Platform
