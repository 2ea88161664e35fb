/*
 * Loads an SVG file into a libxml2 tree, recolours and resizes it there, and has librsvg draw it
 * through cairo, optionally into a GPU buffer. The constructor parses and checks the file, removes
 * its DTD and works out whether the plain-colour fills share one colour. Recolouring and resizing
 * edit attributes of the tree. Drawing serializes the tree for a fresh librsvg handle, so an edit
 * must come before the draw that should show it. Fill colours are handled as text: findFill
 * locates a value, parseColor turns it into numbers, and formatColor with writeFill puts a new one
 * in its place.
 */
#include "media/draw/SvgDocument.h"

#include "core/file/File.h"
#include "core/log/Exception.h"
#include "media/draw/Direct2DService.h"
#include "media/draw/RenderTarget.h"
#include "media/gpu/Direct3DService.h"
#include "media/gpu/GpuBuffer.h"

#include <librsvg/rsvg.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace Media {
namespace {

constexpr const char* kSvgNamespace = "http://www.w3.org/2000/svg";

// No entity substitution, no network, no DTD loading and no XML_PARSE_HUGE: libxml2's limits on
// depth, text size and entity expansion stay on. Errors are collected in the context, not printed.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// libxml2 text is unsigned char. This changes the pointer type and copies nothing, so the argument
// must live as long as the result is used.
const xmlChar* xml(const char* text) {
    return reinterpret_cast<const xmlChar*>(text);
}

// libxml2 prints what no handler takes; nothing of it belongs on the terminal.
void ignoreXmlMessage(void*, const char*, ...) {}

// Called before parsing on whichever thread does it: library initialisation happens once per
// process, while the silent error handler is installed once for each thread that gets here.
void prepareXml() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
    // The generic handler is per thread.
    thread_local bool quiet = false;
    if (!quiet) {
        xmlSetGenericErrorFunc(nullptr, ignoreXmlMessage);
        quiet = true;
    }
}

struct FreeParserContext {
    void operator()(xmlParserCtxt* context) const noexcept { xmlFreeParserCtxt(context); }
};

// xmlFree is a function pointer variable in libxml2, not a plain function, so a deleter type wraps
// it. Text returned by xmlGetNoNsProp and xmlDocDumpMemory is owned this way.
struct FreeXmlText {
    void operator()(xmlChar* text) const noexcept { xmlFree(text); }
};
using XmlText = std::unique_ptr<xmlChar, FreeXmlText>;

