// The program's file pickers over the main window on SDL's offscreen driver, in temp folders with
// $HOME in one: where each starts, the type's extension, relative names, the overwrite question,
// Cancel, a folder that cannot be shown, and the save picker's panel. Keys go to the innermost modal
// window as the desktop reports them.

#include "tests/window/MainWindowKit.h"
#include "tests/window/ModalStepKit.h"

#include "dialog/frame/DialogTemplate.h"
#include "dialog/frame/FilePicker.h"
#include "platform/KeyMap.h"
#include "window/ModalLock.h"
#include "window/ToolTips.h"
#include "window/control/ListBox.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Test::ModalSteps::key;
using Test::ModalSteps::postSteps;
using Test::ModalSteps::Step;
using Test::ModalSteps::type;
using Window::WindowHandle;

const System::FileFilter kFilter{{"AB", "*.a;*.b"}, {"PNG", "*.png"}};

TEST(PickerRulesTest, PatternsStartAndNames) {
    EXPECT_TRUE(Dialog::matchesPatterns("X.PNG", "*.png"));
    EXPECT_TRUE(Dialog::matchesPatterns("k.b", "*.a; *.b"));
    EXPECT_FALSE(Dialog::matchesPatterns("k.bb", "*.a;*.b"));
    EXPECT_TRUE(Dialog::matchesPatterns("any", "*"));
    EXPECT_TRUE(Dialog::matchesPatterns("a1.txt", "a?.*"));
    EXPECT_FALSE(Dialog::matchesPatterns("a.txt", ""));

    struct Case {
        const char* typed;
        const char* extension;
        const char* full;
    };
    const Case names[] = {
        {"pic", "png", "/f/pic.png"}, {"pic.jpg", "png", "/f/pic.jpg"}, {"sub/name", "", "/f/sub/name"},
        {"/abs/x", "a", "/abs/x.a"},  {"a.b/c", "png", "/f/a.b/c.png"}, {"../up", "", "/f/../up"},
    };
    for (const Case& c : names) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(Dialog::resolvePickerName("/f", c.typed, c.extension), c.full);
    }
}

class FilePickerTest : public Test::MainWindowKit {
protected:
    void SetUp() override {
        MainWindowKit::SetUp();
        if (IsSkipped())
            return;
        home_ = appData() / "home";
        work_ = appData() / "work";
        fs::create_directories(home_);
        fs::create_directories(work_ / "sub");
        setenv("HOME", home_.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home_ / ".config").c_str(), 1);
        startWindowWithRouter();
    }
    void TearDown() override {
        Window::ListBox::destroy();
        Window::ToolTips::destroy();
        MainWindowKit::TearDown();
    }

    static Step typing(std::string text) {
        return [text](WindowHandle& w) { type(w, text); };
    }
    static Step pressing(int32_t virtualKey) {
        return [virtualKey](WindowHandle& w) { key(w, virtualKey); };
    }
    static Step command(int32_t id) {
        return [id](WindowHandle& w) { w.send(Window::WM_COMMAND, static_cast<Window::WPARAM>(id)); };
    }

    fs::path home_;
    fs::path work_;
};

TEST_F(FilePickerTest, TypeEntryGivesTheExtension) {
    // A ".png" start picks the second entry: a typed name gets "png".
    std::string path = (work_ / "start.png").string();
    postSteps({pressing(Platform::VK_END),
               [](WindowHandle& w) {
                   for (int i = 0; i < 9; ++i)
                       key(w, Platform::VK_BACK);
               },
               typing("pic"), pressing(Platform::VK_RETURN)});
    ASSERT_TRUE(Dialog::selectSaveFile(path, kFilter, "", nullptr, true, 0));
    EXPECT_EQ(path, (work_ / "pic.png").string());

    // No matching extension: the first entry, and "a".
    path = (work_ / "start.txt").string();
    postSteps({pressing(Platform::VK_END),
               [](WindowHandle& w) {
                   for (int i = 0; i < 9; ++i)
                       key(w, Platform::VK_BACK);
               },
               typing("pic"), pressing(Platform::VK_RETURN)});
    ASSERT_TRUE(Dialog::selectSaveFile(path, kFilter, "", nullptr, true, 0));
    EXPECT_EQ(path, (work_ / "pic.a").string());
}

// A picker given no folder of its own (or a folder that is gone) opens where a file of its kind was
// chosen last, else beside the project, else on the desktop; a bare name typed there lands in it.
TEST_F(FilePickerTest, WithoutAFolderItOpensWhereItsKindWasChosenLastOrBesideTheProject) {
    const System::FileFilter sounds{{"WAV", "*.wav"}};
    const fs::path project = work_ / "project";
    fs::create_directories(project);
    std::string projectFolder;
    Dialog::setPickerProjectFolder([&] { return projectFolder; });
    struct Case {
        const char* when;
        std::string path;
        const System::FileFilter* filter;
        bool folders;
        fs::path folder;
        const char* name;
    };
    auto check = [&](const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.when) + " [" + c.path + "]");
            const Dialog::PickerStart start = Dialog::pickerStart(c.path, *c.filter, c.folders);
            EXPECT_EQ(start.folder, c.folder.string());
            EXPECT_EQ(start.name, c.name);
        }
    };
    check({{"nothing known", "", &kFilter, false, home_, ""},
           {"nothing known", "x.png", &kFilter, false, home_, "x.png"}});

    projectFolder = project.string();
    check({{"a project", "", &kFilter, false, project, ""},
           {"a project", "x.png", &kFilter, false, project, "x.png"},
           {"a project, gone folder", (work_ / "gone" / "x.png").string(), &kFilter, false, project, ""},
           {"a project", "", &kFilter, true, project, ""}});

    // A name chosen in sub, through the picker the user sees.
    std::string path = (work_ / "sub").string() + "/";
    postSteps({typing("pic.png"), pressing(Platform::VK_RETURN)});
    ASSERT_TRUE(Dialog::selectOpenFile(path, kFilter));
    ASSERT_EQ(path, (work_ / "sub" / "pic.png").string());
    check({{"chosen in sub", "", &kFilter, false, work_ / "sub", ""},
           {"chosen in sub", "y.a", &kFilter, false, work_ / "sub", "y.a"},
           {"another kind", "", &sounds, false, project, ""},
           {"folders", "", &kFilter, true, project, ""},
           {"a folder given", work_.string() + "/z.png", &kFilter, false, work_, "z.png"}});
    // The next picker of the kind opens there: a bare name lands in sub, and a save keeps it there too.
    path.clear();
    postSteps({typing("next.b"), pressing(Platform::VK_RETURN)});
    ASSERT_TRUE(Dialog::selectSaveFile(path, kFilter, "", nullptr, false, 0));
    EXPECT_EQ(path, (work_ / "sub" / "next.b").string());
    // A folder chosen in the folder picker is where the next one opens.
    path.clear();
    postSteps({typing(work_.string()), pressing(Platform::VK_RETURN)});
    ASSERT_TRUE(Dialog::selectFolder(path));
    EXPECT_EQ(path, work_.string());
    check({{"folder chosen", "", &kFilter, true, work_, ""},
           {"files still", "", &kFilter, false, work_ / "sub", ""}});

    fs::remove_all(work_ / "sub");
    check({{"last folder gone", "", &kFilter, false, project, ""}});
    projectFolder.clear();
    check({{"no project", "", &kFilter, false, home_, ""}});
    Dialog::setPickerProjectFolder(nullptr);
}

TEST_F(FilePickerTest, RelativeNamesLongPathsAndCancel) {
    std::string path = work_.string() + "/";
    postSteps({typing("sub/name"), pressing(Platform::VK_RETURN)});
    ASSERT_TRUE(Dialog::selectOpenFile(path, kFilter));
    EXPECT_EQ(path, (work_ / "sub" / "name").string());

    // A path of 300 characters comes back whole.
    fs::path deep = work_;
    while (deep.string().size() < 260)
        deep /= std::string(40, 'd');
    fs::create_directories(deep);
    path = deep.string() + "/";
    const std::string name(20, 'n');
    postSteps({typing(name), command(Dialog::kOkCommand)});
    ASSERT_TRUE(Dialog::selectSaveFile(path, {}, "", nullptr, false, 0));
    EXPECT_EQ(path, (deep / name).string());
    EXPECT_GT(path.size(), 280u);

    const std::string before = (work_ / "keep.a").string();
    path = before;
    postSteps({pressing(Platform::VK_ESCAPE)});
    EXPECT_FALSE(Dialog::selectOpenFile(path, kFilter));
    EXPECT_EQ(path, before);
}

TEST_F(FilePickerTest, OverwriteQuestionCancelsBackToThePicker) {
    std::ofstream(work_ / "old.a") << "x";
    std::string path = (work_ / "old.a").string();
    bool questioned = false;
    bool pickerLocked = false;
    WindowHandle* picker = nullptr;
    postSteps({[&](WindowHandle& w) {
                   picker = &w;
                   w.send(Window::WM_COMMAND, Dialog::kOkCommand);
               },
               // Inside the question over the picker: Enter takes Cancel, the default.
               [&](WindowHandle& w) {
                   questioned = &w != picker && w.native().isEnabled();
                   pickerLocked = !picker->native().isEnabled();
                   key(w, Platform::VK_RETURN);
               },
               // Back in the picker, OK again, then the question's first button.
               command(Dialog::kOkCommand), command(Dialog::kFirstButtonCommand)});
    ASSERT_TRUE(Dialog::selectSaveFile(path, kFilter, "", nullptr, true, Dialog::OFN_OVERWRITEPROMPT));
    EXPECT_TRUE(questioned);
    EXPECT_TRUE(pickerLocked);
    EXPECT_EQ(path, (work_ / "old.a").string());

    // Escaped, the question hands the keyboard back to the name field: a new name is typed and taken.
    postSteps({pressing(Platform::VK_RETURN), pressing(Platform::VK_ESCAPE),
               [](WindowHandle& w) {
                   for (int i = 0; i < 5; ++i)
                       key(w, Platform::VK_BACK);
               },
               typing("new"), pressing(Platform::VK_RETURN)});
    ASSERT_TRUE(Dialog::selectSaveFile(path, kFilter, "", nullptr, true, Dialog::OFN_OVERWRITEPROMPT));
    EXPECT_EQ(path, (work_ / "new.a").string());
}

TEST_F(FilePickerTest, AFolderGoneFromTheViewGivesAHint) {
    // Tab walks up button, view, name, type, Cancel and OK: five steps from the name to the view.
    fs::create_directories(work_ / "list" / "gone");
    std::string path = (work_ / "list").string() + "/";
    std::string hint;
    postSteps({[](WindowHandle& w) {
                   for (int i = 0; i < 5; ++i)
                       key(w, Platform::VK_TAB);
                   key(w, Platform::VK_DOWN);
               },
               [&](WindowHandle& w) {
                   fs::remove(work_ / "list" / "gone");
                   key(w, Platform::VK_RETURN);
                   hint = Window::ToolTips::isShown() ? Window::ToolTips::text() : "";
                   // The view stays in its folder: a name typed after one Tab lands there.
                   key(w, Platform::VK_TAB);
                   type(w, "f.b");
                   key(w, Platform::VK_RETURN);
               }});
    ASSERT_TRUE(Dialog::selectOpenFile(path, kFilter));
    EXPECT_EQ(hint, "フォルダが見つかりません");
    EXPECT_EQ(path, (work_ / "list" / "f.b").string());
}

TEST_F(FilePickerTest, MissingFoldersStartOnTheDesktopAndTypedFoldersOpen) {
    const Dialog::PickerStart gone = Dialog::pickerStart((work_ / "no" / "x.png").string(), kFilter, false);
    EXPECT_EQ(gone.folder, home_.string());
    EXPECT_EQ(gone.name, "");
    EXPECT_EQ(gone.filterEntry, 1);
    // A path through a regular file is no folder either.
    std::ofstream(work_ / "plain") << "x";
    EXPECT_EQ(Dialog::pickerStart((work_ / "plain" / "x").string(), kFilter, false).folder, home_.string());

    // A typed folder opens instead of ending the picker; a missing one gives a hint and stays.
    std::string path = work_.string() + "/";
    std::string hint;
    postSteps({typing("sub"), pressing(Platform::VK_RETURN), typing("missing/x"),
               pressing(Platform::VK_RETURN), [&](WindowHandle& w) {
                   hint = Window::ToolTips::isShown() ? Window::ToolTips::text() : "";
                   for (int i = 0; i < 9; ++i)
                       key(w, Platform::VK_BACK);
                   type(w, "f.b");
                   key(w, Platform::VK_RETURN);
               }});
    ASSERT_TRUE(Dialog::selectOpenFile(path, kFilter));
    EXPECT_EQ(hint, "フォルダが見つかりません");
    EXPECT_EQ(path, (work_ / "sub" / "f.b").string());
}

TEST_F(FilePickerTest, PanelGetsItsCommands) {
    struct Panel : Dialog::FileDialogTemplate {
        void onInit() override {
            steps.push_back("init");
            setText("48kHz");
        }
        void onCommand(int32_t id) override { steps.push_back("command " + std::to_string(id)); }
        void onDestroy() override { steps.push_back("destroy"); }
        std::vector<std::string> steps;
    } panel;
    std::string path = (work_ / "out.a").string();
    postSteps({command(Dialog::FileDialogTemplate::kButtonId), pressing(Platform::VK_ESCAPE)});
    EXPECT_FALSE(Dialog::selectSaveFile(path, kFilter, "出力", &panel, true, 0));
    EXPECT_EQ(panel.steps, (std::vector<std::string>{"init", "command 1002", "destroy"}));
}

} // namespace
