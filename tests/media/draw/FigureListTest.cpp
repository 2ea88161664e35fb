// Figures on the real services: the built-in paths mapped onto rectangles, each figure kind drawn and
// read back (solid, outlined, filled, on pixel centres, scene-sized), masks, indices outside the list,
// and SVG files from the figure folder listed, named, ordered and recoloured. Expected pixels come from
// the shapes' own geometry; the drawing layer is 8-bit, so tolerances are an 8-bit step on exact edges
// and a few percent where curves are antialiased.

#include "media/draw/FigureList.h"

#include "core/file/File.h"
#include "media/draw/PathData.h"
#include "media/gpu/GpuBuffer.h"

#include "tests/core/TempFolder.h"
#include "tests/media/ServiceStack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <numbers>
#include <string>

namespace {

using Resource::FigureList;
using Rgba = std::array<float, 4>;

constexpr float kStep = 1.5f / 255;
// Cairo flattens curves to within a tenth of a pixel.
constexpr float kCurve = 0.1f;
constexpr Media::Color::RGBA kRed{1, 0, 0, 1};

struct Image {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<Rgba> pixels;
    const Rgba& at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

Image readBack(Media::ResourceBuffer& buffer) {
    return {buffer.getWidth(), buffer.getHeight(),
            Stack::readTexture(buffer.texture(), buffer.getWidth(), buffer.getHeight())};
}

// Fraction of pixel (x, y) inside the shape, from 16 x 16 samples.
double coverage(int x, int y, const std::function<bool(double, double)>& inside) {
    int count = 0;
    for (int j = 0; j < 16; ++j)
        for (int i = 0; i < 16; ++i)
            count += inside(x + (i + 0.5) / 16, y + (j + 0.5) / 16) ? 1 : 0;
    return count / 256.0;
}

// Every pixel's alpha against the shape's coverage; colour channels follow premultiplied red.
void expectRedCoverage(const Image& image, const std::function<bool(double, double)>& inside,
                       float tolerance) {
    int failures = 0;
    for (uint32_t y = 0; y < image.height; ++y)
        for (uint32_t x = 0; x < image.width; ++x) {
            const Rgba& pixel = image.at(int(x), int(y));
            const double wanted = coverage(int(x), int(y), inside);
            if ((std::abs(pixel[3] - wanted) > tolerance || std::abs(pixel[0] - pixel[3]) > kStep ||
                 pixel[1] != 0 || pixel[2] != 0) &&
                ++failures <= 8)
                ADD_FAILURE() << "pixel (" << x << ", " << y << "): (" << pixel[0] << ", " << pixel[1] << ", "
                              << pixel[2] << ", " << pixel[3] << "), expected alpha " << wanted;
        }
    EXPECT_EQ(failures, 0);
}

class FigureListTest : public Stack::ServiceStack {
protected:
    const FigureList& figures() { return *resources().figureList; }

