#pragma once

// The questions and dialogs the edit service asks through the window layer, which installs them (the
// scene dialog, the save-file picker, the save and restore questions, the footer). Tests script them.
// An empty slot answers for the user: Cancel for the scene dialog, the picker and the save question,
// OK for the restore question; an empty footer shows nothing.
//
// Threads: main thread.

#include "core/file/File.h"
#include "core/Color.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace Edit {

// The values of the scene dialog of a new project.
struct SceneSettings {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t videoRate = 0;
    std::int32_t videoScale = 0;
    std::int32_t audioRate = 0;
    Media::Color::RGBA background;
};

enum class SaveAnswer { Yes, No, Cancel };

struct EditPrompts {
    // The scene dialog titled `title` without a name row, prefilled with `values`; true for OK, with
    // `values` changed to what the user chose.
    std::function<bool(const std::string& title, SceneSettings& values)> sceneDialog;
    // The save-file picker starting at `path`; the chosen path, or none for Cancel.
    std::function<std::optional<std::string>(const std::string& path, const System::FileFilter& filter)>
        selectSaveFile;
    // The warning box with Yes, No and Cancel (Cancel the default button), captioned with the program's
    // name, under the modal lock.
    std::function<SaveAnswer(const std::string& text)> askSave;
    // The warning box with OK and Cancel, captioned with the program's name; true for OK.
    std::function<bool(const std::string& text)> askRestore;
    // The footer's progress text; an empty text clears it.
    std::function<void(const char* text)> footer;
};

} // namespace Edit
