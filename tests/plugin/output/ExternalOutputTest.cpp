// Output plug-ins: a test plug-in exports through its host functions on the real render workers; its
// raw frames and WAV are read back through FFmpeg and compared with the workers' one-shot frames and
// mix. Then the format codes, the calls that lie, a crash, refused tables, a cancel the plug-in obeys
// and one it ignores.

#include "tests/plugin/output/AviProbe.h"
#include "tests/plugin/output/OutputKit.h"

#include "core/app/InterfaceGuard.h"
#include "core/file/File.h"
#include "plugin/ModuleTrust.h"
#include "plugin/output/ExternalOutputFile.h"
#include "plugin/output/ExternalOutputPlugin.h"
#include "tests/core/FailureText.h"
#include "window/WindowProc.h"

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace {

using OutputKit::ScriptedQuestions;

const std::string kPlugins = TEST_OUTPUT_PLUGINS;

// The test's own hold on a plug-in library, to call what it exports for the tests.
class PluginProbe {
public:
    explicit PluginProbe(const std::string& form)
        : library_(dlopen((kPlugins + "/" + form + ".tvo2").c_str(), RTLD_NOW)) {}
    ~PluginProbe() {
        if (library_ != nullptr)
            dlclose(library_);
    }
    int call(const char* name) const { return reinterpret_cast<int (*)()>(dlsym(library_, name))(); }
    void release() const { reinterpret_cast<void (*)()>(dlsym(library_, "TestReleaseOutput"))(); }
    const Plugin::OUTPUT_PLUGIN_TABLE* table() const {
        return reinterpret_cast<Plugin::OUTPUT_PLUGIN_TABLE* (*)()>(
            dlsym(library_, "GetOutputPluginTable"))();
    }

private:
    void* library_;
};

// The failure boxes shown, from any thread.
struct Boxes {
    static inline std::mutex mutex;
    static inline std::vector<std::string> texts;
    static void show(const char* text) {
        std::lock_guard lock(mutex);
        texts.emplace_back(text);
    }
    static std::vector<std::string> shown() {
        std::lock_guard lock(mutex);
        return texts;
    }
};

// "<path>.info" as the plug-in wrote it.
std::map<std::string, long long> readInfo(const std::string& path) {
    std::map<std::string, long long> values;
    std::ifstream in(path + ".info");
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos)
            values[line.substr(0, equals)] = std::stoll(line.substr(equals + 1));
    }
    return values;
}

std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ExternalOutputTest : public OutputKit::OutputTest {
public:
    void SetUp() override {
        OutputTest::SetUp();
        Boxes::texts.clear();
        System::setFailureBox(&Boxes::show);
    }
    void TearDown() override {
        System::setFailureBox(nullptr);
        OutputTest::TearDown();
    }

    static std::shared_ptr<Plugin::ExternalOutputPlugin> load(const std::string& form) {
        return std::make_shared<Plugin::ExternalOutputPlugin>(kPlugins + "/" + form + ".tvo2");
    }
    // The writer's export to `name` in the test's folder, through its save picker.
    std::shared_ptr<Plugin::ExternalOutputFile> exportTo(Plugin::OutputPlugin& writer,
                                                         const std::string& name) {
        dialogs_.answers = {path(name)};
        return std::dynamic_pointer_cast<Plugin::ExternalOutputFile>(
            writer.createOutputFile(outputScene(), sources_));
    }
};

