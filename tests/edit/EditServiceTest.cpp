// The edit service's project lifecycle, recent projects, backups and start-up, with the real services
// in a data folder of the test's own and the window layer's dialogs scripted.

#include "edit/EditService.h"
#include "EditEffects.h"
#include "core/app/Application.h"
#include "core/thread/MainThread.h"
#include "edit/undo/UndoService.h"
#include "tests/core/LogCapture.h"
#include "tests/core/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Edit::EditService;
using Edit::SaveAnswer;

// What the scripted dialogs answer and what they were asked.
struct Script {
    std::optional<Edit::SceneSettings> sceneDialog; // none: Cancel
    std::optional<std::string> saveFile;            // none: Cancel
    SaveAnswer saveAnswer = SaveAnswer::Cancel;
    bool restoreAnswer = true;
    int saveAsked = 0;
    int restoreAsked = 0;
    std::vector<std::string> pickerStarts;
    std::vector<std::string> titles;
};

class EditServiceTest : public ::Test::EditRegistry {
protected:
    void SetUp() override {
        EditRegistry::SetUp();
        if (IsSkipped())
            return;
        loop.emplace();
        events.emplace();
        undoHolder.emplace(std::make_shared<System::IniFile>());
        startEdit();
    }
    void TearDown() override {
        Edit::Project::sceneWrittenHook = nullptr;
        System::Application::restartFlag = 0;
        System::Application::setArguments(0, nullptr);
        listener.reset();
        editHolder.reset();
        undoHolder.reset();
        events.reset();
        loop.reset();
        EditRegistry::TearDown();
    }

    // A new edit service with the scripted dialogs and a counter of current-scene events.
    void startEdit() {
        editHolder.reset();
        editHolder.emplace();
        script = Script();
        Edit::EditPrompts& prompts = edit().prompts;
        prompts.sceneDialog = [this](const std::string& title, Edit::SceneSettings& values) {
            script.titles.push_back(title);
            if (!script.sceneDialog)
                return false;
            values = *script.sceneDialog;
            return true;
        };
        prompts.selectSaveFile = [this](const std::string& path, const System::FileFilter&) {
            script.pickerStarts.push_back(path);
            return script.saveFile;
        };
        prompts.askSave = [this](const std::string&) {
            ++script.saveAsked;
            return script.saveAnswer;
        };
        prompts.askRestore = [this](const std::string&) {
            ++script.restoreAsked;
            return script.restoreAnswer;
        };
        listener.emplace(sceneEvents);
    }

