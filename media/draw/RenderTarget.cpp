/*
 * Draws shapes, text and bitmaps with Cairo, either into a window's pixels or over a GPU buffer.
 * DrawTarget holds a surface and, between beginDraw and endDraw, the context that its drawing
 * calls use. RenderTarget adds integer coordinates relative to an area, and shares one root that
 * counts nested sections and hands the changed rectangles to a presenter when the outermost one
 * ends. RenderTargetDirect3D draws into a CPU layer borrowed from a stack; ending its section
 * uploads the touched rectangle and composites it onto the buffer.
 */
#include "media/draw/RenderTarget.h"

#include "core/log/Exception.h"
#include "media/draw/ResourceService.h"
#include "media/gpu/GpuBuffer.h"
#include "media/gpu/GpuFormat.h"
#include "media/gpu/Shader.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <numbers>
#include <string>

namespace Media {

// Returns the exception instead of throwing it, so that the call site keeps its own throw
// statement and the compiler sees where control ends.
std::runtime_error cairoFailure(const char* call, const char* place, cairo_status_t status) {
    return System::Exception::fromLibraryError(call, place, static_cast<uint32_t>(status),
                                               cairo_status_to_string(status));
}

namespace {

cairo_extend_t toCairoExtend(ExtendMode mode) {
    switch (mode) {
    case ExtendMode::Wrap:
        return CAIRO_EXTEND_REPEAT;
    case ExtendMode::Mirror:
        return CAIRO_EXTEND_REFLECT;
    default:
        return CAIRO_EXTEND_PAD;
    }
}

// The subtraction is done in double, so the size is not rounded to float a second time.
void addRectangle(cairo_t* context, const RectF& rect) {
    cairo_rectangle(context, rect.left, rect.top, static_cast<double>(rect.right) - rect.left,
                    static_cast<double>(rect.bottom) - rect.top);
}

} // namespace

// ---- Brushes

SolidColorBrush::SolidColorBrush(const Color::RGBA& color) {
    setColor(color);
}

// Cairo patterns cannot change colour once made, so a new one replaces the old. A context that
// still has the old one as its source holds its own reference to it.
void SolidColorBrush::setColor(const Color::RGBA& color) {
    color_ = color;
    pattern_.reset(cairo_pattern_create_rgba(color.r, color.g, color.b, color.a));
}

LinearGradientBrush::LinearGradientBrush(std::vector<GradientStop> stops, ExtendMode extendMode)
    : stops_(std::move(stops)), extendMode_(extendMode) {
    // Makes a first pattern from the initial points, so that the brush has one before a caller
    // sets points.
    setPoints(start_, end_);
}

// Cairo fixes a linear pattern's points when it makes it, so moving them means a new pattern.
void LinearGradientBrush::setPoints(Point2F start, Point2F end) {
    start_ = start;
    end_ = end;
    pattern_.reset(cairo_pattern_create_linear(start.x, start.y, end.x, end.y));
    // Stops and extend mode belong to the pattern, not to the brush, so each new pattern needs
    // them again.
    for (const GradientStop& stop : stops_)
        cairo_pattern_add_color_stop_rgba(pattern_.get(), stop.position, stop.color.r, stop.color.g,
                                          stop.color.b, stop.color.a);
    cairo_pattern_set_extend(pattern_.get(), toCairoExtend(extendMode_));
}

// ---- Bitmap

Bitmap::Bitmap(int32_t width, int32_t height)
    : surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)), width_(width),
      height_(height) {}

// The bytes are taken as they are, so they must already be in Cairo's ARGB32 form with
// premultiplied alpha. The source needs width x 4 readable bytes in each row, with rows starting
// pitch bytes apart.
cairo_status_t Bitmap::copyFromMemory(const void* data, int32_t pitch) {
    if (cairo_status_t status = this->status(); status != CAIRO_STATUS_SUCCESS)
        return status;
    // Cairo has to finish its own work before the memory is written directly, and has to be told
    // afterwards that the pixels changed.
    cairo_surface_flush(surface_.get());
    unsigned char* pixels = cairo_image_surface_get_data(surface_.get());
    int stride = cairo_image_surface_get_stride(surface_.get());
    auto rowBytes = static_cast<std::size_t>(width_) * 4;
    const auto* source = static_cast<const unsigned char*>(data);
    // Row by row, because the source pitch and the surface's stride may differ.
    for (int32_t y = 0; y < height_; ++y)
        std::memcpy(pixels + static_cast<std::ptrdiff_t>(y) * stride,
                    source + static_cast<std::ptrdiff_t>(y) * pitch, rowBytes);
    cairo_surface_mark_dirty(surface_.get());
    return CAIRO_STATUS_SUCCESS;
}

cairo_status_t Bitmap::copyFromRenderTarget(int32_t x, int32_t y, const DrawTarget& source, int32_t left,
                                            int32_t top, int32_t right, int32_t bottom) {
    CairoContext context(cairo_create(surface_.get()));
    cairo_t* cr = context.get();
    cairo_surface_flush(source.surface());
    // This operator replaces the old pixels including their alpha; the default one would blend
    // translucent pixels over them.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    // The offset brings source pixel (left, top) to (x, y): copying from left 100 to x 0 moves the
    // source by -100. Parts of the rectangle outside the source become transparent.
    cairo_set_source_surface(cr, source.surface(), static_cast<double>(x) - left,
                             static_cast<double>(y) - top);
    cairo_rectangle(cr, x, y, static_cast<double>(right) - left, static_cast<double>(bottom) - top);
    cairo_fill(cr);
    // A Cairo context keeps its first error, so one check at the end covers the calls above.
    return cairo_status(cr);
}

// ---- DrawTarget

DrawTarget::DrawTarget(int32_t width, int32_t height) {
    resize(width, height);
}

// The old pixels are lost, and a context already open goes on drawing to the old surface. Sizes
// are therefore changed between drawing sections.
void DrawTarget::resize(int32_t width, int32_t height) {
    surface_.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    width_ = width;
    height_ = height;
}

// The given size is stored without being checked against the surface. An empty surface detaches
// the target, which GpuDrawLayer does before it moves or frees the pixel memory underneath.
void DrawTarget::useSurface(CairoSurface surface, int32_t width, int32_t height) {
    surface_ = std::move(surface);
    width_ = width;
    height_ = height;
}

void DrawTarget::beginDraw() {
    // A fresh context starts with no clip, no transformation and the default operator, so state
    // from an earlier section does not carry over.
    context_.reset(cairo_create(surface_.get()));
}

// Without an open section this reports success, so ending twice does no harm;
// GpuDrawContext::releaseLayer relies on that.
cairo_status_t DrawTarget::endDraw() {
    if (!context_)
        return CAIRO_STATUS_SUCCESS;
    // The error is stored in the context, so it is read before the context goes.
    cairo_status_t status = cairo_status(context_.get());
    context_.reset();
    cairo_surface_flush(surface_.get());
    return status;
}