// The writer as its table describes it, with the save picker's bar, in both forms.
TEST_F(ExternalOutputTest, TableBecomesAWriter) {
    const struct {
        const char* form;
        const char* name;
        int32_t flag;
        const char* extension;
        const char* settingText;
        const char* info; // the bar's info text for the 64 x 48 scene of 30 frames
    } cases[] = {
        {"sample", "Raw frames", Plugin::OutputPlugin::kFlagVideo | Plugin::OutputPlugin::kFlagSetting, "bgr",
         "quality: default", "64x48 / 29.97003fps / 00:01.00 / "},
        {"bare", "Bare raw frames", Plugin::OutputPlugin::kFlagVideo | Plugin::OutputPlugin::kFlagAudio,
         "raw", "", "64x48 / 29.97003fps / 44.1khz / 00:01.00 / "},
    };
    addContent(30);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.form);
        auto writer = load(c.form);
        EXPECT_EQ(writer->name, c.name);
        EXPECT_EQ(writer->flag, c.flag);
        EXPECT_EQ(writer->infoText, std::string(c.name) + " 1.0");
        EXPECT_EQ(writer->getInfoText(outputScene()), c.info);
        EXPECT_EQ(writer->initialBarText(outputScene()), std::string(c.info) + c.settingText);
        dialogs_.requests.clear();
        EXPECT_EQ(writer->createOutputFile(outputScene(), sources_), nullptr); // Cancel
        ASSERT_EQ(dialogs_.requests.size(), 1u);
        const Plugin::SaveFileRequest& request = dialogs_.requests[0];
        EXPECT_EQ(request.title, c.name);
        EXPECT_EQ(request.defaultExtension, c.extension);
        EXPECT_TRUE(request.overwriteQuestion);
        EXPECT_EQ(request.owner, (c.flag & Plugin::OutputPlugin::kFlagSetting) ? writer.get() : nullptr);
        EXPECT_EQ(request.filter,
                  System::FileName::parseFilter(c.form == std::string("sample")
                                                    ? std::string("Raw BGR24 (*.bgr)\0*.bgr\0\0", 25)
                                                    : std::string("Raw (*.raw;*.bin)\0*.raw;*.bin\0"
                                                                  "All (*.*)\0*.*\0\0",
                                                                  45)));
    }
    // The settings button: the plug-in's dialog, then only its text.
    PluginProbe probe("sample");
    auto writer = load("sample");
    EXPECT_EQ(writer->commandBarText(), "quality: chosen");
    EXPECT_EQ(probe.call("TestOutputConfigCalls"), 1);
    // Without a dialog the button does nothing.
    load("bare")->showSetting();
}

// What the plug-in wrote, read back by FFmpeg, is what the render workers give for the same frames.
TEST_F(ExternalOutputTest, ExportMatchesTheWorkersFramesAndMix) {
    constexpr int32_t kFrames = 12;
    addContent(kFrames);
    auto writer = load("sample"); // says video only: the export still gets the sound
    auto file = exportTo(*writer, "scene.bgr");
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(file->save());

    const int64_t samples = Render::getSamplePosition(44100, 30000, 1001, kFrames);
    const std::map<std::string, long long> expected = {
        {"flag", 3},           {"width", kWidth},           {"height", kHeight},
        {"frame_rate", 30000}, {"frame_scale", 1001},       {"frame_num", kFrames},
        {"audio_rate", 44100}, {"audio_channel", 2},        {"sample_num", samples},
        {"aborted", 0},        {"frames_written", kFrames}, {"samples_written", samples},
    };
    EXPECT_EQ(readInfo(path("scene.bgr")), expected);
    EXPECT_EQ(file->progress.current.load(), kFrames);

    const OutputKit::ProbedFile video = OutputKit::probeFile(
        path("scene.bgr"), "rawvideo", "video_size=64x48:pixel_format=bgr24:framerate=30000/1001");
    ASSERT_TRUE(video.opened);
    EXPECT_EQ(video.pixelFormat, AV_PIX_FMT_BGR24);
    ASSERT_EQ(video.frames.size(), std::size_t(kFrames));
    for (int32_t frame = 0; frame < kFrames; ++frame) {
        const std::vector<uint8_t> rendered = renderedFrame(frame, Media::PixelFormat::B8G8R8X8_UNORM, true);
        EXPECT_EQ(OutputKit::countOffChannels(video.frames[frame], AV_PIX_FMT_BGR24, rendered), 0) << frame;
    }
    const OutputKit::ProbedFile sound = OutputKit::probeFile(path("scene.bgr.wav"));
    ASSERT_TRUE(sound.opened);
    EXPECT_EQ(sound.sampleRate, 44100);
    EXPECT_EQ(sound.channels, 2);
    EXPECT_EQ(sound.sampleFrames, samples);
    const std::vector<int16_t> mix = mixedSound(0, kFrames - 1);
    EXPECT_EQ(OutputKit::countOffSamples(sound, mix, 0), 0);
    EXPECT_NE(std::count(mix.begin(), mix.end(), int16_t{0}), std::ptrdiff_t(mix.size()));

    // Once func_output has returned, the host functions answer "aborted" and empty.
    PluginProbe probe("sample");
    EXPECT_EQ(probe.call("TestLateCalls"), 1);
}

