/*
 * Runs the open, save and folder pickers and remembers, for each kind of file, the folder where
 * the next one starts. A select call has pickerStart work out the opening folder, name and type,
 * builds a PickerDialog from them and hands it to runPicker. While the dialog runs, each list the
 * view loads goes through filterEntries, and a click copies an entry into the name row. OK submits
 * the name row, whose text resolve turns into a result, or refuses so that the user can go on.
 * After the dialog, runPicker writes the caller's path and remembers its folder.
 */
#include "dialog/frame/FilePicker.h"

#include "core/text/String.h"
#include "dialog/frame/DialogItems.h"
#include "dialog/frame/MessageBoxDialog.h"
#include "platform/KeyMap.h"
#include "window/WindowControl.h"
#include "window/WindowHandle.h"
#include "window/WindowMouseService.h"
#include "window/control/EditFocusGroup.h"
#include "window/control/ExplorerControl.h"
#include "window/popup/Shortcut.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>
#include <unordered_map>

namespace Dialog {
namespace {

constexpr int32_t kUpButton = 1001;
constexpr const char* kNoFolder = "フォルダが見つかりません";

// The error_code overload makes a path that cannot be examined count as no folder instead of
// throwing. A link to a folder counts as a folder.
bool isDirectory(const std::string& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::is_directory(path, error);
}

// Looks at the link itself, not its target, so a dangling symbolic link also counts as existing
// and the overwrite question is asked for it.
bool exists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

// The part before the last "/": "/" for a name in the root, "" for a bare name. Only "/" separates:
// a backslash is a character of a Linux file name.
std::string folderOf(std::string_view path) {
    // A trailing slash leaves the whole folder: "/a/b/" gives "/a/b".
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return {};
    return slash == 0 ? std::string("/") : std::string(path.substr(0, slash));
}

// The part after the last "/", or the whole text without one. A path ending in "/" gives an empty
// name, which resolvePickerName then leaves without an extension.
std::string nameOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Folds ASCII letters only, whatever the locale, so the bytes of multi-byte UTF-8 characters stay
// as they are.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// With "*.txt" against "a.b.txt", the first point matches but "t" fails on "b". The match goes
// back to just after the star, lets the star take one more character, and succeeds from the second
// point.
bool wildcard(std::string_view pattern, std::string_view name) {
    // Iterative match with one backtrack point for the last "*".
    std::size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || lower(pattern[p]) == lower(name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            // The star first takes nothing; `mark` is where the name goes on after it. A later
            // star replaces this point, so earlier ones are not tried again.
            star = p++;
            mark = n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    // The name is used up, so what is left of the pattern may consist of stars only.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

// The last folders, by kind of file; main thread only, for the process's life.
std::unordered_map<std::string, std::string>& lastFolders() {
    static std::unordered_map<std::string, std::string> folders;
    return folders;
}

std::function<std::string()>& projectFolder() {
    static std::function<std::string()> folder;
    return folder;
}

// The kind of file a filter picks: its patterns (the descriptions may be translated).
std::string kindOf(const System::FileFilter& filter, bool folders) {
    // The pattern keys are empty or end in a line feed, so a single zero character cannot collide
    // with one of them, not even with the empty filter's key.
    if (folders)
        return std::string(1, '\0');
    std::string kind;
    for (const System::FileFilterEntry& entry : filter) {
        kind += entry.patterns;
        kind += '\n';
    }
    return kind;
}

// Where a picker opens that has no folder of its own.
std::string fallbackFolder(const System::FileFilter& filter, bool folders) {
    // A remembered folder may have been deleted since, so it is checked again at each use. If it
    // is gone, its entry stays in the map and the next choice is tried.
    if (auto last = lastFolders().find(kindOf(filter, folders));
        last != lastFolders().end() && isDirectory(last->second))
        return last->second;
    if (projectFolder())
        if (std::string folder = projectFolder()(); !folder.empty() && isDirectory(folder))
            return folder;
    return Control::ExplorerControl::desktopFolder();
}

} // namespace

void setPickerProjectFolder(std::function<std::string()> folder) {
    projectFolder() = std::move(folder);
}

void rememberPickerFolder(const System::FileFilter& filter, bool folders, std::string_view chosen) {
    // A bare file name has no folder part; it leaves the earlier remembered folder in place.
    std::string folder = folders ? std::string(chosen) : folderOf(chosen);
    if (!folder.empty())
        lastFolders()[kindOf(filter, folders)] = std::move(folder);
}

bool matchesPatterns(std::string_view name, std::string_view patterns) {
    std::size_t start = 0;
    // The last pattern sets `start` to one past the size, which ends the loop. Empty patterns, as
    // in "*.png;;*.jpg", are skipped, so an empty list matches nothing.
    while (start <= patterns.size()) {
        std::size_t end = patterns.find(';', start);
        if (end == std::string_view::npos)
            end = patterns.size();
        std::string_view pattern = patterns.substr(start, end - start);
        while (!pattern.empty() && pattern.front() == ' ')
            pattern.remove_prefix(1);
        while (!pattern.empty() && pattern.back() == ' ')
            pattern.remove_suffix(1);
        if (!pattern.empty() && wildcard(pattern, name))
            return true;
        start = end + 1;
    }
    return false;
}

PickerStart pickerStart(std::string_view path, const System::FileFilter& filter, bool folders) {
    PickerStart start;
    const std::string text(path);
    if (folders) {
        // An empty path is no folder either and takes the fallback. The name stays empty, since
        // the name row is not prefilled for folders.
        start.folder = isDirectory(text) ? text : fallbackFolder(filter, true);
        return start;
    }
    // The search result counts from 1 and the type row from 0; the maximum keeps a result of 0 at
    // the first entry instead of -1.
    start.filterEntry = std::max(0, System::FileName::findFilterIndex(filter, text) - 1);
    const std::string folder = folderOf(text);
    if (folder.empty()) {
        start.folder = fallbackFolder(filter, false);
        start.name = text;
    } else if (isDirectory(folder)) {
        start.folder = folder;
        start.name = nameOf(text);
    } else {
        // The start folder is gone: an empty name, as a second try would show.
        start.folder = fallbackFolder(filter, false);
    }
    return start;
}

// With the folder "/home/u" and the extension "txt", "a" gives "/home/u/a.txt", while "a.b" keeps
// its name. The root folder already ends in "/" and gets no second one.
std::string resolvePickerName(std::string_view folder, std::string_view typed, std::string_view extension) {
    std::string full;
    if (!typed.empty() && typed.front() == '/') {
        full = typed;
    } else {
        full = folder;
        if (full.empty() || full.back() != '/')
            full += '/';
        full += typed;
    }
    if (!extension.empty()) {
        // Only the last part is searched for a point, so "dir.d/a" still gets the extension. A
        // leading point counts too: ".cfg" is left alone.
        const std::string name = nameOf(full);
        if (!name.empty() && name.find('.') == std::string::npos) {
            full += '.';
            full += extension;
        }
    }
    return full;
}

// ---- FileDialogTemplate

void FileDialogTemplate::setText(std::string_view text) {
    // Both pointers are set while the picker is being built and cleared by runPicker, so a call
    // outside that time does nothing.
    if (fileDialog != nullptr && childWindow != nullptr)
        fileDialog->setControlText(childWindow, text);
}

namespace {

// Decides which entries the view keeps, which of them a click can name, and whether resolve
// accepts a folder or a file.
enum class Mode { Open, Save, Folder };

class PickerDialog;

// The explorer view, a Tab stop of the picker; a click on an entry names it in the name row, a double
// click on a file is OK.
class PickerView final : public Control::ExplorerControl, public Control::EditFocusGroup {
public:
    PickerView(PickerDialog& picker, Window::ControlContainer& container, int32_t x, int32_t y, int32_t w,
               int32_t h)
        : ExplorerControl(container, x, y, w, h, {}, nullptr), picker_(picker) {}
    void procLButtonDown(int32_t x, int32_t y) override;
    bool procKeyDown(int32_t key) override;
    // Acts only on a real change. Without the test, switching the focus off here while another
    // control holds it would take it away from that control.
    void setFocus(bool on) override {
        if (router != nullptr && on != (router->focusTarget == this))
            router->setFocus(on ? this : nullptr);
    }
    bool canFocus() override { return visible && enabled; }

private:
    // What a double click or Enter may open: the shown folder and the selected folder entry.
    struct Opening {
        std::string folder;
        int32_t selected = -1;
        bool folderEntry = false;
    };
    // Taken before and after an action, so that checkOpened can compare the two states.
    Opening opening() const;
    // A folder entry that was to open and did not (gone or unreadable): a hint, the view stays.
    void checkOpened(const Opening& before);

    PickerDialog& picker_;
};

class PickerDialog final : public DialogTemplate {
public:
    // The folder line: the shown folder and the up button.
    class FolderRow final : public DialogItem {
    public:
        explicit FolderRow(PickerDialog& picker) : picker_(picker) { label = "場所"; }
        void create(DialogTemplate& parent, int32_t x, int32_t y, int32_t w, int32_t h) override {
            // The line leaves room for a square button of side h and a gap of 4: with w 300 and h
            // 20 it is 276 wide and the button starts at x + 280.
            control = createControl(parent, "Static", WS_BORDER, {}, 0, x, y, std::max(0, w - h - 4), h);
            createControl(parent, "Button", 0xC00, "↑", kUpButton, x + w - h, y, h, h);
        }
        bool submit() override { return true; }
        void update() override {
            // Works before the view exists too, because folder() then gives the start folder.
            if (dialog != nullptr)
                dialog->setControlText(control, picker_.folder());
        }

    private:
        PickerDialog& picker_;
    };

    class ViewRow final : public DialogItem {
    public:
        explicit ViewRow(PickerDialog& picker) : picker_(picker) {
            width = 560;
            height = 320;
        }
        void create(DialogTemplate& parent, int32_t x, int32_t y, int32_t w, int32_t h) override {
            auto view = std::make_unique<PickerView>(picker_, *parent.controlContainer(), x, y, w, h);
            // The plain pointer must be taken before the view is moved into the dialog, which owns
            // it from then on.
            picker_.view = view.get();
            control = parent.adoptControl(std::move(view), 0);
        }
        bool submit() override { return true; }
        void update() override {}

    private:
        PickerDialog& picker_;
    };

    class NameRow final : public DialogItemText {
    public:
        explicit NameRow(PickerDialog& picker) : picker_(picker) { label = "ファイル名"; }
        bool submit() override {
            const std::string typed = controlText();
            // A name taken from the view comes back as listed, also when it is not UTF-8.
            const std::string name = typed == picker_.shownName ? picker_.rawName : typed;
            return picker_.resolve(name, control);
        }

    private:
        PickerDialog& picker_;
    };

    class PanelRow final : public DialogItem {
    public:
        explicit PanelRow(FileDialogTemplate& panel) : panel_(panel) {}
        void create(DialogTemplate& parent, int32_t x, int32_t y, int32_t w, int32_t h) override {
            // The button is four row heights wide, or the whole row if that is narrower. With w
            // 500 and h 20 it takes 80 and leaves 412 for the text after a gap of 8.
            const int32_t buttonWidth = std::min(w, 4 * h);
            control = createControl(parent, "Static", 0, {}, FileDialogTemplate::kTextId, x, y,
                                    std::max(0, w - buttonWidth - 8), h);
            createControl(parent, "Button", 0xC00, "Setting", FileDialogTemplate::kButtonId,
                          x + w - buttonWidth, y, buttonWidth, h);
            // Set while the rows are created, before onCreated calls onInit, so the panel can
            // already call setText there.
            panel_.childWindow = control;
        }
        bool submit() override { return true; }
        void update() override {}

    private:
        FileDialogTemplate& panel_;
    };

    // The rows are added from top to bottom. They get a reference to the picker before its
    // construction has finished, so their constructors may only store it.
    PickerDialog(std::string title, Mode mode, System::FileFilter filter, PickerStart start, int32_t flags,
                 bool defaultExtension, FileDialogTemplate* panel)
        : DialogTemplate(std::move(title)), mode_(mode), filter_(std::move(filter)), start_(std::move(start)),
          flags_(flags), defaultExtension_(defaultExtension), panel_(panel) {
        okMode = 1;
        folderRow_ = addItem(std::make_unique<FolderRow>(*this));
        addItem(std::make_unique<ViewRow>(*this));
        nameRow_ = addItem(std::make_unique<NameRow>(*this));
        nameRow_->value = start_.name;
        if (mode_ == Mode::Folder)
            nameRow_->label = "フォルダー名";
        // Without this row typeRow_ stays null, which procMessage, patterns and extension test
        // for. The clamp keeps the start entry inside the filter.
        if (mode_ != Mode::Folder && !filter_.empty()) {
            typeRow_ =
                addListBox("ファイルの種類", std::clamp<int32_t>(start_.filterEntry, 0,
                                                                 static_cast<int32_t>(filter_.size()) - 1));
            for (const System::FileFilterEntry& entry : filter_)
                typeRow_->addItem(entry.description);
        }
        if (panel_ != nullptr)
            addItem(std::make_unique<PanelRow>(*panel_));
        addButton("Cancel", 0, [this] { endDialog(0); });
    }

    void onCreated() override {
        // Set before any folder is listed, so that the first list is filtered as well.
        view->navigated = [this](Control::ExplorerControl& shown) { filterEntries(shown); };
        view->folderPath = start_.folder;
        // Its place as a layout gives it: the view paints and takes clicks inside it.
        view->procMove();
        // Lists the start folder only if the view has no list yet after the move.
        if (view->getFolderView() == nullptr)
            view->browseFolder(start_.folder);
        focusControl(nameRow_->control);
        if (panel_ != nullptr) {
            // The panel's pointers must be complete before onInit, which may use them.
            panel_->fileDialog = this;
            panel_->okButton = controlById(kOkCommand);
            panel_->onInit();
        }
    }

    // Returns true for the commands it handles itself and false for the rest.
    bool procMessage(Window::WindowHandle*, uint32_t message, Window::WPARAM wParam,
                     Window::LPARAM lParam) override {
        if (message != Window::WM_COMMAND)
            return false;
        // The low 16 bits hold the control's id and the next 16 the notification code: 0x000103E9
        // is id 1001 with code 1.
        const int32_t id = static_cast<int32_t>(wParam & 0xFFFF);
        const uint32_t code = static_cast<uint32_t>((wParam >> 16) & 0xFFFF);
        if (id == 1 && enterIgnored) {
            // Enter opens a typed folder or chooses, whatever the submit setting says.
            sendMessage(Window::WM_COMMAND, kOkCommand);
            return true;
        }
        if (id == kUpButton) {
            // If the parent cannot be opened, the hint appears under the folder line.
            if (!view->openParent())
                DialogItem::showHint(folderRow_->control, kNoFolder);
            return true;
        }
        if (panel_ != nullptr && id == FileDialogTemplate::kButtonId) {
            panel_->onCommand(id);
            return true;
        }
        // The sender is compared too, so a selection change in another list does not reload the
        // view.
        if (typeRow_ != nullptr && code == CBN_SELCHANGE &&
            reinterpret_cast<const Window::WindowControl*>(lParam) == typeRow_->control) {
            // The new type's files are listed.
            show(folder(), typeRow_->control);
            return true;
        }
        return false;
    }

    std::string folder() const {
        const Control::ExplorerControl::FolderView* shown = view != nullptr ? view->getFolderView() : nullptr;
        return shown != nullptr ? shown->folder : start_.folder;
    }

    // The chosen type's patterns.
    std::string patterns() const {
        // An empty filter has no entry to index, so this test must come before the clamp below,
        // whose upper bound would be -1.
        if (filter_.empty())
            return "*";
        // Asks the control for the live choice. While the control does not exist or reports none,
        // the row's stored index is used.
        int32_t entry =
            typeRow_ != nullptr && typeRow_->control != nullptr ? selection(typeRow_->control) : -1;
        if (entry < 0)
            entry = typeRow_ != nullptr ? typeRow_->selectedIndex : 0;
        return filter_[static_cast<std::size_t>(
                           std::clamp<int32_t>(entry, 0, static_cast<int32_t>(filter_.size()) - 1))]
            .patterns;
    }

    std::string extension() const {
        if (mode_ != Mode::Save || !defaultExtension_ || filter_.empty())
            return {};
        int32_t entry =
            typeRow_ != nullptr && typeRow_->control != nullptr ? selection(typeRow_->control) : -1;
        if (entry < 0)
            entry = start_.filterEntry;
        const std::string extension = System::FileName::getFilterExtension(filter_, entry);
        // A type whose extension is "*" has none to add, so "a" stays "a" instead of becoming
        // "a.*".
        return extension == "*" ? std::string() : extension;
    }

    // Removes entries from the view's own list, so the selection indices used later count the
    // filtered entries. Folders stay in every mode, since they are the way to navigate; in folder
    // mode no file stays.
    void filterEntries(Control::ExplorerControl& shown) {
        Control::ExplorerControl::FolderView* list = shown.browser.get();
        if (list == nullptr)
            return;
        const std::string allowed = patterns();
        std::erase_if(list->entries, [&](const Control::ExplorerControl::Entry& entry) {
            if (entry.folder)
                return false;
            return mode_ == Mode::Folder || !matchesPatterns(entry.name, allowed);
        });
        if (folderRow_->dialog != nullptr)
            setControlText(folderRow_->control, list->folder);
    }

    void onViewClick(bool doubleClick) {
        const Control::ExplorerControl::FolderView* shown = view->getFolderView();
        // There may be no selection, for example after a click beside the entries; the name row
        // then keeps its text.
        if (shown == nullptr || shown->selected < 0 ||
            shown->selected >= static_cast<int32_t>(shown->entries.size()))
            return;
        const Control::ExplorerControl::Entry& entry =
            shown->entries[static_cast<std::size_t>(shown->selected)];
        // Folder mode names folders only, the other modes files only. Clicking a folder while
        // opening or saving thus does not overwrite a typed name.
        if (entry.folder != (mode_ == Mode::Folder))
            return;
        rawName = entry.name;
        setControlText(nameRow_->control, rawName);
        // Reads the text back, because the control may show the bytes differently. NameRow
        // compares with this text to see whether the user has edited the name since.
        shownName = controlText(nameRow_->control);
        // Must follow the name update, since OK submits what the name row holds.
        if (doubleClick && !entry.folder)
            sendMessage(Window::WM_COMMAND, kOkCommand);
    }

    // Lists the folder; one that cannot be read gives a hint under `field` and the view stays.
    bool show(const std::string& path, Window::WindowControl* field) {
        std::error_code error;
        // The probe finds an unreadable folder before the view is asked to change.
        std::filesystem::directory_iterator probe(path, error);
        if (error || !view->browseFolder(path)) {
            DialogItem::showHint(field, kNoFolder);
            return false;
        }
        return true;
    }

    // The name row's submit: true keeps `result`.
    bool resolve(const std::string& typed, Window::WindowControl* field) {
        const std::string shown = folder();
        if (typed.empty()) {
            if (mode_ != Mode::Folder)
                return false;
            // An empty name in folder mode chooses the folder being shown.
            result = shown;
            return true;
        }
        // Tried first without the extension: a typed folder "pics" must be found as such and not
        // looked up as "pics.png".
        const std::string full = resolvePickerName(shown, typed, {});
        if (isDirectory(full)) {
            if (mode_ == Mode::Folder) {
                result = full;
                return true;
            }
            // A typed folder is opened, not chosen.
            if (!show(full, field))
                return false;
            // The typed text has been used up by the navigation. The remembered names go with it,
            // so that they cannot stand in for a name typed in the new folder.
            setControlText(field, {});
            rawName.clear();
            shownName.clear();
            return false;
        }
        // A file may be new but its folder must exist. In folder mode the name itself had to be a
        // folder, so reaching this point is a refusal.
        if (mode_ == Mode::Folder || !isDirectory(folderOf(full))) {
            DialogItem::showHint(field, kNoFolder);
            return false;
        }
        const std::string chosen = resolvePickerName(shown, typed, extension());
        // Tests the name with its extension added: for a typed "a" the question is about "a.txt",
        // the file that would be replaced.
        if (mode_ == Mode::Save && (flags_ & OFN_OVERWRITEPROMPT) != 0 && exists(chosen)) {
            const std::string question = nameOf(chosen) + " は既に存在します。\n上書きしますか?";
            // The answer is the button's index; anything but 0, "OK", returns to the picker with
            // the name still in its row.
            if (runMessageBox(title, question, Platform::MessageIcon::Warning, {"OK", "Cancel"}, 1,
                              window()) != 0)
                return false;
        }
        result = chosen;
        return true;
    }

    // Owned by the dialog; null until ViewRow creates it.
    PickerView* view = nullptr;
    // Empty until resolve accepts a name; runPicker takes empty as nothing chosen.
    std::string result;
    std::string rawName;   // the entry last taken from the view, as listed
    std::string shownName; // how the name row shows it

private:
    Mode mode_;
    System::FileFilter filter_;
    PickerStart start_;
    int32_t flags_;
    bool defaultExtension_;
    // Belongs to the caller; null when the picker has no panel row.
    FileDialogTemplate* panel_;
    FolderRow* folderRow_ = nullptr;
    NameRow* nameRow_ = nullptr;
    DialogItemListBox* typeRow_ = nullptr;
};

// Without a list the result keeps its defaults, with no folder entry, so checkOpened shows no hint
// for it.
PickerView::Opening PickerView::opening() const {
    Opening state;
    if (const FolderView* shown = getFolderView()) {
        state.folder = shown->folder;
        state.selected = shown->selected;
        state.folderEntry = shown->selected >= 0 &&
                            shown->selected < static_cast<int32_t>(shown->entries.size()) &&
                            shown->entries[static_cast<std::size_t>(shown->selected)].folder;
    }
    return state;
}

void PickerView::checkOpened(const Opening& before) {
    const Opening after = opening();
    // Opening a folder changes the shown folder. If a folder entry was selected and both folder
    // and selection are as before, nothing opened.
    if (before.folderEntry && after.folder == before.folder && after.selected == before.selected)
        DialogItem::showHint(this, kNoFolder);
}

void PickerView::procLButtonDown(int32_t x, int32_t y) {
    const Window::WindowMouseService* mouse = Window::WindowMouseService::Get();
    const bool doubleClick = mouse != nullptr && mouse->doubleClick;
    // Must be read before the base class handles the click, which may already replace the list.
    const Opening before = opening();
    ExplorerControl::procLButtonDown(x, y);
    if (doubleClick)
        checkOpened(before);
    // Comes after the base class, so that the picker sees the entry this click selected.
    picker_.onViewClick(doubleClick);
}

bool PickerView::procKeyDown(int32_t key) {
    if (key == Platform::VK_TAB) {
        // The Tab character must not reach the control that takes the focus now.
        Window::Shortcut::discardCharMessages();
        // Shift with Tab reverses the direction.
        return moveFocus((Window::WindowHandle::currentMessage().modifiers & Platform::ModShift) != 0);
    }
    const Opening before = opening();
    const bool taken = ExplorerControl::procKeyDown(key);
    // A key the view has used must not also arrive as a typed character.
    if (taken)
        Window::Shortcut::discardCharMessages();
    if (key == Platform::VK_RETURN)
        checkOpened(before);
    return taken;
}

// Runs the dialog to its end. `path` is written only on success, so a cancelled picker leaves the
// caller's value alone.
bool runPicker(std::string& path, PickerDialog& picker, FileDialogTemplate* panel,
               const System::FileFilter& filter, bool folders) {
    const bool chosen = picker.create();
    if (panel != nullptr) {
        // Called after Cancel as well as after OK, and before the pointers are cleared, so the
        // panel can still read them here.
        panel->onDestroy();
        panel->fileDialog = nullptr;
        panel->childWindow = nullptr;
        panel->okButton = nullptr;
    }
    if (!chosen || picker.result.empty())
        return false;
    path = picker.result;
    // Uses the caller's filter, the same one pickerStart looked up, so the next picker finds the
    // folder under the same key.
    rememberPickerFolder(filter, folders, path);
    return true;
}

} // namespace

bool selectOpenFile(std::string& path, const System::FileFilter& filter) {
    PickerDialog picker("開く", Mode::Open, filter, pickerStart(path, filter, false), 0, false, nullptr);
    return runPicker(path, picker, nullptr, filter, false);
}

bool selectSaveFile(std::string& path, const System::FileFilter& filter, const std::string& title,
                    FileDialogTemplate* panel, bool useDefaultExtension, int32_t extraFlags) {
    // `path` serves as the start here and receives the choice in runPicker; an empty title takes
    // the standard one.
    PickerDialog picker(title.empty() ? std::string("名前を付けて保存") : title, Mode::Save, filter,
                        pickerStart(path, filter, false), extraFlags, useDefaultExtension, panel);
    return runPicker(path, picker, panel, filter, false);
}

bool selectFolder(std::string& path) {
    // No filter is needed: folder pickers share one remembered folder, whatever is chosen with
    // them.
    PickerDialog picker("フォルダーの選択", Mode::Folder, {}, pickerStart(path, {}, true), 0, false, nullptr);
    return runPicker(path, picker, nullptr, {}, true);
}

} // namespace Dialog