// Each push needs one pop. The clip intersects with the one in force, so a nested clip can shrink
// the drawable area but not enlarge it.
void DrawTarget::pushAxisAlignedClip(const RectF& rect) {
    cairo_t* cr = context_.get();
    if (cr == nullptr)
        return;
    cairo_save(cr);
    cairo_new_path(cr);
    addRectangle(cr, rect);
    // Aliased: a clip edge never half-covers a pixel.
    cairo_antialias_t antialias = cairo_get_antialias(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_clip(cr);
    // The saved state is restored only at the pop, so the antialiasing is set back here or drawing
    // inside the clip would be jagged.
    cairo_set_antialias(cr, antialias);
}

// Restoring drops the clip together with other state changed since the push. One pop too many puts
// the context into an error state, which endDraw then returns.
void DrawTarget::popAxisAlignedClip() {
    if (context_)
        cairo_restore(context_.get());
}

// Replaces the pixels, alpha included, rather than blending over them. The clip in force still
// applies, so only the area inside it is cleared.
void DrawTarget::clear(const Color::RGBA& color) {
    cairo_t* cr = context_.get();
    if (cr == nullptr)
        return;
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, color.r, color.g, color.b, color.a);
    cairo_paint(cr);
    cairo_restore(cr);
}

namespace {

// Strokes the current path with the style (the default one when none is given).
void strokePath(cairo_t* cr, const Brush& brush, float strokeWidth, const StrokeStyle* strokeStyle) {
    if (strokeStyle != nullptr)
        strokeStyle->apply(cr, strokeWidth);
    else
        StrokeStyle::applyDefault(cr, strokeWidth);
    cairo_set_source(cr, brush.pattern());
    // Stroking also empties the current path.
    cairo_stroke(cr);
}

} // namespace

void DrawTarget::drawRectangle(const RectF& rect, const Brush& brush, float strokeWidth,
                               const StrokeStyle* strokeStyle) {
    cairo_t* cr = context_.get();
    if (cr == nullptr)
        return;
    cairo_new_path(cr);
    addRectangle(cr, rect);
    strokePath(cr, brush, strokeWidth, strokeStyle);
}

void DrawTarget::drawLine(Point2F from, Point2F to, const Brush& brush, float strokeWidth,
                          const StrokeStyle* strokeStyle) {
    cairo_t* cr = context_.get();
    if (cr == nullptr)
        return;
    cairo_new_path(cr);
    cairo_move_to(cr, from.x, from.y);
    cairo_line_to(cr, to.x, to.y);
    strokePath(cr, brush, strokeWidth, strokeStyle);
}

void DrawTarget::fillRectangle(const RectF& rect, const Brush& brush) {
    cairo_t* cr = context_.get();
    if (cr == nullptr)
        return;
    cairo_new_path(cr);
    addRectangle(cr, rect);
    cairo_set_source(cr, brush.pattern());
    cairo_fill(cr);
}

// Shifts rows within the rectangle, downwards for a positive dy. For rows 0 to 9 and dy 3, rows 9
// down to 3 are copied from rows 6 down to 0; rows 0 to 2 keep their old pixels for the caller to
// repaint. The Cairo clip has no effect, because the memory is changed directly.
void DrawTarget::moveRows(const PixelRect& rect, int32_t dy) {
    if (!context_ || dy == 0)
        return;
    const int32_t left = std::max(rect.left, 0), right = std::min(rect.right, width_);
    const int32_t top = std::max(rect.top, 0), bottom = std::min(rect.bottom, height_);
    // The number of rows whose source and destination both lie inside the rectangle. At zero or
    // below, the shift is as large as the rectangle and nothing can be kept.
    const int32_t rows = bottom - top - std::abs(dy);
    if (left >= right || rows <= 0)
        return;
    cairo_surface_t* surface = surface_.get();
    cairo_surface_flush(surface);
    unsigned char* pixels = cairo_image_surface_get_data(surface);
    // Cairo gives no pixel pointer for a surface that is in error or is not an image.
    if (pixels == nullptr)
        return;
    const int stride = cairo_image_surface_get_stride(surface);
    const auto bytes = static_cast<std::size_t>(right - left) * 4;
    auto row = [&](int32_t y) { return pixels + static_cast<std::ptrdiff_t>(y) * stride + left * 4; };
    // Each row is copied before it is overwritten: downwards from the bottom, upwards from the top.
    if (dy > 0)
        for (int32_t y = bottom - 1; y >= top + dy; --y)
            std::memcpy(row(y), row(y - dy), bytes);
    else
        for (int32_t y = top; y < top + rows; ++y)
            std::memcpy(row(y), row(y - dy), bytes);
    cairo_surface_mark_dirty_rectangle(surface, left, top, right - left, bottom - top);
}

void DrawTarget::drawBitmap(const Bitmap& bitmap, const RectF& rect, float opacity,
                            BitmapInterpolationMode mode) {
    cairo_t* cr = context_.get();
    double width = static_cast<double>(rect.right) - rect.left;
    double height = static_cast<double>(rect.bottom) - rect.top;
    // The bitmap's size is a divisor below, and an empty rectangle would give a scale of zero,
    // which Cairo treats as an error.
    if (cr == nullptr || bitmap.width() <= 0 || bitmap.height() <= 0 || width == 0.0 || height == 0.0)
        return;
    cairo_save(cr);
    cairo_new_path(cr);
    addRectangle(cr, rect);
    // The clip must come before the paint: the padded source has no end, so painting it would
    // otherwise cover the whole target.
    cairo_clip(cr);
    cairo_translate(cr, rect.left, rect.top);
    // From here on one unit is one bitmap pixel: a bitmap 100 wide on a rectangle 50 wide gets a
    // scale of 0.5.
    cairo_scale(cr, width / bitmap.width(), height / bitmap.height());
    cairo_set_source_surface(cr, bitmap.surface(), 0, 0);
    // Filter and extend mode are set on the context's own source pattern, which the restore below
    // discards.
    cairo_pattern_t* source = cairo_get_source(cr);
    cairo_pattern_set_filter(source, mode == BitmapInterpolationMode::Linear ? CAIRO_FILTER_BILINEAR
                                                                             : CAIRO_FILTER_NEAREST);
    // The edge pixels continue outwards instead of fading into transparency.
    cairo_pattern_set_extend(source, CAIRO_EXTEND_PAD);
    cairo_paint_with_alpha(cr, opacity);
    cairo_restore(cr);
}

