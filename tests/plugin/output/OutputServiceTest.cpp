// The output service end to end: the picker, the worker, command 12 on the main loop, the interface
// lock, cancel, failures, the notice and the sound, and a shut-down during an export.

#include "tests/plugin/output/AviProbe.h"
#include "tests/plugin/output/OutputKit.h"

#include "core/file/IniFile.h"
#include "dialog/menu/FileMenu.h"
#include "edit/model/LayerObjectList.h"
#include "edit/model/Object.h"
#include "effect/EffectBase.h"
#include "effect/item/EffectItem.h"
#include "media/cache/CacheService.h"
#include "media/image/ImageService.h"
#include "platform/KeyMap.h"
#include "plugin/InputService.h"
#include "plugin/output/AviFileSave.h"
#include "tests/plugin/MediaFixtures.h"
#include "window/OutputNotice.h"
#include "window/WindowMessage.h"
#include "window/WindowProc.h"
#include "window/popup/Shortcut.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>

namespace {

using OutputKit::OutputTest;
using OutputKit::ScriptedQuestions;

// Drives whole exports the way a user does: a scripted picker answer, outputFile, then the main
// loop until the service is idle again, after which the written file is decoded and checked. The
// fixture replaces the desktop notice, the sound player and the error boxes with counters and
// lists, so a test can tell a finished export from a cancelled or failed one. Exports run beside
// the test, which has to keep dispatching the main loop for them to end. Later tests compare the
// decoded pictures and sound with what the render workers give for the same frames.
class OutputServiceTest : public OutputTest {
public:
    void SetUp() override {
        OutputTest::SetUp();
        events_.emplace();
        Edit::EditService::Get()->setCurrentScene(0);
        service_ = std::make_unique<Plugin::OutputService>(nullptr);
        service_->setRenderWorkers(videoWorker_.get(), audioWorker_.get());
        Window::setOutputNoticeDesktop({[this](const std::string&, const std::string&, int32_t) {
                                            ++notices_;
                                            return uint32_t(notices_);
                                        },
                                        [](uint32_t) {}});
        Plugin::OutputService::playSound = [this](const std::string& path) { sounds_.push_back(path); };
        // A failed export reports through the event service. The payload carries an exception
        // pointer, and rethrowing it is the way to reach its message.
        Event::EventService::Get()->setCommandReceiver(
            Event::EventCommandType::ShowException, nullptr, [this](std::any& payload) {
                ++failures_;
                if (const auto* failure = std::any_cast<std::exception_ptr>(&payload)) {
                    try {
                        std::rethrow_exception(*failure);
                    } catch (const std::exception& e) {
                        failureTexts_.push_back(e.what());
                    }
                }
            });
        // Plain error boxes add to the same count but leave no text, so failures_ can exceed the
        // size of failureTexts_.
        Event::EventService::Get()->setCommandReceiver(Event::EventCommandType::ShowError, nullptr,
                                                       [this](std::any&) { ++failures_; });
    }
    void TearDown() override {
        // The service goes first, while the workers, caches and event service it uses still exist;
        // the base class takes the workers and caches down last. Resetting it again after a test
        // has released it does nothing.
        service_.reset();
        Window::removeOutputNotice();
        Window::setOutputNoticeDesktop({});
        Plugin::OutputService::playSound = nullptr;
        events_.reset();
        OutputTest::TearDown();
    }

    // Runs the main loop until the export has ended.
    void waitForEnd() {
        // The time limit turns a stuck export into a failed assertion instead of an endless loop.
        // That assertion leaves only this helper, so the calling test carries on after it.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (service_->isOutputting() && std::chrono::steady_clock::now() < limit)
            mainThread_.dispatch(50);
        ASSERT_FALSE(service_->isOutputting());
    }
    // Runs the main loop until the export has written `frames` frames.
    void waitForProgress(int32_t frames) {
        // Returns without complaint when the export has already ended or the time is up, so
        // callers check the state they need. The count is a lower bound, as the export goes on
        // writing after the return.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (service_->currentExport() != nullptr &&
               service_->currentExport()->progress.current.load() < frames &&
               std::chrono::steady_clock::now() < limit)
            mainThread_.dispatch(5);
    }

    System::MainThread mainThread_;
    std::optional<System::Singleton<Event::EventService>::Holder> events_;
    std::unique_ptr<Plugin::OutputService> service_;
    // Also the id handed back for the latest notice.
    int notices_ = 0;
    // Exception boxes and plain error boxes together, over the whole test.
    int failures_ = 0;
    std::vector<std::string> failureTexts_; // of the exception boxes
    std::vector<std::string> sounds_;
};

