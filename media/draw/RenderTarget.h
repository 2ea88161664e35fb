#pragma once

// Drawing into windows and controls: brushes, bitmaps, the drawing target of a top-level window, the
// render target that every drawn window and control starts with, its scoped draw sections, and the
// temporary image that saves and restores a strip of a window.
//
// - DrawTarget: a premultiplied ARGB32 Cairo image surface and, while a draw is open, the Cairo
//   context drawing into it. A window presents the surface; its controls draw into the same one.
// - RenderTarget: integer drawing in pixels of the current draw section. Coordinates are relative to
//   the origin; 1-pixel lines lie on pixel centres (+0.5) and rectangle outlines are inset by half a
//   pixel, so a 1-pixel outline covers exactly the outermost pixels inside the rectangle. Nested draw
//   sections share one begin and end of drawing, counted on the root render target.
// - A top-level window makes its render target a root with createRoot(width, height), which creates
//   the window's surface; each control then calls attach(window) to share it.
// - Brushes are Cairo patterns. A solid brush can change its colour, a linear gradient its points.
// - RenderTargetDirect3D draws into a GPU buffer: a drawing section draws into a transparent Cairo
//   layer of the buffer's size, and its end uploads the inked part of the layer (the bounds of what
//   was drawn) and composites it over the buffer on the GPU (or replaces the buffer's pixels when the
//   section cleared the layer). The layers and the composite shader are kept between sections by
//   GpuDrawContext, which the resource service owns; sections are serialised by the 2D service's
//   `multithread` lock. Each GL context (thread) keeps upload textures of its own, so threads never
//   wait for each other's composites.
//
// Threads: render targets, draw sections, draw targets and temporary images belong to the main thread;
// brushes and bitmaps to the thread that uses them. A RenderTargetDirect3D may draw on any thread that
// has the GPU device; its section holds the 2D service's `multithread` lock from begin to end.
// Ownership: a root owns its DrawTarget; controls only point at it and must not outlive their window.
// Drawing calls take brushes, bitmaps, formats and layouts by reference and keep none of them.

#include "core/Color.h"
#include "media/draw/ComResource.h"
#include "media/draw/Direct2DService.h"
#include "media/draw/PathGeometry.h"
#include "media/gpu/GlObject.h"

#include <cairo.h>
#include <stdexcept>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <thread>
#include <vector>

namespace Media {

class DrawTarget;
class GpuDrawLayer;
class PixelShader;
class ResourceBuffer;

class Brush {
public:
    Brush(const Brush&) = delete;
    Brush& operator=(const Brush&) = delete;

    // Owned by the brush; valid until the brush changes.
    cairo_pattern_t* pattern() const { return pattern_.get(); }

protected:
    Brush() = default;
    ~Brush() = default;

    CairoPattern pattern_;
};

class SolidColorBrush : public Brush {
public:
    static constexpr const char* kResourceName = "struct ID2D1SolidColorBrush";

    // Straight (not premultiplied) alpha.
    explicit SolidColorBrush(const Color::RGBA& color);

    void setColor(const Color::RGBA& color);
    const Color::RGBA& getColor() const { return color_; }

private:
    Color::RGBA color_;
};

struct GradientStop {
    float position = 0.0f;
    Color::RGBA color;
};

// Clamp repeats the end colours past the ends, wrap repeats the gradient, mirror reflects it.
enum class ExtendMode : int32_t { Clamp = 0, Wrap = 1, Mirror = 2 };

// Colours are interpolated between the stored (gamma-encoded) values. Start and end point both begin
// at (0, 0); the drawing code places them.
class LinearGradientBrush : public Brush {
public:
    static constexpr const char* kResourceName = "struct ID2D1LinearGradientBrush";

    explicit LinearGradientBrush(std::vector<GradientStop> stops, ExtendMode extendMode = ExtendMode::Clamp);

    void setStartPoint(Point2F point) { setPoints(point, end_); }
    void setEndPoint(Point2F point) { setPoints(start_, point); }
    // Both at once: the pattern is rebuilt once.
    void setPoints(Point2F start, Point2F end);
    Point2F getStartPoint() const { return start_; }
    Point2F getEndPoint() const { return end_; }
    const std::vector<GradientStop>& getStops() const { return stops_; }

private:
    std::vector<GradientStop> stops_;
    ExtendMode extendMode_;
    Point2F start_;
    Point2F end_;
};

// A Cairo failure in the form of every failing library call: the call, Cairo's code and its text.
std::runtime_error cairoFailure(const char* call, const char* place, cairo_status_t status);

// What the alpha of pixels handed to a bitmap means.
enum class AlphaMode : int32_t { Unknown = 0, Premultiplied = 1, Straight = 2, Ignore = 3 };

enum class BitmapInterpolationMode : int32_t { NearestNeighbor = 0, Linear = 1 };

// Premultiplied ARGB32 pixels in a Cairo image surface.
class Bitmap {
public:
    static constexpr const char* kResourceName = "struct ID2D1Bitmap";

