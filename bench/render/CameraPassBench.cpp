// The camera's three frame passes on a 1920 x 1080 frame whose work buffers hold a scene (every pixel a
// lit surface, a quarter of them behind a transparent one): the lighting pass with one shadow-casting
// parallel light, the transparency composite and the depth blur, each timed next to one full-frame
// copy of the frame with glCopyImageSubData in the same iteration. The work buffers are filled again
// before each iteration, outside the timings.
// Reported: "lighting x copy", "composite x copy", "blur x copy", the copy's own time, and "allocs/frame"
// of the three passes after warm-up (target 0); "plain draw x copy", one work-buffer texel multiplied
// into the frame, is the least any full-frame pass costs on the driver.
// On the software driver that plain pass alone takes about 20 copies, so the targets against the copy
// (lighting 3, composite 2) cannot be met by any pass; they are held against the driver's floor for
// the same work, timed in the same iterations: the lighting ("lighting x floor", within 3) draws the
// frame twice (the opaque and the transparent layer) and filters the shadow map's drawn quarter in two
// passes, so its floor is two plain frame draws and two plain draws of the filtered area
// (FilterFloor.h); the composite ("composite x plain", within 2) is one full-frame pass.

#include "AllocationCount.h"
#include "DrawingServices.h"
#include "FilterFloor.h"
#include "Median.h"
#include "Targets.h"
#include "edit/model/Object.h"
#include "effect/EffectBase.h"
#include "effect/output/ObjectDrawing.h"
#include "effect/output/OutputShaderEffect.h"
#include "effect/output/RenderTarget.h"
#include "media/gpu/GpuBuffer.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Media::Matrix4;

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;

class Drawer : public Effect::OutputShaderEffect {};

// The default camera: the eye 1024 pixels in front of z = 0, focal length 1024.
class BenchCamera : public Effect::EffectBase, public Effect::ControlTransform {
public:
    BenchCamera() : EffectBase("ベンチカメラ", kControl, kCamera) {}
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<BenchCamera>(); }
    Matrix4 getControlWorldMatrix() const override { return Effect::ObjectDrawing::identity(); }
    Matrix4 getControlViewProjectionMatrix() const override {
        const Matrix4 view = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1024, 1};
        const Matrix4 projection = {2048.0f / kWidth, 0, 0, 0, 0, -2048.0f / kHeight, 0, 0, 0, 0, 0, 1, 0, 0,
                                    1024.0f / 20,     0};
        return Effect::ObjectDrawing::multiply(view, projection);
    }
    std::array<float, 3> getControlTarget() const override { return {0, 0, 0}; }
};

class Frame {
public:
    Frame() {
        frame_.createTexture2D(kWidth, kHeight);
        copy_ = std::make_unique<Media::ResourceBuffer>(kWidth, kHeight, frame_.getFormat());
        auto object = std::make_shared<Edit::Object>(nullptr);
        object->effects.push_back(std::make_shared<BenchCamera>());
        context_.drawParam.cameraControl = object;
        context_.drawParam.frameBuffer = &frame_;
        const float w = kWidth / 2.0f, h = kHeight / 2.0f;
        const float corners[4][2] = {{-w, -h}, {w, -h}, {w, h}, {-w, h}};
        for (int k = 0; k < 4; ++k) {
            const float length =
                std::sqrt(corners[k][0] * corners[k][0] + corners[k][1] * corners[k][1] + 1024 * 1024);
            corners_[k] = {-corners[k][0] / length, -corners[k][1] / length, -1024 / length};
        }
    }

    // The scene the camera's objects would leave: surfaces everywhere, a transparent one over the
    // top-left quarter, and one shadow light whose map holds a caster over part of the frame.
    void prepare() {
        frame_.beginFrame();
        const float color[4] = {0.6f, 0.5f, 0.4f, 1};
        Media::Direct3DService::Get()->clearRenderTarget(frame_.renderTargetView(), color);
        frame_.addLight(
            {Media::kShadowLightKind, {0.3f, -0.4f, -0.866f, 0.8f, 0.8f, 0.8f, 0.2f, 4000, 4000}});
        const float normal[4] = {0, 0, -1, 0.7f}, depth[4] = {0.05f, 0, 0, 0};
        const float transparent[4] = {0.1f, 0.2f, 0.3f, 0.5f}, nearer[4] = {0.06f, 0, 0, 0};
        frame_.getNormalBuffer().clear(normal);
        frame_.getDepthBuffer().clear(depth);
        const int32_t w = kWidth / 2, h = kHeight / 2;
        frame_.getNormalTransparentBuffer().clearRect(normal, 0, 0, w, h);
        frame_.getTransparentDepthBuffer().clearRect(nearer, 0, 0, w, h);
        frame_.getTransparentBuffer().clearRect(transparent, 0, 0, w, h);
        Media::ResourceBuffer& map = frame_.getShadowBuffer(0);
        const float caster[4] = {0.3f, 0.09f, 0, 0};
        const Media::PixelRect casterTexels{0, 0, int32_t(map.getWidth() / 2), int32_t(map.getHeight() / 2)};
        map.clearRect(caster, casterTexels.left, casterTexels.top, casterTexels.right, casterTexels.bottom);
        frame_.addShadowArea(0, casterTexels);
        glFinish();
    }

