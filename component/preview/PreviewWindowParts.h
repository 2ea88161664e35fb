#pragma once

// What the edit preview and the scene preview window share: their state file, the Ctrl key of the
// message, menu items, the layout of the picture and the meter, the paint of the window, and the frames
// and levels they show.
//
// Main thread only.

#include "render/MoviePlayer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace System {
class IniFile;
}

namespace Window {
class BaseMenu;
class ControlContainer;
class WindowClientRenderTarget;
} // namespace Window

namespace Component {

class LevelMeterControl;
class PreviewControl;

// The settings service's state file, or a file of its own (never saved) without one.
std::shared_ptr<System::IniFile> previewStateFile();
// Ctrl held in the message being handled.
bool isControlHeldNow();
// A menu item with a check mark shown when `on`; one greyed unless `enabled`.
void addCheckItem(Window::BaseMenu& menu, const char* label, bool on, std::function<void()> toggle);
void addMenuItem(Window::BaseMenu& menu, const char* label, std::function<void()> action, bool enabled);

// The picture from `top` down to the bar of `barHeight`, with the meter of `meterWidth` beside it when
// `meterShown` (else the meter laid out empty and hidden); then every control laid out again.
void layoutPictureAndMeter(Window::ControlContainer& area, PreviewControl& preview, LevelMeterControl& meter,
                           bool meterShown, int32_t top, int32_t meterWidth, int32_t barHeight);
// Every visible control of the window in one drawing pass; nothing while hidden or empty.
void paintPreviewWindow(Window::WindowClientRenderTarget& window, Window::ControlContainer& area);

// A playback frame: the player's shown picture into the area, its current levels into a shown meter.
void showPlaybackFrame(Render::MoviePlayer& player, PreviewControl& preview, LevelMeterControl& meter,
                       bool meterShown);
// A single frame's levels, written by an audio callback under `lock`, into the meter.
void showFrameLevels(std::mutex& lock, const Render::MoviePlayer::LevelMeterValue& levels,
                     LevelMeterControl& meter);

} // namespace Component
