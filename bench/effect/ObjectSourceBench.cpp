// Frames of one "モデルファイル" object: a textured OBJ of 100,000 triangles (a 250 x 200 grid of quads
// over 800 x 600 pixels, a 256 x 256 PNG as its texture) drawn flat through "標準描画" into a 1280 x 720
// frame by the video render worker and read back in the callback. Next to it, in the same iterations: a
// plain GL loop that clears a kept frame buffer, draws the same triangles in one call from a vertex
// buffer made once, with the same texture and sampler, and reads the frame back. Both sides end with
// glFinish. Reported: "frames/s", "plain frames/s", "x plain" (plain time over worker time: 1 means as
// fast as the plain loop) and "allocs/frame" after warm-up, up to the frame's hand-over. Run with
// LP_NUM_THREADS=1 and 8 on the software driver.

#include "DrawingServices.h"
#include "PlainQuadLoop.h"
#include "RenderScene.h"
#include "WorkerAgainstPlain.h"
#include "WorkerFrameReader.h"
#include "core/file/IniFile.h"
#include "edit/model/LayerObjectList.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "effect/EffectService.h"
#include "effect/input/ModelLoad.h"
#include "effect/output/BasicOutput.h"
#include "media/cache/CacheService.h"
#include "media/cache/ModelLoaderObj.h"
#include "media/cache/VramCache.h"
#include "media/draw/ResourceService.h"
#include "media/gpu/GpuBuffer.h"
#include "media/image/ImageService.h"
#include "plugin/InputService.h"
#include "render/RenderVideoWorker.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;
constexpr int kColumns = 250;
constexpr int kRows = 200;
constexpr float kHalfWidth = 4.0f; // model units: 100 pixels each at 100 %
constexpr float kHalfHeight = 3.0f;
constexpr int kTexture = 256;

struct GridVertex {
    float x, y; // model units, y up as the file has it
    float u, v;
};

GridVertex gridVertex(int column, int row) {
    const float s = float(column) / kColumns, t = float(row) / kRows;
    return {-kHalfWidth + 2 * kHalfWidth * s, kHalfHeight - 2 * kHalfHeight * t, s, t};
}

void writeModel(const std::filesystem::path& folder) {
    std::vector<uint8_t> pixels(size_t(kTexture) * kTexture * 4);
    for (int y = 0; y < kTexture; ++y)
        for (int x = 0; x < kTexture; ++x) {
            uint8_t* p = &pixels[(size_t(y) * kTexture + x) * 4];
            p[0] = uint8_t(x);
            p[1] = uint8_t(y);
            p[2] = uint8_t((x ^ y) & 0xF0);
            p[3] = 255;
        }
    Media::ImageService::saveToFile((folder / "grid.png").string(), pixels.data(), kTexture, kTexture,
                                    kTexture * 4, Media::ImageSourceFormat::Bgra32,
                                    Media::ImageContainer::Png);
    std::ofstream(folder / "grid.mtl") << "newmtl grid\nKd 1 1 1\nmap_Kd grid.png\n";
    std::ofstream obj(folder / "grid.obj");
    obj << "mtllib grid.mtl\n";
    char line[96];
    for (int row = 0; row <= kRows; ++row)
        for (int column = 0; column <= kColumns; ++column) {
            const GridVertex g = gridVertex(column, row);
            std::snprintf(line, sizeof line, "v %.6f %.6f 0\nvt %.6f %.6f\n", g.x, g.y, g.u, g.v);
            obj << line;
        }
    obj << "vn 0 0 -1\nusemtl grid\n";
    for (int row = 0; row < kRows; ++row)
        for (int column = 0; column < kColumns; ++column) {
            const int a = row * (kColumns + 1) + column + 1, b = a + 1, c = a + kColumns + 2,
                      d = a + kColumns + 1;
            std::snprintf(line, sizeof line, "f %d/%d/1 %d/%d/1 %d/%d/1 %d/%d/1\n", a, a, b, b, c, c, d, d);
            obj << line;
        }
}