    // Transparent pixels. Check status(): a size Cairo cannot hold gives an error bitmap.
    Bitmap(int32_t width, int32_t height);
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;

    cairo_status_t status() const { return cairo_surface_status(surface_.get()); }
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    // Owned by the bitmap.
    cairo_surface_t* surface() const { return surface_.get(); }

    // Copies rows of premultiplied native-endian ARGB32 pixels (`pitch` bytes apart) over the bitmap.
    cairo_status_t copyFromMemory(const void* data, int32_t pitch);
    // Copies the source rectangle of the target's pixels to (x, y); parts outside the target become
    // transparent.
    cairo_status_t copyFromRenderTarget(int32_t x, int32_t y, const DrawTarget& source, int32_t left,
                                        int32_t top, int32_t right, int32_t bottom);

private:
    CairoSurface surface_;
    int32_t width_;
    int32_t height_;
};

// The drawing target of one top-level window. Coordinates are floats in pixels of the surface; the
// drawing calls are valid only between beginDraw and endDraw (outside they draw nothing).
class DrawTarget {
public:
    // No surface until resize or useSurface.
    DrawTarget() = default;
    DrawTarget(int32_t width, int32_t height);
    DrawTarget(const DrawTarget&) = delete;
    DrawTarget& operator=(const DrawTarget&) = delete;

    // A new, transparent surface; outside a draw only.
    void resize(int32_t width, int32_t height);
    // Draws into `surface` (an ARGB32 image surface of that size) from now on; outside a draw only.
    void useSurface(CairoSurface surface, int32_t width, int32_t height);

    cairo_status_t status() const { return cairo_surface_status(surface_.get()); }
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    // Owned by the target; replaced by resize. Flushed at every endDraw.
    cairo_surface_t* surface() const { return surface_.get(); }
    // Owned by the target; null outside a draw.
    cairo_t* context() const { return context_.get(); }

    void beginDraw();
    // Closes the draw; reports the first failure of any drawing call made in it.
    cairo_status_t endDraw();

    // Nested clips intersect; each push is undone by one pop, in reverse order.
    void pushAxisAlignedClip(const RectF& rect);
    void popAxisAlignedClip();

    void clear(const Color::RGBA& color);
    void drawRectangle(const RectF& rect, const Brush& brush, float strokeWidth,
                       const StrokeStyle* strokeStyle);
    void drawLine(Point2F from, Point2F to, const Brush& brush, float strokeWidth,
                  const StrokeStyle* strokeStyle);
    void fillRectangle(const RectF& rect, const Brush& brush);
    // Moves the pixels inside `rect` by `dy` rows (down when positive), past any clip; what leaves the
    // rectangle is dropped and the rows it uncovers keep their old pixels.
    void moveRows(const PixelRect& rect, int32_t dy);
    // The whole bitmap, stretched into `rect`.
    void drawBitmap(const Bitmap& bitmap, const RectF& rect, float opacity, BitmapInterpolationMode mode);
    // `origin` is the top-left of the layout's box.
    void drawTextLayout(Point2F origin, const TextLayout& layout, const Brush& brush);
    // The closed polygon through `count` points moved by `offset`: outlined, or filled (alternate fill
    // mode).
    void drawPolygon(const Point2F* points, std::size_t count, const Brush& brush, float strokeWidth,
                     const StrokeStyle* strokeStyle, Point2F offset = {});
    void fillPolygon(const Point2F* points, std::size_t count, const Brush& brush, Point2F offset = {});
    // The geometry moved by `offset`.
    void drawGeometry(const PathGeometry& geometry, const Brush& brush, float strokeWidth,
                      const StrokeStyle* strokeStyle, Point2F offset = {});
    void fillGeometry(const PathGeometry& geometry, const Brush& brush, Point2F offset = {});
    // The pixels that drawGeometry (width above 0) or fillGeometry (width 0) of the geometry may touch,
    // not clipped; empty outside a draw. A cheap bound from the path's extents, not the exact ink.
    PixelRect geometryBounds(const PathGeometry& geometry, float strokeWidth, const StrokeStyle* strokeStyle,
                             Point2F offset = {});

