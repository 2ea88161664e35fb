// The explorer control on the main window (SDL's offscreen driver), over temporary folders: when its
// view comes and goes, the Desktop fallback, the stored view settings, sorting, navigation by mouse and
// keys, and files dragged onto the program's own drop targets.

#include "MainWindowKit.h"

#include "core/file/IniFile.h"
#include "tests/core/LogCapture.h"
#include "window/WindowMessage.h"
#include "window/control/ExplorerControl.h"
#include "window/dock/DockPlaceholder.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Control::ExplorerControl;
using Platform::InputEventType;
using Window::Rect;

// Names the settings section in three places: the ini entries a test stores, the explorer built
// from them, and the docking placeholder looked up at the end. They must agree, or the control
// would read and write a different section from the one the tests check.
constexpr const char* kSection = "Window.explorer:1";
const std::string kName = ExplorerControl::kNameColumn;
const std::string kSize = ExplorerControl::kSizeColumn;
const std::string kDate = ExplorerControl::kDateColumn;

// A drop target that records what reaches it.
class DropSink : public Window::WindowControlRenderTarget {
public:
    DropSink(Window::ControlContainer& container, int32_t x, int32_t y, int32_t w, int32_t h)
        : WindowControlRenderTarget(container, x, y, w, h) {
        takesDrops = true;
    }
    void procPaint() override {}
    bool procDragOver(int32_t, int32_t, Window::DropRecord& record) override {
        calls.push_back("over " + join(record));
        return true;
    }
    bool procDrop(int32_t, int32_t, Window::DropRecord& record) override {
        calls.push_back("drop " + join(record));
        return true;
    }
    void procDragLeave() override { calls.push_back("leave"); }

    // Puts "|" between file names, so two files a and b give "a|b" and a single file gives its
    // bare path. A drag that carried an extra file would therefore fail the comparison.
    static std::string join(const Window::DropRecord& record) {
        std::string text;
        for (const std::string& file : record.files)
            text += (text.empty() ? "" : "|") + file;
        return text;
    }
    std::vector<std::string> calls;
};

// Runs one explorer control against a real window, a temporary folder tree and an in-memory
// settings file. A test stores settings, calls `make()` to build and lay out the control, then
// drives it with pointer and key events or direct calls. The control writes its settings back when
// it is destroyed, so tests reset `explorer_` before they read them with `stored()`.
class ExplorerTest : public Test::MainWindowKit {
protected:
    void SetUp() override {
        MainWindowKit::SetUp();
        // The base set-up may skip the test. Nothing below may run then, and `TearDown` copes
        // because resetting an empty optional does nothing.
        if (IsSkipped())
            return;
        folder_ = appData() / "media";
        home_ = appData() / "home";
        fs::create_directories(folder_);
        fs::create_directories(home_ / "Desktop");
        fs::create_directories(home_ / ".config");
        // The Desktop fallback is looked up through this file. One test deletes it to get the
        // fallback to the home folder instead.
        std::ofstream(home_ / ".config" / "user-dirs.dirs")
            << "# made by the test\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n";
        std::ofstream(home_ / "Desktop" / "on-desktop.txt") << "x";
        // Points the home folder into the temporary tree, so the fallback never depends on the
        // desktop of the account running the tests. With XDG_CONFIG_HOME unset, the configuration
        // folder is $HOME/.config, where the file above was written.
        setenv("HOME", home_.c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
        startWindowWithRouter();
        // The container is given the address of `area_`, so the rectangle has to stay alive and in
        // place as long as the container does.
        container_.emplace(&hwnd(), 200, &area_, &area_);
        state_ = std::make_shared<System::IniFile>();
    }
    void TearDown() override {
        // The controls were built on the container and the container on the window, so they go in
        // the reverse order, before the base class takes the window down.
        sink_.reset();
        explorer_.reset();
        container_.reset();
        MainWindowKit::TearDown();
    }

    // Settings have to be stored before the explorer is first laid out, because that is when the
    // stored folder and columns take effect.
    void store(std::string_view key, std::string_view value) { state_->getValue(kSection, key).text = value; }
    std::string stored(std::string_view key) { return state_->findSection(kSection).findValue(key).text; }

    // An explorer over (10, 10)-(610, 410); shown unless said otherwise.
    ExplorerControl& make(bool shown = true) {
        explorer_.emplace(*container_, 10, 10, 600, 400, kSection, state_);
        // Visibility is set before the first layout, since that layout creates the view. A control
        // hidden at this point gets no view at all.
        explorer_->visible = shown;
        container_->updateLayout();
        return *explorer_;
    }
    // Writes `size` bytes and then sets the modification time `ageSeconds` into the past, so a
    // larger age means an older file. The stream is a temporary that closes at the end of its
    // statement; setting the time before the write had finished would let the write overwrite it.
    void file(const std::string& name, std::size_t size, int ageSeconds = 0) {
        std::ofstream(folder_ / name) << std::string(size, 'x');
        fs::last_write_time(folder_ / name,
                            fs::file_time_type::clock::now() - std::chrono::seconds(ageSeconds));
    }
    // Lists the entries in the order the view holds them, which is what the sorting tests compare.
    // The view must exist, as `browser` is dereferenced without a check.
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const ExplorerControl::Entry& entry : explorer_->browser->entries)
            out.push_back(entry.name);
        return out;
    }
    // A pointer event at a point of the explorer, at an explicit time.
    void pointer(InputEventType type, int32_t x, int32_t y, uint32_t time) {
        // Only the distance between the times passed in matters to the tests: presses 100 apart
        // form a double click, while separate gestures are placed thousands apart. The subtraction
        // is unsigned, so `time` must be at least 700.
        eventTime_ = time - 700;
        // Points are relative to the explorer and may lie outside it. With the explorer at x 10, a
        // point at 680 is 690 in the window, which is how a drag reaches a control beside it.
        pointerEvent(hwnd(), type, x + explorer_->fullRect.x, y + explorer_->fullRect.y);
    }
    // The middle of entry row `index`.
    int32_t rowY(int32_t index) { return explorer_->headerHeight() + index * explorer_->rowHeight() + 4; }

    fs::path folder_;
    fs::path home_;
    // Wide enough for the explorer, which ends at x 610, and for a drop target from 650 to 750
    // beside it.
    Rect area_{0, 0, 800, 500};
    // Shared with the explorer, so the settings can still be read after the control has been
    // destroyed.
    std::shared_ptr<System::IniFile> state_;
    std::optional<Window::ControlContainer> container_;
    std::optional<ExplorerControl> explorer_;
    std::optional<DropSink> sink_;
};

