/*
 * Gives both preview windows one way to lay out, paint and feed their picture and meter.
 * layoutPictureAndMeter places the two controls and sets the meter's visible flag, which the
 * painting functions test before they draw it. showPlaybackFrame takes picture and levels from the
 * movie player, while showFrameLevels takes the levels an audio callback left behind.
 */
#include "component/preview/PreviewWindowParts.h"

#include "component/player/LevelMeterControl.h"
#include "component/preview/PreviewControl.h"
#include "core/app/SettingService.h"
#include "core/file/IniFile.h"
#include "media/gpu/ReadbackImage.h"
#include "platform/KeyMap.h"
#include "window/WindowClient.h"
#include "window/WindowHandle.h"
#include "window/popup/Menu.h"

#include <algorithm>
#include <optional>

namespace Component {

std::shared_ptr<System::IniFile> previewStateFile() {
    // Without a service or its file, each call returns a new object, so two callers share no state
    // then.
    Setting::SettingService* settings = Setting::SettingService::Get();
    return settings != nullptr && settings->stateFile() ? settings->stateFile()
                                                        : std::make_shared<System::IniFile>();
}

bool isControlHeldNow() {
    return (Window::WindowHandle::currentMessage().modifiers & Platform::ModControl) != 0;
}

void addCheckItem(Window::BaseMenu& menu, const char* label, bool on, std::function<void()> toggle) {
    const Window::BaseMenu::Item item = menu.insertItem(label, std::move(toggle));
    if (Window::MenuItem* shown = item.menu->findCommand(item.id))
        shown->checked = on;
}

void addMenuItem(Window::BaseMenu& menu, const char* label, std::function<void()> action, bool enabled) {
    const Window::BaseMenu::Item item = menu.insertItem(label, std::move(action));
    if (Window::MenuItem* shown = item.menu->findCommand(item.id))
        shown->enabled = enabled;
}

void layoutPictureAndMeter(Window::ControlContainer& area, PreviewControl& preview, LevelMeterControl& meter,
                           bool meterShown, int32_t top, int32_t meterWidth, int32_t barHeight) {
    // Negative values count back from the right or bottom edge and 0 reaches it. With meterWidth
    // 40 and barHeight 30 the picture ends 40 pixels short of the right edge and 30 above the
    // bottom, and the meter starts where it ends.
    preview.x = 0, preview.y = top, preview.w = meterShown ? -meterWidth : 0, preview.h = -barHeight;
    if (meterShown)
        meter.x = -meterWidth, meter.y = top, meter.w = 0, meter.h = -barHeight;
    else
        meter.x = meter.y = meter.w = meter.h = -1;
    meter.visible = meterShown;
    area.updateLayout();
}

void paintPreviewWindow(Window::WindowClientRenderTarget& window, Window::ControlContainer& area) {
    const Window::Rect& r = window.clientRect;
    if (window.isHidden() || window.target == nullptr || r.width <= 0 || r.height <= 0)
        return;
    Media::RenderTarget::DrawSection section(window, r.x, r.y, r.x + r.width, r.y + r.height, true);
    for (Window::WindowControl* control : area.controls)
        if (control->visible)
            control->procPaint();
}

void showPlaybackFrame(Render::MoviePlayer& player, PreviewControl& preview, LevelMeterControl& meter,
                       bool meterShown) {
    // A null front image leaves the previous picture in place.
    if (Media::ReadbackImage* image = player.getFrontImage())
        preview.setImage(*image);
    const Render::MoviePlayer::LevelMeterValue value = player.getLevelMeterValue();
    if (!meterShown)
        return;
    meter.levels = value;
    if (meter.visible)
        meter.procPaint();
}

void showFrameLevels(std::mutex& lock, const Render::MoviePlayer::LevelMeterValue& levels,
                     LevelMeterControl& meter) {
    {
        // Only the copy happens under the lock, so the audio callback doesn't wait while the meter
        // is drawn.
        std::lock_guard guard(lock);
        meter.levels = levels;
    }
    if (meter.visible)
        meter.procPaint();
}

} // namespace Component
