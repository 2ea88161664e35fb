// Tagged text layout and glyph drawing on real fonts (DejaVu, Noto Sans CJK): the tag grammar, the
// layout numbers (timing, rates, clears, sizes, positions, lines, vertical columns, per-character
// cells), and pixels read back from GPU buffers for colour, outline, shadow, strike lines and vertical
// variants.

#include "media/text/TextDraw.h"
#include "media/draw/PathGeometry.h"
#include "media/gpu/GpuBuffer.h"
#include "media/text/FontFace.h"
#include "media/text/GlyphCache.h"

#include "tests/media/ServiceStack.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace TextDrawTests {

using Media::TextDraw;
using Media::TextTag;
using Media::TextTagScanner;
using Kind = TextTag::Kind;
using Rgba = std::array<float, 4>;

// ---- the tag grammar ----

struct TagCase {
    const char* text;
    bool isTag;
    Kind kind;
    std::array<const char*, 4> parts; // nullptr: absent
};

TEST(TextTagScannerTest, MatchesEachTagForm) {
    const TagCase cases[] = {
        {"<#ff0000>", true, Kind::Color, {"ff0000", nullptr, nullptr, nullptr}},
        {"<#>", true, Kind::Color, {"", nullptr, nullptr, nullptr}},
        {"<#a,b>", true, Kind::Color, {"a", "b", nullptr, nullptr}},
        {"<#a,b,c>", false, Kind::Color, {}},
        {"<#abc", false, Kind::Color, {}},
        {"<@DejaVu Serif>", true, Kind::Font, {"DejaVu Serif", nullptr, nullptr, nullptr}},
        {"<@>", true, Kind::Font, {"", nullptr, nullptr, nullptr}},
        {"<s*2>", true, Kind::Size, {"*2", nullptr, nullptr, nullptr}},
        {"<s-4.5>", true, Kind::Size, {"-4.5", nullptr, nullptr, nullptr}},
        {"<s>", true, Kind::Size, {nullptr, nullptr, nullptr, nullptr}},
        {"<s40,,>", true, Kind::Size, {"40", "", "", nullptr}},
        {"<s40,a b,BS,3>", true, Kind::Size, {"40", "a b", "BS", "3"}},
        // The empty font part is taken, the style part left out, so the last part is the width.
        {"<s,,3>", true, Kind::Size, {nullptr, "", nullptr, "3"}},
        {"<s,x,Q>", false, Kind::Size, {}},
        {"<sx>", false, Kind::Size, {}},
        {"<p+10,0>", true, Kind::Position, {"+10", "0", nullptr, nullptr}},
        {"<p1,-2,+3>", true, Kind::Position, {"1", "-2", "+3", nullptr}},
        {"<p10>", false, Kind::Position, {}},
        {"<p,5>", false, Kind::Position, {}},
        {"<r>", true, Kind::Rate, {nullptr, nullptr, nullptr, nullptr}},
        {"<r0>", true, Kind::Rate, {"0", nullptr, nullptr, nullptr}},
        {"<r-1>", false, Kind::Rate, {}},
        {"<w2>", true, Kind::Wait, {"2", nullptr, nullptr, nullptr}},
        {"<w*0.5>", true, Kind::Wait, {"*0.5", nullptr, nullptr, nullptr}},
        {"<w>", false, Kind::Wait, {}},
        {"<c>", true, Kind::Clear, {nullptr, nullptr, nullptr, nullptr}},
        {"<c*1>", true, Kind::Clear, {"*1", nullptr, nullptr, nullptr}},
        {"<x>", false, Kind::Color, {}},
        {"<", false, Kind::Color, {}},
    };
    for (const TagCase& c : cases) {
        SCOPED_TRACE(c.text);
        std::string text = std::string(c.text) + "tail";
        TextTagScanner scanner(text);
        auto tag = scanner.scan(0);
        ASSERT_EQ(tag.has_value(), c.isTag);
        if (!tag)
            continue;
        EXPECT_EQ(tag->kind, c.kind);
        EXPECT_EQ(tag->end, std::string(c.text).size());
        for (std::size_t i = 0; i < 4; ++i) {
            ASSERT_EQ(tag->parts[i].has_value(), c.parts[i] != nullptr) << "part " << i;
            if (c.parts[i] != nullptr) {
                EXPECT_EQ(*tag->parts[i], c.parts[i]) << "part " << i;
            }
        }
    }
}

// A long body and a text of unclosed tag starts, scanned at every "<" as the layout does.
TEST(TextTagScannerTest, LongBodiesAndUnclosedStarts) {
    std::string font = "<@" + std::string(50000, 'x') + ">";
    TextTagScanner longScanner(font);
    auto tag = longScanner.scan(0);
    ASSERT_TRUE(tag.has_value());
    EXPECT_EQ(tag->parts[0]->size(), 50000u);

    std::string unclosed;
    for (int i = 0; i < 20000; ++i)
        unclosed += "<#<@<s,<s1,";
    unclosed += ">";
    TextTagScanner scanner(unclosed);
    int tags = 0;
    for (std::size_t i = 0; i < unclosed.size(); ++i)
        tags += scanner.scan(i).has_value() ? 1 : 0;
    // Every "<@" body reaches the ">"; of the size starts only the last two close: "<s,<s1,>" (font
    // part "<s1", empty style) and "<s1,>".
    EXPECT_EQ(tags, 20000 + 2);
}

// ---- layout numbers ----

class TextDrawTest : public Stack::ServiceStack {
protected:
    static TextDraw::Input input(std::string_view text, float size = 20.0f) {
        TextDraw::Input in;
        in.text = text;
        in.font = "DejaVu Sans";
        in.size = size;
        in.time = 1000.0;
        return in;
    }

    static float advance(const std::string& font, float size, uint32_t codePoint) {
        Resource::FontFace face;
        face.setFont(font, size, false, false, false, false);
        Resource::FontGlyph glyph;
        glyph.setGlyph(face, codePoint);
        return glyph.advanceX;
    }

    // Draws in per-character mode into an atlas and returns the records of the drawn characters.
    std::vector<TextDraw::CharacterRecord> visible(TextDraw& draw) {
        draw.processText(nullptr);
        draw.perCharacter = true;
        auto atlas = std::make_unique<Media::ResourceBuffer>(uint32_t(std::max(draw.widestCellLine, 1)),
                                                             uint32_t(std::max(draw.atlasHeight, 1)));
        draw.drawToResourceBuffer(*atlas);
        return draw.characters;
    }

    // Measures, makes the image of the contract's size and draws into it.
    std::unique_ptr<Media::ResourceBuffer> drawImage(TextDraw& draw) {
        draw.processText(nullptr);
        auto width = uint32_t(std::ceil(draw.leftMargin + draw.blockWidth + draw.rightMargin));
        auto height = uint32_t(std::ceil(draw.topMargin + draw.blockHeight + draw.bottomMargin));
        auto buffer = std::make_unique<Media::ResourceBuffer>(width, height);
        const float clear[4] = {0, 0, 0, 0};
        buffer->clear(clear);
        draw.drawToResourceBuffer(*buffer);
        return buffer;
    }
};

struct TimingCase {
    const char* text;
    double speed;
    double time;
    std::vector<std::pair<int, double>> shown; // character index, display time
    double total;
};

TEST_F(TextDrawTest, TimingWaitsRatesAndClears) {
    const TimingCase cases[] = {
        {"A<w2>B", 10, 0.0, {{0, 0.0}}, 2.2},
        {"A<w2>B", 10, 2.1, {{0, 0.0}, {1, 2.1}}, 2.2},
        {"AB<w*2>C", 10, 100, {{0, 0.0}, {1, 0.1}, {2, 4.2}}, 4.3},
        {"AB<r0>CD<r>E", 10, 100, {{0, 0.0}, {1, 0.1}, {2, 0.2}, {3, 0.2}, {4, 0.2}}, 0.3},
        {"AB<c>\nCD", 0, 0.0, {{2, 0.0}, {3, 0.0}}, 0.0},
        // A clear whose time has not come hides nothing yet, and the pass stops before it.
        {"AB<c1>CD", 10, 0.5, {{0, 0.0}, {1, 0.1}}, 1.4},
    };
    for (const TimingCase& c : cases) {
        SCOPED_TRACE(c.text);
        auto in = input(c.text);
        in.speed = c.speed;
        in.time = c.time;
        TextDraw draw(in);
        auto records = visible(draw);
        ASSERT_EQ(records.size(), c.shown.size());
        for (std::size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(records[i].index, c.shown[i].first);
            EXPECT_NEAR(records[i].time, c.shown[i].second, 1e-5);
        }
        TextDraw measure(in);
        measure.processText(nullptr);
        EXPECT_NEAR(measure.elapsed, c.total, 1e-9);
    }
}

