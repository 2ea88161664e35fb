/*
 * Turns text and stroke settings into Pango and Cairo state. A TextFormat is a font description
 * plus paragraph settings, which a TextLayout copies onto its PangoLayout when it is built; where
 * the text sits in its box is worked out on request by getLayoutOffset, which getMetrics also
 * uses. Font map and context are picked by the calling thread: the service's pair on the thread
 * that constructed it, a thread-local pair elsewhere. A StrokeStyle settles its dash pattern at
 * construction and scales it by the line width on each apply.
 */
#include "media/draw/Direct2DService.h"

#include "core/log/Exception.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>

namespace Media {
namespace {

PangoStyle toPangoStyle(FontStyle style) {
    switch (style) {
    case FontStyle::Oblique:
        return PANGO_STYLE_OBLIQUE;
    case FontStyle::Italic:
        return PANGO_STYLE_ITALIC;
    default:
        return PANGO_STYLE_NORMAL;
    }
}

cairo_line_cap_t toCairoCap(CapStyle cap) {
    switch (cap) {
    case CapStyle::Square:
        return CAIRO_LINE_CAP_SQUARE;
    case CapStyle::Round:
    case CapStyle::Triangle:
        return CAIRO_LINE_CAP_ROUND;
    default:
        return CAIRO_LINE_CAP_BUTT;
    }
}

// Miter and MiterOrBevel both take the default branch.
cairo_line_join_t toCairoJoin(LineJoin join) {
    switch (join) {
    case LineJoin::Bevel:
        return CAIRO_LINE_JOIN_BEVEL;
    case LineJoin::Round:
        return CAIRO_LINE_JOIN_ROUND;
    default:
        return CAIRO_LINE_JOIN_MITER; // Cairo bevels a join past the miter limit
    }
}

// Alternating on and off lengths in stroke widths: Dash at width 4 draws 8 units and skips 8. A
// dot has length 0 and shows only through its caps, so round or square caps give a mark one width
// across and flat caps give nothing. An empty result, also from an empty custom list, means a
// solid line.
std::vector<float> dashPattern(DashStyle style, std::vector<float> custom) {
    switch (style) {
    case DashStyle::Dash:
        return {2, 2};
    case DashStyle::Dot:
        return {0, 2};
    case DashStyle::DashDot:
        return {2, 2, 0, 2};
    case DashStyle::DashDotDot:
        return {2, 2, 0, 2, 0, 2};
    case DashStyle::Custom:
        return custom;
    default:
        return {};
    }
}

// Grey antialiasing: a premultiplied image surface has no use for subpixel colour fringes, and the
// pictures stay the same whatever the desktop's font settings are.
GObjectPtr<PangoContext> createTextContext(PangoFontMap* fontMap) {
    GObjectPtr<PangoContext> context(pango_font_map_create_context(fontMap));
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    // Pango keeps its own copy of the options, so they can be destroyed right after.
    pango_cairo_context_set_font_options(context.get(), options);
    cairo_font_options_destroy(options);
    return context;
}

GObjectPtr<PangoFontMap> createFontMap(const char* place) {
    // A new map rather than Pango's shared default for the thread, so the returned handle is its
    // owner.
    GObjectPtr<PangoFontMap> fontMap(pango_cairo_font_map_new());
    if (!fontMap)
        throw System::Exception::fromMessage(place, "pango_cairo_font_map_new() failed.");
    return fontMap;
}

// The text state of a thread other than the service's own, kept until the thread ends.
struct ThreadText {
    // Declared first, so the context made from it is released before it when the thread ends.
    GObjectPtr<PangoFontMap> fontMap;
    GObjectPtr<PangoContext> context;
};

ThreadText& threadText() {
    thread_local ThreadText text;
    // The font map marks the pair as built. If createFontMap throws, it is still null and the next
    // call tries again.
    if (!text.fontMap) {
        text.fontMap = createFontMap("Media::Direct2DService::getFontMap");
        text.context = createTextContext(text.fontMap.get());
    }
    return text;
}

} // namespace

// ---- TextFormat

TextFormat::TextFormat(std::string_view family, int32_t weight, FontStyle style, int32_t stretch, float size,
                       std::string_view locale)
    : description_(pango_font_description_new()), size_(size), weight_(weight), style_(style),
      stretch_(stretch), locale_(locale) {
    PangoFontDescription* description = description_.get();
    // The temporary string supplies the terminating zero that a string_view may lack; Pango copies
    // the name, so the temporary may end with the statement.
    pango_font_description_set_family(description, std::string(family).c_str());
    // Weight and stretch are clamped only for Pango; the getters return what was passed in. A
    // weight of 1200 is set as 1000 while getFontWeight still answers 1200.
    pango_font_description_set_weight(description, static_cast<PangoWeight>(std::clamp(weight, 1, 1000)));
    pango_font_description_set_style(description, toPangoStyle(style));
    // Pango counts stretches from 0.
    pango_font_description_set_stretch(description, static_cast<PangoStretch>(std::clamp(stretch, 1, 9) - 1));
    // An absolute size does not depend on the context's resolution, which is what makes `size`
    // pixels: 12 becomes 12288 Pango units.
    pango_font_description_set_absolute_size(description, static_cast<double>(size) * PANGO_SCALE);
}

std::string TextFormat::getFontFamilyName() const {
    const char* family = pango_font_description_get_family(description_.get());
    return family != nullptr ? family : "";
}

// ---- TextLayout

TextLayout::TextLayout(PangoContext* context, std::string_view text, const TextFormat& format, float maxWidth,
                       float maxHeight)
    : layout_(pango_layout_new(context)), textAlignment_(format.getTextAlignment()),
      paragraphAlignment_(format.getParagraphAlignment()), wordWrapping_(format.getWordWrapping()),
      maxWidth_(maxWidth), maxHeight_(maxHeight) {
    PangoLayout* layout = layout_.get();
    // The length is passed because the view need not end in a zero.
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    pango_layout_set_font_description(layout, format.fontDescription());
    if (!format.getLocaleName().empty()) {
        // The attribute has no range set and so covers the whole text. The list takes over the
        // attribute and the layout takes its own reference to the list, so the one held here is
        // dropped.
        PangoAttrList* attributes = pango_attr_list_new();
        pango_attr_list_insert(
            attributes, pango_attr_language_new(pango_language_from_string(format.getLocaleName().c_str())));
        pango_layout_set_attributes(layout, attributes);
        pango_attr_list_unref(attributes);
    }
    // Pango aligns inside the width that applyWidth sets. Without a width it only lines the lines
    // up with one another, and getLayoutOffset moves the whole block. Leading keeps Pango's
    // default.
    switch (textAlignment_) {
    case TextAlignment::Trailing:
        pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT);
        break;
    case TextAlignment::Center:
        pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
        break;
    case TextAlignment::Justified:
        pango_layout_set_justify(layout, TRUE);
        break;
    default:
        break;
    }
    // NoWrap also lands in the default branch, where the mode has no effect because applyWidth
    // then sets no width.
    switch (wordWrapping_) {
    case WordWrapping::WholeWord:
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
        break;
    case WordWrapping::Character:
        pango_layout_set_wrap(layout, PANGO_WRAP_CHAR);
        break;
    default:
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        break;
    }
    applyWidth();
}

// The width must reach Pango because it decides the line breaks; the maximum height only enters
// getLayoutOffset, so its setter just stores it.
void TextLayout::setMaxWidth(float maxWidth) {
    maxWidth_ = maxWidth;
    applyWidth();
}

// Pango wraps whenever it has a width, so an unwrapped layout has none and is aligned in its box by
// getLayoutOffset instead.
void TextLayout::applyWidth() {
    // -1 tells Pango there is no width; a negative maximum width ends up here too. Otherwise 100
    // pixels become 102400 units, and the cap at INT_MAX keeps very large boxes from overflowing
    // the int.
    int width = -1;
    if (wordWrapping_ != WordWrapping::NoWrap && maxWidth_ >= 0.0f)
        width = static_cast<int>(std::min(static_cast<double>(maxWidth_) * PANGO_SCALE, double(INT_MAX)));
    pango_layout_set_width(layout_.get(), width);
}

Point2F TextLayout::getLayoutOffset() const {
    PangoRectangle logical;
    pango_layout_get_extents(layout_.get(), nullptr, &logical);
    float x = 0.0f;
    // With a width set, Pango has already aligned the lines and x stays 0. Without one, the free
    // space is shared out here: a centred text 120 wide in a box of 200 starts at 40, and one 260
    // wide starts at -30, overhanging both sides equally. Subtracting logical.x puts the text's
    // logical edge, not the layout origin, at that place.
    if (pango_layout_get_width(layout_.get()) < 0) {
        float factor = textAlignment_ == TextAlignment::Trailing ? 1.0f
                       : textAlignment_ == TextAlignment::Center ? 0.5f
                                                                 : 0.0f;
        x = factor * (maxWidth_ - static_cast<float>(logical.width) / PANGO_SCALE) -
            static_cast<float>(logical.x) / PANGO_SCALE;
    }
    // Pango does not align vertically, so this applies with or without a width: a text 40 high,
    // centred in a box of 100, starts at 30. Text taller than the box gets a negative start with
    // Center or Far.
    float factor = paragraphAlignment_ == ParagraphAlignment::Far      ? 1.0f
                   : paragraphAlignment_ == ParagraphAlignment::Center ? 0.5f
                                                                       : 0.0f;
    float y = factor * (maxHeight_ - static_cast<float>(logical.height) / PANGO_SCALE) -
              static_cast<float>(logical.y) / PANGO_SCALE;
    return {x, y};
}

