// The AVI writer read back by FFmpeg and walked chunk by chunk; the still-image writers and the
// numbered writer's names and questions.

#include "tests/plugin/output/AviProbe.h"
#include "tests/plugin/output/OutputKit.h"

#include "media/image/ImageService.h"
#include "plugin/AviFileReader.h"
#include "plugin/output/AviFileSave.h"
#include "plugin/output/ImageFileSave.h"

#include <cstring>
#include <fstream>
#include <sstream>

namespace {

using OutputKit::OutputTest;
using OutputKit::ScriptedQuestions;

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}
// Copies the four bytes instead of casting the pointer, so an offset with no alignment is fine.
// The value comes out in the host's byte order, which matches RIFF's little-endian fields on a
// little-endian machine. There is no bounds check: the caller keeps at + 4 within the string.
uint32_t u32(const std::string& bytes, std::size_t at) {
    uint32_t value;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}
// Lists one level only, without descending into subfolders. The names are sorted because
// directory_iterator promises no order and the tests compare whole lists.
std::vector<std::string> folderEntries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A pair of type names as given to the resolve functions, with the pixel and sample formats FFmpeg
// must then report for the file.
struct TypeCase {
    const char* videoType;
    const char* audioType;
    AVPixelFormat pixelFormat;
    AVSampleFormat sampleFormat;
};

class AviTypes : public OutputTest, public ::testing::WithParamInterface<TypeCase> {};

// Runs once per TypeCase. The YUY2 case checks stream layout, counts and sound, but its pixels are
// not compared, since only the two BGR formats reach the pixel check.
TEST_P(AviTypes, FFmpegReadsWhatWasRendered) {
    const TypeCase& c = GetParam();
    addContent(12);
    const uint32_t format = Plugin::resolveAviVideoFormat(c.videoType);
    Plugin::AviFileSaveFile file(path("out.avi"), outputScene(), sources_, format,
                                 Plugin::resolveAviAudioFormat(c.audioType));
    ASSERT_TRUE(file.save());
    // The finished file must be alone in the folder, so a temporary left after a successful save
    // fails here.
    EXPECT_EQ(folderEntries(folder_), std::vector<std::string>{"out.avi"});

    const OutputKit::ProbedFile probed = OutputKit::probeFile(path("out.avi"));
    ASSERT_TRUE(OutputKit::hasStreams(probed, {c.pixelFormat, kWidth, kHeight, 12, c.sampleFormat}));
    // Cross-multiplied form of num / den == 30000 / 1001, exact in integers and true even if the
    // fraction is not reduced.
    EXPECT_EQ(probed.frameRate.num * 1001, probed.frameRate.den * 30000);
    // Frames are 0 to 11, so the position of frame 12 is the end of the sound.
    EXPECT_EQ(probed.sampleFrames, file.samplePosition(12));

    // Pictures: the worker's own frame, in straight alpha.
    if (c.pixelFormat == AV_PIX_FMT_BGR24 || c.pixelFormat == AV_PIX_FMT_BGRA)
        EXPECT_EQ(
            OutputKit::countOffChannels(probed.frames[6], c.pixelFormat, renderedFrame(6, format, true)), 0);
    // Sound: the worker's mix, sample for sample (float within its scale's rounding).
    const std::vector<int16_t> mix = mixedSound(0, 11);
    // probed.samples is counted in bytes while mix holds 16-bit values: each value takes 2 bytes
    // as S16 and 4 as float.
    ASSERT_EQ(probed.samples.size(), mix.size() * (c.sampleFormat == AV_SAMPLE_FMT_S16 ? 2 : 4));
    EXPECT_EQ(OutputKit::countOffSamples(probed, mix, c.sampleFormat == AV_SAMPLE_FMT_S16 ? 0 : 1), 0);
}

// The last case pins two rules: the video type name is matched whatever its case, and "PCM24bit"
// yields 16-bit samples.
INSTANTIATE_TEST_SUITE_P(
    Types, AviTypes,
    ::testing::Values(TypeCase{"RGB24bit", "PCM16bit", AV_PIX_FMT_BGR24, AV_SAMPLE_FMT_S16},
                      TypeCase{"RGBA32bit", "PCM16bit", AV_PIX_FMT_BGRA, AV_SAMPLE_FMT_S16},
                      TypeCase{"YUY2", "PCM(float)32bit", AV_PIX_FMT_YUYV422, AV_SAMPLE_FMT_FLT},
                      TypeCase{"rgb24bit", "PCM24bit", AV_PIX_FMT_BGR24, AV_SAMPLE_FMT_S16}));

