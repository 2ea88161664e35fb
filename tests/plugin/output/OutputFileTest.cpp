// The export range and the fetches of frames and sound through the caches and the render workers.

#include "tests/plugin/output/OutputKit.h"

#include "render/RenderAudioWorker.h"

#include <cstring>

namespace {

using OutputKit::OutputTest;

// Checks the export range arithmetic on bare scene values, then pulls pictures and sound through
// an OutputFile standing on the fixture's real workers and caches. The file type here writes
// nothing when saved, so the tests call its fetches directly. Pictures are judged by how often the
// scene's input effect ran, and sound by comparison with the audio worker's own mix.
class PlainFile : public Plugin::OutputFile {
public:
    using OutputFile::OutputFile;
    bool save() override { return true; }
};

TEST(ExportRange, SelectionIsOrderedAndClamped) {
    struct Case {
        int32_t selectStart, selectEnd, start, count;
    };
    // With the last frame at 89 the scene has 90 frames, and both ends of a selection count: 10 to
    // 19 is ten frames, in either order. Ends are clamped to the scene, so 50 to 200 keeps 50 to
    // 89, 40 frames, and 200 to 300 collapses to frame 89 alone. A pair of -1 means the whole
    // scene.
    const Case cases[] = {
        {-1, -1, 0, 90},   {10, 19, 10, 10},  {19, 10, 10, 10}, {-5, 200, 0, 90},
        {50, 200, 50, 40}, {200, 300, 89, 1}, {0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        Plugin::OutputScene scene;
        scene.lastFrame = 89;
        scene.selectStart = c.selectStart;
        scene.selectEnd = c.selectEnd;
        const Plugin::FrameRange range = Plugin::exportRange(scene);
        EXPECT_EQ(range.start, c.start) << c.selectStart << " " << c.selectEnd;
        EXPECT_EQ(range.count, c.count) << c.selectStart << " " << c.selectEnd;
    }
}

TEST_F(OutputTest, FramesAreClampedAndRenderedOncePerFetch) {
    auto input = addContent(10);
    PlainFile file(path("x"), false, outputScene(), sources_);
    EXPECT_EQ(file.frameCount, 10);

    const int before = input->preInputs.load();
    auto first = file.getVideoFrame(3, Media::PixelFormat::B8G8R8X8_UNORM, false);
    auto again = file.getVideoFrame(3, Media::PixelFormat::B8G8R8X8_UNORM, false);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, again);
    EXPECT_EQ(input->preInputs.load() - before, 1);
    file.getVideoFrame(4, Media::PixelFormat::B8G8R8X8_UNORM, false);
    file.getVideoFrame(3, Media::PixelFormat::B8G8R8X8_UNORM, false);
    // Frame 4 displaced frame 3, so going back renders it again: one run for 3, one for 4, one
    // more for 3.
    EXPECT_EQ(input->preInputs.load() - before, 3);

    // Outside the scene: its first and last frames, at the scene's size.
    for (const int32_t frame : {-1, 500}) {
        auto image = file.getVideoFrame(frame, Media::PixelFormat::B8G8R8X8_UNORM, false);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->width, uint32_t{kWidth});
        EXPECT_EQ(image->height, uint32_t{kHeight});
    }

    // Sizes are held within 1 to 64, and the shared video cache's limit follows the file's size.
    const std::pair<int32_t, int32_t> sizes[] = {{-5, 1}, {0, 1}, {1, 1}, {4, 4}, {1000, 64}};
    for (const auto& [asked, size] : sizes) {
        file.setVideoBufferSize(asked);
        file.setAudioBufferSize(asked);
        EXPECT_EQ(file.videoBufferSize, size) << asked;
        EXPECT_EQ(file.audioBufferSize, size) << asked;
        EXPECT_EQ(videoCache_->limit(), uint64_t(size));
    }
}

TEST_F(OutputTest, ReadAudioFollowsTheMixAcrossFrames) {
    addContent(10);
    PlainFile file(path("x"), false, outputScene(), sources_);
    file.setAudioBufferSize(4);
    const std::vector<int16_t> mix = mixedSound(0, 9);
    const int64_t end = file.samplePosition(10);
    ASSERT_EQ(int64_t(mix.size()), end * 2);

    struct Case {
        int64_t first;
        uint32_t count;
        int64_t silent;   // leading silent samples
        uint32_t samples; // sample frames given back
    };
    // A start before the scene is padded with silence that counts towards the result, while a read
    // past the end is cut short: end - 10 gives 10 of 5000. A frame is about 1471 sample frames
    // long, so the first case crosses two frame borders.
    const Case cases[] = {
        {file.samplePosition(2) + 100, 3000, 0, 3000},
        {17, 1, 0, 1},
        {-100, 500, 100, 500},
        {end - 10, 5000, 0, 10},
        {0, 0, 0, 0},
        {end + 5, 10, 0, 0},
    };
    for (const Case& c : cases) {
        Media::RawAudioBuffer out;
        file.readAudio(out, c.first, c.count, Plugin::kAudioFormatPcm);
        ASSERT_EQ(out.samples, c.samples) << c.first;
        EXPECT_EQ(out.blockAlign, 4u);
        const auto* got = reinterpret_cast<const int16_t*>(out.bytes.data());
        int mismatches = 0;
        for (uint32_t i = 0; i < out.samples * 2; ++i) {
            // Positions count stereo pairs and the mix is interleaved, hence the doubling: from
            // -100, the values at 0 to 199 are silence and 200 meets mix[0].
            const int64_t sample = c.first * 2 + i;
            const int16_t expected = sample < 0 ? 0 : mix[static_cast<std::size_t>(sample)];
            mismatches += got[i] != expected ? 1 : 0;
        }
        EXPECT_EQ(mismatches, 0) << c.first;
        if (c.silent > 0) {
            // The 20 values after the padding must not all be zero, or a silent mix would pass as
            // well.
            EXPECT_NE(std::memcmp(got + c.silent * 2, std::vector<int16_t>(20).data(), 40), 0);
        }
    }
}

} // namespace
