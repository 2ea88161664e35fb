// Every entry of the blend, rasterizer and sampler lists, checked by drawing with it and reading the
// pixels back against values computed here; the lists' lazy entries, failures and mixins.

#include "media/gpu/PipelineState.h"

#include "tests/media/GpuTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using GpuKit::Pixel;

// Sources of a draw: the shader's two outputs, the target's colour and the blend factor.
struct BlendInputs {
    Pixel source;
    Pixel source1;
    // Handed to makeTarget as the target's starting colour, so the draw blends against it.
    Pixel destination;
    // Read by expectedBlend; the device gets its factor through drawBlended's own pointer
    // argument.
    Pixel factor;
};

// Channels 0-2 with the colour rule, channel 3 with the alpha rule; each rule maps (s, s1, d, f) of one
// channel plus the alphas it needs.
struct Channel {
    float s, s1, d, f;     // this channel
    // For the alpha rule these equal s, s1, d and f, since its channel is the alpha itself.
    float sa, s1a, da, fa; // the alphas
};
using Rule = std::function<float(const Channel&)>;

// One blend entry with the equations it must follow: expectedBlend evaluates them on the CPU and
// the parameterised test compares the result with the drawn pixels.
struct BlendCase {
    std::size_t index;
    // When false the draw gets a null factor, and the entry's rules do not read f.
    bool factor; // the draw passes the blend factor
    Rule color;
    Rule alpha;
};

// GoogleTest finds this overload through the argument's namespace and uses it in failure messages;
// without it the parameter would be printed as raw bytes, std::function objects included.
void PrintTo(const BlendCase& c, std::ostream* out) {
    *out << "entry " << c.index;
}

// Evaluates the entry's rules in plain floats without clamping. With the inputs of
// BlendsAsItsEquationSays, entry 2 gives red 0.3 * 0.6 + 0.2 * 0.4 = 0.26 through the colour rule
// and alpha 0.6 + 0.5 * 0.4 = 0.8 through the alpha rule.
Pixel expectedBlend(const BlendCase& c, const BlendInputs& in) {
    Pixel result{};
    for (int i = 0; i < 4; ++i) {
        // The initialisers follow Channel's declaration order: the four values of channel i, then
        // the four alphas, which stay the same for each i.
        Channel ch{in.source[i], in.source1[i], in.destination[i], in.factor[i],
                   in.source[3], in.source1[3], in.destination[3], in.factor[3]};
        result[i] = i < 3 ? c.color(ch) : c.alpha(ch);
    }
    return result;
}

