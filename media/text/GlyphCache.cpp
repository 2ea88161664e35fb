/*
 * Renders glyph outlines, colour bitmaps and strike lines into small pixman images and keeps them
 * in a sharded cache ordered by last use. A drawer first calls place() to split an origin into a
 * whole pixel and a phase, puts the phase in the key and asks get() for the image. On a miss
 * drawOutline() or drawColorBitmap() builds it with no lock held, and keep() stores it and trims
 * the shard. Each shard has its own mutex, list, index and byte count, and no method holds two
 * shard locks at once.
 */
#include "media/text/GlyphCache.h"

#include "core/app/SettingService.h"
#include "media/draw/RenderTarget.h"
#include "media/text/FontFace.h"

#include <cmath>

namespace Resource {

namespace {

constexpr int32_t kMaxSide = 4096;

// The image for ink within [left, right) x [top, bottom) of the glyph's pixel grid: whole transparent
// pixels with one of slack for antialiasing and the smoothing filter. Without ink an image without
// pixels; null when the ink is too large to keep.
std::shared_ptr<GlyphImage> makeImage(pixman_format_code_t format, double left, double top, double right,
                                      double bottom) {
    auto image = std::make_shared<GlyphImage>();
    // Written as a negation so that NaN extents also count as no ink.
    if (!(right > left && bottom > top))
        return image;
    // The 4 covers rounding and slack: each edge moves out by less than one pixel, then by one
    // more, so ink under 4092 stays under 4096. The test runs on doubles, before the conversions
    // to int32_t.
    if (!(right - left < kMaxSide - 4 && bottom - top < kMaxSide - 4))
        return nullptr;
    // Ink from 0.25 to 7.5 gives left = -1 and width = 8 + 1 + 1 = 10.
    image->left = int32_t(std::floor(left)) - 1;
    image->top = int32_t(std::floor(top)) - 1;
    const int32_t width = int32_t(std::ceil(right)) + 1 - image->left;
    const int32_t height = int32_t(std::ceil(bottom)) + 1 - image->top;
    // With null bits pixman allocates the pixels itself and clears them, so drawing starts from
    // full transparency.
    image->pixels.reset(pixman_image_create_bits(format, width, height, nullptr, 0));
    if (!image->pixels)
        return nullptr;
    return image;
}

// A Cairo surface over the image's pixels, for drawing them.
Media::CairoSurface surfaceOver(const GlyphImage& image, cairo_format_t format) {
    // Cairo borrows this memory without copying it, so the image must outlive the surface.
    pixman_image_t* pixels = image.pixels.get();
    return Media::CairoSurface(cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(pixman_image_get_data(pixels)), format,
        pixman_image_get_width(pixels), pixman_image_get_height(pixels), pixman_image_get_stride(pixels)));
}

} // namespace

void paintColorBitmap(cairo_t* context, const ColorBitmap& bitmap, double scale, double x, double y) {
    // The surface is read as a source only; the cast is there because Cairo's signature takes a
    // mutable pointer. Rows are packed, four bytes a pixel.
    Media::CairoSurface pixels(cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(bitmap.pixels.data())), CAIRO_FORMAT_ARGB32,
        bitmap.width, bitmap.height, bitmap.width * 4));
    cairo_save(context);
    cairo_translate(context, x, y);
    cairo_scale(context, scale, scale);
    // bitmap.top counts upwards from the baseline while y grows downwards, hence the minus: top 10
    // at scale 0.5 starts 5 pixels above y.
    cairo_set_source_surface(context, pixels.get(), bitmap.left, -bitmap.top);
    cairo_pattern_set_filter(cairo_get_source(context), CAIRO_FILTER_GOOD);
    cairo_paint(context);
    cairo_restore(context);
}

std::shared_ptr<const GlyphImage> GlyphCache::drawOutline(const Media::PathGeometry& outline,
                                                          const Placement& placement, float strokeWidth,
                                                          const Media::StrokeStyle* strokeStyle) {
    // The ink's extents decide the mask's size.
    double left = 0, top = 0, right = 0, bottom = 0;
    {
        // Cairo's extents ignore surface size and clipping, so one pixel is enough to measure
        // with.
        Media::CairoSurface scratch(cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1));
        Media::CairoContext measure(cairo_create(scratch.get()));
        outline.addTo(measure.get(), placement.dx(), placement.dy());
        if (strokeWidth > 0.0f) {
            if (strokeStyle != nullptr)
                strokeStyle->apply(measure.get(), strokeWidth);
            else
                Media::StrokeStyle::applyDefault(measure.get(), strokeWidth);
            cairo_stroke_extents(measure.get(), &left, &top, &right, &bottom);
        } else {
            cairo_fill_extents(measure.get(), &left, &top, &right, &bottom);
        }
    }
    std::shared_ptr<GlyphImage> image = makeImage(PIXMAN_a8, left, top, right, bottom);
    // An image without pixels is a valid result that can be kept; null tells get() to keep
    // nothing.
    if (!image || !image->pixels)
        return image;
    // The same fill and stroke as drawing the outline on a layer, in opaque white: the coverage.
    Media::DrawTarget target;
    target.useSurface(surfaceOver(*image, CAIRO_FORMAT_A8), pixman_image_get_width(image->pixels.get()),
                      pixman_image_get_height(image->pixels.get()));
    target.beginDraw();
    // Moves the outline from the glyph's grid into the mask: phase 0.25 with left = -1 draws at
    // 1.25.
    const Media::Point2F offset{placement.dx() - float(image->left), placement.dy() - float(image->top)};
    const Media::SolidColorBrush opaque({1, 1, 1, 1});
    if (strokeWidth > 0.0f)
        target.drawGeometry(outline, opaque, strokeWidth, strokeStyle, offset);
    else
        target.fillGeometry(outline, opaque, offset);
    if (target.endDraw() != CAIRO_STATUS_SUCCESS)
        return nullptr;
    return image;
}

std::shared_ptr<const GlyphImage> GlyphCache::drawColorBitmap(const ColorBitmap& bitmap, double scale,
                                                              const Placement& placement) {
    const double x = placement.dx(), y = placement.dy();
    std::shared_ptr<GlyphImage> image =
        makeImage(PIXMAN_a8r8g8b8, x + scale * bitmap.left, y - scale * bitmap.top,
                  x + scale * (bitmap.left + bitmap.width), y + scale * (bitmap.height - bitmap.top));
    if (!image || !image->pixels)
        return image;
    Media::CairoSurface surface = surfaceOver(*image, CAIRO_FORMAT_ARGB32);
    Media::CairoContext context(cairo_create(surface.get()));
    paintColorBitmap(context.get(), bitmap, scale, x - image->left, y - image->top);
    const cairo_status_t status = cairo_status(context.get());
    // The context goes first and the surface is flushed, so that the finished pixels are in the
    // image when others read it through pixman.
    context.reset();
    cairo_surface_flush(surface.get());
    return status == CAIRO_STATUS_SUCCESS ? image : nullptr;
}

std::size_t GlyphImage::bytes() const {
    if (!pixels)
        return 0;
    return std::size_t(pixman_image_get_stride(pixels.get())) *
           std::size_t(pixman_image_get_height(pixels.get()));
}

bool GlyphCache::place(float x, float y, Placement& placement) {
    // Far beyond any buffer side; whole pixels stay exact in the float.
    constexpr float kReach = float(1 << 22);
    // The negation rejects NaN too. Below 2^22 neighbouring floats are at most 0.25 apart, one
    // phase step, and the step count fits int32_t.
    if (!(std::abs(x) < kReach && std::abs(y) < kReach))
        return false;
    // Rounds to the nearest quarter: 10.3 becomes step 41, pixel 10 and phase 1. Below zero, -0.3
    // becomes step -1, pixel -1 and phase 3, which is -0.25 again.
    const auto steps = [](float value) { return int32_t(std::floor(value * kPhases + 0.5f)); };
    const int32_t sx = steps(x), sy = steps(y);
    // Floor division: the phase stays within [0, kPhases) below zero too.
    const auto whole = [](int32_t step) {
        return step >= 0 ? step / kPhases : -((-step + kPhases - 1) / kPhases);
    };
    placement.x = whole(sx);
    placement.y = whole(sy);
    // Both positions share one number: 1 across and 2 down give 9, which dx() and dy() split into
    // 0.25 and 0.5.
    placement.phase = uint8_t((sx - placement.x * kPhases) + kPhases * (sy - placement.y * kPhases));
    return true;
}

GlyphCache::GlyphCache(std::size_t byteLimit) {
    setByteLimit(byteLimit);
}

GlyphCache& GlyphCache::shared() {
    // The initializer runs once, under the language's lock for static locals, so the setting is
    // not read again later.
    static GlyphCache cache([] {
        std::size_t bytes = kDefaultBytes;
        if (Setting::SettingService* settings = Setting::SettingService::Get()) {
            const int megabytes = settings->system.config.findValue("GlyphCacheSize").toInt(-1);
            // Zero is accepted and turns keeping off, since keep() then finds every image over the
            // limit. A negative value leaves the default.
            if (megabytes >= 0)
                bytes = std::size_t(megabytes) << 20;
        }
        return bytes;
    }());
    return cache;
}

// Mixes in all fields that operator== compares. The closing shifts and multiplication carry high
// bits down, where shardOf() and the index pick them up.
std::size_t GlyphCache::KeyHash::operator()(const GlyphKey& key) const {
    uint64_t h = uint64_t(key.face) * 0x9E3779B97F4A7C15ull;
    h ^= (uint64_t(key.size) << 32 | key.strokeWidth) + 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2);
    h ^= (uint64_t(key.glyph) << 16 | uint64_t(key.phase) << 8 | uint64_t(key.kind)) + 0x8CB92BA72F3D8DD7ull +
         (h << 6) + (h >> 2);
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return std::size_t(h);
}

GlyphCache::Shard& GlyphCache::shardOf(const GlyphKey& key) {
    return shards_[(KeyHash()(key) >> 7) % kShards];
}

std::shared_ptr<const GlyphImage> GlyphCache::find(const GlyphKey& key) {
    Shard& shard = shardOf(key);
    std::lock_guard lock(shard.mutex);
    auto found = shard.index.find(key);
    if (found == shard.index.end())
        return nullptr;
    // splice() relinks the node without moving it, so the iterators stored in the index stay
    // valid.
    shard.order.splice(shard.order.begin(), shard.order, found->second);
    return found->second->image;
}

std::shared_ptr<const GlyphImage> GlyphCache::keep(const GlyphKey& key,
                                                   std::shared_ptr<const GlyphImage> image) {
    // The list node, the index node and the surface's header beside the pixels.
    const std::size_t bytes = image->bytes() + 128;
    Shard& shard = shardOf(key);
    std::lock_guard lock(shard.mutex);
    // get() builds without a lock, so another thread may have stored this key meanwhile; its image
    // wins and the new one is not kept.
    if (auto found = shard.index.find(key); found != shard.index.end()) {
        shard.order.splice(shard.order.begin(), shard.order, found->second);
        return found->second->image;
    }
    // With the default 32 MB a shard has 4 MB, so images over 512 KB are not kept. This also means
    // trim() below cannot reach the entry just added at the front.
    if (bytes > shard.limit / 8)
        return image;
    shard.order.push_front({key, image, bytes});
    shard.index.emplace(key, shard.order.begin());
    shard.bytes += bytes;
    shard.trim();
    return image;
}

// The caller must hold the shard's mutex. The index entry is erased before pop_back() because its
// key is read from the list node.
void GlyphCache::Shard::trim() {
    while (bytes > limit && !order.empty()) {
        bytes -= order.back().bytes;
        index.erase(order.back().key);
        order.pop_back();
    }
}

void GlyphCache::setByteLimit(std::size_t limit) {
    for (Shard& shard : shards_) {
        std::lock_guard lock(shard.mutex);
        // Integer division: a limit of 1003 gives 125 per shard, and byteLimit() then reports
        // 1000.
        shard.limit = limit / kShards;
        shard.trim();
    }
}

std::size_t GlyphCache::byteLimit() const {
    std::size_t total = 0;
    for (const Shard& shard : shards_) {
        std::lock_guard lock(shard.mutex);
        total += shard.limit;
    }
    return total;
}

std::size_t GlyphCache::bytes() const {
    std::size_t total = 0;
    for (const Shard& shard : shards_) {
        std::lock_guard lock(shard.mutex);
        // Includes the 128 bytes charged per entry. Shards are read one after another, so with
        // other threads at work the sum is no single moment's state.
        total += shard.bytes;
    }
    return total;
}

std::size_t GlyphCache::count() const {
    std::size_t total = 0;
    for (const Shard& shard : shards_) {
        std::lock_guard lock(shard.mutex);
        total += shard.order.size();
    }
    return total;
}

} // namespace Resource
