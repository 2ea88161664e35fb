#pragma once

// The program's own file and folder pickers: dialogs of rows around an explorer view of one folder
// (folders first, then the files matching the chosen type's patterns, case-insensitively). A folder
// row with an up button, the view, a name row (a name, a relative or an absolute path), a type row,
// OK and Cancel; a double click or Enter on a folder opens it. Paths are kept whole, byte for byte.
//
// Open: the folder must exist, the file need not (callers check it). Save: the chosen type's
// extension is added to a name without one when asked; with OFN_OVERWRITEPROMPT an existing file is
// confirmed first (Cancel returns to the picker). selectFolder lists folders only. Each picker starts
// where pickerStart says.
//
// Main thread only; each picker runs under the modal lock, owned by the main window.

#include "core/file/File.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace Window {
class WindowControl;
}

namespace Dialog {

class DialogTemplate;

inline constexpr int32_t OFN_OVERWRITEPROMPT = 0x2;

// A panel of the save picker: one line above its buttons with a text (id 1003) and a button (id 1002,
// "Setting"). The controls exist between onInit and onDestroy.
class FileDialogTemplate {
public:
    static constexpr int32_t kTextId = 1003;
    static constexpr int32_t kButtonId = 1002;

    virtual ~FileDialogTemplate() = default;
    virtual void onInit() {}
    virtual void onSize() {}
    virtual void onDestroy() {}
    virtual void onCommand(int32_t id) { (void)id; }

    // Sets the panel's text while the picker runs.
    void setText(std::string_view text);

    DialogTemplate* fileDialog = nullptr;
    Window::WindowControl* childWindow = nullptr; // the text
    Window::WindowControl* okButton = nullptr;    // the picker's OK
};

// True when a name was chosen; `path` then holds it, otherwise it is unchanged.
bool selectOpenFile(std::string& path, const System::FileFilter& filter);
bool selectSaveFile(std::string& path, const System::FileFilter& filter, const std::string& title,
                    FileDialogTemplate* panel, bool useDefaultExtension, int32_t extraFlags);
bool selectFolder(std::string& path);

// Where a picker starts: the start path's folder and name, and the 0-based type entry whose patterns
// hold the path's extension (0 when none). A path without a folder, or whose folder is gone, starts
// with its bare name (empty for a gone folder) in the folder of the last name chosen for the same kind
// of file (the same type patterns; any folder for selectFolder), else the project's folder, else the
// desktop folder.
struct PickerStart {
    std::string folder;
    std::string name;
    int32_t filterEntry = 0;
};
PickerStart pickerStart(std::string_view path, const System::FileFilter& filter, bool folders);
// The folder of the open project, asked when a picker has no folder of its own; empty: none. Empty
// function: no project.
void setPickerProjectFolder(std::function<std::string()> folder);
// The folder a chosen name (a folder, for `folders`) leaves for the next picker of its kind. The pickers
// call it on OK; other ways of choosing a file may too.
void rememberPickerFolder(const System::FileFilter& filter, bool folders, std::string_view chosen);
// The typed name against the shown folder: an absolute name as it is, a relative one below the
// folder; "." and ".." parts resolved by the file system later. `extension` (without its point) is
// added when not empty and the name's last part has none.
std::string resolvePickerName(std::string_view folder, std::string_view typed, std::string_view extension);
// Whether the file name matches one of the ";"-separated patterns ("*" and "?"), case-insensitively.
bool matchesPatterns(std::string_view name, std::string_view patterns);

} // namespace Dialog
