// Drawing a 1920 x 1080 layer of 500 shapes (filled rectangles and circles, outlined rectangles,
// triangles) and 100 short texts into a GPU buffer of the render pixel format: a drawing section on
// the buffer's surface, whose end uploads the layer and composites it on the GPU, timed to completion
// (glFinish). The baseline, timed in the same iterations, is the same Cairo drawing into a plain image
// surface followed by a memcpy of its bytes. Reported: medians of both in milliseconds and "ratio",
// the GPU path's median over the baseline's: what the bridge adds to Cairo's own work.

#include "DrawingServices.h"
#include "Median.h"
#include "core/app/SettingService.h"
#include "core/app/Singleton.h"
#include "media/draw/Direct2DService.h"
#include "media/draw/PathGeometry.h"
#include "media/draw/RenderTarget.h"
#include "media/draw/ResourceService.h"
#include "media/gpu/Direct3DService.h"
#include "media/gpu/GpuBuffer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kShapes = 500;
constexpr int kTexts = 100;

using Bench::median;

using Services = Bench::DrawingServices;

Media::PathGeometry rectangle(float width, float height) {
    Media::PathGeometry geometry;
    geometry.beginFigure({0, 0});
    geometry.addLine({width, 0});
    geometry.addLine({width, height});
    geometry.addLine({0, height});
    geometry.endFigure(true);
    return geometry;
}

Media::PathGeometry circle(float radius) {
    Media::PathGeometry geometry;
    geometry.beginFigure({2 * radius, radius});
    geometry.addArc(
        {{0, radius}, {radius, radius}, 0, Media::SweepDirection::Clockwise, Media::ArcSize::Large});
    geometry.addArc(
        {{2 * radius, radius}, {radius, radius}, 0, Media::SweepDirection::Clockwise, Media::ArcSize::Large});
    geometry.endFigure(true);
    return geometry;
}

Media::PathGeometry triangle(float side) {
    Media::PathGeometry geometry;
    geometry.beginFigure({side / 2, 0});
    geometry.addLine({side, side});
    geometry.addLine({0, side});
    geometry.endFigure(true);
    return geometry;
}

class Scene {
public:
    Scene()
        : format_("DejaVu Sans", Media::kFontWeightNormal, Media::FontStyle::Normal,
                  Media::kFontStretchNormal, 18.0f) {
        format_.setWordWrapping(Media::WordWrapping::NoWrap);
        for (int i = 0; i < kTexts; ++i)
            layouts_.push_back(Media::Direct2DService::Get()->createTextLayout(
                "Text " + std::to_string(i) + " 00:12.34", format_, 300, 30));
    }

    void draw(Media::DrawTarget& target) {
        for (int i = 0; i < kShapes; ++i) {
            Media::Point2F at{float((i * 97) % (kWidth - 120)), float((i * 61) % (kHeight - 120))};
            const Media::SolidColorBrush& brush = brushes_[i % 4];
            switch (i % 4) {
            case 0:
                target.fillGeometry(rectangle_, brush, at);
                break;
            case 1:
                target.fillGeometry(circle_, brush, at);
                break;
            case 2:
                target.drawGeometry(rectangle_, brush, 3.0f, nullptr, at);
                break;
            default:
                target.fillGeometry(triangle_, brush, at);
                break;
            }
        }
        for (int i = 0; i < kTexts; ++i)
            target.drawTextLayout({float((i * 173) % (kWidth - 300)), float((i * 37) % (kHeight - 30))},
                                  *layouts_[static_cast<std::size_t>(i)], textBrush_);
    }

private:
    Media::TextFormat format_;
    std::vector<std::unique_ptr<Media::TextLayout>> layouts_;
    Media::PathGeometry rectangle_ = rectangle(96, 64);
    Media::PathGeometry circle_ = circle(40);
    Media::PathGeometry triangle_ = triangle(90);
    Media::SolidColorBrush brushes_[4] = {
        Media::SolidColorBrush({0.9f, 0.2f, 0.2f, 0.8f}), Media::SolidColorBrush({0.2f, 0.7f, 0.9f, 0.6f}),
        Media::SolidColorBrush({1.0f, 1.0f, 0.3f, 1.0f}), Media::SolidColorBrush({0.4f, 0.9f, 0.4f, 0.5f})};
    Media::SolidColorBrush textBrush_{{1, 1, 1, 1}};
};

void BM_DrawIntoGpuBuffer(benchmark::State& state) {
    static Services services;
    Scene scene;
    Media::ResourceBuffer buffer(kWidth, kHeight);
    Media::DrawTarget plain(kWidth, kHeight);
    std::vector<unsigned char> copy(static_cast<std::size_t>(kWidth) * kHeight * 4);
    Media::Direct3DService& device = *Media::Direct3DService::Get();

    auto drawGpu = [&] {
        Media::RenderTargetDirect3D surface = buffer.getSurface();
        {
            Media::RenderTargetDirect3D::DrawSection section(surface);
            scene.draw(surface.target());
        }
        device.makeCurrent();
        glFinish();
    };
    auto drawPlain = [&] {
        plain.beginDraw();
        plain.clear({0, 0, 0, 0});
        scene.draw(plain);
        plain.endDraw();
        std::memcpy(copy.data(), cairo_image_surface_get_data(plain.surface()), copy.size());
        benchmark::DoNotOptimize(copy.data());
    };
    // Fonts, glyph caches, the layer and its upload texture are made before timing.
    drawGpu();
    drawPlain();

    std::vector<double> gpuMs, plainMs;
    for (auto _ : state) {
        auto start = Clock::now();
        drawGpu();
        auto drawn = Clock::now();
        drawPlain();
        auto copied = Clock::now();
        std::chrono::duration<double> seconds = drawn - start;
        state.SetIterationTime(seconds.count());
        gpuMs.push_back(seconds.count() * 1e3);
        plainMs.push_back(std::chrono::duration<double, std::milli>(copied - drawn).count());
    }
    double gpu = median(gpuMs), baseline = median(plainMs);
    state.counters["gpu_median_ms"] = gpu;
    state.counters["cairo_memcpy_median_ms"] = baseline;
    state.counters["ratio"] = baseline > 0 ? gpu / baseline : 0;
}
BENCHMARK(BM_DrawIntoGpuBuffer)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace
