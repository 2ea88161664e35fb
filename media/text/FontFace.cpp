#include "media/text/FontFace.h"

#include "media/draw/PathGeometry.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_COLOR_H
#include FT_OUTLINE_H
#include FT_MODULE_H
#include FT_OTSVG_H
#include <cairo.h>
#include <hb-ot.h>
#include <hb.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

namespace Resource {

namespace {

// The one FreeType library. Loading glyphs of different faces may run on several threads at once;
// opening and closing faces changes the library's lists and must not.
// OT-SVG glyphs through librsvg. FreeType calls these while it loads and renders a glyph of an SVG
// face, on the thread that uses the face; they keep no state between calls, since the library's one
// state pointer would be shared by every thread.
namespace svg {

// The glyph's SVG element ("#glyph<index>"), the scale from font units to pixels and the ink box in
// whole pixels around the glyph origin, y down.
struct Layout {
    char id[24] = {};
    double scale = 1.0;
    RsvgRectangle viewport{};
    int left = 0, top = 0, width = 0, height = 0;
};

// A parsed document, used by one thread at a time.
struct Document {
    std::string bytes;
    RsvgHandle* handle = nullptr;
    std::mutex mutex;

    ~Document() {
        if (handle != nullptr)
            g_object_unref(handle);
    }
};

// Parsed documents by their bytes: a glyph's document is parsed once, not at every layout and drawing
// of the glyph. At most kMaxDocuments documents and kMaxBytes of their text; the least recently used
// goes first, living on while a glyph is drawn from it.
class Documents {
public:
    static constexpr std::size_t kMaxDocuments = 256;
    static constexpr std::size_t kMaxBytes = std::size_t(16) << 20;

    std::shared_ptr<Document> get(const FT_Byte* data, FT_ULong length) {
        const std::string_view bytes(reinterpret_cast<const char*>(data), length);
        const std::size_t hash = std::hash<std::string_view>()(bytes);
        {
            std::lock_guard lock(mutex_);
            if (auto found = lookUp(hash, bytes); found != order_.end()) {
                order_.splice(order_.begin(), order_, found);
                return order_.front().second;
            }
        }
        auto document = std::make_shared<Document>();
        document->bytes.assign(bytes);
        document->handle = rsvg_handle_new_from_data(data, length, nullptr);
        if (document->handle == nullptr)
            return nullptr;
        std::lock_guard lock(mutex_);
        if (auto found = lookUp(hash, bytes); found != order_.end())
            return found->second;
        order_.emplace_front(hash, document);
        bytes_ += document->bytes.size();
        while (order_.size() > kMaxDocuments || (bytes_ > kMaxBytes && order_.size() > 1)) {
            bytes_ -= order_.back().second->bytes.size();
            order_.pop_back();
        }
        return document;
    }

private:
    using Entry = std::pair<std::size_t, std::shared_ptr<Document>>;

    std::list<Entry>::iterator lookUp(std::size_t hash, std::string_view bytes) {
        return std::find_if(order_.begin(), order_.end(), [&](const Entry& entry) {
            return entry.first == hash && entry.second->bytes == bytes;
        });
    }

    std::mutex mutex_;
    std::list<Entry> order_;
    std::size_t bytes_ = 0;
};

Documents& documents() {
    static Documents kept;
    return kept;
}

// Holds a parsed document and its lock while FreeType asks about it.
struct Handle {
    std::shared_ptr<Document> document;
    std::unique_lock<std::mutex> lock;
    RsvgHandle* handle = nullptr;
};

bool layout(FT_GlyphSlot slot, Handle& document, Layout& out) {
    auto* svg = static_cast<FT_SVG_Document>(slot->other);
    if (svg == nullptr || svg->units_per_EM == 0)
        return false;
    document.document = documents().get(svg->svg_document, svg->svg_document_length);
    if (!document.document)
        return false;
    document.lock = std::unique_lock(document.document->mutex);
    document.handle = document.document->handle;
    std::snprintf(out.id, sizeof out.id, "#glyph%u", slot->glyph_index);
    out.scale = double(svg->metrics.x_ppem) / svg->units_per_EM;
    out.viewport = {0, 0, double(svg->units_per_EM), double(svg->units_per_EM)};
    // A document of one glyph is the glyph, whatever its element is called.
    const char* element = svg->start_glyph_id < svg->end_glyph_id ? out.id : nullptr;
    RsvgRectangle ink{}, logical{};
    if (!rsvg_handle_get_geometry_for_layer(document.handle, element, &out.viewport, &ink, &logical, nullptr))
        return false;
    if (element == nullptr)
        out.id[0] = 0;
    const double left = std::floor(ink.x * out.scale), top = std::floor(ink.y * out.scale);
    const double right = std::ceil((ink.x + ink.width) * out.scale);
    const double bottom = std::ceil((ink.y + ink.height) * out.scale);
    // Glyphs bigger than a poster are refused rather than allocated.
    constexpr double kMaxSide = 4096;
    if (!(right > left && bottom > top) || right - left > kMaxSide || bottom - top > kMaxSide)
        return false;
    out.left = int(left);
    out.top = int(top);
    out.width = int(right - left);
    out.height = int(bottom - top);
    return true;
}

FT_Error init(FT_Pointer*) {
    return FT_Err_Ok;
}
void release(FT_Pointer*) {}

FT_Error preset(FT_GlyphSlot slot, FT_Bool, FT_Pointer*) {
    Handle document;
    Layout box;
    if (!layout(slot, document, box))
        return FT_Err_Invalid_SVG_Document;
    slot->bitmap.width = unsigned(box.width);
    slot->bitmap.rows = unsigned(box.height);
    slot->bitmap.pitch = box.width * 4;
    slot->bitmap.pixel_mode = FT_PIXEL_MODE_BGRA;
    slot->bitmap.num_grays = 256;
    slot->bitmap_left = box.left;
    slot->bitmap_top = -box.top;
    slot->metrics.width = box.width * 64;
    slot->metrics.height = box.height * 64;
    slot->metrics.horiBearingX = box.left * 64;
    slot->metrics.horiBearingY = -box.top * 64;
    return FT_Err_Ok;
}

FT_Error render(FT_GlyphSlot slot, FT_Pointer*) {
    Handle document;
    Layout box;
    if (!layout(slot, document, box) || unsigned(box.width) != slot->bitmap.width ||
        unsigned(box.height) != slot->bitmap.rows)
        return FT_Err_Invalid_SVG_Document;
    // FreeType's premultiplied BGRA is Cairo's ARGB32 on little-endian machines.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(slot->bitmap.buffer, CAIRO_FORMAT_ARGB32,
                                                                   box.width, box.height, slot->bitmap.pitch);
    cairo_t* context = cairo_create(surface);
    cairo_set_operator(context, CAIRO_OPERATOR_CLEAR);
    cairo_paint(context);
    cairo_set_operator(context, CAIRO_OPERATOR_OVER);
    cairo_translate(context, -box.left, -box.top);
    cairo_scale(context, box.scale, box.scale);
    const bool drawn = rsvg_handle_render_layer(document.handle, context, box.id[0] != 0 ? box.id : nullptr,
                                                &box.viewport, nullptr);
    cairo_destroy(context);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    return drawn ? FT_Err_Ok : FT_Err_Invalid_SVG_Document;
}

const SVG_RendererHooks kHooks = {&init, &release, &render, &preset};

} // namespace svg

class SharedLibrary {
public:
    SharedLibrary() {
        if (FT_Init_FreeType(&library_) != 0) {
            library_ = nullptr;
            return;
        }
        // Without the hooks FreeType has no way to draw SVG glyphs; a build without OT-SVG refuses them.
        FT_Property_Set(library_, "ot-svg", "svg-hooks", &svg::kHooks);
    }
    ~SharedLibrary() {
        if (library_ != nullptr)
            FT_Done_FreeType(library_);
    }

