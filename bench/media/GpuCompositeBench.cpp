// Small shader draws as a frame of 100 layers makes them, on the headless device. Each iteration times
// 500 draws of 16 x 16 pixels to completion (glFinish), then, as the baseline, 500 draws of the same
// quad with every state kept (the device's drawVertexBuffer alone), after three untimed rounds. Reported:
// "draw us" and "kept us", the median microseconds per draw of each, and "ratio", the first over the second,
// the figure to track.
//
// BM_Composite: every layer's buffer drawn five times into one frame buffer (drawResource, blend 0).
// BM_CompositePlainGl: the same, as bare glBindTextureUnit and glDrawArrays calls: what the driver
// itself spends on a new input (llvmpipe: most of BM_Composite's cost). BM_CompositeOneInput: the
// composite from one layer, so only the device's own work per draw remains. BM_CompositeFreshLayers:
// every draw samples a buffer made for it and released after it. BM_EffectChain: per layer,
// four draws between two work buffers and one into the frame, so the target changes with every draw.
// BM_DrawTriangle: drawTriangle from memory, through the streaming buffer.

#include "HeadlessDevice.h"
#include "Median.h"
#include "media/gpu/Direct3DService.h"
#include "media/gpu/GpuBuffer.h"
#include "media/gpu/PipelineState.h"
#include "media/gpu/Shader.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kSide = 16;
constexpr int kLayers = 100;
constexpr int kDrawsPerLayer = 5;
constexpr int kDraws = kLayers * kDrawsPerLayer;

// The device, the state lists and the quads, for the process.
class Device : public Bench::HeadlessDevice {
public:
    Device() { Media::publishFullScreenQuads(quads_.get()); }
    ~Device() { Media::publishFullScreenQuads(nullptr); }

    const Media::FullScreenQuads& quads() const { return *quads_; }

private:
    std::unique_ptr<Media::FullScreenQuads> quads_ = std::make_unique<Media::FullScreenQuads>();
};

Device& device() {
    static Device instance;
    return instance;
}

using Bench::median;

// The layers' buffers, a frame and two work buffers, and the copy shader.
struct Scene {
    Scene() {
        shader.loadFromMemory(*Media::findBuiltInShader("copyTexel"));
        const float color[4] = {0.01f, 0.02f, 0.03f, 0.04f};
        for (int i = 0; i < kLayers; ++i) {
            layers.push_back(std::make_unique<Media::ResourceBuffer>(kSide, kSide));
            layers.back()->clear(color);
        }
        const float zero[4] = {};
        for (Media::ResourceBuffer* buffer : {&frame, &work[0], &work[1]})
            buffer->clear(zero);
        over = device().blends()[0].createResource();
    }

    Media::PixelShader shader;
    std::vector<std::unique_ptr<Media::ResourceBuffer>> layers;
    Media::ResourceBuffer frame{kSide, kSide};
    Media::ResourceBuffer work[2] = {{kSide, kSide}, {kSide, kSide}};
    const Media::BlendState* over = nullptr;
};

// The same quad drawn kDraws times with nothing changed in between.
void keptStateDraws(Scene& scene) {
    Media::Direct3DService& d3d = *Media::Direct3DService::Get();
    scene.shader.drawResource(scene.frame, *scene.layers[0], scene.over); // binds everything once
    const Media::VertexBufferView& quad = device().quads().position().view;
    for (int i = 1; i < kDraws; ++i)
        d3d.drawVertexBuffer(quad);
}

// Times `pass` and the kept-state draws in the same iterations; both run kDraws draws.
template <class Pass> void measure(benchmark::State& state, Scene& scene, Pass&& pass) {
    std::vector<double> passTimes, keptTimes;
    // Untimed rounds: first use creates views, states and the driver's shader variants.
    for (int round = 0; round < 3; ++round) {
        pass();
        keptStateDraws(scene);
        glFinish();
    }
    for (auto _ : state) {
        auto start = Clock::now();
        pass();
        glFinish();
        auto middle = Clock::now();
        keptStateDraws(scene);
        glFinish();
        auto end = Clock::now();
        const double passSeconds = std::chrono::duration<double>(middle - start).count();
        passTimes.push_back(passSeconds);
        keptTimes.push_back(std::chrono::duration<double>(end - middle).count());
        state.SetIterationTime(passSeconds);
    }
    const double draw = median(passTimes) / kDraws * 1e6, kept = median(keptTimes) / kDraws * 1e6;
    state.counters["draw us"] = draw;
    state.counters["kept us"] = kept;
    state.counters["ratio"] = kept > 0 ? draw / kept : 0;
}

void BM_Composite(benchmark::State& state) {
    device();
    Scene scene;
    measure(state, scene, [&] {
        for (auto& layer : scene.layers) {
            for (int k = 0; k < kDrawsPerLayer; ++k)
                scene.shader.drawResource(scene.frame, *layer, scene.over);
        }
    });
}

void BM_CompositePlainGl(benchmark::State& state) {
    device();
    Scene scene;
    measure(state, scene, [&] {
        scene.shader.drawResource(scene.frame, *scene.layers[0], scene.over);
        for (auto& layer : scene.layers) {
            glBindTextureUnit(0, layer->texture());
            for (int k = 0; k < kDrawsPerLayer; ++k)
                glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        }
    });
}

// Each draw samples a buffer made for it and released after it, as objects make their images.
void BM_CompositeFreshLayers(benchmark::State& state) {
    device();
    Scene scene;
    measure(state, scene, [&] {
        for (int i = 0; i < kDraws; ++i) {
            Media::ResourceBuffer layer(kSide, kSide);
            scene.shader.drawResource(scene.frame, layer, scene.over);
        }
    });
}

void BM_CompositeOneInput(benchmark::State& state) {
    device();
    Scene scene;
    measure(state, scene, [&] {
        for (int i = 0; i < kDraws; ++i)
            scene.shader.drawResource(scene.frame, *scene.layers[0], scene.over);
    });
}

void BM_EffectChain(benchmark::State& state) {
    device();
    Scene scene;
    measure(state, scene, [&] {
        for (auto& layer : scene.layers) {
            scene.shader.drawResource(scene.work[0], *layer, nullptr);
            scene.shader.drawResource(scene.work[1], scene.work[0], nullptr);
            scene.shader.drawResource(scene.work[0], scene.work[1], nullptr);
            scene.shader.drawResource(scene.work[1], scene.work[0], nullptr);
            scene.shader.drawResource(scene.frame, scene.work[1], scene.over);
        }
    });
}

void BM_DrawTriangle(benchmark::State& state) {
    device();
    Scene scene;
    Media::Direct3DService& d3d = *Media::Direct3DService::Get();
    // Position and (u, v, 1, 0) as the texture-coordinate quad's vertex shader reads them.
    const float vertices[21] = {-1, -1, 0, 0, 1, 1, 0, 3, -1, 0, 2, 1, 1, 0, -1, 3, 0, 0, -1, 1, 0};
    measure(state, scene, [&] {
        scene.shader.drawResource(scene.frame, *scene.layers[0], scene.over);
        for (int i = 1; i < kDraws; ++i)
            d3d.drawTriangle(vertices);
    });
}

} // namespace

BENCHMARK(BM_Composite)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompositePlainGl)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompositeFreshLayers)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompositeOneInput)->UseManualTime()->Unit(benchmark::kMillisecond);
// Tens of milliseconds a round: a fixed count where a minimum time would give a handful of rounds.
BENCHMARK(BM_EffectChain)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawTriangle)->UseManualTime()->Unit(benchmark::kMillisecond);