// The 64-bit types, which FFmpeg does not read: the program's own AVI reader gives back the exported
// pixels bit for bit, and every sample.
TEST_F(OutputTest, AviSixtyFourBitTypesReadBackThroughTheAviReader) {
    addContent(8);
    for (const char* type : {"RGBA64bit(PA64)", "RGBA64bit(HF64)"}) {
        SCOPED_TRACE(type);
        const uint32_t format = Plugin::resolveAviVideoFormat(type);
        // The row comparison below assumes 8 bytes a pixel, so a name that resolved to this 32-bit
        // format must stop the test first.
        ASSERT_NE(format, Media::PixelFormat::B8G8R8X8_UNORM);
        // Takes the four characters after the bracket: "RGBA64bit(PA64)" gives "PA64.avi", so the
        // two types write separate files.
        const std::string out = path(std::string(type).substr(10, 4) + ".avi");
        Plugin::AviFileSaveFile file(out, outputScene(), sources_, format, Plugin::kAudioFormatFloat);
        ASSERT_TRUE(file.save());

        const std::shared_ptr<Plugin::InputFile> read = Plugin::AviFileReader().openFile(out, 0);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->videoFrameNum, 8);
        EXPECT_EQ(read->width, kWidth);
        EXPECT_EQ(read->height, kHeight);
        EXPECT_EQ(static_cast<uint32_t>(read->pixelFormat), format);
        EXPECT_EQ(read->audioSampleNum, file.samplePosition(8));
        EXPECT_EQ(read->audioFormat, 3);
        EXPECT_EQ(read->audioBitNum, 32);
        for (const int32_t frame : {0, 5, 7}) {
            const std::shared_ptr<Media::ImageBuffer> image = read->readVideo(frame);
            ASSERT_NE(image, nullptr) << frame;
            const std::vector<uint8_t> rendered = renderedFrame(frame, format, true);
            const std::size_t row = std::size_t{kWidth} * 8;
            int off = 0;
            // Compares row by row because the reader's pitch may be wider than the picture, while
            // the rendered frame is packed. Each differing row adds 1 to the count.
            for (uint32_t y = 0; y < kHeight; ++y)
                off +=
                    std::memcmp(image->pixels.data() + y * image->pitch, rendered.data() + y * row, row) != 0;
            EXPECT_EQ(off, 0) << "rows differing in frame " << frame;
        }
    }
}

TEST_F(OutputTest, AviPastTheRiffLimitBecomesOpenDml) {
    addContent(40);
    // Lowered so that 40 small frames spill into several RIFF chunks. The limit is static and
    // shared by every export in the process, so it is put back before ASSERT_TRUE, which would
    // return from the test on failure.
    Plugin::AviFileSaveFile::riffLimit.store(100000);
    Plugin::AviFileSaveFile file(path("big.avi"), outputScene(), sources_, Media::PixelFormat::B8G8R8X8_UNORM,
                                 Plugin::kAudioFormatPcm);
    const bool saved = file.save();
    Plugin::AviFileSaveFile::riffLimit.store(Plugin::AviFileSaveFile::kRiffLimit);
    ASSERT_TRUE(saved);

    const std::string bytes = readBytes(path("big.avi"));
    // The RIFF chunks one after the other; the first chunk of each "movi" list at a multiple of 2048.
    std::vector<std::string> riffs;
    for (std::size_t at = 0; at + 12 <= bytes.size();) {
        ASSERT_EQ(bytes.substr(at, 4), "RIFF") << at;
        riffs.push_back(bytes.substr(at + 8, 4));
        // The size field leaves out the 8 bytes of id and size: a chunk at 0 with size 1000 ends
        // at 1008. A wrong size makes the "RIFF" check of the next round fail.
        const std::size_t end = at + 8 + u32(bytes, at + 4);
        const std::size_t movi = bytes.find("movi", at);
        // Also catches a missing list, since npos is larger than any end.
        ASSERT_LT(movi, end);
        EXPECT_EQ((movi + 4) % 2048, 0u);
        // The first RIFF must carry the old-style idx1 index, the later ones an ix00 index.
        EXPECT_NE(bytes.find(riffs.size() == 1 ? "idx1" : "ix00", movi), std::string::npos);
        at = end;
    }
    ASSERT_GE(riffs.size(), 3u);
    EXPECT_EQ(riffs[0], "AVI ");
    EXPECT_EQ(riffs[1], "AVIX");
    const std::size_t hdrl = bytes.find("hdrl");
    EXPECT_LT(bytes.find("indx", hdrl), bytes.find("movi"));
    EXPECT_LT(bytes.find("odmldmlh"), bytes.find("movi"));
    // The match starts at the list type "odml", so "LIST" lies 8 bytes before it. After it come
    // "dmlh" at +4, that chunk's size at +8 and its first field, the frame count of the whole
    // file, at +12: 40 here, not just the first RIFF's share.
    EXPECT_EQ(bytes.substr(bytes.find("odmldmlh") - 8, 4), "LIST");
    EXPECT_EQ(u32(bytes, bytes.find("odmldmlh") + 12), 40u);

    const OutputKit::ProbedFile probed = OutputKit::probeFile(path("big.avi"));
    EXPECT_EQ(probed.frames.size(), 40u);
    EXPECT_EQ(probed.sampleFrames, file.samplePosition(40));
}