void DrawTarget::drawTextLayout(Point2F origin, const TextLayout& layout, const Brush& brush) {
    cairo_t* cr = context_.get();
    if (cr == nullptr)
        return;
    Point2F offset = layout.getLayoutOffset();
    cairo_new_path(cr);
    // Pango draws a layout with its top left corner at the current point, so the position is given
    // by a move.
    cairo_move_to(cr, static_cast<double>(origin.x) + offset.x, static_cast<double>(origin.y) + offset.y);
    cairo_set_source(cr, brush.pattern());
    pango_cairo_show_layout(cr, layout.get());
}

namespace {

// Reads points[0] without a check, so the count must be at least 1; both callers turn away 0
// first.
void addPolygon(cairo_t* cr, const Point2F* points, std::size_t count, Point2F offset) {
    cairo_new_path(cr);
    cairo_move_to(cr, static_cast<double>(points[0].x) + offset.x,
                  static_cast<double>(points[0].y) + offset.y);
    for (std::size_t i = 1; i < count; ++i)
        cairo_line_to(cr, static_cast<double>(points[i].x) + offset.x,
                      static_cast<double>(points[i].y) + offset.y);
    cairo_close_path(cr);
}

} // namespace

void DrawTarget::drawPolygon(const Point2F* points, std::size_t count, const Brush& brush, float strokeWidth,
                             const StrokeStyle* strokeStyle, Point2F offset) {
    cairo_t* cr = context_.get();
    if (cr == nullptr || count == 0)
        return;
    addPolygon(cr, points, count, offset);
    strokePath(cr, brush, strokeWidth, strokeStyle);
}

void DrawTarget::fillPolygon(const Point2F* points, std::size_t count, const Brush& brush, Point2F offset) {
    cairo_t* cr = context_.get();
    if (cr == nullptr || count == 0)
        return;
    addPolygon(cr, points, count, offset);
    // The fill rule stays in the context between calls, so it is set here in case a geometry drawn
    // before left the winding rule.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_set_source(cr, brush.pattern());
    cairo_fill(cr);
}

void DrawTarget::drawGeometry(const PathGeometry& geometry, const Brush& brush, float strokeWidth,
                              const StrokeStyle* strokeStyle, Point2F offset) {
    cairo_t* cr = context_.get();
    if (cr == nullptr)
        return;
    cairo_new_path(cr);
    geometry.addTo(cr, offset.x, offset.y);
    strokePath(cr, brush, strokeWidth, strokeStyle);
}

void DrawTarget::fillGeometry(const PathGeometry& geometry, const Brush& brush, Point2F offset) {
    cairo_t* cr = context_.get();
    if (cr == nullptr)
        return;
    cairo_new_path(cr);
    // This also sets the fill rule from the geometry's own fill mode.
    geometry.addTo(cr, offset.x, offset.y);
    cairo_set_source(cr, brush.pattern());
    cairo_fill(cr);
}

// Gives the device pixels that drawing the geometry may touch, without drawing. It needs an open
// section, as the transformation and the line style are read from the context; without one the
// result is empty. A stroke width of 0 measures the fill alone.
PixelRect DrawTarget::geometryBounds(const PathGeometry& geometry, float strokeWidth,
                                     const StrokeStyle* strokeStyle, Point2F offset) {
    cairo_t* cr = context_.get();
    if (cr == nullptr)
        return {};
    cairo_new_path(cr);
    geometry.addTo(cr, offset.x, offset.y);
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    cairo_path_extents(cr, &x1, &y1, &x2, &y2);
    // The path has served its purpose; left in place, it would join the next path begun without a
    // reset.
    cairo_new_path(cr);
    if (strokeWidth > 0.0f) {
        if (strokeStyle != nullptr)
            strokeStyle->apply(cr, strokeWidth);
        else
            StrokeStyle::applyDefault(cr, strokeWidth);
        // How far a stroke reaches past its path: half the width, further at square caps and miters.
        double reach = 0.5 * strokeWidth;
        if (cairo_get_line_cap(cr) == CAIRO_LINE_CAP_SQUARE)
            reach *= std::numbers::sqrt2;
        if (cairo_get_line_join(cr) == CAIRO_LINE_JOIN_MITER)
            reach *= std::max(cairo_get_miter_limit(cr), std::numbers::sqrt2);
        x1 -= reach;
        y1 -= reach;
        x2 += reach;
        y2 += reach;
    }
    // Four corners are mapped rather than two, because under a rotation any of them can become the
    // outermost.
    double xs[4] = {x1, x2, x1, x2}, ys[4] = {y1, y1, y2, y2};
    double left = HUGE_VAL, top = HUGE_VAL, right = -HUGE_VAL, bottom = -HUGE_VAL;
    for (int i = 0; i < 4; ++i) {
        cairo_user_to_device(cr, &xs[i], &ys[i]);
        left = std::min(left, xs[i]);
        top = std::min(top, ys[i]);
        right = std::max(right, xs[i]);
        bottom = std::max(bottom, ys[i]);
    }
    // Antialiasing touches the pixels an edge passes through; one more pixel of slack around them.
    const auto whole = [](double value) {
        // Converting a double outside the int32_t range is undefined, and the limit of 2 to the
        // power 30 also leaves room for the extra pixel added below.
        return static_cast<int32_t>(std::clamp(value, -double(1 << 30), double(1 << 30)));
    };
    // A left edge at 10.3 gives 9 and a right edge at 20.2 gives 22, which is exclusive.
    return {whole(std::floor(left)) - 1, whole(std::floor(top)) - 1, whole(std::ceil(right)) + 1,
            whole(std::ceil(bottom)) + 1};
}

// A failure does not show as a null pointer; the caller has to check the bitmap's status.
std::unique_ptr<Bitmap> DrawTarget::createBitmap(int32_t width, int32_t height) const {
    return std::make_unique<Bitmap>(width, height);
}

// ---- RenderTarget

RenderTarget::~RenderTarget() = default;

// Makes this target its own root, covering the whole surface. An existing DrawTarget is resized in
// place, so pointers that attached targets copied from here stay valid, while its pixels are lost.
void RenderTarget::createRoot(int32_t width, int32_t height) {
    if (ownedTarget_)
        ownedTarget_->resize(width, height);
    else
        ownedTarget_ = std::make_unique<DrawTarget>(width, height);
    target = ownedTarget_.get();
    root = this;
    areaX = 0;
    areaY = 0;
    areaWidth = width;
    areaHeight = height;
    originX = 0;
    originY = 0;
}

// Shares the window's surface and root through plain pointers, so both must outlive this target.
// The area stays empty until a DrawSection sets one.
void RenderTarget::attach(const RenderTarget& window) {
    target = window.target;
    root = window.root;
    areaX = areaY = areaWidth = areaHeight = 0;
    originX = originY = 0;
    drawDepth = 0;
}

void RenderTarget::beginDraw() {
    // Only the outermost section creates a context. A nested one draws into the same context and
    // so inherits its clip.
    if (root->drawDepth == 0)
        root->target->beginDraw();
    ++root->drawDepth;
}

