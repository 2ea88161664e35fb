// The preview's picture path and its anchors, each beside a plain loop timed in the same run:
//   BM_Readback     a 1920 x 1080 frame read back in Cairo's byte order, against the RGBA read-back
//   BM_PreviewPaint setImage + paint + present of that frame in a 960 x 540 area, fitted (bilinear,
//                   argument 0) and at 100 % (nearest, argument 100), against one row copy into a
//                   kept surface, cairo_paint with the same filter and the same present
//   BM_AnchorDraw   the anchors of 100 focused outputs (the anchor bench's scene) laid out and drawn,
//                   against a plain Cairo loop of the same shapes and strokes
// Each reports "ratio" (median over the baseline's median, both in CPU time) and the heap allocations
// per frame or per paint after warm-up (0 expected). Run with LP_NUM_THREADS=1 and 8 on the software driver.

#include "AllocationCount.h"
#include "FocusedAnchors.h"
#include "Latencies.h"
#include "MainWindowServices.h"

#include "component/preview/AnchorControl.h"
#include "component/preview/PreviewControl.h"
#include "edit/model/Scene.h"
#include "effect/anchor/AnchorAccess.h"
#include "effect/movement/MovementBase.h"
#include "effect/output/BasicOutput.h"
#include "effect/output/RenderTarget.h"
#include "media/gpu/GpuBuffer.h"
#include "media/gpu/ReadbackImage.h"
#include "render/SceneRenderModel.h"

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <epoxy/gl.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <memory>
#include <numbers>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// PlainPicture's kept surface, BenchControl's anchor area and the scale in BM_PreviewPaint all
// rely on this size, so a change here has to be followed through to each of them.
constexpr int kFrameWidth = 1920;
constexpr int kFrameHeight = 1080;

