#pragma once

// The File menu ("ファイル"): new, open, close and save the project, reopen a recent project or a
// backup, export through a writer, the general plug-ins' import and export entries, and exit. The
// actions only order calls of the edit, output and plug-in services; those report their own failures.
//
// Main thread only; built at start-up after the plug-ins and writers are in, and again after a language
// change.

#include "core/file/File.h"
#include "window/popup/WindowMenu.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Edit {
class EditService;
}
namespace Plugin {
class CommonPluginService;
class OutputService;
} // namespace Plugin

namespace Menu {

// A path shown as a menu label: each "&" doubled, so that it is not read as an access key.
std::string escapeMenuText(std::string_view text);

class FileMenu final : public MenuBase {
public:
    // The recent and backup lists reserve this many ids each: the most either history holds.
    static constexpr int32_t kHistoryIds = 100;

    // `output` and `plugins` may be null: no writer entries, no import or export submenu.
    FileMenu(Window::WindowMenu& menu, Edit::EditService& edit, Plugin::OutputService* output,
             Plugin::CommonPluginService* plugins);
    void initialize() override;

    // The actions, as the items run them.
    void newProject();
    void openProject();
    void closeProject();
    void openRecent(int32_t index);
    void openBackup(int32_t index);
    void saveProject();
    void saveProjectAs();
    void saveAndExit();
    void exit();

    // The labels of the two numbered lists, "&" escaped.
    std::vector<std::string> recentLabels() const;
    std::vector<std::string> backupLabels() const;

    // The open-file picker starting at a path; the chosen path, none for Cancel. The program's picker
    // unless replaced.
    std::function<std::optional<std::string>(const std::string& path, const System::FileFilter& filter)>
        selectOpenFile;
    // Closes the main window as the window manager would (asking to save); the window service's
    // WM_CLOSE unless replaced.
    std::function<void()> closeMainWindow;

private:
    Edit::EditService& edit_;
    Plugin::OutputService* output_;
    Plugin::CommonPluginService* plugins_;
};

} // namespace Menu
