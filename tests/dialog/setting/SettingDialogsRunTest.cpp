// The Setting menu's dialogs run for real over the main window on SDL's offscreen driver, with the real
// edit, cache, logger and translation services: refused values keep a dialog open and change nothing,
// OK applies what it stores at once.

#include "tests/component/EditStackKit.h"
#include "tests/window/MainWindowKit.h"
#include "tests/window/ModalStepKit.h"

#include "core/log/Logger.h"
#include "core/text/TranslateService.h"
#include "dialog/frame/DialogItems.h"
#include "dialog/setting/SettingDialogs.h"
#include "edit/EditService.h"
#include "media/cache/CacheService.h"
#include "media/gpu/Direct3DService.h"
#include "media/image/YuvTable.h"
#include "window/ToolTips.h"
#include "window/control/ListBox.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Runs each dialog modally and then compares the live services with what was typed. A test puts
// the services into a known state, builds a dialog and passes an edit to refusedOk, which queues
// that edit and an OK as steps before show() blocks. The steps reach the running dialog through
// its rows by index, so the numbers in the tests follow each dialog's row order. After show()
// returns, its result tells OK from Escape, and the expectations read the settings, the logger,
// the caches, the device or the files on disk.
class SettingDialogsRunTest : public Test::MainWindowKit {
protected:
    // When the window setup fails, stack_ stays empty; TearDown can still run, because resetting
    // an empty optional does nothing.
    void SetUp() override {
        if (!setUpWindowWithRouter())
            return;
        stack_.emplace();
    }
    // Undoes SetUp in reverse: the edit stack goes first, while the window it was built over still
    // exists, and the base class takes the window down last.
    void TearDown() override {
        stack_.reset();
        Window::ListBox::destroy();
        Window::ToolTips::destroy();
        MainWindowKit::TearDown();
    }

    // Runs `show` with `edit` applied to the running dialog, then OK; true when the dialog was still
    // open after the OK (a refusal), in which case Escape ends it.
    template <class D>
    bool refusedOk(D& dialog, const std::function<void(D&)>& edit, bool* shown = nullptr) {
        // Starts as false, so the answer is also right if the second step finds no dialog or never
        // gets to run.
        bool stayed = false;
        ::Test::ModalSteps::postSteps({[&](Window::WindowHandle&) {
                                           // The edit and the OK share one step, so the next step
                                           // already sees the outcome of the OK.
                                           edit(dialog);
                                           dialog.sendMessage(Window::WM_COMMAND, Dialog::kOkCommand);
                                       },
                                       [&](Window::WindowHandle& window) {
                                           // A closed dialog has no window any more, so a non-null
                                           // one means the OK was refused. Without the Escape that
                                           // follows, a refused dialog would keep show() from
                                           // returning.
                                           stayed = dialog.window() != nullptr;
                                           if (stayed)
                                               ::Test::ModalSteps::key(window, Platform::VK_ESCAPE);
                                       }});
        // Blocks until the dialog ends; both steps run inside this call, which is why they may
        // capture the locals here by reference.
        const bool result = dialog.show();
        if (shown != nullptr)
            *shown = result;
        return stayed;
    }
    // The row must exist and own a control, since neither is checked. The text goes in
    // unvalidated, so a bad value is judged only when OK arrives.
    static void setText(Dialog::DialogTemplate& dialog, std::size_t row, const std::string& text) {
        dialog.setControlText(dialog.rows[row]->control, text);
    }
    static void choose(Dialog::DialogTemplate& dialog, std::size_t row, int32_t index) {
        dialog.setSelection(dialog.rows[row]->control, index);
    }
    Edit::EditService& edit() { return *Edit::EditService::Get(); }

    // Optional so that it can be built after the window in SetUp and destroyed before it in
    // TearDown, rather than along with the fixture object.
    std::optional<::Test::EditStack> stack_;
};

// Picks the dialog class for a case; the trace prints it as a number, so a failure in "2 row 3" is
// the General dialog.
enum class Kind { Backup, Cache, General, Log };

