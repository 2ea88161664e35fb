#pragma once

// Lays out and draws the text of a text object: lines (or right-to-left columns) of UTF-8 text with
// character and line spacing, alignment, a typewriter display speed, and inline tags:
//   <#c1,c2>            colours (rrggbb or a preset colour name), <#> back to the base colours
//   <@name>             font, <@> the base font
//   <s size,font,BIS,w> size (*f, +f, -f or absolute), font, bold/italic/strike, outline width
//   <px,y,z>            pen position, "+"/"-" relative
//   <r speed>           characters per second, <r> the base speed
//   <w t>, <w*t>        wait t seconds, or t per character since the last reset
//   <c>, <c t>, <c*t>   optional wait, then clear the page
// Text that is no complete tag is drawn as text. Characters are code points; a byte that is no valid
// UTF-8 stands for U+FFFD.
//
// A pass without a target measures; the first one records the lines and the margins the outline and
// shadow need. drawToResourceBuffer then draws glyph by glyph into a GPU buffer at
// pen + (left margin, top margin), placing the glyph images of the glyph cache (fill, outline and
// colours, each drawn once per size and sub-pixel position) where it has them, else filling and
// stroking the outlines. In per-character mode every visible character is drawn into a cell of an
// atlas and splitCharacters cuts the atlas into one buffer per character.
//
// Threads: made, used and dropped on one thread; drawing holds the 2D service's lock.
// Ownership: the text is the caller's and must outlive the drawer.

#include "core/Color.h"
#include "media/draw/PathGeometry.h"
#include "media/draw/RenderTarget.h"
#include "media/text/FontFace.h"
#include "media/text/GlyphCache.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Media {

class ResourceBuffer;

// The preset colour of that name, for the colour tag, from the installed look-up; none without one.
std::optional<Color::RGBA> findPresetColor(std::string_view name);
// Installs the preset colour look-up (the effect service, which owns the colour table, while it lives);
// an empty one removes it. Any thread may look up meanwhile.
using PresetColorLookup = std::function<std::optional<Color::RGBA>(std::string_view)>;
void setPresetColorLookup(PresetColorLookup lookup);

// One inline tag matched at a "<": its kind, its parts as written (absent parts are nullopt) and the
// offset just past its ">".
struct TextTag {
    enum class Kind : char {
        Color = '#',
        Font = '@',
        Size = 's',
        Position = 'p',
        Rate = 'r',
        Wait = 'w',
        Clear = 'c'
    };
    Kind kind = Kind::Color;
    std::array<std::optional<std::string_view>, 4> parts;
    std::size_t end = 0;
};

// Matches tags by their fixed grammar. Scans from increasing offsets share their look-ahead, so a
// text full of unclosed "<" costs linear time.
class TextTagScanner {
public:
    explicit TextTagScanner(std::string_view text) : text_(text) {}

    // The tag whose "<" is at `offset`, or nullopt when the text there is no tag.
    std::optional<TextTag> scan(std::size_t offset);

private:
    // Where the next stop character at or after `from` is (the text's size when there is none).
    struct NextStop {
        std::string_view stops;
        std::size_t low = 1;
        std::size_t found = 0;
        std::size_t find(std::string_view text, std::size_t from);
    };

    std::optional<TextTag> scanColor(std::size_t at);
    std::optional<TextTag> scanSize(std::size_t at);
    std::optional<TextTag> scanPosition(std::size_t at);
    std::optional<TextTag> scanNumberTag(TextTag::Kind kind, std::size_t at, bool star, bool optional);
    // [*+-]?[0-9.]+ with the sign set `signs`; returns the end, or npos.
    std::size_t number(std::size_t at, std::string_view signs) const;
    std::size_t run(std::size_t at, std::string_view set) const;
    char at(std::size_t i) const { return i < text_.size() ? text_[i] : '\0'; }

    std::string_view text_;
    NextStop close_{">"};
    NextStop commaOrClose_{",>"};
};

class TextDraw {
public:
    struct Input {
        std::string_view text;
        std::string font;
        float size = 0.0f;
        float outlineRatio = 0.0f;
        float shadowFactor = 0.0f;
        bool roundedJoins = false;
        bool bold = false;
        bool italic = false;
        bool vertical = false;
        float alignment = 0.0f;
        float characterSpacing = 0.0f;
        float lineSpacing = 0.0f;
        double time = 0.0;
        double speed = 0.0;
        Color::RGBA color1{1, 1, 1, 1};
        Color::RGBA color2{0, 0, 0, 1};
    };

    struct LineRecord {
        float extent = 0.0f;
        float baseline = 0.0f;
        float start = 0.0f;
        float length = 0.0f;
    };

    struct CharacterRecord {
        int32_t index = 0;
        float time = 0.0f;
        int32_t x = 0;
        int32_t y = 0;
        int32_t width = 0;
        int32_t height = 0;
        float centerX = 0.0f;
        float centerY = 0.0f;
        float z = 0.0f;
    };