// The blend equations, written out per entry.
const std::vector<BlendCase>& blendCases() {
    // Built on the first call and kept for the whole run, so the returned reference stays valid
    // however static initialisers are ordered. The index in a row, not its position, picks the
    // state and names the test. Some rows share a colour rule: 8, 10 and 17 all give d * sa, and
    // only their alpha rules (d * sa, s and d) tell them apart.
    static const std::vector<BlendCase> cases = {
        {0, false, [](const Channel& c) { return c.s + c.d * (1 - c.sa); },
         [](const Channel& c) { return c.s + c.d * (1 - c.sa); }},
        {1, false, [](const Channel& c) { return c.s * (1 - c.da) + c.d; },
         [](const Channel& c) { return c.s * (1 - c.da) + c.d; }},
        {2, false, [](const Channel& c) { return c.s * c.sa + c.d * (1 - c.sa); },
         [](const Channel& c) { return c.s + c.d * (1 - c.sa); }},
        {3, false, [](const Channel& c) { return c.s * c.da + c.d * (1 - c.sa); },
         [](const Channel& c) { return c.d; }},
        {4, false, [](const Channel& c) { return c.s; }, [](const Channel& c) { return c.s; }},
        {5, false, [](const Channel& c) { return c.s * (1 - c.s1a) + c.d * c.s1a; },
         [](const Channel& c) { return c.s * (1 - c.s1a) + c.d * c.s1a; }},
        {6, false, [](const Channel& c) { return c.s * c.s1a + c.d * (1 - c.s1a); },
         [](const Channel& c) { return c.s * c.s1a + c.d * (1 - c.s1a); }},
        {7, false, [](const Channel& c) { return c.s * (1 - c.s1a); },
         [](const Channel& c) { return c.s * (1 - c.s1a); }},
        {8, false, [](const Channel& c) { return c.d * c.sa; }, [](const Channel& c) { return c.d * c.sa; }},
        {9, false, [](const Channel& c) { return c.d * (1 - c.sa); },
         [](const Channel& c) { return c.d * (1 - c.sa); }},
        {10, false, [](const Channel& c) { return c.d * c.sa; }, [](const Channel& c) { return c.s; }},
        {11, false, [](const Channel& c) { return c.d * c.s; }, [](const Channel& c) { return c.d; }},
        {12, false, [](const Channel& c) { return c.s + c.d; },
         [](const Channel& c) { return c.s + c.d * (1 - c.sa); }},
        {13, false, [](const Channel& c) { return c.s + c.d; },
         [](const Channel& c) { return c.s * (1 - c.da) + c.d; }},
        {14, true, [](const Channel& c) { return c.s * c.f + c.d; },
         [](const Channel& c) { return c.s * c.f + c.d * (1 - c.sa); }},
        {15, false, [](const Channel& c) { return c.s * c.da; }, [](const Channel& c) { return c.s * c.da; }},
        {16, false, [](const Channel& c) { return std::max(c.s, c.d); },
         [](const Channel& c) { return std::max(c.s, c.d); }},
        {17, false, [](const Channel& c) { return c.d * c.sa; }, [](const Channel& c) { return c.d; }},
        {18, false, [](const Channel& c) { return c.s + c.d; }, [](const Channel& c) { return c.s + c.d; }},
        {19, false, [](const Channel& c) { return c.s * c.da + c.d; }, [](const Channel& c) { return c.d; }},
        {20, true, [](const Channel& c) { return c.s * c.f + c.d * (1 - c.f); },
         [](const Channel& c) { return c.s * c.f + c.d * (1 - c.f); }},
        {21, true, [](const Channel& c) { return c.s * (1 - c.f) + c.d * c.f; },
         [](const Channel& c) { return c.s * (1 - c.f) + c.d * c.f; }},
    };
    return cases;
}

// One fragment shader for every blend: the first output is the source, the second feeds the SRC1
// factors.
const char* kBlendFragment = R"(#version 450
layout(std140, binding = 0) uniform Colors { vec4 source; vec4 source1; };
layout(location = 0, index = 0) out vec4 color;
layout(location = 0, index = 1) out vec4 color1;
void main() {
    color = source;
    color1 = source1;
}
)";

// Programs, meshes and lists of one test, released before the device.
struct Resources {
    // The member initialisers compile at once, so constructing a Resources needs a current
    // context.
    Media::GlProgram vertex = GpuKit::compile(GL_VERTEX_SHADER, GpuKit::kVertexSource);
    Media::GlProgram blend = GpuKit::compile(GL_FRAGMENT_SHADER, kBlendFragment);
    Media::GlProgram sample = GpuKit::compile(GL_FRAGMENT_SHADER, GpuKit::kSampleFragment);
    GpuKit::Mesh quad = GpuKit::makeQuad();
    // Starts with empty entries; an entry gets its state from its first createResource, as
    // AskingTwiceCreatesOneState checks.
    Shader::BlendStateList blendStates;
    Shader::RasterizerStateList rasterizerStates;
    Shader::SamplerStateList samplerStates;
};

// Gives each test a device with the shared vertex stage bound and a fresh set of programs and
// lists. The tests set the pixel shader and the states themselves before they draw.
class PipelineStateTest : public GpuKit::GpuTest {
protected:
    // The order matters: the base comes first, makeCurrent then gives the thread its context, and
    // after that gl can compile its programs and the vertex stage can refer to one of them.
    void SetUp() override {
        GpuTest::SetUp();
        device->makeCurrent();
        gl.emplace();
        device->setVertexShader({0, gl->vertex.get()}, &GpuKit::vertexLayout());
    }
    void TearDown() override {
        gl.reset();
        GpuTest::TearDown();
    }

    // Draws the blend shader with `inputs` through blend entry `index` into a 4 x 4 float target.
    std::vector<Pixel> drawBlended(std::size_t index, const BlendInputs& inputs, const float* factor) {
        // Float storage keeps results above 1, such as green 0.5 + 0.8 = 1.3 for entry 12, so they
        // can be compared without clamping.
        Media::GlTexture target = GpuKit::makeTarget(4, 4, inputs.destination);
        // Laid out like the std140 block Colors in kBlendFragment: two vec4 of 16 bytes each,
        // source first.
        Pixel colors[2] = {inputs.source, inputs.source1};
        Media::GlBuffer constants = GpuKit::makeUniformBuffer(colors, sizeof colors);
        device->setRenderTarget({target.get(), 4, 4});
        device->setPixelShader({0, gl->blend.get()});
        // Entry 0 draws both windings, so the result does not depend on the quad's.
        device->setRasterizerState(gl->rasterizerStates[0].createResource());
        // The list creates the state on first use. The factor may be null for an entry whose
        // equation does not read it.
        device->setBlendState(gl->blendStates[index].createResource(), factor);
        // Slot 0 is the binding kBlendFragment gives its Colors block.
        device->setConstantBuffer(Media::ShaderStage::Pixel, 0, constants.get());
        device->drawVertexBuffer(gl->quad.view);
        // Detaches the target before it is read and before the local texture is destroyed on
        // return.
        device->unbindRenderTarget();
        return GpuKit::readFloats(target.get(), 4, 4);
    }

    // Optional so that SetUp can build it once a context is current and TearDown can destroy it
    // before the base's teardown; a plain member would be built before SetUp and outlive TearDown.
    std::optional<Resources> gl;
};

// ---- blend states

class BlendStateTest : public PipelineStateTest, public ::testing::WithParamInterface<BlendCase> {};

TEST_P(BlendStateTest, BlendsAsItsEquationSays) {
    // Source above the destination in red and below it in green and blue, so that maximum, sums and
    // products of every channel differ; the second output and the factor differ per channel too.
    BlendInputs inputs{{0.3f, 0.5f, 0.7f, 0.6f},
                       {0.9f, 0.1f, 0.4f, 0.25f},
                       {0.2f, 0.8f, 0.9f, 0.5f},
                       {0.25f, 0.5f, 0.75f, 0.4f}};
    const BlendCase& c = GetParam();
    // The null pointer goes to entries without a factor, although expectedBlend still copies
    // inputs.factor into the channel; their rules ignore it.
    std::vector<Pixel> pixels = drawBlended(c.index, inputs, c.factor ? inputs.factor.data() : nullptr);
    Pixel expected = expectedBlend(c, inputs);
    // The quad is meant to fill the target, so each of the 16 pixels has to match, not just one.
    for (const Pixel& pixel : pixels)
        ASSERT_TRUE(GpuKit::near(pixel, expected, 1e-5f));
}

INSTANTIATE_TEST_SUITE_P(PipelineState, BlendStateTest, ::testing::ValuesIn(blendCases()),
                         [](const ::testing::TestParamInfo<BlendCase>& info) {
                             // GoogleTest allows only letters, digits and underscores here and
                             // needs unique names, hence the entry's index behind a plain word.
                             return "Entry" + std::to_string(info.param.index);
                         });

TEST_F(PipelineStateTest, BlendFactorQuarterWeighsSourceAndDestination) {
    // The second output and the factor stay zero in the inputs: entry 20 does not read the former,
    // and the latter is passed to the draw separately.
    BlendInputs inputs{{0.8f, 0.4f, 0.0f, 1.0f}, {}, {0.0f, 0.4f, 0.8f, 0.2f}, {}};
    const float factor[4] = {0.25f, 0.25f, 0.25f, 0.25f};
    Pixel pixel = drawBlended(20, inputs, factor)[0];
    // Channel by channel: 0.25 * 0.8 + 0.75 * 0 = 0.2, 0.25 * 0.4 + 0.75 * 0.4 = 0.4, 0.25 * 0 +
    // 0.75 * 0.8 = 0.6 and 0.25 * 1 + 0.75 * 0.2 = 0.4. Exchanged weights would give 0.6 in red.
    EXPECT_TRUE(GpuKit::near(pixel, {0.2f, 0.4f, 0.6f, 0.4f}, 1e-5f)); // 0.25 s + 0.75 d
}

TEST_F(PipelineStateTest, AskingTwiceCreatesOneState) {
    // get only reports what the entry holds and creates nothing, so a fresh entry gives null.
    EXPECT_EQ(gl->blendStates[0].get(), nullptr);
    Media::BlendState* first = gl->blendStates[0].createResource();
    // Without this check two failed creations returning null would pass the comparison that
    // follows.
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(gl->blendStates[0].createResource(), first);
    // Creating entry 0 must not create its neighbour as well.
    EXPECT_EQ(gl->blendStates[1].get(), nullptr);
}

// ---- rasterizer states

struct RasterCase {
    const char* name;
    std::size_t index;
    bool clockwise; // on screen
    // The tests use 0.5 as a visible depth and 1.5 and -0.5 as clipped ones, so the visible range
    // has to start at 0; with a range from -1 the triangle at -0.5 would be drawn.
    float z;
    // False both when the triangle is culled or clipped and when just its outline is drawn; the
    // edge flag separates the two.
    bool interior; // a pixel well inside the triangle
    bool edge;     // a pixel on its top edge
};

void PrintTo(const RasterCase& c, std::ostream* out) {
    *out << c.name;
}

class RasterizerStateTest : public PipelineStateTest, public ::testing::WithParamInterface<RasterCase> {};

TEST_P(RasterizerStateTest, CoversWhatItsModesSay) {
    const RasterCase& c = GetParam();
    // Corners (2.25, 2.25), (13.75, 2.25), (2.25, 13.75) in pixels of a 16 x 16 target: the top edge
    // runs a quarter pixel above the centres of row 2, so no centre lies on an edge.
    const float a = 0.71875f;
    // In clip space a corner at -a lands on pixel (1 - 0.71875) * 8 = 2.25 and one at a on (1 +
    // 0.71875) * 8 = 13.75. Clip y points up, so a is the top row for the vertical axis.
    GpuKit::Vertex topLeft{-a, a, c.z, 0, 0, 1, 0}, topRight{a, a, c.z, 0, 0, 1, 0},
        bottomLeft{-a, -a, c.z, 0, 0, 1, 0};
    // Exchanging the last two corners reverses the winding and leaves the covered area alone, so
    // the two cases differ in facing only.
    GpuKit::Mesh triangle =
        c.clockwise
            ? GpuKit::makeMesh({topLeft, topRight, bottomLeft}, Media::PrimitiveTopology::TriangleList)
            : GpuKit::makeMesh({topLeft, bottomLeft, topRight}, Media::PrimitiveTopology::TriangleList);
    Pixel white{1, 1, 1, 1};
    Media::GlBuffer constants = GpuKit::makeUniformBuffer(white.data(), sizeof white);
    // Pixels the triangle misses are expected to read alpha 0 here, so alpha alone tells drawn
    // from undrawn.
    Media::GlTexture target = GpuKit::makeTarget(16, 16);
    device->setRenderTarget({target.get(), 16, 16});
    device->setPixelShader({0, gl->blend.get()});
    // Entry 4 writes the source unchanged, so a covered pixel holds exactly 1 and the checks below
    // need no tolerance.
    device->setBlendState(gl->blendStates[4].createResource());
    device->setRasterizerState(gl->rasterizerStates[c.index].createResource());
    device->setConstantBuffer(Media::ShaderStage::Pixel, 0, constants.get());
    device->drawVertexBuffer(triangle.view);
    std::vector<Pixel> pixels = GpuKit::readFloats(target.get(), 16, 16);

    // Pixels are stored row by row from the top, 16 to a row; channel 3 is the alpha.
    auto at = [&](int x, int y) { return pixels[y * 16 + x][3]; };
    // The centre (6.5, 6.5) is more than 4 pixels from the top and left edges and about 2 from the
    // slanted one, where x + y = 16, so an outline does not reach it.
    EXPECT_EQ(at(6, 6), c.interior ? 1.0f : 0.0f) << "interior";
    // The centre (7.5, 2.5) lies a quarter pixel below the top edge at 2.25: inside a filled
    // triangle and also within a one-pixel line along that edge.
    EXPECT_EQ(at(7, 2), c.edge ? 1.0f : 0.0f) << "top edge";
    // The centre (12.5, 12.5) adds up to 25, well past the slanted edge at 16, so this pixel stays
    // empty in each case.
    EXPECT_EQ(at(12, 12), 0.0f) << "outside";
}

