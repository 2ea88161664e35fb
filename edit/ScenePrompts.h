#pragma once

// What the scene operations need of the window layer, which installs it: the scene dialog with a name
// row, the one-line text dialog, the open-file picker, the delete question, the scene tooltip, and the
// render side's frame for the image copy. Tests script them. An empty slot answers Cancel and shows
// nothing.
//
// Threads: main thread, except the frame render's callback (the render thread).

#include "core/file/File.h"
#include "edit/EditPrompts.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Media {
class ImageBuffer;
} // namespace Media

namespace Edit {

class Scene;

// The values of the scene dialog with its name row.
struct SceneValues : SceneSettings {
    std::string name;
};

// The scene's name and settings as the dialog shows them.
SceneValues getSceneValues(const Scene& scene);

struct ScenePrompts {
    // The scene dialog titled `title` with a name row, prefilled with `values`; true for OK, with
    // `values` changed to what the user chose.
    std::function<bool(const std::string& title, SceneValues& values)> sceneDialog;
    // The text dialog titled `title` with one row `label` holding `text`; the entered text, or none.
    std::function<std::optional<std::string>(const std::string& title, const std::string& label,
                                             const std::string& text)>
        inputString;
    // The open-file picker; the chosen path, or none.
    std::function<std::optional<std::string>(const System::FileFilter& filter)> selectOpenFile;
    // The warning box with OK and Cancel (Cancel the default button), captioned with the program's name,
    // under the modal lock; true for OK.
    std::function<bool(const std::string& text)> confirm;
    // The tooltip without an auto-hide timer, just below the mouse cursor.
    std::function<void(const std::string& text)> showToolTip;
};

// The render side of the frame image copy: renders a frame of the current scene and hands it over as a
// CPU image of 8-bit BGRA (`alpha`) or BGRX, on its own thread, possibly while holding the edit lock
// shared. The render service installs it.
class FrameImageAccess {
public:
    using Done = std::function<void(std::shared_ptr<Media::ImageBuffer> image)>;
    virtual ~FrameImageAccess() = default;
    // False when the request was refused (nothing will be handed over).
    virtual bool requestFrame(std::int32_t frame, bool alpha, Done done) = 0;
};

// Install (null removes); the caller keeps it alive while installed.
void setFrameImageAccess(FrameImageAccess* access);
FrameImageAccess* getFrameImageAccess();

} // namespace Edit

namespace Edit {

// The receiver of an owned frame image posted to the main thread: puts it on the clipboard as a bitmap
// of 32 bits (8-bit BGRA) or 24 bits (every other format). False for an empty or foreign payload.
bool placeClipboardImage(const std::shared_ptr<Media::ImageBuffer>& image);

} // namespace Edit