    // A face read from the file's bytes, which must outlive it.
    FT_Face open(const std::string& file, hb_blob_t* bytes, FT_Long index) {
        std::lock_guard lock(mutex_);
        if (library_ == nullptr)
            throw std::runtime_error("FT_Init_FreeType failed");
        unsigned length = 0;
        const char* data = hb_blob_get_data(bytes, &length);
        FT_Face face = nullptr;
        FT_Error error = FT_New_Memory_Face(library_, reinterpret_cast<const FT_Byte*>(data), FT_Long(length),
                                            index, &face);
        if (error != 0)
            throw std::runtime_error("FT_New_Face failed (" + std::to_string(error) + ") for " + file);
        return face;
    }
    void close(FT_Face face) {
        std::lock_guard lock(mutex_);
        FT_Done_Face(face);
    }

private:
    FT_Library library_ = nullptr;
    std::mutex mutex_;
};

SharedLibrary& sharedLibrary() {
    static SharedLibrary library;
    return library;
}

// Collects an outline in design units into a geometry, scaled and with y turned downwards.
struct OutlineSink {
    Media::PathGeometry* geometry;
    float scale;
    bool open = false;

    Media::Point2F point(const FT_Vector* v) const { return {float(v->x) * scale, -float(v->y) * scale}; }
    static OutlineSink& of(void* user) { return *static_cast<OutlineSink*>(user); }

    static int moveTo(const FT_Vector* to, void* user) {
        auto& sink = of(user);
        if (sink.open)
            sink.geometry->endFigure(true);
        sink.geometry->beginFigure(sink.point(to));
        sink.open = true;
        return 0;
    }
    static int lineTo(const FT_Vector* to, void* user) {
        of(user).geometry->addLine(of(user).point(to));
        return 0;
    }
    static int conicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
        of(user).geometry->addQuadraticBezier(of(user).point(control), of(user).point(to));
        return 0;
    }
    static int cubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
        auto& sink = of(user);
        sink.geometry->addBezier(sink.point(c1), sink.point(c2), sink.point(to));
        return 0;
    }
};

} // namespace

// Outlines of one face and size, by glyph. Faces on several threads may share one set; a set holds at
// most kMaxGlyphs outlines and starts again when full, so a text that cycles through a huge font stays
// bounded.
class GlyphOutlines {
public:
    static constexpr std::size_t kMaxGlyphs = 4096;

    // The kept outline, or one built by `build` (which gives null for a glyph without an outline).
    template <class Build> std::shared_ptr<const Media::PathGeometry> find(uint16_t glyph, Build&& build) {
        {
            std::lock_guard lock(mutex_);
            if (auto found = outlines_.find(glyph); found != outlines_.end())
                return found->second;
        }
        std::shared_ptr<const Media::PathGeometry> outline = build();
        std::lock_guard lock(mutex_);
        if (outlines_.size() >= kMaxGlyphs)
            outlines_.clear();
        outlines_.emplace(glyph, outline);
        return outline;
    }

private:
    std::mutex mutex_;
    std::unordered_map<uint16_t, std::shared_ptr<const Media::PathGeometry>> outlines_;
};

namespace {

// Numbers for the faces opened in this process, by file and index; few fonts are ever opened.
uint32_t faceId(std::string_view file, int32_t index) {
    static std::mutex mutex;
    static std::map<std::pair<std::string, int32_t>, uint32_t, std::less<>> ids;
    std::lock_guard lock(mutex);
    return ids.try_emplace({std::string(file), index}, uint32_t(ids.size() + 1)).first->second;
}

// The outline sets by face and size, the kMaxSets most recently opened; a set dropped here lives on
// with the faces that hold it.
class OutlineRegistry {
public:
    static constexpr std::size_t kMaxSets = 64;