// The expectations set the entries apart: 0 fills both windings, 1 drops the counter-clockwise
// one, and 2 draws the outline of both. The depth cases expect nothing at all, so depth has to be
// clipped, not clamped to the range.
INSTANTIATE_TEST_SUITE_P(
    PipelineState, RasterizerStateTest,
    ::testing::Values(RasterCase{"Entry0Clockwise", 0, true, 0.5f, true, true},
                      RasterCase{"Entry0CounterClockwise", 0, false, 0.5f, true, true},
                      RasterCase{"Entry0BeyondFarDepthIsClipped", 0, true, 1.5f, false, false},
                      RasterCase{"Entry0BeforeNearDepthIsClipped", 0, true, -0.5f, false, false},
                      RasterCase{"Entry1Clockwise", 1, true, 0.5f, true, true},
                      RasterCase{"Entry1CounterClockwiseIsCulled", 1, false, 0.5f, false, false},
                      RasterCase{"Entry1BeforeNearDepthIsClipped", 1, true, -0.5f, false, false},
                      RasterCase{"Entry2Clockwise", 2, true, 0.5f, false, true},
                      RasterCase{"Entry2CounterClockwise", 2, false, 0.5f, false, true},
                      RasterCase{"Entry2BeyondFarDepthIsClipped", 2, true, 1.5f, false, false}),
    [](const ::testing::TestParamInfo<RasterCase>& info) { return info.param.name; });

// ---- sampler states

enum class Address { Wrap, Mirror, Clamp, Border };

// One sampler entry described by what it should do; reference turns the description into the
// expected colour of a coordinate.
struct SamplerCase {
    std::size_t index;
    bool linear;
    Address u;
    Address v;
    // Used for all four channels, and read only when a Border axis falls outside the texture.
    float border;
};

void PrintTo(const SamplerCase& c, std::ostream* out) {
    *out << "entry " << c.index;
}

constexpr int kTextureSide = 4;

// Red follows x and green follows y, with 0.1, 0.3, 0.5 and 0.7 for positions 0 to 3, so a wrong
// texel or an exchanged axis shows up in the colour.
Pixel texel(int x, int y) {
    return {0.1f + 0.2f * x, 0.1f + 0.2f * y, 0.5f, 1.0f};
}

