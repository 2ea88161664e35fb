#include "plugin/ExternalInputPlugin.h"
#include "plugin/InputService.h"
#include "plugin/ModuleService.h"

#include "core/file/File.h"
#include "core/file/IniFile.h"
#include "media/audio/AudioBuffer.h"
#include "media/image/ImageBuffer.h"
#include "tests/core/EditorProcess.h"
#include "tests/core/FailureText.h"
#include "tests/core/LogCapture.h"
#include "tests/core/TempFolder.h"
#include "tests/core/ThreadLogCapture.h"
#include "tests/plugin/MediaFixtures.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>

namespace {

const std::string kPlugins = TEST_INPUT_PLUGINS;

// The test's own hold on a plug-in library, to read the counters it exports: the library stays mapped
// after the service has released it.
class PluginProbe {
public:
    explicit PluginProbe(const std::string& name)
        : library_(dlopen((kPlugins + "/" + name).c_str(), RTLD_NOW)) {
        if (library_ == nullptr)
            throw std::runtime_error(dlerror());
    }
    ~PluginProbe() { dlclose(library_); }
    int count(const char* name) const { return reinterpret_cast<int (*)()>(dlsym(library_, name))(); }
    void* configModule() const {
        return reinterpret_cast<void* (*)()>(dlsym(library_, "TestConfigModule"))();
    }
    const Plugin::INPUT_PLUGIN_TABLE* table() const {
        return reinterpret_cast<Plugin::INPUT_PLUGIN_TABLE* (*)()>(dlsym(library_, "GetInputPluginTable"))();
    }

private:
    void* library_;
};

// The trust list on a file of the test's own, accepting every plug-in but "untrusted.tvi2".
class Trust {
public:
    explicit Trust(const std::string& list)
        : service(list, [this](const Plugin::ModuleService::Question& question) -> std::optional<int> {
              questions.push_back(question.text);
              return question.text.find("untrusted.tvi2") == std::string::npos ? 0 : 1;
          }) {}
    std::vector<std::string> questions;
    Plugin::ModuleService service;
};

class InputPluginTest : public ::testing::Test {
protected:
    std::string write(const std::string& name, const std::string& text) {
        ::Test::writeBytes(folder_ / name, text);
        return folder_ / name;
    }
    // Pixel (x, y) of an image of 32-bit rows.
    static const uint8_t* pixel(const Media::ImageBuffer& image, int x, int y) {
        return image.pixels.data() + std::size_t(y) * image.pitch + std::size_t(x) * 4;
    }

