// Shader objects on the headless device: the draw chosen from the input signature, the draw operations
// read back pixel by pixel, what the bound-state cache saves, script shaders with constants GLSL cannot
// hold as a block, compute dispatch and constant buffers.

#include "media/gpu/Shader.h"

#include "media/gpu/GpuBuffer.h"
#include "media/gpu/PipelineState.h"
#include "tests/media/GpuTestKit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace ShaderTests {

using GpuKit::near;
using GpuKit::Pixel;
using Media::ComputeShader;
using Media::ConstantBufferCommon;
using Media::PixelShader;

// Half-float targets hold these values exactly; sampling and blending add rounding only.
constexpr float kTolerance = 1.0f / 512;

// The device plus what every shader draw needs: the state lists and the full-screen quads.
class ShaderFixture : public GpuKit::GpuTest {
protected:
    // The order matters: the base class prepares the device first, the state lists are built and
    // published next, and the quads come last. Publishing passes plain pointers, so the fixture
    // stays the owner.
    void SetUp() override {
        GpuTest::SetUp();
        samplers_ = std::make_unique<Shader::SamplerStateList>();
        blends_ = std::make_unique<Shader::BlendStateList>();
        rasterizers_ = std::make_unique<Shader::RasterizerStateList>();
        Resource::publishShaderStateLists(samplers_.get(), blends_.get(), rasterizers_.get());
        quads_ = std::make_unique<Media::FullScreenQuads>();
        Media::publishFullScreenQuads(quads_.get());
    }
    void TearDown() override {
        // The published pointers are withdrawn before the objects behind them go, so no global
        // pointer is left dangling between the steps.
        Media::publishFullScreenQuads(nullptr);
        Resource::publishShaderStateLists(nullptr, nullptr, nullptr);
        // Released here by hand, in reverse order of creation. Left to the member destructors,
        // they would go only after GpuTest::TearDown has run.
        quads_.reset();
        rasterizers_.reset();
        blends_.reset();
        samplers_.reset();
        GpuTest::TearDown();
    }

    // The returned pointer is not owned by the caller; the list it comes from lives until
    // TearDown.
    Media::BlendState* blendEntry(std::size_t index) { return (*blends_)[index].createResource(); }

    std::unique_ptr<Shader::SamplerStateList> samplers_;
    std::unique_ptr<Shader::BlendStateList> blends_;
    std::unique_ptr<Shader::RasterizerStateList> rasterizers_;
    std::unique_ptr<Media::FullScreenQuads> quads_;
};

// Builds the image row by row, so (x, y) sits at y * width + x. Sizes are parameters because some
// inputs here are wider than their targets.
std::vector<Pixel> pixelsOf(uint32_t width, uint32_t height,
                            const std::function<Pixel(uint32_t, uint32_t)>& at) {
    std::vector<Pixel> pixels;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            pixels.push_back(at(x, y));
    return pixels;
}

// The height follows from the number of pixels, so only the width is needed: with width 4, index 6
// is (2, 1). A pixel fails as a whole, and a tolerance of 0 asks for exact values.
void expectPixels(const std::vector<Pixel>& actual, uint32_t width,
                  const std::function<Pixel(uint32_t, uint32_t)>& expected, float tolerance) {
    for (std::size_t i = 0; i < actual.size(); ++i) {
        const uint32_t x = static_cast<uint32_t>(i % width), y = static_cast<uint32_t>(i / width);
        EXPECT_TRUE(near(actual[i], expected(x, y), tolerance)) << "pixel (" << x << ", " << y << ")";
    }
}

// The texture attached as the colour target of the calling thread's framebuffer, 0 for none.
GLint attachedTarget() {
    // The names start at 0 and are asked from GL itself, not from the device's cache, so a cache
    // that disagrees with the real binding is caught.
    GLint framebuffer = 0, name = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
    glGetNamedFramebufferAttachmentParameteriv(static_cast<GLuint>(framebuffer), GL_COLOR_ATTACHMENT0,
                                               GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &name);
    return name;
}

GLint textureOnUnit(GLuint unit) {
    GLint name = 0;
    // The binding query answers for the active unit only, so the unit is selected first. Unit 0 is
    // active afterwards, whichever was active before.
    glActiveTexture(GL_TEXTURE0 + unit);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
    glActiveTexture(GL_TEXTURE0);
    return name;
}

// ---- the draw chosen from the input signature ---------------------------------------------------

constexpr uint32_t kWidth = 4;
constexpr uint32_t kHeight = 3;
// Distinct, nonzero and exact in half floats, so an untouched target can be told from one that was
// drawn black and may be compared without tolerance.
constexpr Pixel kCleared = {0.125f, 0.25f, 0.375f, 0.5f};

struct SignatureCase {
    const char* name;
    const char* source;
    // The member function that compiling is expected to select from the shader's inputs. Comparing
    // it shows the choice itself, apart from the pixels it leads to.
    PixelShader::DrawFunction draw;
    Pixel (*expected)(uint32_t x, uint32_t y);
};
void PrintTo(const SignatureCase& c, std::ostream* os) {
    *os << c.name;
}

// The table covers both supported signatures, a position alone and a position followed by a float2
// texture coordinate. A third input, the reverse order or an integer coordinate must select
// drawNothing, and the target then keeps kCleared.
const SignatureCase kSignatureCases[] = {
    {"PositionDrawsThePositionQuad",
     "float4 main(float4 position : SV_Position) : SV_Target { return float4(position.xy, 0.5, 1); }",
     &PixelShader::drawPositionQuad,
     [](uint32_t x, uint32_t y) {
         // SV_Position lies at pixel centres, so the first pixel gives 0.5 and 0.5, not 0.
         return Pixel{x + 0.5f, y + 0.5f, 0.5f, 1};
     }},
    {"PositionTexcoordDrawsTheTexcoordQuad",
     "float4 main(float4 position : SV_Position, float2 uv : TEXCOORD) : SV_Target {\n"
     "    return float4(uv, position.x, 1);\n"
     "}",
     &PixelShader::drawTexcoordQuad,
     [](uint32_t x, uint32_t y) {
         // The coordinates run from 0 to 1 across the target and are read at pixel centres: the
         // first pixel gets 1/8 and 1/6. The blue channel checks that the position still arrives
         // beside them.
         return Pixel{(x + 0.5f) / kWidth, (y + 0.5f) / kHeight, x + 0.5f, 1};
     }},
    {"PositionTexcoordColorDrawsNothing",
     "float4 main(float4 position : SV_Position, float2 uv : TEXCOORD, float4 color : COLOR) : SV_Target {\n"
     "    return color;\n"
     "}",
     &PixelShader::drawNothing, [](uint32_t, uint32_t) { return kCleared; }},
    {"TexcoordFirstDrawsNothing",
     "float4 main(float2 uv : TEXCOORD, float4 position : SV_Position) : SV_Target { return 1; }",
     &PixelShader::drawNothing, [](uint32_t, uint32_t) { return kCleared; }},
    {"IntegerTexcoordDrawsNothing",
     "float4 main(float4 position : SV_Position, nointerpolation int2 index : TEXCOORD) : SV_Target {\n"
     "    return float4(index, 0, 1);\n"
     "}",
     &PixelShader::drawNothing, [](uint32_t, uint32_t) { return kCleared; }},
};

