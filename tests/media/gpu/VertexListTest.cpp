// Vertex lists: normals, corner orders, append and the shared quad on the CPU; the input layouts built
// from vertex shader signatures; and which vertices reach the target when lists draw.

#include "media/gpu/VertexList.h"

#include "media/gpu/VertexShader.h"
#include "tests/media/Draw3DKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace {

using Draw3DKit::clipQuad;
using Draw3DKit::Pixel;
using Media::Normal;

const Media::Matrix4 kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

void expectNormal(const Normal& actual, const Normal& expected) {
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-6f) << "component " << i;
}

TEST(VertexListNormal, FlatQuadFacesMinusZ) {
    const float c[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    bool folded = true;
    expectNormal(Media::quadNormal(c[0], c[1], c[2], c[3], &folded), {0, 0, -1});
    EXPECT_FALSE(folded);
}

TEST(VertexListNormal, DegenerateTriangleGivesZero) {
    const float c[3] = {2, 3, 4};
    expectNormal(Media::triangleNormal(c, c, c), {0, 0, 0});
}

// Every vertex written with normals carries the face normal; a folded quad is split along c0-c2.
TEST(VertexListNormal, FoldedQuadIsWrittenRotated) {
    // c2 lifted far above the plane and pulled back over the c1-c3 diagonal.
    const Media::XYZ_UV corners[4] = {
        {0, 0, 0, 0, 0, 1, 0}, {1, 0, 0, 1, 0, 1, 0}, {-1, -1, 2, 1, 1, 1, 0}, {0, 1, 0, 0, 1, 1, 0}};
    bool folded = false;
    Media::quadNormal(&corners[0].x, &corners[1].x, &corners[2].x, &corners[3].x, &folded);
    ASSERT_TRUE(folded);
    float list[6 * 10];
    Media::writeQuad(list, 10, &corners[0].x, 7, Media::PrimitiveTopology::TriangleList, true);
    // Rotated corners c1, c2, c3, c0 in list order c0, c1, c3, c3, c1, c2.
    const int expectedCorner[6] = {1, 2, 0, 0, 2, 3};
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(list[k * 10], corners[expectedCorner[k]].x) << "vertex " << k;
        EXPECT_EQ(list[k * 10 + 1], corners[expectedCorner[k]].y) << "vertex " << k;
        EXPECT_EQ(list[k * 10 + 6], corners[expectedCorner[k]].u) << "vertex " << k;
    }
}

TEST(VertexListNormal, StripAndListOrders) {
    Media::XYZ_COL corners[4];
    for (int i = 0; i < 4; ++i)
        corners[i] = {float(i), 0, 0, 0, 0, 0, 1};
    float strip[4 * 7], list[6 * 7];
    Media::writeQuad(strip, 7, &corners[0].x, 7, Media::PrimitiveTopology::TriangleStrip, false);
    Media::writeQuad(list, 7, &corners[0].x, 7, Media::PrimitiveTopology::TriangleList, false);
    const float stripOrder[] = {0, 1, 3, 2}, listOrder[] = {0, 1, 3, 3, 1, 2};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(strip[k * 7], stripOrder[k]);
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(list[k * 7], listOrder[k]);
}

// 40-byte vertices lose their normal when written as 28 bytes, and 28-byte ones gain it.
TEST(VertexListNormal, ConversionsBetweenSizes) {
    const Media::XYZ_COL_NORM wide = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    Media::XYZ_COL narrow{};
    Media::convertVertex(&narrow.x, 7, &wide.x, 10, {});
    EXPECT_EQ(narrow.r, 7);
    EXPECT_EQ(narrow.a, 10);
    Media::XYZ_COL_NORM back{};
    Media::convertVertex(&back.x, 10, &narrow.x, 7, {0.5f, 0.25f, 0.125f});
    EXPECT_EQ(back.nx, 0.5f);
    EXPECT_EQ(back.nz, 0.125f);
    EXPECT_EQ(back.r, 7);
    EXPECT_EQ(back.a, 10);
}

TEST(VertexListAppend, OtherFormatAddsNothing) {
    Media::VertexListTrianglePosUv target;
    Media::VertexListTrianglePosColor source;
    source.vertices.push_back({1, 2, 3, 1, 1, 1, 1});
    target.append(source, kIdentity, 0.5f);
    EXPECT_TRUE(target.empty());
}

TEST(VertexListAppend, IdentityHalvesAlphaOnly) {
    Media::VertexListQuadPosUvNorm list;
    list.vertices.push_back({1, 2, 3, 0, 0.6f, 0.8f, 0.25f, 0.75f, 0.8f, 7});
    list.append(list, kIdentity, 0.5f); // onto itself: the source count is taken first
    ASSERT_EQ(list.vertices.size(), 2u);
    const Media::XYZ_UV_NORM& v = list.vertices[1];
    EXPECT_FLOAT_EQ(v.x, 1);
    EXPECT_FLOAT_EQ(v.z, 3);
    EXPECT_NEAR(v.ny, 0.6f, 1e-6f);
    EXPECT_NEAR(v.nz, 0.8f, 1e-6f);
    EXPECT_FLOAT_EQ(v.u, 0.25f);
    EXPECT_FLOAT_EQ(v.alpha, 0.4f);
    EXPECT_FLOAT_EQ(v.unused, 7);
}

// Row vectors, divided by w; the normal is the moved tip minus the moved point, not renormalised.
TEST(VertexListAppend, TransformsAsRowVectors) {
    Media::Matrix4 m = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 10, 20, 30, 2}; // scale 2, move, w 2
    Media::VertexListTrianglePosColorNorm source, target;
    source.vertices.push_back({1, 1, 1, 1, 0, 0, 0.1f, 0.2f, 0.3f, 0.5f});
    target.append(source, m, 1.0f);
    const Media::XYZ_COL_NORM& v = target.vertices.at(0);
    EXPECT_FLOAT_EQ(v.x, 6);  // (2 + 10) / 2
    EXPECT_FLOAT_EQ(v.y, 11); // (2 + 20) / 2
    EXPECT_FLOAT_EQ(v.nx, 1); // ((4 + 10) / 2) - 6
    EXPECT_FLOAT_EQ(v.ny, 0);
    EXPECT_FLOAT_EQ(v.a, 0.5f);
}

TEST(VertexListSharedQuad, RectangleCentredOnTheOrigin) {
    const auto& quad = Media::VertexListQuadPosUvCommon::getSharedQuad(40, 20);
    ASSERT_EQ(quad->vertices.size(), 4u);
    const float expected[4][5] = {
        {-20, -10, 0, 0, 0}, {20, -10, 1, 0, 0}, {20, 10, 1, 1, 0}, {-20, 10, 0, 1, 0}};
    for (int i = 0; i < 4; ++i) {
        const Media::XYZ_UV& v = quad->vertices[i];
        EXPECT_EQ(v.x, expected[i][0]);
        EXPECT_EQ(v.y, expected[i][1]);
        EXPECT_EQ(v.u, expected[i][2]);
        EXPECT_EQ(v.v, expected[i][3]);
        EXPECT_EQ(v.z, 0);
        EXPECT_EQ(v.alpha, 1);
        EXPECT_EQ(v.unused, 0);
    }
    EXPECT_EQ(&Media::VertexListQuadPosUvCommon::getSharedQuad(1, 1), &quad);
    auto made = quad->createInstance();
    EXPECT_TRUE(made->empty());
    EXPECT_NE(dynamic_cast<Media::VertexListQuadPosUv*>(made.get()), nullptr);
    EXPECT_EQ(dynamic_cast<Media::VertexListQuadPosUvCommon*>(made.get()), nullptr);
}

// ---- input layouts ---------------------------------------------------------------------------------------

TEST(VertexShaderLayout, FormatsFromTheSignature) {
    const Media::ShaderCode* textured = Media::findBuiltInShader("vertexTextured");
    ASSERT_NE(textured, nullptr);
    const Media::InputLayout layout = Media::inputLayoutFromSignature(textured->reflection);
    ASSERT_EQ(layout.elements.size(), 3u);
    const int32_t components[] = {3, 2, 1}; // POSITION, TEXUV, COLOR
    const uint32_t offsets[] = {0, 12, 20};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(layout.elements[i].components, components[i]);
        EXPECT_EQ(layout.elements[i].offset, offsets[i]);
        EXPECT_EQ(layout.elements[i].type, GLenum(GL_FLOAT));
    }
    // A four-component POSITION or NORMAL reads three floats; any other semantic four.
    Media::ShaderReflection wide;
    wide.inputs = {{"POSITION", 0, Media::ShaderBaseType::Float, 4, 0},
                   {"NORMAL", 0, Media::ShaderBaseType::Float, 4, 1},
                   {"COLOR", 0, Media::ShaderBaseType::Int, 4, 2},
                   {"SV_VertexID", 0, Media::ShaderBaseType::UInt, 1, -1}};
    const Media::InputLayout wideLayout = Media::inputLayoutFromSignature(wide);
    ASSERT_EQ(wideLayout.elements.size(), 3u);
    EXPECT_EQ(wideLayout.elements[0].components, 3);
    EXPECT_EQ(wideLayout.elements[1].components, 3);
    EXPECT_EQ(wideLayout.elements[1].offset, 12u);
    EXPECT_EQ(wideLayout.elements[2].components, 4);
    EXPECT_EQ(wideLayout.elements[2].type, GLenum(GL_INT));
    EXPECT_EQ(wideLayout.elements[2].offset, 24u);
    wide.inputs = {{"TEXCOORD", 0, Media::ShaderBaseType::Double, 2, 0}};
    EXPECT_THROW(Media::inputLayoutFromSignature(wide), std::runtime_error);
}

