#pragma once

// The media explorer's folder view: one folder's entries in a details list (name, size, date
// modified) drawn by the program, sorted by a column, with its view choices and the last folder kept
// in the owner's section of the state file.
//
// The view (the "browser") is made on the first procMove that finds the control visible with a
// non-empty rectangle; afterwards it only follows the rectangle, and an empty rectangle hides it.
// Before each navigation the view's choices are read back into the settings, and after it they are
// applied to the new folder; the settings are written into the state file when the control goes.
//
// Input: a click selects, a double click or Enter opens a folder, Backspace goes to the parent, the
// arrows, Home, End and the page keys move the selection, every other key goes on to the shortcut
// table (the view holds the keyboard after a click, yet Ctrl+Z still undoes), the wheel scrolls; a click on a
// column header sorts by it (again: the other direction), dragging a header's right edge sizes the column.
// Dragging a file hands it to the program's own drop targets (WM_DRAGOVER, WM_DROP, WM_DRAGLEAVE with
// a Window::DropRecord); files are not offered to other programs.
//
// Column ids are the property-key texts of the three columns ("{B725F130-...} 10" and so on); the
// view knows no other column.
//
// Main thread only.

#include "core/app/Config.h"
#include "window/WindowClient.h"
#include "window/control/ButtonControl.h"
#include "window/control/DetailsList.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Control {

class ExplorerControl : public Window::WindowControlRenderTarget {
public:
    static constexpr const char* kNameColumn = "{B725F130-47EF-101A-A5F1-02608C9EEBAC} 10";
    static constexpr const char* kSizeColumn = "{B725F130-47EF-101A-A5F1-02608C9EEBAC} 12";
    static constexpr const char* kDateColumn = "{B725F130-47EF-101A-A5F1-02608C9EEBAC} 14";

    // Size and date are read when first needed (shown, or sorted by), so that a large folder opens
    // by its names alone.
    struct Entry {
        std::string name;
        bool folder = false;
        bool detailed = false; // size and modified are read
        uint64_t size = 0;
        int64_t modified = 0; // seconds since the epoch
    };

    // The view of the shown folder.
    struct FolderView {
        struct SortColumn {
            std::string key;
            int32_t direction = 1; // 1 ascending, -1 descending
        };
        std::string folder;
        std::vector<Entry> entries; // in display order
        int32_t viewMode = 4;
        int32_t iconSize = 48;
        std::vector<SortColumn> sortColumns;
        std::vector<std::string> columns;                // visible, in display order
        std::unordered_map<std::string, int32_t> widths; // column widths set; others use the default
        Window::Rect rect;                               // where it shows; empty: hidden
        int32_t selected = -1;
        int32_t scrollRow = 0; // the first row shown

        int32_t columnWidth(const std::string& key) const;
        // Reads size and date of the entries in [first, last) that lack them.
        void readDetails(std::size_t first, std::size_t last);
        // Stable: folders first, then by each sort column, then by name.
        void sort();
    };

    // The view's navigation events.
    class Listener {
    public:
        explicit Listener(ExplorerControl& control) : control(control) {}
        // Reads the old view's choices back; a failure is logged, never passed on.
        void onNavigationPending();
        void onViewCreated() {}
        void onNavigationComplete(const std::string& path);
        void onNavigationFailed() {}

        ExplorerControl& control;
    };

    // `section` names the owner's section of `stateFile` (null: nothing is read or written).
    ExplorerControl(Window::ControlContainer& container, int32_t x, int32_t y, int32_t w, int32_t h,
                    std::string section, std::shared_ptr<System::IniFile> stateFile);
    // Reads the view back and writes the settings; failures are logged, never passed on.
    ~ExplorerControl() override;