    void copy() {
        frame_.renderTargetView(); // after the frame's earlier writes
        glCopyImageSubData(frame_.texture(), GL_TEXTURE_2D, 0, 0, 0, 0, copy_->texture(), GL_TEXTURE_2D, 0, 0,
                           0, 0, kWidth, kHeight, 1);
    }
    void lighting() { drawer_.drawLighting(context_, frame_, corners_); }
    void composite() { drawer_.composeTransparent(frame_); }
    void blur() { drawer_.drawDepthBlur(context_, 1, {0, 0, 1024}); }
    // The side of the shadow map's filtered area: its drawn quarter and 4 texels of the filter.
    uint32_t filteredSide() { return frame_.getShadowBuffer(0).getWidth() / 2 + 4; }
    // The least a per-pixel pass costs on this driver: one work-buffer texel multiplied into the frame.
    void plain() {
        Media::Direct3DService& device = *Media::Direct3DService::Get();
        Media::setRenderTarget(device, frame_);
        device.setShaderResource(Media::ShaderStage::Pixel, 0, frame_.getNormalBuffer().shaderResourceView());
        drawer_.shaderSet()->copyTexel.draw((*drawer_.blendStates())[11].createResource());
        device.setShaderResource(Media::ShaderStage::Pixel, 0, 0);
        device.unbindRenderTarget();
        frame_.noteWrite();
    }

private:
    Drawer drawer_;
    Media::RenderBuffer frame_{Media::Direct3DService::Get()->pixelFormat(), Media::SampleDesc{}};
    std::unique_ptr<Media::ResourceBuffer> copy_;
    Render::RenderVideoTarget context_;
    std::array<std::array<float, 3>, 4> corners_;
};

template <class F> double timed(F&& work) {
    const auto start = Clock::now();
    work();
    glFinish();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_CameraPasses(benchmark::State& state) {
    static Bench::DrawingServices services;
    Frame frame;
    frame.prepare();
    Bench::FilterFloor mapFloor(frame.filteredSide(), frame.filteredSide());
    for (int warm = 0; warm < 2; ++warm) {
        frame.prepare();
        frame.copy();
        frame.lighting();
        frame.composite();
        frame.blur();
        frame.plain();
        mapFloor.drawPlain();
        glFinish();
    }
    std::vector<double> copies, lightings, composites, blurs, plains, mapPlains;
    uint64_t allocations = 0;
    for (auto _ : state) {
        frame.prepare();
        copies.push_back(timed([&] { frame.copy(); }));
        const uint64_t before = Test::allocationCount();
        const double lighting = timed([&] { frame.lighting(); });
        const double composite = timed([&] { frame.composite(); });
        const double blur = timed([&] { frame.blur(); });
        allocations += Test::allocationCount() - before;
        plains.push_back(timed([&] { frame.plain(); }));
        mapPlains.push_back(timed([&] { mapFloor.drawPlain(); }));
        lightings.push_back(lighting);
        composites.push_back(composite);
        blurs.push_back(blur);
        state.SetIterationTime(lighting + composite + blur);
    }
    const double copy = Bench::median(copies);
    auto ratio = [&](const std::vector<double>& times) { return copy > 0 ? Bench::median(times) / copy : 0; };
    state.counters["copy ms"] = copy * 1e3;
    state.counters["lighting x copy"] = ratio(lightings);
    state.counters["composite x copy"] = ratio(composites);
    state.counters["blur x copy"] = ratio(blurs);
    state.counters["plain draw x copy"] = ratio(plains);
    const double plain = Bench::median(plains);
    const double lightingFloor = 2 * plain + 2 * Bench::median(mapPlains);
    Bench::checkAtMost(state, "lighting x floor",
                       lightingFloor > 0 ? Bench::median(lightings) / lightingFloor : 0, 3);
    Bench::checkAtMost(state, "composite x plain", plain > 0 ? Bench::median(composites) / plain : 0, 2);
    Bench::checkAtMost(state, "allocs/frame", double(allocations) / double(state.iterations()), 0);
}

BENCHMARK(BM_CameraPasses)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace
