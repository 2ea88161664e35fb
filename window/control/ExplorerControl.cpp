/*
 * Shows one folder as a sortable details list, and carries its view choices between navigations
 * and sessions. Each change of folder goes through navigate: the old view is read into the
 * settings fields, the new listing replaces the entries, the settings are applied back, and then
 * the list is sorted and painted. The settings fields are bound to config parameters, so loading
 * and saving the state file acts on the same variables that loadSetting and saveSetting use. Mouse
 * handlers share press_, set on button down and consulted by drag and release, while selection and
 * scrolling meet in ensureVisible, which keeps scrollRow in range.
 */
#include "window/control/ExplorerControl.h"

#include "core/log/Exception.h"
#include "core/log/Log.h"
#include "window/WindowMouseService.h"
#include "window/control/DetailsList.h"
#include "window/control/LayoutControl.h"
#include "window/popup/Menu.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

namespace Control {
namespace {

using Brushes = Resource::ColorBrushList;
using Window::POINT;
using Window::WM_DRAGLEAVE;
using Window::WM_DRAGOVER;
using Window::WM_DROP;

constexpr int32_t kVkBack = 0x08, kVkReturn = 0x0D, kVkPrior = 0x21, kVkNext = 0x22, kVkEnd = 0x23,
                  kVkHome = 0x24, kVkUp = 0x26, kVkDown = 0x28;
// Reach of the resize zone on each side of a column's right edge, so the zone is twice this wide.
constexpr int32_t kResizeGrip = 4;
// Lower limit for dragging only; widths read from the settings are not raised to it.
constexpr int32_t kMinimumColumn = 16;
constexpr int32_t kIconWidth = 14;
constexpr std::size_t kKeyBuffer = 100; // characters a key text may take, its terminator included

// Used while a column has no entry in FolderView::widths. A key other than name or size gets the
// date column's width.
int32_t defaultWidth(std::string_view key) {
    if (key == ExplorerControl::kNameColumn)
        return 240;
    if (key == ExplorerControl::kSizeColumn)
        return 90;
    return 140;
}

// The titles pass through Window::translateMenuLabel in procPaint before they are drawn.
const char* columnTitle(std::string_view key) {
    if (key == ExplorerControl::kNameColumn)
        return "名前";
    if (key == ExplorerControl::kSizeColumn)
        return "サイズ";
    return "更新日時";
}

// The pieces are views into the caller's text, which must outlive them. Empty pieces are kept:
// "a,,b" gives three and an empty text gives one, so a missing list fails in loadSetting's parsing
// instead of passing as zero columns.
std::vector<std::string_view> split(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(',', start);
        // At the last piece `end` is npos, and substr takes a count of npos as "up to the end".
        pieces.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos)
            return pieces;
        start = end + 1;
    }
}

// Only ASCII letters change, so the bytes of multibyte UTF-8 characters stay as they are and the
// locale plays no part.
char fold(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Takes a plain char without the cast that std::isdigit needs for bytes above 0x7F, which may be
// negative here.
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Case-insensitive for ASCII letters, with digit runs compared by value ("2" before "10").
int compareNames(std::string_view a, std::string_view b) {
    // The two positions advance separately, because digit runs of equal value may differ in
    // length: "007" and "7".
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            std::size_t ie = i, je = j;
            while (ie < a.size() && isDigit(a[ie]))
                ++ie;
            while (je < b.size() && isDigit(b[je]))
                ++je;
            // Leading zeros are skipped, but the last digit of a run stays, so "000" still
            // compares as "0".
            std::size_t is = i, js = j;
            while (is + 1 < ie && a[is] == '0')
                ++is;
            while (js + 1 < je && b[js] == '0')
                ++js;
            // Without leading zeros the longer run is the larger number: "a2" against "a10"
            // compares lengths 1 and 2 and gives -1. Nothing is converted to an integer, so a run
            // of any length cannot overflow.
            if (ie - is != je - js)
                return ie - is < je - js ? -1 : 1;
            // Runs of the same length order as text exactly as they do by value.
            if (const int c = a.substr(is, ie - is).compare(b.substr(js, je - js)); c != 0)
                return c;
            i = ie;
            j = je;
            continue;
        }
        // Folded bytes are compared as unsigned, which places non-ASCII characters after ASCII
        // ones whether or not char is signed.
        const char ca = fold(a[i]), cb = fold(b[j]);
        if (ca != cb)
            return static_cast<unsigned char>(ca) < static_cast<unsigned char>(cb) ? -1 : 1;
        ++i;
        ++j;
    }
    // One name ran out first and is the beginning of the other, so it sorts ahead: "file" before
    // "file1".
    if (i < a.size() || j < b.size())
        return i < a.size() ? 1 : -1;
    // Names equal so far may still differ in case or leading zeros. The plain comparison settles
    // these, "A.txt" before "a.txt" and "007" before "7", so 0 is returned for identical names
    // only.
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

// The folder's entries (not "." names) with their kind; false when it cannot be listed.
bool listFolder(const std::string& path, std::vector<ExplorerControl::Entry>& entries) {
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr)
        return false;
    // The descriptor belongs to `dir` and is released by closedir; it must not be closed
    // separately.
    const int fd = dirfd(dir);
    while (const dirent* item = readdir(dir)) {
        // Drops "." and ".." along with hidden files and folders.
        if (item->d_name[0] == '.')
            continue;
        ExplorerControl::Entry& entry = entries.emplace_back();
        entry.name = item->d_name;
        // Usually the type comes with the directory entry and costs no further system call. Links,
        // and file systems that report no type, need the fstatat below.
        if (item->d_type == DT_DIR) {
            entry.folder = true;
        } else if (item->d_type == DT_LNK || item->d_type == DT_UNKNOWN) {
            // Links count as what they point at.
            struct stat info {};
            // Flags of 0 make fstatat follow links. A dangling link fails here and is listed as a
            // file.
            entry.folder = fstatat(fd, item->d_name, &info, 0) == 0 && S_ISDIR(info.st_mode);
        }
    }
    closedir(dir);
    return true;
}

// Gives a folder one spelling, which history entries and the home comparison in desktopFolder rely
// on. The work is textual, so links are not resolved: "/a/b/../c/" becomes "/a/c/" and then
// "/a/c".
std::string normalFolder(const std::string& path) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error)
        absolute = path;
    std::string text = absolute.lexically_normal().string();
    // The length test keeps the root folder as "/" instead of emptying it.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

// "1,234 KB", rounded up as file lists show sizes; written into `out`.
void formatSize(uint64_t size, std::string& out) {
    // Adding 1023 before dividing rounds up: 0 bytes gives 0, 1 byte gives 1, and 1,263,616 bytes
    // gives 1234.
    char digits[32];
    const int n =
        std::snprintf(digits, sizeof(digits), "%llu", static_cast<unsigned long long>((size + 1023) / 1024));
    out.clear();
    for (int i = 0; i < n; ++i) {
        // A comma goes in wherever the digits left are a multiple of three. For "1234", n is 4, so
        // at i = 1 three digits remain and the result is "1,234".
        if (i > 0 && (n - i) % 3 == 0)
            out.push_back(',');
        out.push_back(digits[i]);
    }
    out += " KB";
}

// Shows local time. `out` stays empty when the time cannot be converted.
void formatDate(int64_t seconds, std::string& out) {
    const auto time = static_cast<std::time_t>(seconds);
    std::tm local{};
    char buffer[32];
    out.clear();
    if (localtime_r(&time, &local) != nullptr &&
        std::strftime(buffer, sizeof(buffer), "%Y/%m/%d %H:%M", &local) > 0)
        out = buffer;
}

} // namespace

// ---- FolderView

int32_t ExplorerControl::FolderView::columnWidth(const std::string& key) const {
    // Looks up with find, since operator[] would insert an entry and is not available in a const
    // method.
    auto found = widths.find(key);
    return found != widths.end() ? found->second : defaultWidth(key);
}

void ExplorerControl::FolderView::readDetails(std::size_t first, std::size_t last) {
    std::string path;
    // `last` may lie past the end; it is cut to the number of entries.
    for (std::size_t i = first; i < std::min(last, entries.size()); ++i) {
        Entry& entry = entries[i];
        if (entry.detailed)
            continue;
        // Marked before the read, so an entry whose stat fails keeps its zeros and is not tried
        // again on every paint.
        entry.detailed = true;
        path.assign(folder).append("/").append(entry.name);
        struct stat info {};
        if (stat(path.c_str(), &info) == 0) {
            // Folders count as size 0, so among themselves a sort by size leaves them to the next
            // criterion.
            entry.size = S_ISDIR(info.st_mode) ? 0 : static_cast<uint64_t>(info.st_size);
            entry.modified = static_cast<int64_t>(info.st_mtim.tv_sec);
        }
    }
}

void ExplorerControl::FolderView::sort() {
    // Sorting by name needs no stat calls. The first size or date column found has the details of
    // all entries read at once, because the comparison below touches every entry.
    for (const SortColumn& column : sortColumns)
        if (column.key != kNameColumn) {
            readDetails(0, entries.size());
            break;
        }
    std::stable_sort(entries.begin(), entries.end(), [this](const Entry& a, const Entry& b) {
        // Decided before any column is looked at, so folders stay on top in descending order too.
        if (a.folder != b.folder)
            return a.folder;
        for (const SortColumn& column : sortColumns) {
            // Stays 0 for equal values, and the next sort column decides.
            int c = 0;
            if (column.key == kNameColumn)
                c = compareNames(a.name, b.name);
            else if (column.key == kSizeColumn)
                c = a.size == b.size ? 0 : (a.size < b.size ? -1 : 1);
            else if (column.key == kDateColumn)
                c = a.modified == b.modified ? 0 : (a.modified < b.modified ? -1 : 1);
            // Descending swaps the test to c > 0 instead of negating the ascending result.
            // Negation would make equal entries each precede the other, which std::stable_sort
            // does not allow.
            if (c != 0)
                return column.direction < 0 ? c > 0 : c < 0;
        }
        // The final tie-break is ascending by name whatever the columns' directions are.
        return compareNames(a.name, b.name) < 0;
    });
}