TEST_F(OutputServiceTest, ExportEndsOnCommand12WithNoticeAndSound) {
    addContent(30);
    ASSERT_EQ(service_->getPluginList().size(), 4u);
    EXPECT_EQ(service_->getPluginList()[0]->name, "AVIファイル出力");
    // The path only has to come back through the recording player; nothing is played.
    Edit::EditService::Get()->settings.outputCompleteSoundFile = "/tmp/done.wav";

    dialogs_.answers = {path("scene.avi")};
    service_->outputFile(0);
    ASSERT_TRUE(service_->isOutputting());
    // The lock is already on when outputFile returns, before the main loop has run.
    EXPECT_FALSE(Window::InputLock::inputEnabled);
    // A second export does nothing while one runs.
    service_->outputFile(0);
    // Still one request: the second call was turned away before it reached the picker.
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
    // The counts run over the whole test, so the one notice and one sound are those of the AVI
    // export.
    EXPECT_EQ(notices_, 1);
    EXPECT_EQ(sounds_.size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(path("still.png")));
}

// "ファイル出力" lists the writers under their names; an entry chosen from the bar exports through
// the writer to the file its picker was given.
TEST_F(OutputServiceTest, FileMenuEntryExportsThroughItsWriter) {
    addContent(10);
    System::Singleton<Window::Shortcut>::Holder table;
    Window::WindowMenuManager bar;
    Menu::FileMenu menu(bar.getMenu(0), *Edit::EditService::Get(), service_.get(), nullptr);
    bar.addBuilder(&menu);
    bar.initializeMenus();
    // Points into the menu's own item list, so it is good only as long as the menu is not rebuilt.
    const Window::MenuItem* writer = nullptr;
    for (const Window::MenuItem& item : bar.getMenu(0).menu()->items())
        if (item.kind == Window::MenuItem::Kind::Popup && item.text == "ファイル出力") {
            // An equal count also guarantees that the submenu has a first entry to take.
            ASSERT_EQ(item.subMenu->size(), service_->getPluginList().size());
            writer = &item.subMenu->items().front();
        }
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(writer->text, "AVIファイル出力");
    dialogs_.answers = {path("menu.avi")};
    EXPECT_TRUE(bar.menuCommand(writer->id));
    waitForEnd();
    EXPECT_EQ(failures_, 0);
    EXPECT_EQ(OutputKit::probeFile(path("menu.avi")).frames.size(), 10u);
    // The menu is declared after the bar and so destroyed before it; the bar must let go of its
    // pointer first.
    bar.removeBuilder(&menu);
}

TEST_F(OutputServiceTest, PickerCancelAndBadIndexLeaveTheServiceIdle) {
    addContent(3);
    service_->outputFile(2); // no answer scripted: Cancel
    EXPECT_FALSE(service_->isOutputting());
    EXPECT_TRUE(Window::InputLock::inputEnabled);
    // With no dialogs installed there is nobody to ask for a path, and the export ends as quietly
    // as on Cancel.
    Plugin::setOutputDialogs(nullptr);
    service_->outputFile(0);
    EXPECT_FALSE(service_->isOutputting());
    // Four writers are registered, so 4 and -1 are the nearest indexes outside the list. A bad
    // index throws, unlike a cancelled picker.
    EXPECT_THROW(service_->outputFile(4), std::runtime_error);
    EXPECT_THROW(service_->outputFile(-1), std::runtime_error);
}