    std::unique_ptr<Media::ResourceBuffer> draw(int index, int w, int h, float lineWidth,
                                                bool rounded = false, Resource::FigureScene scene = {}) {
        return figures().createFigureImage(index, scene, w, h, kRed, lineWidth, rounded);
    }
};

TEST_F(FigureListTest, BuiltinEntriesAndOptionList) {
    const char* names[] = {"背景", "円", "四角形", "三角形", "五角形", "六角形", "星型", "ハート"};
    const int32_t kinds[] = {1, 3, 2, 0, 0, 0, 0, 0};
    const Resource::FigureShape shapes[] = {Resource::FigureShape::Square,   Resource::FigureShape::Circle,
                                            Resource::FigureShape::Square,   Resource::FigureShape::Triangle,
                                            Resource::FigureShape::Pentagon, Resource::FigureShape::Hexagon,
                                            Resource::FigureShape::Star,     Resource::FigureShape::Heart};
    ASSERT_GE(figures().count(), FigureList::kBuiltinCount);
    ASSERT_EQ(resources().figureShapes.size(), 8u);
    for (std::size_t i = 0; i < FigureList::kBuiltinCount; ++i) {
        SCOPED_TRACE(i);
        const FigureList::Entry& entry = figures().entry(i);
        EXPECT_EQ(entry.name, names[i]);
        EXPECT_EQ(entry.kind, kinds[i]);
        EXPECT_TRUE(entry.file.empty());
        EXPECT_EQ(entry.path, resources().figureShapes[static_cast<std::size_t>(shapes[i])]);
        EXPECT_STREQ(figures().optionList()->getOptionName(int32_t(i)), names[i]);
    }
    EXPECT_EQ(figures().optionList()->items().size(), figures().count());
    struct User : Resource::FigureResource {};
    EXPECT_EQ(User().figureList(), resources().figureList.get());
}

// Each path mapped onto a rectangle: its extents, corner points and line scale.
TEST_F(FigureListTest, PathsMapTheirBoxOntoTheRectangle) {
    struct Row {
        Resource::FigureShape shape;
        double lineScale;
        // Extents inside the unit box, as fractions of the rectangle.
        double left, top, right, bottom;
    };
    const double sin60 = std::sin(std::numbers::pi / 3);
    const double sin72 = std::sin(72 * std::numbers::pi / 180);
    const double cos36 = std::cos(std::numbers::pi / 5);
    const Row rows[] = {
        {Resource::FigureShape::Circle, 1, 0, 0, 1, 1},
        {Resource::FigureShape::Square, 1, 0, 0, 1, 1},
        {Resource::FigureShape::Triangle, 0.5, (1 - sin60) / 2, 0, (1 + sin60) / 2, 0.75},
        {Resource::FigureShape::Pentagon, std::sin(54 * std::numbers::pi / 180), (1 - sin72) / 2, 0,
         (1 + sin72) / 2, (1 + cos36) / 2},
        {Resource::FigureShape::Hexagon, sin60, (1 - sin60) / 2, 0, (1 + sin60) / 2, 1},
        {Resource::FigureShape::Star, std::sin(std::numbers::pi / 10), (1 - sin72) / 2, 0, (1 + sin72) / 2,
         (1 + cos36) / 2},
        {Resource::FigureShape::Diamond, 1, 0, 0, 1, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.shape));
        const Resource::PathData& path = *resources().figureShapes[static_cast<std::size_t>(row.shape)];
        EXPECT_FLOAT_EQ(path.lineScale, static_cast<float>(row.lineScale));
        Media::PathGeometry geometry = path.createPathGeometry(10, 20, 200, 100);
        Media::CairoSurface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1));
        Media::CairoContext context(cairo_create(surface.get()));
        geometry.addTo(context.get());
        double x1, y1, x2, y2;
        cairo_path_extents(context.get(), &x1, &y1, &x2, &y2);
        EXPECT_NEAR(x1, 10 + 200 * row.left, 0.005);
        EXPECT_NEAR(y1, 20 + 100 * row.top, 0.005);
        EXPECT_NEAR(x2, 10 + 200 * row.right, 0.005);
        EXPECT_NEAR(y2, 20 + 100 * row.bottom, 0.005);
    }
}

// The heart's box leaves a margin around the shape: its lowest point, (0.5, 0.9), maps near the bottom.
TEST_F(FigureListTest, HeartBoxLeavesTheCurvesInside) {
    const Resource::PathData& heart =
        *resources().figureShapes[static_cast<std::size_t>(Resource::FigureShape::Heart)];
    EXPECT_FLOAT_EQ(heart.lineScale, 0.6666f);
    Media::PathGeometry geometry = heart.createPathGeometry(0, 0, 82, 82);
    Media::CairoSurface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1));
    Media::CairoContext context(cairo_create(surface.get()));
    geometry.addTo(context.get());
    double x1, y1, x2, y2;
    cairo_path_extents(context.get(), &x1, &y1, &x2, &y2);
    EXPECT_NEAR(y2, 81, 0.005); // (0.9 - 0.09) x 100
    EXPECT_GE(x1, 0.0);
    EXPECT_LE(x2, 82.0);
    EXPECT_GE(y1, 0.0);
}

// The square at 100 x 60: an outline 30 wide or more covers it, so it is solid; 10 wide it is a frame
// whose outer edge is the image border.
TEST_F(FigureListTest, SquareIsSolidOrAFrame) {
    for (float lineWidth : {30.0f, 45.0f, 65536.0f}) {
        SCOPED_TRACE(lineWidth);
        auto buffer = draw(2, 100, 60, lineWidth);
        ASSERT_NE(buffer, nullptr);
        ASSERT_EQ(buffer->getWidth(), 100u);
        ASSERT_EQ(buffer->getHeight(), 60u);
        expectRedCoverage(
            readBack(*buffer), [](double, double) { return true; }, 0);
    }
    auto frame = draw(2, 100, 60, 10);
    expectRedCoverage(
        readBack(*frame), [](double x, double y) { return x < 10 || x > 90 || y < 10 || y > 50; }, kStep);
}

// The background takes the scene's size whatever size is asked for.
TEST_F(FigureListTest, BackgroundTakesTheSceneSize) {
    auto solid = draw(0, 100, 100, 65536, false, {40, 30});
    ASSERT_NE(solid, nullptr);
    EXPECT_EQ(solid->getWidth(), 40u);
    EXPECT_EQ(solid->getHeight(), 30u);
    expectRedCoverage(
        readBack(*solid), [](double, double) { return true; }, 0);
    auto frame = draw(0, 1, 1, 4, false, {40, 30});
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->getWidth(), 40u);
    expectRedCoverage(
        readBack(*frame), [](double x, double y) { return x < 4 || x > 36 || y < 4 || y > 26; }, kStep);
    EXPECT_EQ(draw(0, 100, 100, 65536, false, {0, 30}), nullptr);
}

// The circle lies on pixel centres. Rounded with a huge width it is an outline of the empty rectangle
// at the centre, a round dot 99 wide; filled, the same disc.
TEST_F(FigureListTest, CircleLiesOnPixelCentres) {
    auto disc = [](double x, double y) { return std::hypot(x - 50, y - 50) <= 49.5; };
    for (bool rounded : {true, false}) {
        SCOPED_TRACE(rounded);
        auto buffer = draw(1, 100, 100, 1000, rounded);
        ASSERT_NE(buffer, nullptr);
        expectRedCoverage(readBack(*buffer), disc, kCurve);
    }
    // A thin ring: radius 49.5 inset by half the width.
    auto ring = draw(1, 100, 100, 6);
    expectRedCoverage(
        readBack(*ring),
        [](double x, double y) {
            double r = std::hypot(x - 50, y - 50);
            return r <= 49.5 && r >= 43.5;
        },
        kCurve);
}

// The triangle (line scale 0.5) at 200 x 200 fills from a line width of 50 on; below, the outline
// leaves a hole around the centre.
TEST_F(FigureListTest, TriangleFillsOnceTheOutlineCoversIt) {
    auto filled = readBack(*draw(3, 200, 200, 50));
    EXPECT_NEAR(filled.at(100, 100)[3], 1, kStep);
    EXPECT_NEAR(filled.at(100, 140)[3], 1, kStep);
    EXPECT_NEAR(filled.at(10, 10)[3], 0, kStep); // outside the triangle
    auto outlined = readBack(*draw(3, 200, 200, 40));
    EXPECT_NEAR(outlined.at(100, 100)[3], 0, kStep);
    EXPECT_NEAR(outlined.at(100, 5)[3], 1, kStep); // the top corner
    EXPECT_NEAR(outlined.at(10, 10)[3], 0, kStep);
}

// Plain shapes filled: a point inside each, and one outside that only a wrong path would cover.
TEST_F(FigureListTest, PlainShapesFill) {
    struct Row {
        int index;
        int insideX, insideY, outsideX, outsideY;
    };
    const Row rows[] = {
        {4, 50, 50, 5, 95},  // pentagon: bottom corners are cut
        {5, 50, 50, 2, 2},   // hexagon: flat left and right sides leave the corners
        {6, 50, 50, 80, 25}, // star: between the top and the right tips
        {7, 50, 60, 50, 8},  // heart: the dip at the top
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.index);
        auto buffer = draw(row.index, 100, 100, 65536);
        ASSERT_NE(buffer, nullptr);
        Image image = readBack(*buffer);
        EXPECT_NEAR(image.at(row.insideX, row.insideY)[3], 1, kStep);
        EXPECT_NEAR(image.at(row.insideX, row.insideY)[0], 1, kStep);
        EXPECT_NEAR(image.at(row.outsideX, row.outsideY)[3], 0, kStep);
    }
}