TEST_F(SettingDialogsRunTest, IntegerRowsRefuseValuesPastTheirEnds) {
    // Must outlive the loop: every case reads the logger's maxViewLine, not just the Log ones.
    System::Singleton<System::Logger>::Holder logger;
    // The upper end of Cache row 0 depends on the machine, so the value that is one too large is
    // computed as memory + 1.
    const int32_t memory = Setting::SettingService::Get()->system.installedMemory;
    struct Case {
        Kind kind;
        std::size_t row;
        std::string text;
    };
    // The integers sit one step outside a range: Cache row 0 refuses 99 here and stores 100 in the
    // cache test, General row 3 refuses 501 and stores 500. General rows 9 to 12 check the form of
    // a number instead: ".5", "1." and "1.5f" are refused, while "0.5", "5f" and "2.25" are stored
    // by the next test.
    const std::vector<Case> cases = {
        {Kind::Backup, 2, "0"},      {Kind::Backup, 2, "1001"},   {Kind::Backup, 3, "0"},
        {Kind::Backup, 3, "101"},    {Kind::Backup, 4, "0"},      {Kind::Backup, 4, "101"},
        {Kind::Cache, 0, "99"},      {Kind::Cache, 0, std::to_string(memory + 1)},
        {Kind::Cache, 1, "9"},       {Kind::Cache, 4, "65537"},   {Kind::Cache, 5, "4"},
        {Kind::Cache, 5, "201"},     {Kind::Cache, 6, "99"},      {Kind::Cache, 6, "30001"},
        {Kind::General, 3, "4"},     {Kind::General, 3, "501"},   {Kind::General, 5, "0"},
        {Kind::General, 5, "1001"},  {Kind::General, 6, "0"},     {Kind::General, 7, "1001"},
        {Kind::General, 9, ".5"},    {Kind::General, 10, "1."},   {Kind::General, 11, "1.5f"},
        {Kind::General, 12, ""},     {Kind::Log, 3, "0"},         {Kind::Log, 3, "10001"},
        {Kind::Log, 4, "0"},         {Kind::Log, 4, "101"},       {Kind::Cache, 0, "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.kind)) + " row " + std::to_string(c.row) + ": " + c.text);
        // One setting is sampled for each of the Backup, General and Log dialogs;
        // customMoveFrameB, for example, is what General row 10 writes. Cache cases are checked by
        // the refusal alone.
        const int32_t interval = edit().settings.autoBackupInterval;
        const std::string frameB = edit().settings.customMoveFrameB;
        const int32_t lines = System::Logger::Get()->maxViewLine;
        bool shown = true;
        // Takes the common base type, so the one lambda fits all four dialogs. The calls name D
        // explicitly because it cannot be deduced from a lambda passed as a std::function.
        auto set = [&](Dialog::DialogTemplate& d) { setText(d, c.row, c.text); };
        switch (c.kind) {
        case Kind::Backup: {
            Dialog::BackupDialog dialog;
            EXPECT_TRUE(refusedOk<Dialog::BackupDialog>(dialog, set, &shown));
            break;
        }
        case Kind::Cache: {
            Dialog::CacheSizeDialog dialog;
            EXPECT_TRUE(refusedOk<Dialog::CacheSizeDialog>(dialog, set, &shown));
            break;
        }
        case Kind::General: {
            Dialog::GeneralSettingDialog dialog;
            EXPECT_TRUE(refusedOk<Dialog::GeneralSettingDialog>(dialog, set, &shown));
            break;
        }
        case Kind::Log: {
            Dialog::LogSettingDialog dialog("ログの設定");
            EXPECT_TRUE(refusedOk<Dialog::LogSettingDialog>(dialog, set, &shown));
            break;
        }
        }
        // The refused dialog was ended by Escape, so show() must report that nothing was accepted.
        EXPECT_FALSE(shown);
        EXPECT_EQ(edit().settings.autoBackupInterval, interval);
        EXPECT_EQ(edit().settings.customMoveFrameB, frameB);
        EXPECT_EQ(System::Logger::Get()->maxViewLine, lines);
    }
}

TEST_F(SettingDialogsRunTest, GeneralDialogStoresEveryValue) {
    Setting::SettingService& settings = *Setting::SettingService::Get();
    Dialog::GeneralSettingDialog dialog;
    bool shown = false;
    EXPECT_FALSE(refusedOk<Dialog::GeneralSettingDialog>(
        dialog,
        [](Dialog::GeneralSettingDialog& d) {
            // For the choice rows the index picked is the value stored: rows 0, 1 and 2 end up as
            // 0, 1 and 1.
            choose(d, 0, 0);
            choose(d, 1, 1);
            choose(d, 2, 1);
            setText(d, 3, "500");
            setText(d, 5, "1");
            setText(d, 6, "1000");
            setText(d, 7, "7");
            setText(d, 9, "0.5");
            setText(d, 10, "5f");
            // Far above the 32-bit integer limit of 2147483647, yet accepted and kept letter for
            // letter: these four rows are stored as text, not as a converted number.
            setText(d, 11, "99999999999f");
            setText(d, 12, "2.25");
        },
        &shown));
    ASSERT_TRUE(shown);
    // A reference to the live settings, so the expectations see what OK wrote. The values are
    // split between two owners: enableEnterSubmit and dragAutoScrollRatio belong to the setting
    // service, the others to the edit settings.
    const Edit::EditSettings& values = edit().settings;
    EXPECT_EQ(values.moveFrameSelectRangeMode, 0);
    EXPECT_EQ(settings.enableEnterSubmit, 1);
    EXPECT_EQ(values.altLeftClickToRightClick, 1);
    EXPECT_EQ(settings.dragAutoScrollRatio, 500);
    EXPECT_EQ(values.mediaMoveDelta, 1);
    EXPECT_EQ(values.mediaZoomDelta, 1000);
    EXPECT_EQ(values.mediaRotateDelta, 7);
    EXPECT_EQ(values.customMoveFrameA, "0.5");
    EXPECT_EQ(values.customMoveFrameB, "5f");
    EXPECT_EQ(values.customMoveFrameC, "99999999999f");
    EXPECT_EQ(values.customMoveFrameD, "2.25");
}

TEST_F(SettingDialogsRunTest, BackupDialogTrimsTheListsAndStopsTheTimerAtOnce) {
    // Five backups, oldest first by name; and three recent projects.
    const fs::path folder = System::FileName("%Backup%").str();
    fs::create_directories(folder);
    std::vector<fs::path> backups;
    for (int i = 1; i <= 5; ++i) {
        backups.push_back(folder / ("AutoBackup_2026-01-0" + std::to_string(i) + "_10-00-00-000.tvp2"));
        // The temporary stream closes at the end of the statement, so each file is complete on
        // disk before load() looks at the folder.
        std::ofstream(backups.back()) << "x";
    }
    Edit::BackupHistory& backupHistory = edit().getBackupHistory();
    backupHistory.load();
    ASSERT_EQ(backupHistory.getList().size(), 5u);
    Edit::ProjectHistory& history = edit().getProjectHistory();
    for (const char* path : {"/p/a.tvp2", "/p/b.tvp2", "/p/c.tvp2"})
        history.push(path);
    // The timer has to be running beforehand, otherwise finding it stopped after the OK would
    // prove nothing.
    edit().settings.autoBackup = 1;
    backupHistory.updateTimer();
    ASSERT_TRUE(backupHistory.isTimerRunning());

    Dialog::BackupDialog dialog;
    bool shown = false;
    refusedOk<Dialog::BackupDialog>(
        dialog,
        [](Dialog::BackupDialog& d) {
            // Row 1 at index 0 turns automatic backup off; rows 3 and 4 limit the backups to 2 and
            // the recent projects to 1.
            choose(d, 1, 0);
            setText(d, 3, "2");
            setText(d, 4, "1");
        },
        &shown);
    ASSERT_TRUE(shown);
    EXPECT_EQ(edit().settings.autoBackup, 0);
    EXPECT_EQ(edit().settings.historyFileMax, 1);
    // Of the three pushed paths the last one survives a limit of 1, so trimming drops the projects
    // pushed earliest.
    EXPECT_EQ(history.getList(), std::vector<std::string>{"/p/c.tvp2"});
    EXPECT_FALSE(backupHistory.isTimerRunning());
    ASSERT_EQ(backupHistory.getList().size(), 2u);
    // The newest two stay; the three oldest files are gone.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(fs::exists(backups[static_cast<std::size_t>(i)]), i >= 3) << i;
}

TEST_F(SettingDialogsRunTest, CacheDialogAppliesLimitsAndKeepsWhatNoServiceHolds) {
    // Declared before the dialog, so the cache service is still there when the dialog is
    // destroyed.
    System::Singleton<Cache::CacheService>::Holder caches(nullptr, Setting::SettingService::Get()->stateFile());
    Dialog::CacheSizeDialog dialog;
    bool shown = false;
    refusedOk<Dialog::CacheSizeDialog>(
        dialog,
        [](Dialog::CacheSizeDialog& d) {
            setText(d, 0, "100");
            setText(d, 1, "10");
            // Zero is a valid size for this row and is stored as 0, unlike row 0, where anything
            // below 100 is refused.
            setText(d, 4, "0");
            setText(d, 5, "5");
            setText(d, 6, "30000");
        },
        &shown);
    ASSERT_TRUE(shown);
    Cache::CacheService& service = *Cache::CacheService::Get();
    EXPECT_EQ(service.getImageCache().getCacheSize(), 100);
    EXPECT_EQ(service.getAudioCache().getCacheSize(), 10);
    // No step edits this size, so 64 shows that OK leaves an untouched value as it was.
    EXPECT_EQ(service.getWaveformCache().getCacheSize(), 64);
    EXPECT_EQ(service.getVramCache().getCacheSize(), 0);
    // No input service and no player here: their keys wait in the state file.
    const auto state = Setting::SettingService::Get()->stateFile();
    EXPECT_EQ(state->getValue("Input", "FileHandleMax").toInt(), 5);
    EXPECT_EQ(state->getValue("Player", "BufferTime").toInt(), 30000);
}

TEST_F(SettingDialogsRunTest, OutputDialogMapsColourSpacesByName) {
    // The table has to be filled before it is read; the names used below come from it.
    Media::YUVformat::InitializeColorTable();
    const auto& tables = Media::YUVformat::getRGB2YUVTable();
    ASSERT_GE(tables.size(), 2u);
    EXPECT_EQ(Dialog::colorSpaceChoice(""), 0);
    EXPECT_EQ(Dialog::colorSpaceChoice("no such space"), 0);
    // Choice 0 is reserved for "no match", so a table entry sits one place further down the list:
    // index 1 becomes choice 2.
    EXPECT_EQ(Dialog::colorSpaceChoice(tables[1].name), 2);

    Media::Direct3DService& device = *Media::Direct3DService::Get();
    // Plants a name that the table lacks, to see what the dialog shows for it and what OK makes of
    // it.
    device.outputYUVColorSpace = "no such space";
    edit().settings.outputCompleteSoundFile = "/a/done.wav";
    // Minus one is no valid choice, so a later 0 can only have been read from the running dialog.
    int32_t shownSpace = -1;
    Dialog::OutputFileSettingDialog dialog;
    bool shown = false;
    refusedOk<Dialog::OutputFileSettingDialog>(
        dialog,
        [&](Dialog::OutputFileSettingDialog& d) {
            // file, margin, space, range, static
            shownSpace = d.selection(d.rows[2]->control);
            setText(d, 0, "");
            choose(d, 3, 1);
        },
        &shown);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shownSpace, 0);
    // The test never touched the colour space row, yet the unknown name is gone: OK writes back
    // what choice 0 stands for.
    EXPECT_EQ(device.outputYUVColorSpace, "");
    EXPECT_EQ(device.outputYUVColorRange, 1);
    EXPECT_EQ(edit().settings.outputCompleteSoundFile, "");

    Dialog::OutputFileSettingDialog again;
    // The way back from choice to name: choice 2 must store the name at table index 1. The flag
    // still holds true from the first run, but refusedOk overwrites it on each call.
    refusedOk<Dialog::OutputFileSettingDialog>(
        again, [](Dialog::OutputFileSettingDialog& d) { choose(d, 2, 2); }, &shown);
    ASSERT_TRUE(shown);
    EXPECT_EQ(device.outputYUVColorSpace, tables[1].name);
}