void RenderTarget::endDraw() {
    // With sections nested two deep, the inner end lowers the count from 2 to 1 and returns; the
    // outer end reaches 0 and finishes the drawing.
    if (--root->drawDepth != 0)
        return;
    cairo_status_t status = root->target->endDraw();
    std::vector<DirtyRect>& dirty = root->dirtyRects_;
    // A failed frame is not presented, and its rectangles are dropped so that they do not leak
    // into the next one.
    if (status != CAIRO_STATUS_SUCCESS) {
        dirty.clear();
        throw cairoFailure("target->EndDraw", "Media::RenderTarget::endDraw", status);
    }
    if (!root->presenter) {
        dirty.clear();
        return;
    }
    // Drawing without a marked area could have changed anything, so the whole surface is
    // presented.
    if (dirty.empty())
        dirty.push_back({0, 0, root->target->width(), root->target->height()});
    // Cleared also when presenting throws, so the next draw starts afresh.
    struct Clear {
        std::vector<DirtyRect>& rects;
        ~Clear() { rects.clear(); }
    } clear{dirty};
    root->presenter(dirty);
}

// Coordinates are absolute. A rectangle that is empty after clipping, or that lies within one
// already listed, is skipped. Others are added without merging, so entries may overlap.
void RenderTarget::markDirty(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, target->width());
    bottom = std::min(bottom, target->height());
    if (left >= right || top >= bottom)
        return;
    for (const DirtyRect& rect : dirtyRects_)
        if (rect.left <= left && rect.top <= top && rect.right >= right && rect.bottom >= bottom)
            return;
    dirtyRects_.push_back({left, top, right, bottom});
}

void RenderTarget::drawRectangle(int32_t left, int32_t top, int32_t right, int32_t bottom, const Brush& brush,
                                 int32_t width, const StrokeStyle* strokeStyle) {
    // Moves the outline to pixel centres, with right and bottom exclusive. From 10 to 20 it runs
    // from 10.5 to 19.5, so a line of width 1 covers pixels 10 to 19 sharply.
    RectF rect{static_cast<float>(left + originX) + 0.5f, static_cast<float>(top + originY) + 0.5f,
               static_cast<float>(right + originX) - 0.5f, static_cast<float>(bottom + originY) - 0.5f};
    target->drawRectangle(rect, brush, static_cast<float>(width), strokeStyle);
}

void RenderTarget::drawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const Brush& brush, int32_t width,
                            const StrokeStyle* strokeStyle) {
    // Half a pixel puts the line on pixel centres; on a whole coordinate, a line of width 1 would
    // spread over two rows at half strength.
    Point2F from{static_cast<float>(x1 + originX) + 0.5f, static_cast<float>(y1 + originY) + 0.5f};
    Point2F to{static_cast<float>(x2 + originX) + 0.5f, static_cast<float>(y2 + originY) + 0.5f};
    target->drawLine(from, to, brush, static_cast<float>(width), strokeStyle);
}

void RenderTarget::drawBitmap(const Bitmap& bitmap, int32_t left, int32_t top, int32_t right, int32_t bottom,
                              float opacity, BitmapInterpolationMode mode) {
    RectF rect{static_cast<float>(left + originX), static_cast<float>(top + originY),
               static_cast<float>(right + originX), static_cast<float>(bottom + originY)};
    target->drawBitmap(bitmap, rect, opacity, mode);
}

void RenderTarget::fillGradientRectangle(int32_t left, int32_t top, int32_t right, int32_t bottom,
                                         LinearGradientBrush& brush) {
    int32_t y = (top + bottom) / 2;
    // The brush is changed and keeps these points afterwards. They include the origin, because the
    // pattern is laid out in the target's coordinates. Equal y values make the colour vary from
    // left to right only.
    brush.setPoints({static_cast<float>(left + originX), static_cast<float>(y + originY)},
                    {static_cast<float>(right + originX), static_cast<float>(y + originY)});
    fillRectangle(left, top, right, bottom, brush);
}

void RenderTarget::fillRectangle(int32_t left, int32_t top, int32_t right, int32_t bottom,
                                 const Brush& brush) {
    RectF rect{static_cast<float>(left + originX), static_cast<float>(top + originY),
               static_cast<float>(right + originX), static_cast<float>(bottom + originY)};
    target->fillRectangle(rect, brush);
}

// The area is stored in absolute coordinates, so the origin is not added.
void RenderTarget::fillArea(const Brush& brush) {
    RectF rect{static_cast<float>(areaX), static_cast<float>(areaY), static_cast<float>(areaX + areaWidth),
               static_cast<float>(areaY + areaHeight)};
    target->fillRectangle(rect, brush);
}

void RenderTarget::moveRows(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t dy) {
    // DrawTarget::moveRows ignores the clip, so the rectangle is limited to the area here;
    // otherwise pixels outside it would move too.
    target->moveRows({std::max(left + originX, areaX), std::max(top + originY, areaY),
                      std::min(right + originX, areaX + areaWidth),
                      std::min(bottom + originY, areaY + areaHeight)},
                     dy);
}

void RenderTarget::drawPath(const Point2F* points, int32_t count, const Brush& brush, float strokeWidth,
                            const StrokeStyle* strokeStyle) {
    if (count > 0)
        target->drawPolygon(points, static_cast<std::size_t>(count), brush, strokeWidth, strokeStyle,
                            {static_cast<float>(originX), static_cast<float>(originY)});
}

// Reads exactly three points, so the array must hold a triangle.
void RenderTarget::fillPath(const Point2F* points, const Brush& brush) {
    target->fillPolygon(points, 3, brush, {static_cast<float>(originX), static_cast<float>(originY)});
}

void RenderTarget::drawIcon(const VectorIcon& icon, int32_t x, int32_t y, float scaleX, float scaleY,
                            const Brush& brush) {
    const auto fx = static_cast<float>(x), fy = static_cast<float>(y);
    // Scales icon coordinates and then moves them to the icon's place: with a scale of 2 and x 10,
    // an icon coordinate of 3 becomes 16.
    auto map = [&](float px, float py) { return Point2F{scaleX * px + fx, scaleY * py + fy}; };
    if (icon.triangle != nullptr) {
        const Point2F* t = icon.triangle;
        const Point2F mapped[3] = {map(t[0].x, t[0].y), map(t[1].x, t[1].y), map(t[2].x, t[2].y)};
        // fillPath adds the origin itself, so the triangle is passed without it. Rectangles and
        // lines go straight to the target and have it added below.
        fillPath(mapped, brush);
    }
    const auto ox = static_cast<float>(originX), oy = static_cast<float>(originY);
    for (const RectF& rect : icon.rectangles) {
        Point2F topLeft = map(rect.left, rect.top), bottomRight = map(rect.right, rect.bottom);
        target->fillRectangle({topLeft.x + ox, topLeft.y + oy, bottomRight.x + ox, bottomRight.y + oy},
                              brush);
    }
    if (icon.lines.empty())
        return;
    // The service is needed for the round line ends only, so an icon without lines can be drawn
    // before the service exists.
    Resource::ResourceService* resources = Resource::ResourceService::Get();
    if (resources == nullptr)
        throw System::Exception::fromMessage("Media::RenderTarget::drawIcon", "ResourceService not created.");
    const StrokeStyle* roundCap = resources->strokeStyles.roundCap();
    for (const IconLine& line : icon.lines) {
        Point2F from = map(line.x1, line.y1), to = map(line.x2, line.y2);
        target->drawLine({from.x + ox, from.y + oy}, {to.x + ox, to.y + oy}, brush, scaleY * line.width,
                         roundCap);
    }
}

