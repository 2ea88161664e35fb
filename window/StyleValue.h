#pragma once

// The style values many windows and controls share, read once from style.conf when the settings
// service starts (its style readers, registered before main), and the constant tables several windows
// use. Every value is 0 (empty) until the settings service has run its readers; they do not change
// afterwards. Sizes are device pixels: the service scales style.conf's [Layout] and [Font] for the
// screen's DPI first when high-DPI mode is on.
//
// Failures of the readers end the settings service's construction:
// - a required key absent or empty: "ini file parameter invalid format(int) or undefined.";
// - a malformed integer, also for keys with a default: "ini file parameter invalid format(int).";
// - a "DefaultFamily" that is not UTF-8: "ini file parameter invalid format(UTF8).".
//
// Read on the main thread (and by workers only after start-up).

#include <array>
#include <cstdint>
#include <string>

namespace Window::Style {

extern std::string DefaultFamily;    // [Font] "DefaultFamily", default "Yu Gothic UI"
extern int32_t WindowSeparatorSize;  // [Layout], default 5
extern int32_t FooterHeight;         // default 24
extern int32_t ScrollBarSize;        // default 20
extern int32_t SettingItemHeight;    // required
extern int32_t SettingRowHeight;     // "SettingItemHeight" + 2
extern int32_t TitleHeaderHeight;    // default 22
extern int32_t ExplorerHeaderHeight; // required
extern int32_t ListItemHeight;       // required

} // namespace Window::Style

namespace Window {

// Zoom steps of the preview, ascending (the timeline's are Edit::FrameZoom::kZoomSteps).
inline constexpr std::array<int32_t, 18> kPreviewZoom = {10,  15,  20,  30,  50,   75,   100,  150,  200,
                                                         300, 400, 600, 800, 1200, 1600, 2400, 3200, 4000};

// The default placement of a dockable window: fractions of the main window's client area, the docking
// area, and whether it is shown.
struct WindowPlacement {
    float left;
    float top;
    float right;
    float bottom;
    int32_t area;
    int32_t visible;
};

inline constexpr WindowPlacement kFirstExplorerPlacement{0.0f, 0.0f, 0.2f, 0.7f, 0, 1};
inline constexpr WindowPlacement kExplorerPlacement{0.0f, 0.0f, 0.2f, 0.7f, 0, 0};
inline constexpr WindowPlacement kSceneListPlacement{0.0f, 0.7f, 0.2f, 1.0f, 0, 1};
inline constexpr WindowPlacement kObjectListPlacement{0.8f, 0.0f, 1.0f, 0.3f, 1, 1};
inline constexpr WindowPlacement kObjectSettingPlacement{0.8f, 0.3f, 1.0f, 0.7f, 1, 1};
inline constexpr WindowPlacement kColorSettingPlacement{0.8f, 0.7f, 1.0f, 1.0f, 1, 0};
inline constexpr WindowPlacement kPreviewPlacement{0.2f, 0.0f, 0.8f, 0.7f, 2, 1};
inline constexpr WindowPlacement kTimelinePlacement{0.2f, 0.7f, 0.5f, 1.0f, 3, 1};
inline constexpr WindowPlacement kTimeControlPlacement{0.5f, 0.7f, 0.8f, 1.0f, 3, 0};
inline constexpr WindowPlacement kTextSettingPlacement{0.5f, 0.7f, 0.8f, 1.0f, 3, 0};
inline constexpr WindowPlacement kLayerSettingPlacement{0.5f, 0.7f, 0.8f, 1.0f, 3, 0};
inline constexpr WindowPlacement kLogPlacement{0.0f, 0.7f, 1.0f, 1.0f, 4, 0};
// Histogram, scene preview and plug-in windows.
inline constexpr WindowPlacement kBottomToolPlacement{0.0f, 0.7f, 1.0f, 1.0f, 4, 0};

// File-type labels of the file pickers; the pattern in parentheses is the filter.
inline constexpr const char* kProjectFileType = "ProjectFile (*.tvp2)";
inline constexpr const char* kSceneFileType = "SceneFile (*.scene)";
inline constexpr const char* kSvgFileType = "SvgFile (*.svg)";
inline constexpr const char* kAllFileType = "AllFile (*.*)";

// The format lists of the AVI output settings, in order.
inline constexpr std::array<const char*, 3> kAviVideoFormats = {"RGB24bit", "RGBA32bit", "YUY2"};
inline constexpr std::array<const char*, 2> kAviAudioFormats = {"PCM16bit", "PCM(float)32bit"};

// A variable reference in a footer text (group 1 the name), and the characters allowed in an input
// plug-in's extension list.
inline constexpr const char* kFooterVariablePattern = R"(\{(.+?)\})";
inline constexpr const char* kExtensionCharacterPattern = "[0-9a-zA-Z,_-]";

} // namespace Window
