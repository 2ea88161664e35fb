/*
 * Answers the desktop's drag calls by filling one drop record and sending the window a message
 * that carries the record's address. Enter, over and drop go through sendAt, which turns the
 * accepted flag left by the window into the effect. The window is held by id and looked up for
 * each message, so a target that outlives its window sends nothing.
 */
#include "window/DropTarget.h"

#include "core/log/Exception.h"
#include "window/WindowHandle.h"

namespace Window {

DropTarget::DropTarget(WindowHandle* window) : windowId_(window->native().id()) {}

void DropTarget::Register(WindowHandle* window) {
    constexpr const char* kPlace = "Window::DropTarget::Register";
    auto* created = new DropTarget(window);
    void* pointer = nullptr;
    System::HRESULT result = created->QueryInterface(Platform::DropTargetInterface::kInterfaceId, &pointer);
    if (result != System::S_OK) {
        delete created;
        throw System::Exception::fromHResult("dropTarget->QueryInterface", kPlace,
                                             static_cast<uint32_t>(result));
    }
    auto* target = static_cast<Platform::DropTargetInterface*>(pointer);
    result = Platform::registerDragDrop(window->native(), target);
    // The desktop keeps its own reference.
    target->Release();
    // Checked only after Release: throwing straight after the registration would leak the
    // reference QueryInterface gave.
    if (result != System::S_OK)
        throw System::Exception::fromHResult("RegisterDragDrop", kPlace, static_cast<uint32_t>(result));
}

void DropTarget::Revoke(WindowHandle* window) {
    const System::HRESULT result = Platform::revokeDragDrop(window->native());
    if (result != System::S_OK)
        throw System::Exception::fromHResult("RevokeDragDrop", "Window::DropTarget::Revoke",
                                             static_cast<uint32_t>(result));
}

void DropTarget::sendToWindow(uint32_t message, LPARAM lParam) {
    if (WindowHandle* window = WindowHandle::find(windowId_))
        window->send(message, 0, lParam);
}

void DropTarget::sendAt(uint32_t message, int32_t x, int32_t y, uint32_t* effect) {
    record_.point = {x, y};
    // Cleared before each send, so a window that is gone or ignores the message counts as a
    // refusal, and an earlier acceptance can't carry over.
    record_.accepted = false;
    // The handler must have returned before accepted is read below, so this can't become a posted
    // message.
    sendToWindow(message, reinterpret_cast<LPARAM>(&record_));
    if (effect != nullptr)
        *effect = record_.accepted ? Platform::DROPEFFECT_COPY : Platform::DROPEFFECT_NONE;
}

System::HRESULT DropTarget::DragEnter(const Platform::DropData* data, int32_t x, int32_t y,
                                      uint32_t* effect) {
    // A refused drag returns before the record is touched and sends the window nothing.
    if (data == nullptr || !data->hasFiles) {
        if (effect != nullptr)
            *effect = Platform::DROPEFFECT_NONE;
        return Platform::DRAGDROP_S_CANCEL;
    }
    record_.files = data->files;
    // The window gets no separate enter message; this first WM_DRAGOVER already carries the names.
    sendAt(WM_DRAGOVER, x, y, effect);
    return System::S_OK;
}

System::HRESULT DropTarget::DragOver(int32_t x, int32_t y, uint32_t* effect) {
    sendAt(WM_DRAGOVER, x, y, effect);
    return System::S_OK;
}

System::HRESULT DropTarget::DragLeave() {
    record_.files.clear();
    sendToWindow(WM_DRAGLEAVE, 0);
    return System::S_OK;
}

System::HRESULT DropTarget::Drop(int32_t x, int32_t y, uint32_t* effect) {
    sendAt(WM_DROP, x, y, effect);
    return System::S_OK;
}

} // namespace Window
