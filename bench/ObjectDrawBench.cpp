// drawObject of a 512 x 512 image with a soft alpha edge into a 1920 x 1080 frame, per path: flat,
// flat with a blend mode (reading the destination in place where the driver can), the same with the
// destination copied before each draw (in-place reads turned off), under a camera (depth and
// transparency buffers), and lit with one shadow-casting light (normal buffers and the shadow map).
// Next to each, in the same iterations, the same quads drawn by a plain GL loop: one textured shader,
// premultiplied "over" blending, a vertex buffer made once, into a frame of the same format cleared
// to the same colour first, reading the image through the same sampler object as drawObject (border
// addressing, as object images need). Both end with glFinish. Reported per path: "draws/s" and
// "plain draws/s" (medians), "x plain", the path's time over the plain loop's, and "allocs/draw"
// after warm-up. Run with LP_NUM_THREADS=1 and 8 on the software driver.

#include "AllocationCount.h"
#include "DrawingServices.h"
#include "Median.h"
#include "SoftImage.h"
#include "edit/model/Object.h"
#include "effect/EffectBase.h"
#include "effect/output/OutputShaderEffect.h"
#include "effect/output/RenderTarget.h"
#include "media/draw/ResourceService.h"
#include "media/gpu/GpuBuffer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;
constexpr uint32_t kSide = 512;
constexpr int kDraws = 40;

enum Path : int64_t { Flat, Blend, BlendCopied, Camera, Lit };

class Drawer : public Effect::OutputShaderEffect {};

class BenchCamera : public Effect::EffectBase, public Effect::ControlTransform {
public:
    BenchCamera() : EffectBase("ベンチカメラ", kControl, kCamera) {}
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<BenchCamera>(); }
    Media::Matrix4 getControlWorldMatrix() const override {
        return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    }
    Media::Matrix4 getControlViewProjectionMatrix() const override {
        return Render::DrawParam{}.getScreenMatrix(kWidth, kHeight);
    }
    std::array<float, 3> getControlTarget() const override { return {0, 0, 0}; }
};

constexpr float kBackground[4] = {0.1f, 0.2f, 0.3f, 1.0f};

// The baseline: a bare textured program and a vertex buffer made once, drawn with raw GL calls.
class PlainLoop {
public:
    PlainLoop(GLuint texture, GLuint sampler) : texture_(texture), sampler_(sampler) {
        static const char* vertexSource = R"(#version 450
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 uv;
out vec2 texcoord;
out gl_PerVertex { vec4 gl_Position; };
void main() { texcoord = uv; gl_Position = vec4(position, 0.5, 1.0); })";
        static const char* pixelSource = R"(#version 450
layout(binding = 0) uniform sampler2D image;
in vec2 texcoord;
layout(location = 0) out vec4 color;
void main() { color = texture(image, texcoord); })";
        Media::Direct3DService::Get()->makeCurrent();
        program_ = glCreateProgram();
        for (auto [type, source] :
             {std::pair{GL_VERTEX_SHADER, vertexSource}, {GL_FRAGMENT_SHADER, pixelSource}}) {
            GLuint shader = glCreateShader(type);
            glShaderSource(shader, 1, &source, nullptr);
            glCompileShader(shader);
            glAttachShader(program_, shader);
            glDeleteShader(shader);
        }
        glLinkProgram(program_);
        // The quad where drawObject puts the image: 512 pixels square at the frame centre.
        const float x = float(kSide) / kWidth, y = float(kSide) / kHeight;
        const float vertices[] = {-x, y, 0, 0, x, y, 1, 0, -x, -y, 0, 1, x, -y, 1, 1};
        glCreateBuffers(1, &buffer_);
        glNamedBufferStorage(buffer_, sizeof(vertices), vertices, 0);
        glCreateVertexArrays(1, &vertexArray_);
        glVertexArrayVertexBuffer(vertexArray_, 0, buffer_, 0, 16);
        for (GLuint i = 0; i < 2; ++i) {
            glEnableVertexArrayAttrib(vertexArray_, i);
            glVertexArrayAttribFormat(vertexArray_, i, 2, GL_FLOAT, GL_FALSE, i * 8);
            glVertexArrayAttribBinding(vertexArray_, i, 0);
        }
        glCreateTextures(GL_TEXTURE_2D, 1, &target_);
        glTextureStorage2D(target_, 1, GL_RGBA16F, kWidth, kHeight);
        glCreateFramebuffers(1, &framebuffer_);
        glNamedFramebufferTexture(framebuffer_, GL_COLOR_ATTACHMENT0, target_, 0);
    }
    ~PlainLoop() {
        Media::Direct3DService::Get()->makeCurrent();
        glDeleteFramebuffers(1, &framebuffer_);
        glDeleteTextures(1, &target_);
        glDeleteVertexArrays(1, &vertexArray_);
        glDeleteBuffers(1, &buffer_);
        glDeleteProgram(program_);
    }

    void draw(int count) {
        Media::Direct3DService& device = *Media::Direct3DService::Get();
        device.makeCurrent();
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glClearNamedFramebufferfv(framebuffer_, GL_COLOR, 0, kBackground);
        glViewport(0, 0, kWidth, kHeight);
        glUseProgram(program_);
        glBindVertexArray(vertexArray_);
        glBindTextureUnit(0, texture_);
        glBindSampler(0, sampler_);
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glDisable(GL_CULL_FACE);
        for (int i = 0; i < count; ++i)
            glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glUseProgram(0);
        // The device's record of what is bound no longer holds.
        device.resetStateCache();
    }