    std::shared_ptr<GlyphOutlines> get(uint32_t face, float size) {
        uint32_t sizeBits = 0;
        std::memcpy(&sizeBits, &size, sizeof sizeBits);
        const Key key{face, sizeBits};
        std::lock_guard lock(mutex_);
        if (auto found = index_.find(key); found != index_.end()) {
            order_.splice(order_.begin(), order_, found->second);
            return found->second->second;
        }
        order_.emplace_front(key, std::make_shared<GlyphOutlines>());
        index_.emplace(key, order_.begin());
        if (order_.size() > kMaxSets) {
            index_.erase(order_.back().first);
            order_.pop_back();
        }
        return order_.front().second;
    }

private:
    using Key = std::pair<uint32_t, uint32_t>;
    using Entry = std::pair<Key, std::shared_ptr<GlyphOutlines>>;

    std::mutex mutex_;
    std::list<Entry> order_;
    std::map<Key, std::list<Entry>::iterator> index_;
};

OutlineRegistry& outlineRegistry() {
    static OutlineRegistry registry;
    return registry;
}

} // namespace

namespace {

// Font files and HarfBuzz fonts by face, shared by every FontFace on every thread: each file is
// mapped once, and a face reopened after its FreeType face was closed finds its tables and their
// accelerators (character map, outlines, substitutions) already read. HarfBuzz fonts made immutable
// are safe to use from several threads at once. The kMaxFiles files and kMaxFonts fonts most recently
// asked for are kept; one dropped here lives on with the faces that hold it.
class SharedFonts {
public:
    static constexpr std::size_t kMaxFiles = 16;
    static constexpr std::size_t kMaxFonts = 32;

    // A new reference to the immutable font of face `id`, its scale the design units HarfBuzz reads;
    // null when the file cannot be read.
    hb_font_t* font(uint32_t id, const std::string& path, int32_t index) {
        std::lock_guard lock(mutex_);
        auto font =
            std::find_if(fonts_.begin(), fonts_.end(), [&](const auto& kept) { return kept.first == id; });
        if (font != fonts_.end()) {
            fonts_.splice(fonts_.begin(), fonts_, font);
            return hb_font_reference(fonts_.front().second);
        }
        // The faces of one collection file read one mapping of it.
        auto file =
            std::find_if(files_.begin(), files_.end(), [&](const auto& kept) { return kept.first == path; });
        if (file != files_.end()) {
            files_.splice(files_.begin(), files_, file);
        } else {
            hb_blob_t* blob = hb_blob_create_from_file_or_fail(path.c_str());
            if (blob == nullptr)
                return nullptr;
            files_.emplace_front(path, blob);
            trim(files_, kMaxFiles, &hb_blob_destroy);
        }
        hb_face_t* face = hb_face_create(files_.front().second, static_cast<unsigned>(index & 0xFFFF));
        hb_font_t* made = hb_font_create(face);
        hb_face_destroy(face);
        if ((index >> 16) > 0)
            hb_font_set_var_named_instance(made, static_cast<unsigned>((index >> 16) - 1));
        const auto unitsPerEm = static_cast<int>(hb_face_get_upem(hb_font_get_face(made)));
        hb_font_set_scale(made, unitsPerEm, unitsPerEm);
        hb_font_make_immutable(made);
        fonts_.emplace_front(id, made);
        trim(fonts_, kMaxFonts, &hb_font_destroy);
        return hb_font_reference(made);
    }

    ~SharedFonts() {
        trim(files_, 0, &hb_blob_destroy);
        trim(fonts_, 0, &hb_font_destroy);
    }

private:
    template <class Key, class Object>
    static void trim(std::list<std::pair<Key, Object*>>& kept, std::size_t most, void (*release)(Object*)) {
        while (kept.size() > most) {
            release(kept.back().second);
            kept.pop_back();
        }
    }

    std::mutex mutex_;
    std::list<std::pair<std::string, hb_blob_t*>> files_; // the most recently used first
    std::list<std::pair<uint32_t, hb_font_t*>> fonts_;
};

SharedFonts& sharedFonts() {
    static SharedFonts fonts;
    return fonts;
}

// Faces opened before and not in use, kept for the whole process: a text that switches between fonts,
// the texts drawn one after another and the threads drawing them open each face once instead of at
// every switch, text or thread (opening reads the font's tables). A FreeType face serves one FontFace,
// and so one thread, at a time: it is taken out of the spares while in use.
struct SpareFace {
    Media::Font font;
    FT_Face face = nullptr;
    hb_font_t* hbFont = nullptr;
    hb_buffer_t* hbBuffer = nullptr;
    int32_t unitsPerEm = 0;
    uint32_t id = 0;
};

void closeSpare(SpareFace& spare) {
    // The FreeType face reads the bytes the HarfBuzz font holds.
    sharedLibrary().close(spare.face);
    hb_buffer_destroy(spare.hbBuffer);
    hb_font_destroy(spare.hbFont);
}

// Set once the spare faces are gone (the program ends): faces closed later close at once.
std::atomic<bool> sparesGone = false;

class SpareFaces {
public:
    // A few fonts on each of a few threads, each held by two layouts at once (a text measured while
    // another draws); with four per thread, a text of three fonts opened its files again at every layout.
    static constexpr std::size_t kKept = 16;

    // The library and fonts that the spares use go after them.
    SpareFaces() {
        sharedLibrary();
        sharedFonts();
    }

    // Takes the spare face of `font` out of the spares into `out`; false when there is none.
    bool take(const Media::Font& font, SpareFace& out) {
        std::lock_guard lock(mutex_);
        auto found = std::find_if(faces_.begin(), faces_.end(), [&](const SpareFace& spare) {
            return spare.face != nullptr && spare.font == font;
        });
        if (found == faces_.end())
            return false;
        out = std::move(*found);
        faces_.erase(found);
        return true;
    }

    void give(SpareFace spare) {
        std::vector<SpareFace> closing;
        {
            std::lock_guard lock(mutex_);
            faces_.push_back(std::move(spare));
            while (faces_.size() > kKept) {
                closing.push_back(std::move(faces_.front()));
                faces_.erase(faces_.begin());
            }
        }
        for (SpareFace& closed : closing)
            closeSpare(closed);
    }

    ~SpareFaces() {
        sparesGone = true;
        for (SpareFace& spare : faces_)
            closeSpare(spare);
    }

private:
    std::mutex mutex_;
    std::vector<SpareFace> faces_; // the least recently used first
};

SpareFaces& spareFaces() {
    static SpareFaces spares;
    return spares;
}

} // namespace

FontFace::~FontFace() {
    swapSpare({});
    close();
}

void FontFace::swapSpare(const Media::Font& font) {
    if (sparesGone) {
        close();
        return;
    }
    SpareFaces& spares = spareFaces();
    if (face_ != nullptr) {
        spares.give({std::move(font_), face_, hbFont_, hbBuffer_, unitsPerEm_, id_});
        face_ = nullptr;
        hbFont_ = nullptr;
        hbBuffer_ = nullptr;
    }
    close();
    SpareFace found;
    if (font && spares.take(font, found)) {
        font_ = std::move(found.font);
        face_ = found.face;
        hbFont_ = found.hbFont;
        hbBuffer_ = found.hbBuffer;
        unitsPerEm_ = found.unitsPerEm;
        id_ = found.id;
    }
}

void FontFace::close() {
    if (face_ != nullptr)
        sharedLibrary().close(face_);
    if (hbBuffer_ != nullptr)
        hb_buffer_destroy(hbBuffer_);
    if (hbFont_ != nullptr)
        hb_font_destroy(hbFont_);
    hbBuffer_ = nullptr;
    hbFont_ = nullptr;
    face_ = nullptr;
    id_ = 0;
    font_ = {};
    outlines_.reset();
}