// The texel index of `i` on an axis of n texels, or -1 for the border.
int address(int i, int n, Address mode) {
    switch (mode) {
    case Address::Wrap:
        // The remainder of a negative number is negative or zero in C++, hence the added n and the
        // second remainder: for n = 4, -1 becomes -1, then 3, and stays 3, while -4 becomes 0,
        // then 4, then 0.
        return ((i % n) + n) % n;
    case Address::Mirror: {
        // The pattern repeats after 2n texels and its second half runs backwards. For n = 4, index
        // 4 gives m = 4 and texel 3, and index -1 gives m = 7 and texel 0, so the edge texels
        // appear twice in a row.
        int m = ((i % (2 * n)) + 2 * n) % (2 * n);
        return m < n ? m : 2 * n - 1 - m;
    }
    case Address::Clamp:
        return std::clamp(i, 0, n - 1);
    case Address::Border:
        return i >= 0 && i < n ? i : -1;
    }
    // Not reached for the four enumerators; it gives the function a return value on each path.
    return -1;
}

Pixel fetch(const SamplerCase& c, int x, int y) {
    int ax = address(x, kTextureSide, c.u), ay = address(y, kTextureSide, c.v);
    // One axis in the border is enough, which matters for entry 4, where u mirrors and v has the
    // border.
    if (ax < 0 || ay < 0)
        return {c.border, c.border, c.border, c.border};
    return texel(ax, ay);
}

// Sampling at normalised (u, v): nearest texel, or the bilinear mix of the four around it.
Pixel reference(const SamplerCase& c, float u, float v) {
    float x = u * kTextureSide, y = v * kTextureSide;
    // floor, not a bare cast: a cast rounds towards zero, so position -0.5 would become texel 0
    // instead of -1 and skip the addressing.
    if (!c.linear)
        return fetch(c, static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)));
    // Texel centres lie at half positions; after the shift a whole number means a centre. For u =
    // 0.5, x goes from 2 to 1.5, an equal mix of texels 1 and 2.
    x -= 0.5f;
    y -= 0.5f;
    // floor keeps the weights in 0 to 1 for negative positions too: the first pixel's x of -3.6
    // gives x0 = -4 and fx = 0.4.
    int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    float fx = x - x0, fy = y - y0;
    Pixel result{};
    for (int i = 0; i < 4; ++i) {
        // Each neighbour is addressed on its own, so at an edge one of them may wrap, mirror or
        // turn into the border while the other stays inside.
        float top = fetch(c, x0, y0)[i] * (1 - fx) + fetch(c, x0 + 1, y0)[i] * fx;
        float bottom = fetch(c, x0, y0 + 1)[i] * (1 - fx) + fetch(c, x0 + 1, y0 + 1)[i] * fx;
        result[i] = top * (1 - fy) + bottom * fy;
    }
    return result;
}

class SamplerStateTest : public PipelineStateTest, public ::testing::WithParamInterface<SamplerCase> {};