TEST_F(SettingDialogsRunTest, LogDialogCancelKeepsAndOkCopiesTheFiveSettings) {
    System::Singleton<System::Logger>::Holder holder;
    System::Logger& logger = *System::Logger::Get();
    // Shared by the cancelled and the accepted run, so the only difference between them is how the
    // dialog ends. All five values differ from the logger's initial ones, so a setting that was
    // not copied would show up.
    auto fill = [](Dialog::LogSettingDialog& d) {
        choose(d, 0, 0);
        choose(d, 1, 3);
        choose(d, 2, 4);
        setText(d, 3, "10000");
        setText(d, 4, "1");
    };
    {
        Dialog::LogSettingDialog dialog("ログの設定");
        ::Test::ModalSteps::postSteps({[&](Window::WindowHandle& window) {
            // The fields are already changed when Escape arrives; the logger must still hold 2, 4,
            // 0, 200 and 5, so edits stay in the dialog until OK.
            fill(dialog);
            ::Test::ModalSteps::key(window, Platform::VK_ESCAPE);
        }});
        EXPECT_FALSE(dialog.show());
        EXPECT_EQ((std::vector<int>{logger.viewLogLevel, logger.fileLogLevel, logger.debuggerLogLevel,
                                    logger.maxViewLine, logger.maxFileNum}),
                  (std::vector<int>{2, 4, 0, 200, 5}));
    }
    Dialog::LogSettingDialog dialog("ログの設定");
    bool shown = false;
    refusedOk<Dialog::LogSettingDialog>(dialog, fill, &shown);
    ASSERT_TRUE(shown);
    EXPECT_EQ(dialog.title, "ログの設定");
    EXPECT_EQ((std::vector<int>{logger.viewLogLevel, logger.fileLogLevel, logger.debuggerLogLevel,
                                logger.maxViewLine, logger.maxFileNum}),
              (std::vector<int>{0, 3, 4, 10000, 1}));
}