void FontFace::setFont(const std::string& name, float newSize, bool bold, bool italic, bool strike,
                       bool newVertical) {
    Media::Font font = Media::FontManager::getFont(name, bold, italic);
    if (face_ == nullptr || !(font == font_))
        swapSpare(font);
    if (face_ == nullptr) {
        close();
        const std::string file(font.file());
        int32_t index = font.faceIndex();
        id_ = faceId(file, index);
        hbFont_ = sharedFonts().font(id_, file, index);
        if (hbFont_ == nullptr) {
            close();
            throw std::runtime_error("hb_blob_create_from_file failed for " + file);
        }
        // The FreeType face reads the bytes the HarfBuzz font holds.
        hb_blob_t* bytes = hb_face_reference_blob(hb_font_get_face(hbFont_));
        try {
            face_ = sharedLibrary().open(file, bytes, index);
        } catch (...) {
            hb_blob_destroy(bytes);
            close();
            throw;
        }
        hb_blob_destroy(bytes);
        unitsPerEm_ = face_->units_per_EM > 0 ? face_->units_per_EM : 1000;
        // Design units in and out of HarfBuzz: FreeType's where the two read the header differently.
        int hbUnits = 0;
        hb_font_get_scale(hbFont_, &hbUnits, nullptr);
        if (hbUnits != unitsPerEm_) {
            hb_font_t* scaled = hb_font_create_sub_font(hbFont_);
            hb_font_set_scale(scaled, unitsPerEm_, unitsPerEm_);
            hb_font_make_immutable(scaled);
            hb_font_destroy(hbFont_);
            hbFont_ = scaled;
        }
        hbBuffer_ = hb_buffer_create();
        font_ = std::move(font);
    }

    if (!outlines_ || size != newSize)
        outlines_ = outlineRegistry().get(id_, newSize);
    size = newSize;
    vertical = newVertical;
    scale = size / float(unitsPerEm_);

    hb_position_t ascent = 0;
    hb_position_t descent = 0;
    hb_position_t lineGap = 0;
    hb_ot_metrics_get_position_with_fallback(hbFont_, HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER, &ascent);
    hb_ot_metrics_get_position_with_fallback(hbFont_, HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER, &descent);
    hb_ot_metrics_get_position_with_fallback(hbFont_, HB_OT_METRICS_TAG_HORIZONTAL_LINE_GAP, &lineGap);
    if (vertical) {
        baseline = size * 0.5f;
        lineAdvance = size;
    } else {
        baseline = float(ascent) * scale;
        // HarfBuzz gives the descender below the baseline as a negative number.
        lineAdvance = float(ascent - descent + std::max(lineGap, 0)) * scale;
    }
    hb_position_t strikeOffset = 0;
    hb_position_t strikeSize = 0;
    hb_ot_metrics_get_position_with_fallback(hbFont_, HB_OT_METRICS_TAG_STRIKEOUT_OFFSET, &strikeOffset);
    hb_ot_metrics_get_position_with_fallback(hbFont_, HB_OT_METRICS_TAG_STRIKEOUT_SIZE, &strikeSize);
    strikePosition = float(strikeOffset) * scale;
    strikeThickness = strike ? float(strikeSize) * scale : 0.0f;
}

uint16_t FontFace::getGlyphIndex(uint32_t codePoint) const {
    return static_cast<uint16_t>(FT_Get_Char_Index(face_, codePoint));
}

