#pragma once

// The drop target of every window of the program's window class: it takes only lists of files, keeps
// their names from the moment a drag enters until it leaves or drops, and turns the desktop's calls
// into three messages sent (not posted) to its window, which the input router hands to the target under
// the pointer: WM_DRAGOVER and WM_DROP with the drop record in lParam, WM_DRAGLEAVE with lParam 0.
// The router sets the record's accepted flag; the effect answered to the desktop follows it.
//
// Made and registered on WM_CREATE, revoked on WM_DESTROY (defaultProcedure). Main thread only. The
// desktop keeps its own reference while the target is registered.

#include "core/ComInterface.h"
#include "platform/XdndBridge.h"
#include "window/WindowMouse.h"

#include <cstdint>

namespace Window {

class WindowHandle;

class DropTarget final : public System::ComInterface<Platform::DropTargetInterface> {
public:
    explicit DropTarget(WindowHandle* window);

    // Failures: "dropTarget->QueryInterface" or "RegisterDragDrop" at "Window::DropTarget::Register".
    static void Register(WindowHandle* window);
    // Failure: "RevokeDragDrop" at "Window::DropTarget::Revoke".
    static void Revoke(WindowHandle* window);

    System::HRESULT DragEnter(const Platform::DropData* data, int32_t x, int32_t y,
                              uint32_t* effect) override;
    System::HRESULT DragOver(int32_t x, int32_t y, uint32_t* effect) override;
    System::HRESULT DragLeave() override;
    System::HRESULT Drop(int32_t x, int32_t y, uint32_t* effect) override;

    const DropRecord& record() const { return record_; }

private:
    ~DropTarget() override = default;
    // Sends `message` to the window when it still exists.
    void sendToWindow(uint32_t message, LPARAM lParam);
    // Point stored, accepted cleared, `message` sent; the effect follows accepted.
    void sendAt(uint32_t message, int32_t x, int32_t y, uint32_t* effect);

    uint32_t windowId_ = 0;
    DropRecord record_;
};

} // namespace Window