// ---- Listener

void ExplorerControl::Listener::onNavigationPending() {
    // The view goes on to the new folder whatever happens here.
    try {
        // Must run while the browser still describes the old folder. Before the first folder is
        // shown saveSetting finds no view and returns, so the settings loaded from the state file
        // are not overwritten by the view's defaults.
        control.saveSetting();
    } catch (const std::exception& failure) {
        System::Log::error("Control::ExplorerControl::Listener::onNavigationPending", "%s", failure.what());
    }
}

void ExplorerControl::Listener::onNavigationComplete(const std::string& path) {
    // The path is updated before the callback, so the owner reads the new folder from folderPath.
    // At that moment the settings are not yet applied to the view and its entries are still
    // unsorted.
    control.folderPath = path;
    if (control.navigated)
        control.navigated(control);
    control.loadSetting();
}

// ---- ExplorerControl

ExplorerControl::ExplorerControl(Window::ControlContainer& container, int32_t x, int32_t y, int32_t w,
                                 int32_t h, std::string section, std::shared_ptr<System::IniFile> stateFile)
    : WindowControlRenderTarget(container, x, y, w, h), section_(std::move(section)),
      settings_(section_.c_str()), folderPathParameter_(settings_, "FolderPath", &folderPath, ""),
      folderViewModeParameter_(settings_, "FolderViewMode", &folderViewMode, 4),
      folderIconSizeParameter_(settings_, "FolderIconSize", &folderIconSize, 48),
      sortColumnParameter_(settings_, "SortColumn", &sortColumn, ""),
      sortDirectionParameter_(settings_, "SortDirection", &sortDirection, 1),
      columnNumParameter_(settings_, "ColumnNum", &columnNum, 0),
      columnListParameter_(settings_, "ColumnList", &columnList, ""),
      columnWidthParameter_(settings_, "ColumnWidth", &columnWidth, ""), stateFile_(std::move(stateFile)) {
    // By now the parameters are bound to the public settings fields, so the load below fills
    // folderPath, columnList and the others directly. Those fields, section_ and settings_ are
    // declared ahead of the parameters because members are initialized in declaration order.
    takesWheel = true;
    if (stateFile_)
        settings_.load(*stateFile_);
    else
        for (System::Config::Parameter* parameter : settings_.parameters())
            parameter->resetToDefault();
    // Rounds the font height up and adds 4 pixels: 16.2 gives 17 + 4 = 21. The minimum of 16 also
    // keeps rowHeight_ usable as a divisor. Without a font the default height stays.
    if (Resource::TextFormat* font = controlFont())
        rowHeight_ = std::max(16, static_cast<int32_t>(font->getHeight() + 0.999f) + 4);
}

ExplorerControl::~ExplorerControl() {
    // Drop targets that saw this drag are told that it is over before the control goes.
    if (fileDragging_)
        endFileDrag();
    listener.reset();
    // saveSetting reads from the browser, so it has to come before the reset. An exception is
    // caught here because one leaving a destructor ends the program.
    if (created) {
        try {
            saveSetting();
        } catch (const std::exception& failure) {
            System::Log::error("Control::ExplorerControl::~ExplorerControl", "%s", failure.what());
        }
        browser.reset();
        created = false;
    }
    // Comes last, to store what saveSetting has just gathered. It also runs when the view was
    // never made, writing the settings as they stand.
    writeSettings();
}

void ExplorerControl::writeSettings() {
    if (!stateFile_)
        return;
    try {
        settings_.save(*stateFile_);
    } catch (const std::exception& failure) {
        System::Log::error("Control::ExplorerControl::~ExplorerControl", "%s", failure.what());
    }
}

// `created` and the listener must both be set before browseFolder: navigate refuses to work
// without the first and calls the second unconditionally.
void ExplorerControl::initialize() {
    if (created)
        return;
    browser = std::make_unique<FolderView>();
    browser->columns = defaultColumns;
    browser->sortColumns.push_back({kNameColumn, 1});
    created = true;
    listener = std::make_unique<Listener>(*this);
    listener->onViewCreated();
    // An empty folderPath, or one that can no longer be listed, ends at the desktop folder.
    browseFolder(folderPath);
}

