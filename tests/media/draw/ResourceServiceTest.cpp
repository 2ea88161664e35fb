// The shared drawing resources on the real services: stroke styles, interface text formats from
// style.conf's [Font], layouts and trimming, brushes from [Color], the interface fonts, the state lists
// and mixins, and vector icons drawn on a window surface.

#include "media/draw/ResourceService.h"

#include "core/file/IniFile.h"
#include "media/draw/VectorIcons.h"
#include "media/gpu/GpuBuffer.h"

#include "tests/media/ServiceStack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Resource::StrokeStyleList;

class ResourceServiceTest : public Stack::ServiceStack {
protected:
    void setFont(const char* key, const char* value) { settings().font.getValue(key).text = value; }
    void setColor(const char* key, const char* value) { settings().color.getValue(key).text = value; }
};

TEST_F(ResourceServiceTest, StrokeStyles) {
    struct Row {
        std::size_t index;
        Media::CapStyle cap;
        Media::LineJoin join;
        float miterLimit;
        Media::DashStyle dash;
        std::vector<float> dashes;
    };
    using Cap = Media::CapStyle;
    const Row rows[] = {
        {StrokeStyleList::kDotted, Cap::Flat, Media::LineJoin::Miter, 10, Media::DashStyle::Custom, {3, 3}},
        {StrokeStyleList::kDashed, Cap::Flat, Media::LineJoin::Miter, 10, Media::DashStyle::Dash, {2, 2}},
        {StrokeStyleList::kRoundCap, Cap::Round, Media::LineJoin::Round, 1, Media::DashStyle::Solid, {}},
        {StrokeStyleList::kBevelJoin, Cap::Flat, Media::LineJoin::Bevel, 1, Media::DashStyle::Solid, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.index);
        const Media::StrokeStyle* style = resources().strokeStyles[row.index].createResource();
        ASSERT_NE(style, nullptr);
        EXPECT_EQ(style, resources().strokeStyles[row.index].createResource()); // made once
        const Media::StrokeStyleProperties& p = style->properties();
        EXPECT_EQ(p.startCap, row.cap);
        EXPECT_EQ(p.endCap, row.cap);
        EXPECT_EQ(p.dashCap, row.cap);
        EXPECT_EQ(p.lineJoin, row.join);
        EXPECT_EQ(p.miterLimit, row.miterLimit);
        EXPECT_EQ(p.dashStyle, row.dash);
        EXPECT_EQ(style->dashes(), row.dashes);
    }
}

TEST_F(ResourceServiceTest, TextFormatsFromFontValues) {
    setFont("DefaultFamily", "DejaVu Sans");
    setFont("Control", "12");
    setFont("Log", "11,DejaVu Sans Mono");
    Resource::TextFormatList& formats = resources().textFormats;
    struct Row {
        std::size_t index;
        const char* family;
        float size;
    };
    const Row rows[] = {{0, "DejaVu Sans", 12.0f}, {1, "DejaVu Sans", 9.6f}, {9, "DejaVu Sans Mono", 11.0f}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.index);
        Media::TextFormat* format = formats[row.index].createResource();
        EXPECT_EQ(format->getFontFamilyName(), row.family);
        EXPECT_FLOAT_EQ(format->getFontSize(), row.size);
        EXPECT_EQ(format->getFontWeight(), Media::kFontWeightNormal);
        EXPECT_EQ(format->getWordWrapping(), Media::WordWrapping::NoWrap);
    }
    EXPECT_EQ(formats[9].getName(), "DejaVu Sans Mono");
}

// A bad [Font] value fails on first use, names the float conversion, and the next use tries again.
TEST_F(ResourceServiceTest, BadFontValueFailsUntilMended) {
    setFont("Footer", "");
    Resource::TextFormat& footer = resources().textFormats[7];
    try {
        footer.createResource();
        ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("ini file parameter invalid format(float) or undefined."),
                  std::string::npos)
            << error.what();
    }
    EXPECT_EQ(footer.get(), nullptr);
    setFont("Footer", "10,DejaVu Sans");
    EXPECT_FLOAT_EQ(footer.createResource()->getFontSize(), 10.0f);
}

