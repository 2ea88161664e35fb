/*
 * Connects a slider button to the movie player's volume: getValue reads it and setValue writes it,
 * for drags and menu choices alike. No copy is kept here, so the text and the menu's check mark
 * follow the player.
 */
#include "component/player/VolulmeButtonControl.h"

#include "render/MoviePlayer.h"
#include "window/popup/Menu.h"

#include <algorithm>
#include <cstdio>

namespace Component {

VolulmeButtonControl::VolulmeButtonControl(Render::MoviePlayer* player, Window::WindowControl& parent,
                                           int32_t w)
    : SliderButtonControl(parent, 0, 0, w, 0, nullptr), player(player) {
    takesContextMenu = true;
    if (bitmapList != nullptr)
        bitmap = &(*bitmapList)[Resource::BitmapList::Speaker];
}

int32_t VolulmeButtonControl::getValue() const {
    return player != nullptr ? player->getVolume() : 100;
}

std::string VolulmeButtonControl::getValueText() const {
    return std::to_string(getValue()) + "%";
}

// The sum is formed in 64 bits so that a huge change cannot overflow before the clamp: 90 + 25
// becomes 100.
void VolulmeButtonControl::setValue(int32_t start, int32_t change) {
    if (player != nullptr)
        player->setVolume(static_cast<int32_t>(std::clamp<int64_t>(int64_t{start} + change, 0, 100)));
}

void VolulmeButtonControl::procContextMenu(int32_t, int32_t) {
    Window::PopupMenu menu;
    const int32_t current = getValue();
    // Offers steps of ten. A volume between them, such as 55, leaves every item unchecked.
    for (int32_t volume = 0; volume <= 100; volume += 10) {
        char label[8];
        std::snprintf(label, sizeof label, "%d%%", volume);
        const Window::BaseMenu::Item item = menu.insertItem(label, [this, volume] { setValue(volume, 0); });
        if (volume == current)
            item.menu->findCommand(item.id)->checked = true;
    }
    menu.show();
}

} // namespace Component
