#pragma once

// The codes of the event commands that other threads hand to the main thread. The numbers are fixed:
// plug-ins and older code post them as plain integers.

#include <cstdint>

namespace Event {

enum class EventCommandType : int32_t {
    MainPreviewFrame = 0,       // int frame; PreviewFrame listeners get (1, frame)
    MainAudioLevel = 1,         // int frame; AudioLevel listeners get (1, frame)
    ScenePreviewFrame = 2,      // int frame; PreviewFrame listeners get (2, frame)
    SceneAudioLevel = 3,        // int frame; AudioLevel listeners get (2, frame)
    WaveformUpdate = 4,         // none
    PluginEditSection = 5,      // sent; pointer to the plug-in's edit callback
    PluginEditSectionParam = 6, // sent; pointer to {parameter, callback}
    ThrowException = 7,         // std::exception_ptr, thrown again on the main thread
    ShowException = 8,          // std::exception_ptr, shown in the exception box; the program goes on
    ShowError = 9,              // std::string, shown unchanged in the error box
    UpdateWindowLayout = 10,    // none
    SetClipboardImage = 11,     // std::shared_ptr<Media::ImageBuffer>, owned by the command
    OutputFileEnd = 12,         // none
    RestartApplication = 13,    // none
    UpdateHistogram = 14,       // none
};

inline constexpr int32_t kEventCommandCount = 15;

} // namespace Event