TEST_F(TextDrawTest, ClearStartsAgainAtTheTopWithoutAnEmptyLine) {
    const std::string text = "AB<c>\nCD";
    auto in = input(text);
    TextDraw draw(in);
    auto records = visible(draw);
    ASSERT_EQ(records.size(), 2u);
    TextDraw plain(input("CD"));
    auto expected = visible(plain);
    ASSERT_EQ(expected.size(), 2u);
    EXPECT_NEAR(records[0].centerY, expected[0].centerY, 1e-3);
    EXPECT_NEAR(records[0].centerX, expected[0].centerX, 1e-3);
}

struct SizeCase {
    const char* text;
    bool bold;
    float size;
    float outline;
    int weight;
};

TEST_F(TextDrawTest, SizeAndFontTags) {
    const SizeCase cases[] = {
        {"A<s*2>B", false, 40, 2, 400},
        {"A<s+4>B", false, 24, 2, 400},
        {"A<s-4>B", false, 16, 2, 400},
        {"<s*2,,B,30>A<s>B", false, 20, 2, 400},
        {"A<s40,,>B", true, 40, 2, 400},
        {"A<s40>B", true, 40, 2, 700},
        {"A<s,,B,3>B", false, 20, 3, 700},
        {"A<s,,,30>B", false, 20, 20, 400},
        {"<s5000>A", false, 1000, 2, 400},
        {"<s-50>A", false, 1, 2, 400},
        {"<s40,,B>A<@DejaVu Serif>B", false, 40, 2, 400},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.text);
        auto in = input(c.text);
        in.bold = c.bold;
        in.outlineRatio = 0.1f;
        TextDraw draw(in);
        draw.processText(nullptr);
        EXPECT_FLOAT_EQ(draw.currentSize, c.size);
        EXPECT_FLOAT_EQ(draw.outlineWidth, c.outline);
        EXPECT_EQ(draw.face.font().weight(), c.weight);
    }
}

struct CountCase {
    const char* text;
    int characters;
    int lines;
};

TEST_F(TextDrawTest, NonTagsAreTextAndControlsAreSkipped) {
    const CountCase cases[] = {
        {"", 0, 1},
        {"<#ff0000><s30><r5>", 0, 1},
        {"<x>", 3, 1},
        {"<s.>A", 5, 1},
        {"<p10>A", 6, 1},
        {"<p,5>A", 6, 1},
        {"A\r\nB\tC", 3, 2},
        {"\xF0\x9F\x98\x80", 1, 1}, // U+1F600, one code point
        {"\xFF\xFE\xC3", 3, 1},     // no valid UTF-8: one U+FFFD per byte
        {"\xED\xA0\x80", 1, 1},     // a lone surrogate stays one code point
        {"A\nB\n", 2, 3},
        {"A<p1e39,1e39>B<s1e400>", 22, 1}, // exponents are no part of the numbers: text
        {"A<p999999999999999999999999999999999999999999,0>B<s99999999999999999999>C<w9999999999999999999999>",
         3, 1},
    };
    for (const CountCase& c : cases) {
        SCOPED_TRACE(c.text);
        TextDraw draw(input(c.text));
        draw.processText(nullptr);
        EXPECT_EQ(draw.characterIndex, c.characters);
        EXPECT_EQ(draw.lines.size(), std::size_t(c.lines));
        if (c.characters == 0) {
            EXPECT_EQ(draw.blockWidth, 0.0f);
            EXPECT_GT(draw.blockHeight, 0.0f);
        }
    }
}

TEST_F(TextDrawTest, PositionsLinesAndAlignment) {
    const float a = advance("DejaVu Sans", 20, 'A');
    const float w = advance("DejaVu Sans", 20, 'W');
    {
        TextDraw draw(input("A<p+10,0>A"));
        draw.processText(nullptr);
        EXPECT_NEAR(draw.blockWidth, 2 * a + 10, 1e-3);
    }
    {
        auto in = input("A\nWW");
        in.lineSpacing = 5;
        in.alignment = 1;
        in.characterSpacing = 3;
        TextDraw draw(in);
        auto records = visible(draw);
        ASSERT_EQ(draw.lines.size(), 2u);
        EXPECT_NEAR(draw.blockWidth, 2 * w + 3, 1e-3);
        const float line = draw.lines[0].extent;
        EXPECT_NEAR(draw.blockHeight, 2 * line + 5, 1e-3);
        ASSERT_EQ(records.size(), 3u);
        // Right-aligned: A ends where the second W ends; the second line starts one line + spacing lower.
        EXPECT_NEAR(records[1].centerY - records[0].centerY, line + 5, 1e-3);
    }
}

// Each cell's centre, less its offsets, is where the character stands in the normal layout.
TEST_F(TextDrawTest, CellsSitAtTheirNormalPlaces) {
    auto in = input("AjW\nT");
    in.characterSpacing = 4;
    in.outlineRatio = 0.1f;
    TextDraw draw(in);
    auto records = visible(draw);
    ASSERT_EQ(records.size(), 4u);
    Resource::FontFace face;
    face.setFont("DejaVu Sans", 20, false, false, false, false);
    const char32_t chars[] = {U'A', U'j', U'W', U'T'};
    float pen = 0;
    for (int i = 0; i < 4; ++i) {
        Resource::FontGlyph glyph;
        glyph.setGlyph(face, chars[i]);
        if (i == 3)
            pen = 0;
        float x = records[i].centerX - records[i].width / 2.0f + glyph.overhangLeft + draw.outlineMargin;
        EXPECT_NEAR(x, pen + draw.lines[i == 3].start, 1e-3) << i;
        EXPECT_EQ(records[i].y, i == 3 ? records[0].height : 0);
        pen += glyph.advanceX + 4;
    }
    EXPECT_GE(draw.widestCellLine, records[0].width + records[1].width + records[2].width);
}

TEST_F(TextDrawTest, VerticalColumnsRunRightToLeft) {
    auto in = input("あい\nう");
    in.font = "Noto Sans CJK JP";
    in.vertical = true;
    in.lineSpacing = 6;
    TextDraw draw(in);
    auto records = visible(draw);
    EXPECT_FLOAT_EQ(draw.face.baseline, 10);
    EXPECT_FLOAT_EQ(draw.face.lineAdvance, 20);
    EXPECT_NEAR(draw.blockWidth, 20 + 6 + 20, 1e-3);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_NEAR(records[0].centerX - records[2].centerX, 26, 1e-3);
    EXPECT_NEAR(records[1].centerY - records[0].centerY, 20, 1e-3);
    EXPECT_NEAR(records[0].centerY, records[2].centerY, 1e-3);
}

// ---- pixels ----

Rgba pixel(const std::vector<std::array<float, 4>>& pixels, uint32_t width, float x, float y) {
    return pixels[std::size_t(y) * width + std::size_t(x)];
}

void expectColor(const Rgba& actual, const Rgba& expected, const char* what, float tolerance = 2.0f / 255) {
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << what << " channel " << i;
}

// How far a pixel at a glyph edge may change when the glyph comes from the glyph cache, whose images
// sit on the nearest of its sub-pixel positions.
constexpr float kEdgeTolerance = 0.5f / Resource::GlyphCache::kPhases + 2.0f / 255;

TEST_F(TextDrawTest, DrawsColourOutlineAndShadow) {
    // U+2588 FULL BLOCK: a filled rectangle whose edges are the glyph's bearings.
    struct Case {
        const char* name;
        std::string text;
        float outlineRatio;
        float shadow;
        Rgba inside, rightOutside, leftOutside;
    };
    const Rgba white{1, 1, 1, 1}, blue{0, 0, 1, 1}, red{1, 0, 0, 1}, clear{0, 0, 0, 0};
    const Case cases[] = {
        {"plain colour tag", "<#ff0000>\u2588", 0, 0, red, clear, clear},
        {"outline 4", "\u2588", 0.1f, 0, white, blue, blue},
        {"shadow", "\u2588", 0, 1, white, blue, clear},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto in = input(c.text, 40);
        in.outlineRatio = c.outlineRatio;
        in.shadowFactor = c.shadow;
        in.color1 = {1, 1, 1, 1};
        in.color2 = {0, 0, 1, 1};
        TextDraw draw(in);
        auto buffer = drawImage(draw);
        const uint32_t width = buffer->getWidth();
        auto pixels = Stack::readTexture(buffer->texture(), width, buffer->getHeight());
        Resource::FontGlyph glyph;
        glyph.setGlyph(draw.face, 0x2588);
        // The line starts past the glyph's negative left bearing.
        const float pen = draw.leftMargin + draw.lines[0].start;
        const float left = pen + glyph.leftBearing;
        const float right = pen + glyph.advanceX - glyph.rightBearing;
        const float middle = draw.topMargin + draw.face.baseline - 5;
        expectColor(pixel(pixels, width, (left + right) / 2, middle), c.inside, "inside");
        // Within two pixels of the edges: the outer half of a 4-wide outline, or on the right the
        // shadow offset by 0.05 x 40 = 2. These pixels touch an edge of the ink.
        expectColor(pixel(pixels, width, right + 1, middle), c.rightOutside, "right", kEdgeTolerance);
        expectColor(pixel(pixels, width, left - 1, middle), c.leftOutside, "left", kEdgeTolerance);
    }
}

