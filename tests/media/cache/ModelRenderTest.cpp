// A textured model loaded from OBJ, MTL and PNG files in a temp folder, drawn through an output that
// draws the vertex list with the 3D shaders into a GPU buffer, and read back.

#include "core/file/File.h"
#include "media/cache/CacheService.h"
#include "media/cache/InputFile.h"
#include "media/cache/ModelLoaderObj.h"
#include "media/image/ImageService.h"
#include "tests/core/TempFolder.h"
#include "tests/media/Draw3DKit.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace ModelRenderTests {

using Draw3DKit::ObjectConstants;
using Draw3DKit::Pixel;

constexpr uint32_t kSide = 8;

// PNG files read through the image service, as the image reader will; `readable` false stands for a
// reader that fails to open them.
class PngInput : public Cache::FileSource {
public:
    class File : public Plugin::InputFile {
    public:
        explicit File(std::string path) : path_(std::move(path)) {}
        std::shared_ptr<Media::ImageBuffer> readVideo(int32_t) override {
            return Media::ImageService::loadFromFile(path_);
        }
        std::shared_ptr<Media::AudioBlockBuffer> readAudio(int32_t) override { return nullptr; }
        int32_t timeToFrame(double) override { return 0; }

    private:
        std::string path_;
    };

    std::shared_ptr<Plugin::InputFile> getFile(const std::string& path, int32_t) override {
        return readable ? std::make_shared<File>(path) : nullptr;
    }
    void clearFileCache() override {}
    bool isVideoFile(const std::string& name) const override {
        return System::FileName::getExtension(name) == "png";
    }

    bool readable = true;
};

struct DrawRecord {
    std::array<float, 3> scale;
    float alpha;
    bool textured;
    bool sampler;
    Media::VertexList* list;
};

// The object's output: the vertex list drawn with the 3D shaders into a GPU buffer, the drawing scale
// as the projection (model units to clip space) and the alpha in the object constants.
class BufferOutput : public Media::ModelRenderContext {
public:
    BufferOutput(Shader::ShaderSet& set, Resource::ResourceService& resources, Media::ResourceBuffer& target)
        : set_(set), resources_(resources), target_(target) {
        draws.reserve(8);
    }

    void drawOutput(const std::shared_ptr<Media::ResourceBuffer>& image) override {
        draws.push_back(
            {{scale[0], scale[1], scale[2]}, alpha, image != nullptr, sampler != nullptr, vertexList.get()});
        Media::Direct3DService& device = *Media::Direct3DService::Get();
        ObjectConstants constants(alpha);
        for (int i = 0; i < 3; ++i)
            constants.words[i * 5] = scale[i];
        const Media::ConstantRange range = set_.vertexTextured.streamConstants(0, constants.bytes());
        device.setConstantBuffer(Media::ShaderStage::Vertex, 0, range);
        device.setConstantBuffer(Media::ShaderStage::Pixel, 0, range);
        device.setSampler(Media::ShaderStage::Pixel, 0, sampler);
        device.setRasterizerState((*resources_.rasterizerStates)[0].createResource());
        device.setBlendState((*resources_.blendStates)[4].createResource());
        Media::setResourceTarget(device, target_);
        if (image)
            device.setShaderResource(Media::ShaderStage::Pixel, 0, image->shaderResourceView());
        vertexList->setShader();
        vertexList->draw();
    }

    std::vector<DrawRecord> draws;

private:
    Shader::ShaderSet& set_;
    Resource::ResourceService& resources_;
    Media::ResourceBuffer& target_;
};

// Left quad textured, right quad in a half-transparent green, and a named group without faces.
constexpr const char* kObj = "mtllib model.mtl\n"
                             "v -0.5 -0.5 0\nv 0 -0.5 0\nv 0 0.5 0\nv -0.5 0.5 0\nv 0.5 -0.5 0\nv 0.5 0.5 0\n"
                             "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvn 0 0 1\n"
                             "usemtl tex\nf 1/1/1 2/2/1 3/3/1 4/4/1\n"
                             "usemtl flat\nf 2//1 5//1 6//1 3//1\n"
                             "g empty\n";
constexpr const char* kMtl = "newmtl tex\nKd 1 1 1\nmap_Kd tex.png\n"
                             "newmtl flat\nKd 0 1 0\nd 0.5\n";

