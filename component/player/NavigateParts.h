#pragma once

// What the two playback bars share: the icon and tooltip of a button, where button k sits, the play
// icon's two faces, and the playback items of their context menus.
//
// Main thread only.

#include "window/control/ButtonControl.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace Media {
struct VectorIcon;
}

namespace Render {
class MoviePlayer;
}

namespace Window {
class PopupMenu;
}

namespace Component {

struct NavigateButton {
    const Media::VectorIcon* icon;
    const char* tooltip;
};

// Button k of a bar of height h: (h - 12) px wide, 6 px apart.
inline int32_t navigateButtonX(std::size_t k, int32_t h) {
    return static_cast<int32_t>(k) * (h - 6);
}

// The play button as play (`face`) or, while its playback runs, pause.
void setNavigatePlayIcon(Control::IconButtonControl& button, const NavigateButton& face, bool playing);

// "再生", "一時停止", "停止", a separator, "再生バッファの最大まで取得して再生" and a separator, for
// playback of `type` through the player `player()` gives (none: the items do nothing).
void addPlaybackItems(Window::PopupMenu& menu, int32_t type, bool playing,
                      std::function<Render::MoviePlayer*()> player);
// An item greyed when `greyed`.
void addNavigateItem(Window::PopupMenu& menu, const char* label, std::function<void()> action, bool greyed);

} // namespace Component