uint16_t FontFace::getVerticalGlyphIndex(uint32_t codePoint) {
    hb_buffer_clear_contents(hbBuffer_);
    hb_buffer_add_codepoints(hbBuffer_, &codePoint, 1, 0, 1);
    hb_buffer_set_direction(hbBuffer_, HB_DIRECTION_TTB);
    hb_buffer_guess_segment_properties(hbBuffer_);
    // Only the vertical forms: no ligatures or contextual forms for a lone character.
    static const hb_feature_t kFeatures[] = {
        {HB_TAG('v', 'e', 'r', 't'), 1, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
    };
    hb_shape(hbFont_, hbBuffer_, kFeatures, 1);
    unsigned count = 0;
    hb_glyph_info_t* info = hb_buffer_get_glyph_infos(hbBuffer_, &count);
    if (count == 0)
        return getGlyphIndex(codePoint);
    return static_cast<uint16_t>(info[0].codepoint);
}

DesignGlyphMetrics FontFace::getDesignGlyphMetrics(uint16_t glyph) const {
    // HarfBuzz reads the advances and extents of outline and bitmap glyphs alike, in design units.
    DesignGlyphMetrics metrics;
    hb_glyph_extents_t extents{};
    hb_font_get_glyph_extents(hbFont_, glyph, &extents);
    const int32_t yMax = extents.y_bearing;
    const int32_t yMin = extents.y_bearing + extents.height;
    const int32_t advance = std::max(hb_font_get_glyph_h_advance(hbFont_, glyph), 0);
    metrics.advanceWidth = uint32_t(advance);
    metrics.leftSideBearing = extents.x_bearing;
    metrics.rightSideBearing = advance - extents.x_bearing - extents.width;
    hb_position_t originX = 0;
    hb_position_t originY = 0;
    hb_font_get_glyph_v_origin(hbFont_, glyph, &originX, &originY);
    metrics.verticalOriginY = originY;
    metrics.advanceHeight = uint32_t(std::max(-hb_font_get_glyph_v_advance(hbFont_, glyph), 0));
    metrics.topSideBearing = originY - yMax;
    metrics.bottomSideBearing = int32_t(metrics.advanceHeight) - (originY - yMin);
    return metrics;
}

bool FontFace::getColorLayers(uint16_t glyph, std::vector<ColorLayer>& layers) const {
    layers.clear();
    if (!FT_HAS_COLOR(face_))
        return false;
    FT_Color* palette = nullptr;
    if (FT_Palette_Select(face_, 0, &palette) != 0)
        palette = nullptr;
    FT_Palette_Data data{};
    FT_Palette_Data_Get(face_, &data);
    FT_LayerIterator iterator{};
    FT_UInt layerGlyph = 0;
    FT_UInt colorIndex = 0;
    while (FT_Get_Color_Glyph_Layer(face_, glyph, &layerGlyph, &colorIndex, &iterator)) {
        ColorLayer layer;
        layer.glyph = static_cast<uint16_t>(layerGlyph);
        if (colorIndex == 0xFFFF || palette == nullptr || colorIndex >= data.num_palette_entries) {
            layer.textColor = true;
        } else {
            const FT_Color& c = palette[colorIndex];
            layer.r = c.red / 255.0f;
            layer.g = c.green / 255.0f;
            layer.b = c.blue / 255.0f;
            layer.a = c.alpha / 255.0f;
        }
        layers.push_back(layer);
    }
    return !layers.empty();
}

bool FontFace::hasColorImages() const {
    return face_ != nullptr && (FT_HAS_SVG(face_) || (FT_HAS_COLOR(face_) && face_->num_fixed_sizes > 0));
}

bool FontFace::getColorBitmap(uint16_t glyph, ColorBitmap& bitmap) const {
    if (FT_HAS_SVG(face_)) {
        // SVG glyphs are drawn at the size itself, as far as FreeType's whole pixels per em go.
        const auto pixels = FT_UInt(std::clamp(std::lround(size), 1L, 4096L));
        if (FT_Set_Pixel_Sizes(face_, 0, pixels) != 0 || FT_Load_Glyph(face_, glyph, FT_LOAD_COLOR) != 0 ||
            face_->glyph->format != FT_GLYPH_FORMAT_SVG ||
            FT_Render_Glyph(face_->glyph, FT_RENDER_MODE_NORMAL) != 0)
            return false;
        bitmap.strikeSize = float(pixels);
    } else {
        if (!FT_HAS_COLOR(face_) || face_->num_fixed_sizes <= 0)
            return false;
        // The largest strike; drawing scales it to the size.
        FT_Int best = 0;
        for (FT_Int i = 1; i < face_->num_fixed_sizes; ++i)
            if (face_->available_sizes[i].y_ppem > face_->available_sizes[best].y_ppem)
                best = i;
        if (FT_Select_Size(face_, best) != 0 || FT_Load_Glyph(face_, glyph, FT_LOAD_COLOR) != 0)
            return false;
        bitmap.strikeSize = float(face_->available_sizes[best].y_ppem) / 64.0f;
    }
    const FT_GlyphSlot slot = face_->glyph;
    // A rendered SVG glyph keeps its SVG format, its bitmap filled beside it.
    if ((slot->format != FT_GLYPH_FORMAT_BITMAP && slot->format != FT_GLYPH_FORMAT_SVG) ||
        slot->bitmap.pixel_mode != FT_PIXEL_MODE_BGRA || slot->bitmap.buffer == nullptr)
        return false;
    bitmap.width = int32_t(slot->bitmap.width);
    bitmap.height = int32_t(slot->bitmap.rows);
    bitmap.left = slot->bitmap_left;
    bitmap.top = slot->bitmap_top;
    bitmap.pixels.resize(std::size_t(bitmap.width) * bitmap.height);
    // FreeType's BGRA is premultiplied, which in memory is Cairo's ARGB32 on little-endian machines.
    for (int32_t y = 0; y < bitmap.height; ++y) {
        const unsigned char* row = slot->bitmap.buffer + std::ptrdiff_t(y) * slot->bitmap.pitch;
        for (int32_t x = 0; x < bitmap.width; ++x) {
            const unsigned char* p = row + x * 4;
            bitmap.pixels[std::size_t(y) * bitmap.width + x] =
                uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        }
    }
    return bitmap.width > 0 && bitmap.height > 0;
}

bool FontFace::getGlyphRunOutline(uint16_t glyph, Media::PathGeometry& geometry) const {
    if (FT_Load_Glyph(face_, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0 ||
        face_->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
        return false;
    static const FT_Outline_Funcs kFuncs = {
        &OutlineSink::moveTo, &OutlineSink::lineTo, &OutlineSink::conicTo, &OutlineSink::cubicTo, 0, 0};
    OutlineSink sink{&geometry, scale};
    // Outlines wind either way depending on the font format; the non-zero rule fills both.
    geometry.setFillMode(Media::PathFillMode::Winding);
    if (FT_Outline_Decompose(&face_->glyph->outline, &kFuncs, &sink) != 0)
        return false;
    if (sink.open)
        geometry.endFigure(true);
    return true;
}

std::shared_ptr<const Media::PathGeometry> FontFace::glyphOutline(uint16_t glyph) const {
    if (!outlines_)
        return nullptr;
    return outlines_->find(glyph, [&]() -> std::shared_ptr<const Media::PathGeometry> {
        auto outline = std::make_shared<Media::PathGeometry>();
        if (!getGlyphRunOutline(glyph, *outline) || outline->empty())
            return nullptr;
        return outline;
    });
}

void FontGlyph::scaleMetrics(const FontFace& face) {
    metrics = face.getDesignGlyphMetrics(glyphIndex);
    advanceX = float(metrics.advanceWidth) * face.scale;
    advanceY = float(metrics.advanceHeight) * face.scale;
    leftBearing = float(metrics.leftSideBearing) * face.scale;
    rightBearing = float(metrics.rightSideBearing) * face.scale;
    topBearing = float(metrics.topSideBearing) * face.scale;
    bottomBearing = float(metrics.bottomSideBearing) * face.scale;
}

void FontGlyph::setGlyph(const FontFace& face, uint32_t point) {
    codePoint = point;
    glyphIndex = face.getGlyphIndex(point);
    scaleMetrics(face);
    overhangLeft = std::max(0.0f, -leftBearing);
    overhangRight = std::max(0.0f, -rightBearing);
    overhangTop = std::max(0.0f, -topBearing);
    overhangBottom = std::max(0.0f, -bottomBearing);
    offsetX = 0.0f;
    offsetY = 0.0f;
}

void FontGlyph::setGlyphVertical(FontFace& face, uint32_t point) {
    codePoint = point;
    glyphIndex = face.getVerticalGlyphIndex(point);
    scaleMetrics(face);
    offsetX = -advanceX * 0.5f;
    offsetY = float(metrics.verticalOriginY) * face.scale;
}

} // namespace Resource
