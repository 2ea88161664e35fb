// SVG documents on the real services, read back from GPU buffers: recolouring of single-coloured files
// (attribute and inline-style fills, each keeping its alpha), files of several colours left alone,
// the white root fill, the size attributes, and files that are no SVG, are broken, use entities or
// refer to other files.

#include "media/draw/SvgDocument.h"

#include "media/gpu/GpuBuffer.h"

#include "tests/core/TempFolder.h"
#include "tests/media/ServiceStack.h"

#include <gtest/gtest.h>
#include <librsvg/rsvg.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

namespace SvgDocumentTests {

using Media::SvgDocument;
using Rgba = std::array<float, 4>;

constexpr float kStep = 1.5f / 255;
constexpr Media::Color::RGBA kBlue{0, 0, 1, 1};

std::string svg(const std::string& attributes, const std::string& body) {
    return "<svg xmlns='http://www.w3.org/2000/svg' " + attributes + ">" + body + "</svg>";
}

// Rectangles of one column each in a view box of `count` x 1.
std::string columns(const std::vector<std::string>& fills) {
    std::string body;
    for (std::size_t i = 0; i < fills.size(); ++i)
        body += "<rect x='" + std::to_string(i) + "' width='1' height='1' " + fills[i] + "/>";
    return svg("viewBox='0 0 " + std::to_string(fills.size()) + " 1'", body);
}

class SvgDocumentTest : public Stack::ServiceStack {
protected:
    std::string write(const std::string& name, const std::string& text) {
        std::string path = folder_ / name;
        ::Test::writeBytes(path, text);
        return path;
    }

    // Renders at 4 pixels per column, 4 high; returns the colour in the middle of each column.
    std::vector<Rgba> renderColumns(const std::string& text, std::size_t count,
                                    const Media::Color::RGBA& color = kBlue) {
        auto buffer =
            SvgDocument::renderToResourceBuffer(write("columns.svg", text), int32_t(count * 4), 4, color);
        if (buffer == nullptr) {
            ADD_FAILURE() << "not rendered";
            return {};
        }
        auto pixels = Stack::readTexture(buffer->texture(), buffer->getWidth(), buffer->getHeight());
        std::vector<Rgba> middles;
        for (std::size_t i = 0; i < count; ++i)
            middles.push_back(pixels[2 * buffer->getWidth() + i * 4 + 2]);
        return middles;
    }

    void expectColors(const std::vector<Rgba>& actual, const std::vector<Rgba>& expected) {
        ASSERT_EQ(actual.size(), expected.size());
        for (std::size_t i = 0; i < actual.size(); ++i)
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(actual[i][c], expected[i][c], kStep) << "column " << i << " channel " << c;
    }