TextMetrics TextLayout::getMetrics() const {
    PangoRectangle logical;
    pango_layout_get_extents(layout_.get(), nullptr, &logical);
    Point2F offset = getLayoutOffset();
    TextMetrics metrics;
    // Adding the logical origin back undoes the subtraction in getLayoutOffset, so left and top
    // are the visible block's position in the box; for wrapped text left is simply where Pango put
    // it.
    metrics.left = offset.x + static_cast<float>(logical.x) / PANGO_SCALE;
    metrics.top = offset.y + static_cast<float>(logical.y) / PANGO_SCALE;
    metrics.width = static_cast<float>(logical.width) / PANGO_SCALE;
    metrics.height = static_cast<float>(logical.height) / PANGO_SCALE;
    metrics.lineCount = pango_layout_get_line_count(layout_.get());
    return metrics;
}

int32_t TextLayout::getUnknownGlyphCount() const {
    return pango_layout_get_unknown_glyphs_count(layout_.get());
}

// ---- StrokeStyle

StrokeStyle::StrokeStyle(const StrokeStyleProperties& properties, std::vector<float> dashes)
    : properties_(properties), dashes_(dashPattern(properties.dashStyle, std::move(dashes))) {}

void StrokeStyle::apply(cairo_t* context, float width) const {
    cairo_set_line_width(context, width);
    cairo_set_line_cap(context, toCairoCap(properties_.startCap));
    cairo_set_line_join(context, toCairoJoin(properties_.lineJoin));
    cairo_set_miter_limit(context, properties_.miterLimit);
    // A zero width draws nothing, and zero dashes would put the context into an error.
    if (dashes_.empty() || width <= 0.0f) {
        // Clears dashes that an earlier stroke may have left on the context.
        cairo_set_dash(context, nullptr, 0, 0.0);
        return;
    }
    // A dashed line drawn every frame allocates nothing: the usual short patterns stay on the stack.
    std::array<double, 16> shortPattern;
    std::vector<double> longPattern;
    double* scaled = shortPattern.data();
    // Up to 16 lengths fit on the stack; only a longer custom pattern allocates.
    if (dashes_.size() > shortPattern.size()) {
        longPattern.resize(dashes_.size());
        scaled = longPattern.data();
    }
    std::transform(dashes_.begin(), dashes_.end(), scaled,
                   [width](float dash) { return static_cast<double>(dash) * width; });
    // Cairo copies the array, so the local buffer may go. Lengths and offset are both scaled: Dash
    // at width 3 with offset 1 becomes 6 on, 6 off, starting 3 in.
    cairo_set_dash(context, scaled, static_cast<int>(dashes_.size()),
                   static_cast<double>(properties_.dashOffset) * width);
}

// Sets the same five values as apply, so nothing of an earlier style remains on the context.
void StrokeStyle::applyDefault(cairo_t* context, float width) {
    cairo_set_line_width(context, width);
    cairo_set_line_cap(context, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(context, CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(context, 10.0);
    cairo_set_dash(context, nullptr, 0, 0.0);
}

// ---- Direct2DService

Direct2DService::Direct2DService()
    : ownerThread_(std::this_thread::get_id()),
      fontMap_(createFontMap("Media::Direct2DService::Direct2DService")),
      textContext_(createTextContext(fontMap_.get())) {
    FontManager::registerFont(fontTable, registrationCounter);
    // Attached only after registration has returned: if that throws, the destructor does not run
    // and would not detach the table.
    FontManager::attachTable(&fontTable);
}

Direct2DService::~Direct2DService() {
    // Runs before the members are destroyed, so the table is still alive while it is detached.
    FontManager::detachTable(&fontTable);
}

PangoFontMap* Direct2DService::getFontMap() const {
    if (std::this_thread::get_id() == ownerThread_)
        return fontMap_.get();
    return threadText().fontMap.get();
}

// Uses the same thread test as getFontMap, so a thread's context always belongs to the map it gets
// there; on other threads, whichever is called first builds both.
PangoContext* Direct2DService::getTextContext() const {
    if (std::this_thread::get_id() == ownerThread_)
        return textContext_.get();
    return threadText().context.get();
}

std::unique_ptr<TextFormat> Direct2DService::createTextFormat(std::string_view family, int32_t weight,
                                                              FontStyle style, int32_t stretch, float size,
                                                              std::string_view locale) const {
    return std::make_unique<TextFormat>(family, weight, style, stretch, size, locale);
}

// Font, width, wrapping and the language attribute stay on the layout.
void TextLayout::setText(std::string_view text) {
    pango_layout_set_text(layout_.get(), text.data(), static_cast<int>(text.size()));
}

std::unique_ptr<TextLayout> Direct2DService::createTextLayout(std::string_view text, const TextFormat& format,
                                                              float maxWidth, float maxHeight) const {
    // The format is read only during construction; later changes to it do not reach the layout.
    return std::make_unique<TextLayout>(getTextContext(), text, format, maxWidth, maxHeight);
}

} // namespace Media