private:
    GLuint texture_, sampler_;
    GLuint program_ = 0, buffer_ = 0, vertexArray_ = 0, target_ = 0, framebuffer_ = 0;
};

void BM_DrawObject(benchmark::State& state) {
    static Bench::DrawingServices services;
    const Path path = static_cast<Path>(state.range(0));
    Media::ResourceBuffer image(0, 0);
    image.copyFromRGBA(28, Bench::softImage(kSide).data(), kSide, kSide);
    Media::RenderBuffer frame(Media::Direct3DService::Get()->pixelFormat(), Media::SampleDesc{});
    frame.createTexture2D(kWidth, kHeight);
    Render::RenderVideoTarget context;
    context.drawParam.frameBuffer = &frame;
    context.drawParam.alpha = 0.9f;
    context.drawParam.setBlend(path == Blend || path == BlendCopied ? 5 : 0);
    if (path == Camera || path == Lit) {
        auto camera = std::make_shared<Edit::Object>(nullptr);
        camera->effects.push_back(std::make_shared<BenchCamera>());
        context.drawParam.cameraControl = camera;
    }
    Drawer drawer;
    // drawObject's sampler for an image quad without one of its own.
    PlainLoop plain(image.texture(),
                    (*Resource::ResourceService::Get()->samplerStates)[0].createResource()->name());
    Media::Direct3DService::Get()->setRenderTargetReads(path != BlendCopied);

    auto drawPath = [&] {
        frame.beginFrame();
        if (path == Lit)
            frame.addLight({Media::kShadowLightKind, {0, 0, -1000, 0, 0, 0, 0, 2000, 4000}});
        Media::Direct3DService::Get()->clearRenderTarget(frame.renderTargetView(), kBackground);
        for (int i = 0; i < kDraws; ++i)
            drawer.drawObject(context, frame, &image);
        glFinish();
    };
    auto drawPlain = [&] {
        plain.draw(kDraws);
        glFinish();
    };
    drawPath();
    drawPath();
    drawPlain();

    std::vector<double> pathTimes, plainTimes;
    uint64_t allocations = 0;
    for (auto _ : state) {
        const uint64_t before = Test::allocationCount();
        const auto start = Clock::now();
        drawPath();
        const auto middle = Clock::now();
        allocations += Test::allocationCount() - before;
        drawPlain();
        const auto end = Clock::now();
        const double seconds = std::chrono::duration<double>(middle - start).count();
        pathTimes.push_back(seconds);
        plainTimes.push_back(std::chrono::duration<double>(end - middle).count());
        state.SetIterationTime(seconds);
    }
    const double pathTime = Bench::median(pathTimes), plainTime = Bench::median(plainTimes);
    state.counters["draws/s"] = pathTime > 0 ? kDraws / pathTime : 0;
    state.counters["plain draws/s"] = plainTime > 0 ? kDraws / plainTime : 0;
    state.counters["x plain"] = plainTime > 0 ? pathTime / plainTime : 0;
    state.counters["allocs/draw"] = double(allocations) / double(state.iterations() * kDraws);
    Media::Direct3DService::Get()->setRenderTargetReads(true);
}

BENCHMARK(BM_DrawObject)
    ->ArgName("path")
    ->Arg(Flat)
    ->Arg(Blend)
    ->Arg(BlendCopied)
    ->Arg(Camera)
    ->Arg(Lit)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

} // namespace