// Frame 0 in every format code: the DIB layout of its image format; an unknown code is a zero frame
// of 8 bytes a pixel. The plug-in reads each whole answer (ASan sees a short one).
TEST_F(ExternalOutputTest, EveryFormatCodeAnswersItsLayout) {
    addContent(2);
    auto writer = load("bare");
    auto file = exportTo(*writer, "formats.raw");
    ASSERT_TRUE(file->save());

    const std::vector<uint8_t> bgrx = renderedFrame(0, Media::PixelFormat::B8G8R8X8_UNORM, true);
    const struct {
        uint32_t code;
        uint32_t imageFormat; // 0: none
        std::size_t bytes;
    } cases[] = {
        {OUTPUT_VIDEO_FORMAT_BGR24, Media::PixelFormat::B8G8R8X8_UNORM, 64 * 3 * 48},
        {OUTPUT_VIDEO_FORMAT_YUY2, Media::PixelFormat::YUY2, 64 * 2 * 48},
        {OUTPUT_VIDEO_FORMAT_PA64, Media::PixelFormat::R16G16B16A16_UNORM, 64 * 8 * 48},
        {OUTPUT_VIDEO_FORMAT_HF64, Media::PixelFormat::R16G16B16A16_FLOAT, 64 * 8 * 48},
        {OUTPUT_VIDEO_FORMAT_YC48, Media::PixelFormat::R16G16B16A16_SNORM, 64 * 6 * 48},
        {0x31323334u, 0, 64 * 8 * 48},
    };
    for (const auto& c : cases) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%08x", c.code);
        SCOPED_TRACE(suffix);
        EXPECT_EQ(Plugin::ExternalOutputFile::imageFormatOf(c.code), c.imageFormat);
        const std::vector<uint8_t> got = readBytes(path("formats.raw") + suffix);
        ASSERT_EQ(got.size(), c.bytes);
        if (c.imageFormat == 0) {
            EXPECT_EQ(std::count(got.begin(), got.end(), uint8_t{0}), std::ptrdiff_t(got.size()));
        } else if (c.code == OUTPUT_VIDEO_FORMAT_BGR24) {
            // Rows from the bottom: flipped, they are the rendered frame's.
            std::vector<uint8_t> topFirst;
            for (int y = kHeight - 1; y >= 0; --y)
                topFirst.insert(topFirst.end(), got.begin() + y * 64 * 3, got.begin() + (y + 1) * 64 * 3);
            EXPECT_EQ(OutputKit::countOffChannels(topFirst, AV_PIX_FMT_BGR24, bgrx), 0);
        } else if (c.code == OUTPUT_VIDEO_FORMAT_PA64 || c.code == OUTPUT_VIDEO_FORMAT_HF64) {
            EXPECT_EQ(got, renderedFrame(0, c.imageFormat, true));
        } else {
            // YUY2 and YC48: the red rectangle differs from the blue background in the same row.
            const std::size_t row = c.bytes / kHeight * (kHeight / 2);
            const std::size_t pixel = c.code == OUTPUT_VIDEO_FORMAT_YUY2 ? 2 : 6;
            EXPECT_NE(
                std::vector<uint8_t>(got.begin() + row, got.begin() + row + pixel),
                std::vector<uint8_t>(got.begin() + row + 12 * 2 * pixel, got.begin() + row + 13 * 2 * pixel));
        }
    }
}

// Calls outside the export and sizes outside the caches' range are answered within them; another
// thread is told the export was aborted.
TEST_F(ExternalOutputTest, LyingCallsAreAnsweredWithinTheExport) {
    addContent(12);
    auto writer = load("bare");
    auto file = exportTo(*writer, "lie.raw");
    ASSERT_TRUE(file->save());
    const std::map<std::string, long long> info = readInfo(path("lie.raw"));
    const std::pair<const char*, long long> expected[] = {
        {"before_first_is_first", 1},  {"past_end_is_last", 1},        {"read_before_start", 400},
        {"read_negative_length", 0},   {"read_past_end", 10},          {"read_unknown_format", 0},
        {"other_thread_aborted", 1},   {"other_thread_frame_null", 1}, {"aborted", 0},
        {"float_after_pcm_sounds", 1},
    };
    for (const auto& [key, value] : expected)
        EXPECT_EQ(info.count(key) ? info.at(key) : -1000, value) << key;
    EXPECT_EQ(file->videoBufferSize, Plugin::OutputFile::kMaxBufferSize);
    EXPECT_EQ(file->audioBufferSize, 1);
}

// A crash in func_output is the plug-in failure naming the call and the plug-in; the writer exports
// again afterwards.
TEST_F(ExternalOutputTest, CrashInOutputIsAFailureOfThePlugin) {
    addContent(3);
    auto writer = load("bare");
    const std::string failure = ::Test::failureOf([&] { exportTo(*writer, "crash.raw")->save(); });
    EXPECT_NE(failure.find("table.func_output"), std::string::npos) << failure;
    EXPECT_NE(failure.find("Plugin::ExternalOutputFile::save"), std::string::npos) << failure;
    EXPECT_NE(failure.find("Bare raw frames 1.0"), std::string::npos) << failure;
    auto file = exportTo(*writer, "after.raw");
    ASSERT_TRUE(file->save());
    EXPECT_EQ(readInfo(path("after.raw")).at("frames_written"), 3);
}

// A table handed over joins the writers after the built-in ones; a null table or a table without its
// texts or its output function is refused with the failure box, and the others stay.
TEST_F(ExternalOutputTest, HandedOverTablesAreCheckedAtRegistration) {
    Plugin::OutputService service(nullptr);
    const std::size_t builtIn = service.getPluginList().size();
    PluginProbe probe("bare");
    const Plugin::OUTPUT_PLUGIN_TABLE* table = probe.table();
    using Table = Plugin::OUTPUT_PLUGIN_TABLE;
    const std::function<void(Table&)> breaks[] = {
        [](Table& t) { t.plugin_name = nullptr; }, [](Table& t) { t.file_filter = nullptr; },
        [](Table& t) { t.plugin_info = nullptr; }, [](Table& t) { t.func_output = nullptr; },
        [](Table& t) { t.plugin_name = L""; },
    };
    service.registerPlugin(static_cast<const Table*>(nullptr));
    for (const auto& broken : breaks) {
        Table copy = *table;
        broken(copy);
        service.registerPlugin(&copy);
    }
    EXPECT_EQ(service.getPluginList().size(), builtIn);
    const std::vector<std::string> boxes = Boxes::shown();
    ASSERT_EQ(boxes.size(), 6u);
    for (const std::string& box : boxes)
        EXPECT_TRUE(box.starts_with("failed to register output plugin. [class Plugin::ExternalOutputPlugin]"))
            << box;
    EXPECT_NE(boxes[0].find("no output plugin table."), std::string::npos);
    EXPECT_NE(boxes[1].find("invalid output plugin table."), std::string::npos);

    service.registerPlugin(table);
    service.registerPlugin(kPlugins + "/sample.tvo2");
    ASSERT_EQ(service.getPluginList().size(), builtIn + 2);
    EXPECT_EQ(service.getPluginList()[builtIn]->name, "Bare raw frames");
    EXPECT_EQ(service.getPluginList()[builtIn + 1]->name, "Raw frames");
    EXPECT_EQ(service.getPluginList()[builtIn + 1]->order, int32_t(builtIn + 1));
}

// Trusts every plug-in file but "untrusted.tvo2", noting what it was asked.
class TrustAllBut : public Plugin::ModuleTrust {
public:
    TrustAllBut() { install(this); }
    ~TrustAllBut() override { install(nullptr); }
    bool checkTrust(const std::string& key, int) override {
        asked.push_back(key);
        return key != "untrusted.tvo2";
    }
    std::vector<std::string> asked;
};

// Trusted files of the plug-in folder become writers after the built-in ones; one that is no plug-in
// is refused with the failure box.
TEST_F(ExternalOutputTest, PluginFilesJoinAfterTheBuiltInWriters) {
    const std::filesystem::path folder = System::FileName("%Plugin%").str();
    std::filesystem::create_directories(folder);
    const std::pair<const char*, const char*> files[] = {
        {"sample.tvo2", "sample.tvo2"}, {"untrusted.tvo2", "bare.tvo2"}, {"input.tvi2", "bare.tvo2"}};
    for (const auto& [name, built] : files)
        std::filesystem::copy_file(kPlugins + "/" + built, folder / name,
                                   std::filesystem::copy_options::overwrite_existing);
    std::ofstream(folder / "broken.tvo2") << "not a shared object";
    {
        TrustAllBut trust;
        Plugin::OutputService service(nullptr);
        std::sort(trust.asked.begin(), trust.asked.end());
        EXPECT_EQ(trust.asked, (std::vector<std::string>{"broken.tvo2", "sample.tvo2", "untrusted.tvo2"}));
        const auto& writers = service.getPluginList();
        ASSERT_EQ(writers.size(), 5u);
        EXPECT_EQ(writers[0]->name, "AVIファイル出力");
        EXPECT_EQ(writers[4]->name, "Raw frames");
        ASSERT_EQ(Boxes::shown().size(), 1u);
        EXPECT_NE(Boxes::shown()[0].find("dlopen() failed."), std::string::npos) << Boxes::shown()[0];
    }
    for (const char* name : {"sample.tvo2", "untrusted.tvo2", "input.tvi2", "broken.tvo2"})
        std::filesystem::remove(folder / name);
}