TEST_P(SamplerStateTest, SamplesAsItsFilterAndAddressingSay) {
    const SamplerCase& c = GetParam();
    std::vector<Pixel> texels;
    // Row by row with x running fastest, so that texel (x, y) ends up in row y of the image.
    for (int y = 0; y < kTextureSide; ++y)
        for (int x = 0; x < kTextureSide; ++x)
            texels.push_back(texel(x, y));
    Media::GlTexture image = GpuKit::makeTexture(2, kTextureSide, kTextureSide);
    GpuKit::uploadFloats(image.get(), kTextureSide, kTextureSide, texels);

    // 12 pixels span coordinates -0.9 to 2.1: texel positions i - 3.1 on both axes, never on a texel
    // edge for point sampling and a quarter-and-more between centres for bilinear.
    constexpr int kSide = 12;
    const float low = -0.9f, high = 2.1f;
    // The coordinates run past both sides of 0 to 1, so each addressing mode is used below and
    // above the texture.
    GpuKit::Mesh quad = GpuKit::makeQuad(low, low, high, high);
    Media::GlTexture target = GpuKit::makeTarget(kSide, kSide);
    device->setRenderTarget({target.get(), kSide, kSide});
    device->setPixelShader({0, gl->sample.get()});
    // Entry 4 stores the sampled value unchanged, leaving the sampler as the one source of
    // difference.
    device->setBlendState(gl->blendStates[4].createResource());
    device->setRasterizerState(gl->rasterizerStates[0].createResource());
    device->setShaderResource(Media::ShaderStage::Pixel, 0, image.get());
    device->setSampler(Media::ShaderStage::Pixel, 0, gl->samplerStates[c.index].createResource());
    device->drawVertexBuffer(quad.view);
    std::vector<Pixel> pixels = GpuKit::readFloats(target.get(), kSide, kSide);

    // Filtering weights of a software rasteriser carry 8 fractional bits.
    const float tolerance = 0.004f;
    // The tolerance is just above 1/256 = 0.0039, one step of such a weight.
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            // The coordinate at the pixel's centre: x = 0 gives -0.9 + 3 * 0.5 / 12 = -0.775,
            // which is texel position -3.1.
            float u = low + (high - low) * (x + 0.5f) / kSide;
            float v = low + (high - low) * (y + 0.5f) / kSide;
            ASSERT_TRUE(GpuKit::near(pixels[y * kSide + x], reference(c, u, v), tolerance))
                << "pixel (" << x << ", " << y << ")";
        }
    }
    // Pixel 0 sits at position -3.1 on both axes, so its bilinear neighbours -4 and -3 are both
    // outside and the border colour arrives unmixed, which allows an exact comparison.
    if (c.u == Address::Border) {
        EXPECT_EQ(pixels[0], (Pixel{c.border, c.border, c.border, c.border})) << "far outside the texture";
    }
}

// Entry 4 has different modes on its axes and so catches exchanged u and v; entries 0 and 7 differ
// in the border value alone.
INSTANTIATE_TEST_SUITE_P(PipelineState, SamplerStateTest,
                         ::testing::Values(SamplerCase{0, true, Address::Border, Address::Border, 0.0f},
                                           SamplerCase{1, true, Address::Clamp, Address::Clamp, 0.0f},
                                           SamplerCase{2, true, Address::Wrap, Address::Wrap, 0.0f},
                                           SamplerCase{3, true, Address::Mirror, Address::Mirror, 0.0f},
                                           SamplerCase{4, true, Address::Mirror, Address::Border, 0.0f},
                                           SamplerCase{5, false, Address::Border, Address::Border, 0.0f},
                                           SamplerCase{6, false, Address::Clamp, Address::Clamp, 0.0f},
                                           SamplerCase{7, true, Address::Border, Address::Border, 1.0f}),
                         [](const ::testing::TestParamInfo<SamplerCase>& info) {
                             return "Entry" + std::to_string(info.param.index);
                         });

// ---- failures

TEST(PipelineStateFailureTest, EntryWithoutGeneratorNamesItsStateType) {
    struct Case {
        std::function<void()> use;
        const char* place;
    };
    // The resources stand alone, outside any list, so nothing has given them a generator. The
    // place spells out the Direct3D type name of each state.
    const Case cases[] = {
        {[] { Media::ComResource<Media::BlendState>().createResource(); },
         "Media::ComResource<struct ID3D11BlendState>::createResource"},
        {[] { Media::ComResource<Media::RasterizerState>().createResource(); },
         "Media::ComResource<struct ID3D11RasterizerState>::createResource"},
        {[] { Media::ComResource<Media::SamplerState>().createResource(); },
         "Media::ComResource<struct ID3D11SamplerState>::createResource"},
    };
    for (const Case& c : cases) {
        try {
            c.use();
            // Reached only when use returned normally. It records the failure without leaving the
            // test, so the remaining types are still tried.
            ADD_FAILURE() << "no failure for " << c.place;
        } catch (const std::runtime_error& error) {
            // The whole text is compared, with the place followed by its parentheses, so a change
            // of wording or line breaks fails here.
            EXPECT_EQ(std::string(error.what()),
                      std::string("resource generator not set.\n\n[Place]\n") + c.place + "()");
        }
    }
}