// The same triangles in clip space (x, y, u, v per vertex), for the plain loop's single draw.
Bench::PlainQuadLoop::Triangles clipTriangles() {
    std::vector<float> vertices;
    vertices.reserve(size_t(kColumns) * kRows * 6 * 4);
    auto corner = [&](int column, int row) {
        const GridVertex g = gridVertex(column, row);
        vertices.insert(vertices.end(),
                        {g.x * 100 / (kWidth / 2.0f), g.y * 100 / (kHeight / 2.0f), g.u, g.v});
    };
    for (int row = 0; row < kRows; ++row)
        for (int column = 0; column < kColumns; ++column) {
            corner(column, row), corner(column + 1, row), corner(column + 1, row + 1);
            corner(column, row), corner(column + 1, row + 1), corner(column, row + 1);
        }
    return {std::move(vertices)};
}

void BM_ModelObject(benchmark::State& state) {
    static Bench::DrawingServices services;
    const std::filesystem::path folder = std::filesystem::path(getenv("TAVRIN2_APPDATA")) / "model";
    std::filesystem::create_directories(folder);
    writeModel(folder);
    System::Singleton<Plugin::InputService>::Holder input(std::make_shared<System::IniFile>());
    Plugin::InputService::Get()->updateExtTypeList();
    System::Singleton<Cache::CacheService>::Holder caches(Plugin::InputService::Get(),
                                                          std::make_shared<System::IniFile>());
    Bench::RenderScene bench(kWidth, kHeight);
    std::shared_ptr<Edit::Scene> scene = bench.scene;
    scene->background = {0.1f, 0.2f, 0.3f, 1.0f};
    auto object = scene->createEmptyObject(0, 0, 1000);
    auto model = std::dynamic_pointer_cast<Effect::ModelLoad>(
        Effect::EffectService::Get()->findEffect(Effect::ModelLoad::kName).createEffect());
    model->file.setFilePath((folder / "grid.obj").string());
    object->effects.push_back(model);
    object->effects.push_back(
        Effect::EffectService::Get()->findEffect(Effect::VideoOutput::kName).createEffect());
    scene->updateLayerObjectList();

    Render::RenderVideoWorker worker(*Media::Direct3DService::Get(), bench.editService, 33554432);
    Bench::WorkerFrameReader frames(worker, kWidth, kHeight);
    auto renderOne = [&] {
        frames.renderOne();
        Media::Direct3DService::Get()->makeCurrent();
        glFinish();
    };
    for (int i = 0; i < 3; ++i)
        renderOne();
    const auto loaded = Cache::CacheService::Get()->getModelCache().cache().waitFor({model->file.path, 0});
    std::size_t triangles = 0;
    if (loaded)
        for (const Media::ModelObject& part : loaded->objects)
            triangles += part.vertices.size() / 3;
    if (triangles != size_t(kColumns) * kRows * 2) {
        state.SkipWithError("the model did not load");
        return;
    }

    auto texture =
        Cache::CacheService::Get()->getVramCache().getSharedResourceBuffer((folder / "grid.png").string());
    texture->shaderResourceView();
    // The model's parts sample through the shared linear, wrapping sampler.
    Bench::PlainQuadLoop plain(
        clipTriangles(), texture->texture(), kWidth, kHeight,
        (*Resource::ResourceService::Get()->samplerStates)[2].createResource()->name());
    const float background[4] = {0.1f, 0.2f, 0.3f, 1.0f};
    std::vector<uint8_t> plainBack(size_t(kWidth) * kHeight * 8);
    auto plainFrame = [&] {
        plain.clear(background);
        plain.drawTriangles();
        plain.readBack(plainBack);
        glFinish();
    };
    plainFrame();

    Bench::timeWorkerAgainstPlain(state, frames, renderOne, plainFrame);
    state.counters["triangles"] = double(triangles);
}

BENCHMARK(BM_ModelObject)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace
