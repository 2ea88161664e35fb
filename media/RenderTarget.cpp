/*
 * Draws rectangles, lines, bitmaps and text with cairo into an in-memory ARGB32 image, and lets
 * nested windows share one such image. DrawTarget owns the surface and opens a cairo context per
 * frame; its drawing calls do nothing outside beginDraw and endDraw. RenderTarget adds integer
 * coordinates relative to an origin and forwards to the DrawTarget of its root, whose depth
 * counter makes nested frames share one context. DrawSection is the scoped form: it opens a frame,
 * moves the area and origin, clips, and undoes this in its destructor. Cairo errors stay latched
 * in the context during drawing and surface as an exception when the outermost frame ends.
 */
#include "media/RenderTarget.h"

#include "core/Exception.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>

namespace Media {

// Builds the exception but does not throw it, so callers write throw cairoFailure(...) and the
// compiler sees where control leaves.
std::runtime_error cairoFailure(const char* call, const char* place, cairo_status_t status) {
    return System::Exception::fromLibraryError(call, place, static_cast<uint32_t>(status),
                                               cairo_status_to_string(status));
}

namespace {

// Any mode other than Wrap and Mirror falls back to padding, where the end colours continue
// outwards.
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

// Cairo takes a width and height, not a far corner. The subtraction is done in double so that
// large float coordinates lose no further precision: left 10 and right 30 give a width of 20.
void addRectangle(cairo_t* context, const RectF& rect) {
    cairo_rectangle(context, rect.left, rect.top, static_cast<double>(rect.right) - rect.left,
                    static_cast<double>(rect.bottom) - rect.top);
}

} // namespace

// ---- Brushes

SolidColorBrush::SolidColorBrush(const Color::RGBA& color) {
    setColor(color);
}

// The colour of a cairo solid pattern can't be changed, so a new pattern replaces the old one. A
// context that already has the old pattern as its source holds its own reference and keeps the old
// colour until the source is set again.
void SolidColorBrush::setColor(const Color::RGBA& color) {
    color_ = color;
    pattern_.reset(cairo_pattern_create_rgba(color.r, color.g, color.b, color.a));
}

// The stops are kept for the life of the brush because setPoints has to add them again to each
// pattern it makes.
LinearGradientBrush::LinearGradientBrush(std::vector<GradientStop> stops, ExtendMode extendMode)
    : stops_(std::move(stops)), extendMode_(extendMode) {
    setPoints(start_, end_);
}

// Cairo fixes a linear pattern's points when it makes it, so moving them means a new pattern.
void LinearGradientBrush::setPoints(Point2F start, Point2F end) {
    start_ = start;
    end_ = end;
    pattern_.reset(cairo_pattern_create_linear(start.x, start.y, end.x, end.y));
    for (const GradientStop& stop : stops_)
        cairo_pattern_add_color_stop_rgba(pattern_.get(), stop.position, stop.color.r, stop.color.g,
                                          stop.color.b, stop.color.a);
    cairo_pattern_set_extend(pattern_.get(), toCairoExtend(extendMode_));
}

// ---- Bitmap

Bitmap::Bitmap(int32_t width, int32_t height)
    : surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)), width_(width),
      height_(height) {}

// Expects at least height_ rows of four bytes per pixel, already in cairo's ARGB32 layout, since
// nothing is converted. The rows are copied one at a time because pitch, the source's row
// distance, may differ from the stride cairo chose.
cairo_status_t Bitmap::copyFromMemory(const void* data, int32_t pitch) {
    if (cairo_status_t status = this->status(); status != CAIRO_STATUS_SUCCESS)
        return status;
    // Pending cairo drawing must reach the pixels before they are written directly, and mark_dirty
    // afterwards tells cairo to drop anything it cached about them.
    cairo_surface_flush(surface_.get());
    unsigned char* pixels = cairo_image_surface_get_data(surface_.get());
    int stride = cairo_image_surface_get_stride(surface_.get());
    auto rowBytes = static_cast<std::size_t>(width_) * 4;
    const auto* source = static_cast<const unsigned char*>(data);
    for (int32_t y = 0; y < height_; ++y)
        std::memcpy(pixels + static_cast<std::ptrdiff_t>(y) * stride,
                    source + static_cast<std::ptrdiff_t>(y) * pitch, rowBytes);
    cairo_surface_mark_dirty(surface_.get());
    return CAIRO_STATUS_SUCCESS;
}