// Exports through the service and its main loop.
class ExternalExportTest : public ExternalOutputTest {
public:
    void SetUp() override {
        ExternalOutputTest::SetUp();
        events_.emplace();
        Edit::EditService::Get()->setCurrentScene(0);
        service_ = std::make_unique<Plugin::OutputService>(nullptr);
        service_->setRenderWorkers(videoWorker_.get(), audioWorker_.get());
        service_->registerPlugin(kPlugins + "/bare.tvo2");
        writer_ = static_cast<int32_t>(service_->getPluginList().size()) - 1;
    }
    void TearDown() override {
        service_.reset();
        events_.reset();
        ExternalOutputTest::TearDown();
    }

    // Runs the main loop while `going` holds, at most a minute.
    template <class Going> void dispatchWhile(Going going) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (going() && std::chrono::steady_clock::now() < limit)
            mainThread_.dispatch(5);
    }

    System::MainThread mainThread_;
    std::optional<System::Singleton<Event::EventService>::Holder> events_;
    std::unique_ptr<Plugin::OutputService> service_;
    int32_t writer_ = 0;
};

// func_is_aborted turns true once the user confirms the cancel; the plug-in stops there.
TEST_F(ExternalExportTest, ConfirmedCancelReachesThePlugin) {
    addContent(300);
    dialogs_.answers = {path("long.raw")};
    service_->outputFile(writer_);
    ASSERT_TRUE(service_->isOutputting());
    dispatchWhile([&] {
        const std::shared_ptr<Plugin::OutputFile> file = service_->currentExport();
        return file != nullptr && file->progress.current.load() < 3;
    });
    ScriptedQuestions::answers = {0};
    service_->confirmCancel();
    dispatchWhile([&] { return service_->isOutputting(); });
    ASSERT_FALSE(service_->isOutputting());
    const std::map<std::string, long long> info = readInfo(path("long.raw"));
    EXPECT_EQ(info.at("aborted"), 1);
    EXPECT_LT(info.at("frames_written"), 300);
    EXPECT_FALSE(service_->hasAbandonedExport());
    EXPECT_TRUE(Boxes::shown().empty());
}

// A plug-in that goes on after the cancel is named and left running: the interface unlocks, a new
// export is refused while it runs, and the service goes without waiting for it.
TEST_F(ExternalExportTest, PluginIgnoringTheCancelLeavesTheEditorUsable) {
    addContent(30);
    PluginProbe probe("bare");
    service_->setCancelWaitMs(100);
    dialogs_.answers = {path("ignore.raw")};
    service_->outputFile(writer_);
    ASSERT_TRUE(service_->isOutputting());
    EXPECT_FALSE(Window::InputLock::inputEnabled);
    ScriptedQuestions::answers = {0};
    service_->confirmCancel();
    dispatchWhile([&] { return service_->isOutputting(); });
    ASSERT_FALSE(service_->isOutputting());
    EXPECT_TRUE(Window::InputLock::inputEnabled);
    EXPECT_TRUE(service_->hasAbandonedExport());
    std::vector<std::string> boxes = Boxes::shown();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("[Bare raw frames]"), std::string::npos) << boxes[0];

    dialogs_.requests.clear();
    service_->outputFile(0);
    EXPECT_TRUE(dialogs_.requests.empty());
    EXPECT_FALSE(service_->isOutputting());
    boxes = Boxes::shown();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NE(boxes[1].find("has not stopped yet. [Bare raw frames]"), std::string::npos) << boxes[1];

    // Shut-down does not wait; the plug-in's code stays mapped while it runs. Once let go, its export
    // ends as any does, with command 12.
    service_.reset();
    bool ended = false;
    Event::EventService::Get()->setCommandReceiver(Event::EventCommandType::OutputFileEnd, nullptr,
                                                   [&](std::any&) { ended = true; });
    probe.release();
    dispatchWhile([&] { return !ended; });
    EXPECT_TRUE(ended);
    EXPECT_EQ(readInfo(path("ignore.raw")).at("aborted"), 1);
}

} // namespace