// The stored values differ from the defaults so that any write-back would show. Had the view been
// created, the width list "120,0" would come back as "120,240", because a width of 0 takes the
// column's default.
TEST_F(ExplorerTest, NeverShownKeepsItsSettingsWhole) {
    const std::pair<const char*, std::string> values[] = {
        {"FolderPath", folder_.string()},
        {"FolderViewMode", "1"},
        {"FolderIconSize", "96"},
        {"SortColumn", kSize},
        {"SortDirection", "-1"},
        {"ColumnNum", "2"},
        {"ColumnList", kDate + "," + kName},
        {"ColumnWidth", "120,0"},
    };
    for (const auto& [key, value] : values)
        store(key, value);
    make(false);
    EXPECT_FALSE(explorer_->created);
    EXPECT_EQ(explorer_->browser, nullptr);
    explorer_.reset();
    for (const auto& [key, value] : values)
        EXPECT_EQ(stored(key), value) << key;
}

TEST_F(ExplorerTest, HidingEmptiesTheRectangleAndShowingKeepsTheView) {
    store("FolderPath", folder_.string());
    ExplorerControl& explorer = make();
    ASSERT_TRUE(explorer.created);
    // Kept as a plain pointer to compare later: showing the control again must reuse this view,
    // not build a second one that would lose its state.
    const ExplorerControl::FolderView* view = explorer.browser.get();
    EXPECT_EQ(view->rect.width, 600);
    EXPECT_EQ(view->rect.height, 400);
    EXPECT_GT(explorer.paintCount, 0);

    explorer.visible = false;
    // Changing `visible` alone does not touch the view; the call to `procMove` carries the change
    // over to its rectangle.
    explorer.procMove();
    EXPECT_EQ(view->rect.width, 0);
    EXPECT_EQ(view->rect.height, 0);
    EXPECT_EQ(view->rect.x, 0);
    const int32_t paints = explorer.paintCount;
    explorer.procPaint();
    EXPECT_EQ(explorer.paintCount, paints); // a hidden view draws nothing

    explorer.visible = true;
    explorer.procMove();
    EXPECT_EQ(explorer.browser.get(), view);
    EXPECT_EQ(view->rect.x, explorer.fullRect.x);
    EXPECT_EQ(view->rect.width, 600);
}

