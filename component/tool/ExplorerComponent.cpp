/*
 * Puts a folder view under a header of navigation buttons, an address box and a bookmark button.
 * The header controls only tell the folder view where to go; its navigated callback then leads to
 * updateFolderView, which refreshes the address and the tabs. One static bookmark list serves all
 * instances, and changes to it reach them through the bookmark event. The instance with index 0
 * loads the list when made and saves it when destroyed. Loading also records the text it could not
 * take as bookmarks, and saving needs that record to write the text back.
 */
#include "component/tool/ExplorerComponent.h"

#include "component/Forwarders.h"
#include "component/preview/PreviewWindowParts.h"
#include "core/file/File.h"
#include "core/file/IniFile.h"
#include "core/log/Exception.h"
#include "core/log/Log.h"
#include "core/text/String.h"
#include "media/draw/VectorIcons.h"
#include "window/StyleValue.h"
#include "window/ToolTips.h"
#include "window/control/ListBox.h"
#include "window/dock/WindowGroupTab.h"
#include "window/popup/Menu.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <filesystem>
#include <map>
#include <optional>
#include <string_view>
#include <utility>

namespace Component {

namespace {

constexpr int32_t kHintTime = 3000;

// The "アプリケーションデータ" submenu: label, folder.
constexpr std::array<std::array<const char*, 2>, 11> kDataFolders{{
    {"アプリケーションデータフォルダ", "%AppData%\\"},
    {"スクリプトフォルダ", "%Script%\\"},
    {"プラグインフォルダ", "%Plugin%\\"},
    {"図形ファイルフォルダ", "%Figure%\\"},
    {"遷移画像ファイルフォルダ", "%Transition%\\"},
    {"エイリアスファイルフォルダ", "%Alias%\\"},
    {"オブジェクトプリセットフォルダ", "%Preset%\\"},
    {"初期値・プリセットフォルダ", "%Default%\\"},
    {"バックアップファイルフォルダ", "%Backup%\\"},
    {"ログファイルフォルダ", "%Log%\\"},
    {"言語ファイルフォルダ", "%Language%\\"},
}};

// A lone CR or a lone LF counts as well as the pair.
bool holdsLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

std::string expanded(std::string path) {
    try {
        System::FileName::expandVariable(path);
    } catch (const std::exception&) {
        // Without the variable table the text stays as written.
    }
    return path;
}

// Without an event service nobody is told, though the list itself has already changed by then.
void notifyBookmarkChanged() {
    if (Event::EventService* events = Event::EventService::Get())
        events->bookmark.notify();
}

std::shared_ptr<System::IniFile> explorerStateFile() {
    return previewStateFile();
}

// What the bookmark file held besides readable bookmarks. It is written back after them, so that a
// save never drops text a load could not take.
struct BookmarkFileRest {
    struct Kept {
        // A "bookmark.N" section: written under the next free number, one number for the sections
        // that shared a header, so that they stay as unreadable as they were.
        bool numbered = false;
        int group = 0;
        std::string header; // the header line as read, with its line end
        std::string body;   // the lines after it, as read
    };
    std::string lead; // the lines before the first section
    std::vector<Kept> sections;
    bool heldBack = false; // the file is there but could not be read: a save would lose it
};

// Filled by loadBookmark and read by saveBookmark, possibly much later, so its parts are strings
// of their own and not views into the loaded text.
BookmarkFileRest& bookmarkFileRest() {
    static BookmarkFileRest rest;
    return rest;
}

// One section of the file as written: its header line and the lines up to the next header.
struct RawSection {
    // The line end is included, so that writing this back gives the same bytes.
    std::string_view header;
    std::string_view name; // empty for a header that cannot be read
    bool lost = false;     // the ini reader skips this header and its lines
    std::string_view body;
};

// Everything in here is a view into the text given to splitSections, which has to outlive it.
struct RawFile {
    std::string_view lead;
    std::vector<RawSection> sections;
};

// Only line ends go. Trailing blanks stay, so a header followed by a space does not count as a
// good one.
std::string_view trimmedLine(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    return line;
}

// Cuts the text where the ini reader sees a header, good or not, so that each piece holds exactly what
// the reader took for one section.
RawFile splitSections(std::string_view text) {
    // With the mark left on, a header in the very first line would not begin with its bracket and
    // would be missed.
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (text.starts_with(kByteOrderMark))
        text.remove_prefix(kByteOrderMark.size());
    RawFile file;
    RawSection* current = nullptr;
    std::size_t start = 0;
    // Hands the text since the last header to the section that is open, or to the lead while no
    // header has been met.
    const auto close = [&](std::size_t end) {
        const std::string_view piece = text.substr(start, end - start);
        if (current != nullptr)
            current->body = piece;
        else
            file.lead = piece;
    };
    for (std::size_t at = 0; at < text.size();) {
        // The end lies just past the line feed, or at the end of the text when there is none. In
        // "[a]\nx=1" the first line ends at 4; for the second, find gives npos, min turns it into
        // 6, and the end is 7, the text's size. The loop does not run on empty text, so size() - 1
        // cannot wrap.
        const std::size_t end = std::min(text.find('\n', at), text.size() - 1) + 1;
        const std::string_view whole = text.substr(at, end - at);
        const std::string_view line = trimmedLine(whole);
        const bool good = line.size() >= 2 && line.front() == '[' && line.back() == ']';
        // A broken header is a line that opens with a bracket without closing it, as "[abc", or
        // one that only closes, as "abc]". A line like "key=a]" is a value, and one starting with
        // a semicolon is a comment, so neither cuts the text.
        const bool lost =
            !good && !line.empty() && line.front() != ';' &&
            (line.front() == '[' || (line.find('=') == std::string_view::npos && line.back() == ']'));
        if (good || lost) {
            // The open section gets its body before the push: growing the vector may move its
            // elements, which leaves current dangling until it is set again below.
            close(at);
            file.sections.push_back(
                {whole, good ? line.substr(1, line.size() - 2) : std::string_view(), lost, {}});
            current = &file.sections.back();
            start = end;
        }
        at = end;
    }
    // The last piece has no header after it to close it; for text without headers this makes all
    // of it the lead.
    close(text.size());
    return file;
}

// N of a section "bookmark.N" as the writer names it (no sign, no leading zero), or none.
std::optional<int> bookmarkNumber(std::string_view name) {
    constexpr std::string_view kPrefix = "bookmark.";
    if (!name.starts_with(kPrefix))
        return std::nullopt;
    const std::string_view digits = name.substr(kPrefix.size());
    int number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // Comparing with the number printed back lets only the writer's own spelling through: "07"
    // parses as 7 but prints as "7", and is refused. Empty digits and numbers too large for an int
    // fail in from_chars, and "3x" fails because parsing stops before the end.
    if (error != std::errc() || end != digits.data() + digits.size() || number < 0 ||
        std::to_string(number) != digits)
        return std::nullopt;
    return number;
}

bool readBytes(const std::string& path, std::string& text) {
    try {
        System::File file;
        file.open(path, System::File::kRead);
        text.resize(static_cast<std::size_t>(file.size()));
        file.readBlock(text.data(), text.size());
        return true;
    } catch (const std::exception&) {
        return false; // the file layer has logged why
    }
}

} // namespace

// Controls are built before the callbacks that use them are attached. Loading the bookmarks
// notifies nobody, so the updateFolderView call at the end is what first shows them in this
// instance.
ExplorerComponent::ExplorerComponent(const Window::DockBuiltin& builtin)
    : MultiInstanceComponent(kTitle, kSection, std::max(indexOf(builtin.section, kSection), 0)),
      WindowClientRenderTarget(instanceTitle, instanceSection, builtin.layout, DockOnly),
      controls(hostWindow, depth, &clientRect, &clientRect) {
    takesContextMenu = true;
    // The style's height is used if positive, otherwise 24. It is also the width of the square
    // buttons: at 24 they start at 0, 24 and 48, and the header row at 72.
    const int32_t h = headerHeight =
        Window::Style::ExplorerHeaderHeight > 0 ? Window::Style::ExplorerHeaderHeight : 24;
    const auto iconButton = [&](int32_t x, const Media::VectorIcon& icon, const char* hover) {
        auto button = std::make_unique<Control::IconButtonControl>(controls, x, 0, h, h, &icon);
        button->tooltipText = translateWindowText(hover);
        return button;
    };
    backButton = iconButton(0, Media::IconArrowLeft, "前に戻る");
    forwardButton = iconButton(h, Media::IconArrowRight, "次に移動");
    parentButton = iconButton(2 * h, Media::IconArrowUp, "親のフォルダに移動");
    headerRow = std::make_unique<Control::LayoutControl>(controls, 3 * h, 0, 0, h);
    address = std::make_unique<Control::EditControl>(*headerRow, 0, -h);
    address->centerVertically = true;
    // The pattern matches any character except the control codes 0x00 to 0x1F, so tabs and line
    // breaks do not match.
    address->filter.emplace(L"[^\\x00-\\x1f]");
    bookmarkButton =
        std::make_unique<Control::IconButtonControl>(*headerRow, -h, 0, 0, 0, &Media::IconBookmark);
    bookmarkButton->tooltipText = translateWindowText("ブックマークを表示");
    folderView = std::make_unique<Control::ExplorerControl>(controls, 0, h, 0, 0, instanceSection,
                                                            explorerStateFile());

    backButton->clickCallback = [this](Control::ButtonControl&) { folderView->goBack(); };
    forwardButton->clickCallback = [this](Control::ButtonControl&) { folderView->goForward(); };
    parentButton->clickCallback = [this](Control::ButtonControl&) { folderView->openParent(); };
    bookmarkButton->clickCallback = [this](Control::ButtonControl&) { showBookmarkList(); };
    // 13 is the Enter key. It alone is reported as handled; for other keys the hook returns false.
    address->keyHook = [this](int32_t key) {
        if (key != 13)
            return false;
        folderView->browseFolder(System::String::wideToUtf8(address->text));
        return true;
    };
    folderView->navigated = [this](Control::ExplorerControl&) { updateFolderView(); };
    // A bookmark added or removed in one instance can change the name shown in another, so each
    // one listens.
    if (Event::EventService* events = eventService())
        addListener(events->bookmark, [this] { updateFolderView(); });
    // Loading starts by clearing the shared list, so if other instances loaded too, they would
    // throw away bookmarks added since the first load.
    if (index == 0)
        loadBookmark();
    controls.updateLayout();
    updateFolderView();
}

ExplorerComponent::~ExplorerComponent() {
    // The entries of an open list capture this instance and would call into a destroyed object, so
    // a list it owns is closed first.
    if (Window::ListBox::isOpen() && Window::ListBox::owner() == this)
        Window::ListBox::close();
    if (index == 0)
        saveBookmark();
    // The folder view stores its view and settings before the controls go.
    folderView.reset();
}

std::vector<ExplorerComponent::Bookmark>& ExplorerComponent::bookmarks() {
    static std::vector<Bookmark> list;
    return list;
}

// Compares the path as stored, character by character and without expanding variables. The first
// match wins if several names share a path. The pointer goes into the shared list and is good only
// until that list changes.
const ExplorerComponent::Bookmark* ExplorerComponent::findBookmark(const std::string& path) {
    for (const Bookmark& bookmark : bookmarks())
        if (bookmark.path == path)
            return &bookmark;
    return nullptr;
}

// "C:\Work\Movies" gives "Movies". A path ending in a separator, such as "C:\", has no last part
// and is returned whole, so the tab title is not left blank.
std::string ExplorerComponent::lastPart(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos || slash + 1 == path.size())
        return path;
    return path.substr(slash + 1);
}

// Drops the folders and then everything from the last dot: "D:\Clips\set.2" gives "set". The
// result is only a proposal for the name prompt and is empty for a path that ends in a separator.
std::string ExplorerComponent::defaultBookmarkName(const std::string& expandedPath) {
    const std::size_t slash = expandedPath.find_last_of("/\\");
    std::string name = slash == std::string::npos ? expandedPath : expandedPath.substr(slash + 1);
    if (const std::size_t dot = name.rfind('.'); dot != std::string::npos)
        name.resize(dot);
    return name;
}

std::string ExplorerComponent::getWindowTitle() const {
    const std::string& path = folderPath();
    if (const Bookmark* bookmark = findBookmark(path))
        return bookmark->name;
    if (!path.empty())
        return path;
    return translateWindowText(instanceTitle.c_str());
}

// Follows the same order as the window title, bookmark name, then folder, then the component's own
// title, but shows only the folder's last part.
std::string ExplorerComponent::getTabTitle() const {
    const std::string& path = folderPath();
    if (const Bookmark* bookmark = findBookmark(path))
        return bookmark->name;
    if (!path.empty())
        return lastPart(path);
    return translateWindowText(instanceTitle.c_str());
}

// Always throws, as this component is made for docking only.
void ExplorerComponent::recreateClient() {
    throw System::Exception::fromMessage("Component::ExplorerComponent::recreateClient",
                                         "not support floating window");
}