void RenderTarget::drawText(std::string_view text, const TextFormat& format, int32_t x, int32_t y,
                            int32_t width, int32_t height, const Brush& brush) {
    if (direct2DService() == nullptr)
        throw System::Exception::fromMessage("Media::RenderTarget::drawText", "Direct2DService not created.");
    // A layout is built anew for each call. Text that is drawn repeatedly can keep its layout and
    // use drawTextLayout instead.
    std::unique_ptr<TextLayout> layout = direct2DService()->createTextLayout(
        text, format, static_cast<float>(width), static_cast<float>(height));
    drawTextLayout(x, y, width, height, *layout, brush);
}

void RenderTarget::drawTextLayout(int32_t x, int32_t y, int32_t width, int32_t height, const TextLayout& layout,
                                  const Brush& brush) {
    RectF box{static_cast<float>(x + originX), static_cast<float>(y + originY),
              static_cast<float>(x + originX + width), static_cast<float>(y + originY + height)};
    // Text that does not fit is cut off at the box. The overload without a size draws it without
    // this clip.
    target->pushAxisAlignedClip(box);
    target->drawTextLayout({box.left, box.top}, layout, brush);
    target->popAxisAlignedClip();
}

void RenderTarget::drawTextLayout(int32_t x, int32_t y, const TextLayout& layout, const Brush& brush) {
    target->drawTextLayout({static_cast<float>(x + originX), static_cast<float>(y + originY)}, layout, brush);
}

// ---- DrawSection

RenderTarget::DrawSection::DrawSection(RenderTarget& target, int32_t left, int32_t top, int32_t right,
                                       int32_t bottom, bool absolute)
    : root_(target.root), target_(&target), savedX_(target.areaX), savedY_(target.areaY),
      savedWidth_(target.areaWidth), savedHeight_(target.areaHeight), savedOriginX_(target.originX),
      savedOriginY_(target.originY), uncaught_(std::uncaught_exceptions()) {
    // The old area and origin were saved in the initialisers above, before anything here changes
    // them.
    target.beginDraw();
    int32_t width = right - left;
    int32_t height = bottom - top;
    // Absolute coordinates count from the surface, relative ones from the current area. Inside an
    // area at (100, 50), the relative section (10, 20, 60, 40) covers 50 x 20 pixels at (110, 70).
    // Either way the origin moves to the new area's corner.
    if (absolute) {
        target.areaX = left;
        target.areaY = top;
        target.areaWidth = width;
        target.areaHeight = height;
        target.originX = left;
        target.originY = top;
        root_->markDirty(left, top, right, bottom);
        // Already clipped to exactly this area by whoever set it.
        if (left == savedX_ && top == savedY_ && width == savedWidth_ && height == savedHeight_)
            return;
    } else {
        target.areaX = savedX_ + left;
        target.areaY = savedY_ + top;
        target.areaWidth = width;
        target.areaHeight = height;
        target.originX = target.areaX;
        target.originY = target.areaY;
        root_->markDirty(target.areaX, target.areaY, target.areaX + width, target.areaY + height);
    }
    // This intersects with the clips of enclosing sections, so a child area that sticks out of its
    // parent is cut at the parent's edge.
    root_->target->pushAxisAlignedClip({static_cast<float>(target.areaX), static_cast<float>(target.areaY),
                                        static_cast<float>(target.areaX + width),
                                        static_cast<float>(target.areaY + height)});
    // Tells the destructor to pop. The early return above leaves it false, which keeps pushes and
    // pops paired.
    clipped_ = true;
}

// Undoes the constructor in reverse. The clip goes first, because ending the outermost section
// discards the context it belongs to. The destructor may throw so that a drawing or presenting
// error reaches the caller.
RenderTarget::DrawSection::~DrawSection() noexcept(false) {
    if (clipped_)
        root_->target->popAxisAlignedClip();
    target_->areaX = savedX_;
    target_->areaY = savedY_;
    target_->areaWidth = savedWidth_;
    target_->areaHeight = savedHeight_;
    target_->originX = savedOriginX_;
    target_->originY = savedOriginY_;
    // Comparing with the count from construction, rather than with zero, lets a section made while
    // another exception is being handled by unwinding still report its own errors.
    if (std::uncaught_exceptions() > uncaught_) {
        // Unwinding already: a second exception would end the program. The failure is in the log, where
        // making it wrote it.
        try {
            target_->endDraw();
        } catch (const std::exception&) {
        }
        return;
    }
    target_->endDraw();
}

// ---- WindowTemporaryImage

void WindowTemporaryImage::pushImage(RenderTarget& render, const PixelPoint& position, int32_t x,
                                     int32_t width, int32_t height) {
    constexpr const char* kPlace = "Media::WindowTemporaryImage::pushImage";
    // Both pointers are kept for popImage, so the position and the render target must stay alive
    // until then. popImage reads the position again and draws wherever it points at that time.
    this->position = &position;
    this->render = &render;
    // The bitmap is reused while the size stays the same, which avoids an allocation per push.
    if (!image || width != this->width || height != this->height) {
        // Releasing first avoids holding two bitmaps at once, and if making the new one fails, the
        // empty image makes popImage do nothing.
        image.reset();
        std::unique_ptr<Bitmap> bitmap = render.target->createBitmap(width, height);
        if (cairo_status_t status = bitmap->status(); status != CAIRO_STATUS_SUCCESS)
            throw cairoFailure("render->target->CreateBitmap", kPlace, status);
        image.reset(std::move(bitmap));
    }
    this->x = x;
    top = 0;
    this->width = width;
    this->height = height;
    // Copies the window's pixels under the image, in absolute coordinates, before something is
    // drawn over them.
    cairo_status_t status = image.get()->copyFromRenderTarget(
        0, 0, *render.target, position.x + x, position.y, position.x + x + width, position.y + height);
    if (status != CAIRO_STATUS_SUCCESS)
        throw cairoFailure("image->CopyFromRenderTarget", kPlace, status);
}

// Draws the saved pixels back. The image is kept, so it can be restored again or reused by the
// next push.
void WindowTemporaryImage::popImage() {
    if (!image || render == nullptr)
        return;
    RectF rect{static_cast<float>(position->x + x), static_cast<float>(position->y + top),
               static_cast<float>(position->x + x + width), static_cast<float>(position->y + top + height)};
    // Inside an open section this merely nests. On its own it becomes the outermost section and
    // triggers presenting.
    render->beginDraw();
    render->root->target->drawBitmap(*image.get(), rect, 1.0f, BitmapInterpolationMode::NearestNeighbor);
    render->endDraw();
}

// ---- RenderTargetDirect3D

namespace {

// Cairo's ARGB32 pixels are B, G, R, A bytes on a little-endian machine. They go up unconverted into an
// R8G8B8A8 texture (a plain copy for the driver, where a BGRA upload is converted texel by texel), and
// the texture swaps red and blue back when it is read.
constexpr uint32_t kLayerFormat = 28;
constexpr GLint kLayerSwizzle[4] = {GL_BLUE, GL_GREEN, GL_RED, GL_ALPHA};
// 64 MiB, or 16,777,216 pixels of 4 bytes: a layer of 4096 x 4096 is still kept by trim, a larger
// one is freed.
constexpr std::size_t kKeptLayerBytes = std::size_t(64) << 20;
// Positions in the service's blend state list; releaseLayer takes the first to draw over the
// buffer and the second to replace its pixels.
constexpr std::size_t kOverBlendState = 0;
constexpr std::size_t kCopyBlendState = 4;

Resource::ResourceService& requireResources(const char* place) {
    Resource::ResourceService* resources = Resource::ResourceService::Get();
    if (resources == nullptr)
        throw System::Exception::fromMessage(place, "ResourceService not created.");
    return *resources;
}

} // namespace

// The result refers to this buffer through a pointer, so the buffer has to outlive it.
RenderTargetDirect3D ResourceBuffer::getSurface() {
    return RenderTargetDirect3D(*this);
}

RenderTargetDirect3D::RenderTargetDirect3D(ResourceBuffer& buffer) : buffer_(&buffer) {
    constexpr const char* kPlace = "Media::ResourceBuffer::getSurface";
    if (buffer.texture() == 0)
        throw System::Exception::fromMessage(kPlace, "the buffer has no texture.");
    // The layer is composited as a render target: a buffer that cannot be one fails here, before
    // anything is drawn.
    buffer.renderTargetView();
    // Checked once here, because beginDraw uses the service's lock without testing the pointer.
    if (direct2DService() == nullptr)
        throw System::Exception::fromMessage(kPlace, "Direct2DService not created.");
}

RenderTargetDirect3D::~RenderTargetDirect3D() {
    // A section left open by its owner: drop the layer, keep the buffer's pixels.
    Resource::ResourceService* resources = Resource::ResourceService::Get();
    // A null buffer means that nothing is composited. The inked rectangle is still passed on, so
    // that the layer knows which pixels to clear before its next use.
    if (layer_ != nullptr && resources != nullptr)
        resources->gpuDrawContext().releaseLayer(nullptr, false, inked_);
}

// Records what a drawing call touched. The record decides how much is uploaded now and cleared
// later, so drawing that is missing from it would be lost or would show up in a later section.
void RenderTargetDirect3D::addInk(const PixelRect& rect) {
    const DrawTarget& layer = layer_->target();
    inked_.unite(rect.intersected({0, 0, layer.width(), layer.height()}));
}

void RenderTargetDirect3D::beginDraw() {
    constexpr const char* kPlace = "Media::RenderTargetDirect3D::beginDraw";
    if (layer_ != nullptr)
        throw System::Exception::fromMessage(kPlace, "drawing section already open.");
    Resource::ResourceService& resources = requireResources(kPlace);
    // Held until endDraw has composited the layer, not just for this function.
    std::unique_lock lock(direct2DService()->multithread);
    GpuDrawContext& context = resources.gpuDrawContext();
    GpuDrawLayer& layer = context.acquireLayer();
    try {
        layer.begin(static_cast<int32_t>(buffer_->getWidth()), static_cast<int32_t>(buffer_->getHeight()));
    } catch (...) {
        // The layer has already been taken from the stack, so it must go back or the depth would
        // stay one too high.
        context.releaseLayer(nullptr, false, {});
        throw;
    }
    // The members are set after the last step that can fail, so a failed begin leaves the object
    // closed.
    lock_ = std::move(lock);
    layer_ = &layer;
    inked_ = {};
    replace_ = false;
}

void RenderTargetDirect3D::endDraw() {
    if (layer_ == nullptr)
        return;
    // Lock and layer move into local variables first. The object therefore counts as closed even
    // when something below throws, and the lock is released on leaving, after the composite.
    std::unique_lock lock = std::move(lock_);
    GpuDrawLayer* layer = std::exchange(layer_, nullptr);
    GpuDrawContext& context = requireResources("Media::RenderTargetDirect3D::endDraw").gpuDrawContext();
    // Finished here and not left to releaseLayer, which does not look at the status.
    cairo_status_t status = layer->finish(inked_);
    if (status != CAIRO_STATUS_SUCCESS) {
        context.releaseLayer(nullptr, false, inked_);
        throw cairoFailure("d2dContext->EndDraw", "Media::RenderTargetDirect3D::endDraw", status);
    }
    context.releaseLayer(buffer_, replace_, inked_);
}

DrawTarget& RenderTargetDirect3D::target() {
    if (layer_ == nullptr)
        throw System::Exception::fromMessage("Media::RenderTargetDirect3D::target",
                                             "no drawing section open.");
    // The caller may draw anywhere through the returned reference without further notice, so the
    // whole layer counts as touched.
    addInk({0, 0, layer_->target().width(), layer_->target().height()});
    return layer_->target();
}

// Afterwards the layer alone determines the result, so it is copied over the buffer instead of
// blended. Otherwise clearing to a transparent colour would leave the buffer's old pixels visible.
void RenderTargetDirect3D::clear(const Color::RGBA& color) {
    if (layer_ == nullptr)
        return;
    layer_->target().clear(color);
    addInk({0, 0, layer_->target().width(), layer_->target().height()});
    replace_ = true;
}

void RenderTargetDirect3D::drawGeometry(const PathGeometry& geometry, const Brush* fillBrush, float dx,
                                        float dy, const Brush* strokeBrush, float strokeWidth,
                                        const StrokeStyle* strokeStyle) {
    if (layer_ == nullptr)
        return;
    DrawTarget& layer = layer_->target();
    const bool stroke = strokeBrush != nullptr && strokeWidth > 0.0f;
    if (!stroke && fillBrush == nullptr)
        return;
    // Bounds are taken before drawing, with the same offset and style, so that they match what is
    // drawn.
    addInk(layer.geometryBounds(geometry, stroke ? strokeWidth : 0.0f, strokeStyle, {dx, dy}));
    if (stroke)
        layer.drawGeometry(geometry, *strokeBrush, strokeWidth, strokeStyle, {dx, dy});
    if (fillBrush != nullptr)
        layer.fillGeometry(geometry, *fillBrush, {dx, dy});
}