TEST_F(ExplorerTest, AFolderThatCannotBeShownFallsBackToTheDesktop) {
    const struct {
        const char* what;
        bool desktopFolder;
        std::string stored;
        fs::path expected;
    } cases[] = {
        {"missing folder", true, (folder_ / "gone").string(), home_ / "Desktop"},
        {"a file", true, (home_ / "Desktop" / "on-desktop.txt").string(), home_ / "Desktop"},
        {"empty", true, "", home_ / "Desktop"},
        {"no desktop folder", false, (folder_ / "gone").string(), home_},
    };
    // The case without a desktop folder has to stay last, because it deletes the configuration
    // file and nothing writes it back.
    for (const auto& c : cases) {
        if (!c.desktopFolder)
            fs::remove(home_ / ".config" / "user-dirs.dirs");
        store("FolderPath", c.stored);
        std::vector<std::string> navigated;
        explorer_.emplace(*container_, 10, 10, 600, 400, kSection, state_);
        // Set between construction and the first layout, because that layout does the first
        // navigation and a later callback would miss it. The lambda refers to a vector local to
        // this round, so the explorer is reset before the round ends.
        explorer_->navigated = [&](ExplorerControl& control) { navigated.push_back(control.folderPath); };
        container_->updateLayout();
        EXPECT_EQ(explorer_->folderPath, c.expected.string()) << c.what;
        // Exactly one call is expected, with the folder finally shown. The attempt at the stored
        // path must not be reported.
        EXPECT_EQ(navigated, std::vector<std::string>{c.expected.string()}) << c.what;
        explorer_.reset();
        EXPECT_EQ(stored("FolderPath"), c.expected.string()) << c.what;
    }
}

TEST_F(ExplorerTest, StoredColumnsApplyOrFallBackToTheDefaults) {
    // Stored columns are taken as a whole or not at all. Two widths for three keys, one unknown
    // key or a width such as "2x" discards the entire set, including its valid parts, and gives
    // name, size and date at 240, 90 and 140. A width of 0 is the exception: only that column
    // takes its default, so "0,300,0" for size, name and date becomes 90, 300 and 140.
    const struct {
        const char* what;
        const char* num;
        std::string list;
        const char* widths;
        std::vector<std::string> columns;
        std::vector<int32_t> shownWidths;
    } cases[] = {
        {"three keys, two widths",
         "3",
         kSize + "," + kName + "," + kDate,
         "50,60",
         {kName, kSize, kDate},
         {240, 90, 140}},
        {"a width of 0 keeps the default",
         "3",
         kSize + "," + kName + "," + kDate,
         "0,300,0",
         {kSize, kName, kDate},
         {90, 300, 140}},
        {"two columns", "2", kDate + "," + kName, "100,200", {kDate, kName}, {100, 200}},
        {"an unknown key",
         "2",
         kDate + ",{00000000-0000-0000-0000-000000000000} 1",
         "100,200",
         {kName, kSize, kDate},
         {240, 90, 140}},
        {"a width that is no number",
         "2",
         kDate + "," + kName,
         "100,2x",
         {kName, kSize, kDate},
         {240, 90, 140}},
        {"no columns stored", "0", "", "", {kName, kSize, kDate}, {240, 90, 140}},
    };
    for (const auto& c : cases) {
        store("FolderPath", folder_.string());
        store("ColumnNum", c.num);
        store("ColumnList", c.list);
        store("ColumnWidth", c.widths);
        ExplorerControl& explorer = make();
        EXPECT_EQ(explorer.browser->columns, c.columns) << c.what;
        std::vector<int32_t> widths;
        for (const std::string& key : explorer.browser->columns)
            widths.push_back(explorer.browser->columnWidth(key));
        EXPECT_EQ(widths, c.shownWidths) << c.what;
        explorer_.reset();
        // Stored back as shown.
        std::string list, widthText;
        // Builds the expected text from what was shown, not from what was stored. The widths
        // "0,300,0" are therefore expected back as "90,300,140", and a rejected set is replaced in
        // the settings by the defaults.
        for (std::size_t i = 0; i < c.columns.size(); ++i) {
            if (i > 0) {
                list += ',';
                widthText += ',';
            }
            list += c.columns[i];
            widthText += std::to_string(c.shownWidths[i]);
        }
        EXPECT_EQ(stored("ColumnNum"), std::to_string(c.columns.size())) << c.what;
        EXPECT_EQ(stored("ColumnList"), list) << c.what;
        EXPECT_EQ(stored("ColumnWidth"), widthText) << c.what;
    }
}