    // Makes the view and shows "FolderPath" (else the desktop); nothing once made.
    void initialize();
    void procMove() override;
    // Shows `path`, or the desktop when it is empty or cannot be listed; false when that fails too.
    // Before the view exists the path is only kept, to be shown when it comes.
    bool browseFolder(const std::string& path);
    // Applies the settings to the view; a failing step skips the rest.
    void loadSetting();
    // Reads the view into the settings. Throws the failing step.
    void saveSetting();
    // The view of the shown folder; null before the first folder was shown.
    FolderView* getFolderView() const {
        return created && browser != nullptr && !browser->folder.empty() ? browser.get() : nullptr;
    }
    // The XDG desktop folder when it exists, else $HOME, else "/".
    static std::string desktopFolder();
    // "{GUID} pid" of a column the view knows; throws "PSPropertyKeyFromString" otherwise.
    static std::string keyFromText(std::string_view text);
    // Throws "PSStringFromPropertyKey" for a key text that does not fit its buffer.
    static std::string keyToText(const std::string& key);

    void procPaint() override;
    void procLButtonDown(int32_t x, int32_t y) override;
    void procMouseDrag(int32_t dx, int32_t dy) override;
    void procLButtonUp(int32_t x, int32_t y) override;
    void procDragCancel() override;
    void procMouseWheel(int32_t x, int32_t y, int32_t delta) override;
    bool procKeyDown(int32_t key) override;

    // The entry rows' height and the header's, in pixels.
    int32_t rowHeight() const { return rowHeight_; }
    int32_t headerHeight() const { return rowHeight_ + 2; }
    // The entry under a point of the control (its full rectangle's pixels); -1 when none.
    int32_t entryAt(int32_t x, int32_t y) const;
    // Shows the entry's folder (a folder entry only).
    bool openEntry(int32_t index);
    bool openParent();
    // The folders shown before and after the current one, as a browser keeps them: a new folder drops
    // the ones ahead. False at either end, or when the folder there can no longer be listed (it stays
    // in the history).
    bool goBack();
    bool goForward();
    bool canGoBack() const { return historyIndex_ > 0; }
    bool canGoForward() const { return historyIndex_ + 1 < history_.size(); }
    // Sorts by that column; again on the first sort column turns its direction.
    void sortByColumn(const std::string& key);

    // The settings.
    std::string folderPath;
    int32_t folderViewMode = 4;
    int32_t folderIconSize = 48;
    std::string sortColumn;
    int32_t sortDirection = 1;
    int32_t columnNum = 0;
    std::string columnList;
    std::string columnWidth;

    std::vector<std::string> defaultColumns{kNameColumn, kSizeColumn, kDateColumn};
    std::function<void(ExplorerControl&)> navigated;
    std::unique_ptr<FolderView> browser;
    std::unique_ptr<Listener> listener;
    bool created = false;
    // Paints that reached the view, for the owner's and tests' eyes.
    int32_t paintCount = 0;

private:
    enum class Press { None, Row, File, Header, Resize };

    // `record`: a new entry of the history (not a step through it).
    bool navigate(const std::string& path, bool record = true);
    bool stepHistory(std::size_t index);
    void writeSettings();
    void ensureVisible(int32_t index);
    int32_t visibleRows() const;
    void select(int32_t index);
    void sendDrop(uint32_t message);
    void endFileDrag();

    const std::string section_;
    System::Config::ParameterSet settings_;
    System::Config::String folderPathParameter_;
    System::Config::Int folderViewModeParameter_;
    System::Config::Int folderIconSizeParameter_;
    System::Config::String sortColumnParameter_;
    System::Config::Int sortDirectionParameter_;
    System::Config::Int columnNumParameter_;
    System::Config::String columnListParameter_;
    System::Config::String columnWidthParameter_;
    std::shared_ptr<System::IniFile> stateFile_;

    int32_t rowHeight_ = 20;
    Press press_ = Press::None;
    int32_t pressColumn_ = -1;
    int32_t pressWidth_ = 0;
    bool fileDragging_ = false;
    Window::DropRecord dropRecord_;
    // Laid-out texts of the shown rows, three per row, reused while the texts stay.
    std::vector<ButtonText> cells_;
    std::vector<DetailsHeaderColumn> headerColumns_;
    std::vector<std::string> headerTitles_; // the translated titles headerColumns_ point into
    std::string text_;
    std::vector<std::string> history_;
    std::size_t historyIndex_ = 0;
};

} // namespace Control