// Copies the source area from (left, top) to (right, bottom) so that its corner lands on (x, y)
// here. The offset is x - left: with x 0 and left 15, the source shifts by -15 and its column 15
// becomes column 0.
cairo_status_t Bitmap::copyFromRenderTarget(int32_t x, int32_t y, const DrawTarget& source, int32_t left,
                                            int32_t top, int32_t right, int32_t bottom) {
    CairoContext context(cairo_create(surface_.get()));
    cairo_t* cr = context.get();
    cairo_surface_flush(source.surface());
    // SOURCE replaces the old pixels, alpha included. The default operator would blend translucent
    // source pixels with what a reused bitmap still holds.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, source.surface(), static_cast<double>(x) - left,
                             static_cast<double>(y) - top);
    cairo_rectangle(cr, x, y, static_cast<double>(right) - left, static_cast<double>(bottom) - top);
    cairo_fill(cr);
    return cairo_status(cr);
}

// ---- DrawTarget

DrawTarget::DrawTarget(int32_t width, int32_t height) {
    resize(width, height);
}

// Replaces the surface, so the old contents are lost. Call it between frames: an open context
// stays bound to the surface it was created on.
void DrawTarget::resize(int32_t width, int32_t height) {
    surface_.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    width_ = width;
    height_ = height;
}

// Each frame starts with a fresh context, so no clip, line style or error carries over from the
// previous one.
void DrawTarget::beginDraw() {
    context_.reset(cairo_create(surface_.get()));
}

// Ending a frame that was not begun counts as success. The status is read before the reset because
// the latched error lives in the context and goes away with it.
cairo_status_t DrawTarget::endDraw() {
    if (!context_)
        return CAIRO_STATUS_SUCCESS;
    cairo_status_t status = cairo_status(context_.get());
    context_.reset();
    cairo_surface_flush(surface_.get());
    return status;
}

// Narrows the current clip to its overlap with rect. The cairo_save here is matched by the restore
// in popAxisAlignedClip, so pushes and pops must pair up and nest; an extra pop puts the context
// into an error state that endDraw reports.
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
    // Put back so that shapes drawn inside the clip keep their usual smoothing.
    cairo_set_antialias(cr, antialias);
}

// Restores the whole cairo state saved by the push, so a source or line style set in between is
// undone along with the clip.
void DrawTarget::popAxisAlignedClip() {
    if (context_)
        cairo_restore(context_.get());
}

// Overwrites alpha too instead of blending, but only inside the current clip. Save and restore
// keep the SOURCE operator from leaking into later drawing.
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

// Stretches the bitmap over rect. Empty sizes leave early, since they would divide by zero or give
// a scale of zero, which cairo treats as an invalid matrix and which would fail the rest of the
// frame.
void DrawTarget::drawBitmap(const Bitmap& bitmap, const RectF& rect, float opacity,
                            BitmapInterpolationMode mode) {
    cairo_t* cr = context_.get();
    double width = static_cast<double>(rect.right) - rect.left;
    double height = static_cast<double>(rect.bottom) - rect.top;
    if (cr == nullptr || bitmap.width() <= 0 || bitmap.height() <= 0 || width == 0.0 || height == 0.0)
        return;
    cairo_save(cr);
    cairo_new_path(cr);
    addRectangle(cr, rect);
    // The paint below has no bounds of its own and the padded source extends without end, so this
    // clip is what confines it to rect.
    cairo_clip(cr);
    cairo_translate(cr, rect.left, rect.top);
    // A bitmap 10 pixels wide in a rect 30 wide gets a scale of 3. The source is set after this,
    // because cairo fixes a pattern to the coordinate system in force when it is set.
    cairo_scale(cr, width / bitmap.width(), height / bitmap.height());
    cairo_set_source_surface(cr, bitmap.surface(), 0, 0);
    // The context owns this pattern, so it must not be destroyed here. It is new for each
    // cairo_set_source_surface call, hence filter and extend are set each time.
    cairo_pattern_t* source = cairo_get_source(cr);
    cairo_pattern_set_filter(source, mode == BitmapInterpolationMode::Linear ? CAIRO_FILTER_BILINEAR
                                                                             : CAIRO_FILTER_NEAREST);
    // The edge pixels continue outwards instead of fading into transparency.
    cairo_pattern_set_extend(source, CAIRO_EXTEND_PAD);
    cairo_paint_with_alpha(cr, opacity);
    cairo_restore(cr);
}

// Pango puts the layout's top left corner at the current point, so the layout's own offset is
// added to the origin first.
void DrawTarget::drawTextLayout(Point2F origin, const TextLayout& layout, const Brush& brush) {
    cairo_t* cr = context_.get();
    if (cr == nullptr)
        return;
    Point2F offset = layout.getLayoutOffset();
    cairo_new_path(cr);
    cairo_move_to(cr, static_cast<double>(origin.x) + offset.x, static_cast<double>(origin.y) + offset.y);
    cairo_set_source(cr, brush.pattern());
    pango_cairo_show_layout(cr, layout.get());
}

std::unique_ptr<Bitmap> DrawTarget::createBitmap(int32_t width, int32_t height) const {
    return std::make_unique<Bitmap>(width, height);
}

// ---- RenderTarget

RenderTarget::~RenderTarget() = default;

// An existing DrawTarget is resized in place rather than replaced, so the target pointers that
// attach copied into other render targets stay valid.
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

// Shares the window's surface and root without owning them, so the root must outlive this object.
// The area starts empty, and fillArea paints nothing until a DrawSection sets it.
void RenderTarget::attach(const RenderTarget& window) {
    target = window.target;
    root = window.root;
    areaX = areaY = areaWidth = areaHeight = 0;
    originX = originY = 0;
    drawDepth = 0;
}

// The depth is counted on the root, so frames opened through different attached targets nest into
// one. With two nested calls it goes 0, 1, 2 and back, and the context is created only on the step
// from 0 to 1.
void RenderTarget::beginDraw() {
    if (root->drawDepth == 0)
        root->target->beginDraw();
    ++root->drawDepth;
}

// Only the call that brings the depth back to 0 closes the context. The depth is lowered before a
// possible throw, so the next beginDraw starts a proper frame even after a failure.
void RenderTarget::endDraw() {
    if (--root->drawDepth != 0)
        return;
    cairo_status_t status = root->target->endDraw();
    if (status != CAIRO_STATUS_SUCCESS)
        throw cairoFailure("target->EndDraw", "Media::RenderTarget::endDraw", status);
}

// The half pixel puts the stroke's centre on pixel centres, so a line of width 1 stays sharp. With
// origin 0, left 10 and right 20 the outline runs from 10.5 to 19.5 and covers columns 10 to 19,
// so right and bottom are exclusive.
void RenderTarget::drawRectangle(int32_t left, int32_t top, int32_t right, int32_t bottom, const Brush& brush,
                                 int32_t width, const StrokeStyle* strokeStyle) {
    RectF rect{static_cast<float>(left + originX) + 0.5f, static_cast<float>(top + originY) + 0.5f,
               static_cast<float>(right + originX) - 0.5f, static_cast<float>(bottom + originY) - 0.5f};
    target->drawRectangle(rect, brush, static_cast<float>(width), strokeStyle);
}

// Both ends move to pixel centres: a horizontal line at y 5 with width 1 runs along 5.5 and fills
// exactly row 5.
void RenderTarget::drawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const Brush& brush, int32_t width,
                            const StrokeStyle* strokeStyle) {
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

// Runs the gradient horizontally from the left edge to the right one. The points include the
// origin because the pattern is laid out in surface coordinates, like the rectangle. This changes
// the brush, which keeps these points for later uses.
void RenderTarget::fillGradientRectangle(int32_t left, int32_t top, int32_t right, int32_t bottom,
                                         LinearGradientBrush& brush) {
    int32_t y = (top + bottom) / 2;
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

// The area is already in surface coordinates, so the origin is not added as it is in the other
// calls.
void RenderTarget::fillArea(const Brush& brush) {
    RectF rect{static_cast<float>(areaX), static_cast<float>(areaY), static_cast<float>(areaX + areaWidth),
               static_cast<float>(areaY + areaHeight)};
    target->fillRectangle(rect, brush);
}

// Lays the text out for this one call and clips it to the box, so text that does not fit is cut
// off at the edge. For text drawn repeatedly, drawTextLayout takes a ready layout and adds no
// clip.
void RenderTarget::drawText(std::string_view text, const TextFormat& format, int32_t x, int32_t y,
                            int32_t width, int32_t height, const Brush& brush) {
    if (direct2DService() == nullptr)
        throw System::Exception::fromMessage("Media::RenderTarget::drawText", "Direct2DService not created.");
    std::unique_ptr<TextLayout> layout = direct2DService()->createTextLayout(
        text, format, static_cast<float>(width), static_cast<float>(height));
    RectF box{static_cast<float>(x + originX), static_cast<float>(y + originY),
              static_cast<float>(x + originX + width), static_cast<float>(y + originY + height)};
    target->pushAxisAlignedClip(box);
    target->drawTextLayout({box.left, box.top}, *layout, brush);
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
    // Must come before the clip, which needs the open context. The old area and origin were saved
    // in the initialiser list, before anything changes them.
    target.beginDraw();
    int32_t width = right - left;
    int32_t height = bottom - top;
    if (absolute) {
        target.areaX = left;
        target.areaY = top;
        target.areaWidth = width;
        target.areaHeight = height;
        target.originX = left;
        target.originY = top;
        // Already clipped to exactly this area by whoever set it.
        if (left == savedX_ && top == savedY_ && width == savedWidth_ && height == savedHeight_)
            return;
    } else {
        // Relative bounds count from the enclosing area. With that area at (100, 50), a section
        // from (10, 5) to (40, 25) gets its area and origin at (110, 55) and a size of 30 by 20.
        target.areaX = savedX_ + left;
        target.areaY = savedY_ + top;
        target.areaWidth = width;
        target.areaHeight = height;
        target.originX = target.areaX;
        target.originY = target.areaY;
    }
    root_->target->pushAxisAlignedClip({static_cast<float>(target.areaX), static_cast<float>(target.areaY),
                                        static_cast<float>(target.areaX + width),
                                        static_cast<float>(target.areaY + height)});
    // Tells the destructor that there is a clip to pop; the early return above leaves without
    // pushing one.
    clipped_ = true;
}

// May throw, because ending the outermost frame reports its drawing errors. The clip is popped
// first, since endDraw can destroy the context it belongs to, and the fields are restored before
// endDraw so that they are right even if it throws.
RenderTarget::DrawSection::~DrawSection() noexcept(false) {
    if (clipped_)
        root_->target->popAxisAlignedClip();
    target_->areaX = savedX_;
    target_->areaY = savedY_;
    target_->areaWidth = savedWidth_;
    target_->areaHeight = savedHeight_;
    target_->originX = savedOriginX_;
    target_->originY = savedOriginY_;
    // Compares with the count taken at construction rather than with zero, so a section created
    // and finished while another exception is already unwinding still reports its own errors.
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
    this->position = &position;
    this->render = &render;
    // A bitmap of the right size is reused. Otherwise the old one is dropped first, so if creation
    // fails no image remains and popImage does nothing.
    if (!image || width != this->width || height != this->height) {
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
    // The strip starts x pixels right of position: with position.x 100, x 20 and width 50, surface
    // columns 100 + 20 = 120 to 169 are copied into bitmap columns 0 to 49.
    cairo_status_t status = image.get()->copyFromRenderTarget(
        0, 0, *render.target, position.x + x, position.y, position.x + x + width, position.y + height);
    if (status != CAIRO_STATUS_SUCCESS)
        throw cairoFailure("image->CopyFromRenderTarget", kPlace, status);
}

// Draws the saved strip back at its own size, so nearest neighbour maps pixels one to one. The
// image is kept, which lets the next pushImage of the same size reuse it.
void WindowTemporaryImage::popImage() {
    if (!image || render == nullptr)
        return;
    RectF rect{static_cast<float>(position->x + x), static_cast<float>(position->y + top),
               static_cast<float>(position->x + x + width), static_cast<float>(position->y + top + height)};
    // Opens a frame if none is running, or joins the current one, because drawBitmap does nothing
    // without a context.
    render->beginDraw();
    render->root->target->drawBitmap(*image.get(), rect, 1.0f, BitmapInterpolationMode::NearestNeighbor);
    render->endDraw();
}

} // namespace Media
