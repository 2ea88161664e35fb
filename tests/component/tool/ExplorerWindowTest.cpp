// The media explorer windows as start-up makes them (SDL's offscreen driver): their numbering, the
// shared bookmark list and its file, the header's buttons and address field, and the folder menu.

#include "../../window/MainWindowKit.h"

#include "component/ComponentWiring.h"
#include "component/tool/ExplorerComponent.h"
#include "core/file/IniFile.h"
#include "core/text/String.h"
#include "tests/core/LogCapture.h"
#include "window/ToolTips.h"
#include "window/control/ListBox.h"
#include "window/dock/DockPlaceholder.h"
#include "window/popup/Menu.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

using Component::ExplorerComponent;
using Bookmark = ExplorerComponent::Bookmark;
namespace fs = std::filesystem;

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class ExplorerWindowTest : public Test::MainWindowKit {
protected:
    void SetUp() override {
        if (!setUpWindowWithRouter())
            return;
        media_ = appData() / "media";
        fs::create_directories(media_ / "clips");
        fs::create_directories(media_ / "b.c.d");
        wiring_.emplace();
    }
    void TearDown() override {
        Window::PopupMenu::track = nullptr;
        tools_.reset();
        wiring_.reset();
        ExplorerComponent::bookmarks().clear();
        MainWindowKit::TearDown();
    }

    std::vector<ExplorerComponent*> open(int32_t count) {
        tools_ = wiring_->makeToolWindows(count);
        service().updateWindowLayout();
        pumpAll();
        std::vector<ExplorerComponent*> windows;
        for (const Window::DockPlaceholders::Entry& entry : tools_->entries)
            if (auto* window = dynamic_cast<ExplorerComponent*>(entry.real.get()))
                windows.push_back(window);
        EXPECT_EQ(windows.size(), static_cast<std::size_t>(count));
        return windows;
    }
    void show(ExplorerComponent& window) {
        window.setVisible(true);
        service().updateWindowLayout();
        pumpAll();
        ASSERT_TRUE(window.folderView->created);
    }
    // The name the bookmark dialog answers with; none: Cancel.
    void answerName(std::optional<std::string> name) {
        ExplorerComponent::prompts.bookmarkName = [this, name](const std::string&,
                                                               const std::string& suggested) {
            suggestedNames.push_back(suggested);
            return name;
        };
    }
    // Opens the window's menu and chooses the entry `label` (in the submenu `sub` when given); the
    // entries' labels and states are recorded.
    void choose(ExplorerComponent& window, const std::string& label, const std::string& sub = {}) {
        Window::PopupMenu::track = [&](Window::MenuHandle& menu, Window::POINT) {
            menuItems.clear();
            int32_t id = 0;
            for (const Window::MenuItem& item : menu.items()) {
                menuItems.push_back({item.text, item.enabled});
                if (item.text == label)
                    id = item.id;
                if (!sub.empty() && item.text == sub)
                    for (const Window::MenuItem& inner : item.subMenu->items())
                        if (inner.text == label)
                            id = inner.id;
            }
            return id;
        };
        window.procContextMenu(0, 0);
    }
    bool enabled(const std::string& label) const {
        for (const auto& [text, on] : menuItems)
            if (text == label)
                return on;
        ADD_FAILURE() << label << " is not in the menu";
        return false;
    }

    fs::path media_;
    std::optional<Component::ComponentWiring> wiring_;
    std::unique_ptr<Window::DockPlaceholders> tools_;
    std::vector<std::string> suggestedNames;
    std::vector<std::pair<std::string, bool>> menuItems;
};

TEST_F(ExplorerWindowTest, ThreeWindowsAreNumberedAndOnlyTheFirstOwnsTheBookmarkFile) {
    std::ofstream(appData() / "explorer.ini", std::ios::binary)
        << "[bookmark.0]\r\nname=zero\r\npath=/a\r\n[bookmark.1]\r\nname=one\r\npath=/b\r\n"
           "[bookmark.3]\r\nname=three\r\npath=/c\r\n";
    std::vector<ExplorerComponent*> windows = open(3);
    ASSERT_EQ(windows.size(), 3u);
    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(windows[i]->index, i);
        EXPECT_EQ(windows[i]->title, "メディアエクスプローラー:" + std::to_string(i + 1));
        EXPECT_EQ(windows[i]->layout.section(), "Window.explorer:" + std::to_string(i + 1));
        EXPECT_EQ(windows[i]->isHidden(), i != 0);
        EXPECT_THROW(windows[i]->recreateClient(), std::exception);
    }
    // Sections 0, 1 and 3: the gap ends nothing, and the save numbers them again.
    EXPECT_EQ(ExplorerComponent::bookmarks(),
              (std::vector<Bookmark>{{"zero", "/a"}, {"one", "/b"}, {"three", "/c"}}));
    ExplorerComponent::bookmarks().push_back({"two", "/d"});
    tools_.reset();
    EXPECT_EQ(readAll(appData() / "explorer.ini"),
              "[bookmark.0]\r\nname=zero\r\npath=/a\r\n[bookmark.1]\r\nname=one\r\npath=/b\r\n"
              "[bookmark.2]\r\nname=three\r\npath=/c\r\n[bookmark.3]\r\nname=two\r\npath=/d\r\n");
}

TEST_F(ExplorerWindowTest, ABookmarkIsSharedReplacedByNameAndRemovedByPath) {
    std::vector<ExplorerComponent*> windows = open(2);
    ExplorerComponent& first = *windows[0];
    ExplorerComponent& second = *windows[1];
    show(second);
    const std::string clips = (media_ / "clips").string();
    first.folderView->browseFolder(clips);
    second.folderView->browseFolder(clips);
    EXPECT_EQ(first.getTabTitle(), "clips");
    EXPECT_EQ(first.getWindowTitle(), clips);

    // Added in window 2: both windows name the folder after the bookmark at once.
    answerName("My clips");
    choose(second, "ブックマークに追加");
    EXPECT_TRUE(enabled("ブックマークに追加"));
    EXPECT_FALSE(enabled("ブックマークから削除"));
    EXPECT_EQ(suggestedNames, std::vector<std::string>{"clips"});
    EXPECT_EQ(first.getWindowTitle(), "My clips");
    EXPECT_EQ(first.getTabTitle(), "My clips");
    EXPECT_EQ(first.address->text, L"My clips");

    // The same name again replaces the older bookmark, whatever its path; the name comes from the last
    // part cut before its last dot.
    const std::string dotted = (media_ / "b.c.d").string();
    second.folderView->browseFolder(dotted);
    choose(second, "ブックマークに追加");
    EXPECT_EQ(suggestedNames.back(), "b.c");
    EXPECT_EQ(ExplorerComponent::bookmarks(), (std::vector<Bookmark>{{"My clips", dotted}}));
    EXPECT_EQ(first.address->text, System::String::utf8ToWide(clips));

    // Two bookmarks of one path: the add entry greys, the remove entry takes both.
    ExplorerComponent::bookmarks().push_back({"again", dotted});
    choose(second, "ブックマークから削除");
    EXPECT_FALSE(enabled("ブックマークに追加"));
    EXPECT_TRUE(enabled("ブックマークから削除"));
    EXPECT_TRUE(ExplorerComponent::bookmarks().empty());
    EXPECT_EQ(second.address->text, System::String::utf8ToWide(dotted));

    // Cancel and folders that cannot be bookmarked change nothing.
    answerName(std::nullopt);
    choose(second, "ブックマークに追加");
    std::vector<std::string> errors;
    ExplorerComponent::prompts.showError = [&errors](const std::string& text) { errors.push_back(text); };
    second.addBookmark((media_ / "missing").string());
    fs::create_directories(media_ / "line\nbreak");
    second.addBookmark((media_ / "line\nbreak").string());
    EXPECT_EQ(errors, std::vector<std::string>(2, "このフォルダはブックマークに追加できません"));
    EXPECT_TRUE(ExplorerComponent::bookmarks().empty());
    EXPECT_EQ(suggestedNames.size(), 3u);
}