namespace {

// A straight colour as Cairo composites a solid pattern: clamped, premultiplied in 16 bits, cut to 8.
uint32_t solidPixel(const Color::RGBA& color) {
    const auto channel = [](double value) {
        // Half intensity gives 0.5 x 65535 + 0.5 = 32768, shifted down to 128; full intensity
        // gives 255. The clamp keeps the value within 16 bits.
        return static_cast<uint32_t>(static_cast<uint16_t>(std::clamp(value, 0.0, 1.0) * 65535.0 + 0.5) >> 8);
    };
    const double alpha = std::clamp(static_cast<double>(color.a), 0.0, 1.0);
    const auto premultiplied = [&](float value) {
        return channel(std::clamp(double(value), 0.0, 1.0) * alpha);
    };
    // Packed as alpha, red, green, blue from the top byte down. Red 1 at alpha 0.5 becomes
    // 0x80800000.
    return channel(alpha) << 24 | premultiplied(color.r) << 16 | premultiplied(color.g) << 8 |
           premultiplied(color.b);
}

} // namespace

// Paints the brush's colour through the mask with its corner at (x, y), bypassing the Cairo
// context and so its clip. Only the part that lands on the layer is added to the ink.
void RenderTargetDirect3D::drawMask(pixman_image_t* mask, int32_t x, int32_t y,
                                    const SolidColorBrush& brush) {
    if (layer_ != nullptr)
        inked_.unite(layer_->composite(layer_->solid(solidPixel(brush.getColor())), mask, x, y));
}

// The image's own size and alpha decide what is covered. As with drawMask, a call outside a
// section is ignored.
void RenderTargetDirect3D::drawImage(pixman_image_t* image, int32_t x, int32_t y) {
    if (layer_ != nullptr)
        inked_.unite(layer_->composite(image, nullptr, x, y));
}

RenderTargetDirect3D::DrawSection::DrawSection(RenderTargetDirect3D& target)
    : target_(&target), uncaught_(std::uncaught_exceptions()) {
    // If this throws, the section was never constructed and its destructor does not run, so no
    // unmatched endDraw follows.
    target.beginDraw();
}

RenderTargetDirect3D::DrawSection::~DrawSection() noexcept(false) {
    // Same rule as in RenderTarget::DrawSection: an error from ending is passed on normally, but
    // swallowed while another exception is already unwinding this scope.
    if (std::uncaught_exceptions() > uncaught_) {
        try {
            target_->endDraw();
        } catch (const std::exception&) {
        }
        return;
    }
    target_->endDraw();
}

// ---- GpuDrawLayer

GpuDrawLayer::GpuDrawLayer() = default;
GpuDrawLayer::~GpuDrawLayer() = default;

// Prepares a fully transparent layer of the given size and opens it for drawing. Between uses,
// pixels outside dirty_ are zero, so usually just the part touched last time has to be cleared.
DrawTarget& GpuDrawLayer::begin(int32_t width, int32_t height) {
    constexpr const char* kPlace = "Media::RenderTargetDirect3D::beginDraw";
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (target_.surface() == nullptr || !image_ || target_.width() != width || target_.height() != height) {
        dirty_ = {0, 0, width, height};           // rows of another width: all of it
        target_.useSurface(CairoSurface(), 0, 0); // before the memory under it may move
        image_.reset();
        // The memory only grows here; shrinking is left to trim.
        if (pixels_.size() < count)
            pixels_.resize(count);
        int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
        CairoSurface surface(cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char*>(pixels_.data()), CAIRO_FORMAT_ARGB32, width, height, stride));
        cairo_status_t status = cairo_surface_status(surface.get());
        target_.useSurface(std::move(surface), width, height);
        if (status != CAIRO_STATUS_SUCCESS) {
            target_.useSurface(CairoSurface(), 0, 0);
            throw cairoFailure("cairo_image_surface_create_for_data", kPlace, status);
        }
        // Cairo and pixman share the same pixel memory, so both can draw into one layer without
        // copying. Each switch between them needs a flush before and a dirty mark after.
        image_.reset(pixman_image_create_bits(PIXMAN_a8r8g8b8, width, height, pixels_.data(), stride));
        if (!image_)
            throw std::bad_alloc();
    } else {
        // The clearing below writes the memory directly, so Cairo must have finished its own work
        // on it.
        cairo_surface_flush(target_.surface());
    }
    // The rest is still transparent from the last clear.
    const PixelRect clear = dirty_.intersected({0, 0, width, height});
    // Rows are exactly width pixels apart, as 4-byte pixels need no padding. A dirty span from 10
    // to 20 clears 40 bytes in each of its rows.
    for (int32_t y = clear.top; y < clear.bottom; ++y)
        std::memset(pixels_.data() + static_cast<std::size_t>(y) * width + clear.left, 0,
                    static_cast<std::size_t>(clear.right - clear.left) * sizeof(uint32_t));
    dirty_ = {};
    cairo_surface_mark_dirty(target_.surface());
    target_.beginDraw();
    return target_;
}

// Takes a premultiplied colour. The single pixel is shared, so the returned image shows this
// colour only until the next call.
pixman_image_t* GpuDrawLayer::solid(uint32_t color) {
    if (!solid_) {
        solid_.reset(pixman_image_create_bits(PIXMAN_a8r8g8b8, 1, 1, &solidPixel_, 4));
        if (!solid_)
            throw std::bad_alloc();
        // Repeated, it counts as a solid colour: the compositing takes its fast paths.
        pixman_image_set_repeat(solid_.get(), PIXMAN_REPEAT_NORMAL);
    }
    solidPixel_ = color;
    return solid_.get();
}

// Blends source over the layer, through the mask if there is one, and returns the part actually
// touched so that the caller can record it. The mask gives the size when present, otherwise the
// source does.
PixelRect GpuDrawLayer::composite(pixman_image_t* source, pixman_image_t* mask, int32_t x, int32_t y) {
    pixman_image_t* shape = mask != nullptr ? mask : source;
    const PixelRect rect =
        PixelRect{x, y, x + pixman_image_get_width(shape), y + pixman_image_get_height(shape)}.intersected(
            {0, 0, target_.width(), target_.height()});
    if (rect.empty() || !image_)
        return {};
    cairo_surface_flush(target_.surface());
    const int32_t width = rect.right - rect.left, height = rect.bottom - rect.top;
    // Clipping at the left or top skips the same amount of the shape: a mask 20 wide at x -5
    // covers columns 0 to 15 and is read from its column 5. With a mask the source is read from
    // its own corner, which suits a solid colour.
    if (mask != nullptr)
        pixman_image_composite32(PIXMAN_OP_OVER, source, mask, image_.get(), 0, 0, rect.left - x,
                                 rect.top - y, rect.left, rect.top, width, height);
    else
        pixman_image_composite32(PIXMAN_OP_OVER, source, nullptr, image_.get(), rect.left - x, rect.top - y,
                                 0, 0, rect.left, rect.top, width, height);
    cairo_surface_mark_dirty_rectangle(target_.surface(), rect.left, rect.top, width, height);
    return rect;
}

// Remembers the touched pixels for the next begin. A second call with the same rectangle changes
// nothing and returns success.
cairo_status_t GpuDrawLayer::finish(const PixelRect& inked) {
    dirty_.unite(inked);
    return target_.endDraw();
}

ResourceBuffer& GpuDrawLayer::upload(const PixelRect& rect) {
    constexpr const char* kPlace = "Media::RenderTargetDirect3D::endDraw";
    Direct3DService* device = Direct3DService::Get();
    if (device == nullptr)
        throw System::Exception::fromMessage(kPlace, "Direct3DService not created.");
    const auto width = static_cast<uint32_t>(target_.width());
    const auto height = static_cast<uint32_t>(target_.height());
    // Each GL context uploads into a texture of its own: no thread waits for another's composite, and
    // no fence is made per section.
    std::shared_ptr<void>& slot = device->contextScratch(this);
    auto* kept = static_cast<ResourceBuffer*>(slot.get());
    // The texture grows in each direction and does not shrink: with 800 x 600 kept and 600 x 900
    // needed, it becomes 800 x 900. This avoids making a new one whenever sizes alternate.
    if (kept == nullptr || kept->getWidth() < width || kept->getHeight() < height) {
        uint32_t w = kept != nullptr ? std::max(width, kept->getWidth()) : width;
        uint32_t h = kept != nullptr ? std::max(height, kept->getHeight()) : height;
        // Gives up the old texture before making the larger one, so the two need not exist
        // together.
        slot.reset();
        auto made = std::make_shared<ResourceBuffer>(w, h, kLayerFormat);
        glTextureParameteriv(made->texture(), GL_TEXTURE_SWIZZLE_RGBA, kLayerSwizzle);
        kept = made.get();
        slot = std::move(made);
    }
    // Index of the rectangle's first pixel. The upload then steps by the layer's full row of width
    // x 4 bytes, and the rectangle keeps its position in the texture.
    const std::size_t first =
        static_cast<std::size_t>(rect.top) * width + static_cast<std::size_t>(rect.left);
    if (uint32_t error =
            uploadPixels(kept->texture(), *findGpuFormat(kLayerFormat), static_cast<uint32_t>(rect.left),
                         static_cast<uint32_t>(rect.top), static_cast<uint32_t>(rect.right - rect.left),
                         static_cast<uint32_t>(rect.bottom - rect.top), pixels_.data() + first, width * 4))
        throw System::Exception::fromLibraryError("glTextureSubImage2D", kPlace, error, "GL error");
    return *kept;
}

void GpuDrawLayer::trim() {
    if (pixels_.size() * sizeof(uint32_t) <= kKeptLayerBytes)
        return;
    // The surface and the image point into the pixel memory, so they go before it does.
    target_.useSurface(CairoSurface(), 0, 0);
    image_.reset();
    // Swapping with an empty vector returns the memory; clearing it would keep the capacity.
    std::vector<uint32_t>().swap(pixels_);
    dirty_ = {};
    // Drops the upload texture belonging to the current GL context.
    if (Direct3DService* device = Direct3DService::Get())
        device->contextScratch(this).reset();
}

// ---- GpuDrawContext

GpuDrawContext::GpuDrawContext() : composite_(std::make_unique<PixelShader>()) {
    // Loaded once here and reused for each composite, so a missing shader shows at construction
    // and not in the middle of drawing.
    const ShaderCode* code = findBuiltInShader("copyTexel");
    if (code == nullptr)
        throw System::Exception::fromMessage("Media::GpuDrawContext::GpuDrawContext",
                                             "Built-in shader missing", "copyTexel");
    composite_->loadFromMemory(*code);
}

GpuDrawContext::~GpuDrawContext() = default;

// Layers form a stack, with depth_ as the index of the next free one, so a section opened inside
// another gets its own pixels. Layers remain after release for reuse, and holding them by pointer
// keeps references valid when the vector grows.
GpuDrawLayer& GpuDrawContext::acquireLayer() {
    if (static_cast<std::size_t>(depth_) == layers_.size())
        layers_.push_back(std::make_unique<GpuDrawLayer>());
    return *layers_[static_cast<std::size_t>(depth_++)];
}

// Gives back the innermost layer, so sections must end in the reverse order of their start. A null
// buffer discards the drawing.
void GpuDrawContext::releaseLayer(ResourceBuffer* buffer, bool replace, const PixelRect& inked) {
    GpuDrawLayer& layer = *layers_[static_cast<std::size_t>(--depth_)];
    // Has no further effect when endDraw finished the layer already, but closes it on the paths
    // that come here directly.
    layer.finish(inked);
    const PixelRect whole{0, 0, layer.target().width(), layer.target().height()};
    // A replacing layer needs its full size, because its transparent pixels must overwrite the
    // buffer too.
    const PixelRect rect = replace ? whole : inked.intersected(whole);
    // Nothing drawn over the buffer leaves it as it is.
    if (buffer == nullptr || rect.empty()) {
        layer.trim();
        return;
    }
    try {
        ResourceBuffer& uploaded = layer.upload(rect);
        Shader::BlendStateList* blends = Resource::ResourceService::Get()->blendStates.get();
        // Copying makes the layer's pixels the new content; the other state blends them over what
        // the buffer holds.
        BlendState* blend = (*blends)[replace ? kCopyBlendState : kOverBlendState].createResource();
        // The upload texture holds older layers outside the rectangle: the quad covers only the
        // rectangle, whose texels it copies or draws over the buffer.
        Direct3DService& device = *buffer->service();
        setResourceTarget(device, *buffer);
        device.setViewport(static_cast<uint32_t>(rect.left), static_cast<uint32_t>(rect.top),
                           static_cast<uint32_t>(rect.right - rect.left),
                           static_cast<uint32_t>(rect.bottom - rect.top));
        device.setShaderResource(ShaderStage::Pixel, 0, uploaded.shaderResourceView());
        composite_->draw(blend);
        // The viewport was narrowed to the rectangle, so it is set back to the full buffer for
        // drawing that follows.
        device.setViewport(0, 0, buffer->getWidth(), buffer->getHeight());
        buffer->noteWrite();
    } catch (...) {
        // Frees an oversized layer on failure as well, since the layer has already left the stack
        // in use.
        layer.trim();
        throw;
    }
    layer.trim();
}

} // namespace Media
