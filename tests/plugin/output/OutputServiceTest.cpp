// The output service end to end: the picker, the worker, command 12 on the main loop, the interface
// lock, cancel, failures, the notice and the sound, and a shut-down during an export.

#include "tests/plugin/output/AviProbe.h"
#include "tests/plugin/output/OutputKit.h"

#include "platform/KeyMap.h"
#include "plugin/output/AviFileSave.h"
#include "window/OutputNotice.h"
#include "window/WindowMessage.h"
#include "window/WindowProc.h"

#include <chrono>

namespace {

using OutputKit::OutputTest;
using OutputKit::ScriptedQuestions;

class OutputServiceTest : public OutputTest {
public:
    void SetUp() override {
        OutputTest::SetUp();
        events_.emplace();
        Edit::EditService::Get()->setCurrentScene(0);
        service_ = std::make_unique<Plugin::OutputService>(nullptr);
        service_->setRenderWorkers(video_.get(), audio_.get());
        Window::setOutputNoticeDesktop({[this](const std::string&, const std::string&, int32_t) {
                                            ++notices_;
                                            return uint32_t(notices_);
                                        },
                                        [](uint32_t) {}});
        Plugin::OutputService::playSound = [this](const std::string& path) { sounds_.push_back(path); };
        Event::EventService::Get()->setCommandReceiver(Event::EventCommandType::ShowException, nullptr,
                                                       [this](std::any&) { ++failures_; });
        Event::EventService::Get()->setCommandReceiver(Event::EventCommandType::ShowError, nullptr,
                                                       [this](std::any&) { ++failures_; });
    }
    void TearDown() override {
        service_.reset();
        Window::removeOutputNotice();
        Window::setOutputNoticeDesktop({});
        Plugin::OutputService::playSound = nullptr;
        events_.reset();
        OutputTest::TearDown();
    }

    // Runs the main loop until the export has ended.
    void waitForEnd() {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (service_->isOutputting() && std::chrono::steady_clock::now() < limit)
            mainThread_.dispatch(50);
        ASSERT_FALSE(service_->isOutputting());
    }
    // Runs the main loop until the export has written `frames` frames.
    void waitForProgress(int32_t frames) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (service_->currentExport() != nullptr &&
               service_->currentExport()->progress.current.load() < frames &&
               std::chrono::steady_clock::now() < limit)
            mainThread_.dispatch(5);
    }

    System::MainThread mainThread_;
    std::optional<System::Singleton<Event::EventService>::Holder> events_;
    std::unique_ptr<Plugin::OutputService> service_;
    int notices_ = 0;
    int failures_ = 0;
    std::vector<std::string> sounds_;
};

TEST_F(OutputServiceTest, ExportEndsOnCommand12WithNoticeAndSound) {
    addContent(30);
    ASSERT_EQ(service_->getPluginList().size(), 4u);
    EXPECT_EQ(service_->getPluginList()[0]->name, "AVIファイル出力");
    Edit::EditService::Get()->settings.outputCompleteSoundFile = "/tmp/done.wav";

    dialogs_.answers = {path("scene.avi")};
    service_->outputFile(0);
    ASSERT_TRUE(service_->isOutputting());
    EXPECT_FALSE(Window::InputLock::inputEnabled);
    // A second export does nothing while one runs.
    service_->outputFile(0);
    EXPECT_EQ(dialogs_.requests.size(), 1u);
    EXPECT_EQ(dialogs_.requests[0].defaultExtension, "avi");
    EXPECT_EQ(dialogs_.requests[0].owner, service_->getPluginList()[0].get());
    waitForEnd();

    EXPECT_TRUE(Window::InputLock::inputEnabled);
    EXPECT_EQ(notices_, 1);
    EXPECT_EQ(sounds_, std::vector<std::string>{"/tmp/done.wav"});
    EXPECT_EQ(failures_, 0);
    EXPECT_EQ(OutputKit::probeFile(path("scene.avi")).frames.size(), 30u);

    // A single image: no notice, no sound.
    dialogs_.answers = {path("still.png")};
    service_->outputFile(1);
    waitForEnd();
    EXPECT_EQ(notices_, 1);
    EXPECT_EQ(sounds_.size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(path("still.png")));
}

TEST_F(OutputServiceTest, PickerCancelAndBadIndexLeaveTheServiceIdle) {
    addContent(3);
    service_->outputFile(2); // no answer scripted: Cancel
    EXPECT_FALSE(service_->isOutputting());
    EXPECT_TRUE(Window::InputLock::inputEnabled);
    Plugin::setOutputDialogs(nullptr);
    service_->outputFile(0);
    EXPECT_FALSE(service_->isOutputting());
    EXPECT_THROW(service_->outputFile(4), std::runtime_error);
    EXPECT_THROW(service_->outputFile(-1), std::runtime_error);
}

TEST_F(OutputServiceTest, EscapeAtTheLockCancelsWithACompleteFile) {
    addContent(300);
    dialogs_.answers = {path("long.avi")};
    service_->outputFile(0);
    waitForProgress(5);

    // Clicks and menu commands are swallowed; Escape asks, Cancel goes on, OK stops.
    ASSERT_TRUE(Window::InputLock::messageHook);
    EXPECT_FALSE(Window::InputLock::messageHook(nullptr, Window::WM_LBUTTONDOWN, 0, 0));
    EXPECT_TRUE(ScriptedQuestions::texts.empty());
    ScriptedQuestions::answers = {1, 0};
    Window::InputLock::messageHook(nullptr, Window::WM_KEYDOWN, Platform::VK_ESCAPE, 0);
    EXPECT_FALSE(service_->currentExport()->abort.load());
    Window::InputLock::messageHook(nullptr, Window::WM_CLOSE, 0, 0);
    const std::shared_ptr<Plugin::OutputFile> file = service_->currentExport();
    ASSERT_TRUE(file != nullptr && file->abort.load());
    // Asked again after OK: nothing.
    service_->confirmCancel();
    EXPECT_EQ(ScriptedQuestions::texts,
              (std::vector<std::string>{"ファイル出力を中断しますか？", "ファイル出力を中断しますか？"}));
    waitForEnd();

    const int32_t done = file->progress.current.load();
    const OutputKit::ProbedFile probed = OutputKit::probeFile(path("long.avi"));
    EXPECT_NEAR(double(probed.frames.size()), done, 1.0);
    EXPECT_LT(probed.frames.size(), 300u);
    EXPECT_EQ(notices_, 0);
    EXPECT_EQ(failures_, 0);
}

TEST_F(OutputServiceTest, FailedSaveShowsNoNotice) {
    addContent(3);
    Edit::EditService::Get()->settings.outputCompleteSoundFile = "/tmp/done.wav";
    dialogs_.answers = {path("missing/scene.avi")};
    service_->outputFile(0);
    waitForEnd();
    EXPECT_EQ(failures_, 1);
    EXPECT_EQ(notices_, 0);
    EXPECT_TRUE(sounds_.empty());
    EXPECT_TRUE(Window::InputLock::inputEnabled);
}

TEST_F(OutputServiceTest, ReleasedDuringAnExportEndsItsFile) {
    addContent(300);
    dialogs_.answers = {path("cut.avi")};
    service_->outputFile(0);
    waitForProgress(3);
    service_.reset();
    const OutputKit::ProbedFile probed = OutputKit::probeFile(path("cut.avi"));
    EXPECT_GE(probed.frames.size(), 3u);
    EXPECT_LT(probed.frames.size(), 300u);
    EXPECT_TRUE(Window::InputLock::inputEnabled);
}

TEST(OutputTexts, ProgressAndInfo) {
    const std::tuple<int32_t, int32_t, uint64_t, const char*> progress[] = {
        {0, 0, 0, "0.00% (0/0)"},
        {5, 10, 1000, "50.00% (5/10)"},
        {14, 100, 20000, "14.00% (14/100)"},
        {15, 100, 14999, "15.00% (15/100)"},
        {15, 100, 15000, "15.00% (15/100) | RemainingTime 00:01:25 (1.00fps)"},
        {600, 100000, 20000, "0.60% (600/100000) | RemainingTime 00:55:13 (30.00fps)"},
    };
    for (const auto& [current, total, elapsed, text] : progress)
        EXPECT_EQ(Plugin::OutputService::formatProgress(current, total, elapsed), text);

    Plugin::OutputScene scene;
    scene.width = 320;
    scene.height = 240;
    scene.rate = 30000;
    scene.scale = 1001;
    scene.audioRate = 44100;
    scene.lastFrame = 89;
    const std::tuple<int32_t, int32_t, int32_t, const char*> info[] = {
        {7, -1, -1, "320x240 / 29.97003fps / 44.1khz / 00:03.00 / "},
        {7, 0, 29, "320x240 / 29.97003fps / 44.1khz / 00:01.00(選択範囲) / "},
        {5, -1, -1, "320x240 / 29.97003fps / 00:03.00 / "},
        {13, 0, 29, "320x240 / "},
        {4, -1, -1, ""},
    };
    for (const auto& [flag, start, end, text] : info) {
        scene.selectStart = start;
        scene.selectEnd = end;
        EXPECT_EQ(Plugin::formatInfoText(scene, flag), text) << flag;
    }
}

} // namespace
