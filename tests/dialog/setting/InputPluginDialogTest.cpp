// The input reader dialog run for real over the main window on SDL's offscreen driver, with the real
// input, cache and edit services: extension cells typed and cleared, readers moved from the context
// menu (a right click outside every line moves nothing), and OK applied while cache pre-loads are
// still opening files through the readers.

#include "tests/dialog/setting/ListClickKit.h"
#include "tests/window/MainWindowKit.h"
#include "tests/window/ModalStepKit.h"

#include "core/file/IniFile.h"
#include "dialog/frame/DialogItems.h"
#include "dialog/setting/InputPluginDialog.h"
#include "edit/EditService.h"
#include "media/cache/CacheService.h"
#include "plugin/InputService.h"
#include "window/ToolTips.h"
#include "window/control/ListBox.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::string_literals;
using Dialog::InputPluginDialog;
using Step = ::Test::ModalSteps::Step;

// Runs the input reader dialog modally with scripted steps and checks the readers and services
// afterwards. Each test posts its steps and calls show(), which runs them until one closes the
// dialog with OK or Escape. The three fake readers are shared between the fixture and the input
// service, so the extension overrides, priorities and open counts the dialog causes can be read
// directly. The cache service works through the input service and therefore starts after it and
// ends before it.
class PlainFile final : public Plugin::InputFile {
public:
    PlainFile() {
        flag = kVideo;
        videoFrameNum = 10;
        rate = 10;
        scale = 1;
    }
};

// A reader whose files exist by name only; it counts its opens and settings dialogs.
class NamedReader final : public Plugin::InputPlugin {
public:
    NamedReader(std::string name, std::string filter, int32_t flag)
        : InputPlugin(std::move(name), std::move(filter), flag) {}
    std::shared_ptr<Plugin::InputFile> openFile(const std::string&, int32_t) override {
        ++opens;
        // With 40 loads queued, 2 ms each leaves many of them outstanding when OK arrives.
        if (slow)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return std::make_shared<PlainFile>();
    }
    void showSetting(void*) override { ++settings; }

    // Atomic because pre-loads open files away from the test's own thread. The slow flag is a
    // plain bool, so it is set before a load is queued.
    std::atomic<int> opens{0};
    int settings = 0;
    bool slow = false;
};

class InputPluginDialogTest : public Test::MainWindowKit {
protected:
    void SetUp() override {
        if (!setUpWindowWithRouter())
            return;
        edit_.emplace();
        input_ = std::make_unique<Plugin::InputService>(state_, false);
        // The factory returns the fixture's own object, so what the dialog changes in the service
        // shows up in readers_.
        for (const auto& reader : readers_)
            input_->registerPlugin("class NamedReader", [reader] { return reader; });
        // Runs after the whole loop so that the extension table takes in all three readers.
        input_->updateExtTypeList();
        caches_ = std::make_unique<Cache::CacheService>(input_.get(), state_);
    }
    void TearDown() override {
        // The cache service holds a plain pointer to the input service and has to end while that
        // is still alive.
        caches_.reset();
        input_.reset();
        edit_.reset();
        // The list box and tool tips are shared statics the dialog may have created; they go
        // before the base class takes down the window.
        Window::ListBox::destroy();
        Window::ToolTips::destroy();
        MainWindowKit::TearDown();
    }

    static void rightClick(InputPluginDialog& dialog, int32_t line, int32_t command) {
        ::Test::ListClick::rightClick(*dialog.list(), line, command);
    }
    // Opens the extension cell of `line` and puts `text` in its editor.
    static void typeExtensions(InputPluginDialog& dialog, int32_t line, const std::string& text) {
        ::Test::ListClick::click(*dialog.list(), line, 1);
        auto& editor = *dialog.list()->columns[1].editor;
        // A null control means that the click opened no editor, and setting text would then have
        // no target.
        ASSERT_NE(editor.control, nullptr);
        // The text is only in the editor so far; the cell takes it at commitEdit().
        dialog.setControlText(editor.control, text);
    }
    std::vector<std::string> shownNames(InputPluginDialog& dialog) {
        std::vector<std::string> names;
        for (int32_t line = 0; line < dialog.list()->listView()->itemCount(); ++line)
            names.push_back(dialog.list()->getItem(line)->getText(0).data());
        return names;
    }
    // The steps are posted first because show() blocks until the dialog closes, so one of them has
    // to close it. The result is true after OK and false after Escape.
    bool run(InputPluginDialog& dialog, std::vector<Step> steps) {
        ::Test::ModalSteps::postSteps(std::move(steps));
        return dialog.show();
    }

    std::shared_ptr<System::IniFile> state_ = std::make_shared<System::IniFile>();
    // A and C both claim mov, so priority alone decides which opens such a file. B is the only one
    // with settings, and its list mixes an upper-case extension with "*.*". The s suffix keeps the
    // NULs inside the filters.
    std::vector<std::shared_ptr<NamedReader>> readers_ = {
        std::make_shared<NamedReader>("A Reader", "Movie (*.mov)\0*.mov\0\0"s, Plugin::InputPlugin::kVideo),
        std::make_shared<NamedReader>("B Reader", "Any (*.MP4;*.*)\0*.MP4;*.*\0\0"s,
                                      Plugin::InputPlugin::kVideo | Plugin::InputPlugin::kSetting),
        std::make_shared<NamedReader>("C Reader", "Movie (*.mov)\0*.mov\0\0"s, Plugin::InputPlugin::kVideo),
    };
    std::optional<System::Singleton<Edit::EditService>::Holder> edit_;
    std::unique_ptr<Plugin::InputService> input_;
    std::unique_ptr<Cache::CacheService> caches_;
};

TEST_F(InputPluginDialogTest, ExtensionCellsAreReducedAndAnEmptiedCellRestoresTheReadersOwn) {
    struct Case {
        std::string typed;
        std::string shown;  // the cell after the edit
        std::string stored; // the reader's override after OK
    };
    // Letters become lower case, and blanks and leading dots go, but commas stay: when the
    // full-width letters before one are dropped, ",webm" remains. An empty stored value means no
    // override, so the cell shows the declared "mp4". The 10000-character row shows that nothing
    // is cut off.
    const Case cases[] = {
        {"MP4, .Mov", "mp4,mov", "mp4,mov"},
        {"", "mp4", ""},                             // the declared list, "*.*" left out
        {" .MP4 ", "mp4", ""},                       // equal to the declared list: no override
        {"ｍｐ４,\x01\t\x7fwebm", ",webm", ",webm"}, // full-width letters and control characters go
        {"ｍｐ４", "mp4", ""},                       // nothing left: restored
        {std::string(10000, 'X') + ",a_b-c", std::string(10000, 'x') + ",a_b-c",
         std::string(10000, 'x') + ",a_b-c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.substr(0, 20));
        // A leftover override, so that an empty result proves it was cleared and not merely never
        // set.
        readers_[1]->ext = "old";
        InputPluginDialog dialog(*input_, *caches_, *Edit::EditService::Get());
        std::string shown;
        // The first step types, the second commits and reads the cell before OK, as the list is
        // gone once the dialog closes.
        ASSERT_TRUE(run(dialog, {[&](Window::WindowHandle&) { typeExtensions(dialog, 1, c.typed); },
                                 [&](Window::WindowHandle&) {
                                     dialog.list()->commitEdit();
                                     shown = dialog.list()->getItem(1)->getText(1);
                                     dialog.sendMessage(Window::WM_COMMAND, Dialog::kOkCommand);
                                 }}));
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(readers_[1]->ext, c.stored);
    }
    // The new extensions are in the tables at once.
    EXPECT_TRUE(input_->isVideoFile("a.a_b-c"));
    // The last case's override replaces B's declared list as a whole, so mp4 is no longer known.
    EXPECT_FALSE(input_->isVideoFile("a.mp4"));
}

TEST_F(InputPluginDialogTest, TheLastReaderMovedToTheTopOpensItsFilesFirst) {
    // Opened by A, first in priority, and kept by the service, so there is a cached file for OK to
    // drop.
    ASSERT_TRUE(input_->getFile("before.mov", 1));
    EXPECT_EQ(readers_[0]->opens, 1);
    const int32_t generation = Cache::CacheService::getMediaGeneration();
    InputPluginDialog dialog(*input_, *caches_, *Edit::EditService::Get());
    std::vector<std::string> moved;
    ASSERT_TRUE(run(dialog, {[&](Window::WindowHandle&) {
                        rightClick(dialog, 2, dialog.commandTop);
                        moved = shownNames(dialog);
                        dialog.sendMessage(Window::WM_COMMAND, Dialog::kOkCommand);
                    }}));
    EXPECT_EQ(moved, (std::vector<std::string>{"C Reader", "A Reader", "B Reader"}));
    EXPECT_EQ(readers_[2]->priority, 0);
    EXPECT_EQ(readers_[0]->priority, 1);
    EXPECT_EQ(readers_[1]->priority, 2);
    EXPECT_EQ(input_->cachedFileCount(), 0u);
    // A changed generation marks media obtained before the reader change as outdated.
    EXPECT_NE(Cache::CacheService::getMediaGeneration(), generation);
    // A name not used before, so the file has to be opened anew and cannot come from an earlier
    // entry.
    std::shared_ptr<Plugin::InputFile> file = input_->getFile("after.mov", 1);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->plugin, readers_[2].get());
}

TEST_F(InputPluginDialogTest, ContextCommandsActOnTheClickedLineAndNothingOutsideTheLines) {
    // An override that differs from the declared list, so that a restore shows in the cell.
    readers_[1]->ext = "mkv";
    InputPluginDialog dialog(*input_, *caches_, *Edit::EditService::Get());
    const auto settingEnabled = [&] {
        return dialog.list()->contextMenu.menu()->findCommand(dialog.commandSetting)->enabled;
    };
    // Each starts at the opposite of its expected value, so a step that never ran fails the test.
    bool onB = false, onA = true, outside = true;
    std::vector<std::string> order;
    std::string restored;
    ASSERT_FALSE(run(dialog, {[&](Window::WindowHandle& window) {
                         rightClick(dialog, 1, 0);
                         onB = settingEnabled();
                         rightClick(dialog, 0, 0);
                         onA = settingEnabled();
                         // Each command would leave a trace if it acted: a new order, a restored
                         // cell or a raised settings count.
                         for (int32_t command : {dialog.commandTop, dialog.commandLast, dialog.commandRestore,
                                                 dialog.commandSetting})
                             rightClick(dialog, -1, command);
                         outside = settingEnabled();
                         order = shownNames(dialog);
                         restored = dialog.list()->getItem(1)->getText(1);
                         rightClick(dialog, 1, dialog.commandRestore);
                         rightClick(dialog, 1, dialog.commandSetting);
                         restored += "|" + std::string(dialog.list()->getItem(1)->getText(1));
                         ::Test::ModalSteps::key(window, Platform::VK_ESCAPE);
                     }}));
    EXPECT_TRUE(onB);
    EXPECT_FALSE(onA);
    EXPECT_FALSE(outside); // kept from the last line clicked
    EXPECT_EQ(order, (std::vector<std::string>{"A Reader", "B Reader", "C Reader"}));
    EXPECT_EQ(restored, "mkv|mp4");
    // The reader's settings open at once, without waiting for OK, so the count stands although the
    // dialog is cancelled. The command sent outside the lines added nothing.
    EXPECT_EQ(readers_[1]->settings, 1);
    // Cancel applies nothing.
    EXPECT_EQ(readers_[1]->ext, "mkv");
    EXPECT_EQ(readers_[2]->priority, 2);
}

TEST_F(InputPluginDialogTest, OkWaitsForThePreLoadsOpeningFilesThroughTheReaders) {
    // Set before the dialog and the queue exist, so no load can run at full speed.
    for (const auto& reader : readers_)
        reader->slow = true;
    InputPluginDialog dialog(*input_, *caches_, *Edit::EditService::Get());
    ASSERT_TRUE(run(dialog, {[&](Window::WindowHandle&) {
                        // Queued in the same step as OK, so loads are still waiting when it is
                        // handled. The 40 names differ, so none can be served by another's open
                        // file and the open counts have to add up to 40.
                        for (int i = 0; i < 40; ++i)
                            caches_->getImageCache().preLoadImage("clip" + std::to_string(i) + ".mov");
                        rightClick(dialog, 2, dialog.commandTop);
                        dialog.sendMessage(Window::WM_COMMAND, Dialog::kOkCommand);
                    }}));
    // Every queued load ran (none was dropped half-way through a reader change) before the readers
    // changed, and the files it left were dropped with the caches.
    EXPECT_EQ(readers_[0]->opens + readers_[2]->opens, 40);
    EXPECT_EQ(input_->cachedFileCount(), 0u);
    EXPECT_EQ(readers_[2]->priority, 0);
}

} // namespace