    // The process's command line after the program name.
    static void setArguments(const std::vector<std::string>& arguments) {
        std::vector<std::string> argv = {"tavrin2"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<char*> pointers;
        for (std::string& text : argv)
            pointers.push_back(text.data());
        System::Application::setArguments(static_cast<int>(pointers.size()), pointers.data());
    }

    EditService& edit() { return *EditService::Get(); }
    Undo::UndoService& undo() { return *Undo::UndoService::Get(); }
    std::string path() { return edit().getProject().filePath.str(); }
    std::string file(const char* name) { return appData() + "/" + name; }
    std::string backupFolder() { return appData() + "/Backup"; }

    // One committed change: the root scene's first layer is renamed.
    void renameLayer(const std::string& name) {
        Edit::EditScope scope = edit().beginEdit();
        const std::shared_ptr<Edit::Scene> scene = edit().getCurrentScene();
        scene->expandLayer(0);
        scope.openUndo()->addLayerUpdate(scene->layers[0]->properties);
        scene->layers[0]->properties->name = name;
    }
    std::string layerName() { return edit().getCurrentScene()->getLayer(0).properties->name; }

    // A project file whose scene 1 is named `marker` and whose stored path is `stored`.
    static void writeProject(const std::string& target, const std::string& marker,
                             const std::string& stored) {
        Edit::Project project;
        project.getOrCreateScene(0);
        project.getOrCreateScene(1)->name = marker;
        project.setFilePath(stored);
        project.saveProjectFile(target);
        project.clear();
    }
    std::string marker() {
        const std::shared_ptr<Edit::Scene> scene = edit().getProject().findScene(1);
        return scene ? scene->name : std::string();
    }

    std::vector<std::string> backupNames() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(backupFolder()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Counts the current-scene events.
    class SceneListener : public Event::EventInstance {
    public:
        explicit SceneListener(int& count) {
            addListener(eventService()->changeScene, [&count](int) { ++count; });
        }
    };

    std::optional<System::MainThread> loop;
    std::optional<System::Singleton<Event::EventService>::Holder> events;
    std::optional<System::Singleton<Undo::UndoService>::Holder> undoHolder;
    std::optional<System::Singleton<EditService>::Holder> editHolder;
    std::optional<SceneListener> listener;
    int sceneEvents = 0;
    Script script;
};

TEST_F(EditServiceTest, NewOpenSaveSaveAsAndClose) {
    renameLayer("old");
    ASSERT_TRUE(undo().isModified());
    const Media::Color::RGBA black{0, 0, 0, 0};

    // New: Cancel changes nothing; OK replaces the project by one empty root scene of the chosen values.
    EXPECT_FALSE(edit().createProject(640, 480, 30, 1, 44100, black));
    EXPECT_EQ(layerName(), "old");
    script.sceneDialog = Edit::SceneSettings{800, 600, 24, 1, 48000, {0.5f, 0.5f, 0.5f, 1}};
    ASSERT_TRUE(edit().createProject(640, 480, 30, 1, 44100, black));
    EXPECT_EQ(script.titles, (std::vector<std::string>{"プロジェクトを新規作成", "プロジェクトを新規作成"}));
    std::shared_ptr<Edit::Scene> root = edit().getCurrentScene();
    EXPECT_EQ(root->videoWidth, 800);
    EXPECT_EQ(root->audioRate, 48000);
    EXPECT_EQ(root->background.a, 1.0f);
    EXPECT_TRUE(root->undoHistory.steps.empty());
    EXPECT_EQ(layerName(), "");
    EXPECT_FALSE(undo().isModified());
    EXPECT_EQ(path(), "");

    // Save without a file name goes through the picker.
    renameLayer("saved");
    const std::string first = file("first.tvp2");
    script.saveFile = first;
    ASSERT_TRUE(edit().saveCurrentProject());
    EXPECT_EQ(script.pickerStarts, std::vector<std::string>{""});
    EXPECT_EQ(path(), first);
    EXPECT_TRUE(fs::exists(first));
    EXPECT_FALSE(undo().isModified());
    EXPECT_EQ(edit().getProjectHistory().getList(), std::vector<std::string>{first});

    // Save As to the same path: a plain save, without an edit or a scene event.
    const std::uint64_t edits = EditService::getEditCount();
    const int events = sceneEvents;
    ASSERT_TRUE(edit().saveProjectAs());
    EXPECT_EQ(EditService::getEditCount(), edits);
    EXPECT_EQ(sceneEvents, events);
    // To another path: the path changes in an edit that tells the current scene.
    const std::string second = file("second.tvp2");
    script.saveFile = second;
    ASSERT_TRUE(edit().saveProjectAs());
    EXPECT_EQ(sceneEvents, events + 1);
    EXPECT_EQ(path(), second);
    EXPECT_EQ(edit().getProjectHistory().getList(), (std::vector<std::string>{second, first}));

    // Close, then open the first file again.
    edit().clearProject();
    EXPECT_EQ(path(), "");
    EXPECT_EQ(layerName(), "");
    EXPECT_NE(edit().getCurrentScene(), root);
    ASSERT_TRUE(edit().loadProject(first, true, true, false));
    EXPECT_EQ(layerName(), "saved");
    EXPECT_EQ(path(), first);
    EXPECT_FALSE(undo().isModified());
    EXPECT_EQ(edit().getProjectHistory().getList(), (std::vector<std::string>{first, second}));
    // A missing file changes nothing.
    EXPECT_FALSE(edit().loadProject(file("missing.tvp2"), true, true, false));
    EXPECT_EQ(path(), first);
}

TEST_F(EditServiceTest, TheSaveQuestion) {
    const std::string writable = file("writable.tvp2");
    const std::string unwritable = file("no-such-folder/p.tvp2");
    struct Case {
        const char* name;
        bool modified;
        bool restartPending;
        bool installed;
        SaveAnswer answer;
        const std::string* projectPath;
        bool result;
        int asked;
        bool modifiedAfter;
    };
    const Case cases[] = {
        {"unmodified", false, false, true, SaveAnswer::Yes, &writable, true, 0, false},
        {"restart pending", true, true, true, SaveAnswer::Cancel, &writable, true, 0, true},
        {"no", true, false, true, SaveAnswer::No, &writable, true, 1, true},
        {"cancel", true, false, true, SaveAnswer::Cancel, &writable, false, 1, true},
        {"nothing installed", true, false, false, SaveAnswer::Yes, &writable, false, 0, true},
        {"yes", true, false, true, SaveAnswer::Yes, &writable, true, 1, false},
        // A failed save stops the action that asked; the project stays open and modified.
        {"yes on an unwritable file", true, false, true, SaveAnswer::Yes, &unwritable, false, 1, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        fs::remove(writable);
        edit().getProject().setFilePath(*test.projectPath);
        undo().setModified(test.modified);
        System::Application::restartFlag = test.restartPending ? 1 : 0;
        script.saveAnswer = test.answer;
        script.saveAsked = 0;
        const auto askSave = edit().prompts.askSave;
        if (!test.installed)
            edit().prompts.askSave = nullptr;
        EXPECT_EQ(edit().confirmSaveProject(), test.result);
        edit().prompts.askSave = askSave;
        EXPECT_EQ(script.saveAsked, test.asked);
        EXPECT_EQ(undo().isModified(), test.modifiedAfter);
        EXPECT_EQ(fs::exists(writable), test.name == std::string("yes"));
        EXPECT_EQ(path(), *test.projectPath);
    }
}

TEST_F(EditServiceTest, OnlyCommitsSetTheModifiedFlagAndOnlyNormalSavesClearIt) {
    EXPECT_FALSE(undo().isModified());
    {
        Edit::EditScope scope = edit().beginEdit(); // no change
    }
    EXPECT_FALSE(undo().isModified());
    renameLayer("a");
    EXPECT_TRUE(undo().isModified());
    ASSERT_TRUE(edit().saveProject(file("backup.tvp2"), true));
    EXPECT_TRUE(undo().isModified());
    EXPECT_TRUE(edit().getProjectHistory().getList().empty());
    ASSERT_TRUE(edit().saveProject(file("normal.tvp2"), false));
    EXPECT_FALSE(undo().isModified());
    undo().undo();
    EXPECT_EQ(layerName(), "");
    EXPECT_FALSE(undo().isModified());
    ASSERT_TRUE(edit().loadProject(file("normal.tvp2"), false, true, false));
    EXPECT_FALSE(undo().isModified());
}

// An unreadable file leaves an empty project without a path, so that Save cannot write an empty project
// over it, and it does not enter the recent list.
TEST_F(EditServiceTest, AFailedReadKeepsNoPathAndNoRecentEntry) {
    const std::string good = file("good.tvp2");
    writeProject(good, "good", good);
    ASSERT_TRUE(edit().loadProject(good, false, true, false));
    const std::string bad = file("bad.tvp2");
    const std::string badText = "[project]\r\nfile=x\r\n[scene.0]\r\nname=no index\r\n";
    ::Test::writeBytes(bad, badText);
    renameLayer("unsaved");
    undo().setModified(false);
    EXPECT_FALSE(edit().loadProject(bad, false, true, false));
    EXPECT_EQ(path(), "");
    EXPECT_EQ(marker(), "");
    EXPECT_EQ(edit().getProject().scenes.size(), 1u);
    EXPECT_EQ(edit().getProjectHistory().getList(), std::vector<std::string>{good});
    EXPECT_FALSE(edit().saveCurrentProject()); // the picker is cancelled
    EXPECT_EQ(::Test::readBytes(bad), badText);
}

// Damaged copies given to the edit service as from the command line. What holds no project (nor any
// object that could be read) is a failed read that keeps no path and no recent entry and says why; what
// is partly there opens with the notice; a copy in the legacy code page opens as its text.
// Neither load nor the end of the run (exit copy, recent list, settings) writes the user's file.
TEST_F(EditServiceTest, DamagedFilesNeverOpenAsEmptyProjectsAndAreNeverWritten) {
    const std::string dir = TAVRIN2_TEST_DAMAGED_DIR;
    const std::string good = file("good.tvp2");
    fs::copy_file(dir + "/good.tvp2", good);
    struct Case {
        const char* fixture;
        bool opens;
        std::size_t scenes;
        const char* told;
    };
    // Each damage spoils one object: "[5]" unreadable, object 7 cut, a NUL in object 4's frames.
    const char* kOneObjectLost = "一部のオブジェクトの読み込みに失敗しました\n読み込めなかったオブジェクト: 1";
    const Case cases[] = {
        {"broken-header.tvp2", true, 2, kOneObjectLost},
        {"truncated.tvp2", true, 1, kOneObjectLost},
        {"empty.tvp2", false, 1, "プロジェクトの読み込みに失敗しました\nファイルが空です"},
        {"utf16.tvp2", false, 1, "プロジェクトの読み込みに失敗しました\n対応していない文字コードです"},
        {"garbage.tvp2", false, 1,
         "プロジェクトの読み込みに失敗しました\nプロジェクトファイルではありません"},
        {"nul.tvp2", true, 2, kOneObjectLost},
        {"zeroed-tail.tvp2", true, 1, kOneObjectLost},
        {"cp932.tvp2", true, 2, nullptr},
        {"no-object.tvp2", false, 1,
         "プロジェクトの読み込みに失敗しました\n読み込めたオブジェクトがありません"},
    };
    const auto stamp = fs::file_time_type::clock::now() - std::chrono::hours(24);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.fixture);
        const std::string target = file(test.fixture);
        fs::copy_file(dir + "/" + test.fixture, target, fs::copy_options::overwrite_existing);
        fs::last_write_time(target, stamp);
        const std::string bytes = ::Test::readBytes(target);
        editHolder.reset();
        fs::remove(file("history.ini"));
        startEdit();
        script.saveAnswer = SaveAnswer::No;
        ASSERT_TRUE(edit().loadProject(good, false, true, false));
        renameLayer("unsaved");
        {
            ::Test::LogCapture log;
            EXPECT_EQ(edit().loadProject(target, true, true, false), test.opens);
            loop->processPending();
            EXPECT_EQ(log.errorBoxes(), test.told != nullptr ? std::vector<std::string>{test.told}
                                                             : std::vector<std::string>{});
        }
        EXPECT_EQ(script.saveAsked, 1);
        EXPECT_EQ(path(), test.opens ? target : "");
        EXPECT_EQ(edit().getProjectHistory().getList(),
                  test.opens ? (std::vector<std::string>{target, good}) : std::vector<std::string>{good});
        EXPECT_EQ(edit().getProject().scenes.size(), test.scenes);
        // The end of the run: the exit copy, then the service goes and saves its lists and settings.
        edit().settings.editResume = 1;
        Event::EventService::Get()->applicationEnd.notify();
        editHolder.reset();
        EXPECT_EQ(::Test::readBytes(target), bytes);
        EXPECT_EQ(fs::last_write_time(target), stamp);
    }
}

// A folder, even one named like a project, is told apart from a missing file; nothing changes.
TEST_F(EditServiceTest, AFolderIsNoProjectFile) {
    const std::string good = file("good.tvp2");
    writeProject(good, "good", good);
    ASSERT_TRUE(edit().loadProject(good, false, true, false));
    fs::create_directory(file("film.tvp2"));
    const std::pair<std::string, const char*> cases[] = {
        {file("film.tvp2"), "指定のファイルはフォルダです"},
        {file("missing.tvp2"), "指定のファイルが存在しません"},
    };
    for (const auto& [target, told] : cases) {
        SCOPED_TRACE(target);
        ::Test::LogCapture log;
        EXPECT_FALSE(edit().loadProject(target, true, true, false));
        EXPECT_EQ(log.errorBoxes(), std::vector<std::string>{told});
        EXPECT_EQ(path(), good);
        EXPECT_EQ(marker(), "good");
        EXPECT_EQ(edit().getProjectHistory().getList(), std::vector<std::string>{good});
    }
}

TEST_F(EditServiceTest, ABackupOpensWithItsFolderOnlyAndStaysOutOfTheRecentList) {
    const std::string backup = file("AutoBackup_2020-01-01_00-00-00-000.tvp2");
    writeProject(backup, "kept", "/projects/film/cut.tvp2");
    ASSERT_TRUE(edit().loadProject(backup, true, true, true));
    EXPECT_EQ(marker(), "kept");
    EXPECT_EQ(path(), "/projects/film/");
    EXPECT_TRUE(edit().getProjectHistory().getList().empty());
    EXPECT_FALSE(edit().saveCurrentProject());
    EXPECT_EQ(script.pickerStarts, std::vector<std::string>{"/projects/film/"});
}

TEST_F(EditServiceTest, RecentProjects) {
    Edit::ProjectHistory& history = edit().getProjectHistory();
    history.push(file("a.tvp2"));
    history.push(file("b.tvp2"));
    history.push(file("a.tvp2"));
    history.push(file("folder/"));
    EXPECT_EQ(history.getList(), (std::vector<std::string>{file("a.tvp2"), file("b.tvp2")}));
    EXPECT_EQ(history.getItem(1), file("b.tvp2"));
    EXPECT_EQ(history.getItem(2), "");
    EXPECT_EQ(history.getItem(-1), "");

    // Saved when the service goes, loaded when it comes.
    startEdit();
    EXPECT_EQ(edit().getProjectHistory().getList(),
              (std::vector<std::string>{file("a.tvp2"), file("b.tvp2")}));
    EXPECT_EQ(::Test::readBytes(file("history.ini")),
              "[project]\r\n1=" + file("a.tvp2") + "\r\n2=" + file("b.tvp2") + "\r\n");

    // Keys "1" and "3" load in that order; keys past "100" are not read.
    editHolder.reset();
    ::Test::writeBytes(file("history.ini"), "[project]\r\n3=/c.tvp2\r\n101=/x.tvp2\r\n1=/a.tvp2\r\n");
    startEdit();
    EXPECT_EQ(edit().getProjectHistory().getList(), (std::vector<std::string>{"/a.tvp2", "/c.tvp2"}));

    // HistoryFileMax 0 empties the list at start, and every later push goes at once.
    edit().settings.historyFileMax = 0;
    edit().applicationBegin();
    EXPECT_TRUE(edit().getProjectHistory().getList().empty());
    edit().getProjectHistory().push("/d.tvp2");
    EXPECT_TRUE(edit().getProjectHistory().getList().empty());
}

TEST_F(EditServiceTest, AutomaticBackups) {
    fs::create_directories(backupFolder());
    const std::vector<std::string> old = {"AutoBackup_2020-01-01_00-00-00-000.tvp2",
                                          "AutoBackup_2020-01-02_00-00-00-000.tvp2",
                                          "ExceptionBackup_2020-01-03_00-00-00-000.tvp2"};
    for (const std::string& name : old)
        ::Test::writeBytes(backupFolder() + "/" + name, "[project]\r\n");
    const std::string lowerCase = "autobackup_2019-01-01_00-00-00-000.tvp2";
    ::Test::writeBytes(backupFolder() + "/" + lowerCase, "[project]\r\n");
    startEdit();
    EXPECT_EQ(edit().getBackupHistory().getList(),
              (std::vector<std::string>{backupFolder() + "/" + old[2], backupFolder() + "/" + old[1],
                                        backupFolder() + "/" + old[0]}));
    edit().settings.autoBackupFileMax = 3;
    edit().applicationBegin();
    Edit::BackupHistory& backups = edit().getBackupHistory();
    EXPECT_TRUE(backups.isTimerRunning());
    EXPECT_EQ(backups.getList().size(), 3u);

    // A failing save deletes no good backup.
    Edit::Project::sceneWrittenHook = [](const Edit::Scene&) { throw std::runtime_error("disk full"); };
    backups.autoBackupProject();
    Edit::Project::sceneWrittenHook = nullptr;
    EXPECT_EQ(backupNames().size(), 4u) << "the failed copy is no file";
    EXPECT_EQ(backups.getList().size(), 3u);

    // An edit left open (a question inside a load) defers the copy to the next tick.
    renameLayer("edited");
    {
        Edit::EditScope scope = edit().beginEdit();
        backups.autoBackupProject();
    }
    EXPECT_EQ(backupNames().size(), 4u);
    backups.autoBackupProject();
    std::vector<std::string> names = backupNames();
    ASSERT_EQ(names.size(), 4u);
    // The oldest went, the lower-case one stays, the new copy is the newest of the list.
    EXPECT_EQ(std::count(names.begin(), names.end(), old[0]), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), lowerCase), 1);
    ASSERT_EQ(backups.getList().size(), 3u);
    EXPECT_TRUE(Edit::BackupHistory::isBackupName(fs::path(backups.getItem(0)).filename().string()));
    EXPECT_NE(::Test::readBytes(backups.getItem(0)).find("edited"), std::string::npos);
    // Without a further edit no copy is made.
    backups.autoBackupProject();
    EXPECT_EQ(backupNames().size(), 4u);
    EXPECT_TRUE(undo().isModified());

    edit().settings.autoBackup = 0;
    backups.updateTimer();
    EXPECT_FALSE(backups.isTimerRunning());
}

// The first tick after start-up writes a copy: opening the start-up project counts as edits.
TEST_F(EditServiceTest, TheFirstTickWritesABackup) {
    edit().applicationBegin();
    edit().getBackupHistory().autoBackupProject();
    EXPECT_EQ(backupNames().size(), 1u);
}

TEST(EditServiceNames, BackupNamesAndArguments) {
    for (const char* name :
         {"AutoBackup_2024-1-2_3-4-5-6.tvp2", "ExceptionBackup_2024-01-02_03-04-05-678.tvp2"})
        EXPECT_TRUE(Edit::BackupHistory::isBackupName(name)) << name;
    for (const char* name :
         {"autobackup_2024-01-02_03-04-05-678.tvp2", "AutoBackup_2024-01-02_03-04-05.tvp2",
          "AutoBackup_2024-01-02_03-04-05-678.TVP2", "AutoBackup_2024-01-02_03-04-05-678.tvp2x",
          "AutoBackup_2024--02_03-04-05-678.tvp2", "Backup_2024-01-02_03-04-05-678.tvp2", ""})
        EXPECT_FALSE(Edit::BackupHistory::isBackupName(name)) << name;

    struct Case {
        std::vector<std::string> arguments;
        EditService::Options options;
    };
    const Case cases[] = {
        {{"a.tvp2", "b.tvp2"}, {{1, "b.tvp2"}}},
        {{"dir\\A.TVP2", "notes.txt", "-x"}, {{1, "dir/A.TVP2"}}},
        {{"-restart", "-Restart", "--restart"}, {{2, ""}}},
        {{"", "-", "tvp2", ".tvp2"}, {{1, ".tvp2"}}},
    };
    for (const Case& test : cases)
        EXPECT_EQ(EditService::parseArguments(test.arguments), test.options);
}

TEST_F(EditServiceTest, StartUpChoices) {
    const std::string recover = file("recover.tvp2");
    const std::string restart = file("restart.tvp2");
    const std::string resume = file("resume.tvp2");
    const std::string argument = file("argument.tvp2");
    const std::string upper = file("UPPER.TVP2");
    writeProject(argument, "argument", "/elsewhere/argument.tvp2");
    writeProject(upper, "upper", upper);
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        bool recoverFile;
        bool restoreAnswer;
        bool restartFile;
        bool resumeFile;
        int editResume;
        const char* marker; // the project shown; "" for an empty one
        bool cleared;       // clearProject ran (a current-scene event)
        std::string path;
    };
    const Case cases[] = {
        {"recover accepted",
         {argument},
         true,
         true,
         false,
         false,
         0,
         "recover",
         false,
         "/work/original.tvp2"},
        {"recover refused", {argument}, true, false, false, false, 0, "argument", false, argument},
        {"restart without a file", {"-restart"}, false, true, false, true, 1, "", false, ""},
        {"restart with a file",
         {"-restart", argument},
         false,
         true,
         true,
         true,
         1,
         "restart",
         false,
         "/work/original.tvp2"},
        {"two arguments", {upper, argument}, false, true, false, false, 0, "argument", false, argument},
        {"upper-case extension", {upper}, false, true, false, false, 0, "upper", false, upper},
        {"another extension", {file("notes.txt")}, false, true, false, false, 0, "", true, ""},
        {"resume on", {}, false, true, false, true, 1, "resume", false, "/work/original.tvp2"},
        {"resume on, no file", {}, false, true, false, false, 1, "", false, ""},
        {"resume off", {}, false, true, false, true, 0, "", true, ""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        for (const std::string& path : {recover, restart, resume})
            fs::remove(path);
        if (test.recoverFile)
            writeProject(recover, "recover", "/work/original.tvp2");
        if (test.restartFile)
            writeProject(restart, "restart", "/work/original.tvp2");
        if (test.resumeFile)
            writeProject(resume, "resume", "/work/original.tvp2");
        setArguments(test.arguments);
        startEdit();
        script.restoreAnswer = test.restoreAnswer;
        edit().settings.editResume = test.editResume;
        sceneEvents = 0;
        edit().applicationBegin();
        EXPECT_EQ(marker(), test.marker);
        EXPECT_EQ(sceneEvents > 0, std::string(test.marker) != "" || test.cleared);
        EXPECT_EQ(path(), test.path);
        EXPECT_EQ(script.restoreAsked, test.recoverFile ? 1 : 0);
        EXPECT_FALSE(fs::exists(recover));
        EXPECT_FALSE(fs::exists(restart));
        EXPECT_EQ(fs::exists(resume), test.resumeFile);
    }

    // The list maxima are clamped to 0 .. 100; a backup list cut to nothing deletes every listed file.
    fs::create_directories(backupFolder());
    ::Test::writeBytes(backupFolder() + "/AutoBackup_2020-01-01_00-00-00-000.tvp2", "[project]\r\n");
    startEdit();
    for (int i = 0; i < 120; ++i)
        edit().getProjectHistory().push("/p" + std::to_string(i) + ".tvp2");
    edit().settings.historyFileMax = 150;
    edit().settings.autoBackupFileMax = -1;
    edit().applicationBegin();
    EXPECT_EQ(edit().getProjectHistory().getList().size(), 100u);
    EXPECT_EQ(edit().getBackupHistory().getMax(), 0);
    EXPECT_TRUE(backupNames().empty());
    EXPECT_FALSE(edit().getBackupHistory().isTimerRunning());
}