    // A bitmap of the target's pixel format; owned by the caller, who checks its status.
    std::unique_ptr<Bitmap> createBitmap(int32_t width, int32_t height) const;

private:
    CairoSurface surface_;
    CairoContext context_;
    int32_t width_ = 0;
    int32_t height_ = 0;
};

// A vector icon in unit coordinates (0, 0 the top-left of its rectangle, 1, 1 the bottom-right); each
// part may be absent. A line's width is a fraction of the rectangle's height; a line of zero length is
// a disc (lines have round caps).
struct IconLine {
    float x1 = 0.0f;
    float y1 = 0.0f;
    float x2 = 0.0f;
    float y2 = 0.0f;
    float width = 0.0f;
};

struct VectorIcon {
    const Point2F* triangle = nullptr; // three points, or null
    std::span<const RectF> rectangles;
    std::span<const IconLine> lines;
};

// A rectangle of window pixels; right and bottom are exclusive.
struct DirtyRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// Where a control lies inside its window.
struct PixelPoint {
    int32_t x = 0;
    int32_t y = 0;
};

class RenderTarget : public Direct2DInstance {
public:
    class DrawSection;

    // Not drawable until createRoot or attach.
    RenderTarget() = default;
    ~RenderTarget();
    RenderTarget(const RenderTarget&) = delete;
    RenderTarget& operator=(const RenderTarget&) = delete;

    // Makes this the root of a window with a surface of that size (transparent); called again, it
    // replaces the surface in place, so attached controls keep working. The area becomes the whole
    // surface and the origin (0, 0). Outside a draw only.
    void createRoot(int32_t width, int32_t height);
    // Shares the window's target and root, with area, origin and depth zero.
    void attach(const RenderTarget& window);

    // A one-off draw on the root: the first open begins drawing on the target, the last close ends it.
    void beginDraw();
    // Throws the target's failure (call "target->EndDraw") when the last close finds one; the depth is
    // already back at zero then.
    void endDraw();

    void drawRectangle(int32_t left, int32_t top, int32_t right, int32_t bottom, const Brush& brush,
                       int32_t width, const StrokeStyle* strokeStyle = nullptr);
    void drawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const Brush& brush, int32_t width,
                  const StrokeStyle* strokeStyle = nullptr);
    void drawBitmap(const Bitmap& bitmap, int32_t left, int32_t top, int32_t right, int32_t bottom,
                    float opacity, BitmapInterpolationMode mode);
    // Moves the brush's points to the middles of the left and right edges, then fills.
    void fillGradientRectangle(int32_t left, int32_t top, int32_t right, int32_t bottom,
                               LinearGradientBrush& brush);
    void fillRectangle(int32_t left, int32_t top, int32_t right, int32_t bottom, const Brush& brush);
    // The whole current area, which is in pixels of the root: the origin is not added.
    void fillArea(const Brush& brush);
    // Moves the pixels of (left, top)-(right, bottom), cut to the current area, by `dy` rows (down when
    // positive): scrolling what is already drawn, so that only the uncovered rows need drawing.
    void moveRows(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t dy);
    // The closed polygon through `count` points, outlined.
    void drawPath(const Point2F* points, int32_t count, const Brush& brush, float strokeWidth,
                  const StrokeStyle* strokeStyle = nullptr);
    // The triangle through the three points, filled.
    void fillPath(const Point2F* points, const Brush& brush);
    // The icon with its unit square mapped to scale x px + x, scale y py + y: triangle, then
    // rectangles, then lines with width scale y x width and the resource service's round-cap style.
    void drawIcon(const VectorIcon& icon, int32_t x, int32_t y, float scaleX, float scaleY,
                  const Brush& brush);
    // The text laid out in the box (format alignment and wrapping) and clipped to it. Needs the service.
    void drawText(std::string_view text, const TextFormat& format, int32_t x, int32_t y, int32_t width,
                  int32_t height, const Brush& brush);
    // The layout with its box's top-left at (x, y).
    void drawTextLayout(int32_t x, int32_t y, const TextLayout& layout, const Brush& brush);
    // The same, clipped to the box of `width` by `height` there, as drawText clips.
    void drawTextLayout(int32_t x, int32_t y, int32_t width, int32_t height, const TextLayout& layout,
                        const Brush& brush);

    // The current drawing area in pixels of the root, and the offset added to every coordinate.
    int32_t areaX = 0;
    int32_t areaY = 0;
    int32_t areaWidth = 0;
    int32_t areaHeight = 0;
    int32_t originX = 0;
    int32_t originY = 0;
    // Open draws; only the root's counts.
    int32_t drawDepth = 0;
    // The window's target, shared by its controls.
    DrawTarget* target = nullptr;
    // The window's render target; a window's own root is itself.
    RenderTarget* root = this;
    // Root only. Called after the outermost end of a successful draw with the rectangles drawn since its
    // begin: the area of every draw section, or the whole target when none was opened. A window sets it
    // to show the new pixels.
    std::function<void(std::span<const DirtyRect>)> presenter;

private:
    friend class DrawSection;
    void markDirty(int32_t left, int32_t top, int32_t right, int32_t bottom);

    std::unique_ptr<DrawTarget> ownedTarget_;
    // Kept between draws, so a paint allocates nothing once the list has grown.
    std::vector<DirtyRect> dirtyRects_;
};

// A scoped draw. Opening it begins drawing on the root when nothing is open and makes
// (left, top)-(right, bottom) the target's area and origin: in pixels of the root when `absolute`,
// else relative to the current area. The area is clipped, except for an absolute section equal to the
// current area. Closing restores area and origin, then ends the draw (see RenderTarget::endDraw).
class RenderTarget::DrawSection {
public:
    DrawSection(RenderTarget& target, int32_t left, int32_t top, int32_t right, int32_t bottom,
                bool absolute);
    // Throws a failing end of the outermost draw, unless an exception is already in flight.
    ~DrawSection() noexcept(false);
    DrawSection(const DrawSection&) = delete;
    DrawSection& operator=(const DrawSection&) = delete;

private:
    RenderTarget* root_;
    RenderTarget* target_;
    int32_t savedX_;
    int32_t savedY_;
    int32_t savedWidth_;
    int32_t savedHeight_;
    int32_t savedOriginX_;
    int32_t savedOriginY_;
    bool clipped_ = false;
    int uncaught_;
};

// Saves a strip of a window under a control (e.g. before drawing a cursor line over it) and draws it
// back later. Main thread only; the control's position and render target must outlive the image's use.
class WindowTemporaryImage {
public:
    // Saves the strip whose left edge is `x` in control coordinates, from the control's top, of the
    // given size. The bitmap is kept while the size stays the same.
    void pushImage(RenderTarget& render, const PixelPoint& position, int32_t x, int32_t width,
                   int32_t height);
    // Draws the saved strip back where it was taken (at the control's current position). Nothing
    // happens before the first push.
    void popImage();

    int32_t x = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
    const PixelPoint* position = nullptr;
    RenderTarget* render = nullptr;
    ComResource<Bitmap> image;
};

// Drawing into a GPU buffer. Made by ResourceBuffer::getSurface; the buffer must outlive it.
// Coordinates are pixels of the buffer, (0, 0) its top-left. Drawing calls are valid only inside a
// drawing section; outside they draw nothing.
class RenderTargetDirect3D : public Direct2DInstance {
public:
    class DrawSection;

    // Throws when the buffer cannot be drawn into: no texture (an empty buffer) or a format that is no
    // render target. Nothing is drawn then.
    explicit RenderTargetDirect3D(ResourceBuffer& buffer);
    ~RenderTargetDirect3D();
    RenderTargetDirect3D(const RenderTargetDirect3D&) = delete;
    RenderTargetDirect3D& operator=(const RenderTargetDirect3D&) = delete;

    // Takes the lock and starts a transparent layer the size of the buffer. Throws when the layer's
    // surface cannot be made (the lock is left again) or when this target is already drawing.
    void beginDraw();
    // Puts the layer onto the buffer and leaves the lock, also when it throws: a failed drawing call
    // (Cairo's status) is thrown and the buffer keeps its pixels.
    void endDraw();
    bool isDrawing() const { return layer_ != nullptr; }

    ResourceBuffer& buffer() const { return *buffer_; }
    // The layer being drawn, for text, figures and SVG documents; only while drawing. What is drawn
    // through it is not tracked, so asking for it counts the whole layer as inked.
    DrawTarget& target();

