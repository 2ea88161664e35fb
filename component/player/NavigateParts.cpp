/*
 * Switches the play button between its two faces and fills context menus with playback commands
 * that look up their player only when chosen.
 */
#include "component/player/NavigateParts.h"

#include "media/draw/VectorIcons.h"
#include "render/MoviePlayer.h"
#include "window/popup/Menu.h"

namespace Component {

// Only changes the button's fields; the caller repaints it.
void setNavigatePlayIcon(Control::IconButtonControl& button, const NavigateButton& face, bool playing) {
    button.icon = playing ? &Media::IconPause : face.icon;
    button.tooltipText = playing ? "プレビュー一時停止" : face.tooltip;
}

void addNavigateItem(Window::PopupMenu& menu, const char* label, std::function<void()> action, bool greyed) {
    const Window::BaseMenu::Item item = menu.insertItem(label, std::move(action));
    item.menu->findCommand(item.id)->enabled = !greyed;
}

void addPlaybackItems(Window::PopupMenu& menu, int32_t type, bool playing,
                      std::function<Render::MoviePlayer*()> player) {
    // Both lambdas hold copies, so the actions stay valid after this function returns. An empty
    // `player` function or a null result makes the item do nothing.
    const auto withPlayer = [player](auto action) {
        return [player, action] {
            if (Render::MoviePlayer* p = player ? player() : nullptr)
                action(*p);
        };
    };
    // The greyed states come from `playing` as it was when the menu was built.
    addNavigateItem(menu, "再生", withPlayer([type](Render::MoviePlayer& p) { p.play(type, false); }),
                    playing);
    addNavigateItem(menu, "一時停止", withPlayer([](Render::MoviePlayer& p) { p.stop(false); }), !playing);
    addNavigateItem(menu, "停止", withPlayer([](Render::MoviePlayer& p) { p.stop(true); }), !playing);
    menu.insertSeparator();
    addNavigateItem(menu, "再生バッファの最大まで取得して再生",
                    withPlayer([type](Render::MoviePlayer& p) { p.play(type, true); }), playing);
    menu.insertSeparator();
}

} // namespace Component