// A reading means nothing alone. Only the difference of two readings of the same clock does, which
// is how timed uses it.
std::chrono::nanoseconds cpuTime(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Times `work` in CPU time of `clock` and returns the heap allocations it made; the record of the
// latency is not counted. The paints and the anchors run on this thread alone (CLOCK_THREAD_CPUTIME_ID);
// the read-back's work is the driver's threads' (CLOCK_PROCESS_CPUTIME_ID). CPU time moves far less
// than wall time when the machine is loaded.
template <typename Work>
uint64_t timed(Bench::Latencies& latencies, Work&& work, clockid_t clock = CLOCK_THREAD_CPUTIME_ID) {
    // The allocation count is read outside the clock readings and latencies.add runs after both,
    // so a growing latency list shows up neither in the time nor in the count.
    const uint64_t before = Test::allocationCount();
    const std::chrono::nanoseconds start = cpuTime(clock);
    work();
    const std::chrono::nanoseconds elapsed = cpuTime(clock) - start;
    const uint64_t allocations = Test::allocationCount() - before;
    latencies.add(std::chrono::duration_cast<Clock::duration>(elapsed));
    return allocations;
}

// Built on the first call and never deleted, so the benchmarks share one window and no teardown
// runs at exit. BM_Readback and BM_AnchorDraw ignore the result: they call it only so that the
// window exists before their first GL work.
Bench::MainWindowServices& window() {
    static auto* made = new Bench::MainWindowServices("offscreen", 960, 540);
    return *made;
}

// A float frame with a gradient, as the worker composes it.
std::unique_ptr<Media::RenderBuffer> makeFrame() {
    auto frame = std::make_unique<Media::RenderBuffer>(Media::PixelFormat::R16G16B16A16_FLOAT,
                                                       Media::SampleDesc{1, 0});
    frame->createTexture2D(kFrameWidth, kFrameHeight);
    std::vector<float> rows(static_cast<size_t>(kFrameWidth) * kFrameHeight * 4);
    for (int y = 0; y < kFrameHeight; ++y)
        for (int x = 0; x < kFrameWidth; ++x) {
            // The cast comes before the multiplication, so the offset is computed in size_t. Pixel
            // (2, 1) starts at float (1920 + 2) * 4 = 7688.
            float* p = rows.data() + (static_cast<size_t>(y) * kFrameWidth + x) * 4;
            // Red and green rise slowly across and down, while blue changes from pixel to pixel,
            // so the picture has fine detail as well as a smooth ramp. At x = 300, y = 5 the XOR
            // is 297, the mask leaves 41 and blue is 41 / 255, about 0.16.
            p[0] = float(x) / kFrameWidth, p[1] = float(y) / kFrameHeight, p[2] = float((x ^ y) & 255) / 255;
            p[3] = 1;
        }
    glBindTexture(GL_TEXTURE_2D, frame->texture());
    // The rows are 32-bit floats and the texture holds 16-bit ones; GL converts during the upload.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kFrameWidth, kFrameHeight, GL_RGBA, GL_FLOAT, rows.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    // The upload went through plain GL calls and not through the buffer's own methods, so the
    // buffer has to be told of the write.
    frame->noteWrite();
    return frame;
}

void BM_Readback(benchmark::State& state) {
    window();
    std::unique_ptr<Media::RenderBuffer> frame = makeFrame();
    Media::ReadbackImage cairoOrder(Media::PixelFormat::B8G8R8A8_UNORM);
    Media::ReadbackImage rgbaOrder(Media::PixelFormat::R8G8B8A8_UNORM);
    // Untimed rounds for both images, so that buffers made on first use do not count as
    // allocations per frame.
    for (int i = 0; i < 3; ++i) {
        cairoOrder.update(*frame);
        rgbaOrder.update(*frame);
    }
    Bench::Latencies measured, baseline;
    uint64_t allocations = 0;
    for (auto _ : state) {
        // Both read-backs run in the same iteration, so a change in the machine's load falls on
        // both. Only the allocations of the Cairo-order one are summed; the baseline's count is
        // dropped.
        allocations += timed(
            measured, [&] { cairoOrder.update(*frame); }, CLOCK_PROCESS_CPUTIME_ID);
        timed(
            baseline, [&] { rgbaOrder.update(*frame); }, CLOCK_PROCESS_CPUTIME_ID);
    }
    Bench::report(state, measured, baseline);
    // An average over the run: with 60 iterations, a single stray allocation shows as about 0.017,
    // so any value above 0 means that something was allocated.
    state.counters["allocs_per_frame"] = double(allocations) / double(state.iterations());
}

// One row copy into a kept surface, cairo_paint scaled with the filter into the window's size and
// the copy of that rectangle to the window.
class PlainPicture {
public:
    PlainPicture(int width, int height)
        : picture_(cairo_image_surface_create(CAIRO_FORMAT_RGB24, kFrameWidth, kFrameHeight)),
          canvas_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)), width_(width),
          height_(height) {
        context_ = cairo_create(canvas_);
    }
    ~PlainPicture() {
        cairo_destroy(context_);
        cairo_surface_destroy(canvas_);
        cairo_surface_destroy(picture_);
    }
    // The image must be kFrameWidth x kFrameHeight at most, with 4 bytes per pixel in Cairo's
    // order, since picture_ has a fixed size and the row copy does not check it.
    void draw(const Media::ImageBuffer& image, double scale, cairo_filter_t filter, SDL_Window* sdl) {
        // Cairo wants a flush before its pixels are touched directly and mark_dirty afterwards;
        // without the second it may go on drawing from stale contents.
        cairo_surface_flush(picture_);
        unsigned char* rows = cairo_image_surface_get_data(picture_);
        const int stride = cairo_image_surface_get_stride(picture_);
        // Copied row by row because the image's pitch and Cairo's stride may differ.
        for (uint32_t y = 0; y < image.height; ++y)
            std::memcpy(rows + size_t(y) * stride, image.pixels.data() + size_t(y) * image.pitch,
                        image.width * 4);
        cairo_surface_mark_dirty(picture_);
        // The save and restore pair keeps the translation and scale from piling up from one draw
        // to the next.
        cairo_save(context_);
        cairo_set_source_rgb(context_, 0.1, 0.1, 0.1);
        cairo_paint(context_);
        const double w = kFrameWidth * scale, h = kFrameHeight * scale;
        // Centres the picture, and comes before the scale so that the offset is in canvas pixels.
        // On a 960 x 540 canvas, scale 0.5 gives an offset of (0, 0), and scale 1 gives (-480,
        // -270), which shows the middle quarter of the frame.
        cairo_translate(context_, (width_ - w) / 2, (height_ - h) / 2);
        cairo_scale(context_, scale, scale);
        cairo_set_source_surface(context_, picture_, 0, 0);
        // The filter belongs to the source pattern, and cairo_set_source_surface makes a new one
        // each time, so it has to be set after that call on every draw.
        cairo_pattern_set_filter(cairo_get_source(context_), filter);
        cairo_paint(context_);
        cairo_restore(context_);
        cairo_surface_flush(canvas_);
        // Asked for on every draw, because SDL invalidates the window surface when the window is
        // resized.
        SDL_Surface* surface = SDL_GetWindowSurface(sdl);
        const unsigned char* from = cairo_image_surface_get_data(canvas_);
        const int fromStride = cairo_image_surface_get_stride(canvas_);
        // The copy is clipped to the smaller of canvas and window surface, and takes both to have
        // 4 bytes per pixel.
        for (int y = 0; y < std::min(height_, surface->h); ++y)
            std::memcpy(static_cast<unsigned char*>(surface->pixels) + size_t(y) * surface->pitch,
                        from + size_t(y) * fromStride, size_t(std::min(width_, surface->w)) * 4);
        const SDL_Rect rect{0, 0, width_, height_};
        SDL_UpdateWindowSurfaceRects(sdl, &rect, 1);
    }