TEST_F(OutputTest, AviThatCannotBeWrittenLeavesNothing) {
    addContent(3);
    // A folder holding the target's name makes the second case fail, while the first fails because
    // its parent folder does not exist.
    std::filesystem::create_directories(folder_ / "taken.avi");
    for (const std::string name : {"missing/out.avi", "taken.avi"}) {
        Plugin::AviFileSaveFile file(path(name), outputScene(), sources_, Media::PixelFormat::B8G8R8X8_UNORM,
                                     Plugin::kAudioFormatPcm);
        try {
            file.save();
            ADD_FAILURE() << name << " was written";
        } catch (const std::runtime_error& failure) {
            EXPECT_NE(std::string(failure.what()).find(path(name)), std::string::npos) << failure.what();
        }
        // Neither a temporary nor a newly made "missing" folder may remain after either failure.
        EXPECT_EQ(folderEntries(folder_), std::vector<std::string>{"taken.avi"}) << name;
    }
    EXPECT_TRUE(std::filesystem::is_directory(folder_ / "taken.avi"));
}

TEST_F(OutputTest, PngKeepsOrDropsTransparency) {
    // A fully transparent background lets the corner pixel show whether alpha was kept, while the
    // content in the middle stays opaque.
    scene_->background = {0, 0, 0, 0};
    addContent(3);
    Plugin::PngFileSave writer;
    for (const int32_t transparent : {1, 0}) {
        writer.transparent = transparent;
        const std::string name = path("still" + std::to_string(transparent) + ".png");
        Plugin::PngFileSaveFile file(name, outputScene(), sources_, writer);
        ASSERT_TRUE(file.save());
        const auto image = Media::ImageService::loadFromFile(name);
        const uint8_t* corner = image->pixels.data();
        // The loaded image has 4 bytes a pixel, red first and alpha last. The point is 20 pixels
        // left of the middle column.
        const uint8_t* centre = image->pixels.data() + (kHeight / 2) * image->pitch + (kWidth / 2 - 20) * 4;
        EXPECT_EQ(corner[3], transparent ? 0 : 255);
        EXPECT_EQ(corner[0] + corner[1] + corner[2], 0);
        EXPECT_EQ(centre[0], 255); // red, opaque
        EXPECT_EQ(centre[3], 255);
    }
}

TEST_F(OutputTest, JpegQualityIsHeldToTheEncoderRange) {
    addContent(3);
    Plugin::JpgFileSave writer;
    // One value in range, one above and one below. All three must save and load, but colours are
    // checked only for 90 and 500, as the lowest quality may shift them too far.
    for (const int32_t quality : {90, 500, -3}) {
        writer.quality = quality;
        Plugin::JpgFileSaveFile file(path("still.jpg"), outputScene(), sources_, writer);
        ASSERT_TRUE(file.save()) << quality;
        const auto image = Media::ImageService::loadFromFile(path("still.jpg"));
        const uint8_t* centre = image->pixels.data() + (kHeight / 2) * image->pitch + (kWidth / 2 - 20) * 4;
        if (quality >= 90) {
            EXPECT_NEAR(centre[0], 255, 12) << quality;
            EXPECT_NEAR(centre[2], 0, 12) << quality;
        }
    }
}

