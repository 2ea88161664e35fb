#pragma once

// The Display menu ("表示"): the tool windows' show and hide items, the main preview's and the
// timeline's zooms, the view switches of the preview and the timeline, the level meters and playback.
// The window items use the window service; the rest goes through DisplayAccess (none installed: those
// items do nothing) and the view commands of the edit service.
//
// Main thread only; built after the windows exist, after the Edit menu (whose zoom keys come first),
// and again after a language change.

#include "core/file/IniFile.h"
#include "dialog/menu/DisplayAccess.h"
#include "window/popup/WindowMenu.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Menu {

// One entry of the preview zoom list: the value (0 fits the window) and its label.
struct PreviewZoomEntry {
    int32_t zoom = 0;
    std::string label;
};

// The "PreviewZoom" list, comma separated: each part read as a decimal integer, empty and negative parts
// skipped, 0 labelled "WindowSize", others "<n>%". A part that is not an integer throws the ini reader's
// "ini file parameter invalid format(int)." naming the file, line, section and key.
std::vector<PreviewZoomEntry> readPreviewZoomList(const System::IniFile::VALUE& value);
// A zoom step of the main preview: from `zoom` (0: from `fitZoom`) times 1.1 (in) or 0.9 (out),
// rounded half away from zero, within 10..4000.
int32_t stepPreviewZoom(int32_t zoom, int32_t fitZoom, bool in);

// The play keys: stops playback of the target preview (the scene preview when it is shown and has the
// priority, else the main one) with `backToStart`, or starts it, filling the buffer first with `fill`.
// Nothing while the target is hidden.
void togglePreviewPlayback(DisplayAccess& access, bool backToStart, bool fill);

class DisplayMenu final : public MenuBase {
public:
    // `access` may be null until the windows install theirs. Each build reads "PreviewZoom" of
    // system.conf's "Config" anew.
    DisplayMenu(Window::WindowMenu& menu, DisplayAccess* access);
    void initialize() override;

    void setAccess(DisplayAccess* access) { access_ = access; }

    // The actions, as the items run them.
    void zoomPreview(bool in);
    void toggleTimelineOption(DisplayAccess::TimelineOption option);
    void toggleLevelMeter();
    // The scene preview's own items: stop or start kind 4, whatever the priority.
    void toggleScenePlayback(bool backToStart, bool fill);

private:
    DisplayAccess* access_;
};

} // namespace Menu