    ::Test::TempFolder folder_;
};

TEST_F(SvgDocumentTest, SingleColouredFileTakesTheColourKeepingEachAlpha) {
    // Inline style wins over the attribute: the second rectangle is red, so the file is monochrome.
    const std::string text = columns({"fill='#ff0000'", "fill='#00ff00' style='stroke:none; fill: red'",
                                      "fill='rgba(255,0,0,0.5)'", "fill='#F00C'"});
    SvgDocument document(write("red.svg", text));
    EXPECT_TRUE(document.monochrome());
    expectColors(renderColumns(text, 4),
                 {{0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 0.5f, 0.5f}, {0, 0, 0.8f, 0.8f}});
}

TEST_F(SvgDocumentTest, SeveralColoursKeepTheirOwn) {
    struct Row {
        const char* name;
        std::vector<std::string> fills;
        std::vector<Rgba> expected;
    };
    const Row rows[] = {
        {"RedAndGreen", {"fill='#ff0000'", "fill='#00ff00'"}, {{1, 0, 0, 1}, {0, 1, 0, 1}}},
        // Black is a colour like any other, also when it comes first.
        {"BlackThenRed", {"fill='black'", "fill='red'"}, {{0, 0, 0, 1}, {1, 0, 0, 1}}},
        {"StyleDiffers",
         {"fill='red'", "fill='red' style='fill:rgb(0,0,255)'"},
         {{1, 0, 0, 1}, {0, 0, 1, 1}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string text = columns(row.fills);
        EXPECT_FALSE(SvgDocument(write("mixed.svg", text)).monochrome());
        expectColors(renderColumns(text, row.fills.size(), {1, 1, 0, 1}), row.expected);
    }
}

// Fills that are no colour are left out: gradients, "none" and strokes neither decide nor change.
TEST_F(SvgDocumentTest, OnlyColourFillsCount) {
    const std::string text = svg(
        "viewBox='0 0 3 1'", "<defs><linearGradient id='g'><stop offset='0' stop-color='#00ff00'/>"
                             "<stop offset='1' stop-color='#00ff00'/></linearGradient></defs>"
                             "<rect width='1' height='1' fill='#ff0000' stroke='#00ff00' stroke-width='0'/>"
                             "<rect x='1' width='1' height='1' fill='url(#g)'/>"
                             "<rect x='2' width='1' height='1' fill='none'/>");
    EXPECT_TRUE(SvgDocument(write("gradient.svg", text)).monochrome());
    expectColors(renderColumns(text, 3), {{0, 0, 1, 1}, {0, 1, 0, 1}, {0, 0, 0, 0}});
}

// Without any colour fill the root is filled white, so the whole drawing takes the colour.
TEST_F(SvgDocumentTest, NoFillRendersInTheColour) {
    const std::string text = svg("viewBox='0 0 2 1'", "<rect width='1' height='1'/><g><rect x='1' width='1' "
                                                      "height='1'/></g>");
    SvgDocument document(write("plain.svg", text));
    EXPECT_TRUE(document.monochrome());
    EXPECT_NE(document.serialize().find("fill=\"#ffffff\""), std::string::npos);
    expectColors(renderColumns(text, 2, {0, 1, 0, 1}), {{0, 1, 0, 1}, {0, 1, 0, 1}});
}

// Hex colour texts of every length: the right colour, or no colour at all (then the second
// rectangle's colour is the first one met), and never a write past the digits' store.
TEST_F(SvgDocumentTest, HexColourTextsOfEveryLength) {
    const std::string hundred(100, '7');
    const struct {
        std::string fill;
        std::optional<Media::Color::RGBA> expected;
    } cases[] = {
        {"#123", Media::Color::RGBA{0x11 / 255.0f, 0x22 / 255.0f, 0x33 / 255.0f, 1}},
        {"#1234", Media::Color::RGBA{0x11 / 255.0f, 0x22 / 255.0f, 0x33 / 255.0f, 0x44 / 255.0f}},
        {"#12aB56", Media::Color::RGBA{0x12 / 255.0f, 0xab / 255.0f, 0x56 / 255.0f, 1}},
        {"#123456c8", Media::Color::RGBA{0x12 / 255.0f, 0x34 / 255.0f, 0x56 / 255.0f, 0xc8 / 255.0f}},
        {"#", std::nullopt},
        {"#1", std::nullopt},
        {"#12", std::nullopt},
        {"#12345", std::nullopt},
        {"#1234567", std::nullopt},
        {"#123456789", std::nullopt},
        {"#123456789abc", std::nullopt},
        {"#" + hundred, std::nullopt},
        {"#12g", std::nullopt},
        {"#12345x", std::nullopt},
        {"#-12345", std::nullopt},
        {"#xyz", std::nullopt},
        {"#12 3", std::nullopt},
    };
    constexpr Media::Color::RGBA kOther{1 / 255.0f, 2 / 255.0f, 3 / 255.0f, 1};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fill);
        SvgDocument document(write("hex.svg", svg("", "<rect width='1' height='1' fill='" + c.fill +
                                                          "'/><rect width='1' height='1' fill='#010203'/>")));
        std::optional<Media::Color::RGBA> recorded;
        const bool monochrome = SvgDocument::checkMonochrome(document.root(), recorded);
        EXPECT_EQ(monochrome, !c.expected);
        ASSERT_TRUE(recorded);
        const Media::Color::RGBA expected = c.expected.value_or(kOther);
        EXPECT_NEAR(recorded->r, expected.r, 1e-6f);
        EXPECT_NEAR(recorded->g, expected.g, 1e-6f);
        EXPECT_NEAR(recorded->b, expected.b, 1e-6f);
        EXPECT_NEAR(recorded->a, expected.a, 1e-6f);
    }
}

// Size attributes are overwritten with the size asked for when a view box gives the drawing's
// coordinates; without one, the file's own size is scaled to the buffer, keeping its aspect, and
// without size attributes the drawing is laid out in the viewport. None are added.
TEST_F(SvgDocumentTest, SizeAttributes) {
    struct Point {
        int x, y;
    };
    struct Row {
        const char* name;
        std::string attributes;
        bool hasSize;
        Point inside, outside; // a pixel the 10 x 10 rectangle covers, and one it leaves clear
    };
    const Row rows[] = {
        {"SizeAndViewBox", "width='10' height='10' viewBox='0 0 10 10'", true, {30, 30}, {-1, -1}},
        {"ViewBoxOnly", "viewBox='0 0 10 10'", false, {30, 30}, {-1, -1}},
        // 10 x 10 scaled to 40 x 40.
        {"SizeOnly", "width='10' height='10'", true, {30, 30}, {-1, -1}},
        // 10 wide, as high as the viewport: centred across, not scaled.
        {"WidthOnly", "width='10'", true, {20, 5}, {5, 5}},
        {"Neither", "", false, {5, 5}, {30, 30}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path =
            write("size.svg", svg(row.attributes, "<rect width='10' height='10' fill='#ff0000'/>"));
        SvgDocument document(path);
        EXPECT_EQ(document.hasSize(), row.hasSize);
        if (!row.hasSize) {
            const std::string text = document.serialize();
            const std::size_t start = text.find("<svg");
            const std::string root = text.substr(start, text.find('>', start) - start);
            EXPECT_EQ(root.find("width"), std::string::npos) << root;
        }
        auto buffer = SvgDocument::renderToResourceBuffer(path, 40, 40, kBlue);
        ASSERT_NE(buffer, nullptr);
        auto pixels = Stack::readTexture(buffer->texture(), 40, 40);
        const auto& in = pixels[row.inside.y * 40 + row.inside.x];
        EXPECT_NEAR(in[3], 1, kStep);
        EXPECT_NEAR(in[2], 1, kStep);
        if (row.outside.x >= 0) {
            EXPECT_NEAR(pixels[row.outside.y * 40 + row.outside.x][3], 0, kStep);
        }
    }
}

// Files without a view box, drawn into a GPU buffer, match librsvg's own drawing of the file into a
// CPU image of the same size (premultiplied, within 2/255), whatever units give their size. Two
// colours, so that no recolouring or white fill changes the file.
TEST_F(SvgDocumentTest, FilesWithoutViewBoxDrawAsOnTheCpu) {
    const std::string body = "<rect x='1' y='2' width='6' height='9' fill='#ff0000'/>"
                             "<circle cx='12' cy='6' r='4' fill='rgba(0,0,255,0.5)'/>";
    struct Row {
        const char* name;
        std::string attributes;
        int width, height;
    };
    const Row rows[] = {
        {"Pixels", "width='16' height='12'", 48, 36},
        {"PixelsOtherAspect", "width='16px' height='12px'", 40, 60},
        {"Millimetres", "width='8mm' height='6mm'", 50, 40},
        {"PointsAndInches", "width='12pt' height='0.2in'", 33, 21},
        {"Ems", "width='2em' height='1em'", 30, 30},
        {"Percent", "width='50%' height='80%'", 40, 30},
        {"WidthOnly", "width='16'", 40, 24},
        {"HeightOnly", "height='12'", 24, 40},
        {"Neither", "", 24, 18},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string text = svg(row.attributes, body);
        auto buffer =
            SvgDocument::renderToResourceBuffer(write("no-view-box.svg", text), row.width, row.height, kBlue);
        ASSERT_NE(buffer, nullptr);
        const auto gpu = Stack::readTexture(buffer->texture(), uint32_t(row.width), uint32_t(row.height));

        GError* error = nullptr;
        RsvgHandle* handle =
            rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(text.data()), text.size(), &error);
        ASSERT_NE(handle, nullptr);
        rsvg_handle_set_dpi(handle, 96.0);
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, row.width, row.height);
        cairo_t* context = cairo_create(surface);
        const RsvgRectangle viewport{0, 0, double(row.width), double(row.height)};
        EXPECT_TRUE(rsvg_handle_render_document(handle, context, &viewport, &error));
        cairo_destroy(context);
        cairo_surface_flush(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        int wrong = 0, inked = 0;
        for (int y = 0; y < row.height; ++y) {
            for (int x = 0; x < row.width; ++x) {
                uint32_t argb;
                std::memcpy(&argb, data + y * stride + x * 4, 4);
                const float cpu[4] = {((argb >> 16) & 0xFF) / 255.0f, ((argb >> 8) & 0xFF) / 255.0f,
                                      (argb & 0xFF) / 255.0f, (argb >> 24) / 255.0f};
                inked += cpu[3] > 0;
                for (int c = 0; c < 4; ++c)
                    wrong += std::fabs(gpu[std::size_t(y) * row.width + x][c] - cpu[c]) > 2.0f / 255;
            }
        }
        cairo_surface_destroy(surface);
        g_object_unref(handle);
        EXPECT_GT(inked, 0);
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(SvgDocumentTest, UnreadableFilesGiveFalseAndNoImage) {
    std::string deep;
    for (int i = 0; i < 300; ++i)
        deep += "<g>";
    for (int i = 0; i < 300; ++i)
        deep += "</g>";
    std::string laughs = "<!DOCTYPE svg [<!ENTITY a0 'lol'>";
    for (int i = 1; i < 10; ++i) {
        laughs += "<!ENTITY a" + std::to_string(i) + " '";
        for (int j = 0; j < 10; ++j)
            laughs += "&a" + std::to_string(i - 1) + ";";
        laughs += "'>";
    }
    laughs += "]>" + svg("", "<text>&a9;</text>");
    struct Row {
        const char* name;
        std::string text;
    };
    const Row rows[] = {
        {"Empty", ""},
        {"NotXml", "GIF89a\x01\x00\x01\x00"},
        {"Truncated", svg("viewBox='0 0 1 1'", "<rect width='1' height='1' fill='red'/>").substr(0, 60)},
        {"OtherRoot", "<html xmlns='http://www.w3.org/1999/xhtml'><svg/></html>"},
        {"ForeignNamespace", "<svg xmlns='urn:other'/>"},
        {"Entity", "<!DOCTYPE svg [<!ENTITY c 'red'>]>" + svg("", "<rect width='1' height='1' fill='&c;'/>")},
        {"EntityInText", "<!DOCTYPE svg [<!ENTITY c 'red'>]>" + svg("", "<text>&c;</text>")},
        {"UndeclaredEntity", svg("", "<text>&nbsp;</text>")},
        {"BillionLaughs", laughs},
        {"TooDeep", svg("", deep)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = write("bad.svg", row.text);
        EXPECT_FALSE(SvgDocument::canLoadFile(path));
        EXPECT_THROW(SvgDocument{path}, std::runtime_error);
        EXPECT_EQ(SvgDocument::renderToResourceBuffer(path, 8, 8, kBlue), nullptr);
    }
    EXPECT_FALSE(SvgDocument::canLoadFile(folder_ / "missing.svg"));
    EXPECT_EQ(SvgDocument::renderToResourceBuffer(folder_ / "missing.svg", 8, 8, kBlue), nullptr);
}

TEST_F(SvgDocumentTest, PlainXmlFeaturesLoad) {
    const std::string rows[] = {
        "<?xml version='1.0' encoding='ISO-8859-1'?>\n" + svg("", "<title>caf\xe9</title>"),
        "<!DOCTYPE svg PUBLIC '-//W3C//DTD SVG 1.1//EN' "
        "'http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd'>" +
            svg("", "<text>&amp;&lt;&#x41;</text>"),
        "<svg><rect width='1' height='1' fill='red'/></svg>",
        "<!-- figure -->" + svg("", "<![CDATA[ ]]><?pi?>"),
    };
    for (const std::string& text : rows) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(SvgDocument::canLoadFile(write("good.svg", text)));
    }
}

// Another file named by the document is never read: the image stays empty.
TEST_F(SvgDocumentTest, OtherFilesAreNotLoaded) {
    const std::string other = write("other.svg", columns({"fill='red'"}));
    const std::string text = svg("xmlns:xlink='http://www.w3.org/1999/xlink' viewBox='0 0 1 1'",
                                 "<image width='1' height='1' href='" + other +
                                     "'/><image width='1' height='1' xlink:href='file://" + other +
                                     "'/><use href='" + other + "#r'/>");
    expectColors(renderColumns(text, 1), {{0, 0, 0, 0}});
}

TEST_F(SvgDocumentTest, ExtensionAndEmptySize) {
    EXPECT_TRUE(SvgDocument::isSvgExtension("/a/b.svg"));
    EXPECT_TRUE(SvgDocument::isSvgExtension("B.SVG"));
    EXPECT_FALSE(SvgDocument::isSvgExtension("b.svgz"));
    EXPECT_FALSE(SvgDocument::isSvgExtension("svg"));
    EXPECT_FALSE(SvgDocument::isSvgExtension("x.svg/b"));
    const std::string path = write("ok.svg", columns({"fill='red'"}));
    EXPECT_EQ(SvgDocument::renderToResourceBuffer(path, 0, 8, kBlue), nullptr);
    EXPECT_EQ(SvgDocument::renderToResourceBuffer(path, 8, -1, kBlue), nullptr);
    auto mask =
        SvgDocument::renderToResourceBuffer(path, 4, 4, kBlue, Media::Direct3DService::Get()->maskFormat());
    ASSERT_NE(mask, nullptr);
    EXPECT_NEAR(Stack::readTexture(mask->texture(), 4, 4)[5][3], 1, kStep);
}

// Render threads read and draw documents at the same time; each gets its own recoloured image.
TEST_F(SvgDocumentTest, ThreadsRenderAtOnce) {
    const std::string path = write("shared.svg", columns({"fill='red'", "fill='#f00'"}));
    const Media::Color::RGBA colors[] = {{0, 1, 0, 1}, {0, 0, 1, 1}};
    std::vector<Rgba> results[2];
    auto render = [&](int which) {
        for (int i = 0; i < 8; ++i) {
            auto buffer = SvgDocument::renderToResourceBuffer(path, 8, 4, colors[which]);
            if (buffer == nullptr)
                return;
            buffer->fenceWrites();
            results[which] = Stack::readTexture(buffer->texture(), 8, 4);
        }
    };
    std::thread other(render, 1);
    render(0);
    other.join();
    for (int which = 0; which < 2; ++which) {
        ASSERT_EQ(results[which].size(), 32u) << which;
        EXPECT_NEAR(results[which][10][1], colors[which].g, kStep);
        EXPECT_NEAR(results[which][10][2], colors[which].b, kStep);
    }
}

} // namespace SvgDocumentTests