TEST_F(PipelineStateTest, DescriptionsOutsideTheEnumerationsAreRefused) {
    std::unique_ptr<Media::BlendState> blend;
    Media::BlendDesc blendDesc;
    // The factor 12 is the one value outside its enumeration; the rest of the description is
    // ordinary, so the refusal has to come from it.
    blendDesc.renderTarget[0] = {true,
                                 static_cast<Media::Blend>(12),
                                 Media::Blend::One,
                                 Media::BlendOp::Add,
                                 Media::Blend::One,
                                 Media::Blend::Zero,
                                 Media::BlendOp::Add,
                                 15};
    // A refusal is reported through the returned error code, not an exception, and must leave the
    // output pointer empty.
    EXPECT_EQ(device->createBlendState(blendDesc, blend), static_cast<uint32_t>(GL_INVALID_ENUM));
    EXPECT_EQ(blend, nullptr);

    std::unique_ptr<Media::RasterizerState> rasterizer;
    Media::RasterizerDesc rasterizerDesc; // fill and cull modes 0
    EXPECT_EQ(device->createRasterizerState(rasterizerDesc, rasterizer),
              static_cast<uint32_t>(GL_INVALID_ENUM));
    EXPECT_EQ(rasterizer, nullptr);

    std::unique_ptr<Media::SamplerState> sampler;
    Media::SamplerDesc samplerDesc;
    // All three axes get the bad value, so the refusal does not depend on which one is looked at.
    samplerDesc.addressU = samplerDesc.addressV = samplerDesc.addressW =
        static_cast<Media::TextureAddressMode>(9);
    EXPECT_EQ(device->createSamplerState(samplerDesc, sampler), static_cast<uint32_t>(GL_INVALID_ENUM));
    EXPECT_EQ(sampler, nullptr);
}

TEST(PipelineStateFailureTest, GeneratorWithoutDeviceFailsAndStaysEmpty) {
    Shader::BlendStateList list;
    // A list's entry has a generator, unlike the bare resources above, but this plain TEST brings
    // up no device for it to create the state with.
    EXPECT_THROW(list[0].createResource(), std::runtime_error);
    // The throw must not leave anything in the entry.
    EXPECT_EQ(list[0].get(), nullptr);
}

// ---- mixins

struct StateHolder : Resource::ShaderStateResource, Resource::ShaderResource {};

TEST(PipelineStateMixinTest, HoldersTakeWhatIsPublishedWhenBuilt) {
    // The lists serve as addresses only: no entry is created, so the test needs no device.
    Shader::SamplerStateList samplers;
    Shader::BlendStateList blends;
    Shader::RasterizerStateList rasterizers;
    auto* shaderSet = reinterpret_cast<Shader::ShaderSet*>(&blends); // any address stands for a set here
    Resource::publishShaderStateLists(&samplers, &blends, &rasterizers);
    Resource::publishShaderSet(shaderSet);
    // The mixins pick up the published pointers in their constructors, so this object has to be
    // built between the two rounds of publishing.
    StateHolder during;
    // Withdrawing the pointers must not change the holder already built. It also keeps later
    // holders from picking up these local lists after the test.
    Resource::publishShaderStateLists(nullptr, nullptr, nullptr);
    Resource::publishShaderSet(nullptr);
    StateHolder after;

    EXPECT_EQ(during.samplerStates(), &samplers);
    EXPECT_EQ(during.blendStates(), &blends);
    EXPECT_EQ(during.rasterizerStates(), &rasterizers);
    EXPECT_EQ(during.shaderSet(), shaderSet);
    EXPECT_EQ(after.blendStates(), nullptr);
    EXPECT_EQ(after.shaderSet(), nullptr);
}

} // namespace
