// A 3D scene of 1,000 textured quads (192 x 108 pixels, half of them translucent, at scattered depths)
// drawn into a 1920 x 1080 frame as the object drawing does it: object constants, the shared quad, the
// depth shader pair, then the transparency layer resolved over the frame. Next to it, in the same run,
// the same quads drawn plainly (no depth, no transparency layer, no ordering). Reported: "3d fps",
// "plain fps" and "ratio", 3D over plain; the log says which ordered-write path the driver took.
//
// BM_SharedQuadConstants: 1,000 draws of the shared quad into a small target with the object constants
// changed per draw (streamed through the context's constant ring), next to the same 1,000 draws from a
// vertex buffer and a constant buffer made once. Reported: "streamed us" and "static us" per draw,
// "ratio", the first over the second, and "allocs_per_draw" of the streamed draws.

#include "AllocationCount.h"
#include "DrawingServices.h"
#include "Median.h"
#include "media/gpu/GpuBuffer.h"
#include "media/gpu/ShaderSet.h"
#include "media/gpu/VertexList.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstring>
#include <random>
#include <span>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;
constexpr int kQuads = 1000;

struct Placement {
    std::array<float, 40> constants{}; // the 160 bytes of the object constants
};

// Quad i scaled to 192 x 108 pixels and moved to a random place and depth, in clip space.
std::vector<Placement> placements() {
    std::mt19937 random(12);
    std::uniform_real_distribution<float> position(-0.9f, 0.9f), depth(0.05f, 0.95f);
    std::vector<Placement> list(kQuads);
    for (int i = 0; i < kQuads; ++i) {
        std::array<float, 40>& c = list[i].constants;
        // Rows of the transposed matrix: x' = x * 2 / W + tx, y' = -y * 2 / H + ty, z' = z.
        c[0] = 2.0f / kWidth;
        c[3] = position(random);
        c[5] = -2.0f / kHeight;
        c[7] = position(random);
        c[11] = depth(random);
        c[15] = 1.0f;
        c[16] = i % 2 == 0 ? 1.0f : 0.5f; // alpha
    }
    return list;
}

class Scene {
public:
    Scene() : image_(64, 64), frame_(Media::Direct3DService::Get()->pixelFormat(), Media::SampleDesc{}) {
        const float color[4] = {0.4f, 0.6f, 0.8f, 1.0f};
        image_.clear(color);
        frame_.createTexture2D(kWidth, kHeight);
    }

    void draw(bool depth) {
        Media::Direct3DService& device = *Media::Direct3DService::Get();
        Resource::ResourceService& resources = *Resource::ResourceService::Get();
        Shader::ShaderSet& set = *resources.shaderSet;
        const float clear[4] = {0, 0, 0, 0};
        device.clearRenderTarget(frame_.renderTargetView(), clear);
        if (depth) {
            frame_.getDepthBuffer().clear(clear);
            frame_.getTransparentBuffer().clear(clear);
            frame_.getTransparentDepthBuffer().clear(clear);
        }
        device.setSampler(Media::ShaderStage::Pixel, 0, (*resources.samplerStates)[0].createResource());
        device.setRasterizerState((*resources.rasterizerStates)[0].createResource());
        device.setBlendState((*resources.blendStates)[0].createResource());
        const Media::UnorderedAccessView views[3] = {
            frame_.getDepthBuffer().unorderedAccessView(),
            frame_.getTransparentBuffer().unorderedAccessView(),
            frame_.getTransparentDepthBuffer().unorderedAccessView()};
        for (const Placement& placement : placements_) {
            const Media::ConstantRange constants =
                set.drawTextured.streamConstants(0, std::as_bytes(std::span(placement.constants)));
            device.setConstantBuffer(Media::ShaderStage::Vertex, 0, constants);
            device.setConstantBuffer(Media::ShaderStage::Pixel, 0, constants);
            if (depth)
                device.setRenderTargetWithUnorderedAccessViews(frame_.renderTargetView(), 3, views);
            else
                device.setRenderTarget(frame_.renderTargetView());
            device.setShaderResource(Media::ShaderStage::Pixel, 0, image_.shaderResourceView());
            auto& quad = *Media::VertexListQuadPosUvCommon::getSharedQuad(192, 108);
            if (depth)
                quad.setShaderDepth();
            else
                quad.setShader();
            quad.draw();
        }
        if (depth) {
            device.setRenderTargetWithUnorderedAccessViews(frame_.renderTargetView(), 3, views);
            set.resolveTransparent.draw();
        }
        device.unbindRenderTarget();
    }

private:
    std::vector<Placement> placements_ = placements();
    Media::ResourceBuffer image_;
    Media::RenderBuffer frame_;
};

