#pragma once

// A font face at one size with the metrics text layout needs, and the metrics of one glyph in
// horizontal or vertical text. FreeType reads the design metrics and outlines; HarfBuzz gives the
// vertical variants ('vert') and vertical origins. Lengths are DIPs (pixels), y down, unless a field
// says design units.
//
// Threads: a FontFace and the glyphs filled from it belong to one thread at a time. Faces share one
// FreeType library, opening and closing a face on it serialised inside, and one immutable HarfBuzz font
// per face of a font file. Closed faces wait for reuse among the process's spare faces.
// Ownership: the face owns its FreeType face and buffer and holds its HarfBuzz font; outlines are
// appended to the caller's geometry.

#include "media/text/FontManager.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct FT_FaceRec_;
struct hb_font_t;
struct hb_buffer_t;

namespace Media {
class PathGeometry;
}

namespace Resource {

// The design metrics of one glyph, in font units, y up.
struct DesignGlyphMetrics {
    int32_t leftSideBearing = 0;
    uint32_t advanceWidth = 0;
    int32_t rightSideBearing = 0;
    int32_t topSideBearing = 0;
    uint32_t advanceHeight = 0;
    int32_t bottomSideBearing = 0;
    int32_t verticalOriginY = 0;
};

// One layer of a colour glyph: an outline glyph filled in a palette colour, or in the text colour.
struct ColorLayer {
    uint16_t glyph = 0;
    bool textColor = false;
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
};

// A colour bitmap glyph: premultiplied native-endian ARGB32 rows of the face's strike, placed by its
// top-left corner relative to the glyph origin, in pixels of the strike.
struct ColorBitmap {
    std::vector<uint32_t> pixels;
    int32_t width = 0;
    int32_t height = 0;
    int32_t left = 0;
    int32_t top = 0;
    float strikeSize = 0.0f; // the strike's pixels per em
};

// The outlines of one face at one size, shared by every FontFace open on it (see FontFace::glyphOutline).
class GlyphOutlines;

class FontFace {
public:
    FontFace() = default;
    ~FontFace();
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;

    // Opens the face that the font manager gives for the name and style (kept when it is the same face)
    // and derives the metrics. Throws std::runtime_error when the face's file cannot be read.
    void setFont(const std::string& name, float size, bool bold, bool italic, bool strike, bool vertical);

    // The glyph of a code point; 0 when the face lacks it (there is no fallback).
    uint16_t getGlyphIndex(uint32_t codePoint) const;
    // The glyph vertical text uses for the code point: its 'vert' variant when the face has one.
    uint16_t getVerticalGlyphIndex(uint32_t codePoint);
    DesignGlyphMetrics getDesignGlyphMetrics(uint16_t glyph) const;
    // Appends the glyph's outline at the current size, its origin at (0, 0). Returns false for a glyph
    // without an outline (a bitmap glyph or a blank).
    bool getGlyphRunOutline(uint16_t glyph, Media::PathGeometry& geometry) const;
    // The glyph's outline at the current size from the outlines kept for this face and size, built on
    // first use; null for a glyph without an outline. Kept outlines are read-only and live while the
    // caller holds them.
    std::shared_ptr<const Media::PathGeometry> glyphOutline(uint16_t glyph) const;

    // The layers of a COLR glyph in palette 0, bottom first; false for a glyph without layers.
    bool getColorLayers(uint16_t glyph, std::vector<ColorLayer>& layers) const;
    // The colour bitmap of a glyph of a colour bitmap face (CBDT, sbix); false when there is none.
    bool getColorBitmap(uint16_t glyph, ColorBitmap& bitmap) const;

    // Whether the face has colour bitmaps or SVG glyphs (getColorBitmap may find one).
    bool hasColorImages() const;

    bool isOpen() const { return face_ != nullptr; }
    // A number for the face's file and index, the same for every FontFace on them in this process.
    uint32_t id() const { return id_; }
    FT_FaceRec_* ftFace() const { return face_; }
    const Media::Font& font() const { return font_; }
    int32_t unitsPerEm() const { return unitsPerEm_; }

    float size = 0.0f;
    bool vertical = false;
    float lineAdvance = 0.0f;
    float baseline = 0.0f;
    float strikeThickness = 0.0f;
    float strikePosition = 0.0f;
    float scale = 0.0f;

private:
    // Gives the face in use to the spare faces and takes the one of `font` from them, if there.
    void swapSpare(const Media::Font& font);
    void close();

    Media::Font font_;
    FT_FaceRec_* face_ = nullptr;
    hb_font_t* hbFont_ = nullptr;
    hb_buffer_t* hbBuffer_ = nullptr;
    int32_t unitsPerEm_ = 0;
    uint32_t id_ = 0;
    std::shared_ptr<GlyphOutlines> outlines_;
};

// One laid-out glyph, in DIPs.
class FontGlyph {
public:
    // Horizontal text: advances, bearings and overhangs; the offset is (0, 0).
    void setGlyph(const FontFace& face, uint32_t codePoint);
    // Vertical text: the glyph's vertical variant, centred on the pen with its vertical origin at the
    // pen's y. The overhangs keep their last values.
    void setGlyphVertical(FontFace& face, uint32_t codePoint);

    float advanceX = 0.0f;
    float advanceY = 0.0f;
    float offsetX = 0.0f;
    float offsetY = 0.0f;
    float leftBearing = 0.0f;
    float rightBearing = 0.0f;
    float topBearing = 0.0f;
    float bottomBearing = 0.0f;
    float overhangLeft = 0.0f;
    float overhangRight = 0.0f;
    float overhangTop = 0.0f;
    float overhangBottom = 0.0f;
    uint32_t codePoint = 0;
    uint16_t glyphIndex = 0;
    DesignGlyphMetrics metrics;

private:
    void scaleMetrics(const FontFace& face);
};

} // namespace Resource