    // Takes one buffer of a character's cell; it may keep the buffer (by moving it out).
    using CharacterCallback = std::function<void(std::unique_ptr<ResourceBuffer>& buffer, int32_t index,
                                                 float time, float x, float y, float z)>;

    explicit TextDraw(const Input& input);
    ~TextDraw();
    TextDraw(const TextDraw&) = delete;
    TextDraw& operator=(const TextDraw&) = delete;

    // One pass over the whole text; measures only without a target.
    void processText(RenderTargetDirect3D* target);
    // Draws into the buffer; nothing when the last pass counted no character.
    void drawToResourceBuffer(ResourceBuffer& buffer);
    // Cuts an atlas drawn in per-character mode into one buffer per record.
    void splitCharacters(ResourceBuffer& atlas, CharacterCallback callback);

    void setFont(const std::string& name, float size, float width, bool bold, bool italic, bool strike);
    void setColor(const Color::RGBA& color1, const Color::RGBA& color2);
    void layoutGlyph(uint32_t codePoint);
    void drawGlyph(float x, float y);
    void flushStrikeLine();

    // Results of the last pass.
    float blockWidth = 0.0f;
    float blockHeight = 0.0f;
    float leftMargin = 0.0f;
    float rightMargin = 0.0f;
    float topMargin = 0.0f;
    float bottomMargin = 0.0f;
    int32_t characterIndex = 0;
    double elapsed = 0.0;
    int32_t widestCellLine = 0;
    int32_t atlasHeight = 0;
    bool measured = false;
    bool perCharacter = false;
    std::vector<CharacterRecord> characters;
    std::vector<LineRecord> lines;

    // The drawing style, readable for tests and callers.
    Resource::FontFace face;
    Resource::FontGlyph glyph;
    float currentSize = 0.0f;
    float outlineWidth = 0.0f;
    float shadowOffset = 0.0f;
    float outlineMargin = 0.0f;
    float shadowMargin = 0.0f;
    float penX = 0.0f;
    float penY = 0.0f;
    float penZ = 0.0f;
    // Where glyph images are kept; null draws every glyph from its outline.
    Resource::GlyphCache* glyphCache = &Resource::GlyphCache::shared();

private:
    struct StrikeLine {
        bool pending = false;
        float position = 0.0f;
        float thickness = 0.0f;
        float start = 0.0f;
        float end = 0.0f;
    };

    void beginText();
    void startLine();
    void endLine();
    bool processLine();
    // Applies the tag at the cursor's "<"; false when it is no tag.
    bool processTag();
    void processCharacter(uint32_t codePoint);
    // Draws a colour glyph (COLR layers or a colour bitmap) at the origin; false for other glyphs.
    bool drawColorGlyph(float originX, float originY);
    // Shadow, outline and fill from kept images; false (nothing drawn) where they cannot be kept.
    bool drawGlyphImages(float originX, float originY, const StrokeStyle* style);
    // The same from the outline itself.
    void drawGlyphOutline(float originX, float originY, const StrokeStyle* style);
    // The kept fill (width 0) or stroke of a glyph's outline; null when too large to keep.
    std::shared_ptr<const Resource::GlyphImage> outlineImage(uint16_t glyphIndex,
                                                             const Resource::GlyphCache::Placement& at,
                                                             float strokeWidth, const StrokeStyle* style);
    // One stroke of a strike line moved by (offset, offset), from a kept mask where it can be.
    void drawStrikeLine(Point2F from, Point2F to, float offset, float width, const SolidColorBrush& brush,
                        const StrokeStyle* style);
    void placeMask(const Resource::GlyphImage& image, const Resource::GlyphCache::Placement& at,
                   const SolidColorBrush& brush);
    void clearPage();
    void growLine();
    uint32_t readCodePoint();

    Input input_;
    TextTagScanner scanner_;
    RenderTargetDirect3D* target_ = nullptr;
    std::size_t cursor_ = 0;
    float lineExtent_ = 0.0f;
    float lineBaseline_ = 0.0f;
    float lineStart_ = 0.0f;
    float lineLength_ = 0.0f;
    std::size_t lineIndex_ = 0;
    std::string fontName_;
    double secondsPerCharacter_ = 0.0;
    int32_t waitCount_ = 0;
    int32_t charactersInLine_ = 0;
    int32_t firstVisible_ = 0;
    Color::RGBA color1_;
    Color::RGBA color2_;
    std::optional<SolidColorBrush> brush1_;
    std::optional<SolidColorBrush> brush2_;
    std::optional<SolidColorBrush> layerBrush_;
    std::vector<Resource::ColorLayer> layers_;
    Resource::ColorBitmap bitmap_;
    const StrokeStyle* strokeStyle_ = nullptr;
    StrikeLine strike_;
    PathGeometry strikePath_;
    int32_t cellX_ = 0;
    int32_t cellY_ = 0;
    int32_t cellWidth_ = 0;
    int32_t cellHeight_ = 0;
    int32_t lineCellWidth_ = 0;
    int32_t lineCellHeight_ = 0;
    int32_t atlasY_ = 0;
};

} // namespace Media