void ExplorerComponent::updateFolderView() {
    const std::string& path = folderPath();
    const Bookmark* bookmark = findBookmark(path);
    address->text = System::String::utf8ToWide(bookmark != nullptr ? bookmark->name : path);
    // The caret position is taken from the new text's length, so it has to be set after the text;
    // layout and scroll then follow the new text before it is painted.
    address->setCaretPosition(address->length());
    address->collapse();
    address->updateTextLayout();
    address->updateScroll();
    address->procPaint();
    // Titles depend on the folder and the bookmarks, so all tabs of the group are repainted, not
    // just this one. An instance outside a group has none to repaint.
    if (groupTab)
        for (Window::WindowClient* tab : groupTab->control->tabs())
            if (tab->groupTab)
                tab->groupTab->paint();
}

// The expanded path serves only for the existence check and the proposed name. The list stores the
// path as given, so one that holds a variable is expanded again whenever it is opened.
void ExplorerComponent::addBookmark(const std::string& path) {
    const std::string target = expanded(path);
    const std::string name = defaultBookmarkName(target);
    std::error_code error;
    // A path holding a line break could not be written back into the bookmark file.
    if (holdsLineBreak(path) || target.empty() || !std::filesystem::exists(target, error)) {
        const std::string text = translateWindowText("このフォルダはブックマークに追加できません");
        if (prompts.showError)
            prompts.showError(text);
        else
            System::Log::error("Component::ExplorerComponent::addBookmark", "%s", text.c_str());
        return;
    }
    // Stays empty when no prompt is installed or the prompt returns nothing, and then no bookmark
    // is added.
    std::optional<std::string> entered;
    if (prompts.bookmarkName)
        entered = prompts.bookmarkName(translateWindowText("ブックマークの追加"), name);
    if (!entered || entered->empty())
        return;
    std::string chosen = std::move(*entered);
    // The file holds a name on a single line, so line breaks have to go before it is stored.
    System::IniFile::flattenLineBreaks(chosen);
    std::vector<Bookmark>& list = bookmarks();
    // Names are unique: an entry with the chosen name is replaced by the new one, which goes to
    // the end. Paths may repeat under different names.
    std::erase_if(list, [&chosen](const Bookmark& bookmark) { return bookmark.name == chosen; });
    list.push_back({std::move(chosen), path});
    notifyBookmarkChanged();
}

// Removes every bookmark on this path, whatever its name, and notifies even if there was none.
void ExplorerComponent::removeBookmark(const std::string& path) {
    std::erase_if(bookmarks(), [&path](const Bookmark& bookmark) { return bookmark.path == path; });
    notifyBookmarkChanged();
}

void ExplorerComponent::showBookmarkList() {
    std::vector<Bookmark>& list = bookmarks();
    if (list.empty()) {
        Window::ToolTips::showAtCursor(translateWindowText("ブックマークを追加すると表示されます"),
                                       kHintTime);
        return;
    }
    Window::ListBox::initialize();
    // Sorts the shared list itself and not a copy, so the order shown here is also the order the
    // next save writes.
    std::stable_sort(list.begin(), list.end(), [](const Bookmark& a, const Bookmark& b) {
        return System::compareNatural(a.name, b.name) < 0;
    });
    // Looked up after sorting, since sorting moves the indices. It stays -1, matching no entry,
    // when the current folder has no bookmark.
    int32_t selected = -1;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].path == folderPath())
            selected = static_cast<int32_t>(i);
    // Each entry holds its own copy of the path, so it stays valid if the list changes while the
    // box is open. Variables are expanded when the entry is picked.
    for (std::size_t i = 0; i < list.size(); ++i)
        Window::ListBox::addItem(
            list[i].name, [this, path = list[i].path] { folderView->browseFolder(expanded(path)); },
            static_cast<int32_t>(i) == selected);
    const Window::Rect& at = headerRow->fullRect;
    // Passing this instance as owner is what lets the destructor recognise the box as its own.
    Window::ListBox::show(hostWindow, at.x, at.y, at.width, at.height, this);
}

void ExplorerComponent::browseDataFolder(const char* variable) {
    folderView->browseFolder(expanded(variable));
}

void ExplorerComponent::procContextMenu(int32_t, int32_t) {
    Window::PopupMenu menu;
    // A copy, because the menu's actions run later and have to act on the folder the menu was
    // opened for.
    const std::string path = folderPath();
    const bool marked = findBookmark(path) != nullptr;
    addMenuItem(
        menu, "ブックマークに追加", [this, path] { addBookmark(path); }, !marked);
    addMenuItem(
        menu, "ブックマークから削除", [this, path] { removeBookmark(path); }, marked);
    menu.insertSeparator();
    {
        Window::BaseMenu folders(menu, "アプリケーションデータ");
        // The capture copies only a pointer, which stays good because it points to a string
        // literal.
        for (const auto& [label, folder] : kDataFolders)
            folders.insertItem(label, [this, folder = folder] { browseDataFolder(folder); });
    }
    menu.insertSeparator();
    appendContextMenu(menu);
    menu.show();
}

// The background has to come first, since it fills the whole client area and the controls are
// painted over it.
void ExplorerComponent::procPaint() {
    if (isHidden() || target == nullptr)
        return;
    const Window::Rect& r = clientRect;
    if (r.width <= 0 || r.height <= 0)
        return;
    DrawSection section(*this, r.x, r.y, r.x + r.width, r.y + r.height, true);
    fillArea((*brushList)[Resource::ColorBrushList::Background]);
    backButton->procPaint();
    forwardButton->procPaint();
    parentButton->procPaint();
    address->procPaint();
    bookmarkButton->procPaint();
    folderView->procPaint();
}

void ExplorerComponent::procMove() {
    controls.updateLayout();
}

// Fills the shared list and the record of everything else in the file. Each section ends up in one
// of the two, unless the whole file cannot be read: then both stay empty and saving is blocked.
void ExplorerComponent::loadBookmark(const std::string& file) {
    constexpr const char* kPlace = "Component::ExplorerComponent::loadBookmark";
    std::vector<Bookmark>& list = bookmarks();
    // List and record are reset before anything can fail, so that an early return leaves nothing
    // from a previous load.
    list.clear();
    BookmarkFileRest& rest = bookmarkFileRest();
    rest = {};
    const std::string path = expanded(file);
    std::error_code error;
    // No file yet is an empty list, and not reported.
    if (!std::filesystem::exists(path, error))
        return;
    System::IniFile ini;
    std::string text;
    // The file is needed in two forms: parsed, for the values of the keys, and as raw text, for
    // the sections that have to be kept byte for byte.
    if (!ini.loadFile(path) || !readBytes(path, text)) {
        rest.heldBack = true;
        System::Log::warn(kPlace, "bookmark file cannot be read; it is left as it is. file=%s", path.c_str());
        return;
    }
    const RawFile raw = splitSections(text);
    rest.lead = raw.lead;
    // Both maps use views into the text as keys, so the text must stay unchanged while they are in
    // use.
    std::map<std::string_view, int> headerCount, groups;
    for (const RawSection& section : raw.sections)
        if (!section.lost)
            ++headerCount[section.name];

    struct Numbered {
        int number;
        Bookmark bookmark;
    };
    std::vector<Numbered> read;
    for (const RawSection& section : raw.sections) {
        const std::optional<int> number = section.lost ? std::nullopt : bookmarkNumber(section.name);
        if (number) {
            // A repeated header mixes two sections' keys: neither can be trusted alone.
            const System::IniFile::SectionRef keys = ini.findSection(section.name);
            // A section becomes a bookmark only if its header occurs once, the reader found no
            // damage and both keys are there. Whatever fails a test falls through to the part that
            // keeps it.
            if (headerCount[section.name] == 1 && !keys.damaged() && keys.contains("name") &&
                keys.contains("path")) {
                Bookmark bookmark{keys.findValue("name").text, keys.findValue("path").text};
                // A value holding a line break would come back as another line.
                if (!holdsLineBreak(bookmark.name) && !holdsLineBreak(bookmark.path)) {
                    read.push_back({*number, std::move(bookmark)});
                    continue;
                }
            }
        }
        // Kept as written, so that the next save loses nothing the file held.
        const std::string_view shown = section.lost ? trimmedLine(section.header) : section.name;
        System::Log::warn(kPlace,
                          "bookmark file section cannot be read; it is kept as written. file=%s section=%.*s",
                          path.c_str(), static_cast<int>(shown.size()), shown.data());
        // The group number is the count of distinct headers kept so far: the first gets 0, the
        // next new one 1, and a repeated header gets its earlier number back. Sections that are
        // not numbered get 0, which the save does not look at.
        const int group =
            number ? groups.try_emplace(section.name, static_cast<int>(groups.size())).first->second : 0;
        // Copied into strings, because the text these views point into goes away when the load
        // returns.
        rest.sections.push_back(
            {number.has_value(), group, std::string(section.header), std::string(section.body)});
    }
    // A gap in the numbering ends nothing: the file's order is the numbers' order.
    std::stable_sort(read.begin(), read.end(),
                     [](const Numbered& a, const Numbered& b) { return a.number < b.number; });
    // Only the order survives, not the numbers: sections 5, 0 and 2 are listed as 0, 2, 5 and are
    // written as 0, 1, 2 if the list is not sorted or changed before the save.
    for (Numbered& entry : read)
        list.push_back(std::move(entry.bookmark));
}

