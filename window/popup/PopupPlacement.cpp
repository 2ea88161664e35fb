/*
 * Turns a wanted corner and size into a position inside one rectangle, settling the horizontal and
 * vertical axes separately; popupArea supplies that rectangle from the platform's work area, then
 * the setting service, then the plain system values.
 */
#include "window/popup/PopupPlacement.h"

#include "core/app/SettingService.h"
#include "platform/Video.h"

#include <algorithm>

namespace Window {

PopupPlace placePopup(const PopupArea& area, POINT at, int32_t width, int32_t height, int32_t leftEdge,
                      int32_t topEdge) {
    const int32_t right = area.x + area.width, bottom = area.y + area.height;
    PopupPlace place{at.x, at.y, height, false};
    if (place.x + width > right)
        place.x = leftEdge - width >= area.x ? leftEdge - width : right - width;
    // Comes after the flip so that a popup wider than the area keeps its left edge visible: in an
    // area from 0 to 100, a popup 120 wide gets right - width = -20, and this makes it 0.
    place.x = std::max(place.x, area.x);
    if (height > area.height) {
        place.y = area.y;
        place.height = area.height;
        place.scrolls = true;
    } else if (place.y + height > bottom) {
        place.y = topEdge != INT32_MIN && topEdge - height >= area.y ? topEdge - height : bottom - height;
    }
    place.y = std::max(place.y, area.y);
    return place;
}

PopupArea popupArea(POINT at) {
    if (const std::optional<Platform::ScreenRect> work = Platform::workAreaAt(at.x, at.y))
        return {work->x, work->y, work->width, work->height};
    if (const Setting::SettingService* settings = Setting::SettingService::Get())
        return {settings->system.screenX, settings->system.screenY, settings->system.screenWidth,
                settings->system.screenHeight};
    const Setting::SystemValues& values = Setting::systemValues();
    return {values.screenX, values.screenY, values.screenWidth, values.screenHeight};
}

} // namespace Window