class ModelRender : public Draw3DKit::Draw3DFixture {
protected:
    void SetUp() override {
        ::Test::writeBytes(folder_ / "model.obj", kObj);
        ::Test::writeBytes(folder_ / "model.mtl", kMtl);
        // 4 x 4, red on the left half, blue on the right (B G R A bytes).
        std::array<uint8_t, 64> pixels{};
        for (int i = 0; i < 16; ++i) {
            const bool left = i % 4 < 2;
            pixels[i * 4] = left ? 0 : 255;
            pixels[i * 4 + 2] = left ? 255 : 0;
            pixels[i * 4 + 3] = 255;
        }
        Media::ImageService::saveToFile(folder_ / "tex.png", pixels.data(), 4, 4, 16,
                                        Media::ImageSourceFormat::Bgra32, Media::ImageContainer::Png);
        model_ = Media::ModelLoaderObj::load(folder_ / "model.obj", false, &input_);
        ASSERT_NE(model_, nullptr);
        ASSERT_EQ(model_->objects.size(), 3u);
        ASSERT_FALSE(model_->objects[0].texture.empty());
    }

    // Renders into a cleared target with the context's scale 0.02 (100 x 0.02: half a model unit is
    // half the target) and alpha 1, and reads the target's middle row back.
    std::vector<Pixel> render(BufferOutput& output) {
        const float clear[4] = {0, 0, 0, 0};
        target_.clear(clear);
        output.scale[0] = output.scale[1] = output.scale[2] = 0.02f;
        output.alpha = 1.0f;
        model_->render(output);
        device().unbindRenderTarget();
        auto pixels = read(target_);
        return {pixels.begin() + kSide * (kSide / 2), pixels.begin() + kSide * (kSide / 2 + 1)};
    }

    static void expectPixel(const Pixel& actual, const Pixel& expected, const std::string& what) {
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(actual[c], expected[c], 1.0f / 128) << what << " channel " << c;
    }

    ::Test::TempFolder folder_;
    PngInput input_;
    System::Singleton<Cache::CacheService>::Holder cache_{&input_, std::make_shared<System::IniFile>()};
    std::shared_ptr<Media::ModelBuffer> model_;
    Media::ResourceBuffer target_{kSide, kSide};
};

TEST_F(ModelRender, TexturedModelDrawsThroughTheOutput) {
    BufferOutput output(set(), resources(), target_);
    const std::vector<Pixel> row = render(output);
    const Pixel red = {1, 0, 0, 1}, blue = {0, 0, 1, 1}, green = {0, 0.25f, 0, 0.25f};
    for (uint32_t x = 0; x < kSide; ++x)
        expectPixel(row[x], x < 2 ? red : x < 4 ? blue : green, "column " + std::to_string(x));

    // Two draws (the empty group is skipped), each with its list, the sampler, and the scale and
    // alpha times the object's; the context is left as it was.
    ASSERT_EQ(output.draws.size(), 2u);
    EXPECT_TRUE(output.draws[0].textured);
    EXPECT_FALSE(output.draws[1].textured);
    for (const DrawRecord& draw : output.draws) {
        EXPECT_TRUE(draw.sampler);
        EXPECT_FLOAT_EQ(draw.scale[0], 2.0f);
        EXPECT_FLOAT_EQ(draw.scale[2], 2.0f);
    }
    EXPECT_FLOAT_EQ(output.draws[0].alpha, 1.0f);
    EXPECT_FLOAT_EQ(output.draws[1].alpha, 0.5f);
    EXPECT_EQ(output.scale[1], 0.02f);
    EXPECT_EQ(output.alpha, 1.0f);
    EXPECT_EQ(output.vertexList, nullptr);
    EXPECT_EQ(output.sampler, nullptr);

    // The next frame draws the same lists again.
    const std::vector<DrawRecord> first = output.draws;
    output.draws.clear();
    render(output);
    ASSERT_EQ(output.draws.size(), 2u);
    EXPECT_EQ(output.draws[0].list, first[0].list);
    EXPECT_EQ(output.draws[1].list, first[1].list);
}

// A texture the VRAM cache cannot provide draws the object in its material colour.
TEST_F(ModelRender, UnavailableTextureDrawsTheColour) {
    input_.readable = false;
    BufferOutput output(set(), resources(), target_);
    const std::vector<Pixel> row = render(output);
    ASSERT_EQ(output.draws.size(), 2u);
    EXPECT_FALSE(output.draws[0].textured);
    for (uint32_t x = 0; x < 4; ++x)
        expectPixel(row[x], {1, 1, 1, 1}, "column " + std::to_string(x));
}

} // namespace ModelRenderTests