TEST_F(OutputServiceTest, EscapeAtTheLockCancelsWithACompleteFile) {
    // Long enough that the export is still under way once five frames are written.
    addContent(300);
    dialogs_.answers = {path("long.avi")};
    service_->outputFile(0);
    waitForProgress(5);

    // Clicks and menu commands are swallowed; Escape asks, Cancel goes on, OK stops.
    ASSERT_TRUE(Window::InputLock::messageHook);
    EXPECT_FALSE(Window::InputLock::messageHook(nullptr, Window::WM_LBUTTONDOWN, 0, 0));
    EXPECT_TRUE(ScriptedQuestions::texts.empty());
    // 1 is Cancel and 0 is OK. Escape takes the first answer and the export goes on; closing the
    // window takes the second and sets the abort flag.
    ScriptedQuestions::answers = {1, 0};
    Window::InputLock::messageHook(nullptr, Window::WM_KEYDOWN, Platform::VK_ESCAPE, 0);
    EXPECT_FALSE(service_->currentExport()->abort.load());
    Window::InputLock::messageHook(nullptr, Window::WM_CLOSE, 0, 0);
    // Holding the file keeps its progress readable after the service has dropped the export.
    const std::shared_ptr<Plugin::OutputFile> file = service_->currentExport();
    ASSERT_TRUE(file != nullptr && file->abort.load());
    // Asked again after OK: nothing.
    service_->confirmCancel();
    // Two texts for three requests: the one made after OK asked nothing.
    EXPECT_EQ(ScriptedQuestions::texts,
              (std::vector<std::string>{"ファイル出力を中断しますか？", "ファイル出力を中断しますか？"}));
    waitForEnd();

    const int32_t done = file->progress.current.load();
    const OutputKit::ProbedFile probed = OutputKit::probeFile(path("long.avi"));
    // The cancel may fall between writing a frame and counting it, so one frame of difference is
    // allowed.
    EXPECT_NEAR(double(probed.frames.size()), done, 1.0);
    EXPECT_LT(probed.frames.size(), 300u);
    EXPECT_EQ(notices_, 0);
    EXPECT_EQ(failures_, 0);
}

// The question as a user meets it who closes the main window and presses Escape again while it is
// up, then answers Cancel. Bounded: asking over and over ends after three.
struct ImpatientQuestion {
    static inline int asked = 0;
    static int ask(const std::string&, int, int) {
        // The first two calls send both messages from inside the question, as a nested message
        // loop would. From the third on it only answers, so the recursion ends even if every
        // message is let through to a new question.
        if (++asked < 3) {
            Window::InputLock::messageHook(nullptr, Window::WM_CLOSE, 0, 0);
            Window::InputLock::messageHook(nullptr, Window::WM_KEYDOWN, Platform::VK_ESCAPE, 0);
        }
        return 1;
    }
};

TEST_F(OutputServiceTest, NoSecondQuestionWhileOneIsOpen) {
    addContent(300);
    dialogs_.answers = {path("twice.avi")};
    service_->outputFile(0);
    waitForProgress(2);
    const std::shared_ptr<Plugin::OutputFile> file = service_->currentExport();
    ASSERT_NE(file, nullptr);
    Plugin::setOutputQuestion(&ImpatientQuestion::ask);
    Window::InputLock::messageHook(nullptr, Window::WM_KEYDOWN, Platform::VK_ESCAPE, 0);
    // Both messages sent from within the question were dropped; had either opened another, the
    // count would be above 1.
    EXPECT_EQ(ImpatientQuestion::asked, 1);
    EXPECT_FALSE(file->abort.load());
    // Once answered, the next Escape asks again.
    Plugin::setOutputQuestion(&ScriptedQuestions::ask);
    ScriptedQuestions::answers = {0};
    Window::InputLock::messageHook(nullptr, Window::WM_KEYDOWN, Platform::VK_ESCAPE, 0);
    // The scripted box was not in place for the first Escape, so this one text belongs to the
    // second.
    EXPECT_EQ(ScriptedQuestions::texts.size(), 1u);
    EXPECT_TRUE(file->abort.load());
    waitForEnd();
}

TEST_F(OutputServiceTest, FailedSaveShowsNoNotice) {
    addContent(3);
    // A sound is configured, so that an empty list shows it was held back and not merely unset.
    Edit::EditService::Get()->settings.outputCompleteSoundFile = "/tmp/done.wav";
    // The folder "missing" is never created, so the file cannot be opened for writing.
    dialogs_.answers = {path("missing/scene.avi")};
    service_->outputFile(0);
    waitForEnd();
    EXPECT_EQ(failures_, 1);
    EXPECT_EQ(notices_, 0);
    EXPECT_TRUE(sounds_.empty());
    EXPECT_TRUE(Window::InputLock::inputEnabled);
}

// An image writer that cannot write says which file of which export failed, as the AVI writer does.
TEST_F(OutputServiceTest, FailedImageWriteNamesTheFile) {
    struct Case {
        int32_t writer; // registration order: AVI, PNG, JPEG, numbered images
        const char* chosen;
        const char* written; // the file that fails
        const char* place;
    };
    // The numbered writer puts the frame number before the extension: clip.png starts with
    // clip0.png, and the message has to name that file and not the one chosen.
    const Case cases[] = {
        {1, "missing/still.png", "missing/still.png", "Plugin::PngFileSaveFile::save"},
        {3, "missing/clip.png", "missing/clip0.png", "Plugin::SequentialFileSaveFile::save"},
    };
    addContent(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        failureTexts_.clear();
        dialogs_.answers = {path(c.chosen)};
        service_->outputFile(c.writer);
        waitForEnd();
        ASSERT_EQ(failureTexts_.size(), 1u);
        const std::string& text = failureTexts_[0];
        // A search limited to position 0 acts as a test for the beginning of the text.
        EXPECT_EQ(text.rfind("failed to write file.\n\n[Note]\n" + path(c.written) + "\n\n", 0), 0u) << text;
        EXPECT_NE(text.find(std::string("[Place]\n") + c.place + "()"), std::string::npos) << text;
    }
}

TEST_F(OutputServiceTest, ReleasedDuringAnExportEndsItsFile) {
    addContent(300);
    dialogs_.answers = {path("cut.avi")};
    service_->outputFile(0);
    waitForProgress(3);
    // Destroying the service has to stop the export and finish its file before it returns, as the
    // file is read straight afterwards with no main loop in between.
    service_.reset();
    const OutputKit::ProbedFile probed = OutputKit::probeFile(path("cut.avi"));
    EXPECT_GE(probed.frames.size(), 3u);
    EXPECT_LT(probed.frames.size(), 300u);
    // No main loop ran after the release, so the service itself must have lifted the lock.
    EXPECT_TRUE(Window::InputLock::inputEnabled);
}

// Frames asked for ahead of the writer are still rendering or waiting when an export ends early. A
// cancel keeps a playable file of the frames written, each the worker's own frame in its place; a
// write that fails leaves no file behind; the next export gets none of the frames left in flight.
TEST_F(OutputServiceTest, FramesInFlightEndWithTheExport) {
    constexpr int32_t kFrames = 300;
    addContent(kFrames);
    // The rectangle crosses the picture, so that every frame differs from its neighbours.
    for (const auto& object : scene_->getLayer(1).objects) {
        // addContent pushes the input first and the output second, so index 1 is the effect that
        // places the rectangle. Going from -40 to 40 over 300 frames moves it by about 0.27 a
        // frame.
        for (Effect::EffectItem* item : object->effects[1]->itemList) {
            if (item->name == "X")
                item->fromString("-40,40,直線移動,0");
        }
    }
    // Exact: the file holds the worker's frame, byte for byte.
    auto checkFrames = [&](const OutputKit::ProbedFile& probed, std::size_t count) {
        // Frames are fetched one at a time from the worker, past the export's caches, so a stale
        // picture in those cannot hide itself.
        for (std::size_t frame = 0; frame < count; ++frame) {
            const std::vector<uint8_t> rendered =
                renderedFrame(int32_t(frame), Media::PixelFormat::B8G8R8X8_UNORM, true);
            const std::vector<uint8_t>& decoded = probed.frames[frame];
            // The worker gives four bytes a pixel and the decoded file three. The fourth byte is
            // left out of the comparison.
            ASSERT_EQ(decoded.size(), rendered.size() / 4 * 3);
            for (std::size_t pixel = 0; pixel < rendered.size() / 4; ++pixel)
                ASSERT_EQ(std::memcmp(&decoded[pixel * 3], &rendered[pixel * 4], 3), 0)
                    << "frame " << frame << " pixel " << pixel;
        }
    };

    dialogs_.answers = {path("cut.avi")};
    service_->outputFile(0);
    waitForProgress(20);
    ScriptedQuestions::answers = {0};
    Window::InputLock::messageHook(nullptr, Window::WM_KEYDOWN, Platform::VK_ESCAPE, 0);
    waitForEnd();
    const OutputKit::ProbedFile cut = OutputKit::probeFile(path("cut.avi"));
    ASSERT_TRUE(cut.opened);
    // The cancel came after 20 written frames, and none of those may be lost.
    EXPECT_GE(cut.frames.size(), 20u);
    EXPECT_LT(cut.frames.size(), std::size_t(kFrames));
    checkFrames(cut, cut.frames.size());
    EXPECT_EQ(failures_, 0);

    // About 15 KB a frame: the file may not grow past 40 frames.
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    const rlimit before = limit;
    // The limit is 614,400 bytes. A frame takes 64 x 48 x 3 = 9,216 bytes of picture and about
    // 1,471 x 4 = 5,884 of sound, so a write fails near frame 40. Only the soft limit is lowered,
    // which lets the process raise it again.
    limit.rlim_cur = 600 * 1024;
    // By default this signal ends the process. Ignored, it leaves the write to fail with an error
    // that the export can report.
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    dialogs_.answers = {path("full.avi")};
    service_->outputFile(0);
    waitForEnd();
    // The limit holds for the whole process, so it is put back before anything else writes a file.
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldSignal);
    ASSERT_EQ(failureTexts_.size(), 1u);
    EXPECT_EQ(failureTexts_[0].rfind("failed to write file.\n\n[Note]\n" + path("full.avi"), 0), 0u)
        << failureTexts_[0];
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder_))
        left.push_back(entry.path().filename().string());
    // The file of the failed export is gone, while the cancelled one from before is kept.
    EXPECT_EQ(left, std::vector<std::string>{"cut.avi"});
    EXPECT_EQ(notices_, 0);
    EXPECT_TRUE(Window::InputLock::inputEnabled);

    // Frames 30 to 50 were in flight when the write failed.
    Edit::EditService::Get()->getCurrentScene()->selectFrameStart = 0;
    // Both ends count, so this selects 60 frames, and the range covers those left over from the
    // failed export. A leftover picture would show up in the byte comparison.
    Edit::EditService::Get()->getCurrentScene()->selectFrameEnd = 59;
    dialogs_.answers = {path("after.avi")};
    service_->outputFile(0);
    waitForEnd();
    const OutputKit::ProbedFile after = OutputKit::probeFile(path("after.avi"));
    ASSERT_EQ(after.frames.size(), 60u);
    checkFrames(after, 60);
    // Still the one failure of the write that ran out of room.
    EXPECT_EQ(failures_, 1);
}

// A project as a user makes one, with the real input service and caches behind the workers: saved
// and loaded through the edit service, then exported through outputFile until command 12.
class ProjectExportTest : public OutputServiceTest {
public:
    void SetUp() override {
        OutputServiceTest::SetUp();
        input_.emplace(std::make_shared<System::IniFile>());
        Plugin::InputService::Get()->updateExtTypeList();
        // The caches are given the input service, so that has to exist first.
        caches_.emplace(Plugin::InputService::Get(), std::make_shared<System::IniFile>());
    }
    void TearDown() override {
        // Here the base goes first: it ends the export and the workers, which may still be reading
        // through the caches. The caches then go before the input service they were given.
        OutputServiceTest::TearDown();
        caches_.reset();
        input_.reset();
    }

    // Sets the item of `effect` called `name` from its stored text.
    static void setItem(Effect::EffectBase& effect, const std::string& name, const std::string& text) {
        // Sets the first item of that name. A missing one marks the test as failed but does not
        // stop it.
        for (Effect::EffectItem* item : effect.itemList) {
            if (item->name == name) {
                item->fromString(text);
                return;
            }
        }
        ADD_FAILURE() << "no item " << name;
    }

    static void setFilePath(Effect::EffectBase& effect, const std::string& path) {
        // Finds the item by its type, so the caller needs no item name; the first file item is
        // taken.
        for (Effect::EffectItem* item : effect.itemList) {
            if (item->typeCode == Effect::EffectItem::File) {
                item->setFilePath(path);
                return;
            }
        }
        ADD_FAILURE() << "no file item";
    }

    std::optional<System::Singleton<Plugin::InputService>::Holder> input_;
    std::optional<System::Singleton<Cache::CacheService>::Holder> caches_;
};

TEST_F(ProjectExportTest, SavedAndLoadedProjectExportsWhatTheWorkersRender) {
    constexpr int32_t kFrames = 90;
    const std::string png = path("still.png");
    const std::string wav = path("tone.wav");
    ::Test::writeStill(png, "png", AV_PIX_FMT_RGBA, 120, 90);
    ::Test::writeMuxed(wav, "wav", {::Test::pcmAudio(44100, 2, 3.5)});

    Edit::EditService& edit = *Edit::EditService::Get();
    // Differs from the fixture's 64 x 48, so the sizes checked after loading show that the
    // project's values were saved and read back.
    scene_->videoWidth = 320;
    scene_->videoHeight = 240;
    auto image = scene_->createObject("画像ファイル", 0, 0, kFrames - 1);
    setFilePath(*image->effects[0], png);
    auto figure = scene_->createObject("図形", 1, 0, kFrames - 1);
    // The figure crosses the frame.
    for (const auto& effect : figure->effects) {
        if (effect->effectType == Effect::EffectBase::kOutput)
            setItem(*effect, "X", "-120,120,直線移動,0");
    }
    auto sound = scene_->createObject("音声ファイル", 2, 0, kFrames - 1);
    setFilePath(*sound->effects[0], wav);
    scene_->updateLayerObjectList();
    const std::string project = path("project.tvp2");
    ASSERT_TRUE(edit.saveProject(project, false));
    edit.clearProject();
    // The fixture's scene belonged to the cleared project. Drop it here and use the loaded one
    // from now on.
    scene_.reset();
    ASSERT_TRUE(edit.loadProject(project, false, false, false));
    const std::shared_ptr<Edit::Scene> loaded = edit.getCurrentScene();
    ASSERT_NE(loaded, nullptr);
    // The export takes its size and length from the scene, so these must hold before its output
    // can be judged.
    ASSERT_EQ(loaded->videoWidth, 320);
    ASSERT_EQ(loaded->lastFrame, kFrames - 1);

    dialogs_.answers = {path("project.avi")};
    service_->outputFile(0);
    ASSERT_TRUE(service_->isOutputting());
    waitForEnd();
    EXPECT_EQ(failures_, 0);
    EXPECT_EQ(notices_, 1);

    const OutputKit::ProbedFile probed = OutputKit::probeFile(path("project.avi"));
    // Asserted and not just expected, because the frames are indexed up to 89 below.
    ASSERT_TRUE(OutputKit::hasStreams(probed, {AV_PIX_FMT_BGR24, 320, 240, kFrames, AV_SAMPLE_FMT_S16}));
    // 90 frames at 30000/1001 a second last 3.003 seconds, which at 44100 is about 132,432 sample
    // frames.
    const int64_t samples = Render::getSamplePosition(44100, 30000, 1001, kFrames);
    EXPECT_EQ(probed.sampleFrames, samples);

    // The first, middle and last frames, with the figure at a different place in each.
    for (const int32_t frame : {0, 45, 89}) {
        const std::vector<uint8_t> rendered = renderedFrame(frame, Media::PixelFormat::B8G8R8X8_UNORM, true);
        ASSERT_EQ(rendered.size(), std::size_t{320} * 240 * 4);
        EXPECT_EQ(OutputKit::countOffChannels(probed.frames[frame], AV_PIX_FMT_BGR24, rendered), 0)
            << "frame " << frame;
        if (frame == 45) {
            // To look at: the exported picture as FFmpeg decoded it.
            std::vector<uint8_t> bgrx(rendered.size());
            // Widens three bytes a pixel to four; the unused fourth stays zero from the buffer's
            // construction.
            for (std::size_t pixel = 0; pixel < std::size_t{320} * 240; ++pixel)
                std::memcpy(&bgrx[pixel * 4], &probed.frames[45][pixel * 3], 3);
            const std::string look =
                (std::filesystem::path(::testing::TempDir()) / "export-frame45.png").string();
            Media::ImageService::saveToFile(look, bgrx.data(), 320, 240, 320 * 4,
                                            Media::ImageSourceFormat::Bgr32, Media::ImageContainer::Png);
            std::printf("frame 45: %s\n", look.c_str());
        }
    }
    // The sound: the audio worker's mix within one 16-bit step.
    const std::vector<int16_t> mix = mixedSound(0, kFrames - 1);
    ASSERT_EQ(mix.size(), std::size_t(samples) * 2);
    // The decoded sound is held as bytes, two for each 16-bit value of the mix.
    ASSERT_EQ(probed.samples.size(), mix.size() * 2);
    EXPECT_EQ(OutputKit::countOffSamples(probed, mix, 1), 0);
    // Not silence: the WAV reached the mix.
    EXPECT_NE(std::count(mix.begin(), mix.end(), int16_t{0}), std::ptrdiff_t(mix.size()));
}

TEST(OutputTexts, ProgressAndInfo) {
    // The remaining time appears once 15 frames and 15,000 ms are both reached; 14 frames or
    // 14,999 ms are not enough. 15 frames in 15 seconds is 1 fps, so the 85 left need 00:01:25.
    // 600 in 20 seconds is 30 fps, and 99,400 left take 3,313 seconds, 00:55:13. A total of 0
    // gives 0.00% and no division.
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
    // The flag is a set of bits. Taking 2 out of 7 drops the sound rate, adding 8 to 5 leaves only
    // the size even with a selection, and 4 alone gives an empty text. The length follows the
    // export range: 90 frames last 3.003 seconds, and the selection 0 to 29 is 30 frames, 1.001
    // seconds.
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