// Strike lines over spaces (which have no ink): three spaces give one line, a size tag in the middle
// two lines, each shortened by half the outline width at both ends.
TEST_F(TextDrawTest, StrikeLinesMergeWithinOneFont) {
    const Rgba white{1, 1, 1, 1}, clear{0, 0, 0, 0};
    struct Case {
        std::string text;
        Rgba atJoin;
    };
    const Case cases[] = {{"<s40,,S>   ", white}, {"<s40,,S>  <s40,,S> ", clear}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto in = input(c.text, 40);
        in.outlineRatio = 0.1f; // 4 wide
        in.color1 = {1, 1, 1, 1};
        in.color2 = {1, 1, 1, 1};
        TextDraw draw(in);
        auto buffer = drawImage(draw);
        const uint32_t width = buffer->getWidth();
        auto pixels = Stack::readTexture(buffer->texture(), width, buffer->getHeight());
        const float space = advance("DejaVu Sans", 40, ' ');
        const float y =
            draw.topMargin + draw.face.baseline - draw.face.strikePosition + draw.face.strikeThickness / 2;
        expectColor(pixel(pixels, width, draw.leftMargin + space * 1, y), white, "first space");
        expectColor(pixel(pixels, width, draw.leftMargin + space * 2 + 0.5f, y), c.atJoin, "join");
        expectColor(pixel(pixels, width, draw.leftMargin + space * 2.5f, y), white, "last space");
        expectColor(pixel(pixels, width, draw.leftMargin + 0.5f, y), clear, "shortened start");
    }
}

// The long vowel mark's vertical variant is a vertical bar; horizontally it is a horizontal one.
TEST_F(TextDrawTest, VerticalTextUsesVerticalVariants) {
    for (bool vertical : {false, true}) {
        SCOPED_TRACE(vertical);
        auto in = input("\u30FC", 40);
        in.font = "Noto Sans CJK JP";
        in.vertical = vertical;
        TextDraw draw(in);
        auto buffer = drawImage(draw);
        const uint32_t width = buffer->getWidth();
        const uint32_t height = buffer->getHeight();
        auto pixels = Stack::readTexture(buffer->texture(), width, height);
        uint32_t minX = width, maxX = 0, minY = height, maxY = 0;
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                if (pixels[y * width + x][3] > 0.5f) {
                    minX = std::min(minX, x);
                    maxX = std::max(maxX, x);
                    minY = std::min(minY, y);
                    maxY = std::max(maxY, y);
                }
        ASSERT_LE(minX, maxX);
        const uint32_t inkWidth = maxX - minX + 1;
        const uint32_t inkHeight = maxY - minY + 1;
        if (vertical) {
            EXPECT_GT(inkHeight, 4 * inkWidth);
            // Centred in the 40-wide column.
            EXPECT_NEAR((minX + maxX + 1) / 2.0, draw.leftMargin + 20, 3);
        } else {
            EXPECT_GT(inkWidth, 4 * inkHeight);
        }
    }
}

// Colour glyphs keep their own colours and get no outline, shadow or strike line: COLR layers of a
// small fixture font (tests/media/fonts/make-colr-font.py).
TEST_F(TextDrawTest, ColourGlyphsKeepTheirColours) {
    ASSERT_TRUE(FcConfigAppFontAddFile(
        FcConfigGetCurrent(), reinterpret_cast<const FcChar8*>(TAVRIN2_TEST_FONT_DIR "/ColrSquares.ttf")));
    const Rgba red{1, 0, 0, 1}, green{0, 1, 0, 1}, blue{0, 0, 1, 1}, clear{0, 0, 0, 0};
    struct Case {
        const char* name;
        const char* text;
    };
    const Case cases[] = {
        {"layers", "<s40,,S>\u25A0"},
        {"text colour layer", "<s40,,S>\u25A1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto in = input(c.text, 40);
        in.font = "Tavrin Colr Squares";
        in.outlineRatio = 0.1f;
        in.shadowFactor = 1;
        in.color1 = {0, 0, 1, 1};
        in.color2 = {1, 1, 1, 1};
        TextDraw draw(in);
        auto buffer = drawImage(draw);
        const uint32_t width = buffer->getWidth();
        auto pixels = Stack::readTexture(buffer->texture(), width, buffer->getHeight());
        const float top = draw.topMargin + draw.face.baseline;
        // The square spans 4 to 36 across and 32 up from the baseline at size 40.
        const bool layered = c.name[0] == 'l';
        expectColor(pixel(pixels, width, draw.leftMargin + 10, top - 16), layered ? red : blue, "left");
        expectColor(pixel(pixels, width, draw.leftMargin + 30, top - 16), layered ? green : blue, "right");
        // An outline would reach 2 past the edge, a shadow 2 below, the strike line across the gap.
        expectColor(pixel(pixels, width, draw.leftMargin + 2.5f, top - 16), clear, "no outline");
        expectColor(pixel(pixels, width, draw.leftMargin + 20, top + 1), clear, "no shadow");
        expectColor(pixel(pixels, width, draw.leftMargin + 1, top - 13), clear, "no strike");
    }
}

// A bitmap emoji chosen by its family name keeps its own colours: U+1F7E5 LARGE RED SQUARE.
TEST_F(TextDrawTest, BitmapEmojiIsChosenByNameAndDrawnInItsColours) {
    auto in = input("\U0001F7E5", 40);
    in.font = "Noto Color Emoji";
    in.color1 = {0, 0, 1, 1};
    TextDraw draw(in);
    auto buffer = drawImage(draw);
    EXPECT_NE(std::string(draw.face.font().file()).find("NotoColorEmoji"), std::string::npos)
        << draw.face.font().file();
    const uint32_t width = buffer->getWidth();
    auto pixels = Stack::readTexture(buffer->texture(), width, buffer->getHeight());
    Resource::FontGlyph glyph;
    glyph.setGlyph(draw.face, 0x1F7E5);
    ASSERT_NE(glyph.glyphIndex, 0);
    const Rgba middle =
        pixel(pixels, width, draw.leftMargin + glyph.advanceX / 2, draw.topMargin + draw.face.baseline - 14);
    EXPECT_GT(middle[0], 0.8f);
    EXPECT_LT(middle[1], 0.4f);
    EXPECT_LT(middle[2], 0.4f);
    EXPECT_GT(middle[3], 0.95f);
}

// Faces on one font and size share their outlines, built once; another size has its own.
TEST_F(TextDrawTest, GlyphOutlinesAreKeptPerFaceAndSize) {
    Resource::FontFace first, second, larger;
    first.setFont("DejaVu Sans", 20, false, false, false, false);
    second.setFont("DejaVu Sans", 20, false, false, false, false);
    larger.setFont("DejaVu Sans", 30, false, false, false, false);
    const uint16_t a = first.getGlyphIndex('A');
    auto outline = first.glyphOutline(a);
    ASSERT_TRUE(outline);
    EXPECT_EQ(second.glyphOutline(a), outline);
    EXPECT_NE(larger.glyphOutline(a), outline);
    EXPECT_FALSE(first.glyphOutline(first.getGlyphIndex(' '))); // no ink, no outline
    // The kept outline is the one built at the size.
    Media::PathGeometry built;
    ASSERT_TRUE(first.getGlyphRunOutline(a, built));
    EXPECT_EQ(outline->getFigureCount(), built.getFigureCount());

    // Many threads drawing the same glyphs share one set.
    std::vector<std::thread> threads;
    std::atomic<int> same{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            Resource::FontFace face;
            face.setFont("DejaVu Sans", 20, false, false, false, false);
            bool ok = true;
            for (uint32_t c = 'A'; c <= 'Z'; ++c)
                ok = ok && face.glyphOutline(face.getGlyphIndex(c)) != nullptr;
            if (ok && face.glyphOutline(a) == outline)
                ++same;
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(same, 4);
}

// Layouts switching among more faces than are kept open (spare faces, shared HarfBuzz fonts), on
// several threads at once, come out as on one thread alone: faces closed, reopened and shared between
// threads keep their metrics.
TEST_F(TextDrawTest, ManyFacesOnManyThreadsKeepTheirMetrics) {
    const char* const families[] = {
        "DejaVu Sans",           "DejaVu Sans Mono",       "DejaVu Serif",
        "DejaVu Sans Condensed", "DejaVu Serif Condensed", "Noto Sans CJK JP",
        "Noto Sans CJK KR",      "Noto Sans CJK SC",       "Noto Sans CJK TC",
        "Noto Serif CJK JP",     "Noto Serif CJK KR",      "Noto Serif CJK SC",
        "Noto Serif CJK TC",     "Noto Sans Mono CJK JP",  "DejaVu Sans ExtraLight",
        "DejaVu Math TeX Gyre"};
    std::string text;
    for (const char* family : families)
        text += std::string("<@") + family + ">Ag\xe3\x81\x82<s,,B>Ag\xe3\x81\x82<s,,I>W\xe4\xb8\x80<s,,>\n";
    struct Layout {
        float width, height;
        std::size_t characters;
        bool operator==(const Layout&) const = default;
    };
    const auto layOut = [&](bool vertical) {
        auto in = input(text);
        in.vertical = vertical;
        TextDraw draw(in);
        draw.processText(nullptr);
        return Layout{draw.blockWidth, draw.blockHeight, draw.characters.size()};
    };
    const Layout alone[2] = {layOut(false), layOut(true)};
    ASSERT_GT(alone[0].width, 0.0f);
    ASSERT_GT(alone[1].height, 0.0f);

    std::atomic<int> same{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            const bool vertical = t % 2 != 0;
            const bool ok = layOut(vertical) == alone[vertical ? 1 : 0];
            same += ok ? 1 : 0;
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(same, 4);
}

// OT-SVG glyphs are drawn from their SVG documents, in the documents' colours: a small fixture font
// (tests/media/fonts/make-svg-font.py) whose plain outline would be one square in the text colour.
TEST_F(TextDrawTest, SvgGlyphsAreDrawnFromTheirDocuments) {
    ASSERT_TRUE(FcConfigAppFontAddFile(
        FcConfigGetCurrent(), reinterpret_cast<const FcChar8*>(TAVRIN2_TEST_FONT_DIR "/SvgSquares.ttf")));
    auto in = input("\u25A0", 40);
    in.font = "Tavrin Svg Squares";
    in.outlineRatio = 0.1f;
    in.color1 = {1, 0, 0, 1};
    in.color2 = {1, 1, 1, 1};
    TextDraw draw(in);
    auto buffer = drawImage(draw);
    EXPECT_NE(std::string(draw.face.font().file()).find("SvgSquares"), std::string::npos);
    Resource::ColorBitmap bitmap;
    EXPECT_TRUE(draw.face.getColorBitmap(draw.face.getGlyphIndex(0x25A0), bitmap));
    const uint32_t width = buffer->getWidth();
    auto pixels = Stack::readTexture(buffer->texture(), width, buffer->getHeight());
    const float top = draw.topMargin + draw.face.baseline;
    // The square spans 4 to 36 across and 32 up from the baseline at size 40.
    expectColor(pixel(pixels, width, draw.leftMargin + 10, top - 16), {0, 0, 1, 1}, "left");
    expectColor(pixel(pixels, width, draw.leftMargin + 30, top - 16), {1, 1, 0, 1}, "right");
    expectColor(pixel(pixels, width, draw.leftMargin + 2.5f, top - 16), {0, 0, 0, 0}, "no outline");
}

// The same text drawn from kept glyph images and from outlines, over a coloured background: pixels
// agree to one 8-bit step, except next to an edge of the ink, where the cache's sub-pixel position may
// move the edge by up to 1/(2 kPhases) pixel across and down, changing a pixel's coverage by at most
// 1/kPhases.
TEST_F(TextDrawTest, CachedAndUncachedDrawingAgree) {
    for (const char* file : {"/ColrSquares.ttf", "/SvgSquares.ttf"})
        ASSERT_TRUE(FcConfigAppFontAddFile(
            FcConfigGetCurrent(),
            reinterpret_cast<const FcChar8*>((TAVRIN2_TEST_FONT_DIR + std::string(file)).c_str())));
    struct Case {
        const char* name;
        std::string text;
        const char* font;
        float outlineRatio;
        float shadow;
        bool vertical;
        bool rounded;
    };
    const Case cases[] = {
        {"colours and sizes", "Ag<#ff8040,2060ff>Wy<s31.3>fi<s17>Qj\n<#>x<s,,S>struck ", "DejaVu Sans", 0.1f,
         0.6f, false, false},
        {"round outline", "<s26.7>Sav<s,,BS,3> bold", "DejaVu Sans", 0.15f, 0, false, true},
        {"vertical", "縦書き\nテキストー<s,,S>線", "Noto Sans CJK JP", 0.1f, 0.5f, true, false},
        {"COLR glyph", "A\u25A0\u25A1", "Tavrin Colr Squares", 0.1f, 0.5f, false, false},
        {"OT-SVG glyph", "\u25A0 \u25A0", "Tavrin Svg Squares", 0.1f, 0, false, false},
        {"bitmap emoji", "\U0001F7E5<s23.4>\U0001F600", "Noto Color Emoji", 0, 0.5f, false, false},
    };
    const Rgba background{0.2f, 0.5f, 0.3f, 1};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto in = input(c.text, 33.3f);
        in.font = c.font;
        in.outlineRatio = c.outlineRatio;
        in.shadowFactor = c.shadow;
        in.vertical = c.vertical;
        in.roundedJoins = c.rounded;
        in.color1 = {1, 0.9f, 0.2f, 1};
        in.color2 = {0.1f, 0.2f, 0.9f, 0.8f};
        Resource::GlyphCache cache(std::size_t(16) << 20);
        std::vector<std::vector<Rgba>> images;
        uint32_t width = 0, height = 0;
        for (Resource::GlyphCache* glyphs : {&cache, static_cast<Resource::GlyphCache*>(nullptr)}) {
            TextDraw draw(in);
            draw.glyphCache = glyphs;
            draw.processText(nullptr);
            width = uint32_t(std::ceil(draw.leftMargin + draw.blockWidth + draw.rightMargin));
            height = uint32_t(std::ceil(draw.topMargin + draw.blockHeight + draw.bottomMargin));
            Media::ResourceBuffer buffer(width, height);
            buffer.clear(background.data());
            draw.drawToResourceBuffer(buffer);
            images.push_back(Stack::readTexture(buffer.texture(), width, height));
        }
        EXPECT_GT(cache.count(), 0u);
        const auto& cached = images[0];
        const auto& outlines = images[1];
        // An edge pixel differs from a neighbour in the drawing from outlines (the half-float buffer
        // holds an 8-bit step to a sixth of a step).
        const auto atEdge = [&](uint32_t x, uint32_t y) {
            const Rgba& here = outlines[y * width + x];
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int64_t nx = int64_t(x) + dx, ny = int64_t(y) + dy;
                    if (nx < 0 || ny < 0 || nx >= width || ny >= height)
                        continue;
                    const Rgba& there = outlines[std::size_t(ny) * width + std::size_t(nx)];
                    for (int i = 0; i < 4; ++i)
                        if (std::abs(there[i] - here[i]) > 0.5f / 255)
                            return true;
                }
            return false;
        };
        int inked = 0, failures = 0;
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                const Rgba& a = cached[y * width + x];
                const Rgba& b = outlines[y * width + x];
                float difference = 0;
                for (int i = 0; i < 4; ++i)
                    difference = std::max(difference, std::abs(a[i] - b[i]));
                inked += std::abs(b[0] - background[0]) > 0.1f;
                if (difference <= 1.25f / 255)
                    continue;
                const bool edge = atEdge(x, y);
                if ((!edge || difference > 1.0f / Resource::GlyphCache::kPhases + 2.0f / 255) &&
                    ++failures <= 5)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") differs by " << difference
                                  << (edge ? " at an edge" : " inside");
            }
        EXPECT_EQ(failures, 0);
        EXPECT_GT(inked, 100);
    }
}

} // namespace TextDrawTests