TEST_F(FigureListTest, MaskIsTheFilledFigureInTheMaskFormat) {
    auto mask = figures().createFigureMask(1, {}, 40, 40);
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(mask->getFormat(), Media::Direct3DService::Get()->maskFormat());
    Image image = readBack(*mask);
    EXPECT_NEAR(image.at(20, 20)[3], 1, kStep);
    EXPECT_NEAR(image.at(0, 0)[3], 0, kStep);
    auto square = figures().createFigureMask(2, {}, 16, 8);
    Image solid = readBack(*square);
    for (const Rgba& pixel : solid.pixels)
        EXPECT_EQ(pixel[3], 1.0f);
}

TEST_F(FigureListTest, NoImageOutsideTheListOrForAnEmptySize) {
    const auto count = static_cast<int>(figures().count());
    EXPECT_EQ(draw(-1, 10, 10, 1), nullptr);
    EXPECT_EQ(draw(count, 10, 10, 1), nullptr);
    EXPECT_EQ(figures().createFigureMask(count, {}, 10, 10), nullptr);
    EXPECT_EQ(draw(1, 0, 10, 1), nullptr);
    EXPECT_EQ(draw(1, 10, -3, 1), nullptr);
}

// A side above 16384 is cropped, and the figure is drawn at the size actually made.
TEST_F(FigureListTest, OversizedSideIsCropped) {
    auto buffer = draw(2, 20000, 2, 65536);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->getWidth(), Media::kMaxTextureSide);
    auto strip = draw(7, Media::kMaxTextureSide, 4, 65536);
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->getWidth(), Media::kMaxTextureSide);
}

// %AppData% is a fresh folder whose "Figure" folder holds SVG files before the services start.
class FigureFolder {
protected:
    FigureFolder() {
        setenv("TAVRIN2_APPDATA", folder_.path().c_str(), 1);
        std::filesystem::create_directories(folder_ / "Figure");
        const char* red = "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 4 4'>"
                          "<rect width='4' height='4' fill='#ff0000'/></svg>";
        for (const char* name : {"b.svg", "A.svg", "c.SVG", "two.parts.svg"})
            Test::writeBytes(folder_ / "Figure" + "/" + name, red);
        Test::writeBytes(folder_ / "Figure/d.png", "not a figure");
    }

    Test::TempFolder folder_;
};

class FigureFileTest : public FigureFolder, public FigureListTest {
protected:
    void SetUp() override {
        if (System::FileName("%AppData%").str() != folder_.path())
            GTEST_SKIP() << "needs a process of its own (run it through ctest)";
    }
};

TEST_F(FigureFileTest, SvgFilesFollowTheBuiltinsInPathOrder) {
    ASSERT_EQ(figures().count(), FigureList::kBuiltinCount + 4);
    const char* names[] = {"A", "b", "c", "two.parts"};
    const char* files[] = {"A.svg", "b.svg", "c.SVG", "two.parts.svg"};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const FigureList::Entry& entry = figures().entry(FigureList::kBuiltinCount + i);
        EXPECT_EQ(entry.name, names[i]);
        EXPECT_EQ(entry.file, folder_.path() + "/Figure/" + files[i]);
        EXPECT_EQ(entry.path, nullptr);
        EXPECT_EQ(entry.kind, FigureList::Plain);
        EXPECT_STREQ(figures().optionList()->getOptionName(int32_t(FigureList::kBuiltinCount + i)), names[i]);
    }
}

TEST_F(FigureFileTest, SvgFigureIsRecoloured) {
    auto buffer =
        figures().createFigureImage(int32_t(FigureList::kBuiltinCount), {}, 8, 6, {0, 0, 1, 1}, 1, false);
    ASSERT_NE(buffer, nullptr);
    Image image = readBack(*buffer);
    EXPECT_EQ(image.width, 8u);
    // The 4 x 4 view box fits the height: columns 1 to 6 are blue.
    for (int y = 0; y < 6; ++y) {
        EXPECT_NEAR(image.at(0, y)[3], 0, kStep);
        for (int x = 1; x < 7; ++x) {
            EXPECT_NEAR(image.at(x, y)[2], 1, kStep);
            EXPECT_NEAR(image.at(x, y)[0], 0, kStep);
        }
    }
    auto mask = figures().createFigureMask(int32_t(FigureList::kBuiltinCount), {}, 4, 4);
    ASSERT_NE(mask, nullptr);
    EXPECT_NEAR(readBack(*mask).at(2, 2)[3], 1, kStep);
}

} // namespace
