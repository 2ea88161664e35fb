#include "plugin/InputService.h"

#include "core/file/IniFile.h"
#include "media/image/ImageBuffer.h"
#include "tests/core/FailureText.h"
#include "tests/core/LogCapture.h"
#include "tests/core/TaskGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <thread>

namespace {

using namespace std::string_literals;
using Plugin::InputFile;
using Plugin::InputService;

// A file of the test reader: `frames` video frames, audio when asked.
class MemoryFile : public InputFile {
public:
    MemoryFile(int32_t frames, bool audio, int32_t track) : track(track) {
        flag = (frames > 0 ? kVideo : 0) | (audio ? kAudio : 0);
        videoFrameNum = frames;
        rate = 10;
        scale = 1;
        audioRate = audio ? 8000 : 0;
    }
    int32_t track;
};

// A reader of ".mov" files that exist only by name: "still*" has one frame, "silent*" no audio,
// "sound*" only audio, "missing*" does not open; everything else is a movie with sound.
class MemoryReader : public Plugin::InputPlugin {
public:
    explicit MemoryReader(std::string name = "Memory Reader",
                          std::string filter = "MovFile (*.mov)\0*.mov\0\0"s, int32_t flag = kVideo | kAudio)
        : InputPlugin(std::move(name), std::move(filter), flag) {}

    std::shared_ptr<InputFile> openFile(const std::string& path, int32_t track) override {
        ++opens;
        if (gate) {
            std::unique_lock lock(mutex);
            entered = true;
            changed.notify_all();
            changed.wait(lock, [&] { return released; });
        }
        if (path.starts_with("missing"))
            return nullptr;
        if (path.starts_with("throw"))
            throw std::runtime_error("reader failure");
        const bool still = path.starts_with("still");
        const bool silent = path.starts_with("silent") || still;
        return std::make_shared<MemoryFile>(path.starts_with("sound") ? 0 : still ? 1 : 100, !silent, track);
    }

    std::atomic<int> opens{0};
    bool gate = false;
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
};

class InputServiceTest : public ::testing::Test {
protected:
    // A service with only test readers, whose tables are built.
    InputService& service(int32_t fileHandleMax = 20) {
        state_->getValue("Input", "FileHandleMax").text = std::to_string(fileHandleMax);
        service_ = std::make_unique<InputService>(state_, false);
        service_->registerPlugin("class MemoryReader", [this] { return reader_; });
        service_->updateExtTypeList();
        return *service_;
    }

    std::shared_ptr<System::IniFile> state_ = std::make_shared<System::IniFile>();
    std::shared_ptr<MemoryReader> reader_ = std::make_shared<MemoryReader>();
    std::unique_ptr<InputService> service_;
};

TEST_F(InputServiceTest, MultiTrackNamesAndOpenFailures) {
    InputService& input = service();
    const struct {
        std::string name;
        int32_t track; // -1: fails with `failure`
        const char* failure;
    } cases[] = {
        {":3a.mov", 3, nullptr},
        {":0a.mov", 0, nullptr},
        {"::a.mov", 10, nullptr},
        {":ba.mov", 50, nullptr},
        {":ca.mov", -1, "invalid track index."},
        {":/a.mov", -1, "invalid track index."}, // below '0': a negative track
        {":", -1, "invalid track index."},
        {"A.MOV", 0, nullptr}, // capital extensions match the table
        {"a.avi", -1, "not supported file."},
        {"missing.mov", -1, "can not open file."},
        {"sound.mov", -1, "file is no video."},
    };
    for (const auto& c : cases) {
        if (c.failure == nullptr) {
            auto file = input.openFile(c.name, 1);
            ASSERT_TRUE(file) << c.name;
            EXPECT_EQ(static_cast<MemoryFile&>(*file).track, c.track) << c.name;
            EXPECT_EQ(file->plugin, reader_.get());
        } else {
            EXPECT_TRUE(::Test::failureOf([&] { input.openFile(c.name, 1); }).starts_with(c.failure))
                << c.name;
        }
    }
    EXPECT_TRUE(::Test::failureOf([&] { input.openFile("silent.mov", 2); }).starts_with("file is no audio."));
    // A reader that throws ends the search and the caller sees its failure; getFile gives empty.
    EXPECT_EQ(::Test::failureOf([&] { input.openFile("throw.mov", 1); }), "reader failure");
    EXPECT_FALSE(input.getFile("throw.mov", 1));
    EXPECT_FALSE(input.getFile("", 1));
}

TEST_F(InputServiceTest, ExtensionOverridesAndFilterTexts) {
    auto images = std::make_shared<MemoryReader>(
        "Pictures", "PngFile (*.png)\0*.png\0JpegFile (*.jpg;*.JPEG;*.*)\0*.jpg;*.JPEG;*.*\0\0"s,
        Plugin::InputPlugin::kVideo | Plugin::InputPlugin::kImage);
    EXPECT_EQ(images->getExtensionList(), (std::vector<std::string>{"png", "jpg", "jpeg"}));

    InputService input(state_, false);
    input.registerPlugin("class MemoryReader", [&] { return reader_; });
    input.registerPlugin("class MemoryReader", [&] { return images; });
    images->setExtension("png,jpg,jpeg");
    EXPECT_EQ(images->ext, "");
    images->setExtension("PNG,,x y");
    EXPECT_EQ(images->getExtensionList(), (std::vector<std::string>{"PNG", "", "x y"}));
    input.updateExtTypeList();
    // Override pieces are used as written: a capital piece never matches, an empty one takes files
    // without an extension.
    EXPECT_FALSE(input.isVideoFile("a.png"));
    EXPECT_FALSE(input.isVideoFile("a.PNG"));
    EXPECT_TRUE(input.isImageFile("folder/noextension"));
    EXPECT_TRUE(input.isVideoFile("x.x y"));
    EXPECT_TRUE(input.isAudioFile("a.mov"));
    EXPECT_FALSE(input.isAudioFile("noextension"));
    EXPECT_EQ(input.videoFileFilter(), "VideoFile (*.mov;*.PNG;*.;*.x y)\0*.mov;*.PNG;*.;*.x y\0\0"s);
    EXPECT_EQ(input.audioFileFilter(), "AudioFile (*.mov)\0*.mov\0\0"s);
    EXPECT_EQ(input.imageFileFilter(), "ImageFile (*.PNG;*.;*.x y)\0*.PNG;*.;*.x y\0\0"s);

    InputService empty(std::make_shared<System::IniFile>(), false);
    empty.updateExtTypeList();
    EXPECT_EQ(empty.audioFileFilter(), "AudioFile ()\0\0\0"s);
    EXPECT_TRUE(::Test::failureOf([&] { empty.openFile("a.mov", 1); }).starts_with("not supported file."));
}

TEST_F(InputServiceTest, PriorityOrdersTheReadersAndSettingsPersist) {
    state_->getValue("Input.Second", "priority").text = "-1";
    state_->getValue("Input.First", "ext").text = "mov";
    auto first = std::make_shared<MemoryReader>("First");
    auto second = std::make_shared<MemoryReader>("Second");
    {
        InputService input(state_, false);
        input.registerPlugin("class MemoryReader", [&] { return first; });
        input.registerPlugin("class MemoryReader", [&] { return second; });
        EXPECT_EQ(first->priority, 0);
        EXPECT_EQ(first->ext, "mov");
        input.updateExtTypeList();
        EXPECT_EQ(input.getPluginList().front().get(), second.get());
        EXPECT_EQ(input.openFile("a.mov", 1)->plugin, second.get());
        second->priority = 5;
        second->setExtension("mov,avi");
        input.setFileHandleMax(7);
        input.updateExtTypeList();
        EXPECT_EQ(input.openFile("a.mov", 1)->plugin, first.get());
        EXPECT_EQ(input.openFile("b.avi", 1)->plugin, second.get());
    }
    first.reset();
    second.reset();
    EXPECT_EQ(state_->findSection("Input.Second").findValue("priority").text, "5");
    EXPECT_EQ(state_->findSection("Input.Second").findValue("ext").text, "mov,avi");
    EXPECT_EQ(state_->findSection("Input").findValue("FileHandleMax").text, "7");
}

TEST_F(InputServiceTest, AFailingRegistrationIsShownAndLeftOut) {
    ::Test::LogCapture log;
    InputService input(state_, false);
    input.registerPlugin("class Plugin::ExternalInputPlugin", []() -> std::shared_ptr<Plugin::InputPlugin> {
        throw std::runtime_error("no table");
    });
    input.registerPlugin("class MemoryReader", [&] { return reader_; });
    EXPECT_EQ(input.getPluginList().size(), 1u);
    EXPECT_EQ(reader_->priority, 0); // the failed one took no index
    ASSERT_EQ(log.errorBoxes().size(), 1u);
    EXPECT_EQ(log.errorBoxes()[0],
              "failed to register input plugin. [class Plugin::ExternalInputPlugin]\n\nno table");
}

TEST_F(InputServiceTest, FileHandleCacheKeepsMoviesAndSoundsOnly) {
    const struct {
        int32_t limit;
        std::size_t kept;
    } limits[] = {{20, 20}, {0, 0}, {-3, 0}};
    for (const auto& c : limits) {
        reader_ = std::make_shared<MemoryReader>();
        InputService& input = service(c.limit);
        auto first = input.getFile("movie0.mov", 1);
        ASSERT_TRUE(first) << c.limit; // the caller gets its file even when nothing is kept
        for (int i = 1; i <= 20; ++i)
            ASSERT_TRUE(input.getFile("movie" + std::to_string(i) + ".mov", 1));
        EXPECT_EQ(input.cachedFileCount(), c.kept) << c.limit;
        const int opens = reader_->opens;
        input.getFile("movie20.mov", 1);
        input.getFile("movie0.mov", 1); // dropped as least recently used, still held here
        EXPECT_EQ(reader_->opens, opens + (c.kept == 0 ? 2 : 1)) << c.limit;
        EXPECT_EQ(first->videoFrameNum, 100);
    }

    reader_ = std::make_shared<MemoryReader>();
    InputService& input = service();
    // A silent movie asked for as audio gives nothing but stays cached for video.
    EXPECT_TRUE(input.getFile("silent.mov", 1));
    EXPECT_FALSE(input.getFile("silent.mov", 2));
    EXPECT_EQ(reader_->opens, 1);
    // A still is opened anew each time; the one-argument form falls back to audio.
    input.getFile("still.mov", 1);
    input.getFile("still.mov", 1);
    EXPECT_EQ(reader_->opens, 3);
    EXPECT_EQ(input.cachedFileCount(), 1u);
    EXPECT_TRUE(input.getFile("sound.mov"));
    input.clearFileCache();
    EXPECT_EQ(input.cachedFileCount(), 0u);
}

// Repeated hits of one key, on this thread, never see past a change another caller made meanwhile:
// the order of use, an eviction, a clear, or a new service.
TEST_F(InputServiceTest, RepeatedHitsFollowEveryChangeOfTheCache) {
    InputService& input = service(2);
    auto a = input.getFile("a.mov", 1);
    EXPECT_EQ(input.getFile("a.mov", 1), a);
    input.getFile("b.mov", 1);
    EXPECT_EQ(input.getFile("a.mov", 1), a); // a used last again, so c drops b
    input.getFile("c.mov", 1);
    int opens = reader_->opens;
    EXPECT_EQ(input.getFile("a.mov", 1), a);
    EXPECT_EQ(reader_->opens, opens);

    // Another thread evicts a while it is still held here: the next hit opens it anew.
    std::thread([&] {
        input.getFile("b.mov", 1);
        input.getFile("c.mov", 1);
    }).join();
    auto again = input.getFile("a.mov", 1);
    EXPECT_NE(again, a);
    EXPECT_EQ(reader_->opens, opens + 3); // b, c and a
    input.clearFileCache();
    EXPECT_NE(input.getFile("a.mov", 1), again);
    EXPECT_EQ(reader_->opens, opens + 4);

    // A service made after this one keeps its own files.
    auto kept = input.getFile("a.mov", 1);
    InputService& other = service(2);
    EXPECT_NE(other.getFile("a.mov", 1), kept);
}

TEST_F(InputServiceTest, CallersOfAKeyWaitForItsOpenWhileHitsGoOn) {
    InputService& input = service();
    ASSERT_TRUE(input.getFile("cached.mov", 1));
    reader_->gate = true;
    auto first = std::async(std::launch::async, [&] { return input.getFile("slow.mov", 1); });
    {
        std::unique_lock lock(reader_->mutex);
        reader_->changed.wait(lock, [&] { return reader_->entered; });
    }
    auto second = std::async(std::launch::async, [&] { return input.getFile("slow.mov", 1); });
    // A hit does not wait behind the open.
    EXPECT_TRUE(input.getFile("cached.mov", 1));
    // The second caller waits for the open under way instead of opening the file again.
    ::Test::waitUntil([&] { return input.openWaiterCount("slow.mov") == 1; });
    {
        std::lock_guard lock(reader_->mutex);
        reader_->released = true;
    }
    reader_->changed.notify_all();
    auto a = first.get();
    auto b = second.get();
    EXPECT_TRUE(a);
    EXPECT_EQ(a, b);
    EXPECT_EQ(reader_->opens, 2); // cached.mov and slow.mov once
}

TEST(InputFileTest, TimeToFrameRoundsAndClamps) {
    MemoryFile file(100, false, 0);
    file.rate = 30000;
    file.scale = 1001;
    const struct {
        double seconds;
        int32_t frame;
    } cases[] = {{0.0, 0}, {1.0, 30},   {-5.0, 0},   {1e300, 0},
                 {1e9, 0}, {100.0, 99}, {0.0500, 1}, {std::nan(""), 0}};
    for (const auto& c : cases)
        EXPECT_EQ(file.timeToFrame(c.seconds), c.frame) << c.seconds;
    EXPECT_TRUE(::Test::failureOf([&] { file.readVideo(0); }).starts_with("not implement."));
    EXPECT_TRUE(::Test::failureOf([&] { file.readAudio(0); }).starts_with("not implement."));
}

} // namespace