void ExplorerControl::procMove() {
    if (visible && fullRect.width > 0 && fullRect.height > 0) {
        // The first call navigates while browser->rect is still empty, so the paint inside
        // navigate does nothing. The rectangle set below then differs from the old one and brings
        // the first real paint.
        initialize();
        const Window::Rect old = browser->rect;
        browser->rect = fullRect;
        // A changed height changes the number of rows that fit, so the scroll position is brought
        // back into range and the selection into view.
        ensureVisible(browser->selected);
        // The view draws itself again wherever it moves, as a window of its own would.
        if (old.x != fullRect.x || old.y != fullRect.y || old.width != fullRect.width ||
            old.height != fullRect.height)
            procPaint();
    } else if (created) {
        // An empty rectangle makes procPaint return early; the folder, selection and scroll
        // position are kept for the next showing.
        browser->rect = Window::Rect{};
    }
}

bool ExplorerControl::browseFolder(const std::string& path) {
    if (!created) {
        if (path.empty())
            return false;
        // The path is kept even when the result is false. initialize tries it again later and
        // falls back to the desktop then.
        folderPath = normalFolder(path);
        std::error_code error;
        return std::filesystem::is_directory(folderPath, error);
    }
    if (!path.empty() && navigate(path))
        return true;
    return navigate(desktopFolder());
}

// Lists the folder into a local vector first, so a failure leaves the shown folder, its entries
// and the history as they were.
bool ExplorerControl::navigate(const std::string& path, bool record) {
    if (!created)
        return false;
    // Copied before anything changes, since `path` may refer to folderPath or to an element of
    // history_, as in the calls from initialize and stepHistory.
    const std::string folder = normalFolder(path);
    listener->onNavigationPending();
    std::vector<Entry> entries;
    if (!listFolder(folder, entries)) {
        listener->onNavigationFailed();
        return false;
    }
    // Going to the folder already current adds no entry. Otherwise the entries ahead are cut off:
    // with A, B, C and the index at A, opening D leaves A, D.
    if (record && (history_.empty() || history_[historyIndex_] != folder)) {
        if (!history_.empty())
            history_.resize(historyIndex_ + 1);
        history_.push_back(folder);
        historyIndex_ = history_.size() - 1;
    }
    // Has to be set before onNavigationComplete, because getFolderView returns null while the
    // folder name is empty and loadSetting would then do nothing.
    browser->folder = folder;
    browser->entries = std::move(entries);
    browser->selected = -1;
    browser->scrollRow = 0;
    listener->onNavigationComplete(folder);
    // Sorted after the listener call, which puts the stored sort column and direction into the
    // view.
    browser->sort();
    procPaint();
    return true;
}