class PixelShaderSignature : public ShaderFixture, public ::testing::WithParamInterface<SignatureCase> {};

TEST_P(PixelShaderSignature, SelectsTheQuadAndDraws) {
    const SignatureCase& c = GetParam();
    PixelShader shader;
    // A shader that has not been loaded must already have a valid draw function, so drawing it
    // does nothing rather than calling through null.
    EXPECT_EQ(shader.drawFunction(), &PixelShader::drawNothing);
    shader.compile("signature.hlsl", c.source, "main");
    EXPECT_EQ(shader.drawFunction(), c.draw);

    Media::GlTexture target = GpuKit::makeTarget(kWidth, kHeight, kCleared);
    // draw() takes no target and writes to the one the device has bound, so the test binds it
    // itself.
    device->setRenderTarget({target.get(), kWidth, kHeight});
    shader.draw();
    // The texture is detached before its pixels are read back.
    device->unbindRenderTarget();
    expectPixels(GpuKit::readFloats(target.get(), kWidth, kHeight), kWidth, c.expected, 1e-5f);
}

INSTANTIATE_TEST_SUITE_P(Cases, PixelShaderSignature, ::testing::ValuesIn(kSignatureCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- every draw operation --------------------------------------------------------------------------

// What the operations draw with: two inputs, a cleared target of each kind, a colour constant.
struct Scene {
    // The scene only points at the shader, so the shader must be declared before it and outlive
    // it.
    explicit Scene(PixelShader& drawn) : shader(&drawn) {}

    PixelShader* shader;
    Media::ResourceBuffer resourceTarget{kWidth, kHeight};
    // Unlike the resource buffers, the render buffers are not given a size here; the test creates
    // their textures before use.
    Media::RenderBuffer renderTarget{10, {1, 0}};
    Media::ResourceBuffer input0{kWidth, kHeight};
    Media::ResourceBuffer input1{kWidth, kHeight};
    Media::RenderBuffer renderInput{10, {1, 0}};
    Media::GlBuffer constants;
    std::unique_ptr<Media::BlendState> additive; // source + destination
    std::unique_ptr<Media::BlendState> byFactor; // source * factor + destination * (1 - factor)
    // Each channel has its own factor, so mixed-up channels show. The alpha factor of 1 takes the
    // source alpha and drops the target's.
    const float factor[4] = {0.25f, 0.5f, 0.75f, 1.0f};
};

// The blue above 1 shows that neither the constant nor the target is limited to 1.
constexpr Pixel kColor = {0.5f, 0.25f, 2.0f, 1.0f};

// Multiples of 1/8, which half floats hold exactly. Red depends on x and green on y, so swapped
// axes show.
Pixel inputPixel0(uint32_t x, uint32_t y) {
    return {(x + 1) / 8.0f, (y + 1) / 8.0f, 0.5f, 1.0f};
}
// Differs from the first input in the channels and in alpha, so taking one input for the other
// changes the pixels.
Pixel inputPixel1(uint32_t x, uint32_t y) {
    return {0.25f, (x % 2) / 8.0f, y / 4.0f, 0.5f};
}

// t0 * color, t0 - t1 / 2 (t1 unbound reads 0), and the colour alone.
const char* kInputTimesColor = "cbuffer Constant : register(b0) { float4 color; };\n"
                               "Texture2D texture0 : register(t0);\n"
                               "float4 main(float4 position : SV_Position) : SV_Target {\n"
                               "    return texture0.Load(int3(position.xy, 0)) * color;\n"
                               "}\n";
// The second input is halved before it is subtracted, so the result changes if t0 and t1 are
// exchanged.
const char* kDifference = "Texture2D texture0 : register(t0);\n"
                          "Texture2D texture1 : register(t1);\n"
                          "float4 main(float4 position : SV_Position) : SV_Target {\n"
                          "    int3 at = int3(position.xy, 0);\n"
                          "    return texture0.Load(at) - texture1.Load(at) * 0.5;\n"
                          "}\n";

// Tells the test which of the scene's two targets the operation writes, and so which one to check
// and read back.
enum class TargetKind { Resource, Render };

struct DrawCase {
    const char* name;
    const char* shader; // HLSL, or the name of a built-in shader
    TargetKind target;
    // Whether a buffer must be found on uniform slot 0 after the draw. The scene creates one in
    // each case, so this depends on the operation alone.
    bool constantBound;
    // A plain function pointer that cannot capture, so what an operation needs has to come through
    // the scene.
    void (*run)(Scene& s);
    Pixel (*expected)(const Scene& s, uint32_t x, uint32_t y);
};
void PrintTo(const DrawCase& c, std::ostream* os) {
    *os << c.name;
}

Pixel times(const Pixel& a, const Pixel& b) {
    return {a[0] * b[0], a[1] * b[1], a[2] * b[2], a[3] * b[3]};
}
// Computes here what kDifference does on the GPU. At (0, 0) it gives 0.125 - 0.125 = 0 for red and
// 1 - 0.25 = 0.75 for alpha.
Pixel difference(uint32_t x, uint32_t y) {
    const Pixel a = inputPixel0(x, y), b = inputPixel1(x, y);
    return {a[0] - b[0] / 2, a[1] - b[1] / 2, a[2] - b[2] / 2, a[3] - b[3] / 2};
}

const DrawCase kDrawCases[] = {
    {"DrawConstant", "fillColor", TargetKind::Resource, true,
     [](Scene& s) { s.shader->drawConstant(s.resourceTarget, s.constants.get(), nullptr); },
     [](const Scene&, uint32_t, uint32_t) { return kColor; }},
    {"DrawResourceConstant", kInputTimesColor, TargetKind::Resource, true,
     [](Scene& s) { s.shader->drawResourceConstant(s.resourceTarget, s.input0, s.constants.get(), nullptr); },
     [](const Scene&, uint32_t x, uint32_t y) { return times(inputPixel0(x, y), kColor); }},
    {"RenderResourceConstant", kInputTimesColor, TargetKind::Render, true,
     [](Scene& s) { s.shader->renderResourceConstant(s.renderTarget, s.input0, s.constants.get(), nullptr); },
     [](const Scene&, uint32_t x, uint32_t y) { return times(inputPixel0(x, y), kColor); }},
    {"RenderResourceBlendFactor", "copyTexel", TargetKind::Render, false,
     [](Scene& s) {
         // The factor travels with the draw call and not with the blend state, which only says
         // that a factor is to be used.
         s.shader->renderResourceBlendFactor(s.renderTarget, s.input0, s.byFactor.get(), s.factor);
     },
     [](const Scene& s, uint32_t x, uint32_t y) {
         const Pixel source = inputPixel0(x, y);
         Pixel out;
         for (int i = 0; i < 4; ++i)
             out[i] = source[i] * s.factor[i] + kCleared[i] * (1 - s.factor[i]);
         return out;
     }},
    {"DrawResource", "copyTexel", TargetKind::Resource, false,
     [](Scene& s) { s.shader->drawResource(s.resourceTarget, s.input0, s.additive.get()); },
     [](const Scene&, uint32_t x, uint32_t y) {
         // The result proves that the target's old content takes part. Alpha becomes 1 + 0.5 =
         // 1.5, which the floating-point target keeps.
         const Pixel source = inputPixel0(x, y);
         return Pixel{source[0] + kCleared[0], source[1] + kCleared[1], source[2] + kCleared[2],
                      source[3] + kCleared[3]};
     }},
    {"RenderResource", "copyTexel", TargetKind::Render, false,
     [](Scene& s) { s.shader->renderResource(s.renderTarget, s.input0); },
     [](const Scene&, uint32_t x, uint32_t y) { return inputPixel0(x, y); }},
    {"DrawResource2", kDifference, TargetKind::Resource, false,
     [](Scene& s) { s.shader->drawResource2(s.resourceTarget, s.input0, s.input1, nullptr); },
     [](const Scene&, uint32_t x, uint32_t y) { return difference(x, y); }},
    {"RenderResource2", kDifference, TargetKind::Render, false,
     [](Scene& s) { s.shader->renderResource2(s.renderTarget, s.input0, s.input1, nullptr); },
     [](const Scene&, uint32_t x, uint32_t y) { return difference(x, y); }},
    {"RenderView", "copyTexel", TargetKind::Render, false,
     [](Scene& s) { s.shader->renderView(s.renderTarget, s.input0.shaderResourceView(), nullptr); },
     [](const Scene&, uint32_t x, uint32_t y) { return inputPixel0(x, y); }},
    {"RenderView2", kDifference, TargetKind::Render, false,
     [](Scene& s) {
         // This form takes the bare views, so the caller does not have to hold the inputs as
         // buffer objects.
         s.shader->renderView2(s.renderTarget, s.input0.shaderResourceView(), s.input1.shaderResourceView(),
                               nullptr);
     },
     [](const Scene&, uint32_t x, uint32_t y) { return difference(x, y); }},
    {"DrawRenderBuffer", "copyTexel", TargetKind::Resource, false,
     [](Scene& s) { s.shader->drawRenderBuffer(s.resourceTarget, s.renderInput); },
     [](const Scene&, uint32_t x, uint32_t y) { return inputPixel1(x, y); }},
};

class DrawOperation : public ShaderFixture, public ::testing::WithParamInterface<DrawCase> {};

TEST_P(DrawOperation, WritesTheTarget) {
    const DrawCase& c = GetParam();
    PixelShader shader;
    // The table's string is looked up as a built-in name first. Source text is no such name, so
    // the lookup gives null and the string is compiled.
    if (const Media::ShaderCode* builtIn = Media::findBuiltInShader(c.shader))
        shader.loadFromMemory(*builtIn);
    else
        shader.compile("draw.hlsl", c.shader, "main");

    Scene s(shader);
    // The render buffers need their textures before anything can be uploaded into them or drawn
    // from them.
    s.renderTarget.createTexture2D(kWidth, kHeight);
    s.renderInput.createTexture2D(kWidth, kHeight);
    // Both targets start as kCleared, one by a clear and one by an upload, so the blending cases
    // know what they blend with whichever kind they use.
    s.resourceTarget.clear(kCleared.data());
    GpuKit::uploadFloats(s.renderTarget.texture(), kWidth, kHeight,
                         pixelsOf(kWidth, kHeight, [](uint32_t, uint32_t) { return kCleared; }));
    GpuKit::uploadFloats(s.input0.texture(), kWidth, kHeight, pixelsOf(kWidth, kHeight, inputPixel0));
    GpuKit::uploadFloats(s.input1.texture(), kWidth, kHeight, pixelsOf(kWidth, kHeight, inputPixel1));
    GpuKit::uploadFloats(s.renderInput.texture(), kWidth, kHeight, pixelsOf(kWidth, kHeight, inputPixel1));
    ConstantBufferCommon::create(s.constants, kColor.data(), sizeof kColor);
    Media::BlendDesc additive;
    // The first three values after the enable flag govern colour and the next three alpha, each as
    // source factor, target factor and operation.
    additive.renderTarget[0] = {true,
                                Media::Blend::One,
                                Media::Blend::One,
                                Media::BlendOp::Add,
                                Media::Blend::One,
                                Media::Blend::One,
                                Media::BlendOp::Add,
                                Media::kColorWriteEnableAll};
    // The call reports success as 0. The test must stop on a failure, since a null state would
    // mean drawing without blending and give misleading pixel errors.
    ASSERT_EQ(device->createBlendState(additive, s.additive), 0u);
    Media::BlendDesc byFactor;
    // These factors refer to a value supplied at draw time, so one state object serves any factor.
    byFactor.renderTarget[0] = {true,
                                Media::Blend::BlendFactor,
                                Media::Blend::InvBlendFactor,
                                Media::BlendOp::Add,
                                Media::Blend::BlendFactor,
                                Media::Blend::InvBlendFactor,
                                Media::BlendOp::Add,
                                Media::kColorWriteEnableAll};
    ASSERT_EQ(device->createBlendState(byFactor, s.byFactor), 0u);
    // A leftover t1 must not leak into shaders that read only t0.
    device->setShaderResource(Media::ShaderStage::Pixel, 1, 0);

    c.run(s);

    const GLuint target =
        c.target == TargetKind::Resource ? s.resourceTarget.texture() : s.renderTarget.texture();
    // The target stays attached until another draw replaces it, and is never sampled meanwhile.
    EXPECT_EQ(attachedTarget(), static_cast<GLint>(target));
    // Sampling a texture while it is the draw target is undefined in GL, so neither input unit may
    // hold it.
    EXPECT_NE(textureOnUnit(0), static_cast<GLint>(target));
    EXPECT_NE(textureOnUnit(1), static_cast<GLint>(target));
    GLint constant = 0;
    // Asks GL for the buffer on indexed slot 0, which shows the real binding and not the device's
    // record of it.
    glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, 0, &constant);
    EXPECT_EQ(constant != 0, c.constantBound);
    expectPixels(
        GpuKit::readFloats(target, kWidth, kHeight), kWidth,
        [&](uint32_t x, uint32_t y) { return c.expected(s, x, y); }, kTolerance);
}

INSTANTIATE_TEST_SUITE_P(Cases, DrawOperation, ::testing::ValuesIn(kDrawCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A second name for the plain fixture, used by the tests that take no parameter.
class DrawOperationTest : public ShaderFixture {};

// A shader that draws nothing still binds its target and inputs; the target keeps its pixels.
TEST_F(DrawOperationTest, ShaderWithoutQuadLeavesTheTargetUnchanged) {
    PixelShader shader;
    shader.compile(
        "color.hlsl",
        "Texture2D texture0 : register(t0);\n"
        "float4 main(float4 p : SV_Position, float2 uv : TEXCOORD, float4 c : COLOR) : SV_Target {\n"
        "    return texture0.Load(int3(p.xy, 0)) * c;\n"
        "}\n",
        "main");
    Media::ResourceBuffer input(kWidth, kHeight);
    Media::RenderBuffer target(10, {1, 0});
    target.createTexture2D(kWidth, kHeight);
    // The input is white and the target is not, so any pixel that did get drawn would differ from
    // kCleared.
    const float white[4] = {1, 1, 1, 1};
    input.clear(white);
    GpuKit::uploadFloats(target.texture(), kWidth, kHeight,
                         pixelsOf(kWidth, kHeight, [](uint32_t, uint32_t) { return kCleared; }));
    shader.renderResource(target, input);
    // Nothing may have touched the target, so the comparison allows no tolerance.
    expectPixels(
        GpuKit::readFloats(target.texture(), kWidth, kHeight), kWidth,
        [](uint32_t, uint32_t) { return kCleared; }, 0.0f);
}

// Targets and inputs stay bound between draws, yet no texture is ever read and written at once: a
// ping-pong between two buffers (each draw samples the previous target) gives the right pixels, and
// after each draw the target is attached and sampled by no unit. Starting with an input bound first
// (compute-style order) detaches the stale target instead.
TEST_F(DrawOperationTest, PingPongNeverSamplesItsTarget) {
    PixelShader shader;
    shader.compile("add.hlsl",
                   "Texture2D texture0 : register(t0);\n"
                   "float4 main(float4 p : SV_Position) : SV_Target {\n"
                   "    return texture0.Load(int3(p.xy, 0)) + float4(0.125, 0, 0, 0);\n"
                   "}\n",
                   "main");
    Media::ResourceBuffer buffers[2] = {{kWidth, kHeight}, {kWidth, kHeight}};
    // Red starts at 0 in both buffers, so the final red counts the draws that really passed their
    // result on.
    const float zero[4] = {0, 0, 0, 1};
    buffers[0].clear(zero);
    buffers[1].clear(zero);
    // Each draw reads what the last one wrote and adds 0.125 to red. Draw 5 writes buffers[0],
    // which then holds 6 * 0.125 = 0.75; a draw that sampled stale or undefined pixels would break
    // the sum.
    for (int draw = 0; draw < 6; ++draw) {
        Media::ResourceBuffer& input = buffers[draw % 2];
        Media::ResourceBuffer& target = buffers[1 - draw % 2];
        if (draw == 3) // the input first: the last target (this input) is detached, not sampled blind
            device->setShaderResource(Media::ShaderStage::Pixel, 0, input.shaderResourceView());
        shader.drawResource(target, input, nullptr);
        EXPECT_EQ(attachedTarget(), static_cast<GLint>(target.texture())) << "draw " << draw;
        EXPECT_EQ(textureOnUnit(0), static_cast<GLint>(input.texture())) << "draw " << draw;
    }
    expectPixels(
        GpuKit::readFloats(buffers[0].texture(), kWidth, kHeight), kWidth,
        [](uint32_t, uint32_t) {
            return Pixel{0.75f, 0, 0, 1};
        },
        kTolerance);
    // Drawing into the texture a unit samples empties that unit first.
    device->setRenderTarget(buffers[1].renderTargetView());
    EXPECT_EQ(textureOnUnit(0), 0);
}

// The second of two identical drawResource calls must not bind the pixel shader, the rasterizer
// state or the blend state again: each case changes one of them behind the device's back after the
// first draw, and the second draw shows the change. Forgetting the cache entry brings the binding back.
struct RebindCase {
    const char* name;
    // Changes GL directly, so the device's cache still believes its own state is bound. Only the
    // shader case uses the program passed in.
    void (*sabotage)(GLuint foreignProgram);
    // Clears one cached serial, after which the next draw must treat that state as unbound.
    void (*forget)(Media::BoundState& bound);
    Pixel sabotaged; // every pixel of the target after the second draw
};
void PrintTo(const RebindCase& c, std::ostream* os) {
    *os << c.name;
}

// The colour the foreign fragment program writes, so finding it means the foreign program ran.
constexpr Pixel kMagenta = {1, 0, 1, 1};

const RebindCase kRebindCases[] = {
    {"PixelShader",
     [](GLuint foreignProgram) {
         // The fragment stage of the bound pipeline is exchanged in place. The pipeline binding
         // itself does not change, which is why the device cannot notice.
         GLint pipeline = 0;
         glGetIntegerv(GL_PROGRAM_PIPELINE_BINDING, &pipeline);
         glUseProgramStages(static_cast<GLuint>(pipeline), GL_FRAGMENT_SHADER_BIT, foreignProgram);
     },
     [](Media::BoundState& bound) { bound.currentPixelShader = 0; }, kMagenta},
    {"RasterizerState",
     [](GLuint) {
         // With front and back faces culled, the quad's triangles are thrown away and the cleared
         // colour remains.
         glEnable(GL_CULL_FACE);
         glCullFace(GL_FRONT_AND_BACK);
     },
     [](Media::BoundState& bound) { bound.currentRasterizerState = 0; }, kCleared},
    {"BlendState",
     [](GLuint) {
         // The factors 0 and 1 keep the target and discard the shader's output, so the cleared
         // colour remains here too.
         glEnable(GL_BLEND);
         glBlendFunc(GL_ZERO, GL_ONE);
     },
     [](Media::BoundState& bound) { bound.currentBlendState = 0; }, kCleared},
};

class DrawOperationRebind : public ShaderFixture, public ::testing::WithParamInterface<RebindCase> {};

TEST_P(DrawOperationRebind, SecondDrawBindsNothingAgain) {
    const RebindCase& c = GetParam();
    PixelShader shader;
    shader.loadFromMemory(*Media::findBuiltInShader("copyTexel"));
    Media::ResourceBuffer input(kWidth, kHeight);
    Media::ResourceBuffer target(kWidth, kHeight);
    GpuKit::uploadFloats(input.texture(), kWidth, kHeight, pixelsOf(kWidth, kHeight, inputPixel0));
    // Attempts 0 and 2 expect the plain input pixels, so this entry must let a source with alpha 1
    // replace the target.
    Media::BlendState* blend = blendEntry(4);
    Media::GlProgram foreign =
        GpuKit::compile(GL_FRAGMENT_SHADER, "#version 450\n"
                                            "layout(location = 0) out vec4 color;\n"
                                            "void main() { color = vec4(1, 0, 1, 1); }\n");

    // Attempt 0 is an ordinary draw that fills the cache. Attempt 1 changes GL and must show the
    // change, since nothing is bound again. Attempt 2 changes GL and also forgets the entry, so
    // the draw repairs the state.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // The clear puts the known colour back each time; otherwise the pixels of the previous
        // attempt would hide a draw that wrote nothing.
        target.clear(kCleared.data());
        if (attempt > 0)
            c.sabotage(foreign.get());
        if (attempt == 2)
            c.forget(device->boundState());
        shader.drawResource(target, input, blend);

        const Media::BoundState& bound = device->boundState();
        // The cache is compared by serial after each attempt. It names the expected objects even
        // in attempt 1, where the real GL state differs.
        EXPECT_EQ(bound.currentPixelShader, shader.serial());
        EXPECT_EQ(bound.currentBlendState, blend->serial());
        EXPECT_EQ(bound.currentRasterizerState, (*rasterizers_)[0].get()->serial());
        const auto pixels = GpuKit::readFloats(target.texture(), kWidth, kHeight);
        if (attempt == 1)
            expectPixels(
                pixels, kWidth, [&](uint32_t, uint32_t) { return c.sabotaged; }, kTolerance);
        else
            expectPixels(pixels, kWidth, inputPixel0, kTolerance);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DrawOperationRebind, ::testing::ValuesIn(kRebindCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- script shaders with constants ----------------------------------------------------------------

// The same four constants, once in an order GLSL cannot hold at HLSL's offsets (an int2 at 4, a float3
// at 16 right after it: the block takes std140's and uploads move the bytes) and once in one it can.
struct ScriptCase {
    const char* name;
    // The member declarations that go between the braces of the cbuffer. Only their order differs
    // between the cases.
    const char* constants;
    // The value reflection must report: true would mean that the constants are set as separate
    // uniforms and no buffer is made.
    bool plainUniforms;
};
void PrintTo(const ScriptCase& c, std::ostream* os) {
    *os << c.name;
}

// HLSL packs the first order with gain at 0, offset at 4, tint at 16 and bias at 28, while std140
// aligns an int2 to 8 bytes and would put offset at 8. The second order gives 0, 12, 16 and 24
// under both rules, so its bytes need no moving.
const ScriptCase kScriptCases[] = {
    {"RelaidOutBlock", "float gain; int2 offset; float3 tint; float bias;", false},
    {"UniformBlock", "float3 tint; float gain; int2 offset; float bias;", false},
};

constexpr float kGain = 2.0f;
// One pixel to the right and none down. Both values are not negative, which the unsigned additions
// in scriptExpected depend on.
constexpr int32_t kOffset[2] = {1, 0};
constexpr float kTint[3] = {0.5f, 1.0f, 0.25f};
constexpr float kBias = 0.125f;

// The HLSL-packed bytes from reflection only.
std::vector<std::byte> packConstants(const Media::ShaderConstantBuffer& layout) {
    // The size comes from reflection and the bytes start at zero, so padding between members has a
    // defined value.
    std::vector<std::byte> bytes(layout.size);
    auto put = [&](const char* name, uint32_t column, const void* value) {
        const Media::ShaderConstantMember* member = layout.findMember(name);
        // The assertion leaves only the lambda, so the null member is never used, but packing goes
        // on with the next name. The failure is still recorded against the test.
        ASSERT_NE(member, nullptr) << name;
        // The last argument picks the component of a vector. Asking for each component's offset
        // keeps the packing free of assumptions about the member order.
        std::memcpy(&bytes[member->elementOffset(0, 0, column)], value, 4);
    };
    put("gain", 0, &kGain);
    put("bias", 0, &kBias);
    for (uint32_t i = 0; i < 2; ++i)
        put("offset", i, &kOffset[i]);
    for (uint32_t i = 0; i < 3; ++i)
        put("tint", i, &kTint[i]);
    return bytes;
}

// The input is one column wider than the output, which reads it one pixel to the right.
constexpr uint32_t kInputWidth = kWidth + 1;

// Values are exact in half floats, and red changes with x, so a read without the offset is
// noticed.
Pixel scriptInput(uint32_t x, uint32_t y) {
    return {x / 8.0f, y / 4.0f, 0.5f, 0.75f};
}
Pixel scriptExpected(uint32_t x, uint32_t y) {
    const Pixel s = scriptInput(x + kOffset[0], y + kOffset[1]);
    return {s[0] * kGain * kTint[0] + kBias, s[1] * kGain * kTint[1] + kBias, s[2] * kGain * kTint[2] + kBias,
            s[3]};
}

// Shared by the pixel and compute tests, which put their own declarations in front of it. It
// relies on the names texture0, offset, gain, tint and bias being declared there.
const char* kScriptBody = "float4 shade(int2 at) {\n"
                          "    float4 s = texture0.Load(int3(at + offset, 0));\n"
                          "    return float4(s.rgb * gain * tint + bias, s.a);\n"
                          "}\n";

class PixelShaderScript : public ShaderFixture, public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(PixelShaderScript, DrawsWithConstantsFromReflection) {
    const ScriptCase& c = GetParam();
    // The constants come from the case and the rest stays the same, so a difference between the
    // two results can only stem from the block's layout.
    const std::string source = std::string("cbuffer Params : register(b0) { ") + c.constants + " };\n" +
                               "Texture2D texture0 : register(t0);\n" + kScriptBody +
                               "float4 main(float4 position : SV_Position) : SV_Target {\n"
                               "    return shade(int2(position.xy));\n"
                               "}\n";
    PixelShader shader;
    shader.compile("script.hlsl", source, "main");
    const Media::ShaderConstantBuffer* layout = shader.reflection().findConstantBuffer("Params");
    // The test stops here without a layout, because packing and upload both read it.
    ASSERT_NE(layout, nullptr);
    ASSERT_EQ(layout->plainUniforms, c.plainUniforms);

    Media::GlBuffer constants;
    // The upload receives the bytes in HLSL's layout and the block's reflection, from which it can
    // place them as the GLSL block needs. It also creates the buffer, which is still empty at this
    // point.
    ConstantBufferCommon::upload(*layout, shader.program(), constants, packConstants(*layout));
    // A buffer must exist exactly when the constants are not plain uniforms.
    EXPECT_EQ(static_cast<bool>(constants), !c.plainUniforms);

    Media::ResourceBuffer input(kInputWidth, kHeight);
    Media::ResourceBuffer target(kWidth, kHeight);
    GpuKit::uploadFloats(input.texture(), kInputWidth, kHeight, pixelsOf(kInputWidth, kHeight, scriptInput));
    shader.drawResourceConstant(target, input, constants.get(), nullptr);
    expectPixels(GpuKit::readFloats(target.texture(), kWidth, kHeight), kWidth, scriptExpected, kTolerance);
}

INSTANTIATE_TEST_SUITE_P(Cases, PixelShaderScript, ::testing::ValuesIn(kScriptCases),
                         [](const auto& info) { return std::string(info.param.name); });

class ComputeShaderScript : public ShaderFixture, public ::testing::WithParamInterface<ScriptCase> {};

// Constants at b1 and the input at t2 check that the compute program was moved into its stage's
// binding range.
TEST_P(ComputeShaderScript, DispatchWritesTheImage) {
    const ScriptCase& c = GetParam();
    // The image is declared at u0, the texture at t2 and the block at b1. The bindings made below
    // have to use the same numbers.
    const std::string source = std::string("cbuffer Params : register(b1) { ") + c.constants + " };\n" +
                               "Texture2D<float4> texture0 : register(t2);\n"
                               "RWTexture2D<float4> output : register(u0);\n" +
                               kScriptBody +
                               "[numthreads(2, 2, 1)] void main(uint3 id : SV_DispatchThreadID) {\n"
                               "    output[id.xy] = shade(int2(id.xy));\n"
                               "}\n";
    ComputeShader shader;
    shader.compile("script.hlsl", source, "main");
    const Media::ShaderConstantBuffer* layout = shader.reflection().findConstantBuffer("Params");
    ASSERT_NE(layout, nullptr);
    ASSERT_EQ(layout->plainUniforms, c.plainUniforms);
    ASSERT_EQ(shader.reflection().images.size(), 1u);

    Media::GlBuffer constants;
    // The first argument is the block's register, so the slot given here and the one bound below
    // must both be 1.
    shader.uploadConstants(1, constants, packConstants(*layout));
    Media::ResourceBuffer input(kInputWidth, kHeight);
    GpuKit::uploadFloats(input.texture(), kInputWidth, kHeight, pixelsOf(kInputWidth, kHeight, scriptInput));
    Media::GlTexture output = GpuKit::makeTexture(10, kWidth, kHeight); // RGBA16F, the image's format
    // The image is cleared first, so pixels the dispatch misses do not pass by chance.
    glClearTexImage(output.get(), 0, GL_RGBA, GL_FLOAT, kCleared.data());

    device->setConstantBuffer(Media::ShaderStage::Compute, 1, constants.get());
    device->setShaderResource(Media::ShaderStage::Compute, 2, input.shaderResourceView());
    // The view takes its format from the shader's reflection, because a dispatch with another
    // format is refused.
    device->setComputeUnorderedAccessView(0, {output.get(), shader.reflection().images[0].format});
    shader.dispatch(kWidth / 2, 2, 1); // rows 0 to 3 of 3: the last group row is clipped by the image
    // The image and the input are taken off their slots before the read-back and before they are
    // destroyed at the end of the test.
    device->setComputeUnorderedAccessView(0, {});
    device->setShaderResource(Media::ShaderStage::Compute, 2, 0);
    // Unbinding the resources must not disturb the record of the bound compute program.
    EXPECT_EQ(device->boundState().currentComputeShader, shader.serial());
    expectPixels(GpuKit::readFloats(output.get(), kWidth, kHeight), kWidth, scriptExpected, kTolerance);
}

INSTANTIATE_TEST_SUITE_P(Cases, ComputeShaderScript, ::testing::ValuesIn(kScriptCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A float4 image is compiled in the render pixel format's storage; a view of another format would be
// read and written in the wrong layout (GL leaves that undefined), so the dispatch refuses it.
struct ImageViewCase {
    const char* name;
    // The format number from which both the texture and the view are made, so the view always
    // agrees with its texture and can only disagree with the shader.
    uint32_t dxgi;
    bool accepted;
};
void PrintTo(const ImageViewCase& c, std::ostream* os) {
    *os << c.name;
}

const ImageViewCase kImageViewCases[] = {
    {"RenderPixelFormat", 10, true},
    {"Float32", 2, false},
    {"Unorm8", 28, false},
};

class ComputeImageView : public ShaderFixture, public ::testing::WithParamInterface<ImageViewCase> {};

TEST_P(ComputeImageView, FormatMustMatchTheShader) {
    const ImageViewCase& c = GetParam();
    ComputeShader shader;
    shader.compile("image.hlsl",
                   "RWTexture2D<float4> output : register(u1);\n"
                   "[numthreads(1, 1, 1)] void main(uint3 id : SV_DispatchThreadID) {\n"
                   "    output[id.xy] = float4(0.25, 0.5, 0.75, 1);\n}",
                   "main");
    Media::GlTexture output = GpuKit::makeTexture(c.dxgi, kWidth, kHeight);
    // Setting the view is accepted for each format. The check belongs to the dispatch, since only
    // there are shader and view known together.
    device->setComputeUnorderedAccessView(1, {output.get(), Media::findGpuFormat(c.dxgi)->internalFormat});
    if (!c.accepted) {
        // The message is checked as well, so an exception thrown for some other cause does not
        // count as the expected refusal.
        try {
            shader.dispatch(kWidth, kHeight, 1);
            ADD_FAILURE() << "dispatched";
        } catch (const std::exception& error) {
            EXPECT_NE(std::string(error.what()).find("format differs"), std::string::npos) << error.what();
        }
        return;
    }
    // Groups of one thread, one group for each pixel, cover the image exactly. The values written
    // are exact in half floats, so no tolerance is given.
    shader.dispatch(kWidth, kHeight, 1);
    expectPixels(
        GpuKit::readFloats(output.get(), kWidth, kHeight), kWidth,
        [](uint32_t, uint32_t) {
            return Pixel{0.25f, 0.5f, 0.75f, 1};
        },
        0.0f);
}

INSTANTIATE_TEST_SUITE_P(Cases, ComputeImageView, ::testing::ValuesIn(kImageViewCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- failures --------------------------------------------------------------------------------------

struct FailureCase {
    const char* name;
    bool compute;
    const char* source;
    // A part of the compiler's own message. It must survive inside the larger error text, since it
    // tells a script's writer what is wrong.
    const char* compilerText;
};
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

const FailureCase kFailureCases[] = {
    {"PixelSyntaxError", false, "float4 main() : SV_Target { return 1 }", "';' : Expected"},
    {"ComputeUndeclaredName", true, "[numthreads(1, 1, 1)] void main() { missing = 1; }", "'missing'"},
    {"PixelWarningIsAnError", false, "[unknownattribute] float4 main() : SV_Target { return 1; }",
     "unrecognized attribute"},
};

class ShaderObjectFailure : public ShaderFixture, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ShaderObjectFailure, CompileErrorCarriesTheCompilerText) {
    const FailureCase& c = GetParam();
    // Both objects are made but one is used. The other stays empty, so the two program checks at
    // the end hold for either kind.
    PixelShader pixel;
    ComputeShader compute;
    try {
        if (c.compute)
            compute.compile("script.hlsl", c.source, "main");
        else
            pixel.compile("script.hlsl", c.source, "main");
        FAIL() << "compiled";
    } catch (const std::runtime_error& e) {
        const std::string text = e.what();
        // Searching backwards from position 0 can only match at the very start, so this asks
        // whether the text begins with the heading.
        EXPECT_EQ(text.rfind("glslang::TShader::parse() failed\n\n[Note]\n", 0), 0u) << text;
        EXPECT_NE(text.find(c.compilerText), std::string::npos) << text;
        EXPECT_NE(text.find("[Place]\nMedia::ShaderCompile::compileFromMemory()"), std::string::npos) << text;
    }
    // A failed compile must leave no half-made program behind.
    EXPECT_EQ(pixel.program(), 0u);
    EXPECT_EQ(compute.program(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, ShaderObjectFailure, ::testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

// GLSL the driver refuses: the shader object's own place, the driver's log, and an empty shader.
TEST_F(DrawOperationTest, DriverRefusalLeavesTheShaderEmpty) {
    struct Case {
        bool compute;
        const char* place;
    };
    for (const Case& c : {Case{false, "Media::PixelShader::loadFromMemory()"},
                          Case{true, "Media::ComputeShader::loadFromMemory()"}}) {
        PixelShader pixel;
        ComputeShader compute;
        // The pixel shader is given working code first, so the failed load has something to
        // discard. The compute shader starts empty and has to stay so.
        pixel.loadFromMemory(*Media::findBuiltInShader("copyTexel"));
        // The text goes to the driver as GLSL without passing the HLSL compiler, which is how the
        // driver's own refusal can be reached. The undefined call makes it fail.
        Media::ShaderCode broken{"#version 450\nvoid main() { undefinedCall(); }\n", {}};
        try {
            if (c.compute)
                compute.loadFromMemory(broken);
            else
                pixel.loadFromMemory(broken);
            FAIL() << "linked";
        } catch (const std::runtime_error& e) {
            const std::string text = e.what();
            EXPECT_EQ(text.rfind("glCompileShader() failed\n\n[Note]\n", 0), 0u) << text;
            EXPECT_NE(text.find("undefinedCall"), std::string::npos) << text;
            EXPECT_NE(text.find(std::string("[Place]\n") + c.place), std::string::npos) << text;
        }
        // The earlier program must be gone too: after a failed load the shader is empty rather
        // than still drawing its old code.
        EXPECT_EQ(c.compute ? compute.program() : pixel.program(), 0u) << c.place;
        if (!c.compute) {
            // The draw function has to fall back along with the program, or a later draw would
            // issue a quad without a fragment program.
            EXPECT_EQ(pixel.drawFunction(), &PixelShader::drawNothing);
        }
    }
}

// Loading new code into a shader the device shows as bound binds the new program on the next draw.
// ---- threads: reloads, hand-offs ------------------------------------------------------------------

std::string constantSource(const Pixel& color) {
    // Writes the colour into the source as literals with six decimals, so each colour gives a
    // different program that needs no constants or inputs.
    return "float4 main(float4 p : SV_Position) : SV_Target { return float4(" + std::to_string(color[0]) +
           ", " + std::to_string(color[1]) + ", " + std::to_string(color[2]) + ", " +
           std::to_string(color[3]) + "); }";
}

// A worker draws with a shader; the main thread then replaces it, as a script reload does: by building
// a new object where the old one lived, or by reloading the same object. The worker's next draw must
// run the new code, whatever its bound-state cache last saw at that address.
struct ReloadCase {
    const char* name;
    // Takes the optional and not the shader, so that a case can destroy the object and build
    // another in its place.
    void (*replace)(std::optional<PixelShader>& shader, const std::string& source);
};
void PrintTo(const ReloadCase& c, std::ostream* os) {
    *os << c.name;
}

const ReloadCase kReloadCases[] = {
    {"RebuiltAtTheSameAddress",
     [](std::optional<PixelShader>& shader, const std::string& source) {
         const PixelShader* before = &*shader;
         shader.reset();
         shader.emplace();
         // An optional keeps its value inside itself, so the new object gets the old address. The
         // case is only meaningful if that holds, hence the assertion before compiling.
         ASSERT_EQ(&*shader, before);
         shader->compile("reload.hlsl", source, "main");
     }},
    {"ReloadedInPlace", [](std::optional<PixelShader>& shader,
                           const std::string& source) { shader->compile("reload.hlsl", source, "main"); }},
};

class ShaderReloadOnAnotherThread : public ShaderFixture, public ::testing::WithParamInterface<ReloadCase> {};

TEST_P(ShaderReloadOnAnotherThread, WorkerDrawsTheNewCode) {
    constexpr Pixel kRed{1, 0, 0, 1}, kGreen{0, 1, 0, 1};
    std::optional<PixelShader> shader(std::in_place);
    shader->compile("reload.hlsl", constantSource(kRed), "main");
    // Held in an optional so that the texture can be created, used and released on the worker
    // thread.
    std::optional<Media::ResourceBuffer> target;
    GpuKit::Worker worker;
    auto drawOnWorker = [&] {
        Pixel drawn{};
        // The captured pixel is read as soon as run returns, so the job has to be complete by
        // then.
        worker.run([&] {
            if (!target)
                target.emplace(kWidth, kHeight);
            // Buffer 0 means no constants, which suits the generated source.
            shader->drawConstant(*target, 0, nullptr);
            drawn = GpuKit::readFloats(target->texture(), kWidth, kHeight)[0];
        });
        return drawn;
    };
    // The first draw leaves the red program in the worker's bound-state cache, which is the state
    // the replacement has to overcome. Ones and zeros are exact, so the pixels are compared
    // directly.
    EXPECT_EQ(drawOnWorker(), kRed);
    // The replacement happens on the main thread while the worker is idle, so the worker's cache
    // is not told of it.
    GetParam().replace(shader, constantSource(kGreen));
    EXPECT_EQ(drawOnWorker(), kGreen);
    // The target is released on the thread that created it, before the worker itself goes away.
    worker.run([&] { target.reset(); });
}

INSTANTIATE_TEST_SUITE_P(Cases, ShaderReloadOnAnotherThread, ::testing::ValuesIn(kReloadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Pixels written on a worker reach the main thread's draw through the buffer's fence: uploads hand
// themselves over, GPU work with fenceWrites; the first use here waits on it.
TEST_F(DrawOperationTest, WritesOnAnotherThreadAreFencedBeforeUse) {
    PixelShader shader;
    shader.loadFromMemory(*Media::findBuiltInShader("copyTexel"));
    EXPECT_TRUE(*shader.programBinding().ready) << "the link is not fenced";
    // Declared on the main thread but filled and later emptied on the worker, which is why they
    // are optional.
    std::optional<Media::ResourceBuffer> uploaded, drawn;
    GpuKit::Worker worker;
    worker.run([&] {
        std::vector<uint8_t> pixels(kWidth * kHeight * 4, 255);
        // The buffer starts with no size, so it gets its dimensions and texture from the upload
        // that follows.
        uploaded.emplace(0, 0);
        uploaded->copyFromRGBA(28, pixels.data(), kWidth, kHeight);
        drawn.emplace(kWidth, kHeight);
        drawn->clear(kCleared.data());
        // A clear is GPU work that does not announce its own end, so the fence has to be placed by
        // hand, after the clear it is meant to cover.
        drawn->fenceWrites();
    });
    for (Media::ResourceBuffer* input : {&*uploaded, &*drawn}) {
        ASSERT_TRUE(input->writeMark().fence);
        // The mark must name the worker's context. If it named this one, the draw would have no
        // reason to wait.
        EXPECT_NE(input->writeMark().context, device->contextSerial());
        Media::ResourceBuffer target(kWidth, kHeight);
        shader.drawResource(target, *input, nullptr);
        // After the draw the mark records this context as having waited.
        EXPECT_EQ(input->writeMark().acquired.load(), device->contextSerial());
        // The upload was filled with 255 in each byte, which reads as 1 in each channel; the other
        // buffer holds the clear colour.
        const Pixel expected = input == &*uploaded ? Pixel{1, 1, 1, 1} : kCleared;
        expectPixels(
            GpuKit::readFloats(target.texture(), kWidth, kHeight), kWidth,
            [&](uint32_t, uint32_t) { return expected; }, kTolerance);
    }
    // Both buffers are released on the worker, where they were created.
    worker.run([&] {
        uploaded.reset();
        drawn.reset();
    });
}

TEST_F(DrawOperationTest, ReloadedShaderDrawsItsNewCode) {
    PixelShader shader;
    Media::ResourceBuffer target(kWidth, kHeight);
    // The same object and target serve both rounds, so a draw that kept the first program would
    // leave red in the second. The alpha of 0.5 also shows that the colour is written without
    // blending.
    for (const Pixel& color : {Pixel{1, 0, 0, 1}, Pixel{0, 1, 0, 0.5f}}) {
        const std::string source = "float4 main(float4 p : SV_Position) : SV_Target { return float4(" +
                                   std::to_string(color[0]) + ", " + std::to_string(color[1]) + ", " +
                                   std::to_string(color[2]) + ", " + std::to_string(color[3]) + "); }";
        shader.compile("reload.hlsl", source, "main");
        shader.drawConstant(target, 0, nullptr);
        expectPixels(
            GpuKit::readFloats(target.texture(), kWidth, kHeight), kWidth,
            [&](uint32_t, uint32_t) { return color; }, 0.0f);
    }
}

// ---- constant buffers ------------------------------------------------------------------------------

struct CreateCase {
    const char* name;
    bool withData;
    // In bytes. It must be a multiple of 4, because the test fills and reads the buffer as floats.
    uint32_t size;
};
void PrintTo(const CreateCase& c, std::ostream* os) {
    *os << c.name;
}

const CreateCase kCreateCases[] = {
    {"WithData", true, 64},
    {"WithoutData", false, 160},
};

class ConstantBufferCreate : public ShaderFixture, public ::testing::WithParamInterface<CreateCase> {};

TEST_P(ConstantBufferCreate, CreatesReplacesAndUpdates) {
    const CreateCase& c = GetParam();
    // 64 bytes make 16 floats and 160 bytes make 40. Each holds half its index, so misplaced data
    // is noticed.
    std::vector<float> data(c.size / 4);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<float>(i) * 0.5f;
    Media::GlBuffer buffer;
    // With null data the contents are undefined until written, so that case checks the size only.
    ConstantBufferCommon::create(buffer, c.withData ? data.data() : nullptr, c.size);
    ASSERT_TRUE(buffer);
    const GLuint first = buffer.get();
    GLint size = 0;
    glGetNamedBufferParameteriv(first, GL_BUFFER_SIZE, &size);
    EXPECT_EQ(size, static_cast<GLint>(c.size));
    std::vector<float> read(data.size());
    if (c.withData) {
        glGetNamedBufferSubData(first, 0, c.size, read.data());
        EXPECT_EQ(read, data);
    }

    // Replacing releases the old buffer.
    ConstantBufferCommon::create(buffer, nullptr, 16);
    // GL may give the freed name to the new buffer at once. A live old name is therefore wrong
    // only if it is not the name now in use.
    EXPECT_FALSE(glIsBuffer(first) && first != buffer.get());
    glGetNamedBufferParameteriv(buffer.get(), GL_BUFFER_SIZE, &size);
    EXPECT_EQ(size, 16);

    // Users rewrite it in place.
    const float color[4] = {1, 2, 3, 4};
    // The update takes the plain buffer name, so it cannot replace the buffer: the name stays
    // valid and only the first 16 bytes change.
    ConstantBufferCommon::update(buffer.get(), color, sizeof color);
    float back[4] = {};
    glGetNamedBufferSubData(buffer.get(), 0, sizeof back, back);
    EXPECT_EQ(std::memcmp(back, color, sizeof color), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ConstantBufferCreate, ::testing::ValuesIn(kCreateCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A rewritten constant reaches the next draw.
TEST_F(DrawOperationTest, UpdatedConstantReachesTheNextDraw) {
    PixelShader shader;
    shader.loadFromMemory(*Media::findBuiltInShader("fillColor"));
    Media::GlBuffer constants;
    // Created without contents; the loop writes the colour before the first draw reads it.
    ConstantBufferCommon::create(constants, nullptr, 16);
    Media::ResourceBuffer target(kWidth, kHeight);
    for (const Pixel& color : {Pixel{0.25f, 0.5f, 0.75f, 1}, Pixel{1, 0, 0.5f, 0.25f}}) {
        // Buffer name, shader and target stay the same in both rounds, so only the contents tell
        // the draws apart. A draw that worked from an older copy would repeat the first colour.
        ConstantBufferCommon::update(constants.get(), color.data(), sizeof color);
        shader.drawConstant(target, constants.get(), nullptr);
        expectPixels(
            GpuKit::readFloats(target.texture(), kWidth, kHeight), kWidth,
            [&](uint32_t, uint32_t) { return color; }, 0.0f);
    }
}

} // namespace ShaderTests