private:
    cairo_surface_t* picture_;
    cairo_surface_t* canvas_;
    cairo_t* context_;
    int width_, height_;
};

void BM_PreviewPaint(benchmark::State& state) {
    Bench::MainWindowServices& services = window();
    // The control is given the address of this variable, so it is declared before the control and
    // outlives it.
    int32_t zoom = static_cast<int32_t>(state.range(0));
    Window::Rect area{0, 0, 960, 540};
    Window::ControlContainer container(services.service().getWindowHandle(), 0, &area, &area);
    container.updateLayout();
    Component::PreviewControl preview(container, 0, 0, 960, 540, &zoom);
    container.updateLayout();
    std::unique_ptr<Media::RenderBuffer> frame = makeFrame();
    Media::ReadbackImage readback(Media::PixelFormat::B8G8R8A8_UNORM);
    readback.update(*frame);
    PlainPicture plain(960, 540);
    SDL_Window* sdl = services.sdlWindow();
    // 0.5 is the fit of this frame in this area: 960 / 1920 and 540 / 1080. It is fixed by hand,
    // so another area size needs another value here.
    const double scale = zoom == 0 ? 0.5 : 1.0;
    const cairo_filter_t filter = zoom == 0 ? CAIRO_FILTER_BILINEAR : CAIRO_FILTER_NEAREST;
    for (int i = 0; i < 3; ++i) {
        preview.setImage(readback);
        plain.draw(readback.image, scale, filter, sdl);
    }
    Bench::Latencies measured, baseline;
    uint64_t allocations = 0;
    for (auto _ : state) {
        // Both sides use timed's default clock, so CPU time spent on other threads is in neither
        // figure.
        allocations += timed(measured, [&] { preview.setImage(readback); });
        timed(baseline, [&] { plain.draw(readback.image, scale, filter, sdl); });
    }
    Bench::report(state, measured, baseline);
    state.counters["allocs_per_paint"] = double(allocations) / double(state.iterations());
}

// ---- anchors

constexpr int kObjects = 100;

