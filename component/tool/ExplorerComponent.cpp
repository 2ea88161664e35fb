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
#include <filesystem>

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

void notifyBookmarkChanged() {
    if (Event::EventService* events = Event::EventService::Get())
        events->bookmark.notify();
}

std::shared_ptr<System::IniFile> explorerStateFile() {
    return previewStateFile();
}

} // namespace

ExplorerComponent::ExplorerComponent(const Window::DockBuiltin& builtin)
    : MultiInstanceComponent(kTitle, kSection, std::max(indexOf(builtin.section, kSection), 0)),
      WindowClientRenderTarget(instanceTitle, instanceSection, builtin.layout, DockOnly),
      controls(hostWindow, depth, &clientRect, &clientRect) {
    takesContextMenu = true;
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
    address->keyHook = [this](int32_t key) {
        if (key != 13)
            return false;
        folderView->browseFolder(System::String::wideToUtf8(address->text));
        return true;
    };
    folderView->navigated = [this](Control::ExplorerControl&) { updateFolderView(); };
    if (Event::EventService* events = eventService())
        addListener(events->bookmark, [this] { updateFolderView(); });
    if (index == 0)
        loadBookmark();
    controls.updateLayout();
    updateFolderView();
}

ExplorerComponent::~ExplorerComponent() {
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

const ExplorerComponent::Bookmark* ExplorerComponent::findBookmark(const std::string& path) {
    for (const Bookmark& bookmark : bookmarks())
        if (bookmark.path == path)
            return &bookmark;
    return nullptr;
}

std::string ExplorerComponent::lastPart(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos || slash + 1 == path.size())
        return path;
    return path.substr(slash + 1);
}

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

std::string ExplorerComponent::getTabTitle() const {
    const std::string& path = folderPath();
    if (const Bookmark* bookmark = findBookmark(path))
        return bookmark->name;
    if (!path.empty())
        return lastPart(path);
    return translateWindowText(instanceTitle.c_str());
}

void ExplorerComponent::recreateClient() {
    throw System::Exception::fromMessage("Component::ExplorerComponent::recreateClient",
                                         "not support floating window");
}

void ExplorerComponent::updateFolderView() {
    const std::string& path = folderPath();
    const Bookmark* bookmark = findBookmark(path);
    address->text = System::String::utf8ToWide(bookmark != nullptr ? bookmark->name : path);
    address->setCaretPosition(address->length());
    address->collapse();
    address->updateTextLayout();
    address->updateScroll();
    address->procPaint();
    if (groupTab)
        for (Window::WindowClient* tab : groupTab->control->tabs())
            if (tab->groupTab)
                tab->groupTab->paint();
}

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
    std::optional<std::string> entered;
    if (prompts.bookmarkName)
        entered = prompts.bookmarkName(translateWindowText("ブックマークの追加"), name);
    if (!entered || entered->empty())
        return;
    std::string chosen = std::move(*entered);
    System::IniFile::flattenLineBreaks(chosen);
    std::vector<Bookmark>& list = bookmarks();
    std::erase_if(list, [&chosen](const Bookmark& bookmark) { return bookmark.name == chosen; });
    list.push_back({std::move(chosen), path});
    notifyBookmarkChanged();
}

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
    std::stable_sort(list.begin(), list.end(), [](const Bookmark& a, const Bookmark& b) {
        return System::compareNatural(a.name, b.name) < 0;
    });
    int32_t selected = -1;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].path == folderPath())
            selected = static_cast<int32_t>(i);
    for (std::size_t i = 0; i < list.size(); ++i)
        Window::ListBox::addItem(
            list[i].name, [this, path = list[i].path] { folderView->browseFolder(expanded(path)); },
            static_cast<int32_t>(i) == selected);
    const Window::Rect& at = headerRow->fullRect;
    Window::ListBox::show(hostWindow, at.x, at.y, at.width, at.height, this);
}

void ExplorerComponent::browseDataFolder(const char* variable) {
    folderView->browseFolder(expanded(variable));
}

void ExplorerComponent::procContextMenu(int32_t, int32_t) {
    Window::PopupMenu menu;
    const std::string path = folderPath();
    const bool marked = findBookmark(path) != nullptr;
    addMenuItem(
        menu, "ブックマークに追加", [this, path] { addBookmark(path); }, !marked);
    addMenuItem(
        menu, "ブックマークから削除", [this, path] { removeBookmark(path); }, marked);
    menu.insertSeparator();
    {
        Window::BaseMenu folders(menu, "アプリケーションデータ");
        for (const auto& [label, folder] : kDataFolders)
            folders.insertItem(label, [this, folder = folder] { browseDataFolder(folder); });
    }
    menu.insertSeparator();
    appendContextMenu(menu);
    menu.show();
}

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

void ExplorerComponent::loadBookmark(const std::string& file) {
    std::vector<Bookmark>& list = bookmarks();
    list.clear();
    // A missing or unreadable file is an empty list, and not reported.
    System::IniFile ini;
    if (!ini.loadFile(file))
        return;
    for (int n = 0;; ++n) {
        const System::IniFile::SectionRef section = ini.findSection("bookmark." + std::to_string(n));
        // A damaged file keeps the bookmarks before its first bad section.
        if (section.empty() || !section.contains("name") || !section.contains("path"))
            break;
        Bookmark bookmark{section.findValue("name").text, section.findValue("path").text};
        // A value holding a line break would come back as another line: the file stops here.
        if (holdsLineBreak(bookmark.name) || holdsLineBreak(bookmark.path))
            break;
        list.push_back(std::move(bookmark));
    }
}

void ExplorerComponent::saveBookmark(const std::string& file) {
    try {
        System::IniFile::Save save(expanded(file));
        int n = 0;
        for (const Bookmark& bookmark : bookmarks()) {
            save.writeSection("bookmark." + std::to_string(n++));
            save.writeValue("name", bookmark.name);
            save.writeValue("path", bookmark.path);
        }
        save.close();
    } catch (const std::exception&) {
        // Not reported; the old file stays whole.
    }
}

} // namespace Component
