#pragma once

// The click state the selection reads, answered by the input router (the window mouse service) as it
// is at each call; a plain click without Ctrl while no router runs.
//
// Threads: main thread only.

#include "edit/EditWindowAccess.h"

namespace Component {

class MouseClickInput final : public Edit::ClickInputAccess {
public:
    bool isControlDown() override;
    bool isDoubleClick() override;
    bool isDragMoved() override;
    bool hasKeyboardFocus() override;
    std::int32_t getWatchedKey() override;
    void setKeyWatcher(Window::WindowMouse* control, std::int32_t key) override;
};

} // namespace Component