// The area's anchor control on a plain surface, with one colour per style brush.
class BenchControl : public Anchor::AnchorControl {
public:
    BenchControl() {
        // The three remainders give a different colour to each of the first 105 indexes (7 * 5 *
        // 3). Index 8 becomes (1/7, 3/5, 2/3). anchorBrush indexes this list unchecked, so there
        // must be one entry for each brush value.
        for (size_t i = 0; i < Resource::ColorBrushList::kCount; ++i)
            brushes_.push_back(std::make_unique<Media::SolidColorBrush>(
                Media::Color::RGBA{float(i % 7) / 7, float(i % 5) / 5, float(i % 3) / 3, 1}));
    }
    int32_t anchorAreaWidth() const override { return kFrameWidth; }
    int32_t anchorAreaHeight() const override { return kFrameHeight; }
    const Media::Brush& anchorBrush(Brush brush) override { return *brushes_[brush]; }
    const Media::Bitmap* anchorImage(const Anchor::AnchorItem&) override { return nullptr; }
    const Media::StrokeStyle* anchorDashes() override { return &dashes_; }
    int32_t currentSection() const override { return 0; }
    int32_t sectionViewMode() const override { return 0; }

private:
    std::vector<std::unique_ptr<Media::SolidColorBrush>> brushes_;
    // The custom style is what makes the {3, 3} pattern apply. PlainAnchors writes the same
    // pattern as 3 * 1.2, because Cairo takes dash lengths in user units and not in multiples of
    // the line width.
    Media::StrokeStyle dashes_{[] {
                                   Media::StrokeStyleProperties properties;
                                   properties.dashStyle = Media::DashStyle::Custom;
                                   return properties;
                               }(),
                               {3, 3}};
};

// The same shapes from the same items, laid out and stroked straight: edge pass, then colour pass.
class PlainAnchors {
public:
    explicit PlainAnchors(cairo_t* context) : context_(context) {}
    void draw(const Anchor::AnchorList& list, float left, float top, float right, float bottom) {
        // Points run from -1 to 1 with y upwards, hence the negative sy. In a 1920 x 1080 area,
        // (0.5, 0.5) lands at 960 + 480 = 1440 and 540 - 270 = 270. The lower limit of 1 keeps the
        // scale from reaching zero or turning over in an empty area.
        const float cx = (left + right) / 2, cy = (top + bottom) / 2;
        const float sx = std::max(1.0f, right - left) / 2, sy = -std::max(1.0f, bottom - top) / 2;
        static const double dashes[] = {3 * 1.2, 3 * 1.2};
        for (const Anchor::AnchorItem& item : list) {
            // Clearing keeps the capacity, so once the longest item has been seen the baseline
            // allocates nothing here.
            points_.clear();
            for (const Anchor::Point2& p : item.points)
                points_.push_back({cx + p[0] * sx, cy + p[1] * sy});
            // The shapes below read points_[0], so an item without points must be left out.
            if (points_.empty())
                continue;
            cairo_new_path(context_);
            const auto circle = [&](float r) {
                // Without a new sub-path, cairo_arc would join the current point to the start of
                // the circle with a line.
                cairo_new_sub_path(context_);
                cairo_arc(context_, points_[0][0], points_[0][1], r, 0, 2 * std::numbers::pi);
            };
            switch (item.kind) {
            case Anchor::AnchorItem::Point:
                circle(36);
                break;
            case Anchor::AnchorItem::Corner:
                cairo_rectangle(context_, points_[0][0] - 6, points_[0][1] - 6, 12, 12);
                break;
            case Anchor::AnchorItem::Marker:
                // A black disc with a slightly smaller white one on top leaves a 0.3 rim. Each
                // fill uses up its path, and the continue goes on to the next item, past the
                // stroke passes.
                circle(3.3f);
                cairo_set_source_rgb(context_, 0, 0, 0);
                cairo_fill(context_);
                circle(3);
                cairo_set_source_rgb(context_, 1, 1, 1);
                cairo_fill(context_);
                continue;
            default:
                cairo_move_to(context_, points_[0][0], points_[0][1]);
                for (size_t i = 1; i < points_.size(); ++i)
                    cairo_line_to(context_, points_[i][0], points_[i][1]);
                // An area is the same polyline as the other kinds that reach the default case,
                // closed back to its first point.
                if (item.kind == Anchor::AnchorItem::Area)
                    cairo_close_path(context_);
                break;
            }
            cairo_set_source_rgb(context_, 0, 0, 0);
            cairo_set_line_width(context_, 1.8);
            // The dash set for the previous item is still in the context, so it is cleared here to
            // keep the edge solid.
            cairo_set_dash(context_, nullptr, 0, 0);
            // The path is preserved for the second stroke. White at 1.2 over black at 1.8 leaves
            // 0.3 of black on either side.
            cairo_stroke_preserve(context_);
            cairo_set_source_rgb(context_, 1, 1, 1);
            cairo_set_line_width(context_, 1.2);
            // Items other than the object anchor are dashed in the colour pass only, so the solid
            // black edge shows through the gaps.
            if (item.id != Anchor::AnchorEvent::kObjectAnchor)
                cairo_set_dash(context_, dashes, 2, 0);
            cairo_stroke(context_);
        }
    }

private:
    cairo_t* context_;
    std::vector<Anchor::Point2> points_;
};

