#include "effect/anchor/AnchorList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace Anchor {
namespace {

constexpr Media::Matrix4 kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// A matrix whose w is z + 1 shifted so that w / z > 1 for z in (0, big): clip w = z + 1, z kept.
// A point with z = 1 gives w / z = 2 (in front); z = -1 gives w / z = 0 (behind).
Media::Matrix4 perspective() {
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1};
}

TEST(AnchorListTest, ProjectionKeepsPointsInFrontAndRejectsTheRest) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        Vector4 clip;
        bool kept;
    } cases[] = {
        {{2, 4, 1, 2}, true},       // w / z = 2
        {{2, 4, 1, 1}, false},      // w / z = 1 exactly
        {{2, 4, 1, 1.0001f}, true}, // just above
        {{2, 4, -1, 2}, false},     // behind
        {{0, 0, 0, 0}, false},      // w / z not a number: counts as in front, but x / w is not finite
        {{1, 1, 0, 2}, true},       // z = 0: w / z infinite, in front
        {{nan, 0, 1, 2}, false},    // a coordinate that is not a number
        {{inf, 0, 1, 2}, false},
    };
    for (const Case& c : cases) {
        AnchorList list;
        Point2 out{};
        EXPECT_EQ(AnchorList::project(c.clip, out), c.kept)
            << c.clip[0] << " " << c.clip[2] << " " << c.clip[3];
        const AnchorItem& item = list.addPoint(
            nullptr, nullptr, 5, {0, 0, 0},
            {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, c.clip[0], c.clip[1], c.clip[2], c.clip[3]}, 0x10000);
        ASSERT_EQ(list.size(), c.kept ? 1u : 0u);
        if (c.kept) {
            EXPECT_EQ(&item, &list[0]);
            EXPECT_EQ(item.kind, AnchorItem::Point);
            EXPECT_EQ(item.flags, 0x18000u);
            EXPECT_FLOAT_EQ(item.points[0][0], c.clip[0] / c.clip[3]);
            EXPECT_FLOAT_EQ(item.points[0][1], c.clip[1] / c.clip[3]);
        }
    }
}

TEST(AnchorListTest, RejectedPointReturnsScratchItem) {
    AnchorList list;
    list.addPoint(nullptr, nullptr, 1, {0, 0, 1}, perspective(), 0);
    AnchorItem& scratch = list.addFilterPoint(nullptr, nullptr, 2, {0, 0, -1}, perspective(), 0);
    scratch.text = "changed";
    scratch.value = 7;
    scratch.matrix[0] = 3;
    ASSERT_EQ(list.size(), 1u);
    EXPECT_TRUE(list[0].text.empty());
    EXPECT_EQ(list[0].value, 0);
    EXPECT_EQ(list[0].id, 1);
    EXPECT_EQ(list.addSmallPoint(nullptr, nullptr, 3, {0, 0, 1}, perspective(), 0).kind,
              AnchorItem::SmallPoint);
    EXPECT_EQ(list.addFilterPoint(nullptr, nullptr, 3, {0, 0, 1}, perspective(), 0).kind,
              AnchorItem::FilterPoint);
}

// Corners (x, y, depth): depth 1 is in front of the eye, -1 behind.
std::array<Vector4, 4> quad(float d0, float d1, float d2, float d3) {
    return {{{-1, -1, d0, 1}, {1, -1, d1, 1}, {1, 1, d2, 1}, {-1, 1, d3, 1}}};
}

TEST(AnchorListTest, LineClipsTheQuadrilateralAtTheEye) {
    struct Case {
        std::array<Vector4, 4> corners;
        size_t points; // 0: rejected
    } cases[] = {
        {quad(1, 1, 1, 1), 4},     {quad(-1, 1, 1, 1), 5}, // one hidden corner: two crossings replace it
        {quad(-1, -1, 1, 1), 4},                           // two hidden: two kept, two crossings
        {quad(-1, -1, -1, 1), 3},                          // three hidden: one kept, two crossings
        {quad(-1, -1, -1, -1), 0},
    };
    for (const Case& c : cases) {
        AnchorList list;
        AnchorItem& item = list.addLine(nullptr, nullptr, 100000000, c.corners, perspective(), 0x10000);
        ASSERT_EQ(list.size(), c.points ? 1u : 0u) << c.points;
        if (!c.points)
            continue;
        EXPECT_EQ(item.kind, AnchorItem::Area);
        EXPECT_EQ(item.flags, 0x18000u);
        EXPECT_EQ(item.points.size(), c.points);
        for (const Point2& p : item.points) {
            EXPECT_TRUE(std::isfinite(p[0]) && std::isfinite(p[1]));
        }
    }
    // The crossing lies where w / z = 1: with w = z + 1 that is the plane at infinity of the eye,
    // so check one corner exactly instead: the kept corner (1, -1, 1) with w = 2.
    AnchorList list;
    AnchorItem& item = list.addLine(nullptr, nullptr, 0, quad(-1, 1, 1, 1), perspective(), 0);
    EXPECT_FLOAT_EQ(item.points[1][0], 0.5f);
    EXPECT_FLOAT_EQ(item.points[1][1], -0.5f);
}

TEST(AnchorListTest, LineOffersCornersAtTheOriginDepthAsSnapPoints) {
    // Translate z by 1: the corners at z 0 land at depth 1, which is r3.z of the matrix.
    Media::Matrix4 m = perspective();
    m[14] = 1;
    m[15] = 2;
    std::array<Vector4, 4> corners = quad(0, 0, 0, 0.5f);
    for (uint32_t flags : {0u, 0x2000000u, 0x4000000u}) {
        AnchorList list;
        const AnchorItem& item = list.addLine(nullptr, nullptr, 0, corners, m, flags);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(item.snapPoints.size(), flags ? 3u : 0u) << flags;
    }
    AnchorList list;
    list.addPointPair(nullptr, nullptr, {4, 2, 0}, m, 0x2000000);
    list.addPointPair(nullptr, nullptr, {4, 2, 1}, m, 0x2000000);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].kind, AnchorItem::ObjectPoint);
    EXPECT_EQ(list[0].id, 0);
    ASSERT_EQ(list[0].snapPoints.size(), 1u);
    EXPECT_FLOAT_EQ(list[0].snapPoints[0][0], 2); // (4, 2, 1, 2) after the division
    EXPECT_TRUE(list[1].snapPoints.empty());
}

TEST(AnchorListTest, PolylineSplitsIntoRunsInFront) {
    const Vector4 in{0, 0, 1, 2};
    const Vector4 out{0, 0, 1, 1};
    const Vector4 colour{1, 0, 0, 1};
    struct Case {
        std::vector<Vector4> points;
        std::vector<size_t> runs;
    } cases[] = {
        {{in, in, in}, {3}},
        {{in, in, out, in, in}, {2, 2}},
        {{in, out, in, in}, {2}}, // a run of one point adds nothing
        {{in, in, out, in}, {2}},
        {{out, out}, {}},
        {{in}, {}},
    };
    int owner = 0;
    for (const Case& c : cases) {
        for (const Vector4* col : {static_cast<const Vector4*>(nullptr), &colour}) {
            AnchorList list;
            list.addPolyline(&owner, c.points.data(), c.points.size(), col);
            ASSERT_EQ(list.size(), c.runs.size());
            for (size_t i = 0; i < c.runs.size(); ++i) {
                EXPECT_EQ(list[i].points.size(), c.runs[i]);
                EXPECT_EQ(list[i].kind, col ? AnchorItem::ColorPath : AnchorItem::Path);
                EXPECT_EQ(list[i].owner, &owner);
                EXPECT_EQ(list[i].colour, col ? colour : Vector4{});
            }
        }
    }
}

TEST(AnchorListTest, SegmentsRectanglesIconsAndObjectPoints) {
    AnchorList list;
    list.addSegment({0, 0, 1, 2}, {2, 0, 1, 2}, nullptr, nullptr, 0, {1, 2, 3}, kIdentity, 0x100004);
    list.addSegment({0, 0, 1, 2}, {0, 0, 3, 4}, nullptr, nullptr, 0, {1, 2, 3}, kIdentity,
                    0x100010); // same x, y
    list.addSegment({0, 0, 1, 2}, {2, 0, 1, 1}, nullptr, nullptr, 0, {1, 2, 3}, kIdentity,
                    0x100008); // tip behind
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].kind, AnchorItem::Axis);
    EXPECT_EQ(list[0].flags, 0x100004u);
    ASSERT_EQ(list[0].points.size(), 3u);
    EXPECT_EQ(list[0].points[1], (Point2{1, 0}));
    EXPECT_EQ(list[0].points[2], (Point2{0.5f, 0}));
    EXPECT_EQ(list[0].vectors[1], (Vector4{1, 2, 3, 1}));

    list.clear();
    Media::Matrix4 projection = kIdentity;
    projection[15] = 2; // w = 2, z = 0: in front
    Media::Matrix4 second = kIdentity;
    second[12] = 10;
    list.addRectangle(nullptr, nullptr, 100000000, 4, 2, {7, 8, 9}, {1, 2, 3, 4}, second, projection,
                      kIdentity, 0x400000);
    ASSERT_EQ(list.size(), 4u);
    const uint32_t flags[] = {0x6080a0, 0x6080c0, 0x608120, 0x608140};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(list[i].kind, AnchorItem::Corner);
        EXPECT_EQ(list[i].flags, flags[i]);
        EXPECT_EQ(list[i].vectors[3], (Vector4{1, 2, 3, 4}));
        EXPECT_EQ(list[i].vectors[4], (Vector4{7, 8, 9, 1}));
    }
    // Handle 1: corner c0 (-2, -1), neighbours c3 and c1, opposite c2, kept through `second`.
    EXPECT_EQ(list[0].points[0], (Point2{-1, -0.5f}));
    EXPECT_EQ(list[0].points[1], (Point2{-1, 0.5f}));
    EXPECT_EQ(list[0].points[2], (Point2{1, -0.5f}));
    EXPECT_EQ(list[0].vectors[0], (Vector4{8, -1, 0, 1}));
    EXPECT_EQ(list[0].vectors[2], (Vector4{12, 1, 0, 1}));
    // A zero-height rectangle has no corner apart from its neighbours.
    list.clear();
    list.addRectangle(nullptr, nullptr, 0, 4, 0, {}, {}, second, projection, kIdentity, 0);
    EXPECT_EQ(list.size(), 0u);

    int owner = 0;
    const Vector4 colour{0, 1, 0, 1};
    list.addIcon(nullptr, nullptr, 200000000, 3);
    list.addObjectPoint(&owner, {0, 0, 1, 2}, nullptr);
    list.addObjectPoint(&owner, {0, 0, 1, 2}, &colour);
    list.addObjectPoint(&owner, {0, 0, 1, 1}, &colour);
    list.addMarker(&owner, {0, 0, 1, 2});
    list.addMarker(&owner, {0, 0, -1, 2});
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].kind, AnchorItem::Icon);
    EXPECT_EQ(list[0].flags, 0x68000u);
    EXPECT_EQ(list[0].image, 3);
    EXPECT_EQ(list[0].points[1], (Point2{32, 32}));
    EXPECT_EQ(list[1].kind, AnchorItem::ObjectPoint);
    EXPECT_EQ(list[2].kind, AnchorItem::ColorObjectPoint);
    EXPECT_EQ(list[2].colour, colour);
    EXPECT_EQ(list[3].kind, AnchorItem::Marker);
    EXPECT_EQ(list[3].owner, &owner);
}

TEST(AnchorListTest, ClearedListReusesItsItems) {
    AnchorList list;
    list.addPoint(nullptr, nullptr, 1, {0, 0, 1}, perspective(), 0).text = "name";
    const AnchorItem* first = &list[0];
    list.clear();
    EXPECT_TRUE(list.empty());
    const AnchorItem& again = list.addPoint(nullptr, nullptr, 2, {0, 0, 1}, perspective(), 0);
    EXPECT_EQ(&again, first);
    EXPECT_TRUE(again.text.empty());
    EXPECT_EQ(again.points.size(), 1u);
    AnchorList moved = std::move(list);
    EXPECT_EQ(moved.size(), 1u);
    EXPECT_EQ(list.size(), 0u);
}

} // namespace
} // namespace Anchor