TEST_F(SettingDialogsRunTest, LanguageDialogListsFilesAndDefaultStoresNoLanguage) {
    const fs::path folder = System::FileName("%Language%").str();
    fs::create_directories(folder);
    // The names probe how an entry is derived: "a.b.tvl2" must appear as "a", so the name ends at
    // the first dot. The last name is not valid UTF-8, and listing the folder has to cope with it.
    for (const char* name : {"English.tvl2", "a.b.tvl2", "Default.tvl2", "English.extra.tvl2", "\xff\xfe.tvl2"})
        std::ofstream(folder / name) << "[Menu]\n";
    System::Singleton<Translate::TranslateService>::Holder holder(Setting::SettingService::Get()->stateFile());
    Translate::TranslateService& translate = *Translate::TranslateService::Get();
    const std::vector<std::string> entries = translate.listLanguages();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries[0], "Default");
    // The search skips entry 0; otherwise the built-in "Default" would hide a missing entry for
    // the file of that name.
    for (const char* expected : {"English", "a", "Default"})
        EXPECT_NE(std::find(entries.begin() + 1, entries.end(), expected), entries.end()) << expected;

    // A file named "Default" is its own entry, never the no-language one.
    const auto defaultFile = std::find(entries.begin() + 1, entries.end(), "Default") - entries.begin();
    // Searched from the second entry but measured from the first, so the result is a position in
    // the whole list, as languageChoice returns it.
    const auto english = std::find(entries.begin() + 1, entries.end(), "English") - entries.begin();
    struct Case {
        std::string language;
        int32_t choice;
    };
    // The match is exact, including case: "English" finds its file, "english" falls back to 0. A
    // stored "Default" means the file, not entry 0.
    for (const Case& c : {Case{"", 0}, Case{"Default", static_cast<int32_t>(defaultFile)},
                          Case{"English", static_cast<int32_t>(english)}, Case{"english", 0}, Case{"*", 0}})
        EXPECT_EQ(Dialog::languageChoice(entries, c.language), c.choice) << c.language;
    // A language whose file is no longer listed also falls back to entry 0.
    EXPECT_EQ(Dialog::languageChoice({"Default"}, "English"), 0);

    // Set before the dialog is built, so that the row can open on the current language; the step
    // reads that selection before changing it.
    translate.setLanguage("English");
    Dialog::LanguageDialog dialog;
    bool shown = false;
    int32_t initial = -1;
    refusedOk<Dialog::LanguageDialog>(
        dialog,
        [&](Dialog::LanguageDialog& d) {
            initial = d.selection(d.rows[0]->control);
            choose(d, 0, 0);
        },
        &shown);
    ASSERT_TRUE(shown);
    EXPECT_EQ(initial, english);
    EXPECT_EQ(translate.language(), "");
}

} // namespace