void BM_AnchorDraw(benchmark::State& state) {
    window();
    Media::RenderBuffer frame(28, {1, 0});
    frame.createTexture2D(kFrameWidth, kFrameHeight);
    Render::SceneRenderModel model;
    // A pointer to a local is installed globally, so it has to be taken back before this function
    // returns.
    Render::setRenderModel(&model);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kFrameWidth, kFrameHeight);
    cairo_t* context = cairo_create(surface);
    {
        // The inner block ends the scene and the control while the render model is still installed
        // and the Cairo context still exists.
        Bench::FocusedAnchors scene(kObjects);
        Anchor::AnchorList built;
        Render::RenderVideoTarget target;
        target.scene = &scene.scene;
        target.drawParam.frameBuffer = &frame;
        target.anchorList = &built;
        scene.publish(target);
        // Drops the pointers to the scene, the frame and the list once publish has used them.
        target = {};
        BenchControl control;
        control.setDisplayRect(0, 0, kFrameWidth, kFrameHeight);
        // From here on the list is read back from the control and not from built, so both sides
        // draw the very same items.
        control.exchangeAnchorList(built);
        PlainAnchors plain(context);
        // Layout is part of the measured work because PlainAnchors also projects its points on
        // every draw. The flush on both sides keeps any pending drawing inside the timing.
        const auto anchors = [&] {
            control.layoutAnchors();
            control.drawAnchors(context);
            cairo_surface_flush(surface);
        };
        const auto baselineDraw = [&] {
            plain.draw(control.getAnchorList(), 0, 0, kFrameWidth, kFrameHeight);
            cairo_surface_flush(surface);
        };
        for (int i = 0; i < 3; ++i) {
            anchors();
            baselineDraw();
        }
        Bench::Latencies measured, baseline;
        uint64_t allocations = 0;
        for (auto _ : state) {
            allocations += timed(measured, anchors);
            timed(baseline, baselineDraw);
        }
        Bench::report(state, measured, baseline);
        state.counters["items"] = double(control.getAnchorList().size());
        state.counters["allocs_per_frame"] = double(allocations) / double(state.iterations());
    }
    cairo_destroy(context);
    cairo_surface_destroy(surface);
    Render::setRenderModel(nullptr);
}

} // namespace

// The fixed iteration counts keep the library from choosing its own. UseRealTime affects only the
// library's time column, while the ratio comes from the CPU times collected by timed.
BENCHMARK(BM_Readback)->Iterations(60)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviewPaint)->Arg(0)->Arg(100)->Iterations(100)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnchorDraw)->Iterations(100)->UseRealTime()->Unit(benchmark::kMillisecond);
