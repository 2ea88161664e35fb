// The GPU device: headless start-up and its probe lines, settings, per-thread contexts handing a
// texture over with a fence, the coordinate conventions, targets, bindings and the bound-state cache;
// and the format table's conversions for the formats GL cannot render.

#include "media/gpu/Direct3DService.h"

#include "core/file/IniFile.h"
#include "core/app/SettingService.h"
#include "media/gpu/GpuFormat.h"
#include "media/gpu/PipelineState.h"
#include "tests/core/LogCapture.h"
#include "tests/media/GpuTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace Direct3DServiceTests {

using GpuKit::Pixel;
using Service = System::Singleton<Media::Direct3DService>;

// Runs the GPU device singleton against a real GL driver and judges it by reading texels, bindings
// and saved settings back. The start-up cases acquire and release the service themselves; the
// drawing cases inherit a ready device and follow one path: bind a target, shaders and constants,
// draw, then compare pixels on the CPU. Bound state belongs to the calling thread's context, so
// each drawing thread binds its own and shares only textures and fences. The cache cases change GL
// behind the device to tell a skipped bind from a repeated one, and the format cases reuse the
// drawing fixture.
constexpr const char* kPlace = "Media::Direct3DService::Direct3DService";

// The uniform block is a single vec4, so the four floats of a Pixel, 16 bytes, fill it exactly
// under std140 and can be uploaded as they stand.
const char* kColorFragment = R"(#version 450
layout(std140, binding = 0) uniform Colors { vec4 source; };
layout(location = 0) out vec4 color;
void main() { color = source; }
)";

// Stands for a shader object in the bound-state cache.
struct ShaderObject {
    Media::GlProgram program;
    // The cache identifies a shader by this number, which the cache test compares with
    // currentPixelShader. GL may hand a deleted program's name to a new one, so the name alone
    // could not tell two shaders apart.
    uint64_t serial = Media::nextGpuSerial();

    // The result carries the GL name, not ownership, so the ShaderObject has to outlive its use.
    // With no pairs given the span is empty, which is what shaders without a sampler remap pass.
    Media::ProgramBinding binding(std::span<const Media::CombinedSampler> pairs = {}) const {
        return {serial, program.get(), pairs};
    }
};

// ---- start-up ---------------------------------------------------------------------------------

class Direct3DStartTest : public ::testing::Test {
protected:
    // The warning box goes first because a test may have installed a lambda that holds references
    // to its own locals, which are gone by now. The instance is null when a test released the
    // service itself, so release is called only when there is something to release.
    void TearDown() override {
        Media::setWarningBox(nullptr);
        if (Service::instance != nullptr)
            Service::release();
    }
};

// Three outputs are checked from one start: the capability record, the log lines and the warning
// box. The box lambda must be installed before acquire, since that is when the probes run.
TEST_F(Direct3DStartTest, StartsHeadlessAndLogsItsProbes) {
    std::vector<std::string> warnings;
    Media::setWarningBox([&](const std::string&, const std::string& text) { warnings.push_back(text); });
    auto system = GpuKit::makeSystemFile("[Config]\nShadowBufferSize=256\n");
    std::vector<std::string> lines;
    {
        ::Test::LogCapture log;
        // The capture lives only in this inner scope, so it gathers what the start itself logs and
        // nothing from the checks below.
        Service::acquire(std::make_shared<System::IniFile>(), Setting::SectionBinding(*system, "Config"));
        for (const ::Test::LogEntry& entry : log.entries) {
            // Searching backwards from position 0 can match only at the very start, so this is a
            // prefix test. Together with the place it drops log lines that other code writes
            // during the start.
            if (entry.place == kPlace && entry.text.rfind("D3D ", 0) == 0)
                lines.push_back(entry.text);
        }
    }
    const Media::GpuCapabilities& caps = Service::instance->capabilities();
    EXPECT_STREQ(caps.platform, "surfaceless");
    EXPECT_EQ(caps.featureLevel, 0x4500u);
    // This ties the test to the software rasteriser; the probe results expected below are those of
    // this driver.
    EXPECT_NE(caps.renderer.find("llvmpipe"), std::string::npos) << caps.renderer;
    // llvmpipe has no interlock, but the fallback works, so no box.
    EXPECT_FALSE(caps.fragmentShaderInterlock);
    EXPECT_TRUE(caps.orderedWrites);
    EXPECT_TRUE(warnings.empty());
    // The whole vector is compared, so the order of the probes counts and an additional or missing
    // line fails as well.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "D3D feature level : 0x00004500",
                         "D3D ROVsSupported : 0",
                         "D3D DXGI_FORMAT_R8G8B8A8_UNORM Texture2D Supported : 32",
                         "D3D DXGI_FORMAT_B8G8R8A8_UNORM Texture2D Supported : 32",
                         "D3D DXGI_FORMAT_A8_UNORM Texture2D Supported : 32",
                         "D3D DXGI_FORMAT_R16G16B16A16_FLOAT Texture2D Supported : 32",
                         "D3D DXGI_FORMAT_G8R8_G8B8_UNORM Texture2D Supported : 32",
                         "D3D DXGI_FORMAT_R16G16B16A16_UNORM Texture2D Supported : 32",
                         "D3D DXGI_FORMAT_R16G16B16A16_SNORM Texture2D Supported : 32",
                     }));
    EXPECT_TRUE(caps.find(10)->renderable);
    // The saved multisample setting defaults to 8, as the settings test shows, yet the sample
    // description here is a single sample of quality 0. The two values are separate, and code that
    // reads one must not expect the other.
    EXPECT_EQ(Service::instance->sampleDesc().count, 1u);
    EXPECT_EQ(Service::instance->sampleDesc().quality, 0u);
}

// Starts on the second display platform and draws once, since a context that can be made may still
// fail to render. The GL objects sit in an inner scope so that they are gone before TearDown
// releases the device.
TEST_F(Direct3DStartTest, DevicePlatformWithPbuffersWorksToo) {
    auto system = GpuKit::makeSystemFile("[Config]\nShadowBufferSize=256\n");
    Service::acquire(std::make_shared<System::IniFile>(), Setting::SectionBinding(*system, "Config"),
                     Media::DisplayPlatform::Device);
    Media::Direct3DService& device = *Service::instance;
    EXPECT_STREQ(device.capabilities().platform, "device");
    device.makeCurrent();
    Pixel color{0.25f, 0.5f, 0.75f, 1.0f};
    {
        Media::GlProgram vertex = GpuKit::compile(GL_VERTEX_SHADER, GpuKit::kVertexSource);
        Media::GlProgram fragment = GpuKit::compile(GL_FRAGMENT_SHADER, kColorFragment);
        Media::GlBuffer constants = GpuKit::makeUniformBuffer(color.data(), sizeof color);
        GpuKit::Mesh quad = GpuKit::makeQuad();
        Media::GlTexture target = GpuKit::makeTarget(4, 4);
        Shader::RasterizerStateList rasterizerStates;
        device.setRenderTarget({target.get(), 4, 4});
        device.setRasterizerState(rasterizerStates[0].createResource());
        // Plain programs are bound here with serial 0, the value the cache also reports after a
        // reset. The draw below works only if such a binding still reaches GL.
        device.setVertexShader({0, vertex.get()}, &GpuKit::vertexLayout());
        device.setPixelShader({0, fragment.get()});
        device.setConstantBuffer(Media::ShaderStage::Pixel, 0, constants.get());
        device.drawVertexBuffer(quad.view);
        // A tolerance of zero is possible because 0.25, 0.5, 0.75 and 1 are exact in binary
        // floating point. Index 5 is row 1, column 1 of the 4 x 4 target.
        EXPECT_TRUE(GpuKit::near(GpuKit::readFloats(target.get(), 4, 4)[5], color, 0.0f));
    }
}

// One start of the device with a given system file. When failure is set the three numbers are not
// looked at, so those rows leave them 0.
struct ConfigCase {
    const char* name;
    const char* config;
    uint32_t pixelFormat;
    uint32_t maskFormat;
    int32_t shadowBufferSize;
    const char* failure; // the message's first line, or null
};

// GoogleTest finds this by argument-dependent lookup. Without it a failing case would be printed
// as the raw bytes of the struct, pointers included.
void PrintTo(const ConfigCase& c, std::ostream* out) {
    *out << c.name;
}

class Direct3DConfigTest : public Direct3DStartTest, public ::testing::WithParamInterface<ConfigCase> {};

// A row either fails to start with a known message or starts with known values. The failing rows
// go on to a second start, which shows that a throw half way leaves nothing behind that blocks the
// next attempt.
TEST_P(Direct3DConfigTest, ReadsSystemConfAtStart) {
    const ConfigCase& c = GetParam();
    auto system = GpuKit::makeSystemFile(std::string("[Config]\n") + c.config);
    // The file is captured by reference, so giving system a new value further down changes what
    // the next call of start reads.
    auto start = [&] {
        Service::acquire(std::make_shared<System::IniFile>(), Setting::SectionBinding(*system, "Config"));
    };
    if (c.failure != nullptr) {
        try {
            start();
            ADD_FAILURE() << "no failure";
        } catch (const std::runtime_error& error) {
            std::string message = error.what();
            // Only the text before the first line break is compared, which leaves the rest of the
            // message free to change. If there is no break, find returns npos and substr yields
            // the whole message.
            EXPECT_EQ(message.substr(0, message.find('\n')), c.failure);
        }
        // A constructor that throws must leave the singleton empty, or TearDown would release a
        // service that never started.
        EXPECT_EQ(Service::instance, nullptr);
        // What the failed start opened was released: the next start succeeds.
        system = GpuKit::makeSystemFile("[Config]\nShadowBufferSize=64\n");
        ASSERT_NO_THROW(start());
        EXPECT_EQ(Service::instance->shadowBufferSize(), 64);
        return;
    }
    start();
    EXPECT_EQ(Service::instance->pixelFormat(), c.pixelFormat);
    EXPECT_EQ(Service::instance->maskFormat(), c.maskFormat);
    EXPECT_EQ(Service::instance->shadowBufferSize(), c.shadowBufferSize);
}

// The two format keys may be left out and then read 10 and 65, while the shadow size has no
// default and stops the start. A missing number and an unreadable one give different messages, so
// each has its row. The names become part of the test names and must therefore be unique and made
// of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, Direct3DConfigTest,
    ::testing::Values(
        ConfigCase{"AllGiven", "PixelFormat=28\nMaskFormat=61\nShadowBufferSize=512\n", 28, 61, 512, nullptr},
        ConfigCase{"FormatsMissingTakeDefaults", "ShadowBufferSize=1024\n", 10, 65, 1024, nullptr},
        ConfigCase{"ShadowSizeMissing", "PixelFormat=28\n", 0, 0, 0,
                   "ini file parameter invalid format(int) or undefined."},
        ConfigCase{"PixelFormatNotANumber", "PixelFormat=half\nShadowBufferSize=512\n", 0, 0, 0,
                   "ini file parameter invalid format(int)."}),
    [](const ::testing::TestParamInfo<ConfigCase>& info) { return info.param.name; });

// Follows the settings through a full life of the service: read at acquire, changed through the
// public fields, written at release. The state file is shared with the service, so the test can
// still look into it afterwards.
TEST_F(Direct3DStartTest, SettingsLoadAndSaveInTheStateFile) {
    auto system = GpuKit::makeSystemFile("[Config]\nShadowBufferSize=256\n");
    struct Case {
        const char* stored; // the [Direct3D] section before start, or null
        int32_t multiSampleCount, maxAnisotropy, highDpiMode, outputYUVColorRange;
        const char* outputYUVColorSpace;
    };
    // The first row has no section and shows the defaults. In the second row each of the five
    // values differs from its default, so a key that is not read cannot pass unnoticed.
    const Case cases[] = {
        {nullptr, 8, 16, 1, 0, ""},
        {"[Direct3D]\nMultiSampleCount=4\nMaxAnisotropy=2\nHighDpiMode=0\nOutputYUVColorSpace=BT.709\n"
         "OutputYUVColorRange=1\n",
         4, 2, 0, 1, "BT.709"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored != nullptr ? c.stored : "empty state file");
        // A new file for each row keeps the values saved by the previous row from being loaded as
        // this row's input.
        auto state = std::make_shared<System::IniFile>();
        if (c.stored != nullptr)
            state->loadMemory(c.stored);
        Service::acquire(state, Setting::SectionBinding(*system, "Config"));
        Media::Direct3DService& device = *Service::instance;
        EXPECT_EQ(device.multiSampleCount, c.multiSampleCount);
        EXPECT_EQ(device.maxAnisotropy, c.maxAnisotropy);
        EXPECT_EQ(device.highDpiMode, c.highDpiMode);
        EXPECT_EQ(device.outputYUVColorSpace, c.outputYUVColorSpace);
        EXPECT_EQ(device.outputYUVColorRange, c.outputYUVColorRange);
        // Only two of the five fields change. The other three must come back as they were loaded,
        // which tells saving the current values from saving defaults.
        device.maxAnisotropy = 3;
        device.outputYUVColorSpace = "BT.2020";
        // The section is written here, so reading it before this call would show the old contents
        // or none at all.
        Service::release();

        System::IniFile::SectionRef saved = state->findSection("Direct3D");
        // The file stores text, so the numbers are turned into strings before the comparison. In
        // the first row this also shows that a default is written out although the file never held
        // it.
        EXPECT_EQ(saved.findValue("MultiSampleCount").text, std::to_string(c.multiSampleCount));
        EXPECT_EQ(saved.findValue("MaxAnisotropy").text, "3");
        EXPECT_EQ(saved.findValue("HighDpiMode").text, std::to_string(c.highDpiMode));
        EXPECT_EQ(saved.findValue("OutputYUVColorSpace").text, "BT.2020");
        EXPECT_EQ(saved.findValue("OutputYUVColorRange").text, std::to_string(c.outputYUVColorRange));
    }
}

// Handles may be destroyed after the service, for example by static objects or other owners. Their
// release must then do without GL calls, because no context is left to receive them.
TEST_F(Direct3DStartTest, ObjectsOutlivingTheDeviceGoQuietly) {
    auto system = GpuKit::makeSystemFile("[Config]\nShadowBufferSize=256\n");
    Service::acquire(std::make_shared<System::IniFile>(), Setting::SectionBinding(*system, "Config"));
    Media::GlTexture texture = GpuKit::makeTexture(28, 4, 4);
    Media::GpuFence fence = Service::instance->signalFence();
    // Checked on both sides of the release: true while the device lives, false afterwards. The
    // second answer is what tells a handle that it has nowhere to send its deletion.
    EXPECT_TRUE(Media::ensureGpuContext());
    Service::release();
    EXPECT_FALSE(Media::ensureGpuContext());
    // With the device gone these calls only have to empty the handles without crashing; the check
    // below looks at the handle, not at GL.
    texture.reset();
    fence.reset();
    EXPECT_FALSE(texture);
}

// ---- drawing through the device -----------------------------------------------------------------

// Programs and meshes of one test, released before the device.
struct Kit {
    // Each member compiles or creates GL objects when the Kit is built, so a context must be
    // current on the thread at that moment. The same holds for destruction if the objects are to
    // be deleted at once.
    ShaderObject vertex{GpuKit::compile(GL_VERTEX_SHADER, GpuKit::kVertexSource)};
    ShaderObject color{GpuKit::compile(GL_FRAGMENT_SHADER, kColorFragment)};
    ShaderObject sample{GpuKit::compile(GL_FRAGMENT_SHADER, GpuKit::kSampleFragment)};
    GpuKit::Mesh quad = GpuKit::makeQuad();
    Shader::BlendStateList blendStates;
    Shader::RasterizerStateList rasterizerStates;
    Shader::SamplerStateList samplerStates;
};

class Direct3DDrawTest : public GpuKit::GpuTest {
protected:
    // The order matters: the base makes the device, makeCurrent gives this thread a context, and
    // only then can the kit compile its shaders. The vertex shader and rasterizer state bound here
    // serve every test that does not set its own.
    void SetUp() override {
        GpuTest::SetUp();
        device->makeCurrent();
        kit.emplace();
        device->setVertexShader(kit->vertex.binding(), &GpuKit::vertexLayout());
        device->setRasterizerState(kit->rasterizerStates[0].createResource());
    }
    // The kit goes first so that its programs and buffers are deleted while the device still
    // exists.
    void TearDown() override {
        kit.reset();
        GpuTest::TearDown();
    }

    // Draws `color` with the constant-colour shader over the whole bound target.
    void drawColor(const Pixel& color) {
        // This buffer dies when the function returns. GL lets commands already issued finish with
        // it, so no wait is needed, but a later draw has to bind constants of its own.
        Media::GlBuffer constants = GpuKit::makeUniformBuffer(color.data(), sizeof color);
        device->setPixelShader(kit->color.binding());
        device->setConstantBuffer(Media::ShaderStage::Pixel, 0, constants.get());
        device->drawVertexBuffer(kit->quad.view);
    }

    // Samples `texture` through slot t0 and `sampler` over the whole bound target.
    void drawSampled(GLuint texture, const Media::SamplerState* sampler, const GpuKit::Mesh& mesh) {
        device->setPixelShader(kit->sample.binding());
        device->setShaderResource(Media::ShaderStage::Pixel, 0, texture);
        device->setSampler(Media::ShaderStage::Pixel, 0, sampler);
        device->drawVertexBuffer(mesh.view);
    }

    // Optional because the kit cannot be built with the fixture: at construction there is no
    // device yet. It also lets TearDown drop the kit at a chosen moment.
    std::optional<Kit> kit;
};

TEST_F(Direct3DDrawTest, ClipSpaceTopIsTheFirstRow) {
    Media::GlTexture target = GpuKit::makeTarget(8, 8);
    device->setRenderTarget({target.get(), 8, 8});
    // The strip covers clip-space y from 0 to 1 only. Rows 0 to 3 of the 8 must therefore be
    // filled; with GL's usual bottom-up rows it would be rows 4 to 7.
    GpuKit::Mesh upperHalf = GpuKit::makeMesh({{-1, 0, 0.5f, 0, 0, 1, 0},
                                               {1, 0, 0.5f, 0, 0, 1, 0},
                                               {-1, 1, 0.5f, 0, 0, 1, 0},
                                               {1, 1, 0.5f, 0, 0, 1, 0}},
                                              Media::PrimitiveTopology::TriangleStrip);
    Pixel white{1, 1, 1, 1};
    Media::GlBuffer constants = GpuKit::makeUniformBuffer(white.data(), sizeof white);
    device->setPixelShader(kit->color.binding());
    device->setConstantBuffer(Media::ShaderStage::Pixel, 0, constants.get());
    device->drawVertexBuffer(upperHalf.view);
    std::vector<Pixel> pixels = GpuKit::readFloats(target.get(), 8, 8);
    for (int row = 0; row < 8; ++row)
        EXPECT_EQ(pixels[row * 8 + 3][3], row < 4 ? 1.0f : 0.0f) << "row " << row;
}

TEST_F(Direct3DDrawTest, FragmentPositionIsThePixelCentreAndDepthRunsZeroToOne) {
    ShaderObject position{GpuKit::compile(GL_FRAGMENT_SHADER, R"(#version 450
layout(location = 0) out vec4 color;
void main() { color = vec4(gl_FragCoord.xyz, 1.0); }
)")};
    GpuKit::Mesh quad = GpuKit::makeQuad(0, 0, 1, 1, 0.25f);
    Media::GlTexture target = GpuKit::makeTarget(6, 4);
    device->setRenderTarget({target.get(), 6, 4});
    device->setPixelShader(position.binding());
    device->drawVertexBuffer(quad.view);
    std::vector<Pixel> pixels = GpuKit::readFloats(target.get(), 6, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_TRUE(GpuKit::near(pixels[y * 6 + x], {x + 0.5f, y + 0.5f, 0.25f, 1.0f}, 1e-6f));
}

TEST_F(Direct3DDrawTest, TextureRowZeroIsCoordinateVZero) {
    Media::GlTexture image = GpuKit::makeTexture(2, 1, 2);
    // Red is uploaded as row 0 and blue as row 1. The first target row samples at v = 0.125 and
    // the last at 0.875, both outside the two texel centres at 0.25 and 0.75, so clamped sampling
    // gives pure colours even with linear filtering.
    GpuKit::uploadFloats(image.get(), 1, 2, {{1, 0, 0, 1}, {0, 0, 1, 1}});
    Media::GlTexture target = GpuKit::makeTarget(4, 4);
    device->setRenderTarget({target.get(), 4, 4});
    drawSampled(image.get(), kit->samplerStates[6].createResource(), kit->quad);
    std::vector<Pixel> pixels = GpuKit::readFloats(target.get(), 4, 4);
    EXPECT_EQ(pixels[0], (Pixel{1, 0, 0, 1}));
    EXPECT_EQ(pixels[15], (Pixel{0, 0, 1, 1}));
}

TEST_F(Direct3DDrawTest, ViewportFollowsEachTarget) {
    Media::GlTexture small = GpuKit::makeTexture(28, 16, 16);
    Media::GlTexture large = GpuKit::makeTexture(28, 1920, 1080);
    const Media::GpuFormat& format = *Media::findGpuFormat(28);
    // The small target is bound and drawn first so that a 16 x 16 viewport is in force. If the
    // next bind kept it, the far corners of the large target would stay undrawn.
    device->setRenderTarget({small.get(), 16, 16});
    drawColor({1, 1, 1, 1});
    device->setRenderTarget({large.get(), 1920, 1080});
    drawColor({1, 0, 0, 1});
    // The corners of the whole 1920 x 1080 target are drawn: the viewport is {0, 0, 1920, 1080}.
    struct Corner {
        uint32_t x, y;
    };
    for (Corner corner : {Corner{0, 0}, Corner{1919, 0}, Corner{0, 1079}, Corner{1919, 1079}}) {
        uint8_t pixel[4] = {};
        // One pixel is read at a time, so the row pitch is just 4 bytes and the large texture is
        // not copied as a whole.
        ASSERT_EQ(Media::readPixels(large.get(), format, corner.x, corner.y, 1, 1, pixel, 4), 0u);
        EXPECT_EQ(pixel[0], 255) << corner.x << ", " << corner.y;
        EXPECT_EQ(pixel[1], 0);
    }
}

// A watch gathers what the context writes into its texture: declared bounds or a narrowed viewport
// where given, the whole texture for an undeclared draw or a clear; other targets do not count.
TEST_F(Direct3DDrawTest, WriteWatchesGatherTheWrittenPixels) {
    Media::GlTexture target = GpuKit::makeTarget(16, 8);
    Media::GlTexture other = GpuKit::makeTarget(16, 8);
    const Media::RenderTargetView view{target.get(), 16, 8};
    // PixelBounds is compared field by field through tuples, and the case name is added because
    // these checks run inside a shared loop.
    auto expectBounds = [](const Media::PixelBounds& got, const Media::PixelBounds& want, const char* what) {
        EXPECT_EQ(std::tie(got.left, got.top, got.right, got.bottom),
                  std::tie(want.left, want.top, want.right, want.bottom))
            << what;
    };
    const Media::PixelBounds whole{0, 0, 16, 8};
    // The expected bounds are left, top, right and bottom with the last two exclusive; an empty
    // initialiser means nothing was written.
    struct Case {
        const char* name;
        std::function<void()> write;
        Media::PixelBounds expected;
    };
    const std::vector<Case> cases = {
        {"nothing", [] {}, {}},
        {"other-target",
         [&] {
             device->setRenderTarget({other.get(), 16, 8});
             drawColor({1, 1, 1, 1});
         },
         {}},
        {"declared-twice-clamped",
         [&] {
             // The second rectangle is clamped to {0, 6, 3, 8} and joined with {2, 1, 5, 3},
             // giving {0, 1, 5, 8}. The result is one enclosing box, so rows 3 to 5 belong to it
             // although neither rectangle covers them.
             device->setRenderTarget(view);
             device->setDrawBounds({2, 1, 5, 3});
             drawColor({1, 1, 1, 1});
             device->setDrawBounds({-4, 6, 3, 20});
             drawColor({1, 1, 1, 1});
             // The declared bounds stay until they are cleared. Left in place, they would narrow
             // the draws of the cases that follow, which share this device.
             device->clearDrawBounds();
         },
         {0, 1, 5, 8}},
        {"narrowed-viewport",
         [&] {
             device->setRenderTarget(view);
             // The arguments are x, y, width and height, while the watch reports edges: 4 + 3 = 7
             // and 2 + 5 = 7.
             device->setViewport(4, 2, 3, 5);
             drawColor({1, 1, 1, 1});
         },
         {4, 2, 7, 7}},
        {"undeclared-draw",
         [&] {
             // The same target is still bound with the narrowed viewport of the previous case.
             // Binding it again must bring the full viewport back, or the bounds would stay at {4,
             // 2, 7, 7}.
             device->setRenderTarget(view);
             drawColor({1, 1, 1, 1});
         },
         whole},
        {"viewport-gone-with-the-next-bind",
         [&] {
             device->setRenderTarget(view);
             device->setViewport(4, 2, 3, 5);
             device->setRenderTarget({other.get(), 16, 8});
             device->setRenderTarget(view);
             drawColor({1, 1, 1, 1});
         },
         whole},
        {"clear",
         [&] {
             const float zero[4] = {};
             device->clearRenderTarget(view, zero);
         },
         whole},
        {"widened", [&] { device->widenWatches(target.get()); }, whole},
    };
    for (const Case& c : cases) {
        // Each case opens its own watch, so writes made by an earlier case are not counted. A
        // negative handle would mean that no slot was free.
        const int32_t watch = device->watchWrites(target.get(), 16, 8);
        ASSERT_GE(watch, 0) << c.name;
        c.write();
        expectBounds(device->endWatch(watch), c.expected, c.name);
    }
    // The slots are few: once they are taken a watch says so, and an ended one is free again.
    std::vector<int32_t> taken;
    // Takes watches until the device answers with a negative handle, so the test does not depend
    // on the number of slots.
    for (int32_t watch; (watch = device->watchWrites(target.get(), 16, 8)) >= 0;)
        taken.push_back(watch);
    EXPECT_FALSE(taken.empty());
    device->endWatch(taken.back());
    // With the other slots taken, the one just ended is the only one that can be handed out, so
    // the handle must be the same.
    EXPECT_EQ(device->watchWrites(target.get(), 16, 8), taken.back());
    for (int32_t watch : taken)
        device->endWatch(watch);
    // The handle was ended in the loop above. Ending it twice is an error, not a silent no-op,
    // since the slot could already belong to someone else.
    EXPECT_THROW(device->endWatch(taken.front()), std::out_of_range);
}

TEST_F(Direct3DDrawTest, DrawTriangleTakes28ByteVertices) {
    Media::GlTexture target = GpuKit::makeTarget(8, 8);
    device->setRenderTarget({target.get(), 8, 8});
    Pixel green{0, 1, 0, 1};
    Media::GlBuffer constants = GpuKit::makeUniformBuffer(green.data(), sizeof green);
    device->setPixelShader(kit->color.binding());
    device->setConstantBuffer(Media::ShaderStage::Pixel, 0, constants.get());
    // Seven floats make the 28 bytes of a vertex. The triangle covers the upper left half of the
    // target, so pixel (1, 1) lies inside and pixel (7, 7) outside.
    const GpuKit::Vertex vertices[3] = {
        {-1, 1, 0.5f, 0, 0, 1, 0}, {1, 1, 0.5f, 0, 0, 1, 0}, {-1, -1, 0.5f, 0, 0, 1, 0}};
    device->drawTriangle(vertices);
    std::vector<Pixel> pixels = GpuKit::readFloats(target.get(), 8, 8);
    EXPECT_EQ(pixels[1 * 8 + 1], green);
    EXPECT_EQ(pixels[7 * 8 + 7], (Pixel{0, 0, 0, 0}));
}

// Triangles stream through a ring that wraps every few hundred draws: each draw, until the ring has
// gone round twice, lands where its own vertices say, none takes a neighbour's.
TEST_F(Direct3DDrawTest, StreamedTrianglesKeepTheirOwnVertices) {
    // 84 bytes is one triangle, three vertices of 28. The division gives 1560, and one further
    // pass over the 40 columns makes 1600 rounds, which is a whole number of passes.
    constexpr int kSide = 40, kDraws = 2 * 64 * 1024 / 84 + kSide;
    Media::GlTexture target = GpuKit::makeTarget(kSide, 1);
    device->setRenderTarget({target.get(), kSide, 1});
    device->setBlendState(kit->blendStates[18].createResource()); // one plus one
    Pixel step{1, 0, 0, 0};
    Media::GlBuffer constants = GpuKit::makeUniformBuffer(step.data(), sizeof step);
    device->setPixelShader(kit->color.binding());
    device->setConstantBuffer(Media::ShaderStage::Pixel, 0, constants.get());
    for (int i = 0; i < kDraws; ++i) {
        // A triangle over column i % kSide only.
        const float left = -1 + 2.0f * (i % kSide) / kSide, right = left + 2.0f / kSide;
        const GpuKit::Vertex vertices[3] = {
            {left, 3, 0.5f, 0, 0, 1, 0}, {right, -1, 0.5f, 0, 0, 1, 0}, {left, -1, 0.5f, 0, 0, 1, 0}};
        // The two triangles share the diagonal of one column. In the middle of the column that
        // diagonal is at y = 1, above the pixel centre at y = 0, so only the first triangle hits
        // the pixel and each round adds exactly one. A draw that took other vertices would
        // miscount this column or a neighbour.
        const GpuKit::Vertex covering[3] = {vertices[0], {right, 3, 0.5f, 0, 0, 1, 0}, vertices[1]};
        device->drawTriangle(vertices);
        device->drawTriangle(covering);
    }
    std::vector<Pixel> pixels = GpuKit::readFloats(target.get(), kSide, 1);
    for (int column = 0; column < kSide; ++column) {
        // The 1600 rounds give 40 hits in each column. The added term would spread a remainder
        // over the first columns, but here it is zero. Sums of ones this small are exact in
        // floating point, so equality is the right check.
        const float expected = static_cast<float>(kDraws / kSide + (column < kDraws % kSide ? 1 : 0));
        EXPECT_EQ(pixels[column][0], expected) << "column " << column;
    }
}

TEST_F(Direct3DDrawTest, EachStageHasItsOwnConstantBuffers) {
    // The vertex stage's b0 squeezes the quad into the left half; the pixel stage's b0 colours it.
    ShaderObject squeeze{GpuKit::compile(GL_VERTEX_SHADER, R"(#version 450
layout(std140, binding = 0) uniform Placement { vec4 scaleOffset; };
layout(location = 0) in vec3 position;
out gl_PerVertex { vec4 gl_Position; };
void main() { gl_Position = vec4(position.x * scaleOffset.x + scaleOffset.y, position.yz, 1.0); }
)")};
    // The scale and offset map x = -1 to -1 * 0.5 - 0.5 = -1 and x = 1 to 0, so the quad ends at
    // the middle and fills columns 0 to 3 of 8.
    Pixel placement{0.5f, -0.5f, 0, 0}, blue{0, 0, 1, 1};
    Media::GlBuffer vertexConstants = GpuKit::makeUniformBuffer(placement.data(), sizeof placement);
    Media::GlBuffer pixelConstants = GpuKit::makeUniformBuffer(blue.data(), sizeof blue);
    // Both shaders declare binding 0, but GL has one set of uniform binding points for all stages.
    // The program must be moved to the vertex stage's own range before it draws, or it would read
    // the pixel stage's colour as its placement.
    device->rebaseProgramBindings(squeeze.program.get(), Media::ShaderStage::Vertex);
    Media::GlTexture target = GpuKit::makeTarget(8, 2);
    device->setRenderTarget({target.get(), 8, 2});
    device->setVertexShader(squeeze.binding(), &GpuKit::vertexLayout());
    device->setPixelShader(kit->color.binding());
    device->setConstantBuffer(Media::ShaderStage::Vertex, 0, vertexConstants.get());
    device->setConstantBuffer(Media::ShaderStage::Pixel, 0, pixelConstants.get());
    device->drawVertexBuffer(kit->quad.view);
    std::vector<Pixel> pixels = GpuKit::readFloats(target.get(), 8, 2);
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(pixels[8 + x], (x < 4 ? blue : Pixel{0, 0, 0, 0})) << "column " << x;
}

TEST_F(Direct3DDrawTest, CombinedSamplersFollowTheirSlots) {
    // The shader's one sampler (unit 3) reads texture slot t1 through sampler slot s2.
    ShaderObject paired{GpuKit::compile(GL_FRAGMENT_SHADER, R"(#version 450
layout(binding = 3) uniform sampler2D image;
layout(location = 0) out vec4 color;
void main() { color = texture(image, vec2(0.5)); }
)")};
    const Media::CombinedSampler pairs[] = {{3, 1, 2}};
    Media::GlTexture red = GpuKit::makeTexture(2, 1, 1), green = GpuKit::makeTexture(2, 1, 1),
                     blue = GpuKit::makeTexture(2, 1, 1);
    GpuKit::uploadFloats(red.get(), 1, 1, {{1, 0, 0, 1}});
    GpuKit::uploadFloats(green.get(), 1, 1, {{0, 1, 0, 1}});
    GpuKit::uploadFloats(blue.get(), 1, 1, {{0, 0, 1, 1}});
    Media::GlTexture target = GpuKit::makeTarget(2, 2);
    device->setRenderTarget({target.get(), 2, 2});
    // Red in slot 0 is a decoy: it would show if the unit were fed from the first slot instead of
    // the paired one.
    device->setShaderResource(Media::ShaderStage::Pixel, 0, red.get());
    device->setShaderResource(Media::ShaderStage::Pixel, 1, green.get());
    device->setSampler(Media::ShaderStage::Pixel, 2, kit->samplerStates[6].createResource());
    device->setPixelShader(paired.binding(pairs));
    device->drawVertexBuffer(kit->quad.view);
    EXPECT_EQ(GpuKit::readFloats(target.get(), 2, 2)[0], (Pixel{0, 1, 0, 1}));
    // Changing the slot rebinds the unit that reads it.
    device->setShaderResource(Media::ShaderStage::Pixel, 1, blue.get());
    device->drawVertexBuffer(kit->quad.view);
    EXPECT_EQ(GpuKit::readFloats(target.get(), 2, 2)[0], (Pixel{0, 0, 1, 1}));
}

TEST_F(Direct3DDrawTest, ComputeWritesItsUnorderedAccessViewAndReadsItsOwnUnits) {
    // u2 is image unit 2; the compute stage's t0 moves to its own unit.
    ShaderObject compute{GpuKit::compile(GL_COMPUTE_SHADER, R"(#version 450
layout(local_size_x = 4, local_size_y = 4) in;
layout(binding = 0) uniform sampler2D source;
layout(rgba32f, binding = 2) uniform writeonly image2D result;
void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    imageStore(result, p, vec4(p.x, p.y, texelFetch(source, ivec2(0), 0).g, 1.0));
}
)")};
    // The source is declared at unit 0, which the pixel stage's slot 0 uses too. Moving the
    // compute program to its own units is what keeps the decoy's 0.25 out of the result.
    device->rebaseProgramBindings(compute.program.get(), Media::ShaderStage::Compute);
    Media::GlTexture source = GpuKit::makeTexture(2, 1, 1);
    GpuKit::uploadFloats(source.get(), 1, 1, {{0, 0.75f, 0, 1}});
    // Whatever the pixel stage's t0 holds does not disturb it.
    Media::GlTexture decoy = GpuKit::makeTexture(2, 1, 1);
    GpuKit::uploadFloats(decoy.get(), 1, 1, {{0, 0.25f, 0, 1}});
    device->setShaderResource(Media::ShaderStage::Pixel, 0, decoy.get());
    Media::GlTexture result = GpuKit::makeTarget(8, 8);
    device->setComputeShader(compute.binding());
    device->setShaderResource(Media::ShaderStage::Compute, 0, source.get());
    // The format given here has to agree with the rgba32f qualifier in the shader, since an image
    // store writes through the format of the binding.
    device->setComputeUnorderedAccessView(2, {result.get(), GL_RGBA32F});
    // Two by two groups of 4 x 4 invocations cover the 8 x 8 image exactly once. Each texel then
    // holds its own coordinates, so a missing or shifted group is visible.
    device->dispatch(2, 2, 1);
    std::vector<Pixel> pixels = GpuKit::readFloats(result.get(), 8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(pixels[y * 8 + x], (Pixel{float(x), float(y), 0.75f, 1}));
}

TEST_F(Direct3DDrawTest, TargetWithUnorderedAccessViewsBindsThemFromU1) {
    ShaderObject writer{GpuKit::compile(GL_FRAGMENT_SHADER, R"(#version 450
layout(r32f, binding = 1) uniform image2D depthBuffer;
layout(rgba32f, binding = 2) uniform image2D other;
layout(location = 0) out vec4 color;
void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    imageStore(depthBuffer, p, vec4(p.x * 10 + p.y));
    imageStore(other, p, vec4(1.0, 2.0, 3.0, 4.0));
    color = vec4(1.0);
}
)")};
    Media::GlTexture target = GpuKit::makeTarget(4, 4);
    Media::GlTexture depth = GpuKit::makeTexture(41, 4, 4);
    Media::GlTexture other = GpuKit::makeTarget(4, 4);
    // The array index is not the slot: the first entry goes to u1 and the second to u2, as the
    // bindings in the shader say.
    const Media::UnorderedAccessView views[] = {{depth.get(), GL_R32F}, {other.get(), GL_RGBA32F}};
    device->setRenderTargetWithUnorderedAccessViews({target.get(), 4, 4}, 2, views);
    device->setPixelShader(writer.binding());
    device->drawVertexBuffer(kit->quad.view);
    // Takes the target and its views off the context before the textures are read back.
    device->unbindRenderTarget();
    float depths[16] = {};
    ASSERT_EQ(Media::readPixels(depth.get(), *Media::findGpuFormat(41), 0, 0, 4, 4, depths, 16), 0u);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(depths[y * 4 + x], float(x * 10 + y));
    EXPECT_EQ(GpuKit::readFloats(other.get(), 4, 4)[7], (Pixel{1, 2, 3, 4}));
}

TEST_F(Direct3DDrawTest, ResolveAveragesTheSamples) {
    Media::GlTexture multisampled = GpuKit::makeTexture(2, 8, 8, 4);
    Media::GlTexture resolved = GpuKit::makeTarget(8, 8);
    device->setRenderTarget({multisampled.get(), 8, 8});
    Pixel clear{0, 0, 0, 0};
    // The samples have no defined content after creation, so they are cleared directly in GL.
    // Otherwise the pixels outside the triangle could not be compared with zero.
    glClearTexImage(multisampled.get(), 0, GL_RGBA, GL_FLOAT, clear.data());
    Pixel white{1, 1, 1, 1};
    Media::GlBuffer constants = GpuKit::makeUniformBuffer(white.data(), sizeof white);
    device->setPixelShader(kit->color.binding());
    device->setConstantBuffer(Media::ShaderStage::Pixel, 0, constants.get());
    const GpuKit::Vertex vertices[3] = {
        {-1, 1, 0.5f, 0, 0, 1, 0}, {1, 1, 0.5f, 0, 0, 1, 0}, {-1, -1, 0.5f, 0, 0, 1, 0}};
    device->drawTriangle(vertices);
    device->unbindRenderTarget();
    // The samples become one value per pixel here; the tests below read only the resolved texture.
    // The multisampled one was unbound first so that it is no longer a draw target.
    device->resolveSubresource(resolved.get(), multisampled.get(), 8, 8);
    std::vector<Pixel> pixels = GpuKit::readFloats(resolved.get(), 8, 8);
    EXPECT_EQ(pixels[1 * 8 + 1], white);
    EXPECT_EQ(pixels[7 * 8 + 7], clear);
    // A pixel the diagonal crosses holds some samples of each.
    float diagonal = pixels[3 * 8 + 4][3];
    EXPECT_GT(diagonal, 0.0f);
    EXPECT_LT(diagonal, 1.0f);
}

// ---- the bound-state cache

TEST_F(Direct3DDrawTest, CachedPixelShaderIsNotBoundAgainUntilTheCacheIsReset) {
    ShaderObject red{GpuKit::compile(
        GL_FRAGMENT_SHADER,
        "#version 450\nlayout(location = 0) out vec4 c; void main() { c = vec4(1, 0, 0, 1); }")};
    ShaderObject green{GpuKit::compile(
        GL_FRAGMENT_SHADER,
        "#version 450\nlayout(location = 0) out vec4 c; void main() { c = vec4(0, 1, 0, 1); }")};
    Media::GlTexture target = GpuKit::makeTarget(2, 2);
    device->setRenderTarget({target.get(), 2, 2});
    // Makes the same requests each time it is called, so a different colour can only come from
    // what was done to GL or to the cache in between.
    auto drawWithRed = [&] {
        device->setRasterizerState(kit->rasterizerStates[0].createResource());
        device->setPixelShader(red.binding());
        device->drawVertexBuffer(kit->quad.view);
        return GpuKit::readFloats(target.get(), 2, 2)[0];
    };
    EXPECT_EQ(drawWithRed(), (Pixel{1, 0, 0, 1}));
    EXPECT_EQ(device->boundState().currentPixelShader, red.serial);
    // Changed behind the cache: asking for the cached shader binds nothing, so green stays.
    GLint pipeline = 0;
    glGetIntegerv(GL_PROGRAM_PIPELINE_BINDING, &pipeline);
    // Swaps the fragment stage of the pipeline object directly. The device does not see this,
    // which makes a skipped bind visible as green.
    glUseProgramStages(static_cast<GLuint>(pipeline), GL_FRAGMENT_SHADER_BIT, green.program.get());
    EXPECT_EQ(drawWithRed(), (Pixel{0, 1, 0, 1}));
    device->resetStateCache();
    EXPECT_EQ(device->boundState().currentPixelShader, 0u);
    EXPECT_EQ(drawWithRed(), (Pixel{1, 0, 0, 1}));
}

TEST_F(Direct3DDrawTest, CachedBlendStateIsBoundAgainOnlyWithABlendFactorOrAfterAReset) {
    Pixel destination{0, 0, 1, 1}, source{0.5f, 0, 0, 0.5f};
    Media::GlTexture target = GpuKit::makeTarget(2, 2);
    device->setRenderTarget({target.get(), 2, 2});
    // Clears the target through GL on every call, because blending reads what is there and the
    // results must not build up from one call to the next.
    auto draw = [&](std::size_t entry, const float* factor) {
        glClearTexImage(target.get(), 0, GL_RGBA, GL_FLOAT, destination.data());
        device->setRasterizerState(kit->rasterizerStates[0].createResource());
        device->setBlendState(kit->blendStates[entry].createResource(), factor);
        drawColor(source);
        return GpuKit::readFloats(target.get(), 2, 2)[0];
    };
    // Worked out for these colours: red 0.5 + 0, blue 0 + 1 * 0.5 = 0.5, alpha 0.5 + 1 * 0.5 = 1.
    Pixel over{0.5f, 0, 0.5f, 1}; // entry 0: s + d (1 - sa)
    EXPECT_TRUE(GpuKit::near(draw(0, nullptr), over, 1e-6f));
    // Blending is turned off behind the cache. If the state is skipped as cached, the source
    // colour lands unblended, which the next check expects.
    glDisable(GL_BLEND);
    EXPECT_TRUE(GpuKit::near(draw(0, nullptr), source, 1e-6f)) << "the cached state was bound again";
    device->resetStateCache();
    EXPECT_TRUE(GpuKit::near(draw(0, nullptr), over, 1e-6f));

    const float quarter[4] = {0.25f, 0.25f, 0.25f, 0.25f}, half[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    // Entry 20 mixes by the given factor: red 0.5 * 0.25 = 0.125, blue 1 * 0.75 = 0.75, alpha 0.5
    // * 0.25 + 1 * 0.75 = 0.875.
    EXPECT_TRUE(GpuKit::near(draw(20, quarter), {0.125f, 0, 0.75f, 0.875f}, 1e-6f));
    // Replaces the blend function behind the cache. Without a new bind the next draw would give
    // the plain source; with it, a factor of one half gives 0.25, 0, 0.5 and 0.75. So a request
    // that carries a factor may not be skipped even for the same state.
    glBlendFunc(GL_ONE, GL_ZERO);
    EXPECT_TRUE(GpuKit::near(draw(20, half), {0.25f, 0, 0.5f, 0.75f}, 1e-6f)) << "the factor did not rebind";
}

TEST_F(Direct3DDrawTest, CachedSamplerIsNotBoundAgainUntilTheCacheIsReset) {
    // A red texel drawn with coordinates -1 to 2: clamping repeats it, the border leaves black around it.
    Media::GlTexture image = GpuKit::makeTexture(2, 1, 1);
    GpuKit::uploadFloats(image.get(), 1, 1, {{1, 0, 0, 1}});
    GpuKit::Mesh wide = GpuKit::makeQuad(-1, -1, 2, 2);
    Media::GlTexture target = GpuKit::makeTarget(6, 6);
    device->setRenderTarget({target.get(), 6, 6});
    const Media::SamplerState* clamp = kit->samplerStates[6].createResource();
    // The coordinates span three units over six pixels, so the corner pixel samples at -1 + 3 *
    // 0.5 / 6 = -0.75, well outside the image. There the address mode alone decides the colour.
    auto corner = [&] {
        device->setRasterizerState(kit->rasterizerStates[0].createResource());
        drawSampled(image.get(), clamp, wide);
        return GpuKit::readFloats(target.get(), 6, 6)[0];
    };
    EXPECT_EQ(corner(), (Pixel{1, 0, 0, 1}));
    // Puts a border sampler on unit 0 without telling the cache, so transparent black in the
    // corner shows that the cached sampler was not bound again.
    glBindSampler(0, kit->samplerStates[5].createResource()->name());
    EXPECT_EQ(corner(), (Pixel{0, 0, 0, 0})) << "the cached sampler was bound again";
    device->resetStateCache();
    EXPECT_EQ(corner(), (Pixel{1, 0, 0, 1}));
}

// ---- slots past a stage's range ------------------------------------------------------------

// What the probes found: llvmpipe offers every register of the fixed ranges.
TEST_F(Direct3DDrawTest, StageRangesFollowTheProbedLimits) {
    const Media::GpuCapabilities& caps = device->capabilities();
    for (int stage = 0; stage < 3; ++stage) {
        EXPECT_GT(caps.stages[stage].textureUnits, 0) << stage;
        // Equality is asked for, not merely enough slots, so a driver limit that cuts a stage's
        // range short would show here.
        EXPECT_EQ(caps.textureSlots[stage], Media::kShaderSlotCount) << stage;
        EXPECT_EQ(caps.constantBufferSlots[stage], Media::kConstantBufferSlotCount) << stage;
    }
    EXPECT_EQ(caps.unorderedAccessSlots, Media::kUnorderedAccessSlotCount);
}

// A name and one bind call that must be refused. A plain function pointer is enough because the
// lambdas capture nothing.
struct SlotCase {
    const char* name;
    void (*bind)(Media::Direct3DService& device);
};
void PrintTo(const SlotCase& c, std::ostream* os) {
    *os << c.name;
}

// Kept at namespace scope because a lambda without captures can still reach it there.
const Media::CombinedSampler kPastTheStage[] = {{16, 15, 1}}; // t15 with s1: a second unit for t15

// The rows use different kinds of slot and different stages. Eight views are refused although the
// count itself is not past the range: they start at u1, so the last one would need u8, the slot
// that the ComputeView8 row also asks for.
const SlotCase kSlotCases[] = {
    {"Texture16", [](Media::Direct3DService& d) { d.setShaderResource(Media::ShaderStage::Pixel, 16, 0); }},
    {"Sampler16", [](Media::Direct3DService& d) { d.setSampler(Media::ShaderStage::Vertex, 16, nullptr); }},
    {"ConstantBuffer14",
     [](Media::Direct3DService& d) { d.setConstantBuffer(Media::ShaderStage::Compute, 14, 0); }},
    {"ComputeView8", [](Media::Direct3DService& d) { d.setComputeUnorderedAccessView(8, {}); }},
    {"TargetWithEightViews",
     [](Media::Direct3DService& d) {
         const Media::UnorderedAccessView views[8] = {};
         d.setRenderTargetWithUnorderedAccessViews({}, 8, views);
     }},
    {"PairPastTheStage",
     [](Media::Direct3DService& d) {
         d.setPixelShader({0, 0, kPastTheStage});
     }},
};

class Direct3DSlotTest : public Direct3DDrawTest, public ::testing::WithParamInterface<SlotCase> {};

// Refused with a clear error instead of dropped or bound in another stage's units.
TEST_P(Direct3DSlotTest, SlotOutsideTheStageIsRefused) {
    try {
        GetParam().bind(*device);
        ADD_FAILURE() << "bound without an error";
    } catch (const std::exception& error) {
        // Only this part of the message is required, so the rest may go on to name the slot or the
        // stage.
        EXPECT_NE(std::string(error.what()).find("slot out of range."), std::string::npos) << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Direct3DSlotTest, ::testing::ValuesIn(kSlotCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- threads --------------------------------------------------------------------------------

class Direct3DThreadTest : public GpuKit::GpuTest {};

TEST_F(Direct3DThreadTest, TwoThreadsShareTexturesThroughFences) {
    // What passes from producer to consumer. Ownership of the texture and fence moves with it, so
    // the consumer's thread is the one that lets them go.
    struct HandOff {
        Media::GlTexture texture;
        Media::GpuFence fence;
        Pixel color;
    };
    constexpr int kRounds = 20;
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<HandOff> queue;
    EGLContext contexts[2] = {EGL_NO_CONTEXT, EGL_NO_CONTEXT};
    std::size_t alive[2] = {0, 0};
    // Taken before the threads start, so their own contexts can be counted as a difference
    // whatever the main thread already has.
    std::size_t before = device->contextCount();

    // Draws into a new texture each round, so the producer never writes to one that the consumer
    // may be reading.
    std::thread producer([&] {
        device->makeCurrent();
        contexts[0] = eglGetCurrentContext();
        // Built inside the thread, after makeCurrent, and destroyed at the end of the lambda while
        // the thread still has its context.
        Kit kit;
        device->setVertexShader(kit.vertex.binding(), &GpuKit::vertexLayout());
        device->setRasterizerState(kit.rasterizerStates[0].createResource());
        device->setPixelShader(kit.color.binding());
        for (int round = 0; round < kRounds; ++round) {
            Pixel color{round / float(kRounds), 0.5f, 1.0f - round / float(kRounds), 1.0f};
            Media::GlBuffer constants = GpuKit::makeUniformBuffer(color.data(), sizeof color);
            Media::GlTexture texture = GpuKit::makeTexture(2, 8, 8);
            device->setRenderTarget({texture.get(), 8, 8});
            device->setConstantBuffer(Media::ShaderStage::Pixel, 0, constants.get());
            device->drawVertexBuffer(kit.quad.view);
            device->unbindRenderTarget();
            // The fence has to come after the draw and before the push: it marks the point in the
            // command stream that the consumer must wait for. The mutex orders only the CPU side
            // and says nothing about when the GPU is done.
            Media::GpuFence fence = device->signalFence();
            // The lock is taken after the GPU work, so it covers only the queue and does not hold
            // the consumer up while a round is drawn.
            std::lock_guard lock(mutex);
            queue.push_back({std::move(texture), std::move(fence), color});
            ready.notify_one();
        }
        alive[0] = device->contextCount();
    });
    std::thread consumer([&] {
        device->makeCurrent();
        contexts[1] = eglGetCurrentContext();
        Kit kit;
        device->setVertexShader(kit.vertex.binding(), &GpuKit::vertexLayout());
        device->setRasterizerState(kit.rasterizerStates[0].createResource());
        Media::GlTexture target = GpuKit::makeTarget(8, 8);
        for (int round = 0; round < kRounds; ++round) {
            std::unique_lock lock(mutex);
            // The condition is tested before sleeping, so items pushed before the consumer arrived
            // are not missed, and a spurious wake-up just waits again.
            ready.wait(lock, [&] { return !queue.empty(); });
            HandOff handOff = std::move(queue.front());
            queue.pop_front();
            // Released before the fence wait and the draw, which lets the producer go on queueing
            // in the meantime.
            lock.unlock();
            device->waitFence(handOff.fence);
            device->setRenderTarget({target.get(), 8, 8});
            device->setPixelShader(kit.sample.binding());
            device->setShaderResource(Media::ShaderStage::Pixel, 0, handOff.texture.get());
            device->setSampler(Media::ShaderStage::Pixel, 0, kit.samplerStates[6].createResource());
            device->drawVertexBuffer(kit.quad.view);
            // The colour differs from round to round, so a stale or unfinished texture does not
            // match. Reading back here also means the texture has been used before handOff is
            // destroyed at the end of the round.
            EXPECT_EQ(GpuKit::readFloats(target.get(), 8, 8)[27], handOff.color) << "round " << round;
        }
        alive[1] = device->contextCount();
    });
    producer.join();
    consumer.join();

    EXPECT_NE(contexts[0], contexts[1]);
    EXPECT_NE(contexts[0], EGL_NO_CONTEXT);
    EXPECT_NE(contexts[1], EGL_NO_CONTEXT);
    // Only one further context is demanded, because one thread may have finished before the other
    // counted. The larger of the two counts is therefore the fair one to test.
    EXPECT_GE(std::max(alive[0], alive[1]), before + 1);
    // Each thread's context ended with its thread.
    EXPECT_EQ(device->contextCount(), before);
}

TEST_F(Direct3DThreadTest, ObjectsReleasedWithoutAContextWaitForTheNextDrawingThread) {
    device->makeCurrent();
    Media::GlTexture texture = GpuKit::makeTarget(4, 4);
    Media::GlBuffer buffer = GpuKit::makeUniformBuffer("0123456789abcdef", 16);
    Media::GpuFence fence = device->signalFence();
    // The names are noted now because the handles are moved into the thread, while the checks
    // below ask GL about the objects themselves.
    const GLuint textureName = texture.get(), bufferName = buffer.get();
    const std::size_t before = device->contextCount();
    // A thread that never drew (a frame thread, a cache worker) lets them go.
    std::thread([texture = std::move(texture), buffer = std::move(buffer),
                 fence = std::move(fence)]() mutable {
        texture.reset();
        buffer.reset();
        fence.reset();
    }).join();
    // Making a context just to delete would be costly for a worker, so the count must not change.
    // The three objects wait in the graveyard instead, and GL still knows the texture and the
    // buffer.
    EXPECT_EQ(device->contextCount(), before) << "no context made to delete them";
    EXPECT_EQ(Media::gpuGraveyardSize(), 3u);
    EXPECT_TRUE(glIsTexture(textureName));
    EXPECT_TRUE(glIsBuffer(bufferName));

    device->makeCurrent(); // the next call of a drawing thread
    EXPECT_EQ(Media::gpuGraveyardSize(), 0u);
    EXPECT_FALSE(glIsTexture(textureName));
    EXPECT_FALSE(glIsBuffer(bufferName));
}

// What the calling thread's context holds now: the colour attachment and a pixel unit's texture.
GLuint attachedTexture() {
    // Asks GL and not the device's cache, so a wrong belief in the cache cannot hide. The value
    // stays 0 when nothing is attached.
    GLint name = 0;
    glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &name);
    return static_cast<GLuint>(name);
}
GLuint unitTexture(GLuint unit) {
    // The binding query answers for the active unit, so that unit has to be selected first. Unit 0
    // is made active again afterwards.
    glActiveTexture(GL_TEXTURE0 + unit);
    GLint name = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
    glActiveTexture(GL_TEXTURE0);
    return static_cast<GLuint>(name);
}

TEST_F(Direct3DThreadTest, DeletingATextureForgetsOnlyThatName) {
    device->makeCurrent();
    Media::GlTexture target = GpuKit::makeTarget(4, 4);
    Media::GlTexture sampled = GpuKit::makeTarget(4, 4);
    Media::GlTexture doomed = GpuKit::makeTarget(4, 4);
    Media::GlTexture doomedElsewhere;
    // Created on a passing thread and deleted on yet another, so that the drawing context of this
    // test learns of the deletion only through the device.
    std::thread([&] { doomedElsewhere = GpuKit::makeTarget(4, 4); }).join();
    device->setRenderTarget({target.get(), 4, 4});
    device->setShaderResource(Media::ShaderStage::Pixel, 0, sampled.get());
    device->setShaderResource(Media::ShaderStage::Pixel, 1, doomed.get());

    // GL takes a deleted texture off the units of the current context by itself. The cache must
    // forget the name too, or it would believe that slot 1 still holds it.
    doomed.reset(); // on this thread
    std::thread([&] {
        device->makeCurrent();
        doomedElsewhere.reset(); // on another drawing thread
    }).join();
    device->setShaderResource(Media::ShaderStage::Pixel, 2, 0); // reads the deletions
    EXPECT_EQ(attachedTexture(), target.get()) << "the target stays attached";
    EXPECT_EQ(unitTexture(0), sampled.get()) << "another texture stays bound";

    // A new texture handed the deleted name is bound again, not taken for the old one.
    Media::GlTexture reused = GpuKit::makeTarget(4, 4);
    device->setShaderResource(Media::ShaderStage::Pixel, 1, reused.get());
    EXPECT_EQ(unitTexture(1), reused.get());
    device->setRenderTarget({reused.get(), 4, 4});
    EXPECT_EQ(attachedTexture(), reused.get());
}

TEST_F(Direct3DThreadTest, CpuWaitSeesTheFencePass) {
    // Optional so that the fence can be made on the worker's context and still outlive that
    // thread. The join before the second wait makes it visible here.
    std::optional<Media::GpuFence> fence;
    std::thread worker([&] {
        Media::GlTexture texture = GpuKit::makeTarget(4, 4, {1, 1, 1, 1});
        fence.emplace(device->signalFence());
        EXPECT_TRUE(device->waitFenceOnCpu(*fence, 1'000'000'000));
    });
    worker.join();
    // The same fence is waited on a second time, from another thread and after its maker has
    // ended. A fence that has passed must keep saying so.
    EXPECT_TRUE(device->waitFenceOnCpu(*fence, 1'000'000'000));
}

TEST_F(Direct3DThreadTest, ThreadOutlivingTheDeviceEndsQuietly) {
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false, released = false;
    // The worker owns a context and sleeps until the device is gone, so the clean-up at its thread
    // exit runs without a service. The two flags under the mutex force that order.
    std::thread worker([&] {
        device->makeCurrent();
        std::unique_lock lock(mutex);
        started = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
    });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return started; });
    }
    // Happens after the worker has reported its context and before it is told to go on. Setting
    // released earlier would let the thread end first and test nothing.
    Service::release();
    {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    worker.join();
    // A new device starts after that.
    Service::acquire(stateFile_, Setting::SectionBinding(*systemFile_, "Config"));
    // Goes through the singleton because the fixture's device still refers to the released
    // service.
    Service::instance->makeCurrent();
    // Only this thread has a context on the new device; the one the worker left behind must not be
    // counted.
    EXPECT_EQ(Service::instance->contextCount(), 1u);
}

// ---- formats GL cannot render -----------------------------------------------------------------

class GpuFormatTest : public Direct3DDrawTest {
protected:
    // Renders `value` with the constant-colour shader into a 2 x 1 texture of `dxgi` and reads it back
    // in the DXGI layout.
    std::vector<uint8_t> renderAndRead(uint32_t dxgi, const Pixel& value) {
        const Media::GpuFormat& format = *Media::findGpuFormat(dxgi);
        Media::GlTexture texture = GpuKit::makeTexture(dxgi, 2, 1);
        device->setRenderTarget({texture.get(), 2, 1});
        device->setBlendState(kit->blendStates[4].createResource());
        drawColor(value);
        device->unbindRenderTarget();
        // The texture is a single row, so the size of the vector is also the row pitch passed to
        // the read.
        std::vector<uint8_t> bytes(Media::dxgiRowBytes(format, 2));
        EXPECT_EQ(Media::readPixels(texture.get(), format, 0, 0, 2, 1, bytes.data(), bytes.size()), 0u);
        return bytes;
    }

    // Uploads `bytes` (one row of `width` pixels) into a texture of `dxgi` and samples each texel.
    std::vector<Pixel> uploadAndSample(uint32_t dxgi, uint32_t width, const std::vector<uint8_t>& bytes) {
        const Media::GpuFormat& format = *Media::findGpuFormat(dxgi);
        Media::GlTexture texture = GpuKit::makeTexture(dxgi, width, 1);
        EXPECT_EQ(Media::uploadPixels(texture.get(), format, 0, 0, width, 1, bytes.data(), bytes.size()), 0u);
        Media::GlTexture target = GpuKit::makeTarget(width, 1);
        device->setRenderTarget({target.get(), width, 1});
        device->setBlendState(kit->blendStates[4].createResource());
        // The target is as wide as the texture, so each pixel centre falls on a texel centre and
        // filtering does not mix neighbours.
        drawSampled(texture.get(), kit->samplerStates[6].createResource(), kit->quad);
        // Reads the uploaded texture itself, not the drawn target. Callers must therefore pass
        // bytes that survive the way there and back; a code that is folded into another on
        // read-back needs a test of its own.
        std::vector<uint8_t> back(bytes.size());
        EXPECT_EQ(Media::readPixels(texture.get(), format, 0, 0, width, 1, back.data(), back.size()), 0u);
        EXPECT_EQ(back, bytes) << "upload and read-back are each other's inverse";
        return GpuKit::readFloats(target.get(), width, 1);
    }
};

// The expected code for a value: clamp to -1 to 1, scale by 32767 and round halves away from zero.
// For -0.5 the product is -16383.5, which becomes -16384.
int16_t snormOf(float value) {
    value = std::max(-1.0f, std::min(1.0f, value));
    // In double the product of a float and 32767 is exact, so a value close to a half step is not
    // pushed over it by the multiplication.
    double scaled = value * 32767.0;
    return static_cast<int16_t>(scaled < 0 ? -std::floor(-scaled + 0.5) : std::floor(scaled + 0.5));
}

TEST_F(GpuFormatTest, SignedNormalisedRendersIntoFloatAndConvertsOnReadBack) {
    struct Case {
        Pixel value;
    };
    const Case cases[] = {
        {{0.123456f, -0.5f, 1.0f, -1.0f}},
        {{1.5f, -2.0f, 0.0f, 1.0f / 65534.0f}}, // clamped; the last one near half a step
        {{0.999f, -0.999f, 3.0f / 32767.0f, -7.0f / 32767.0f}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = renderAndRead(13, c.value);
        // Two pixels of four channels give eight codes. Both pixels were drawn with the same
        // colour, hence i % 4 for the expected channel.
        for (int i = 0; i < 8; ++i) {
            int16_t actual;
            std::memcpy(&actual, bytes.data() + 2 * i, 2);
            EXPECT_EQ(actual, snormOf(c.value[i % 4])) << "channel " << i % 4 << " of " << c.value[i % 4];
        }
    }
}

TEST_F(GpuFormatTest, SignedNormalisedUploadsNormalise) {
    // The code -32768 is left out because it would not come back unchanged, which uploadAndSample
    // demands.
    const int16_t values[8] = {-32767, -1, 0, 1, 12345, 32767, -16384, 4096};
    std::vector<uint8_t> bytes(16);
    std::memcpy(bytes.data(), values, 16);
    std::vector<Pixel> sampled = uploadAndSample(13, 2, bytes);
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(sampled[i / 4][i % 4], values[i] / 32767.0f, 1e-6f);
}

// Uploads and reads back directly instead of through the helper, whose byte-for-byte comparison
// this value cannot meet.
TEST_F(GpuFormatTest, MinusOneHasOneCodeOnReadBack) {
    // -32768 and -32767 both stand for -1; read-back gives the one code that round-trips.
    const int16_t values[4] = {-32768, 0, 0, 0};
    const Media::GpuFormat& format = *Media::findGpuFormat(13);
    Media::GlTexture texture = GpuKit::makeTexture(13, 1, 1);
    ASSERT_EQ(Media::uploadPixels(texture.get(), format, 0, 0, 1, 1, values, 8), 0u);
    int16_t back[4] = {};
    ASSERT_EQ(Media::readPixels(texture.get(), format, 0, 0, 1, 1, back, 8), 0u);
    EXPECT_EQ(back[0], -32767);
}

TEST_F(GpuFormatTest, AlphaOnlyKeepsTheShadersAlpha) {
    // The result is one byte per pixel. The three colour channels differ from alpha, so a read of
    // the wrong channel, 0.9 giving 230 for instance, would be noticed.
    std::vector<uint8_t> bytes = renderAndRead(65, {0.9f, 0.8f, 0.7f, 0.25f});
    EXPECT_EQ(bytes, (std::vector<uint8_t>{64, 64})); // round(0.25 * 255)

    std::vector<Pixel> sampled = uploadAndSample(65, 3, {0, 128, 255});
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(GpuKit::near(sampled[i], {0, 0, 0, (i == 0 ? 0 : i == 1 ? 128 : 255) / 255.0f}, 1e-6f));
}

TEST_F(GpuFormatTest, UnusedAlphaReadsBackOpaqueAndSamplesAsOne) {
    // The channels come out as 0.6 * 255 = 153, 0.2 * 255 = 51 and 255. The shader's alpha of 0.2
    // would have been 51; the fourth byte must be 255 instead.
    std::vector<uint8_t> bytes = renderAndRead(88, {1.0f, 0.2f, 0.6f, 0.2f});
    EXPECT_EQ(bytes, (std::vector<uint8_t>{153, 51, 255, 255, 153, 51, 255, 255})); // B G R X

    // The fourth byte is given as 255 because that is what the read-back inside uploadAndSample
    // returns for it.
    std::vector<Pixel> sampled = uploadAndSample(88, 1, {255, 0, 0, 255});
    EXPECT_EQ(sampled[0], (Pixel{0, 0, 1, 1}));
}

TEST_F(GpuFormatTest, PackedPairsSampleAsChromaLumaChromaPerPixel) {
    for (uint32_t dxgi : {69u, 107u}) {
        SCOPED_TRACE(dxgi);
        // Y0 Cb Y1 Cr for pixels 0-1 and 2-3; the odd width ends with a pair of one pixel.
        const std::vector<uint8_t> bytes = {16, 100, 235, 200, 50, 60, 70, 80, 90, 110, 90, 130};
        // Five pixels need three pairs, 12 bytes. The last pair repeats its luma of 90 in the
        // place of the pixel that does not exist, and the byte-exact read-back in the helper
        // expects to find it there again.
        std::vector<Pixel> sampled = uploadAndSample(dxgi, 5, bytes);
        // Each pixel takes its own luma as green and the pair's shared chroma as red and blue.
        // Pixels 0 and 1 therefore differ only in 16 and 235.
        const uint8_t expected[5][3] = {
            {100, 16, 200}, {100, 235, 200}, {60, 50, 80}, {60, 70, 80}, {110, 90, 130}};
        for (int i = 0; i < 5; ++i)
            EXPECT_TRUE(GpuKit::near(
                sampled[i], {expected[i][0] / 255.0f, expected[i][1] / 255.0f, expected[i][2] / 255.0f, 1},
                1e-6f))
                << "pixel " << i;
    }
}

TEST_F(GpuFormatTest, DirectFormatsRoundTripWithRowPadding) {
    for (const Media::GpuFormat& format : Media::kGpuFormats) {
        // Formats that are converted in either direction are skipped, because arbitrary bytes need
        // not survive a conversion; the tests above cover some of those with chosen values.
        if (format.upload != Media::UploadConversion::Direct ||
            format.readBack != Media::ReadBackConversion::Direct)
            continue;
        SCOPED_TRACE(format.name);
        constexpr uint32_t kWidth = 3, kHeight = 2;
        // For a format of 4 bytes per pixel this is 12 + 5 = 17. Such a pitch cannot be expressed
        // as a row length in pixels, so the rows have to be handled in some other way.
        uint32_t pitch = Media::dxgiRowBytes(format, kWidth) + 5; // not a whole number of pixels
        std::vector<uint8_t> bytes(pitch * kHeight, 0xEE);
        for (uint32_t row = 0; row < kHeight; ++row) {
            for (uint32_t i = 0; i < Media::dxgiRowBytes(format, kWidth); ++i) {
                // The pattern differs between rows and between neighbouring bytes, so swapped rows
                // or shifted columns show up. Sums above 255 wrap in the cast, which does no harm.
                uint8_t value = static_cast<uint8_t>(row * 37 + i * 11);
                // Keep float and half-float values finite: no exponent of all ones.
                if (format.uploadType == GL_FLOAT || format.uploadType == GL_HALF_FLOAT)
                    value &= 0x3F;
                bytes[row * pitch + i] = value;
            }
        }
        Media::GlTexture texture = GpuKit::makeTexture(format.dxgi, kWidth, kHeight);
        ASSERT_EQ(Media::uploadPixels(texture.get(), format, 0, 0, kWidth, kHeight, bytes.data(), pitch), 0u);
        // Filled with the same 0xEE as the source padding. Comparing the whole vectors then also
        // proves that the read-back leaves the 5 bytes after each row alone.
        std::vector<uint8_t> back(bytes.size(), 0xEE);
        ASSERT_EQ(Media::readPixels(texture.get(), format, 0, 0, kWidth, kHeight, back.data(), pitch), 0u);
        EXPECT_EQ(back, bytes);
    }
}

} // namespace Direct3DServiceTests