// A load the last process died in left its mark: the next start names the file and does not open it
// by itself, whichever way it came, leaving it as it is; the start after that is a normal one again.
TEST_F(EditServiceTest, AnUnfinishedLoadIsNamedAndNotOpenedAgain) {
    const std::string mark = file("loading.txt");
    const std::string recover = file("recover.tvp2");
    const std::string restart = file("restart.tvp2");
    const std::string resume = file("resume.tvp2");
    const std::string argument = file("argument.tvp2");
    struct Case {
        const char* name;
        std::string unfinished;
        std::vector<std::string> arguments;
        int editResume;
        const char* marker; // the project shown; "" for an empty one
    };
    const Case cases[] = {
        // The crash copy is not offered; the choice goes on as without one.
        {"crash copy", recover, {}, 1, "resume"},
        {"restart copy", restart, {"-restart"}, 1, ""},
        {"argument, spelled otherwise", appData() + "/./argument.tvp2", {argument}, 1, ""},
        {"last exit's copy", resume, {}, 1, ""},
        {"another file", file("other.tvp2"), {argument}, 1, "argument"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        fs::remove(recover);
        if (test.unfinished == recover)
            writeProject(recover, "recover", "/work/original.tvp2");
        writeProject(restart, "restart", "/work/original.tvp2");
        writeProject(resume, "resume", "/work/original.tvp2");
        writeProject(argument, "argument", argument);
        std::map<std::string, std::string> before;
        for (const std::string& path : {recover, restart, resume, argument})
            if (fs::exists(path))
                before[path] = ::Test::readBytes(path);
        ::Test::writeBytes(mark, test.unfinished);
        setArguments(test.arguments);
        startEdit();
        edit().settings.editResume = test.editResume;
        ::Test::LogCapture log;
        edit().applicationBegin();
        EXPECT_EQ(marker(), test.marker);
        EXPECT_EQ(script.restoreAsked, 0);
        const std::vector<std::string> boxes = log.errorBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(
            boxes[0],
            "前回プロジェクトの読み込み中にアプリケーションが正常に終了しませんでした\n\nこのプロジェクト"
            "は自動では開きません\n\n" +
                test.unfinished);
        EXPECT_FALSE(fs::exists(mark));
        for (const auto& [path, bytes] : before)
            EXPECT_EQ(::Test::readBytes(path), bytes) << path;
    }

    // The start after that opens the file again.
    startEdit();
    edit().applicationBegin();
    EXPECT_EQ(marker(), "argument");

    // A mark another instance's load holds is that load's: neither named nor taken.
    ::Test::writeBytes(mark, argument);
    const int held = ::open(mark.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    startEdit();
    ::Test::LogCapture log;
    edit().applicationBegin();
    EXPECT_EQ(marker(), "argument");
    EXPECT_TRUE(log.errorBoxes().empty());
    EXPECT_EQ(::Test::readBytes(mark), argument);
    ::close(held);
}

// Start-up and each automatic backup sweep what interrupted saves of backups, of the crash, exit and
// restart copies, of the settings files, of the user's defaults, presets and aliases and of installed
// plug-ins and scripts left; a save still writing, a recent temporary and the temporaries of other files
// stay.
TEST_F(EditServiceTest, AbandonedSaveTemporariesGo) {
    const std::string backup = backupFolder() + "/AutoBackup_2020-01-01_00-00-00-000.tvp2";
    const std::vector<std::string> abandoned = {
        backup + ".Ab3dEf9Z.tmp",
        backupFolder() + "/ExceptionBackup_2020-01-02_00-00-00-000.tvp2.zzzzzzzz.tmp",
        file("recover.tvp2.A1b2C3d4.tmp"),
        file("resume.tvp2.A1b2C3d4.tmp"),
        file("restart.tvp2.A1b2C3d4.tmp"),
        file("tavrin2.ini.Ab3dEf9Z.tmp"),
        file("history.ini.Ab3dEf9Z.tmp"),
        file("module.ini.Ab3dEf9Z.tmp"),
        file("explorer.ini.Ab3dEf9Z.tmp"),
        file("keyboard.ini.Ab3dEf9Z.tmp"),
        file("Default/blur.effect.Ab3dEf9Z.tmp"),
        file("Default/warm.palette.Ab3dEf9Z.tmp"),
        file("Default/ease.params.Ab3dEf9Z.tmp"),
        file("Preset/blur.soft.preset.Ab3dEf9Z.tmp"),
        file("Alias/title.object.Ab3dEf9Z.tmp"),
        file("Alias/glow.effect.Ab3dEf9Z.tmp"),
        file("Plugin/filters.tvf2.Ab3dEf9Z.tmp"),
        file("Script/blink.anm2.Ab3dEf9Z.tmp"),
        file("Script/mine/blink.obj2.Ab3dEf9Z.tmp"),
    };
    const std::vector<std::string> others = {
        backupFolder() + "/autobackup_2020-01-01_00-00-00-000.tvp2.Ab3dEf9Z.tmp",
        backupFolder() + "/film.tvp2.Ab3dEf9Z.tmp",
        backup + ".Ab3dEf9.tmp",
        file("film.tvp2.Ab3dEf9Z.tmp"),
        file("other.ini.Ab3dEf9Z.tmp"),
        file("tavrin2.ini.Ab3dEf9.tmp"),
        file("Default/notes.txt.Ab3dEf9Z.tmp"),
        file("Preset/blur.soft.Ab3dEf9Z.tmp"),
        file("Alias/title.obj.Ab3dEf9Z.tmp"),
        file("Plugin/notes.txt.Ab3dEf9Z.tmp"),
        file("Script/mine/notes.txt.Ab3dEf9Z.tmp"),
    };
    const auto hourAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const std::vector<std::string>* list : {&abandoned, &others})
        for (const std::string& path : *list) {
            fs::create_directories(fs::path(path).parent_path());
            ::Test::writeBytes(path, "[project]\r\n");
            fs::last_write_time(path, hourAgo);
        }
    const std::string recent = backup + ".Recent12.tmp";
    ::Test::writeBytes(recent, "[project]\r\n");
    System::File writing;
    const std::string live = writing.openTemporaryBeside(backup);
    fs::last_write_time(live, hourAgo);

    edit().applicationBegin();
    for (const std::string& path : abandoned)
        EXPECT_FALSE(fs::exists(path)) << path;
    for (const std::string& path : others)
        EXPECT_TRUE(fs::exists(path)) << path;
    EXPECT_TRUE(fs::exists(recent));
    EXPECT_TRUE(fs::exists(live));

    // Its writer gone without finishing, the next automatic backup's pruning takes it.
    writing.close();
    renameLayer("edited");
    edit().getBackupHistory().autoBackupProject();
    EXPECT_FALSE(fs::exists(live));
    EXPECT_TRUE(fs::exists(recent));
}

TEST_F(EditServiceTest, ExitCopiesAndCrashCopies) {
    const std::string project = file("project.tvp2");
    writeProject(project, "mine", project);
    ASSERT_TRUE(edit().loadProject(project, false, true, false));
    renameLayer("unsaved");

    // A normal exit with EditResume keeps a copy; the user's file stays as it was.
    const std::string before = ::Test::readBytes(project);
    edit().settings.editResume = 1;
    Event::EventService::Get()->applicationEnd.notify();
    EXPECT_NE(::Test::readBytes(file("resume.tvp2")).find("unsaved"), std::string::npos);

    // A crash: an exception backup, the recover copy, no resume copy, and still the user's file untouched.
    edit().applicationRecovery();
    EXPECT_EQ(System::Application::exceptionFlag.load(), 1);
    std::vector<std::string> names = backupNames();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(names[0].starts_with("ExceptionBackup_"));
    EXPECT_EQ(::Test::readBytes(file("recover.tvp2")), ::Test::readBytes(backupFolder() + "/" + names[0]));
    EXPECT_NE(::Test::readBytes(file("recover.tvp2")).find("file=" + project), std::string::npos);
    EXPECT_FALSE(fs::exists(file("resume.tvp2")));
    EXPECT_EQ(::Test::readBytes(project), before);
    // Recovery runs once; while it runs no exit copy and no automatic backup is made.
    edit().applicationRecovery();
    EXPECT_EQ(backupNames().size(), 1u);
    Event::EventService::Get()->applicationEnd.notify();
    EXPECT_FALSE(fs::exists(file("resume.tvp2")));
    renameLayer("more");
    edit().getBackupHistory().autoBackupProject();
    EXPECT_EQ(backupNames().size(), 1u);
    System::Application::exceptionFlag = 0;
}

TEST_F(EditServiceTest, RestartSavesTheCopyAndEndsTheLoop) {
    renameLayer("before restart");
    undo().setModified(true);
    // A general plug-in's restart request reaches the main thread as event command 13.
    Event::EventService::Get()->processEventCommandMessage(
        static_cast<std::int32_t>(Event::EventCommandType::RestartApplication), {});
    EXPECT_EQ(System::Application::restartFlag.load(), 1);
    EXPECT_TRUE(loop->isQuitPending());
    EXPECT_NE(::Test::readBytes(file("restart.tvp2")).find("before restart"), std::string::npos);
    // No save question while the restart is pending.
    EXPECT_TRUE(edit().confirmSaveProject());
    EXPECT_EQ(script.saveAsked, 0);
    loop->takeQuitReason();
}

} // namespace
