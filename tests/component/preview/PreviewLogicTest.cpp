// The preview windows' arithmetic without a window: the grid lines, the single-frame levels, the frame a
// reference-scene time names, the go-to-time maximum and what a drop of files would do.

#include "component/preview/PreviewDrop.h"
#include "component/preview/PreviewFrames.h"
#include "component/preview/ScenePreviewComponent.h"
#include "edit/command/FrameLengthAccess.h"
#include "effect/anchor/AnchorList.h"
#include "media/audio/AudioBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using Component::GridLineSpec;

// The members follow the order in which forEachGridLine hands over its coordinates, so the braces
// in linesOf fill them by position.
struct Line {
    float x0, y0, x1, y1;
};

// Keeps the lines in the order they are emitted; the grid test below indexes them by position, so
// that order is part of what it checks.
std::vector<Line> linesOf(const GridLineSpec& spec) {
    std::vector<Line> lines;
    Component::forEachGridLine(spec, [&](float x0, float y0, float x1, float y1) {
        lines.push_back({x0, y0, x1, y1});
    });
    return lines;
}

// Coordinates run from -1 to 1 with y pointing up. Half of 640 is 320, so a step of 160 px is 0.5;
// vertically 90 of 180 px is 0.5 too.
TEST(PreviewGridLines, RunThroughTheCentreEveryStepAndAtTheGuides) {
    const std::vector<int32_t> guidesX = {0, 160, -160, 700, -700};
    const std::vector<int32_t> guidesY = {90, -90};
    GridLineSpec spec{640, 360, 160, 90, guidesX, guidesY};
    const std::vector<Line> lines = linesOf(spec);
    // Vertical: 0, ±0.5, ±1; horizontal: 0, ±0.5, ±1; guides: -1, -0.5, 0.5 (700 px lies outside) and
    // y = 0.5 (90 px below the top), -0.5 (90 px above the bottom).
    ASSERT_EQ(lines.size(), 5u + 5u + 3u + 2u);
    // The centre comes first, then each distance as a positive and negative pair. Both axes share
    // this array because their steps are the same fraction of their half side.
    const float vertical[] = {0.0f, 0.5f, -0.5f, 1.0f, -1.0f};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(lines[i].x0, vertical[i]);
        EXPECT_EQ(lines[i].x1, vertical[i]);
        EXPECT_EQ(lines[i].y0, -1.0f);
        EXPECT_EQ(lines[i].y1, 1.0f);
        EXPECT_EQ(lines[5 + i].y0, vertical[i]);
        EXPECT_EQ(lines[5 + i].x0, -1.0f);
    }
    // A guide of zero or more counts from the left or top edge, a negative one from the opposite
    // edge: -160 is pixel 480, and 480 / 320 - 1 = 0.5.
    EXPECT_EQ(lines[10].x0, -1.0f);
    EXPECT_EQ(lines[11].x0, -0.5f);
    EXPECT_EQ(lines[12].x0, 0.5f);
    EXPECT_EQ(lines[13].y0, 0.5f);
    EXPECT_EQ(lines[14].y0, -0.5f);
}

TEST(PreviewGridLines, NarrowStepsAndEmptyFramesDrawOnlyWhatFits) {
    const std::vector<int32_t> guides = {10};
    // The lowest int32_t has no positive counterpart in 32 bits, so a guide counted from the far
    // edge must not be worked out by negating it.
    const std::vector<int32_t> lowest = {std::numeric_limits<int32_t>::min()};
    const std::vector<int32_t> highest = {std::numeric_limits<int32_t>::max()};
    struct Case {
        const char* name;
        GridLineSpec spec;
        size_t count;
    };
    // Steps below 8 px, negative ones included, draw no lines, but guides do not depend on the
    // step. A 16 px side with step 8 gives the centre and one line on each side, 3 in all. For the
    // huge width the count is that of a side of 16384 px: 1024 lines each way plus the centre,
    // 2049.
    const Case cases[] = {
        {"width 7: the guides only", {640, 360, 7, -8, guides, guides}, 2},
        {"step 8 draws", {16, 16, 8, 0, {}, {}}, 3},
        {"zero-size frame", {0, 0, 8, 8, guides, guides}, 0},
        {"negative size", {-640, -360, 8, 8, guides, guides}, 0},
        {"past the largest side",
         {std::numeric_limits<int32_t>::max(), 8, 8, 0, {}, {}},
         2 * (16384 / 2 / 8) + 1},
        {"extreme guides", {640, 360, 0, 0, lowest, highest}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(linesOf(c.spec).size(), c.count);
    }
}

// Step 50 over 100 px gives three vertical lines and a height step of 0 gives none; the single
// guide follows them at index 4, behind the marker that was already in the list.
TEST(PreviewGridLines, BecomeGuideAnchorsAfterTheObjects) {
    Anchor::AnchorList list;
    list.addMarker(nullptr, {0.0f, 0.0f, 0.0f, 1.0f});
    const std::vector<int32_t> guides = {-1};
    Component::appendGridLines(list, GridLineSpec{100, 100, 50, 0, guides, {}});
    ASSERT_EQ(list.size(), 1u + 3u + 1u);
    EXPECT_EQ(list[0].kind, Anchor::AnchorItem::Marker);
    for (size_t i = 1; i < list.size(); ++i) {
        EXPECT_EQ(list[i].kind, Anchor::AnchorItem::Guide);
        EXPECT_EQ(list[i].flags, 0x4000000u);
        EXPECT_FALSE(list[i].object);
        // Stops the test if a guide lacks its two ends, because the check after the loop reads
        // points[0] directly.
        ASSERT_EQ(list[i].points.size(), 2u);
    }
    // The guide -1 is pixel 99 of 100, and 99 / 50 - 1 = 0.98.
    EXPECT_FLOAT_EQ(list[4].points[0][0], 0.98f);
}

// Each channel's value holds peak, RMS, then the same two again, all in decibels.
TEST(PreviewFrameLevels, MeasurePeakAndRmsPerChannel) {
    Media::AudioBuffer mono;
    mono.allocate(4, 1);
    float* samples = mono.getBuffer(0);
    samples[0] = 0.5f, samples[1] = -0.5f, samples[2] = std::numeric_limits<float>::quiet_NaN(),
    samples[3] = std::numeric_limits<float>::infinity();
    const Render::MoviePlayer::LevelMeterValue value = Component::measureFrameLevels(12, mono);
    EXPECT_EQ(value.frame, 12);
    const float peak = 20.0f * std::log10(0.5f);
    // The two finite samples contribute 0.25 each, and the sum is divided by all four samples:
    // sqrt(0.125) is about -9.03 dB, against a peak of about -6.02 dB.
    const float rms = 20.0f * std::log10(std::sqrt(0.5f / 4.0f));
    // One channel counts for both; the non-finite samples as silence.
    for (const auto* channel : {&value.left, &value.right}) {
        EXPECT_NEAR((*channel)[0], peak, 1e-4);
        EXPECT_NEAR((*channel)[1], rms, 1e-4);
        EXPECT_EQ((*channel)[2], (*channel)[0]);
        EXPECT_EQ((*channel)[3], (*channel)[1]);
    }
    Media::AudioBuffer silent;
    // With no samples there is nothing to average and no logarithm to take, so the levels must
    // come out as the floor rather than as NaN or minus infinity.
    silent.allocate(0, 2);
    const Render::MoviePlayer::LevelMeterValue none = Component::measureFrameLevels(0, silent);
    for (float level : none.left)
        EXPECT_EQ(level, Render::MoviePlayer::kFloorDb);
}

TEST(ScenePreviewLink, AReferenceTimeNamesAFrameOfTheObjectOrNone) {
    struct Case {
        double seconds;
        int32_t rate, scale, length;
        int64_t offset;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN(),
                 inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {1.0, 30, 1, 100, 30}, {1.01, 30, 1, 100, 30}, {0.0, 30, 1, 1, 0},
        {3.4, 30, 1, 100, -1}, {-0.1, 30, 1, 100, -1}, {nan, 30, 1, 100, -1},
        {inf, 30, 1, 100, -1}, {-inf, 30, 1, 100, -1}, {1e12, 30, 1, 2147483647, -1},
        {1.0, 0, 1, 100, -1},  {1.0, 30, -1, 100, -1}, {2.0, 30000, 1001, 100, 60},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Component::referenceFrameOffset(c.seconds, c.rate, c.scale, c.length), c.offset)
            << c.seconds << " s at " << c.rate << "/" << c.scale;
}

TEST(ScenePreviewLink, TheGoToTimeMaximumOfASceneWithoutARateIsZero) {
    // The maximum is 2000000000 frames turned into seconds; a rate of zero or less must not reach
    // that division.
    EXPECT_DOUBLE_EQ(Edit::FrameLengthAccess::maxSeconds(30, 1), 2000000000.0 / 30.0);
    EXPECT_DOUBLE_EQ(Edit::FrameLengthAccess::maxSeconds(0, 1), 0.0);
    EXPECT_DOUBLE_EQ(Edit::FrameLengthAccess::maxSeconds(-30, 1), 0.0);
}

TEST(PreviewDrop, TheFirstFileDecidesWhatADropDoes) {
    using Component::PreviewDropKind;
    struct Case {
        std::vector<std::string> files;
        PreviewDropKind kind;
    };
    // The test creates none of these files, so the names alone decide. A language file counts only
    // when dropped alone, while a project in first place wins whatever follows it; in second place
    // it no longer matters.
    const Case cases[] = {
        {{}, PreviewDropKind::None},
        {{"/a/ja.tvl2"}, PreviewDropKind::Language},
        {{"/a/ja.TVL2"}, PreviewDropKind::Language},
        {{"/a/ja.tvl2", "/a/b.txt"}, PreviewDropKind::None},
        {{"/a/p.tvp2", "/a/b.txt"}, PreviewDropKind::Project},
        {{"/a/b.txt", "/a/p.tvp2"}, PreviewDropKind::Layer},
        {{"/a/x.object"}, PreviewDropKind::Layer},
        {{"/a/noextension"}, PreviewDropKind::None},
        {{"/a/data.unknownext"}, PreviewDropKind::None},
    };
    for (const Case& c : cases) {
        // An empty drop has no front() to name the case with.
        SCOPED_TRACE(c.files.empty() ? std::string("(none)") : c.files.front());
        EXPECT_EQ(Component::classifyPreviewDrop(c.files), c.kind);
    }
    EXPECT_STREQ(Component::previewDropToolTip(PreviewDropKind::Layer), "レイヤーに追加");
    EXPECT_EQ(Component::previewDropToolTip(PreviewDropKind::None), nullptr);
}

} // namespace