struct FreeError {
    void operator()(GError* error) const noexcept { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, FreeError>;

// Takes ownership of the error and frees it on return, so the caller must not touch it afterwards.
// A null error is accepted and reported as code 0 with "unknown error". The exception is returned,
// not thrown; the caller throws it.
std::runtime_error glibFailure(const char* call, const char* place, GError* error) {
    ErrorPtr owned(error);
    return System::Exception::fromLibraryError(call, place, owned ? static_cast<uint32_t>(owned->code) : 0u,
                                               owned ? owned->message : "unknown error");
}

// Returns the whole file as bytes. The size limit is checked before the allocation, and it is also
// what makes the constructor's cast of the length to int lossless.
std::string readFile(const std::string& path, const char* place) {
    System::File file;
    file.open(path, System::File::kRead);
    const uint64_t size = file.size();
    // libxml2 reads at most INT_MAX bytes from memory.
    if (size > static_cast<uint64_t>(INT_MAX))
        throw System::Exception::fromMessage(place, "file too large.", path.c_str());
    std::string bytes(static_cast<std::size_t>(size), '\0');
    file.readBlock(bytes.data(), bytes.size());
    return bytes;
}

// An element without a namespace counts as SVG, so files that omit the xmlns declaration still
// work. Elements of foreign namespaces, such as editor metadata, are told apart here and skipped
// by the fill walks.
bool inSvgNamespace(const xmlNode* node) {
    return node->ns == nullptr || xmlStrEqual(node->ns->href, xml(kSvgNamespace));
}

// Whether any node of the document, attribute values included, is a reference to a declared entity.
bool usesEntities(xmlDoc* document) {
    std::vector<xmlNode*> pending{document->children};
    while (!pending.empty()) {
        xmlNode* node = pending.back();
        pending.pop_back();
        for (; node != nullptr; node = node->next) {
            if (node->type == XML_ENTITY_REF_NODE || node->type == XML_ENTITY_NODE)
                return true;
            if (node->type == XML_ELEMENT_NODE) {
                // Attribute values are node lists of their own and are not reached through the
                // element's children, so they are queued separately. Null lists may be pushed,
                // since the sibling loop ends at once on them.
                for (xmlAttr* attribute = node->properties; attribute != nullptr; attribute = attribute->next)
                    pending.push_back(attribute->children);
                pending.push_back(node->children);
            }
        }
    }
    return false;
}

// ---- fills

std::optional<std::string> attribute(xmlNode* element, const char* name) {
    XmlText value(xmlGetNoNsProp(element, xml(name)));
    if (!value)
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(value.get()));
}

// Adds the attribute or replaces its value. The text is passed unescaped, because libxml2 escapes
// it when the document is serialized.
void setAttribute(xmlNode* element, const char* name, const std::string& value, const char* place) {
    if (xmlSetProp(element, xml(name), xml(value.c_str())) == nullptr)
        throw System::Exception::fromMessage(place, "xmlSetProp failed.", name);
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

// Where an element's fill is written: its "fill" attribute, or the value of the fill declaration in
// its inline style (which wins over the attribute).
struct Fill {
    bool inStyle = false;
    std::string text;      // the attribute's whole value
    std::size_t begin = 0; // the fill value within `text`
    std::size_t length = 0;
    // The view points into `text`, so it is valid only until `text` is changed or the Fill is
    // moved or destroyed.
    std::string_view value() const { return std::string_view(text).substr(begin, length); }
};

// The last fill declaration of a style text, as (offset, length) of its trimmed value.
std::optional<std::pair<std::size_t, std::size_t>> findStyleFill(std::string_view style) {
    std::optional<std::pair<std::size_t, std::size_t>> found;
    std::size_t start = 0;
    // `start` may equal the size: an empty style or one ending in ";" then yields an empty
    // declaration without a colon, which is ignored. The next step sets `start` past the size and
    // ends the loop.
    while (start <= style.size()) {
        // A declaration ends at a ";" outside quotes and parentheses.
        std::size_t end = start;
        int depth = 0;
        char quote = 0;
        for (; end < style.size(); ++end) {
            char c = style[end];
            if (quote != 0) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '(') {
                ++depth;
            } else if (c == ')') {
                // A stray ")" must not push the depth below zero, or the following ";" would no
                // longer be seen as a separator.
                depth = std::max(0, depth - 1);
            } else if (c == ';' && depth == 0) {
                break;
            }
        }
        std::string_view declaration = style.substr(start, end - start);
        std::size_t colon = declaration.find(':');
        if (colon != std::string_view::npos && equalsNoCase(trim(declaration.substr(0, colon)), "fill")) {
            std::string_view value = trim(declaration.substr(colon + 1));
            // The trimmed value is still a view into `style`, so the pointer difference is its
            // offset. Offsets, unlike views, stay correct when findFill moves the string into the
            // Fill.
            found = {static_cast<std::size_t>(value.data() - style.data()), value.size()};
        }
        start = end + 1;
    }
    return found;
}

// The style is asked first and wins even if its fill value is no plain colour. The attribute is
// consulted only when the style is missing or has no fill declaration.
std::optional<Fill> findFill(xmlNode* element) {
    if (std::optional<std::string> style = attribute(element, "style")) {
        if (auto range = findStyleFill(*style))
            return Fill{true, std::move(*style), range->first, range->second};
    }
    if (std::optional<std::string> fill = attribute(element, "fill")) {
        const std::size_t length = fill->size();
        return Fill{false, std::move(*fill), 0, length};
    }
    return std::nullopt;
}

// Replaces just the value's range, so other declarations in the style keep their text. Afterwards
// `begin` and `length` still describe the old value, so a Fill is good for one write; call
// findFill again for another.
void writeFill(xmlNode* element, Fill& fill, std::string_view value, const char* place) {
    fill.text.replace(fill.begin, fill.length, value);
    setAttribute(element, fill.inStyle ? "style" : "fill", fill.text, place);
}

// ---- colours

struct NamedColor {
    const char* name;
    uint32_t rgb;
};

constexpr NamedColor kNamedColors[] = {
    {"aliceblue", 0xf0f8ff},
    {"antiquewhite", 0xfaebd7},
    {"aqua", 0x00ffff},
    {"aquamarine", 0x7fffd4},
    {"azure", 0xf0ffff},
    {"beige", 0xf5f5dc},
    {"bisque", 0xffe4c4},
    {"black", 0x000000},
    {"blanchedalmond", 0xffebcd},
    {"blue", 0x0000ff},
    {"blueviolet", 0x8a2be2},
    {"brown", 0xa52a2a},
    {"burlywood", 0xdeb887},
    {"cadetblue", 0x5f9ea0},
    {"chartreuse", 0x7fff00},
    {"chocolate", 0xd2691e},
    {"coral", 0xff7f50},
    {"cornflowerblue", 0x6495ed},
    {"cornsilk", 0xfff8dc},
    {"crimson", 0xdc143c},
    {"cyan", 0x00ffff},
    {"darkblue", 0x00008b},
    {"darkcyan", 0x008b8b},
    {"darkgoldenrod", 0xb8860b},
    {"darkgray", 0xa9a9a9},
    {"darkgreen", 0x006400},
    {"darkgrey", 0xa9a9a9},
    {"darkkhaki", 0xbdb76b},
    {"darkmagenta", 0x8b008b},
    {"darkolivegreen", 0x556b2f},
    {"darkorange", 0xff8c00},
    {"darkorchid", 0x9932cc},
    {"darkred", 0x8b0000},
    {"darksalmon", 0xe9967a},
    {"darkseagreen", 0x8fbc8f},
    {"darkslateblue", 0x483d8b},
    {"darkslategray", 0x2f4f4f},
    {"darkslategrey", 0x2f4f4f},
    {"darkturquoise", 0x00ced1},
    {"darkviolet", 0x9400d3},
    {"deeppink", 0xff1493},
    {"deepskyblue", 0x00bfff},
    {"dimgray", 0x696969},
    {"dimgrey", 0x696969},
    {"dodgerblue", 0x1e90ff},
    {"firebrick", 0xb22222},
    {"floralwhite", 0xfffaf0},
    {"forestgreen", 0x228b22},
    {"fuchsia", 0xff00ff},
    {"gainsboro", 0xdcdcdc},
    {"ghostwhite", 0xf8f8ff},
    {"gold", 0xffd700},
    {"goldenrod", 0xdaa520},
    {"gray", 0x808080},
    {"green", 0x008000},
    {"greenyellow", 0xadff2f},
    {"grey", 0x808080},
    {"honeydew", 0xf0fff0},
    {"hotpink", 0xff69b4},
    {"indianred", 0xcd5c5c},
    {"indigo", 0x4b0082},
    {"ivory", 0xfffff0},
    {"khaki", 0xf0e68c},
    {"lavender", 0xe6e6fa},
    {"lavenderblush", 0xfff0f5},
    {"lawngreen", 0x7cfc00},
    {"lemonchiffon", 0xfffacd},
    {"lightblue", 0xadd8e6},
    {"lightcoral", 0xf08080},
    {"lightcyan", 0xe0ffff},
    {"lightgoldenrodyellow", 0xfafad2},
    {"lightgray", 0xd3d3d3},
    {"lightgreen", 0x90ee90},
    {"lightgrey", 0xd3d3d3},
    {"lightpink", 0xffb6c1},
    {"lightsalmon", 0xffa07a},
    {"lightseagreen", 0x20b2aa},
    {"lightskyblue", 0x87cefa},
    {"lightslategray", 0x778899},
    {"lightslategrey", 0x778899},
    {"lightsteelblue", 0xb0c4de},
    {"lightyellow", 0xffffe0},
    {"lime", 0x00ff00},
    {"limegreen", 0x32cd32},
    {"linen", 0xfaf0e6},
    {"magenta", 0xff00ff},
    {"maroon", 0x800000},
    {"mediumaquamarine", 0x66cdaa},
    {"mediumblue", 0x0000cd},
    {"mediumorchid", 0xba55d3},
    {"mediumpurple", 0x9370db},
    {"mediumseagreen", 0x3cb371},
    {"mediumslateblue", 0x7b68ee},
    {"mediumspringgreen", 0x00fa9a},
    {"mediumturquoise", 0x48d1cc},
    {"mediumvioletred", 0xc71585},
    {"midnightblue", 0x191970},
    {"mintcream", 0xf5fffa},
    {"mistyrose", 0xffe4e1},
    {"moccasin", 0xffe4b5},
    {"navajowhite", 0xffdead},
    {"navy", 0x000080},
    {"oldlace", 0xfdf5e6},
    {"olive", 0x808000},
    {"olivedrab", 0x6b8e23},
    {"orange", 0xffa500},
    {"orangered", 0xff4500},
    {"orchid", 0xda70d6},
    {"palegoldenrod", 0xeee8aa},
    {"palegreen", 0x98fb98},
    {"paleturquoise", 0xafeeee},
    {"palevioletred", 0xdb7093},
    {"papayawhip", 0xffefd5},
    {"peachpuff", 0xffdab9},
    {"peru", 0xcd853f},
    {"pink", 0xffc0cb},
    {"plum", 0xdda0dd},
    {"powderblue", 0xb0e0e6},
    {"purple", 0x800080},
    {"rebeccapurple", 0x663399},
    {"red", 0xff0000},
    {"rosybrown", 0xbc8f8f},
    {"royalblue", 0x4169e1},
    {"saddlebrown", 0x8b4513},
    {"salmon", 0xfa8072},
    {"sandybrown", 0xf4a460},
    {"seagreen", 0x2e8b57},
    {"seashell", 0xfff5ee},
    {"sienna", 0xa0522d},
    {"silver", 0xc0c0c0},
    {"skyblue", 0x87ceeb},
    {"slateblue", 0x6a5acd},
    {"slategray", 0x708090},
    {"slategrey", 0x708090},
    {"snow", 0xfffafa},
    {"springgreen", 0x00ff7f},
    {"steelblue", 0x4682b4},
    {"tan", 0xd2b48c},
    {"teal", 0x008080},
    {"thistle", 0xd8bfd8},
    {"tomato", 0xff6347},
    {"turquoise", 0x40e0d0},
    {"violet", 0xee82ee},
    {"wheat", 0xf5deb3},
    {"white", 0xffffff},
    {"whitesmoke", 0xf5f5f5},
    {"yellow", 0xffff00},
    {"yellowgreen", 0x9acd32},
};

// Splits 0xRRGGBB into channels of 0..1: 0xffa500 gives red 255/255 = 1, green 165/255, about
// 0.647, and blue 0.
Color::RGBA fromRgb(uint32_t rgb, float alpha = 1.0f) {
    return {((rgb >> 16) & 0xFF) / 255.0f, ((rgb >> 8) & 0xFF) / 255.0f, (rgb & 0xFF) / 255.0f, alpha};
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    c = lower(c);
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Takes the digits after "#". Three or four digits are the short form, in which each digit stands
// for itself doubled: "f80" gives 15*17 = 255, 8*17 = 136 and 0. Six or eight digits are read in
// pairs, "80" being 8*16 + 0 = 128. A fourth channel is alpha; without it the colour is opaque.
std::optional<Color::RGBA> parseHex(std::string_view digits) {
    // The count is checked before any digit is stored: a colour of another length is no colour.
    if (digits.size() != 3 && digits.size() != 4 && digits.size() != 6 && digits.size() != 8)
        return std::nullopt;
    std::array<int, 8> values{};
    for (std::size_t i = 0; i < digits.size(); ++i)
        if ((values[i] = hexValue(digits[i])) < 0)
            return std::nullopt;
    auto channel = [&](std::size_t i) {
        return digits.size() <= 4 ? values[i] * 17 : values[2 * i] * 16 + values[2 * i + 1];
    };
    const bool withAlpha = digits.size() == 4 || digits.size() == 8;
    return Color::RGBA{channel(0) / 255.0f, channel(1) / 255.0f, channel(2) / 255.0f,
                       withAlpha ? channel(3) / 255.0f : 1.0f};
}

// One component of rgb(): a number (of `scale`) or a percentage, clamped to 0..1.
std::optional<float> parseComponent(std::string_view text, float scale) {
    bool percent = !text.empty() && text.back() == '%';
    if (percent)
        text.remove_suffix(1);
    // std::from_chars does not accept a leading plus sign, though CSS numbers may have one.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    double value = 0.0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be consumed, so "12px" is refused. The finite check is needed because
    // from_chars also reads "inf" and "nan". An empty text, for instance from a lone "%", fails
    // with an error code.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    value /= percent ? 100.0 : scale;
    return static_cast<float>(std::clamp(value, 0.0, 1.0));
}

// "rgb(r, g, b)", "rgba(r, g, b, a)" and the space-separated form with "/ a".
std::optional<Color::RGBA> parseFunction(std::string_view arguments) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // The loop runs one step past the last character so that the final part is also stored.
    for (std::size_t i = 0; i <= arguments.size(); ++i) {
        if (i == arguments.size() || arguments[i] == ',' || arguments[i] == '/' || isSpace(arguments[i])) {
            if (i > start)
                parts.push_back(arguments.substr(start, i - start));
            start = i + 1;
        }
    }
    if (parts.size() != 3 && parts.size() != 4)
        return std::nullopt;
    Color::RGBA color{0, 0, 0, 1};
    float* channels[] = {&color.r, &color.g, &color.b, &color.a};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // Colour components are numbers out of 255, while alpha, the fourth, is already a number
        // out of 1. Percentages mean the same for both.
        std::optional<float> value = parseComponent(parts[i], i == 3 ? 1.0f : 255.0f);
        if (!value)
            return std::nullopt;
        *channels[i] = *value;
    }
    return color;
}

// A fill value that is a plain colour, or nothing.
std::optional<Color::RGBA> parseColor(std::string_view text) {
    text = trim(text);
    if (text.empty())
        return std::nullopt;
    if (text.front() == '#')
        return parseHex(text.substr(1));
    const std::size_t open = text.find('(');
    if (open != std::string_view::npos) {
        std::string_view name = trim(text.substr(0, open));
        if ((!equalsNoCase(name, "rgb") && !equalsNoCase(name, "rgba")) || text.back() != ')')
            return std::nullopt;
        // The text is known to hold "(" and to end in ")", so the length cannot wrap below zero.
        // For "rgb(1,2,3)" it is 10 - 3 - 2 = 5, which leaves "1,2,3".
        return parseFunction(text.substr(open + 1, text.size() - open - 2));
    }
    if (equalsNoCase(text, "transparent"))
        return Color::RGBA{0, 0, 0, 0};
    for (const NamedColor& named : kNamedColors)
        if (equalsNoCase(text, named.name))
            return fromRgb(named.rgb);
    return std::nullopt;
}

int toByte(float value) {
    // Written as a negated comparison so that NaN also becomes 0; it would pass a plain `value <=
    // 0` test and reach lround.
    if (!(value > 0.0f))
        return 0;
    return static_cast<int>(std::lround(std::min(value, 1.0f) * 255.0f));
}

std::string formatColor(const Color::RGBA& color) {
    char text[64];
    if (color.a >= 1.0f) {
        std::snprintf(text, sizeof text, "#%02x%02x%02x", toByte(color.r), toByte(color.g), toByte(color.b));
        return text;
    }
    char alpha[24];
    // One byte of the buffer is held back for the terminator, since to_chars does not write one.
    auto [end, error] = std::to_chars(alpha, alpha + sizeof alpha - 1, std::max(color.a, 0.0f));
    *end = '\0';
    std::snprintf(text, sizeof text, "rgba(%d,%d,%d,%s)", toByte(color.r), toByte(color.g), toByte(color.b),
                  alpha);
    return text;
}

// Gives the shortest text that reads back as the same float, with a decimal point in any locale.
std::string formatNumber(float value) {
    char text[32];
    auto [end, error] = std::to_chars(text, text + sizeof text, value);
    return std::string(text, end);
}

// Visits the direct SVG children in document order and stops when `visit` returns false, passing
// that false on. An element without such children gives true.
template <class Visit> bool forEachChildElement(xmlNode* element, Visit visit) {
    for (xmlNode* child = element->children; child != nullptr; child = child->next)
        if (child->type == XML_ELEMENT_NODE && inSvgNamespace(child) && !visit(child))
            return false;
    return true;
}

using HandlePtr = GObjectPtr<RsvgHandle>;

// Parses the tree's current state anew on each call, so the handle reflects edits made so far but
// none made later.
HandlePtr createHandle(const SvgDocument& document, const char* place) {
    const std::string text = document.serialize();
    GError* error = nullptr;
    // No base file: librsvg then refuses every reference to another file.
    HandlePtr handle(
        rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(text.data()), text.size(), &error));
    if (!handle)
        throw glibFailure("rsvg_handle_new_from_data", place, error);
    // Physical units need a resolution: at 96 dpi, CSS's own ratio, a width of "1in" is 96 pixels.
    rsvg_handle_set_dpi(handle.get(), 96.0);
    return handle;
}

} // namespace

void SvgDocument::FreeDocument::operator()(_xmlDoc* document) const noexcept {
    xmlFreeDoc(document);
}

bool SvgDocument::isSvgExtension(std::string_view path) {
    return System::FileName::getExtension(path) == "svg";
}

// Throws if the file cannot be parsed, its root is not an SVG element, or it uses entities.
// Callers that want a null or false result instead, such as renderToResourceBuffer and
// canLoadFile, catch the exception.
SvgDocument::SvgDocument(const std::string& path) {
    constexpr const char* kPlace = "Media::SvgDocument::SvgDocument";
    const std::string bytes = readFile(path, kPlace);
    prepareXml();
    std::unique_ptr<xmlParserCtxt, FreeParserContext> context(xmlNewParserCtxt());
    if (!context)
        throw System::Exception::fromErrorCode(kPlace, 14);
    // No encoding is passed, so libxml2 takes it from the document itself. The resulting tree does
    // not depend on the parser context, which is freed when the constructor ends.
    document_.reset(xmlCtxtReadMemory(context.get(), bytes.data(), static_cast<int>(bytes.size()), nullptr,
                                      nullptr, kParseOptions));
    if (!document_) {
        const xmlError* error = xmlCtxtGetLastError(context.get());
        std::string message = error != nullptr && error->message != nullptr ? error->message : "parse error";
        // libxml2 messages end with a line break, which is cut off here. The error belongs to the
        // context, so its text is copied first.
        while (!message.empty() && isSpace(message.back()))
            message.pop_back();
        throw System::Exception::fromLibraryError("xmlCtxtReadMemory", kPlace,
                                                  error != nullptr ? static_cast<uint32_t>(error->code) : 0u,
                                                  message.c_str());
    }
    xmlNode* top = root();
    if (top == nullptr || !xmlStrEqual(top->name, xml("svg")) || !inSvgNamespace(top))
        throw System::Exception::fromMessage(kPlace, "not an SVG document.", path.c_str());
    if (usesEntities(document_.get()))
        throw System::Exception::fromMessage(kPlace, "SVG documents with entities are not supported.",
                                             path.c_str());
    // Nothing of the DTD is used; librsvg must not see its declarations either.
    if (xmlDtd* dtd = xmlGetIntSubset(document_.get())) {
        // Unlinking comes first because it also clears the document's pointer to the DTD;
        // otherwise xmlFreeDoc would free it a second time. Entity references point to
        // declarations in the DTD, so it may go only after the check above has ruled them out.
        xmlUnlinkNode(reinterpret_cast<xmlNode*>(dtd));
        xmlFreeDtd(dtd);
    }

    std::optional<Color::RGBA> recorded;
    // Runs before the white fill is added below, so that fill is not taken for one of the
    // document's own colours.
    monochrome_ = checkMonochrome(top, recorded);
    // With no plain colour found, or a first one that is fully transparent, the root gets a white
    // fill. Shapes without a fill of their own inherit it instead of SVG's default black, and
    // setColor finds a value on the root to replace.
    if (!recorded || recorded->a == 0.0f)
        setAttribute(top, "fill", formatColor({1, 1, 1, 1}), kPlace);
    // Either attribute is enough. The flag describes the file as loaded and is not updated by
    // setSize.
    hasSize_ = xmlHasNsProp(top, xml("width"), nullptr) != nullptr ||
               xmlHasNsProp(top, xml("height"), nullptr) != nullptr;
}

SvgDocument::~SvgDocument() = default;

bool SvgDocument::hasViewBox() const {
    return xmlHasNsProp(root(), xml("viewBox"), nullptr) != nullptr;
}

SvgDocument::Element* SvgDocument::root() const {
    return xmlDocGetRootElement(document_.get());
}

// Tests both parsers: the constructor covers libxml2 and the checks here, createHandle covers
// librsvg. Nothing is drawn, so an error that shows up only while rendering is not detected.
bool SvgDocument::canLoadFile(const std::string& path) {
    try {
        SvgDocument document(path);
        createHandle(document, "Media::SvgDocument::canLoadFile");
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Walks in document order, `recorded` being shared by the whole recursion and holding the first
// plain colour found. It returns false at the first different one. A document without plain
// colours counts as monochrome.
bool SvgDocument::checkMonochrome(Element* element, std::optional<Color::RGBA>& recorded) {
    if (std::optional<Fill> fill = findFill(element)) {
        if (std::optional<Color::RGBA> color = parseColor(fill->value())) {
            if (!recorded)
                recorded = color;
            else if (color->r != recorded->r || color->g != recorded->g || color->b != recorded->b)
                return false;
        }
    }
    return forEachChildElement(element, [&](xmlNode* child) { return checkMonochrome(child, recorded); });
}

// Replaces the plain colours of the element and its SVG descendants. Fills that parseColor does
// not understand, and elements without a fill, stay as they are.
void SvgDocument::setColor(Element* element, Color::RGBA color) {
    if (std::optional<Fill> fill = findFill(element)) {
        if (std::optional<Color::RGBA> own = parseColor(fill->value())) {
            // Each fill keeps its own alpha, so translucent and invisible parts stay so, and the
            // alpha passed in by the caller has no effect. The changed copy goes on to the
            // children, but there too alpha is replaced before it is written.
            color.a = own->a;
            writeFill(element, *fill, formatColor(color), "Media::SvgDocument::setColor");
        }
    }
    forEachChildElement(element, [&](xmlNode* child) {
        setColor(child, color);
        return true;
    });
}

// Writes plain numbers, which SVG reads as pixels, to the root of the tree in memory; the file is
// untouched.
void SvgDocument::setSize(float width, float height) {
    constexpr const char* kPlace = "Media::SvgDocument::setSize";
    setAttribute(root(), "width", formatNumber(width), kPlace);
    setAttribute(root(), "height", formatNumber(height), kPlace);
}

// Returns the tree as it stands, edits included. libxml2 allocates the text, so it is owned before
// the check that may throw.
std::string SvgDocument::serialize() const {
    xmlChar* text = nullptr;
    int size = 0;
    xmlDocDumpMemory(document_.get(), &text, &size);
    XmlText owned(text);
    if (!owned || size < 0)
        throw System::Exception::fromMessage("Media::SvgDocument::serialize", "xmlDocDumpMemory failed.");
    return std::string(reinterpret_cast<const char*>(owned.get()), static_cast<std::size_t>(size));
}

// Fits the document into a rectangle of the given size at the context's origin. Each call
// serializes and parses the document again, so keeping the rendered result is cheaper than drawing
// repeatedly.
void SvgDocument::draw(cairo_t* context, double width, double height) const {
    constexpr const char* kPlace = "Media::SvgDocument::draw";
    HandlePtr handle = createHandle(*this, kPlace);
    const RsvgRectangle viewport{0.0, 0.0, width, height};
    GError* error = nullptr;
    if (!rsvg_handle_render_document(handle.get(), context, &viewport, &error))
        throw glibFailure("rsvg_handle_render_document", kPlace, error);
}

// A missing device throws, even for an empty size. A size that is not positive, a file that cannot
// be loaded or a failed drawing gives null, while errors from creating the buffer are passed on.
// The colour is applied to monochrome documents only; others keep their own.
std::unique_ptr<ResourceBuffer> SvgDocument::renderToResourceBuffer(const std::string& path, int32_t width,
                                                                    int32_t height, const Color::RGBA& color,
                                                                    uint32_t format) {
    constexpr const char* kPlace = "Media::SvgDocument::renderToResourceBuffer";
    Direct3DService* device = Direct3DService::Get();
    if (device == nullptr)
        throw System::Exception::fromMessage(kPlace, "Direct3DService not created.");
    if (width <= 0 || height <= 0)
        return nullptr;
    // Reading and recolouring need no lock, so they happen before the drawing section takes it.
    std::unique_ptr<SvgDocument> document;
    try {
        document = std::make_unique<SvgDocument>(path);
        if (document->monochrome())
            setColor(document->root(), color);
    } catch (const std::exception&) {
        return nullptr;
    }
    auto buffer =
        std::make_unique<ResourceBuffer>(static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                         format != 0 ? format : device->pixelFormat());
    // The buffer may be cropped: the document is laid out in the size actually made.
    const auto w = static_cast<float>(buffer->getWidth());
    const auto h = static_cast<float>(buffer->getHeight());
    bool drawn = false;
    RenderTargetDirect3D surface = buffer->getSurface();
    {
        // The section is confined to this block, so it has ended before the buffer is returned or,
        // after a failure, destroyed.
        RenderTargetDirect3D::DrawSection section(surface);
        surface.clear({0, 0, 0, 0});
        // Drawing errors are caught inside the section, leaving `drawn` false, so the section
        // closes in the normal way and the half-drawn buffer is dropped below.
        try {
            // Without a view box the size attributes are what librsvg scales to the viewport, as a draw
            // of the file itself does; set to the buffer's size they would leave the drawing unscaled.
            if (document->hasSize() && document->hasViewBox())
                document->setSize(w, h);
            document->draw(surface.target().context(), w, h);
            drawn = true;
        } catch (const std::exception&) {
        }
    }
    if (!drawn)
        return nullptr;
    return buffer;
}

} // namespace Media
