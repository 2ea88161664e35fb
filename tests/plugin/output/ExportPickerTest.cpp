// The export flow's save picker as the program shows it, over the main window on SDL's offscreen
// driver: the program's dialogs installed, an export started through the output service, the picker's
// bar showing the scene and the writer's settings, and its button opening the writer's own dialog over
// the picker, which takes no input meanwhile; the answer shows in the bar and stays with the writer.
// Keys go to the innermost modal window as the desktop reports them. A real export behind the picker
// runs on both render workers and is read back through FFmpeg.

#include "tests/plugin/output/AviProbe.h"
#include "tests/plugin/output/OutputKit.h"
#include "tests/window/MainWindowKit.h"
#include "tests/window/ModalStepKit.h"

#include "core/file/IniFile.h"
#include "dialog/frame/DialogTemplate.h"
#include "edit/EditService.h"
#include "edit/model/Scene.h"
#include "effect/EffectService.h"
#include "platform/KeyMap.h"
#include "plugin/output/AviFileSave.h"
#include "plugin/output/OutputService.h"
#include "plugin/output/ProgramDialogs.h"
#include "window/ModalLock.h"
#include "window/ToolTips.h"
#include "window/control/ListBox.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using Test::ModalSteps::key;
using Test::ModalSteps::postSteps;
using Test::ModalSteps::type;
using Window::WindowHandle;

class ExportPickerTest : public Test::MainWindowKit, public OutputKit::ExportKit {
protected:
    void SetUp() override {
        if (!setUpWindowWithRouter())
            return;
        startExport();
        scene_->videoWidth = 320;
        scene_->videoHeight = 240;
        scene_->lastFrame = 89;
        Edit::EditService::Get()->setCurrentScene(0);
        Plugin::setOutputDialogs(&dialogs_);
        service_.emplace(nullptr);
    }
    void TearDown() override {
        service_.reset();
        Plugin::setOutputDialogs(nullptr);
        stopExport();
        Window::ListBox::destroy();
        Window::ToolTips::destroy();
        MainWindowKit::TearDown();
    }

public:
    // Runs `step` on `window` once it is the innermost modal window again (a dialog over it ends after
    // the message that ended it); gives up after a thousand turns of the queue.
    static void whenInnermost(WindowHandle* window, std::function<void(WindowHandle&)> step,
                              int turns = 1000) {
        System::MainThread::post([window, step = std::move(step), turns]() mutable {
            if (Window::ModalLock::innermostWindow() == window)
                step(*window);
            else if (turns > 0)
                whenInnermost(window, std::move(step), turns - 1);
        });
    }

    // In the AVI dialog, whose first drop-down has the keyboard: Down picks the next video type; Tab,
    // Space opening the audio list, Down and Enter choosing in it pick the next audio type; then OK.
    static void chooseNextAviTypes(WindowHandle& dialog) {
        key(dialog, Platform::VK_DOWN);
        key(dialog, Platform::VK_TAB);
        key(dialog, Platform::VK_SPACE);
        key(dialog, Platform::VK_DOWN);
        key(dialog, Platform::VK_RETURN);
        dialog.send(Window::WM_COMMAND, Dialog::kOkCommand);
    }

    Plugin::OutputPlugin& writer(int32_t index) {
        return *service_->getPluginList()[static_cast<std::size_t>(index)];
    }
    static std::string barText(Plugin::OutputPlugin& writer) {
        return writer.fileDialog != nullptr ? writer.fileDialog->controlText(writer.childWindow) : "";
    }

protected:
    Plugin::ProgramOutputDialogs dialogs_;
    std::optional<Plugin::OutputService> service_;
};

TEST_F(ExportPickerTest, BarShowsTheSceneAndItsButtonOpensTheWritersDialog) {
    struct Case {
        int32_t index;
        const char* before;
        const char* settings; // the bar after the dialog: the settings alone
        const char* after;
        // What the user does in the writer's dialog.
        std::function<void(WindowHandle&)> answer;
    };
    const Case cases[] = {
        {2, "320x240 / JPEG品質:90", "JPEG品質:75", "320x240 / JPEG品質:75",
         [](WindowHandle& dialog) {
             for (int i = 0; i < 3; ++i)
                 key(dialog, Platform::VK_BACK);
             type(dialog, "75");
             dialog.send(Window::WM_COMMAND, Dialog::kOkCommand);
         }},
        {3, "320x240 / 29.97003fps / 00:03.00 / PNG透明色あり / JPEG品質:90", "PNG透明色あり / JPEG品質:5",
         "320x240 / 29.97003fps / 00:03.00 / PNG透明色あり / JPEG品質:5",
         [](WindowHandle& dialog) {
             for (int i = 0; i < 3; ++i)
                 key(dialog, Platform::VK_BACK);
             type(dialog, "5");
             dialog.send(Window::WM_COMMAND, Dialog::kOkCommand);
         }},
        // Cancelled, the AVI dialog leaves the types as they were.
        {0, "320x240 / 29.97003fps / 44.1khz / 00:03.00 / Video: RGB24bit / Audio: PCM16bit",
         "Video: RGB24bit / Audio: PCM16bit",
         "320x240 / 29.97003fps / 44.1khz / 00:03.00 / Video: RGB24bit / Audio: PCM16bit",
         [](WindowHandle& dialog) { key(dialog, Platform::VK_ESCAPE); }},
        {0, "320x240 / 29.97003fps / 44.1khz / 00:03.00 / Video: RGB24bit / Audio: PCM16bit",
         "Video: RGBA32bit / Audio: PCM(float)32bit",
         "320x240 / 29.97003fps / 44.1khz / 00:03.00 / Video: RGBA32bit / Audio: PCM(float)32bit",
         chooseNextAviTypes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        Plugin::OutputPlugin& out = writer(c.index);
        std::string shown, title, dialogTitle, answered;
        WindowHandle* picker = nullptr;
        bool pickerLocked = false;
        postSteps({[&](WindowHandle& w) {
                       picker = &w;
                       shown = barText(out);
                       title = SDL_GetWindowTitle(w.native().sdlWindow());
                       w.send(Window::WM_COMMAND, Dialog::FileDialogTemplate::kButtonId);
                   },
                   // Inside the writer's dialog, over the picker, which takes no input meanwhile.
                   [&](WindowHandle& w) {
                       pickerLocked = &w != picker && !picker->native().isEnabled();
                       dialogTitle = SDL_GetWindowTitle(w.native().sdlWindow());
                       c.answer(w);
                       // Back in the picker once the dialog's loop has ended: the bar holds the new
                       // settings; Escape ends the flow.
                       whenInnermost(picker, [&](WindowHandle& back) {
                           answered = barText(out);
                           key(back, Platform::VK_ESCAPE);
                       });
                   }});
        service_->outputFile(c.index);
        EXPECT_EQ(shown, c.before);
        EXPECT_EQ(title, out.name);
        EXPECT_TRUE(pickerLocked);
        EXPECT_EQ(dialogTitle, out.name);
        EXPECT_EQ(answered, c.settings);
        // Cancelled: nothing runs, the main window takes input again, the writer keeps the answer.
        EXPECT_FALSE(service_->isOutputting());
        EXPECT_EQ(out.fileDialog, nullptr);
        EXPECT_TRUE(hwnd().native().isEnabled());
        EXPECT_EQ(out.getInfoText(Plugin::OutputScene::from(*Edit::EditService::Get()->getCurrentScene())) +
                      out.getSettingText(),
                  c.after);
    }
    // The writer writes the chosen types.
    auto& avi = dynamic_cast<Plugin::AviFileSave&>(writer(0));
    EXPECT_EQ(Plugin::resolveAviVideoFormat(avi.videoType), Media::PixelFormat::B8G8R8A8_UNORM);
    EXPECT_EQ(Plugin::resolveAviAudioFormat(avi.audioType), Plugin::kAudioFormatFloat);
}

// The types chosen by keys in the AVI dialog over the picker, a name typed in the picker, and the
// export that follows on both render workers: FFmpeg decodes the chosen pixel and sample formats, the
// workers' frames and mix within the writer's rounding. The types are kept in the program's state
// file, and a service started from that file after a restart has them.
TEST_F(ExportPickerTest, ChosenTypesAreExportedAndKeptAcrossARestart) {
    constexpr int32_t kFrames = 12;
    // The picker starts on the desktop: the test's folder.
    setenv("HOME", folder_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (folder_ / "config").c_str(), 1);
    service_.emplace();
    service_->setRenderWorkers(videoWorker_.get(), audioWorker_.get());
    // Transparent around the rectangle, so that the alpha channel carries something.
    scene_->background = {0, 0, 0, 0};
    addContent(kFrames);

    WindowHandle* picker = nullptr;
    postSteps({[&](WindowHandle& w) {
                   picker = &w;
                   w.send(Window::WM_COMMAND, Dialog::FileDialogTemplate::kButtonId);
               },
               [&](WindowHandle& dialog) {
                   chooseNextAviTypes(dialog);
                   whenInnermost(picker, [](WindowHandle& back) {
                       type(back, "chosen");
                       key(back, Platform::VK_RETURN);
                   });
               }});
    service_->outputFile(0);
    ASSERT_TRUE(service_->isOutputting());
    EXPECT_TRUE(::Test::pumpUntil(
        *loop_, [&] { return !service_->isOutputting(); }, std::chrono::seconds(120)));
    auto& avi = dynamic_cast<Plugin::AviFileSave&>(writer(0));
    EXPECT_EQ(avi.getSettingText(), "Video: RGBA32bit / Audio: PCM(float)32bit");

    const OutputKit::ProbedFile probed = OutputKit::probeFile(path("chosen.avi"));
    ASSERT_TRUE(OutputKit::hasStreams(probed, {AV_PIX_FMT_BGRA, 320, 240, kFrames, AV_SAMPLE_FMT_FLT}));
    for (const int32_t frame : {0, 6, kFrames - 1}) {
        const std::vector<uint8_t> rendered = renderedFrame(frame, Media::PixelFormat::B8G8R8A8_UNORM, true);
        EXPECT_EQ(OutputKit::countOffChannels(probed.frames[frame], AV_PIX_FMT_BGRA, rendered), 0)
            << "frame " << frame;
    }
    const std::vector<int16_t> mix = mixedSound(0, kFrames - 1);
    EXPECT_EQ(probed.sampleFrames * 2, std::int64_t(mix.size()));
    EXPECT_EQ(OutputKit::countOffSamples(probed, mix, 1), 0);

    // A restart: the service saves into the state file as it goes, the file is written and read again.
    service_.reset();
    const std::shared_ptr<System::IniFile> state = Setting::SettingService::Get()->stateFile();
    const System::IniFile::SectionRef section = state->findSection("Output.AVIファイル出力");
    EXPECT_EQ(section.findValue("VideoType").toString(), "RGBA32bit");
    EXPECT_EQ(section.findValue("AudioType").toString(), "PCM(float)32bit");
    state->saveFile(path("state.ini"));
    auto reread = std::make_shared<System::IniFile>();
    ASSERT_TRUE(reread->loadFile(path("state.ini")));
    service_.emplace(reread);
    auto& restarted = dynamic_cast<Plugin::AviFileSave&>(writer(0));
    EXPECT_EQ(restarted.videoType, "RGBA32bit");
    EXPECT_EQ(restarted.audioType, "PCM(float)32bit");
}

} // namespace
