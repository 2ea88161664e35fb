#pragma once

// The 2D drawing service and the objects it makes: text formats, text layouts and stroke styles.
//
// What stands for what:
// - Drawing runs on Cairo, text on Pango (FreeType, HarfBuzz, fontconfig). Cairo needs no factory, so
//   the service keeps the process-wide drawing state instead: the font table of the font manager with
//   its registration counter, the Pango font map and context of the main thread, and the lock that
//   serialises drawing into GPU buffers.
// - The text factory is the Pango font map. Pango objects are not thread-safe, so every thread lays
//   text out with a font map and context of its own: the service owns the ones of the thread that
//   created it (the main thread); any other thread gets its own on its first use, kept until it ends.
// - A text format is a font description (family, weight, style, stretch, size in pixels) with the
//   alignment and wrapping of its paragraphs; a text layout is a PangoLayout made from one.
// - A stroke style is a plain value (caps, join, miter limit, dashes) applied to the Cairo context
//   before each stroke.
// Brushes, bitmaps and render targets are in media/draw/RenderTarget.h.
//
// Threads: the service is created and released on the main thread (System::Singleton). Text formats
// and stroke styles are plain values that any thread may use; a text layout belongs to the thread
// whose context made it. `multithread` is held by every drawing into a GPU buffer on a render
// worker, from setting the target until clearing it.

#include "core/app/Singleton.h"
#include "media/draw/ComResource.h"
#include "media/draw/DrawTypes.h"
#include "media/text/FontManager.h"

#include <cairo.h>
#include <glib-object.h>
#include <pango/pango.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace Media {

enum class TextAlignment : int32_t { Leading = 0, Trailing = 1, Center = 2, Justified = 3 };
enum class ParagraphAlignment : int32_t { Near = 0, Far = 1, Center = 2 };
// Wrap and EmergencyBreak break inside a word that does not fit; WholeWord never does.
enum class WordWrapping : int32_t { Wrap = 0, NoWrap = 1, EmergencyBreak = 2, WholeWord = 3, Character = 4 };

// The font and paragraph settings that text is laid out with. Sizes are in pixels (96 per inch).
class TextFormat {
public:
    static constexpr const char* kResourceName = "struct IDWriteTextFormat";

    // A family the system lacks resolves through fontconfig to its closest match. An empty locale
    // leaves the language to the text.
    TextFormat(std::string_view family, int32_t weight, FontStyle style, int32_t stretch, float size,
               std::string_view locale = {});
    TextFormat(const TextFormat&) = delete;
    TextFormat& operator=(const TextFormat&) = delete;

    // Owned by the format.
    const PangoFontDescription* fontDescription() const { return description_.get(); }
    std::string getFontFamilyName() const;
    float getFontSize() const { return size_; }
    int32_t getFontWeight() const { return weight_; }
    FontStyle getFontStyle() const { return style_; }
    int32_t getFontStretch() const { return stretch_; }
    const std::string& getLocaleName() const { return locale_; }

    void setTextAlignment(TextAlignment alignment) { textAlignment_ = alignment; }
    TextAlignment getTextAlignment() const { return textAlignment_; }
    void setParagraphAlignment(ParagraphAlignment alignment) { paragraphAlignment_ = alignment; }
    ParagraphAlignment getParagraphAlignment() const { return paragraphAlignment_; }
    void setWordWrapping(WordWrapping wrapping) { wordWrapping_ = wrapping; }
    WordWrapping getWordWrapping() const { return wordWrapping_; }

private:
    FontDescription description_;
    float size_;
    int32_t weight_;
    FontStyle style_;
    int32_t stretch_;
    std::string locale_;
    TextAlignment textAlignment_ = TextAlignment::Leading;
    ParagraphAlignment paragraphAlignment_ = ParagraphAlignment::Near;
    WordWrapping wordWrapping_ = WordWrapping::Wrap;
};

struct TextMetrics {
    float left = 0.0f; // of the laid-out text inside the layout box
    float top = 0.0f;
    float width = 0.0f;
    float height = 0.0f; // one line's height for an empty text
    int32_t lineCount = 0;
};

// One text laid out in a box of the maximum width and height. Only the thread whose Pango context made
// it may use it.
class TextLayout {
public:
    static constexpr const char* kResourceName = "struct IDWriteTextLayout";

    // The context stays referenced by the layout.
    TextLayout(PangoContext* context, std::string_view text, const TextFormat& format, float maxWidth,
               float maxHeight);
    TextLayout(const TextLayout&) = delete;
    TextLayout& operator=(const TextLayout&) = delete;