TEST_F(OutputTest, NumberedNamesFollowTheFrameCount) {
    struct Case {
        int32_t frames;
        const char* chosen;
        std::vector<std::string> names; // of files 0 and frames - 1
    };
    // The number is as wide as the frame count, not the last index: 9 frames give one digit, 10
    // give two although the last index is 9. It goes before the last dot, and the extension keeps
    // its case.
    const Case cases[] = {
        {9, "clip.png", {"clip0.png", "clip8.png"}},
        {10, "clip.png", {"clip00.png", "clip09.png"}},
        {1, "a.b.JPG", {"a.b0.JPG", "a.b0.JPG"}},
    };
    Plugin::SequentialFileSave writer;
    for (const Case& c : cases) {
        // Without this, content from the previous case would stay in the scene and could change
        // the frame count.
        scene_->clear();
        addContent(c.frames);
        dialogs_.answers = {path(c.chosen)};
        auto file = std::dynamic_pointer_cast<Plugin::SequentialFileSaveFile>(
            writer.createOutputFile(outputScene(), sources_));
        ASSERT_NE(file, nullptr) << c.chosen;
        EXPECT_EQ(file->makeFileName(0), path(c.names[0]));
        EXPECT_EQ(file->makeFileName(c.frames - 1), path(c.names[1]));
    }
    EXPECT_TRUE(ScriptedQuestions::texts.empty());
}

TEST_F(OutputTest, NumberedWriterRefusesAndAsksOnce) {
    addContent(10);
    Plugin::SequentialFileSave writer;
    // Unsupported extensions reopen the picker with the refused name.
    dialogs_.answers = {path("clip.jpeg"), path("clip"), std::nullopt};
    EXPECT_EQ(writer.createOutputFile(outputScene(), sources_), nullptr);
    ASSERT_EQ(dialogs_.requests.size(), 3u);
    EXPECT_EQ(dialogs_.requests[1].path, path("clip.jpeg"));
    EXPECT_EQ(dialogs_.requests[2].path, path("clip"));
    EXPECT_TRUE(dialogs_.requests[0].defaultExtension.empty());
    // The picker cannot ask about overwriting, because the chosen name is not one that gets
    // written: "clip.png" becomes "clip00.png" and so on. The writer asks by itself, as checked
    // below.
    EXPECT_FALSE(dialogs_.requests[0].overwriteQuestion);
    EXPECT_EQ(ScriptedQuestions::texts, (std::vector<std::string>{"対応していないファイル拡張子です",
                                                                  "対応していないファイル拡張子です"}));

    // Only file 5 exists: one question; Cancel reopens, OK overwrites all.
    std::ofstream(path("clip05.png")) << "old";
    // The list is static and still holds the two refusals from above, which would spoil the count.
    ScriptedQuestions::texts.clear();
    // Answer 1 is Cancel and 0 is OK, so the same path must be picked twice.
    ScriptedQuestions::answers = {1, 0};
    dialogs_.answers = {path("clip.png"), path("clip.png")};
    auto file = writer.createOutputFile(outputScene(), sources_);
    ASSERT_NE(file, nullptr);
    // One question for each pick, not one for each of the ten names.
    EXPECT_EQ(ScriptedQuestions::texts.size(), 2u);
    EXPECT_EQ(ScriptedQuestions::texts[0], "同名のファイルが存在しています\n上書きしますか？");
    ASSERT_TRUE(file->save());
    for (int i = 0; i < 10; ++i) {
        const std::string name = path("clip0" + std::to_string(i) + ".png");
        uint32_t format, width, height;
        // clip05.png held the text "old", which is no image, so loading it proves that it was
        // overwritten.
        EXPECT_TRUE(Media::ImageService::canLoadFile(name, format, width, height)) << name;
    }
    EXPECT_EQ(file->progress.total.load(), 10);
}

} // namespace