std::string ExplorerControl::desktopFolder() {
    std::error_code error;
    const char* homeText = std::getenv("HOME");
    const std::string home = homeText != nullptr ? homeText : "";
    const char* configText = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored in favour of the .config folder under home.
    const std::string config =
        configText != nullptr && *configText == '/' ? std::string(configText) : home + "/.config";
    std::ifstream file(config + "/user-dirs.dirs");
    std::string line;
    while (std::getline(file, line)) {
        constexpr std::string_view kKey = "XDG_DESKTOP_DIR=";
        // Skips comments and the other folders' entries; a line shorter than the key does not
        // match either.
        if (line.compare(0, kKey.size(), kKey) != 0)
            continue;
        std::string value = line.substr(kKey.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // With HOME as "/home/u", the value "$HOME/Desktop" becomes "/home/u/Desktop".
        if (value.compare(0, 5, "$HOME") == 0)
            value = home + value.substr(5);
        // A desktop equal to the home folder means the user has none.
        if (!value.empty() && value.front() == '/' && std::filesystem::is_directory(value, error) &&
            normalFolder(value) != normalFolder(home))
            return normalFolder(value);
    }
    // Reached when the file cannot be read or has no usable desktop entry.
    if (!home.empty() && std::filesystem::is_directory(home, error))
        return normalFolder(home);
    return "/";
}

std::string ExplorerControl::keyFromText(std::string_view text) {
    // The match is exact, so a key with different case or spacing is refused as unknown.
    for (const char* known : {kNameColumn, kSizeColumn, kDateColumn})
        if (text == known)
            return std::string(text);
    throw System::Exception::fromMessage("Control::ExplorerControl::loadSetting", "PSPropertyKeyFromString");
}

std::string ExplorerControl::keyToText(const std::string& key) {
    // One character is reserved for the terminator: 99 characters pass, 100 throw.
    if (key.size() >= kKeyBuffer)
        throw System::Exception::fromMessage("Control::ExplorerControl::saveSetting",
                                             "PSStringFromPropertyKey");
    return key;
}

void ExplorerControl::loadSetting() {
    FolderView* view = getFolderView();
    if (view == nullptr)
        return;
    try {
        view->viewMode = folderViewMode;
        view->iconSize = folderIconSize;
        // Cleared even when no sort column is stored; sort then orders by name alone. If the
        // stored key is unknown, keyFromText throws and the view keeps its present columns and
        // widths.
        view->sortColumns.clear();
        if (!sortColumn.empty())
            view->sortColumns.push_back({keyFromText(sortColumn), sortDirection});
        std::vector<std::string> keys;
        std::vector<int32_t> widths;
        // A count of 0 means that no columns are stored and leads to the defaults below.
        if (columnNum != 0) {
            try {
                for (std::string_view piece : split(columnList))
                    keys.push_back(keyFromText(piece));
                for (std::string_view piece : split(columnWidth)) {
                    int32_t width = 0;
                    const auto [end, error] =
                        std::from_chars(piece.data(), piece.data() + piece.size(), width);
                    // The whole piece must be a number: "90px" stops at "p" and is refused, as is
                    // a value too large for int32_t.
                    if (error != std::errc() || end != piece.data() + piece.size() || piece.empty())
                        throw std::invalid_argument("width");
                    widths.push_back(width);
                }
            } catch (const std::exception&) {
                // One bad key or width discards the whole stored layout. Lists filled in part are
                // replaced below.
                columnNum = 0;
            }
        }
        // Count, keys and widths must agree: a count of 3 with the widths "240,90" falls back to
        // the defaults. A negative count turns into a huge unsigned value and fails the comparison
        // too.
        if (columnNum == 0 || static_cast<std::size_t>(columnNum) != keys.size() ||
            static_cast<std::size_t>(columnNum) != widths.size()) {
            keys = defaultColumns;
            columnNum = static_cast<int32_t>(keys.size());
            // A width of 0 means "not set"; the loop below skips it, so a width already in the
            // view, or else the default, applies.
            widths.assign(keys.size(), 0);
        }
        for (std::size_t i = 0; i < keys.size(); ++i)
            if (widths[i] > 0)
                view->widths[keys[i]] = widths[i];
        view->columns = std::move(keys);
    } catch (const std::exception& failure) {
        System::Log::verbose("Control::ExplorerControl::loadSetting", "%s", failure.what());
    }
}

// Only the first sort column is stored. The public fields are changed here, while the state file
// is written later by writeSettings.
void ExplorerControl::saveSetting() {
    FolderView* view = getFolderView();
    if (view == nullptr)
        return;
    folderViewMode = view->viewMode;
    folderIconSize = view->iconSize;
    if (view->sortColumns.empty()) {
        sortColumn.clear();
    } else {
        sortColumn = keyToText(view->sortColumns.front().key);
        sortDirection = view->sortColumns.front().direction;
    }
    // Built aside, so that a failing key leaves the stored columns whole.
    std::string list, widths;
    for (const std::string& key : view->columns) {
        if (!list.empty()) {
            list += ',';
            widths += ',';
        }
        list += keyToText(key);
        // Stores the width in effect, defaults included, so an untouched layout is saved as
        // "240,90,140".
        widths += std::to_string(view->columnWidth(key));
    }
    columnNum = static_cast<int32_t>(view->columns.size());
    columnList = std::move(list);
    columnWidth = std::move(widths);
}

// ---- Drawing

int32_t ExplorerControl::visibleRows() const {
    // Counts whole rows only. With a height of 300 and rows of 20, the header takes 22 and 278 /
    // 20 gives 13.
    if (!created)
        return 0;
    return std::max(0, (browser->rect.height - headerHeight()) / rowHeight_);
}

void ExplorerControl::procPaint() {
    if (!created || browser->rect.width <= 0 || browser->rect.height <= 0 || !canPaintControl(*this))
        return;
    Resource::TextFormat* font = controlFont();
    if (font == nullptr)
        return;
    ControlPaintScope scope(*this);
    ++paintCount;
    const FolderView& view = *browser;
    const int32_t w = fullRect.width, h = fullRect.height, header = headerHeight();
    fillArea((*brushList)[Brushes::Background]);
    // One row more than fits whole, so that the one cut off at the bottom is drawn too, but no
    // further than the last entry.
    const int32_t rows =
        std::min(visibleRows() + 1, static_cast<int32_t>(view.entries.size()) - view.scrollRow);
    // The extra row of cells belongs to the header: three columns and 14 rows need 3 * 15 = 45.
    // The vector only grows, so a smaller view keeps its laid-out texts.
    const std::size_t cellCount = view.columns.size() * static_cast<std::size_t>(std::max(0, rows) + 1);
    if (cells_.size() < cellCount)
        cells_.resize(cellCount);
    if (headerColumns_.size() != view.columns.size()) {
        headerColumns_.resize(view.columns.size());
        headerTitles_.resize(view.columns.size());
    }
    for (std::size_t i = 0; i < view.columns.size(); ++i) {
        const std::string& key = view.columns[i];
        // Stored in a member, because headerColumns_ refers to the string instead of owning it.
        headerTitles_[i] = Window::translateMenuLabel(columnTitle(key));
        // Only the first sort column carries a direction mark; 0 stands for none.
        headerColumns_[i] = {headerTitles_[i], view.columnWidth(key),
                             !view.sortColumns.empty() && view.sortColumns.front().key == key
                                 ? view.sortColumns.front().direction
                                 : 0};
    }
    paintDetailsHeader(*this, *font, w, header, headerColumns_, cells_.data());
    const Media::Brush& text = (*brushList)[Brushes::Text];
    // The cells before this one hold the header's texts.
    std::size_t cell = view.columns.size();
    int32_t left = 0;
    // Fills in size and date for the rows about to be drawn; entries outside the view stay unread
    // until they are scrolled to or sorted by.
    browser->readDetails(static_cast<std::size_t>(view.scrollRow),
                         static_cast<std::size_t>(view.scrollRow + std::max(0, rows)));
    for (int32_t row = 0; row < rows; ++row) {
        const std::size_t index = static_cast<std::size_t>(view.scrollRow + row);
        const Entry& entry = view.entries[index];
        const int32_t top = header + row * rowHeight_;
        if (static_cast<int32_t>(index) == view.selected)
            fillRectangle(0, top, w, std::min(top + rowHeight_, h), (*brushList)[Brushes::ButtonBodySelect]);
        left = 0;
        for (const std::string& key : view.columns) {
            const int32_t width = view.columnWidth(key);
            // Each column takes one cell whatever it shows, so a cell keeps its place from paint
            // to paint and its layout can be reused.
            ButtonText& measured = cells_[cell++];
            if (key == kNameColumn) {
                const int32_t iconTop = top + (rowHeight_ - 10) / 2;
                if (entry.folder)
                    fillRectangle(left + 4, iconTop, left + 4 + kIconWidth - 2, iconTop + 10,
                                  (*brushList)[Brushes::GroupingSelect]);
                else
                    drawRectangle(left + 5, iconTop, left + 4 + kIconWidth - 4, iconTop + 10,
                                  (*brushList)[Brushes::Border], 1);
                // Leaves room for the icon and the margins: a column of 240 gives the name 240 -
                // 14 - 10 = 216 pixels.
                measured.layout(*font, entry.name, static_cast<float>(std::max(0, width - kIconWidth - 10)));
                drawTextLayout(left + kIconWidth + 6, top + (rowHeight_ - measured.height) / 2,
                               *measured.layoutObject.get(), text);
            } else if (key == kSizeColumn) {
                if (entry.folder)
                    text_.clear();
                else
                    formatSize(entry.size, text_);
                paintDetailsCell(*this, *font, measured, text_, left, top, width, rowHeight_, true);
            } else {
                formatDate(entry.modified, text_);
                paintDetailsCell(*this, *font, measured, text_, left, top, width, rowHeight_);
            }
            left += width;
        }
    }
}

// ---- Input

int32_t ExplorerControl::entryAt(int32_t x, int32_t y) const {
    if (!created || x < 0 || y < headerHeight() || x >= fullRect.width || y >= fullRect.height)
        return -1;
    // With rows of 20 the header is 22, so y = 45 at scrollRow 10 gives 10 + 23 / 20 = 11.
    const int32_t index = browser->scrollRow + (y - headerHeight()) / rowHeight_;
    return index < static_cast<int32_t>(browser->entries.size()) ? index : -1;
}

// Scrolls by the smallest amount that shows the row. A negative index only brings scrollRow back
// into range.
void ExplorerControl::ensureVisible(int32_t index) {
    if (!created)
        return;
    FolderView& view = *browser;
    // At least 1, so the arithmetic below holds when the view is hidden or lower than one row.
    const int32_t rows = std::max(1, visibleRows());
    const auto count = static_cast<int32_t>(view.entries.size());
    if (index >= 0) {
        // With 13 rows shown from row 0, going to index 13 sets scrollRow to 13 - 13 + 1 = 1,
        // which makes it the bottom row.
        if (index < view.scrollRow)
            view.scrollRow = index;
        else if (index >= view.scrollRow + rows)
            view.scrollRow = index - rows + 1;
    }
    // Stops the list at its last full page, and at 0 when all the entries fit.
    view.scrollRow = std::clamp(view.scrollRow, 0, std::max(0, count - rows));
}

void ExplorerControl::select(int32_t index) {
    if (!created)
        return;
    const auto count = static_cast<int32_t>(browser->entries.size());
    // Callers may pass an index past either end: the keyboard code relies on this at the bottom of
    // the list. -1 clears the selection.
    browser->selected = count == 0 ? -1 : std::clamp(index, -1, count - 1);
    ensureVisible(browser->selected);
    procPaint();
}

bool ExplorerControl::openEntry(int32_t index) {
    if (!created || index < 0 || index >= static_cast<int32_t>(browser->entries.size()))
        return false;
    const Entry& entry = browser->entries[static_cast<std::size_t>(index)];
    if (!entry.folder)
        return false;
    // The root already ends in a slash; an empty base avoids "//name".
    const std::string base = browser->folder == "/" ? "" : browser->folder;
    // The path is built before navigate replaces the entries, after which `entry` no longer refers
    // to anything.
    return navigate(base + "/" + entry.name);
}

bool ExplorerControl::openParent() {
    if (!created || browser->folder.empty() || browser->folder == "/")
        return false;
    const std::filesystem::path current(browser->folder);
    // Remembered before navigating, so the folder just left can be selected in its parent. If the
    // listing leaves it out, as with a hidden folder, nothing is selected.
    const std::string child = current.filename().string();
    if (!navigate(current.parent_path().string()))
        return false;
    for (std::size_t i = 0; i < browser->entries.size(); ++i)
        if (browser->entries[i].name == child) {
            select(static_cast<int32_t>(i));
            break;
        }
    return true;
}

bool ExplorerControl::goBack() {
    // The check comes first, as historyIndex_ is unsigned and subtracting from 0 would wrap
    // around.
    return canGoBack() && stepHistory(historyIndex_ - 1);
}

bool ExplorerControl::goForward() {
    return canGoForward() && stepHistory(historyIndex_ + 1);
}

bool ExplorerControl::stepHistory(std::size_t index) {
    // Navigating without recording keeps history_ unchanged, so the reference passed in stays
    // valid. The index moves only after the folder was shown.
    if (!created || !navigate(history_[index], false))
        return false;
    historyIndex_ = index;
    return true;
}

void ExplorerControl::sortByColumn(const std::string& key) {
    if (!created)
        return;
    FolderView& view = *browser;
    if (!view.sortColumns.empty() && view.sortColumns.front().key == key) {
        // Clicking the leading column again reverses it; any further sort columns are dropped.
        view.sortColumns.front().direction = view.sortColumns.front().direction < 0 ? 1 : -1;
        view.sortColumns.resize(1);
    } else {
        view.sortColumns.assign(1, FolderView::SortColumn{key, 1});
    }
    // The selection is an index, which sorting makes stale, so the entry is found again by its
    // name.
    std::string chosen;
    if (view.selected >= 0)
        chosen = view.entries[static_cast<std::size_t>(view.selected)].name;
    view.sort();
    if (!chosen.empty())
        for (std::size_t i = 0; i < view.entries.size(); ++i)
            if (view.entries[i].name == chosen)
                view.selected = static_cast<int32_t>(i);
    ensureVisible(view.selected);
    procPaint();
}

void ExplorerControl::procLButtonDown(int32_t x, int32_t y) {
    press_ = Press::None;
    if (!created || router == nullptr || router->pressedTarget != this)
        return;
    router->setFocus(this);
    // The incoming point counts from the visible part of the control, the layout from its full
    // rectangle. With visibleRect.x at 100 and fullRect.x at 80, x = 5 becomes 25.
    const int32_t lx = x + visibleRect.x - fullRect.x, ly = y + visibleRect.y - fullRect.y;
    if (ly < headerHeight()) {
        int32_t left = 0;
        for (std::size_t i = 0; i < browser->columns.size(); ++i) {
            const int32_t width = browser->columnWidth(browser->columns[i]);
            // Tested before the header itself, and from left to right: for a first column of 240
            // the zone is 236 to 243, so the first pixels of the second column still resize the
            // first.
            if (lx >= left + width - kResizeGrip && lx < left + width + kResizeGrip) {
                press_ = Press::Resize;
                pressColumn_ = static_cast<int32_t>(i);
                pressWidth_ = width;
                router->beginDrag(x, y, Window::Cursor::SizeWE);
                router->updateWindowCursor();
                return;
            }
            if (lx >= left && lx < left + width) {
                // Held, so that the release comes back here.
                press_ = Press::Header;
                pressColumn_ = static_cast<int32_t>(i);
                pressed = true;
                return;
            }
            left += width;
        }
        return;
    }
    const int32_t index = entryAt(lx, ly);
    // A double click opens a folder; on a file it is a press like any other, which may start a drag.
    if (router->doubleClick && index >= 0 && index == browser->selected && openEntry(index))
        return;
    select(index);
    if (index < 0)
        return;
    // Only files can be dragged; a press on a folder row just selects it.
    press_ = browser->entries[static_cast<std::size_t>(index)].folder ? Press::Row : Press::File;
    if (press_ == Press::File)
        router->beginDrag(x, y);
}

void ExplorerControl::procMouseDrag(int32_t dx, int32_t dy) {
    if (!created || router == nullptr)
        return;
    if (press_ == Press::Resize && pressColumn_ < static_cast<int32_t>(browser->columns.size())) {
        // Computed from the width at the press, with dx as the whole distance since then. Adding
        // dx to the current width would count earlier movement again. The column count is checked
        // above, since the columns may have changed during the press.
        browser->widths[browser->columns[static_cast<std::size_t>(pressColumn_)]] =
            std::max(kMinimumColumn, pressWidth_ + dx);
        procPaint();
        return;
    }
    if (press_ != Press::File || browser->selected < 0)
        return;
    // The drag starts with the first movement, so a plain click on a file sends no drop messages.
    // The path is fixed here for the whole drag.
    if (!fileDragging_) {
        fileDragging_ = true;
        const std::string base = browser->folder == "/" ? "" : browser->folder;
        dropRecord_.files.assign(1, base + "/" +
                                        browser->entries[static_cast<std::size_t>(browser->selected)].name);
    }
    const POINT at{router->dragOrigin.x + dx, router->dragOrigin.y + dy};
    dropRecord_.point = at;
    if (hostWindow != nullptr && !hostWindow->isDestroyed()) {
        const Platform::WindowPoint origin = hostWindow->native().position();
        // Adds the host window's position to get screen coordinates: (50, 20) in a window at (400,
        // 300) becomes (450, 320).
        dropRecord_.point = POINT{at.x + origin.x, at.y + origin.y};
    }
    // Reset for every message, so an earlier target's acceptance does not carry over; the cursor
    // then shows the current answer.
    dropRecord_.accepted = false;
    sendDrop(WM_DRAGOVER);
    router->setCursor(dropRecord_.accepted ? Window::Cursor::Arrow : Window::Cursor::No);
}

void ExplorerControl::procLButtonUp(int32_t x, int32_t y) {
    // Taken and cleared first, so every way out leaves no press behind.
    const Press press = press_;
    press_ = Press::None;
    if (!created)
        return;
    if (press == Press::Header) {
        const int32_t lx = x + visibleRect.x - fullRect.x, ly = y + visibleRect.y - fullRect.y;
        int32_t left = 0;
        for (std::size_t i = 0; i < browser->columns.size(); ++i) {
            const int32_t width = browser->columnWidth(browser->columns[i]);
            // Sorts only when the button is released over the header where it went down; moving
            // off it cancels the click.
            if (static_cast<int32_t>(i) == pressColumn_ && ly >= 0 && ly < headerHeight() && lx >= left &&
                lx < left + width) {
                sortByColumn(browser->columns[i]);
                return;
            }
            left += width;
        }
        return;
    }
    if (press == Press::File && fileDragging_) {
        // The drop uses the point and file recorded by the last drag movement. endFileDrag then
        // closes the drag, so WM_DRAGLEAVE follows WM_DROP.
        dropRecord_.accepted = false;
        sendDrop(WM_DROP);
        endFileDrag();
    }
}

void ExplorerControl::procDragCancel() {
    press_ = Press::None;
    if (fileDragging_)
        endFileDrag();
}

// The leave message goes out before the file list is cleared, so its record still names the file.
void ExplorerControl::endFileDrag() {
    sendDrop(WM_DRAGLEAVE);
    fileDragging_ = false;
    dropRecord_.files.clear();
}

void ExplorerControl::sendDrop(uint32_t message) {
    if (router != nullptr)
        router->sendDrop(message, dropRecord_);
}

void ExplorerControl::procMouseWheel(int32_t, int32_t, int32_t delta) {
    if (!created)
        return;
    // A notch of 120 gives 120 / 40 = 3; a positive delta moves towards the top.
    browser->scrollRow -= delta / 40; // three rows a notch
    // Passing -1 limits the scroll position without pulling the selected row back into view.
    ensureVisible(-1);
    procPaint();
}

bool ExplorerControl::procKeyDown(int32_t key) {
    if (!created)
        return false;
    const int32_t selected = browser->selected;
    // One row less than a full page, so a row of the old page stays visible as a landmark.
    const int32_t page = std::max(1, visibleRows() - 1);
    switch (key) {
    case kVkReturn:
        // The key counts as handled even when nothing opens, as on a file or without a selection.
        openEntry(selected);
        return true;
    case kVkBack:
        openParent();
        return true;
    case kVkUp:
        // With nothing selected (-1) this picks the first row, and so does the Down key through -1
        // + 1.
        select(std::max(0, selected - 1));
        return true;
    case kVkDown:
        select(selected + 1);
        return true;
    case kVkPrior:
        select(std::max(0, selected - page));
        return true;
    case kVkNext:
        select(selected + page);
        return true;
    case kVkHome:
        select(0);
        return true;
    case kVkEnd:
        // In an empty folder this passes -1, which select takes as no selection.
        select(static_cast<int32_t>(browser->entries.size()) - 1);
        return true;
    default:
        // A list, not a text field: the editing keys (undo, delete, copy) stay the timeline's.
        return router != nullptr && router->toShortcut(hostWindow, key);
    }
}

} // namespace Control