void BM_Scene3D(benchmark::State& state) {
    static Bench::DrawingServices services;
    Scene scene;
    scene.draw(true); // first use creates views and work buffers
    scene.draw(false);
    glFinish();
    std::vector<double> depthTimes, plainTimes;
    for (auto _ : state) {
        auto start = Clock::now();
        scene.draw(true);
        glFinish();
        auto middle = Clock::now();
        scene.draw(false);
        glFinish();
        auto end = Clock::now();
        const double seconds = std::chrono::duration<double>(middle - start).count();
        depthTimes.push_back(seconds);
        plainTimes.push_back(std::chrono::duration<double>(end - middle).count());
        state.SetIterationTime(seconds);
    }
    const double depth = Bench::median(depthTimes), plain = Bench::median(plainTimes);
    state.counters["3d fps"] = depth > 0 ? 1 / depth : 0;
    state.counters["plain fps"] = plain > 0 ? 1 / plain : 0;
    state.counters["ratio"] = plain > 0 ? plain / depth : 0;
}

BENCHMARK(BM_Scene3D)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_SharedQuadConstants(benchmark::State& state) {
    static Bench::DrawingServices services;
    Media::Direct3DService& device = *Media::Direct3DService::Get();
    Resource::ResourceService& resources = *Resource::ResourceService::Get();
    Shader::ShaderSet& set = *resources.shaderSet;
    Media::ResourceBuffer image(16, 16), target(64, 64);
    const float color[4] = {0.4f, 0.6f, 0.8f, 1.0f};
    image.clear(color);
    target.clear(color);
    // Identity projection (transposed) and normalWorld, an alpha per draw.
    std::vector<std::array<float, 40>> constants(kQuads);
    for (int i = 0; i < kQuads; ++i) {
        for (int k = 0; k < 4; ++k)
            constants[i][k * 5] = constants[i][20 + k * 5] = 1.0f;
        constants[i][16] = 0.25f + 0.5f * static_cast<float>(i % 2);
    }
    Media::GlBuffer staticConstants;
    set.drawTextured.uploadConstants(0, staticConstants, std::as_bytes(std::span(constants[0])));
    Media::VertexBuffer staticQuad(4, Media::PrimitiveTopology::TriangleStrip, 28);
    auto& shared = *Media::VertexListQuadPosUvCommon::getSharedQuad(1, 1);
    Media::writeQuad(staticQuad.vertices(), 7, reinterpret_cast<const float*>(shared.vertices.data()), 7,
                     Media::PrimitiveTopology::TriangleStrip, false);
    staticQuad.upload();
    auto prepare = [&] {
        device.setSampler(Media::ShaderStage::Pixel, 0, (*resources.samplerStates)[0].createResource());
        device.setRasterizerState((*resources.rasterizerStates)[0].createResource());
        device.setBlendState((*resources.blendStates)[0].createResource());
        Media::setResourceTarget(device, target);
        device.setShaderResource(Media::ShaderStage::Pixel, 0, image.shaderResourceView());
        shared.setShader();
    };
    auto streamed = [&] {
        prepare();
        for (int i = 0; i < kQuads; ++i) {
            const Media::ConstantRange range =
                set.drawTextured.streamConstants(0, std::as_bytes(std::span(constants[i])));
            device.setConstantBuffer(Media::ShaderStage::Vertex, 0, range);
            device.setConstantBuffer(Media::ShaderStage::Pixel, 0, range);
            Media::VertexListQuadPosUvCommon::getSharedQuad(1, 1)->draw();
        }
    };
    auto kept = [&] {
        prepare();
        device.setConstantBuffer(Media::ShaderStage::Vertex, 0, staticConstants.get());
        device.setConstantBuffer(Media::ShaderStage::Pixel, 0, staticConstants.get());
        for (int i = 0; i < kQuads; ++i)
            device.drawVertexBuffer(staticQuad.view());
    };
    streamed();
    kept();
    glFinish();
    std::vector<double> streamedTimes, keptTimes;
    uint64_t allocations = 0;
    for (auto _ : state) {
        const uint64_t before = Test::allocationCount();
        auto start = Clock::now();
        streamed();
        glFinish();
        auto middle = Clock::now();
        allocations += Test::allocationCount() - before;
        kept();
        glFinish();
        auto end = Clock::now();
        const double seconds = std::chrono::duration<double>(middle - start).count();
        streamedTimes.push_back(seconds);
        keptTimes.push_back(std::chrono::duration<double>(end - middle).count());
        state.SetIterationTime(seconds);
    }
    const double streamedDraw = Bench::median(streamedTimes) / kQuads * 1e6;
    const double keptDraw = Bench::median(keptTimes) / kQuads * 1e6;
    state.counters["streamed us"] = streamedDraw;
    state.counters["static us"] = keptDraw;
    state.counters["ratio"] = keptDraw > 0 ? streamedDraw / keptDraw : 0;
    state.counters["allocs_per_draw"] = double(allocations) / double(state.iterations() * kQuads);
}

BENCHMARK(BM_SharedQuadConstants)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
