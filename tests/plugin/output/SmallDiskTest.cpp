// Exports onto a 4 MiB disk that fills up, then onto the same disk read-only (tests/small-disk-run
// mounts it in a namespace of its own; root ignores permission bits, so only a read-only mount refuses
// writes to it). A failure names the path and the cause and leaves no file or temporary behind; an
// existing file stays as it was; a numbered export keeps only whole images.

#include "tests/plugin/output/OutputKit.h"

#include "media/image/ImageService.h"
#include "plugin/output/AviFileSave.h"
#include "plugin/output/ImageFileSave.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/mount.h>

namespace {

class SmallDiskTest : public OutputKit::OutputTest {
public:
    void SetUp() override {
        if (const char* reason = std::getenv("TAVRIN2_SMALL_DISK_SKIP"))
            GTEST_SKIP() << reason;
        const char* disk = std::getenv("TAVRIN2_SMALL_DISK");
        if (disk == nullptr)
            GTEST_SKIP() << "needs tests/small-disk-run";
        disk_ = disk;
        OutputTest::SetUp();
        scene_->videoWidth = 320;
        scene_->videoHeight = 240;
        addContent(40); // 230 KB a frame: past 4 MiB by frame 18
    }
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(disk_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    static std::string bytesOf(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    std::string failureOf(const std::string& target) {
        Plugin::AviFileSaveFile file(target, outputScene(), sources_, Media::PixelFormat::B8G8R8X8_UNORM,
                                     Plugin::kAudioFormatPcm);
        try {
            file.save();
        } catch (const std::runtime_error& failure) {
            return failure.what();
        }
        return {};
    }

    std::string disk_;
};

TEST_F(SmallDiskTest, FullThenReadOnly) {
    const std::string kept = disk_ + "/kept.avi";
    std::ofstream(kept, std::ios::binary) << "an earlier export";
    const std::string full = failureOf(kept);
    EXPECT_NE(full.find(kept), std::string::npos) << full;
    EXPECT_NE(full.find("No space left on device"), std::string::npos) << full;
    EXPECT_EQ(bytesOf(kept), "an earlier export");
    EXPECT_EQ(entries(), std::vector<std::string>{"kept.avi"});

    // Numbered images until the disk is full: each one there is whole.
    {
        std::ofstream filler(disk_ + "/filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (filler.write(block.data(), std::streamsize(block.size())))
            filler.flush();
    }
    // Room for a few images only.
    std::filesystem::resize_file(disk_ + "/filler",
                                 std::filesystem::file_size(disk_ + "/filler") - 12 * 1024);
    Plugin::SequentialFileSave writer;
    writer.transparent = 0;
    dialogs_.answers = {disk_ + "/clip.png"};
    auto file = writer.createOutputFile(outputScene(), sources_);
    ASSERT_NE(file, nullptr);
    try {
        file->save();
        ADD_FAILURE() << "the numbered export filled the disk without failing";
    } catch (const std::runtime_error& failure) {
        // The box names the image that could not be written, and why.
        const std::string text = failure.what();
        EXPECT_EQ(text.rfind("failed to write file.\n\n[Note]\n" + disk_ + "/clip", 0), 0u) << text;
        EXPECT_NE(text.find("No space left on device"), std::string::npos) << text;
    }
    for (const std::string& name : entries()) {
        if (name == "kept.avi" || name == "filler")
            continue;
        EXPECT_EQ(name.rfind("clip", 0), 0u) << name;
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
        uint32_t format, width, height;
        EXPECT_TRUE(Media::ImageService::canLoadFile(disk_ + "/" + name, format, width, height)) << name;
    }
    for (const std::string& name : entries())
        if (name != "kept.avi")
            std::filesystem::remove(disk_ + "/" + name);

    ASSERT_EQ(::mount(nullptr, disk_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
        << std::strerror(errno);
    const std::string fresh = disk_ + "/new.avi";
    const std::string readOnly = failureOf(fresh);
    EXPECT_NE(readOnly.find(fresh), std::string::npos) << readOnly;
    EXPECT_NE(readOnly.find("Read-only file system"), std::string::npos) << readOnly;
    EXPECT_EQ(entries(), std::vector<std::string>{"kept.avi"});
    EXPECT_EQ(bytesOf(kept), "an earlier export");
}

} // namespace