TEST_F(ExplorerTest, ViewChoicesAreStoredWithTheFirstSortColumnOnly) {
    store("FolderPath", folder_.string());
    store("FolderViewMode", "6");
    store("FolderIconSize", "32");
    ExplorerControl& explorer = make();
    EXPECT_EQ(explorer.browser->viewMode, 6);
    EXPECT_EQ(explorer.browser->iconSize, 32);
    // Two sort columns with opposite directions, so that storing the wrong one would show in both
    // the key and the direction.
    explorer.browser->sortColumns = {{kSize, -1}, {kName, 1}};
    explorer.browser->viewMode = 3;
    explorer_.reset();
    EXPECT_EQ(stored("SortColumn"), kSize);
    EXPECT_EQ(stored("SortDirection"), "-1");
    EXPECT_EQ(stored("FolderViewMode"), "3");
    EXPECT_EQ(stored("FolderIconSize"), "32");

    // No sort column: an empty key, the direction kept.
    make().browser->sortColumns.clear();
    explorer_.reset();
    EXPECT_EQ(stored("SortColumn"), "");
    EXPECT_EQ(stored("SortDirection"), "-1");
}

TEST_F(ExplorerTest, DraggingAHeaderEdgeSizesTheColumn) {
    file("a.txt", 1);
    store("FolderPath", folder_.string());
    ExplorerControl& explorer = make();
    const auto sortKeys = [&] {
        std::vector<std::string> keys;
        for (const auto& column : explorer.browser->sortColumns)
            keys.push_back(column.key);
        return keys;
    };
    // Remembered because a click on a header sorts by that column, and this drag also begins and
    // ends on the header.
    const std::vector<std::string> sortedBy = sortKeys();
    // The name column is 240 wide, so x 239 is the last pixel before its right edge. Moving the
    // pointer to 299 adds 60 and gives 300; the change in y has no effect.
    pointer(InputEventType::MouseDown, 239, 5, 10000);
    pointer(InputEventType::MouseMove, 270, 5, 10100);
    pointer(InputEventType::MouseMove, 299, 8, 10200);
    pointer(InputEventType::MouseUp, 299, 8, 10300);
    EXPECT_EQ(explorer.browser->columnWidth(kName), 300);
    EXPECT_EQ(sortKeys(), sortedBy); // the drag sorted nothing
    // Never narrower than a grip.
    pointer(InputEventType::MouseDown, 299, 5, 20000);
    // Moving from 299 to 0 would leave a width of 300 - 299 = 1, so the result of 16 comes from
    // the lower limit.
    pointer(InputEventType::MouseMove, 0, 5, 20100);
    pointer(InputEventType::MouseUp, 0, 5, 20200);
    EXPECT_EQ(explorer.browser->columnWidth(kName), 16);
    explorer_.reset();
    EXPECT_EQ(stored("ColumnWidth"), "16,90,140");
}

TEST_F(ExplorerTest, EntriesSortFoldersFirstByTheChosenColumn) {
    fs::create_directories(folder_ / "sub");
    file("b10.txt", 3000, 30);
    file("B2.txt", 10, 10);
    file("a.txt", 2000, 20);
    file(".hidden", 1);
    store("FolderPath", folder_.string());
    ExplorerControl& explorer = make();
    // Names compare without regard to case and with digits read as numbers: "B2" comes before
    // "b10" because 2 is less than 10. The file starting with a dot is not listed.
    EXPECT_EQ(names(), (std::vector<std::string>{"sub", "a.txt", "B2.txt", "b10.txt"}));

    explorer.sortByColumn(kSize);
    EXPECT_EQ(names(), (std::vector<std::string>{"sub", "B2.txt", "a.txt", "b10.txt"}));
    // Sorting by the same column again reverses the direction, but only among the files; the
    // folder stays on top.
    explorer.sortByColumn(kSize);
    EXPECT_EQ(names(), (std::vector<std::string>{"sub", "b10.txt", "a.txt", "B2.txt"}));

    // A click on the date header sorts by date, oldest first.
    int32_t dateX = 0;
    // Adds up the widths of the columns before the date, 240 + 90 = 330 by default. The click
    // lands 30 further in, clear of the edge where a press would start resizing.
    for (const std::string& key : explorer.browser->columns) {
        if (key == kDate)
            break;
        dateX += explorer.browser->columnWidth(key);
    }
    pointer(InputEventType::MouseDown, dateX + 30, 5, 10000);
    pointer(InputEventType::MouseUp, dateX + 30, 5, 10050);
    EXPECT_EQ(names(), (std::vector<std::string>{"sub", "b10.txt", "a.txt", "B2.txt"}));
    // The files are in the same order as after the descending size sort, since the largest is also
    // the oldest. The sort key is what shows that the click took effect.
    EXPECT_EQ(explorer.browser->sortColumns.front().key, kDate);
    explorer_.reset();
    EXPECT_EQ(stored("SortColumn"), kDate);
    EXPECT_EQ(stored("SortDirection"), "1");
}