    // Fills the whole layer with the colour; the section's end then replaces the buffer's pixels
    // instead of drawing over them.
    void clear(const Color::RGBA& color);
    // The geometry moved by (dx, dy): outlined first when there is a stroke brush and the width is
    // above 0, then filled when there is a fill brush, so the fill lies over the outline's inner half.
    void drawGeometry(const PathGeometry& geometry, const Brush* fillBrush, float dx, float dy,
                      const Brush* strokeBrush, float strokeWidth, const StrokeStyle* strokeStyle);
    // An A8 coverage mask tinted with the brush's colour, its top-left at the pixel (x, y). Mask and
    // image go straight into the layer's pixels, past the Cairo context's clip and transformation.
    void drawMask(pixman_image_t* mask, int32_t x, int32_t y, const SolidColorBrush& brush);
    // Premultiplied ARGB32 pixels drawn over the layer, their top-left at the pixel (x, y).
    void drawImage(pixman_image_t* image, int32_t x, int32_t y);

    // The pixels drawn so far in the open section, within the layer; only these reach the buffer.
    const PixelRect& inkedBounds() const { return inked_; }

private:
    void addInk(const PixelRect& rect);

    ResourceBuffer* buffer_;
    std::unique_lock<std::recursive_mutex> lock_;
    GpuDrawLayer* layer_ = nullptr;
    PixelRect inked_;
    bool replace_ = false;
};

// A drawing section on a GPU buffer: begins in the constructor, ends in the destructor.
class RenderTargetDirect3D::DrawSection {
public:
    explicit DrawSection(RenderTargetDirect3D& target);
    // Throws a failing end, unless an exception is already in flight.
    ~DrawSection() noexcept(false);
    DrawSection(const DrawSection&) = delete;
    DrawSection& operator=(const DrawSection&) = delete;

private:
    RenderTargetDirect3D* target_;
    int uncaught_;
};

// One Cairo layer of the GPU drawing context: pixel memory and the surface over it, kept between
// sections and grown when a larger buffer is drawn, and per GL context an upload texture (the context's
// scratch). Only the pixels drawn last time are cleared again.
class GpuDrawLayer {
public:
    GpuDrawLayer();
    ~GpuDrawLayer();
    GpuDrawLayer(const GpuDrawLayer&) = delete;
    GpuDrawLayer& operator=(const GpuDrawLayer&) = delete;

    // A transparent width x height layer with a draw open on it. Throws a Cairo failure.
    DrawTarget& begin(int32_t width, int32_t height);
    // Closes the draw, whose ink lies within `inked` (cleared again at the next begin); returns Cairo's
    // status of the drawing.
    cairo_status_t finish(const PixelRect& inked);
    // Uploads the rectangle of the layer into the same place of the current context's upload texture
    // (grown as needed) and returns the texture.
    ResourceBuffer& upload(const PixelRect& rect);
    // Gives memory back when the last layer was very large.
    void trim();
    // Composites over the pixels with the image's top-left at (x, y), from `source` through the A8
    // `mask` or (null mask) from `source` alone; returns the pixels it may have changed.
    PixelRect composite(pixman_image_t* source, pixman_image_t* mask, int32_t x, int32_t y);
    // A 1 x 1 source of the premultiplied colour, valid until the next call.
    pixman_image_t* solid(uint32_t color);

    DrawTarget& target() { return target_; }

private:
    std::vector<uint32_t> pixels_;
    DrawTarget target_;
    PixmanImage image_; // the pixels, as the target's surface has them
    uint32_t solidPixel_ = 0;
    PixmanImage solid_;
    PixelRect dirty_;
};

// What drawing into GPU buffers shares: the layers (one per nested section) and the shader that
// composites a layer into its buffer. Owned by the resource service, created on first use; used only
// under the 2D service's `multithread` lock.
class GpuDrawContext {
public:
    // Needs the published state lists and full-screen quads.
    GpuDrawContext();
    ~GpuDrawContext();
    GpuDrawContext(const GpuDrawContext&) = delete;
    GpuDrawContext& operator=(const GpuDrawContext&) = delete;

    // The layer of the next nesting depth.
    GpuDrawLayer& acquireLayer();
    // Composites the `inked` rectangle of the top layer into the buffer (over it, or replacing it) and
    // releases the layer; a null buffer only releases it.
    void releaseLayer(ResourceBuffer* buffer, bool replace, const PixelRect& inked);

    int32_t depth() const { return depth_; }

private:
    std::vector<std::unique_ptr<GpuDrawLayer>> layers_;
    int32_t depth_ = 0;
    std::unique_ptr<PixelShader> composite_;
};

} // namespace Media