    // Owned by this object.
    PangoLayout* get() const { return layout_.get(); }

    // Another text in the same format and box: the layout is kept.
    void setText(std::string_view text);
    void setMaxWidth(float maxWidth);
    void setMaxHeight(float maxHeight) { maxHeight_ = maxHeight; }
    float getMaxWidth() const { return maxWidth_; }
    float getMaxHeight() const { return maxHeight_; }

    TextMetrics getMetrics() const;
    // Where the Pango layout's top-left lies relative to the box, after both alignments.
    Point2F getLayoutOffset() const;
    // Characters that no installed font could show.
    int32_t getUnknownGlyphCount() const;

private:
    void applyWidth();

    GObjectPtr<PangoLayout> layout_;
    TextAlignment textAlignment_;
    ParagraphAlignment paragraphAlignment_;
    WordWrapping wordWrapping_;
    float maxWidth_;
    float maxHeight_;
};

// Stroke styles. Dash lengths and the dash offset are in stroke widths.
enum class CapStyle : int32_t { Flat = 0, Square = 1, Round = 2, Triangle = 3 };
enum class LineJoin : int32_t { Miter = 0, Bevel = 1, Round = 2, MiterOrBevel = 3 };
enum class DashStyle : int32_t { Solid = 0, Dash = 1, Dot = 2, DashDot = 3, DashDotDot = 4, Custom = 5 };

struct StrokeStyleProperties {
    CapStyle startCap = CapStyle::Flat;
    CapStyle endCap = CapStyle::Flat;
    CapStyle dashCap = CapStyle::Flat;
    LineJoin lineJoin = LineJoin::Miter;
    float miterLimit = 10.0f; // miter length over half the stroke width, as Cairo measures it too
    DashStyle dashStyle = DashStyle::Solid;
    float dashOffset = 0.0f;
};

class StrokeStyle {
public:
    static constexpr const char* kResourceName = "struct ID2D1StrokeStyle";

    // `dashes` is used only with DashStyle::Custom.
    explicit StrokeStyle(const StrokeStyleProperties& properties, std::vector<float> dashes = {});

    const StrokeStyleProperties& properties() const { return properties_; }
    // The dash pattern in stroke widths; empty for a solid line.
    const std::vector<float>& dashes() const { return dashes_; }

    // Sets the line width, caps, join and dashes of `context` for the next stroke. Cairo has one cap
    // for both ends and the dashes: the start cap is used. A triangle cap becomes a round one.
    void apply(cairo_t* context, float width) const;
    // The state a null style stands for: flat caps, miter join with limit 10, solid.
    static void applyDefault(cairo_t* context, float width);

private:
    StrokeStyleProperties properties_;
    std::vector<float> dashes_;
};

class Direct2DService : public System::SingletonAccess<Direct2DService> {
public:
    // Builds the main thread's text state, then registers the installed fonts (Media::FontManager).
    Direct2DService();
    ~Direct2DService();
    Direct2DService(const Direct2DService&) = delete;
    Direct2DService& operator=(const Direct2DService&) = delete;

    // The calling thread's font map and context; owned by the service on its own thread, else by the
    // thread.
    PangoFontMap* getFontMap() const;
    PangoContext* getTextContext() const;

    // Any thread.
    std::unique_ptr<TextFormat> createTextFormat(std::string_view family, int32_t weight, FontStyle style,
                                                 int32_t stretch, float size,
                                                 std::string_view locale = {}) const;
    // Laid out with the calling thread's context.
    std::unique_ptr<TextLayout> createTextLayout(std::string_view text, const TextFormat& format,
                                                 float maxWidth, float maxHeight) const;

private:
    std::thread::id ownerThread_;
    GObjectPtr<PangoFontMap> fontMap_;
    GObjectPtr<PangoContext> textContext_;

public:
    // Filled by Media::FontManager during construction and read through it; exact, case-sensitive names.
    // Destroyed before the font map above.
    FontTable fontTable;
    // The next registration index handed to a registered font.
    int32_t registrationCounter = 0;
    // Serialises drawing into GPU buffers across the render workers.
    std::recursive_mutex multithread;
};

// The part of every drawing class that reaches the service: bound at construction to the service of
// that moment (null while there is none), which must outlive the object.
class Direct2DInstance {
public:
    Direct2DService* direct2DService() const { return service_; }

protected:
    Direct2DInstance() : service_(Direct2DService::Get()) {}

private:
    Direct2DService* service_;
};

} // namespace Media