TEST_F(ExplorerWindowTest, TheListSortsNaturallyAndTheNextSaveRenumbers) {
    std::optional<::Test::LogCapture> log(std::in_place);
    std::vector<ExplorerComponent*> windows = open(1);
    ExplorerComponent& window = *windows[0];
    // No bookmark file yet: an empty list, nothing reported.
    EXPECT_TRUE(ExplorerComponent::bookmarks().empty());
    for (const ::Test::LogEntry& entry : log->entries)
        EXPECT_NE(entry.level, "ERROR") << entry.text;
    log.reset();
    const std::string clips = (media_ / "clips").string();

    // No bookmark: a hint for 3000 ms and no list.
    window.showBookmarkList();
    EXPECT_FALSE(Window::ListBox::isOpen());
    EXPECT_TRUE(Window::ToolTips::isShown());
    EXPECT_EQ(Window::ToolTips::displayTime(), 3000);
    EXPECT_EQ(Window::ToolTips::text(), "ブックマークを追加すると表示されます");

    const std::string folder = media_.string();
    window.folderView->browseFolder(folder);
    ExplorerComponent::bookmarks() = {{"name10", clips}, {"name9", folder}, {"Alpha", "/y"}};
    window.showBookmarkList();
    ASSERT_TRUE(Window::ListBox::isOpen());
    EXPECT_EQ(Window::ListBox::count(), 3);
    // The entry of the folder shown is selected.
    EXPECT_EQ(Window::ListBox::selection(), 1);
    EXPECT_EQ(ExplorerComponent::bookmarks(),
              (std::vector<Bookmark>{{"Alpha", "/y"}, {"name9", folder}, {"name10", clips}}));
    // Choosing an entry browses there.
    Window::ListBox::moveSelection(1);
    EXPECT_EQ(window.folderPath(), clips);
    EXPECT_EQ(window.getWindowTitle(), "name10");
    Window::ListBox::close();

    tools_.reset();
    EXPECT_EQ(readAll(appData() / "explorer.ini"),
              "[bookmark.0]\r\nname=Alpha\r\npath=/y\r\n[bookmark.1]\r\nname=name9\r\npath=" + folder +
                  "\r\n[bookmark.2]\r\nname=name10\r\npath=" + clips + "\r\n");
}

TEST_F(ExplorerWindowTest, TheHeaderNavigatesAndTheMenuOpensTheDataFolders) {
    std::vector<ExplorerComponent*> windows = open(1);
    ExplorerComponent& window = *windows[0];
    ASSERT_TRUE(window.folderView->created);
    const std::string clips = (media_ / "clips").string();

    // Typed address and Enter; control characters are not taken.
    window.address->setFocus(true);
    window.address->text.clear();
    window.address->insertText(System::String::utf8ToWide(clips));
    window.address->procChar(U'\x01');
    EXPECT_EQ(window.address->text, System::String::utf8ToWide(clips));
    ASSERT_TRUE(window.address->keyHook);
    EXPECT_TRUE(window.address->keyHook(13));
    EXPECT_EQ(window.folderPath(), clips);
    EXPECT_FALSE(window.address->keyHook('A'));

    // Parent, back, forward.
    window.parentButton->clickCallback(*window.parentButton);
    EXPECT_EQ(window.folderPath(), media_.string());
    window.backButton->clickCallback(*window.backButton);
    EXPECT_EQ(window.folderPath(), clips);
    window.forwardButton->clickCallback(*window.forwardButton);
    EXPECT_EQ(window.folderPath(), media_.string());
    EXPECT_FALSE(window.folderView->goForward());

    // An address that cannot be browsed shows the desktop.
    window.folderView->browseFolder((media_ / "missing").string());
    EXPECT_EQ(window.folderPath(), Control::ExplorerControl::desktopFolder());

    choose(window, "スクリプトフォルダ", "アプリケーションデータ");
    EXPECT_EQ(window.folderPath(), System::FileName("%Script%").str());
    choose(window, "アプリケーションデータフォルダ", "アプリケーションデータ");
    EXPECT_EQ(window.folderPath(), appData().string());
}

// A hand-written file with bad sections among good ones: every good bookmark is read, each bad section
// is named in a warning with the file, and the save writes the bad sections' text back after the
// bookmarks, so that reading and saving again changes nothing.
TEST(ExplorerBookmarkFileTest, BadSectionsAreReportedAndKeptAndTheLaterBookmarksSurvive) {
    const fs::path folder = fs::path(::testing::TempDir()) / "explorer-bookmarks";
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string file = (folder / "explorer.ini").string();
    std::ofstream(file, std::ios::binary) << "[bookmark.0]\r\nname=zero\r\npath=/a\r\n"
                                             "[bookmark.1]\r\nname=one\r\n"
                                             "[bookmark.2]\r\nname=two\r\npath=/b\r\n"
                                             "[bookmark.3\r\nname=three\r\npath=/c\r\n"
                                             "[bookmark.5]\r\n;seen]\r\nname=five\r\npath=/e\r\n"
                                             "[notes]\r\nsee=me\r\n"
                                             "[bookmark.6]\r\nname=six\r\nname=again\r\npath=/f\r\n"
                                             "[bookmark.9]\r\nname=nine\r\npath=/i\r\n"
                                             "[bookmark.9]\r\nname=nine too\r\npath=/j\r\n"
                                             "[bookmark.7]\r\nname=seven\r\npath=/g";
    std::optional<::Test::LogCapture> log(std::in_place);
    ExplorerComponent::loadBookmark(file);
    EXPECT_EQ(ExplorerComponent::bookmarks(),
              (std::vector<Bookmark>{{"zero", "/a"}, {"two", "/b"}, {"five", "/e"}}));
    std::vector<std::string> named;
    for (const ::Test::LogEntry& entry : log->entries)
        if (entry.level == "WARN" && entry.place == "Component::ExplorerComponent::loadBookmark" &&
            entry.text.find("file=" + file + " ") != std::string::npos)
            named.push_back(entry.text.substr(entry.text.find("section=") + 8));
    EXPECT_EQ(named, (std::vector<std::string>{"bookmark.1", "[bookmark.3", "notes", "bookmark.6",
                                               "bookmark.9", "bookmark.9", "bookmark.7"}));
    log.reset();

    // The bookmarks first, the user's new one with them; then the kept text, a kept bookmark section
    // under the next number (sections that shared a header share it), and the cut last line stays cut.
    ExplorerComponent::bookmarks().push_back({"added", "/n"});
    const std::string saved = "[bookmark.0]\r\nname=zero\r\npath=/a\r\n"
                              "[bookmark.1]\r\nname=two\r\npath=/b\r\n"
                              "[bookmark.2]\r\nname=five\r\npath=/e\r\n"
                              "[bookmark.3]\r\nname=added\r\npath=/n\r\n"
                              "[bookmark.4]\r\nname=one\r\n"
                              "[bookmark.3\r\nname=three\r\npath=/c\r\n"
                              "[notes]\r\nsee=me\r\n"
                              "[bookmark.5]\r\nname=six\r\nname=again\r\npath=/f\r\n"
                              "[bookmark.6]\r\nname=nine\r\npath=/i\r\n"
                              "[bookmark.6]\r\nname=nine too\r\npath=/j\r\n"
                              "[bookmark.7]\r\nname=seven\r\npath=/g";
    ExplorerComponent::saveBookmark(file);
    EXPECT_EQ(readAll(file), saved);
    ExplorerComponent::loadBookmark(file);
    EXPECT_EQ(ExplorerComponent::bookmarks(),
              (std::vector<Bookmark>{{"zero", "/a"}, {"two", "/b"}, {"five", "/e"}, {"added", "/n"}}));
    ExplorerComponent::saveBookmark(file);
    EXPECT_EQ(readAll(file), saved);

    // A file that is there but cannot be read is not replaced by the next save.
    const std::string pipe = (folder / "pipe.ini").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    log.emplace();
    ExplorerComponent::loadBookmark(pipe);
    EXPECT_TRUE(ExplorerComponent::bookmarks().empty());
    ExplorerComponent::bookmarks().push_back({"added", "/n"});
    ExplorerComponent::saveBookmark(pipe);
    EXPECT_TRUE(fs::is_fifo(pipe));
    int warnings = 0;
    for (const ::Test::LogEntry& entry : log->entries)
        warnings += entry.level == "WARN" && entry.place.starts_with("Component::ExplorerComponent::") &&
                    entry.text.find("file=" + pipe) != std::string::npos;
    EXPECT_EQ(warnings, 2);
    log.reset();
    // Leaves the shared list and its kept text as a first start has them.
    ExplorerComponent::loadBookmark((folder / "missing.ini").string());
}

TEST(ExplorerNamesTest, TabTitlesAndSuggestedNamesTakeTheLastPartOfThePath) {
    EXPECT_EQ(ExplorerComponent::lastPart("/"), "/");
    EXPECT_EQ(ExplorerComponent::lastPart("/work/clips"), "clips");
    EXPECT_EQ(ExplorerComponent::lastPart("/work/clips/"), "/work/clips/");
    EXPECT_EQ(ExplorerComponent::lastPart("clips"), "clips");
    EXPECT_EQ(ExplorerComponent::defaultBookmarkName("/a/b.c.d"), "b.c");
    EXPECT_EQ(ExplorerComponent::defaultBookmarkName("/a/clips"), "clips");
}

} // namespace