TEST_F(ExplorerTest, MouseAndKeysNavigate) {
    fs::create_directories(folder_ / "inner" / "deeper");
    file("clip.txt", 5);
    store("FolderPath", folder_.string());
    ExplorerControl& explorer = make();
    ASSERT_EQ(names(), (std::vector<std::string>{"inner", "clip.txt"}));

    // A double click opens the folder.
    pointer(InputEventType::MouseDown, 40, rowY(0), 20000);
    pointer(InputEventType::MouseUp, 40, rowY(0), 20010);
    EXPECT_EQ(explorer.browser->selected, 0);
    pointer(InputEventType::MouseDown, 40, rowY(0), 20100);
    pointer(InputEventType::MouseUp, 40, rowY(0), 20110);
    EXPECT_EQ(explorer.folderPath, (folder_ / "inner").string());

    // Backspace goes back up with the folder selected; Enter opens it again.
    keyDown(0x08);
    EXPECT_EQ(explorer.folderPath, folder_.string());
    EXPECT_EQ(explorer.browser->selected, 0);
    keyDown(0x0D);
    EXPECT_EQ(explorer.folderPath, (folder_ / "inner").string());
    keyDown(0x28); // down selects the first entry
    keyDown(0x0D);
    EXPECT_EQ(explorer.folderPath, (folder_ / "inner" / "deeper").string());

    // Enter on a file and a double click on one stay.
    keyDown(0x08);
    keyDown(0x08);
    // The two Backspace presses lead from "deeper" through "inner" to the starting folder, where
    // the file is the last of two entries, at row 1.
    keyDown(0x23); // End: the file
    keyDown(0x0D);
    EXPECT_EQ(explorer.folderPath, folder_.string());
    pointer(InputEventType::MouseDown, 40, rowY(1), 30000);
    pointer(InputEventType::MouseUp, 40, rowY(1), 30010);
    pointer(InputEventType::MouseDown, 40, rowY(1), 30100);
    pointer(InputEventType::MouseUp, 40, rowY(1), 30110);
    EXPECT_EQ(explorer.folderPath, folder_.string());
    EXPECT_EQ(explorer.browseFolder((folder_ / "inner").string()), true);
    EXPECT_EQ(explorer.folderPath, (folder_ / "inner").string());
}

TEST_F(ExplorerTest, FailedViewReadsAreLoggedNotThrown) {
    fs::create_directories(folder_ / "inner");
    store("FolderPath", folder_.string());
    store("ColumnList", "kept");
    ExplorerControl& explorer = make();
    // A key too long for its text buffer makes every read of the view fail.
    explorer.browser->sortColumns = {{std::string(120, 'k'), 1}};
    {
        ::Test::LogCapture log;
        // Entry 0 is "inner", the folder's only entry. Opening it makes the navigation listener
        // read the view, which gives the first expected error.
        EXPECT_TRUE(explorer.openEntry(0)); // the navigation goes on
        EXPECT_EQ(explorer.folderPath, (folder_ / "inner").string());
        // Set again so that the read in the destructor fails too, whatever the navigation left in
        // the sort columns. The reset has to happen while `log` is alive, or its error would not
        // be captured.
        explorer.browser->sortColumns = {{std::string(120, 'k'), 1}};
        explorer_.reset();
        int errors = 0;
        for (const ::Test::LogEntry& entry : log.entries)
            if (entry.level == System::LogLevel::Error.name &&
                entry.text.find("PSStringFromPropertyKey") != std::string::npos &&
                (entry.place == "Control::ExplorerControl::Listener::onNavigationPending" ||
                 entry.place == "Control::ExplorerControl::~ExplorerControl"))
                ++errors;
        EXPECT_EQ(errors, 2);
    }
    // The folder reached is stored; the failing reads changed nothing else.
    EXPECT_EQ(stored("FolderPath"), (folder_ / "inner").string());
    // "kept" is no valid column list, so a successful write would have replaced it with real
    // column keys.
    EXPECT_EQ(stored("ColumnList"), "kept");
}