    ::Test::TempFolder folder_;
};

// Plug-in files of the plug-in folder become readers after the built-in ones, in the same priority
// order; each file that cannot be a reader is shown as a failure and the others still load.
TEST_F(InputPluginTest, PluginFilesJoinTheReaders) {
    const std::filesystem::path folder = System::FileName("%Plugin%").str();
    const std::vector<std::pair<std::string, std::string>> files = {{"sample.tvi2", "sample.tvi2"},
                                                                    {"untrusted.tvi2", "sample.tvi2"},
                                                                    {"refuse.tvi2", "refuse.tvi2"},
                                                                    {"notable.tvi2", "notable.tvi2"},
                                                                    {"nulltable.tvi2", "nulltable.tvi2"}};
    for (const auto& [name, built] : files)
        std::filesystem::copy_file(kPlugins + "/" + built, folder / name,
                                   std::filesystem::copy_options::overwrite_existing);
    ::Test::writeBytes(folder / "broken.tvi2", "not a shared object");
    std::filesystem::create_directories(folder / "folder.tvi2");

    ::Test::LogCapture log;
    {
        Trust trust(folder_ / "module.ini");
        Plugin::InputService input(std::make_shared<System::IniFile>());
        EXPECT_EQ(trust.questions.size(), 6u); // every file, never the folder
        const auto& readers = input.getPluginList();
        ASSERT_EQ(readers.size(), 5u);
        EXPECT_EQ(readers[4]->name, "Sample Reader");
        EXPECT_EQ(readers[4]->priority, 4);
        EXPECT_EQ(readers[4]->infoText, "sample test reader");
        EXPECT_EQ(readers[4]->flag, 1 | 2 | 4);
        const std::vector<std::string> boxes = log.errorBoxes();
        ASSERT_EQ(boxes.size(), 4u);
        for (const std::string& box : boxes)
            EXPECT_TRUE(
                box.starts_with("failed to register input plugin. [class Plugin::ExternalInputPlugin]\n\n"))
                << box;
        auto boxWith = [&](const std::string& text) {
            return std::count_if(boxes.begin(), boxes.end(),
                                 [&](const std::string& box) { return box.find(text) != std::string::npos; });
        };
        EXPECT_EQ(boxWith("initialize plugin failed"), 1);
        EXPECT_EQ(boxWith("Plugin: " + (folder / "refuse.tvi2").string()), 1);
        EXPECT_EQ(boxWith("dlopen() failed."), 1);
        EXPECT_EQ(boxWith("dlsym() failed."), 1);
        EXPECT_EQ(boxWith("no input plugin table."), 1);
        // The plug-in's logger writes its text as it is, under the library's file name.
        EXPECT_TRUE(std::any_of(log.entries.begin(), log.entries.end(), [](const auto& e) {
            return e.place == "Plugin::sample.tvi2" && e.text == "ready %s" && e.level == "INFO";
        }));

        // A WAV file both the WAV reader and the plug-in read goes to the first in priority order.
        ::Test::writeMuxed(folder_ / "tone.wav", "wav", {::Test::pcmAudio(8000, 1, 0.5)});
        input.updateExtTypeList();
        EXPECT_TRUE(input.isVideoFile("clip.smp"));
        EXPECT_FALSE(input.isImageFile("clip.smp"));
        EXPECT_EQ(input.openFile(folder_ / "tone.wav", 2)->plugin->name, "Wave File Reader");
        readers[4]->priority = -1;
        input.updateExtTypeList();
        EXPECT_EQ(input.openFile(folder_ / "tone.wav", 2)->plugin->name, "Sample Reader");
        // A file it declines goes on to the next reader.
        EXPECT_TRUE(::Test::failureOf([&] {
                        input.openFile(write("plain.smp", "nothing"), 1);
                    }).starts_with("can not open file."));
    }
    for (const auto& [name, built] : files)
        std::filesystem::remove(folder / name);
    std::filesystem::remove(folder / "broken.tvi2");
    std::filesystem::remove(folder / "folder.tvi2");
}

// The reader gives what the plug-in writes: frames as images (rows bottom-up), one second of samples
// per block with zeros past the end, its settings with its library, and the failures of its calls
// under the plug-in's name. Every handle it opened is closed, and the library is unloaded last.
TEST_F(InputPluginTest, FilesReadThroughThePlugin) {
    PluginProbe probe("sample.tvi2");
    {
        Plugin::InputService input(std::make_shared<System::IniFile>(), false);
        input.registerPlugin(kPlugins + "/sample.tvi2");
        input.registerPlugin(probe.table()); // as a general plug-in hands it over: no library of its own
        ASSERT_EQ(input.getPluginList().size(), 2u);
        input.updateExtTypeList();

        auto file = input.getFile(write("clip.smp", "SMP"), 1);
        ASSERT_TRUE(file);
        EXPECT_EQ(file->flag, 3);
        EXPECT_EQ(file->videoFrameNum, 10);
        EXPECT_EQ(file->pixelFormat, int32_t(Media::PixelFormat::B8G8R8A8_UNORM));
        EXPECT_EQ(file->width, 8);
        EXPECT_EQ(file->height, 4);
        EXPECT_EQ(file->rate, 30u);
        EXPECT_EQ(file->audioSampleNum, 250);
        EXPECT_EQ(file->audioRate, 100);
        EXPECT_EQ(file->timeToFrame(0.2), 6);
        for (int32_t frame : {3, 7}) {
            auto image = file->readVideo(frame);
            ASSERT_TRUE(image);
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 8; ++x) {
                    const uint8_t* p = pixel(*image, x, y);
                    ASSERT_TRUE(p[0] == frame && p[1] == 3 - y && p[2] == x && p[3] == 255) << x << "," << y;
                }
        }
        for (int32_t block : {2, 0, -1, 30000000}) {
            auto audio = file->readAudio(block);
            ASSERT_TRUE(audio);
            int wrong = 0;
            for (int i = 0; i < 100; ++i) {
                const int64_t at = int64_t{block} * 100 + i;
                const float expected = at >= 0 && at < 250 ? float(at) / 32768.0f : 0.0f;
                wrong += audio->getBuffer(0)[i] != expected;
            }
            EXPECT_EQ(wrong, 0) << "block " << block;
        }

        // Settings: the file's reader calls the dialog with its library, the handed-over table without.
        const auto& readers = input.getPluginList();
        readers[0]->showSetting(nullptr);
        EXPECT_NE(probe.configModule(), nullptr);
        readers[1]->showSetting(nullptr);
        EXPECT_EQ(probe.configModule(), nullptr);
        EXPECT_EQ(probe.count("TestConfigCalls"), 2);

        // Frames the host cannot read refuse the file; a crash in a read names the call and the plug-in;
        // a file that converts times itself is not clamped.
        EXPECT_FALSE(input.getFile(write("rgb16.smp", "SMP rgb16"), 1));
        auto crashing = input.getFile(write("crash.smp", "SMP crash"), 1);
        ASSERT_TRUE(crashing);
        const std::string failure = ::Test::failureOf([&] { crashing->readVideo(0); });
        EXPECT_NE(failure.find("table.func_read_video"), std::string::npos) << failure;
        EXPECT_NE(failure.find("sample test reader"), std::string::npos) << failure;
        auto timed = input.getFile(write("time.smp", "SMP time"), 1);
        ASSERT_TRUE(timed);
        EXPECT_EQ(timed->flag & Plugin::InputFile::kOwnTimeToFrame, Plugin::InputFile::kOwnTimeToFrame);
        EXPECT_EQ(timed->timeToFrame(2.5), 1002);
        EXPECT_EQ(probe.count("TestUninitialized"), 0);
    }
    EXPECT_EQ(probe.count("TestOpenHandles"), 0);
    EXPECT_EQ(probe.count("TestUninitialized"), 1);
}

// A multi-track plug-in chooses the track of the name's prefix, the last one for a track past it, and
// is not asked to choose among no tracks; a choice it does not confirm refuses the file.
TEST_F(InputPluginTest, MultiTrackFilesChooseTheirTrack) {
    Plugin::InputService input(std::make_shared<System::IniFile>(), false);
    input.registerPlugin(kPlugins + "/multitrack.tvi2");
    input.updateExtTypeList();
    // Without a settings function the reader has no settings bit, and asking for them does nothing.
    const auto& reader = input.getPluginList().front();
    EXPECT_EQ(reader->flag, 1);
    reader->showSetting(nullptr);
    const std::string path = write("clip.mtk", "MTK");
    for (const auto& [prefix, track] : {std::pair{"", 0}, std::pair{":1", 1}, std::pair{":7", 2}}) {
        auto file = input.getFile(prefix + path, 1);
        ASSERT_TRUE(file) << prefix;
        EXPECT_EQ(file->flag, 1 | 4) << prefix;
        EXPECT_EQ(file->videoTrackNum, 3);
        EXPECT_EQ(file->audioTrackNum, 0);
        auto image = file->readVideo(0);
        EXPECT_EQ(pixel(*image, 0, 0)[0], track) << prefix;
        EXPECT_EQ(pixel(*image, 0, 0)[1], 0) << prefix; // no audio track chosen
    }
    EXPECT_FALSE(input.getFile(":7" + write("wrong.mtk", "MTK wrong"), 1));
}

// A plug-in writing past the frame or the samples it declared fails that read under its name, with
// the host's heap untouched; a read that takes too long is named by the watchdog and still returns.
TEST_F(InputPluginTest, LyingAndHangingReads) {
    ::Test::ThreadLogCapture log;
    Plugin::InputService input(std::make_shared<System::IniFile>(), false);
    input.registerPlugin(kPlugins + "/sample.tvi2");
    input.updateExtTypeList();
    auto lying = input.getFile(write("overrun.smp", "SMP overrun"), 1);
    ASSERT_TRUE(lying);
    for (const char* call : {"table.func_read_video", "table.func_read_audio"}) {
        const std::string failure = ::Test::failureOf([&] {
            if (std::string(call).ends_with("video"))
                lying->readVideo(0);
            else
                lying->readAudio(0);
        });
        EXPECT_TRUE(failure.starts_with(std::string(call) + "() structured exception")) << failure;
        EXPECT_NE(failure.find("Code: 0xC0000005"), std::string::npos) << failure;
        EXPECT_NE(failure.find("[Plugin]\nsample test reader"), std::string::npos) << failure;
    }
    auto honest = input.getFile(write("honest.smp", "SMP"), 1);
    ASSERT_TRUE(honest);
    EXPECT_EQ(pixel(*honest->readVideo(5), 2, 0)[0], 5);

    auto slow = input.getFile(write("hang.smp", "SMP hang"), 1);
    ASSERT_TRUE(slow);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(slow->readVideo(1));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(12));
    const std::string line =
        "plug-in call not returning: table.func_read_video in "
        "Plugin::ExternalInputPlugin::ExternalInputFile::readVideo() [Plugin: sample test reader]";
    int lines = 0;
    for (const auto& entry : log.entries())
        lines += entry.level == "ERROR" && entry.text == line;
    EXPECT_EQ(lines, 1);
}

// The editor started headless loads a plug-in its trust list trusts, and leaves an unknown one alone:
// no one can be asked.
TEST(InputPluginEditor, TrustedPluginsLoadAtStart) {
    ::Test::TempFolder root;
    const std::filesystem::path appData = root / "data";
    std::filesystem::create_directories(appData / "Plugin");
    std::filesystem::copy_file(kPlugins + "/sample.tvi2", appData / "Plugin/sample.tvi2");
    std::filesystem::copy_file(kPlugins + "/sample.tvi2", appData / "Plugin/copy.tvi2");
    std::ofstream(appData / "module.ini", std::ios::binary) << "[sample.tvi2]\r\ntrust=1\r\n";
    std::ofstream(appData / "tavrin2.ini", std::ios::binary) << "[Logger]\r\nFileLogLevel=1\r\n";
    {
        ::Test::EditorProcess program(TAVRIN2_EXE, appData);
        const std::filesystem::path logs = appData / "Log";
        ASSERT_TRUE(::Test::waitUntilExists(logs));
        // The render service starts after the plug-ins; the quit signal waits for the main loop.
        std::string text;
        for (int i = 0; i < 3000; ++i) {
            text.clear();
            for (const auto& entry : std::filesystem::directory_iterator(logs))
                text += ::Test::readBytes(entry.path());
            if (text.find("start : Render::RenderService") != std::string::npos ||
                text.find("register input plugin [Sample Reader]") != std::string::npos)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(program.pid, SIGTERM);
        const int status = program.wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    std::string text;
    for (const auto& entry : std::filesystem::directory_iterator(appData / "Log"))
        text += ::Test::readBytes(entry.path());
    EXPECT_NE(text.find("register input plugin [Sample Reader]"), std::string::npos) << text;
    EXPECT_EQ(text.find("LoadLibrary: " + (appData / "Plugin/copy.tvi2").string()), std::string::npos)
        << text;
    EXPECT_NE(text.find("LoadLibrary: " + (appData / "Plugin/sample.tvi2").string()), std::string::npos)
        << text;
    // The list keeps what was checked: the trusted plug-in, not the refused copy.
    EXPECT_EQ(::Test::readBytes(appData / "module.ini"), "[sample.tvi2]\r\ntrust=1\r\n");
}

} // namespace