// Writes the kept lead, then the bookmarks numbered from 0, then the kept sections in their old
// order.
void ExplorerComponent::saveBookmark(const std::string& file) {
    constexpr const char* kPlace = "Component::ExplorerComponent::saveBookmark";
    const BookmarkFileRest& rest = bookmarkFileRest();
    const std::string path = expanded(file);
    if (rest.heldBack) {
        System::Log::warn(kPlace, "bookmark file not saved: it could not be read at start-up. file=%s",
                          path.c_str());
        return;
    }
    try {
        System::IniFile::Save save(path);
        // Text kept from the file may end without a line end; what follows starts on a line of its own.
        bool midLine = false;
        // Empty text leaves the flag alone, since it does not move the end of what was written
        // last.
        const auto writeKept = [&](std::string_view text) {
            save.write(text);
            if (!text.empty())
                midLine = text.back() != '\n';
        };
        const auto endLine = [&] {
            // Clearing the flag while reading it means that one unfinished line gets one line end,
            // however often this is called.
            if (std::exchange(midLine, false))
                save.write("\r\n");
        };
        writeKept(rest.lead);
        int n = 0;
        for (const Bookmark& bookmark : bookmarks()) {
            endLine();
            save.writeSection("bookmark." + std::to_string(n++));
            save.writeValue("name", bookmark.name);
            save.writeValue("path", bookmark.path);
        }
        // Maps a group from the load to the number it gets in this save.
        std::map<int, int> numbers;
        for (const BookmarkFileRest::Kept& kept : rest.sections) {
            endLine();
            // A kept bookmark section takes the next number, so that it clashes with none written above.
            if (kept.numbered) {
                // Only a group's first section uses up a number. After two bookmarks, kept groups
                // 0, 1, 0 are written as 2, 3, 2. The repeated header stays repeated, so the next
                // load keeps those sections again and does not take one of them for a bookmark.
                const auto [at, added] = numbers.try_emplace(kept.group, n);
                n += added ? 1 : 0;
                save.writeSection("bookmark." + std::to_string(at->second));
            } else {
                writeKept(kept.header);
            }
            writeKept(kept.body);
        }
        // Closing inside the try block means that a failure at this last step is also logged and
        // does not escape into the destructor that called the save.
        save.close();
    } catch (const std::exception& exception) {
        // The old file stays whole.
        System::Log::warn(kPlace, "bookmark file not saved. file=%s %s", path.c_str(), exception.what());
    }
}

} // namespace Component