TEST_F(ResourceServiceTest, LayoutMeasuresAndTrims) {
    setFont("Control", "12,DejaVu Sans");
    Resource::TextFormat& format = resources().textFormats[0];
    const float height = format.getHeight();
    EXPECT_GT(height, 12.0f);
    EXPECT_EQ(format.getHeight(), height);

    Resource::TextLayout layout;
    Media::TextLayout* text = layout.create(format, "Timeline width");
    ASSERT_EQ(text->getUnknownGlyphCount(), 0);
    const float width = layout.getMetrics().width;
    EXPECT_EQ(Resource::TextLayout::getSize(format, "Timeline width"),
              static_cast<int32_t>(std::ceil(width)));
    // A length counts characters.
    Resource::TextLayout part, whole;
    part.create(format, "レイヤー width", 4);
    whole.create(format, "レイヤー");
    EXPECT_EQ(part.getMetrics().width, whole.getMetrics().width);

    layout.setTrimming(width / 2, format.getTrimmingSign());
    EXPECT_LE(layout.getMetrics().width, width / 2 + 0.5f);
    EXPECT_TRUE(pango_layout_is_ellipsized(text->get()));
    layout.setTrimming(-5, format.getTrimmingSign());
    EXPECT_EQ(text->getMaxWidth(), 0.0f);
    EXPECT_EQ(format.getTrimmingSign(), format.getTrimmingSign());
}

TEST_F(ResourceServiceTest, GdiFontsFromControl) {
    setFont("Control", "12.7,DejaVu Sans");
    Resource::GdiFontList fonts;
    EXPECT_EQ(fonts.normal->getFontFamilyName(), "DejaVu Sans");
    EXPECT_EQ(fonts.normal->getFontSize(), 12.0f);
    EXPECT_EQ(fonts.normal->getFontWeight(), Media::kFontWeightNormal);
    EXPECT_EQ(fonts.bold->getFontWeight(), Media::kFontWeightBold);
    EXPECT_EQ(fonts.bold->getFontSize(), 12.0f);
}

TEST_F(ResourceServiceTest, BrushesFromStyleColors) {
    setColor("Test3", "ff0000,00ff00,0000ff80");
    Media::RenderTarget window;
    struct Row {
        std::size_t index;
        Media::Color::RGBA color;
    };
    const Row rows[] = {{0, {1, 0, 0, 1}}, {1, {0, 1, 0, 1}}, {5, {0, 0, 1, 128 / 255.0f}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.index);
        auto brush = Resource::ColorBrush::create(window, "Test3", row.index);
        EXPECT_EQ(brush->getColor(), row.color);
    }
    auto gradient = Resource::GradientBrush::createFromStyle(window, "Test3");
    ASSERT_EQ(gradient->getStops().size(), 2u);
    EXPECT_EQ(gradient->getStops()[0].color, (Media::Color::RGBA{1, 0, 0, 1}));
    EXPECT_EQ(gradient->getStops()[1].color, (Media::Color::RGBA{0, 0, 1, 128 / 255.0f}));
    auto fade = Resource::GradientBrush::createFadeFromStyle(window, "Test3", 0.0f);
    EXPECT_EQ(fade->getStops()[0].position, 0.0f);
    EXPECT_EQ(fade->getStops()[0].color, (Media::Color::RGBA{0, 0, 1, 0}));
    EXPECT_EQ(fade->getStops()[1].color, (Media::Color::RGBA{0, 0, 1, 128 / 255.0f}));

    setColor("Broken", "12345");
    EXPECT_THROW(Resource::ColorBrush::create(window, "Broken"), std::runtime_error);
}

// Buffers and mixins made while the service lives see its members; the wipe and noise slots wait for
// their code.
TEST_F(ResourceServiceTest, MixinsAndSlots) {
    struct Holder : Resource::FontResource,
                    Resource::StrokeStyleResource,
                    Resource::FigureResource,
                    Resource::TransitionResource {};
    Holder holder;
    EXPECT_EQ(holder.textFormats(), &resources().textFormats);
    EXPECT_EQ(holder.strokeStyles(), &resources().strokeStyles);
    EXPECT_EQ(holder.figureList(), resources().figureList.get());
    EXPECT_NE(holder.figureList(), nullptr);
    ASSERT_NE(resources().transitionList, nullptr); // the wipes, loaded at start
    EXPECT_EQ(holder.transitionList(), resources().transitionList.get());
    Media::ResourceBuffer buffer(4, 4);
    EXPECT_EQ(buffer.blendStates(), resources().blendStates.get());
    EXPECT_EQ(buffer.samplerStates(), resources().samplerStates.get());
    // The noise slots have their generators and stay empty until first use.
    EXPECT_TRUE(resources().permutationNoise.hasGenerator());
    EXPECT_TRUE(resources().smoothNoise.hasGenerator());
    EXPECT_EQ(resources().permutationNoise.get(), nullptr);
}

// ---- vector icons on a window surface

class IconTest : public ResourceServiceTest {
protected:
    void SetUp() override { window.createRoot(48, 32); }

    int alpha(int x, int y) { return Stack::surfacePixel(window.target->surface(), x, y)[3]; }
    void draw(const Media::VectorIcon& icon, int32_t x, int32_t y, float sx, float sy) {
        window.beginDraw();
        window.drawIcon(icon, x, y, sx, sy, white);
        window.endDraw();
    }