TEST_F(ExplorerTest, DraggedFilesReachTheProgramsDropTargets) {
    file("take me.txt", 5);
    file("写真.png", 5);
    store("FolderPath", folder_.string());
    ExplorerControl& explorer = make();
    // Placed to the right of the explorer, so a drag has to leave the control to reach it.
    sink_.emplace(*container_, 650, 10, 100, 100);
    container_->updateLayout();
    ASSERT_EQ(names(), (std::vector<std::string>{"take me.txt", "写真.png"}));

    for (int row = 0; row < 2; ++row) {
        sink_->calls.clear();
        // The names contain a space and non-ASCII characters, and the sink must receive the full
        // path unchanged in both cases.
        const std::string path = (folder_ / names()[static_cast<std::size_t>(row)]).string();
        const uint32_t t = 40000 + static_cast<uint32_t>(row) * 10000;
        pointer(InputEventType::MouseDown, 40, rowY(row), t);
        pointer(InputEventType::MouseMove, 300, rowY(row), t + 100); // over the list: no target
        pointer(InputEventType::MouseMove, 680, 50, t + 200);        // over the sink
        pointer(InputEventType::MouseMove, 300, rowY(row), t + 300); // off again
        pointer(InputEventType::MouseMove, 690, 60, t + 400);
        pointer(InputEventType::MouseUp, 690, 60, t + 500);
        // Coming back after leaving counts as a new entry, hence the second "over". A "leave" also
        // follows the drop, so a target may clean up there however the drag ended.
        EXPECT_EQ(sink_->calls, (std::vector<std::string>{"over " + path, "leave", "over " + path,
                                                          "drop " + path, "leave"}));
    }

    // A folder is not dragged; the list stays where it was.
    fs::create_directories(folder_ / "box");
    // Browsing to the same folder again reads the new subfolder into the list. Folders sort first,
    // so "box" takes row 0, where the press below lands.
    explorer.browseFolder(folder_.string());
    sink_->calls.clear();
    pointer(InputEventType::MouseDown, 40, rowY(0), 70000);
    pointer(InputEventType::MouseMove, 680, 50, 70100);
    pointer(InputEventType::MouseUp, 680, 50, 70200);
    EXPECT_TRUE(sink_->calls.empty());
    EXPECT_EQ(explorer.folderPath, folder_.string());
}

// The placeholder explorer of the docking layout shows the folder of its section and keeps its view.
class PlaceholderExplorerTest : public ExplorerTest {
protected:
    // Supplies the program's saved state with the explorer's section already filled in. The path
    // is built from `appData()` because `folder_` is assigned only during `SetUp`, so this text
    // does not depend on when it is requested.
    std::string stateFile() const override {
        return "[Window.explorer:1]\nFolderPath=" + (appData() / "media").string() + "\nSortColumn=" + kSize +
               "\nSortDirection=-1\n";
    }
};

TEST_F(PlaceholderExplorerTest, BrowsesItsFolderAndRemembersItsView) {
    // The files must exist before the placeholders are created, so that the first listing of the
    // folder includes them.
    file("small.txt", 1);
    file("large.txt", 5000);
    std::optional<Window::DockPlaceholders> tools(std::in_place, 1);
    service().updateWindowLayout();
    pumpAll();
    Window::DockPlaceholder* window = tools->find(kSection);
    ASSERT_NE(window, nullptr);
    ASSERT_NE(window->explorer, nullptr);
    ExplorerControl& explorer = *window->explorer;
    ASSERT_TRUE(explorer.created);
    EXPECT_EQ(explorer.folderPath, folder_.string());
    std::vector<std::string> shown;
    for (const ExplorerControl::Entry& entry : explorer.browser->entries)
        shown.push_back(entry.name);
    EXPECT_EQ(shown, (std::vector<std::string>{"large.txt", "small.txt"}));
    EXPECT_EQ(explorer.browser->rect.width, window->clientRect.width);

    explorer.sortByColumn(kName);
    // Destroying the placeholders makes their explorer write its settings; `window` and `explorer`
    // must not be used after this.
    tools.reset();
    // This explorer works on the state of the running program, so the result is read from the
    // setting service and not from the fixture's `state_`. The sort column started as size, so
    // finding name there shows that the change was saved.
    const System::IniFile& state = *Setting::SettingService::Get()->stateFile();
    EXPECT_EQ(state.findSection(kSection).findValue("SortColumn").text, kName);
    EXPECT_EQ(state.findSection(kSection).findValue("FolderPath").text, folder_.string());
}

} // namespace