// ---- drawing ---------------------------------------------------------------------------------------------

class VertexListDraw : public Draw3DKit::Draw3DFixture {
public:
    static constexpr uint32_t kSide = 8;
    static constexpr Pixel kWhite = {1, 1, 1, 1};

    // Draws the list textured with white into a cleared 8 x 8 target; true where a pixel was covered.
    std::vector<bool> coverage(Media::VertexList& list, bool withNormal = false) {
        auto image = solid(1, 1, kWhite);
        Media::ResourceBuffer target(kSide, kSide);
        const float clear[4] = {0, 0, 0, 0};
        target.clear(clear);
        prepare();
        Media::setResourceTarget(device(), target);
        device().setShaderResource(Media::ShaderStage::Pixel, 0, image->shaderResourceView());
        list.setShader();
        if (withNormal)
            list.drawWithNormal();
        else
            list.draw();
        std::vector<bool> covered;
        for (const Pixel& p : read(target))
            covered.push_back(p[3] > 0.5f);
        return covered;
    }

    // Rows 0 to 3 are clip y 1 to 0: the quad (left, top, right, bottom) in pixels of the 8 x 8 target.
    static std::array<Media::XYZ_UV, 4> pixelQuad(int left, int top, int right, int bottom) {
        auto x = [](int px) { return px / 4.0f - 1.0f; };
        auto y = [](int py) { return 1.0f - py / 4.0f; };
        return clipQuad(x(left), y(top), x(right), y(bottom));
    }

    static int count(const std::vector<bool>& covered) {
        int n = 0;
        for (bool c : covered)
            n += c ? 1 : 0;
        return n;
    }
    static bool at(const std::vector<bool>& covered, int x, int y) { return covered[y * kSide + x]; }
};

// One quad goes through the shared strip buffer, more through a triangle list; a partial quad is
// dropped.
TEST_F(VertexListDraw, QuadListsOfFourSevenAndEightVertices) {
    Media::VertexListQuadPosUv list;
    for (const auto& v : pixelQuad(0, 0, 4, 4))
        list.vertices.push_back(v);
    auto one = coverage(list);
    EXPECT_EQ(count(one), 16);
    EXPECT_TRUE(at(one, 0, 0));
    EXPECT_TRUE(at(one, 3, 3));

    const auto second = pixelQuad(4, 4, 8, 8);
    list.vertices.insert(list.vertices.end(), second.begin(), second.begin() + 3);
    auto seven = coverage(list);
    EXPECT_EQ(count(seven), 16);
    EXPECT_FALSE(at(seven, 6, 6));

    list.vertices.push_back(second[3]);
    auto eight = coverage(list);
    EXPECT_EQ(count(eight), 32);
    EXPECT_TRUE(at(eight, 7, 7));
    EXPECT_EQ(count(coverage(list, true)), 32);
}

TEST_F(VertexListDraw, TriangleListOfFiveVerticesDrawsOne) {
    Media::VertexListTrianglePosUv list;
    const auto q = pixelQuad(0, 0, 8, 8);
    list.vertices = {q[0], q[1], q[3], q[1], q[2]};
    auto covered = coverage(list);
    EXPECT_GT(count(covered), 20);
    EXPECT_LT(count(covered), 44); // about half of the 64
    EXPECT_TRUE(at(covered, 0, 0));
    EXPECT_FALSE(at(covered, 7, 7));
}

// The rectangle (left, top, right, bottom) in pixels as two quads or four triangles, written over the
// list's vertices in place once it has them.
template <class List> void fillRect(List& list, int left, int top, int right, int bottom) {
    const int middle = (top + bottom) / 2;
    std::vector<Media::XYZ_UV> corners;
    for (auto [t, b] : {std::pair{top, middle}, {middle, bottom}}) {
        const auto q = VertexListDraw::pixelQuad(left, t, right, b);
        if constexpr (std::is_same_v<List, Media::VertexListQuadPosUv>)
            corners.insert(corners.end(), q.begin(), q.end());
        else
            corners.insert(corners.end(), {q[0], q[1], q[3], q[3], q[1], q[2]});
    }
    list.vertices.resize(corners.size());
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const Media::XYZ_UV& c = corners[i];
        if constexpr (std::is_same_v<List, Media::VertexListQuadPosUv>)
            list.vertices[i] = c;
        else
            list.vertices[i] = {c.x, c.y, c.z, 0, 0, 1, c.u, c.v, c.alpha, 0}; // the quads' face normal
    }
}

// A list drawn again unchanged draws its kept copy (vertices written in place without markChanged do not
// show); marked, cleared or appended to, it draws its new vertices. Quads are converted, 40-byte
// triangles drawn with normals are kept as they are.
template <class List> void keptCopyFollowsChanges(VertexListDraw& test, bool withNormal) {
    SCOPED_TRACE(std::string(typeid(List).name()) + (withNormal ? " with normals" : ""));
    List list;
    fillRect(list, 0, 0, 4, 8);
    auto left = [&](const std::vector<bool>& c) {
        return test.count(c) == 32 && test.at(c, 0, 0) && !test.at(c, 4, 0);
    };
    auto right = [&](const std::vector<bool>& c) {
        return test.count(c) == 32 && test.at(c, 7, 7) && !test.at(c, 3, 7);
    };
    EXPECT_TRUE(left(test.coverage(list, withNormal))) << "streamed";
    EXPECT_TRUE(left(test.coverage(list, withNormal))) << "uploaded";
    fillRect(list, 4, 0, 8, 8);
    EXPECT_TRUE(left(test.coverage(list, withNormal))) << "not uploaded again";
    list.markChanged();
    for (const char* step : {"streamed", "uploaded again", "kept"})
        EXPECT_TRUE(right(test.coverage(list, withNormal))) << step;
    List source;
    fillRect(source, 0, 0, 4, 8);
    list.clear();
    list.append(source, kIdentity, 1.0f);
    for (const char* step : {"streamed", "uploaded again"})
        EXPECT_TRUE(left(test.coverage(list, withNormal))) << "appended, " << step;
    list.clear();
    EXPECT_EQ(test.count(test.coverage(list, withNormal)), 0);
}

TEST_F(VertexListDraw, KeptCopyFollowsChanges) {
    for (bool withNormal : {false, true}) {
        keptCopyFollowsChanges<Media::VertexListQuadPosUv>(*this, withNormal);
        keptCopyFollowsChanges<Media::VertexListTrianglePosUvNorm>(*this, withNormal);
    }
}

// Each thread's context keeps a copy of its own: both draw the list at once, a change reaches both, and
// a context that ended leaves the others drawing.
TEST_F(VertexListDraw, ContextsKeepCopiesOfTheirOwn) {
    Media::VertexListQuadPosUv list;
    fillRect(list, 0, 0, 4, 8);
    constexpr int kDraws = 6;
    auto drawOn = [&](std::vector<std::vector<bool>>& results) {
        for (int i = 0; i < kDraws; ++i)
            results.push_back(coverage(list));
    };
    std::vector<std::vector<bool>> here, there;
    std::thread other([&] { drawOn(there); });
    drawOn(here);
    other.join();
    ASSERT_EQ(there.size(), size_t(kDraws));
    for (int i = 0; i < kDraws; ++i) {
        EXPECT_EQ(count(here[i]), 32) << i;
        EXPECT_TRUE(at(here[i], 0, 0)) << i;
        EXPECT_EQ(there[i], here[i]) << i;
    }

    fillRect(list, 4, 0, 8, 8);
    list.markChanged();
    here.clear();
    there.clear();
    std::thread next([&] { drawOn(there); });
    next.join();
    drawOn(here);
    for (int i = 0; i < kDraws; ++i) {
        EXPECT_EQ(count(here[i]), 32) << i;
        EXPECT_TRUE(at(here[i], 7, 7)) << i;
        EXPECT_FALSE(at(here[i], 0, 0)) << i;
        EXPECT_EQ(there[i], here[i]) << i;
    }
}

// The shared quad sized in pixels through a screen projection, as the object drawing uses it.
TEST_F(VertexListDraw, SharedQuadThroughAProjection) {
    auto& quad = *Media::VertexListQuadPosUvCommon::getSharedQuad(4, 2);
    Draw3DKit::ObjectConstants constants;
    constants.words[0] = 2.0f / kSide;  // x / 4
    constants.words[5] = -2.0f / kSide; // y / -4
    auto image = solid(1, 1, kWhite);
    Media::ResourceBuffer target(kSide, kSide);
    const float clear[4] = {0, 0, 0, 0};
    target.clear(clear);
    prepare(constants);
    Media::setResourceTarget(device(), target);
    device().setShaderResource(Media::ShaderStage::Pixel, 0, image->shaderResourceView());
    quad.setShader();
    quad.draw();
    int covered = 0;
    const std::vector<Pixel> pixels = read(target);
    for (uint32_t y = 0; y < kSide; ++y)
        for (uint32_t x = 0; x < kSide; ++x) {
            const bool inside = x >= 2 && x < 6 && y >= 3 && y < 5;
            EXPECT_EQ(pixels[y * kSide + x][3] > 0.5f, inside) << x << ", " << y;
            covered += inside ? 1 : 0;
        }
    EXPECT_EQ(covered, 8);
}

} // namespace