    Media::RenderTarget window;
    Media::SolidColorBrush white{{1, 1, 1, 1}};
};

// A dot (zero-length line, width 0.55) on a 20 x 20 rectangle is a disc of diameter 11 in its middle.
TEST_F(IconTest, ZeroLengthLineIsADisc) {
    const Media::IconLine dot[] = {{0.5f, 0.5f, 0.5f, 0.5f, 0.55f}};
    draw({nullptr, {}, dot}, 4, 6, 20, 20);
    double area = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 48; ++x)
            area += alpha(x, y) / 255.0;
    EXPECT_NEAR(area, 3.14159265 * 5.5 * 5.5, 1.0);
    EXPECT_EQ(alpha(14, 16), 255);
    EXPECT_EQ(alpha(14, 16 + 6), 0);
    EXPECT_EQ(alpha(14 + 6, 16), 0);
}

// Scale (2, 3): the line's width follows the y scale, 1 -> 3 pixels; the triangle and rectangle map
// their corners; all moved by the origin of a draw section.
TEST_F(IconTest, PartsMapIntoTheRectangle) {
    const Media::Point2F triangle[] = {{0, 0}, {4, 0}, {0, 4}};
    const Media::RectF rectangles[] = {{10, 0, 12, 2}};
    const Media::IconLine lines[] = {{2, 6, 10, 6, 1}};
    window.beginDraw();
    {
        Media::RenderTarget::DrawSection section(window, 2, 1, 48, 32, false);
        window.drawIcon({triangle, rectangles, lines}, 0, 0, 2, 3, white);
    }
    window.endDraw();
    // Triangle (2, 1), (10, 1), (2, 13): the pixel rows shrink along the hypotenuse.
    EXPECT_EQ(alpha(2, 1), 255);
    EXPECT_EQ(alpha(6, 2), 255);
    EXPECT_EQ(alpha(9, 5), 0);
    // Rectangle (22, 1)-(26, 7).
    EXPECT_EQ(alpha(22, 1), 255);
    EXPECT_EQ(alpha(25, 6), 255);
    EXPECT_EQ(alpha(26, 6), 0);
    EXPECT_EQ(alpha(22, 7), 0);
    // Line (6, 19)-(22, 19), width 3 with round caps: rows 17.5 to 20.5 at the middle (Cairo's coverage
    // of a half-covered row is within a few steps of 128).
    const int column = 14;
    EXPECT_NEAR(alpha(column, 17), 128, 12);
    EXPECT_EQ(alpha(column, 18), 255);
    EXPECT_EQ(alpha(column, 19), 255);
    EXPECT_NEAR(alpha(column, 20), 128, 12);
    EXPECT_EQ(alpha(column, 21), 0);
    // The round cap reaches 1.5 pixels past the end.
    EXPECT_GT(alpha(5, 19), 100);
    EXPECT_EQ(alpha(3, 19), 0);
}

// The table's icons at their button sizes: the dot, the list's bullets (sized by the height only) and a
// stroke that follows the height.
TEST_F(IconTest, TableIconsScaleToTheButton) {
    auto inkIn = [&](int x0, int y0, int x1, int y1) {
        double area = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                area += alpha(x, y) / 255.0;
        return area;
    };
    draw(Media::IconDot, 0, 0, 20, 20);
    EXPECT_NEAR(inkIn(0, 0, 48, 32), 3.14159265 * 5.5 * 5.5, 1.0); // diameter 11 at (10, 10)
    EXPECT_EQ(alpha(10, 10), 255);
    EXPECT_EQ(alpha(16, 10), 0);
    EXPECT_EQ(alpha(3, 10), 0);

    window.createRoot(48, 32);
    draw(Media::IconList, 0, 0, 40, 20);
    for (int cy : {4, 10, 16}) { // bullets of diameter 3.5 at x 8; the lines start at x 16
        EXPECT_NEAR(inkIn(0, cy - 3, 12, cy + 3), 3.14159265 * 1.75 * 1.75, 0.5) << cy;
        EXPECT_GT(alpha(7, cy - 1), 200) << cy;
        EXPECT_GT(alpha(8, cy), 200) << cy;
        EXPECT_EQ(alpha(5, cy), 0) << cy;
        EXPECT_EQ(alpha(10, cy), 0) << cy;
    }

    for (int height : {24, 48}) { // IconMinus: width 0.1 of the height
        window.createRoot(64, 64);
        draw(Media::IconMinus, 0, 0, 40, float(height));
        EXPECT_NEAR(inkIn(20, 0, 21, 64), 0.1 * height, 0.15) << height;
    }
}

} // namespace
