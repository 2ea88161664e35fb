#pragma once

// The media explorer: a folder view under a header row of back, forward and parent buttons, an address
// field and a bookmark button. Several can exist ("ExplorerWindowNum"); they share one bookmark list,
// which the window of index 0 reads from "%AppData%/explorer.ini" when it is made and writes back when
// it goes. Files are dragged out of the folder view onto the program's drop targets.
//
// Threads: main thread only. Ownership: one instance per "Window.explorer:N" section, made at start-up;
// the bookmark list lives for the process.

#include "component/tool/MultiInstanceComponent.h"
#include "core/app/EventService.h"
#include "window/WindowClient.h"
#include "window/control/ButtonControl.h"
#include "window/control/EditControl.h"
#include "window/control/ExplorerControl.h"
#include "window/control/LayoutControl.h"
#include "window/dock/DockLayout.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Component {

// The explorer's dialogs until a window answers them; an empty slot answers Cancel.
struct ExplorerPrompts {
    // The bookmark name: a required text row "名前" holding `name`; the entered name for OK.
    std::function<std::optional<std::string>(const std::string& title, const std::string& name)> bookmarkName;
    // An error box.
    std::function<void(const std::string& text)> showError;
};

class ExplorerComponent : public MultiInstanceComponent<ExplorerComponent>,
                          public Window::WindowClientRenderTarget,
                          public Event::EventInstance {
public:
    static constexpr const char* kSection = "Window.explorer";
    static constexpr const char* kTitle = "メディアエクスプローラー";
    static constexpr const char* kBookmarkFile = "%AppData%\\explorer.ini";

    struct Bookmark {
        std::string name;
        std::string path;
        bool operator==(const Bookmark&) const = default;
    };

    // In the numbered section's place (`builtin.section` is "Window.explorer:N"). Throws the style
    // reader's error when "ExplorerHeaderHeight" is missing.
    explicit ExplorerComponent(const Window::DockBuiltin& builtin);
    ~ExplorerComponent() override;

    // The list every explorer shows.
    static std::vector<Bookmark>& bookmarks();
    // The first bookmark of that exact path, or null.
    static const Bookmark* findBookmark(const std::string& path);
    static inline ExplorerPrompts prompts;

    void procContextMenu(int32_t x, int32_t y) override;
    void procPaint() override;
    void procMove() override;
    std::string getWindowTitle() const override;
    std::string getTabTitle() const override;
    // An explorer is never made again: throws "not support floating window".
    void recreateClient() override;

    // The address field and the tabs follow "FolderPath" and the bookmarks.
    void updateFolderView();
    // Asks for a name and bookmarks `path` (kept unexpanded); every explorer refreshes.
    void addBookmark(const std::string& path);
    // Removes every bookmark of `path`; every explorer refreshes.
    void removeBookmark(const std::string& path);
    // Sorts the list by name and opens it under the header; a hint when there is none.
    void showBookmarkList();
    // The folder the menu's "アプリケーションデータ" entries name, by its variable ("%Script%\").
    void browseDataFolder(const char* variable);
    // Reads every "bookmark.N" section in the order of N. A section that cannot be read (keys missing or
    // damaged, a header repeated or cut) is logged and kept as written, like any other section; a file
    // that is there but cannot be read is logged and left alone by the next save.
    static void loadBookmark(const std::string& file = kBookmarkFile);
    // Writes the list as sections numbered from 0, then the kept sections as they were read (a kept
    // bookmark section under the next number), through a temporary file, so the old file stays whole
    // when the save fails.
    static void saveBookmark(const std::string& file = kBookmarkFile);
    // The bookmark name a path suggests: its last part, cut before its last ".".
    static std::string defaultBookmarkName(const std::string& expandedPath);
    // The last part of a path: the whole path when it ends with a separator or has none.
    static std::string lastPart(const std::string& path);

    const std::string& folderPath() const { return folderView->folderPath; }
    int32_t headerHeight = 0;

    Window::ControlContainer controls;
    std::unique_ptr<Control::IconButtonControl> backButton;
    std::unique_ptr<Control::IconButtonControl> forwardButton;
    std::unique_ptr<Control::IconButtonControl> parentButton;
    std::unique_ptr<Control::LayoutControl> headerRow;
    std::unique_ptr<Control::EditControl> address;
    std::unique_ptr<Control::IconButtonControl> bookmarkButton;
    std::unique_ptr<Control::ExplorerControl> folderView;
};

} // namespace Component
