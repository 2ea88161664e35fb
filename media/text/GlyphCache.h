#pragma once

// Glyphs drawn once and kept: the coverage mask of a glyph outline (filled, or stroked at an outline
// width), the colours of a colour glyph and the mask of a strike line, each at one size and one
// sub-pixel position. Drawing a text again places the kept images instead of filling and stroking
// outlines. The limit counts the kept images' bytes over all threads.
//
// A glyph origin is rounded to the nearest of kPhases positions per pixel, across and down; the image
// is drawn at that position and placed at whole pixels. Text drawn from the cache therefore differs
// from text drawn from outlines only at glyph edges, by at most an edge moved 1/(2 kPhases) pixel each
// way.
//
// Threads: any thread may find and keep images at any time. Images are shared and read-only: one that
// is dropped to stay within the byte limit lives on while a drawer still holds it.
// Ownership: the cache and its drawers share the images.

#include "media/draw/DrawTypes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace Media {
class PathGeometry;
class StrokeStyle;
} // namespace Media

namespace Resource {

struct ColorBitmap;

// A glyph drawn into its own pixels: an A8 coverage mask or premultiplied ARGB32 colours, with the
// top-left pixel at (left, top) from the whole-pixel part of the glyph origin. No pixels: no ink, or
// (`absent`) no image of this kind, so that the glyph is drawn another way.
struct GlyphImage {
    Media::PixmanImage pixels;
    int32_t left = 0;
    int32_t top = 0;
    bool absent = false;

    // The bytes of the pixels (0 without them).
    std::size_t bytes() const;
};

enum class GlyphImageKind : uint8_t {
    Fill,        // the outline filled
    Stroke,      // the outline stroked with flat caps and miter joins
    RoundStroke, // the outline stroked with round caps and joins
    Color,       // a colour bitmap or SVG glyph
    Line,        // a strike line of the length in `size`, across (glyph 0) or down (glyph 1)
    RoundLine,   // the same with round caps
};

// Draws the colour bitmap scaled by `scale` with its glyph origin at (x, y) of the context.
void paintColorBitmap(cairo_t* context, const ColorBitmap& bitmap, double scale, double x, double y);

struct GlyphKey {
    uint32_t face = 0;        // FontFace::id(); 0 for strike lines
    uint32_t size = 0;        // the float size's bits
    uint32_t strokeWidth = 0; // the float outline width's bits; 0 for fills and colours
    uint16_t glyph = 0;
    uint8_t phase = 0; // sub-pixel position: across + kPhases x down
    GlyphImageKind kind = GlyphImageKind::Fill;

    bool operator==(const GlyphKey&) const = default;
};

class GlyphCache {
public:
    static constexpr int kPhases = 4;
    // The byte limit without a "GlyphCacheSize" setting (megabytes in system.conf's [Config]).
    static constexpr std::size_t kDefaultBytes = std::size_t(32) << 20;

    // Where a glyph origin puts its image: the whole pixel and the phase of the key.
    struct Placement {
        int32_t x = 0;
        int32_t y = 0;
        uint8_t phase = 0;
        // The origin's sub-pixel position within the image's pixel grid.
        float dx() const { return float(phase % kPhases) / kPhases; }
        float dy() const { return float(phase / kPhases) / kPhases; }
    };
    // The placement of an origin; false when it lies too far out (or is no number) to be placed.
    static bool place(float x, float y, Placement& placement);

    // The outline filled (width 0) or stroked, as an A8 mask for the placement's phase. Null when the
    // mask would be too large to keep (over 4096 pixels a side).
    static std::shared_ptr<const GlyphImage> drawOutline(const Media::PathGeometry& outline,
                                                         const Placement& placement, float strokeWidth,
                                                         const Media::StrokeStyle* strokeStyle);
    // A colour bitmap scaled by `scale` as premultiplied ARGB32 for the placement's phase; null as above.
    static std::shared_ptr<const GlyphImage> drawColorBitmap(const ColorBitmap& bitmap, double scale,
                                                             const Placement& placement);

    explicit GlyphCache(std::size_t byteLimit);
    GlyphCache(const GlyphCache&) = delete;
    GlyphCache& operator=(const GlyphCache&) = delete;

    // The cache every text drawer uses, with the limit of the "GlyphCacheSize" setting when the settings
    // service runs at its first use.
    static GlyphCache& shared();

    // The kept image of the key, built by `make` (returning a shared GlyphImage, or null for one that
    // must not be kept) when missing. Two threads may build the same image at once; one is kept.
    template <class Make> std::shared_ptr<const GlyphImage> get(const GlyphKey& key, Make&& make) {
        if (auto found = find(key))
            return found;
        std::shared_ptr<const GlyphImage> made = make();
        if (!made)
            return nullptr;
        return keep(key, std::move(made));
    }
    std::shared_ptr<const GlyphImage> find(const GlyphKey& key);
    // Keeps the image unless one is kept for the key already, and returns the kept one. An image larger
    // than an eighth of a shard's limit is returned without being kept.
    std::shared_ptr<const GlyphImage> keep(const GlyphKey& key, std::shared_ptr<const GlyphImage> image);

    // Drops the least recently used images until the kept bytes are within the new limit.
    void setByteLimit(std::size_t bytes);
    std::size_t byteLimit() const;
    // The bytes and images kept now.
    std::size_t bytes() const;
    std::size_t count() const;

private:
    struct KeyHash {
        std::size_t operator()(const GlyphKey& key) const;
    };
    struct Entry {
        GlyphKey key;
        std::shared_ptr<const GlyphImage> image;
        std::size_t bytes = 0;
    };
    // Keys spread over shards, each with its own lock, order of use and share of the limit.
    struct Shard {
        mutable std::mutex mutex;
        std::list<Entry> order; // most recently used first
        std::unordered_map<GlyphKey, std::list<Entry>::iterator, KeyHash> index;
        std::size_t bytes = 0;
        std::size_t limit = 0;

        void trim();
    };
    static constexpr std::size_t kShards = 8;

    Shard& shardOf(const GlyphKey& key);

    std::array<Shard, kShards> shards_;
};

} // namespace Resource
