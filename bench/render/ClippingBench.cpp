// Frames of 5 layers of 512 x 512 images over a 1920 x 1080 background through the video render worker,
// once clipped by a clipping object above them and once unclipped with a control above them that
// copies the whole frame twice with glCopyImageSubData (into a kept image and back). The two alternate
// frame by frame. Reported: "x copies" (clipped frame time over the other: 1.3 at most is the target)
// and "allocs/frame" of the clipped frames after warm-up. A third kind is the driver's floor
// for the clipped frame's work: the same clears, draws, composite and read-back in raw GL with nothing of
// ours around them, in turn with the other two: "floor frames/s" and "x floor" (clipped time over it).

#include "AlternatingFrames.h"
#include "DrawingServices.h"
#include "FrameCopies.h"
#include "ImageInput.h"
#include "PlainQuadLoop.h"
#include "RenderScene.h"
#include "WorkerFrameReader.h"
#include "edit/EditService.h"
#include "edit/model/LayerObjectList.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "effect/EffectService.h"
#include "effect/output/BasicOutput.h"
#include "media/gpu/GpuBuffer.h"
#include "render/RenderVideoWorker.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;
constexpr int kLayers = 5;

std::shared_ptr<Edit::Object> addImage(Edit::Scene& scene, int layer, int32_t start, int32_t end, double x) {
    auto object = scene.createEmptyObject(layer, start, end);
    object->effects.push_back(std::make_shared<Bench::ImageInput>());
    auto output = std::dynamic_pointer_cast<Effect::VideoOutput>(
        Effect::EffectService::Get()->findEffect(Effect::VideoOutput::kName).createEffect());
    output->x.setValue(x, 0);
    object->effects.push_back(output);
    return object;
}

// The clipped frame's work as bare GL: the frame and the mask cleared, the clipping image drawn into the
// mask, the five images into the frame, the clear colour brought back outside the mask over the drawn
// area by one dual-source pass, and the frame read back.
class ClippedFloor {
public:
    ClippedFloor()
        : image_(makeImage()), frame_(image_, kWidth, kHeight, quads()),
          mask_(image_, kWidth, kHeight, {quad(0)}, 0, GL_R8) {
        static const char* vertexSource = R"(#version 450
out gl_PerVertex { vec4 gl_Position; };
void main() { gl_Position = vec4(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0, 0.5, 1.0); })";
        static const char* pixelSource = R"(#version 450
layout(binding = 0) uniform sampler2D clearTexel;
layout(binding = 1) uniform sampler2D mask;
layout(location = 0, index = 0) out vec4 color;
layout(location = 0, index = 1) out vec4 weight;
void main() {
    color = texelFetch(clearTexel, ivec2(0), 0);
    weight = vec4(texelFetch(mask, ivec2(gl_FragCoord.xy), 0).r);
})";
        program_ = Bench::linkProgram(vertexSource, pixelSource);
        glCreateVertexArrays(1, &vertexArray_);
        glCreateTextures(GL_TEXTURE_2D, 1, &clearTexel_);
        glTextureStorage2D(clearTexel_, 1, GL_RGBA16F, 1, 1);
    }
    ~ClippedFloor() {
        Media::Direct3DService::Get()->makeCurrent();
        glDeleteTextures(1, &clearTexel_);
        glDeleteTextures(1, &image_);
        glDeleteVertexArrays(1, &vertexArray_);
        glDeleteProgram(program_);
    }

    void renderOne() {
        const float background[4] = {0.1f, 0.2f, 0.3f, 1.0f}, transparent[4] = {0, 0, 0, 0};
        frame_.clear(background);
        mask_.clear(transparent);
        glClearTexImage(clearTexel_, 0, GL_RGBA, GL_FLOAT, background);
        mask_.draw(1);
        frame_.draw(kLayers);
        Media::Direct3DService::Get()->makeCurrent();
        glBindFramebuffer(GL_FRAMEBUFFER, frame_.framebuffer());
        // The five images' union: 992 x 512 around the centre.
        glViewport(kWidth / 2 - 496, kHeight / 2 - 256, 992, 512);
        glUseProgram(program_);
        glBindVertexArray(vertexArray_);
        glBindTextureUnit(0, clearTexel_);
        glBindTextureUnit(1, mask_.target());
        glBindSampler(0, 0);
        glBindSampler(1, 0);
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE_MINUS_SRC1_ALPHA, GL_SRC1_ALPHA);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glUseProgram(0);
        Media::Direct3DService::Get()->resetStateCache();
        frame_.readBack(readBack_);
    }

private:
    static Bench::PlainQuadLoop::Quad quad(double x) {
        const float half = Bench::ImageInput::kSide / 2.0f;
        const auto left = float((kWidth / 2.0 + x - half) / kWidth * 2 - 1);
        const auto right = float((kWidth / 2.0 + x + half) / kWidth * 2 - 1);
        const auto top = float(1 - (kHeight / 2.0 - half) / kHeight * 2);
        const auto bottom = float(1 - (kHeight / 2.0 + half) / kHeight * 2);
        return {left, top, right, bottom};
    }
    static std::vector<Bench::PlainQuadLoop::Quad> quads() {
        std::vector<Bench::PlainQuadLoop::Quad> list;
        for (int layer = 2; layer < 2 + kLayers; ++layer)
            list.push_back(quad(layer * 120 - 480));
        return list;
    }
    static GLuint makeImage() {
        Media::Direct3DService::Get()->makeCurrent();
        GLuint texture = 0;
        glCreateTextures(GL_TEXTURE_2D, 1, &texture);
        glTextureStorage2D(texture, 1, GL_RGBA16F, Bench::ImageInput::kSide, Bench::ImageInput::kSide);
        const float grey[4] = {0.4f, 0.4f, 0.4f, 0.8f};
        glClearTexImage(texture, 0, GL_RGBA, GL_FLOAT, grey);
        return texture;
    }

    GLuint image_;
    Bench::PlainQuadLoop frame_, mask_;
    GLuint program_ = 0, vertexArray_ = 0, clearTexel_ = 0;
    std::vector<uint8_t> readBack_ = std::vector<uint8_t>(std::size_t(kWidth) * kHeight * 8);
};

void BM_ClippingRun(benchmark::State& state) {
    static Bench::DrawingServices services;
    Bench::RenderScene bench(kWidth, kHeight);
    Edit::EditService& editService = bench.editService;
    std::shared_ptr<Edit::Scene> scene = bench.scene;
    scene->background = {0.1f, 0.2f, 0.3f, 1.0f};
    for (int layer = 2; layer < 2 + kLayers; ++layer)
        addImage(*scene, layer, 0, 1000, layer * 120 - 480);
    // Layer 1: the clipping object from frame 0 to 9, the copies from frame 20 to 29.
    addImage(*scene, 1, 0, 9, 0)->clipping = true;
    auto copies = scene->createEmptyObject(1, 20, 29);
    copies->effects.push_back(std::make_shared<Bench::FrameCopies>());
    scene->updateLayerObjectList();

    Render::RenderVideoWorker worker(*Media::Direct3DService::Get(), editService, 33554432);
    Bench::WorkerFrameReader frames(worker, kWidth, kHeight);
    ClippedFloor floor;
    Bench::alternateKinds(state, {{"clipped", [&] { frames.renderOne(0); }},
                                  {"copies", [&] { frames.renderOne(20); }},
                                  {"floor", [&] { floor.renderOne(); }}});
}

BENCHMARK(BM_ClippingRun)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace
