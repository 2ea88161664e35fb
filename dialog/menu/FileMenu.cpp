/*
 * Fills a menu with project actions, two history lists, export writers and plug-in entries, and
 * carries out the actions through the edit service. Creating, opening or closing a project first
 * passes confirmSaveProject(), and a refusal there ends the action with the project untouched. The
 * history lists fetch their labels through callbacks, whereas writer and plug-in names are copied
 * once in initialize(). In all of these lists the item's position is the index handed to the
 * service, so labels must keep the order and count of their source. The file picker and the
 * closing of the window go through replaceable function members.
 */
#include "dialog/menu/FileMenu.h"

#include "core/app/SettingService.h"
#include "core/text/TranslateService.h"
#include "dialog/frame/FilePicker.h"
#include "edit/EditService.h"
#include "plugin/common/CommonPluginService.h"
#include "plugin/output/OutputService.h"
#include "window/WindowHandle.h"
#include "window/WindowService.h"

#include <utility>

namespace Menu {
namespace {

const System::FileFilter& projectFilter() {
    static const System::FileFilter filter{{"ProjectFile (*.tvp2)", "*.tvp2"}, {"AllFile (*.*)", "*.*"}};
    return filter;
}

// Gives one label per path in the same order, because openRecent() and openBackup() use a label's
// position as the history index.
std::vector<std::string> escapedList(const std::vector<std::string>& paths) {
    std::vector<std::string> labels;
    labels.reserve(paths.size());
    for (const std::string& path : paths)
        labels.push_back(escapeMenuText(path));
    return labels;
}

} // namespace

// "A&B" becomes "A&&B", and a pair that is already doubled becomes four. Going byte by byte is
// fine for UTF-8, where the byte of "&" does not occur inside a longer character.
std::string escapeMenuText(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size() + 4);
    for (const char c : text) {
        escaped.push_back(c);
        if (c == '&')
            escaped.push_back('&');
    }
    return escaped;
}

FileMenu::FileMenu(Window::WindowMenu& menu, Edit::EditService& edit, Plugin::OutputService* output,
                   Plugin::CommonPluginService* plugins)
    : MenuBase(menu), edit_(edit), output_(output), plugins_(plugins) {
    selectOpenFile = [](const std::string& path,
                        const System::FileFilter& filter) -> std::optional<std::string> {
        // The picker takes this copy as its starting path and writes the choice back into it; the
        // copy is needed because the parameter is const.
        std::string chosen = path;
        return Dialog::selectOpenFile(chosen, filter) ? std::optional<std::string>(chosen) : std::nullopt;
    };
    // The service and its window are looked up when the close is requested, so the menu can be
    // built before the window exists. If either is missing, nothing happens.
    closeMainWindow = [] {
        if (Window::WindowService* service = Window::WindowService::Get())
            if (Window::WindowHandle* window = service->getWindowHandle())
                window->post(Window::WM_CLOSE);
    };
}

void FileMenu::initialize() {
    menu.insertItem("プロジェクトを新規作成", [this] { newProject(); }).setShortcut(0x404E);
    menu.insertItem("プロジェクトを開く", [this] { openProject(); }).setShortcut(0x404F);
    menu.insertItem("プロジェクトを閉じる", [this] { closeProject(); }).setShortcut(0);
    Window::BaseMenu recent(menu, "最近使ったプロジェクト");
    menu.insertItemList(
            recent.menu(), kHistoryIds, [this](int32_t i) { openRecent(i); },
            [this] { return recentLabels(); })
        .entriesInPlace = [this]() -> const std::vector<std::string>& {
        // The explicit reference return type matters: without it the lambda would return a copy of
        // the whole list. These entries are the raw paths, while the labels beside them are
        // escaped.
        return edit_.getProjectHistory().getList();
    };
    Window::BaseMenu backups(menu, "バックアップしたプロジェクト");
    menu.insertItemList(
            backups.menu(), kHistoryIds, [this](int32_t i) { openBackup(i); },
            [this] { return backupLabels(); })
        .entriesInPlace = [this]() -> const std::vector<std::string>& {
        return edit_.getBackupHistory().getList();
    };
    menu.insertSeparator();
    menu.insertItem("プロジェクトを保存", [this] { saveProject(); }).setShortcut(0x4053);
    menu.insertItem("プロジェクトを別名で保存", [this] { saveProjectAs(); }).setShortcut(0x6053);
    menu.insertSeparator();

    // The frozen lists hold what is registered now; a language change builds them again.
    std::vector<std::string> writers;
    // Each writer gets an entry, duplicates included, since the third entry runs outputFile(2) and
    // leaving one out would shift those after it. Without a translation service the plug-in's own
    // name is used.
    if (output_ != nullptr) {
        const Translate::TranslateService* translate = Translate::TranslateService::Get();
        for (const auto& writer : output_->getPluginList())
            writers.emplace_back(translate != nullptr
                                     ? translate->translateText(std::string_view(writer->name))
                                     : std::string_view(writer->name));
    }
    Window::BaseMenu exportFile(menu, "ファイル出力");
    Plugin::OutputService* output = output_;
    // This list is inserted even when there is no writer service, with zero entries, so the
    // callback tests the pointer itself. The names are captured by copy because the local vector
    // ends with initialize().
    menu.insertItemList(
            exportFile.menu(), static_cast<int32_t>(writers.size()),
            [output](int32_t i) {
                if (output != nullptr)
                    output->outputFile(i);
            },
            [writers] { return writers; })
        .registerShortcuts(menu);
    using Kind = Plugin::CommonPluginService::MenuKind;
    Plugin::CommonPluginService* plugins = plugins_;
    for (const auto& [kind, label] :
         {std::pair{Kind::Import, "インポート"}, std::pair{Kind::Export, "エクスポート"}}) {
        // Tested before the submenu is created, so a kind without entries leaves no empty submenu
        // behind. It also lets the callback below use the pointer without a null test.
        if (plugins == nullptr || plugins->getMenuList(kind).empty())
            continue;
        std::vector<std::string> names;
        for (const auto& entry : plugins->getMenuList(kind))
            names.push_back(entry.name);
        Window::BaseMenu submenu(menu, label);
        // Position i goes back with its kind to menuCallback(), so names must stay in
        // getMenuList() order. "kind = kind" makes a copy, as a structured binding could not be
        // captured by plain name before C++20.
        menu.insertItemList(
                submenu.menu(), static_cast<int32_t>(names.size()),
                [plugins, kind = kind](int32_t i) { plugins->menuCallback(kind, i); },
                [names] { return names; })
            .registerShortcuts(menu);
    }
    menu.insertSeparator();
    menu.insertItem("プロジェクトを保存して終了", [this] { saveAndExit(); }).setShortcut(0);
    menu.insertItem("終了", [this] { exit(); }).setShortcut(0);
}

// Runs in a fixed order: the save question, the starting values, the creation, then remembering
// the result. A refusal or a failed creation returns before the settings are written.
void FileMenu::newProject() {
    if (!edit_.confirmSaveProject())
        return;
    // The last new project's values, kept in the state file; the usual ones without the service.
    Setting::SettingService* settings = Setting::SettingService::Get();
    const bool kept = settings != nullptr;
    const int32_t width = kept ? settings->projectWidth : 1920;
    const int32_t height = kept ? settings->projectHeight : 1080;
    const int32_t rate = kept ? settings->projectVideoRate : 30;
    const int32_t scale = kept ? settings->projectVideoScale : 1;
    const int32_t audioRate = kept ? settings->projectAudioRate : 44100;
    if (!edit_.createProject(width, height, rate, scale, audioRate, Media::Color::RGBA{0, 0, 0, 0}))
        return;
    // The values are read back from the scene rather than from the locals above, so what is
    // remembered is what the project really got. If 1920 x 1080 went in and the scene came out as
    // 1280 x 720, the next new project starts from 1280 x 720.
    const std::shared_ptr<Edit::Scene> scene = edit_.getCurrentScene();
    if (!kept || scene == nullptr)
        return;
    settings->projectWidth = scene->videoWidth;
    settings->projectHeight = scene->videoHeight;
    settings->projectVideoRate = scene->videoRate;
    settings->projectVideoScale = scene->videoScale;
    settings->projectAudioRate = scene->audioRate;
}

void FileMenu::openProject() {
    if (!edit_.confirmSaveProject())
        return;
    if (!selectOpenFile)
        return;
    // The picker starts at the current project's path. A cancel returns before loadProject(), so
    // the current project stays open.
    const std::optional<std::string> path =
        selectOpenFile(edit_.getProject().filePath.str(), projectFilter());
    if (!path)
        return;
    // The question was asked above.
    edit_.loadProject(*path, false, true, false);
}

void FileMenu::closeProject() {
    if (edit_.confirmSaveProject())
        edit_.clearProject();
}

// No save question is asked here, so the second argument is true where openProject() passes false
// after asking it itself.
void FileMenu::openRecent(int32_t index) {
    edit_.loadProject(edit_.getProjectHistory().getItem(index), true, true, false);
}

// Differs from openRecent() in the history it reads and in the last argument, which is true only
// for a backup.
void FileMenu::openBackup(int32_t index) {
    edit_.loadProject(edit_.getBackupHistory().getItem(index), true, true, true);
}

void FileMenu::saveProject() {
    edit_.saveCurrentProject();
}

void FileMenu::saveProjectAs() {
    edit_.saveProjectAs();
}

void FileMenu::saveAndExit() {
    // A failed or cancelled save leaves the project modified: the close then asks as usual.
    edit_.saveCurrentProject();
    // Inside the class this name finds the member function, not the C library's exit(), so the
    // program ends through the window's close.
    exit();
}

// An emptied closeMainWindow makes this do nothing, in the same way as openProject() stops without
// a picker.
void FileMenu::exit() {
    if (closeMainWindow)
        closeMainWindow();
}

// Built anew on each call, so a project added to the history shows up without rebuilding the menu.
std::vector<std::string> FileMenu::recentLabels() const {
    return escapedList(edit_.getProjectHistory().getList());
}

std::vector<std::string> FileMenu::backupLabels() const {
    return escapedList(edit_.getBackupHistory().getList());
}

} // namespace Menu
