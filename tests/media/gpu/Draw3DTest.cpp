// The 3D members of the shader set on small targets, compared with the rules computed here: depth and
// the transparency layer in drawing order (several primitives in one draw, so the device's ordered
// path decides the picture), blend modes against the frame buffer, normals and lighting, shadow maps,
// the full-frame passes and the single-pixel compute shaders.

#include "tests/media/BlendReference.h"
#include "tests/media/Draw3DKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace Draw3DTests {

using Draw3DKit::clipQuad;
using Draw3DKit::ObjectConstants;
using Draw3DKit::Pixel;

// readAt and frameAt index by this width, so a buffer read through them must be kSide wide. Some
// tests also count on the value 4: the depth of field test gives each of its four columns a
// meaning, and the shadow test splits the target at x = 2 and y = 2.
constexpr uint32_t kSide = 4;
// Targets and the transparency layer hold half floats.
constexpr float kTolerance = 1.0f / 256;

void expectPixel(const Pixel& actual, const Pixel& expected, const std::string& what) {
    // The tolerance is absolute up to a magnitude of 1 and relative above it, because the step
    // between half floats grows with the value. An expected 0.5 allows 1/256, an expected 4 allows
    // 4/256.
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(actual[c], expected[c], kTolerance * std::max(1.0f, std::abs(expected[c])))
            << what << " channel " << c;
}

// The vertex lists carry straight colours while the reference works on premultiplied ones. Green
// {0, 1, 0, 0.5} becomes {0, 0.5, 0, 0.5}; alpha itself stays.
Pixel premultiplied(const Pixel& straight) {
    return {straight[0] * straight[3], straight[1] * straight[3], straight[2] * straight[3], straight[3]};
}

using Reference = BlendKit::DepthReference;

class Draw3D : public Draw3DKit::Draw3DFixture {
protected:
    // Besides running before each test, this is called again by the drawing order test for every
    // order. Replacing frame_ also drops the depth and transparency buffers it owned, so nothing
    // of the previous picture is left when the next one starts.
    void SetUp() override {
        frame_ = std::make_unique<Media::RenderBuffer>(device().pixelFormat(), Media::SampleDesc{});
        frame_->createTexture2D(kSide, kSide);
        const float clear[4] = {0, 0, 0, 0};
        device().clearRenderTarget(frame_->renderTargetView(), clear);
    }

    // The frame as target with u1 to u3 (and u4, u5 when lit).
    void bindCamera(bool lit) {
        // The array order is the slot order the shaders expect: depth, transparent colour,
        // transparent depth, then the two normal buffers. All five getters run even when the count
        // passed below is 3, so the normal buffers exist in the unlit case too; they are just not
        // bound. A second call finds the same buffers with their contents kept, which the resolve
        // step relies on.
        Media::UnorderedAccessView views[5] = {frame_->getDepthBuffer().unorderedAccessView(),
                                               frame_->getTransparentBuffer().unorderedAccessView(),
                                               frame_->getTransparentDepthBuffer().unorderedAccessView(),
                                               frame_->getNormalBuffer().unorderedAccessView(),
                                               frame_->getNormalTransparentBuffer().unorderedAccessView()};
        device().setRenderTargetWithUnorderedAccessViews(frame_->renderTargetView(), lit ? 5 : 3, views);
    }

    // Full-target quads of straight colours at depths, all in one list.
    static Media::VertexListQuadPosColor quads(const std::vector<std::pair<Pixel, float>>& layers) {
        // Every layer adds four vertices to the same list, so one draw call holds all layers and
        // their order in `layers` is the primitive order. The clip rectangle from (-1, 1) to (1,
        // -1) covers the whole target, so any pixel can be checked.
        Media::VertexListQuadPosColor list;
        for (const auto& [color, z] : layers) {
            for (const auto& corner : clipQuad(-1, 1, 1, -1, z))
                list.vertices.push_back(
                    {corner.x, corner.y, corner.z, color[0], color[1], color[2], color[3]});
        }
        return list;
    }

    // Reads back the whole buffer for one pixel and indexes it row by row. It takes a
    // ResourceBuffer, so the frame, a RenderBuffer, has its own reader below.
    Pixel readAt(Media::ResourceBuffer& buffer, uint32_t x, uint32_t y) {
        return read(buffer)[y * kSide + x];
    }
    Pixel frameAt(uint32_t x, uint32_t y) {
        return Stack::readTexture(frame_->texture(), kSide, kSide)[y * kSide + x];
    }

    std::unique_ptr<Media::RenderBuffer> frame_;
};

// Opaque and translucent layers in several orders, each order in one draw: the frame, the depth and
// the transparency layer follow the drawing order exactly.
TEST_F(Draw3D, DepthAndTransparencyFollowTheDrawingOrder) {
    // Red and grey are opaque, green and blue translucent. A larger depth is nearer to the viewer
    // in these tests, and an untouched depth buffer holds 0.
    const Pixel red = {1, 0, 0, 1}, green = {0, 1, 0, 0.5f}, blue = {0, 0, 1, 0.25f},
                grey = {0.5f, 0.5f, 0.5f, 1};
    // The first two orders hold the same layers forwards and backwards, with both translucent ones
    // in front of red. In the third, opaque grey at 0.6 arrives after green and blue and lies in
    // front of both. The fourth puts blue at 0.2 behind grey, then covers everything so far with
    // red at 0.6 and ends with blue in front at 0.7.
    const std::vector<std::vector<std::pair<Pixel, float>>> orders = {
        {{red, 0.25f}, {green, 0.5f}, {blue, 0.75f}},
        {{blue, 0.75f}, {green, 0.5f}, {red, 0.25f}},
        {{green, 0.5f}, {blue, 0.4f}, {grey, 0.6f}, {red, 0.25f}},
        {{grey, 0.3f}, {blue, 0.2f}, {green, 0.5f}, {red, 0.6f}, {blue, 0.7f}},
    };
    // Without interlock (llvmpipe) the device draws these primitives one at a time.
    EXPECT_TRUE(set().drawColorDepth.programBinding().drawPrimitivesInOrder ||
                device().capabilities().fragmentShaderInterlock);
    for (std::size_t n = 0; n < orders.size(); ++n) {
        // A fresh frame for this order; without it the depths of the previous order would hide or
        // blend with the new layers.
        SetUp();
        Media::VertexListQuadPosColor list = quads(orders[n]);
        Reference reference;
        // The reference replays the same layers one after another on the CPU, with the colours
        // premultiplied as the shader is expected to do it.
        for (const auto& [color, z] : orders[n])
            reference.draw(premultiplied(color), z);
        prepare();
        bindCamera(false);
        list.setShaderDepth();
        list.draw();
        device().unbindRenderTarget();
        const std::string what = "order " + std::to_string(n);
        expectPixel(frameAt(1, 2), reference.frame, what + " frame");
        // Depths are compared far more tightly than colours, since the depth buffers hold full
        // floats and not half floats. The reference depth must come back practically unchanged.
        EXPECT_NEAR(readAt(frame_->getDepthBuffer(), 1, 2)[0], reference.depth, 1e-6f) << what;
        EXPECT_NEAR(readAt(frame_->getTransparentDepthBuffer(), 1, 2)[0], reference.transparentDepth, 1e-6f)
            << what;
        expectPixel(readAt(frame_->getTransparentBuffer(), 3, 0), reference.transparent,
                    what + " transparent");

        // The layer goes over the frame where it lies in front of the opaque surface.
        bindCamera(false);
        set().resolveTransparent.draw((*resources().blendStates)[0].createResource());
        device().unbindRenderTarget();
        // The resolve is expected to be a premultiplied "over". A layer {0, 0.5, 0, 0.5} on a red
        // frame {1, 0, 0, 1} gives {0.5, 0.5, 0, 1}. With the layer at or behind the opaque depth
        // the frame stays as it was, hence the strict comparison.
        Pixel expected = reference.frame;
        if (reference.transparentDepth > reference.depth) {
            for (int c = 0; c < 4; ++c)
                expected[c] = reference.transparent[c] + reference.frame[c] * (1 - reference.transparent[3]);
        }
        expectPixel(frameAt(2, 1), expected, what + " resolved");
    }
}

// A surface just in front of the stored one fades in over one depth step instead of flickering.
TEST_F(Draw3D, SoftEdgeWhereSurfacesMeet) {
    // With near = 0.5 the quotient 51.2 / near is 102.4; a quarter more is 102.65, which gives z
    // of about 0.4988. That is slightly smaller than near, so the red quad lies just behind the
    // blue one.
    const float near = 0.5f, z = 51.2f / (51.2f / near + 0.25f); // a quarter step behind it
    Reference reference;
    reference.draw({0, 0, 1, 1}, near);
    reference.draw({1, 0, 0, 1}, z);
    // These two checks make sure the reference really yields a mix of red and blue. With a hard
    // edge the comparison below could pass without showing the soft transition at all.
    ASSERT_GT(reference.frame[0], 0.0f);
    ASSERT_LT(reference.frame[0], 1.0f);
    Media::VertexListQuadPosColor list = quads({{{0, 0, 1, 1}, near}, {{1, 0, 0, 1}, z}});
    prepare();
    bindCamera(false);
    list.setShaderDepth();
    list.draw();
    device().unbindRenderTarget();
    expectPixel(frameAt(0, 0), reference.frame, "frame");
    // The second quad tints the colour but is the farther one, so the stored depth must stay that
    // of the first.
    EXPECT_NEAR(readAt(frame_->getDepthBuffer(), 0, 0)[0], near, 1e-6f);
}

// Blend modes of the textured 3D shader against the frame-buffer copy at t1.
TEST_F(Draw3D, TexturedBlendModesMatchTheLayerRule) {
    // All channels differ between source and destination, and both alphas are below 1, so a mode
    // that mixes up operands or channels gives a different result.
    const Pixel source = {0.3f, 0.6f, 0.2f, 0.8f}, destination = {0.2f, 0.1f, 0.4f, 0.5f};
    for (int blend : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 20, 21, 22, 23}) {
        auto image = solid(1, 1, source);
        auto copy = solid(kSide, kSide, destination);
        Media::ResourceBuffer target(kSide, kSide);
        // The target starts with a colour unlike the copy at t1. A result computed from the target
        // where the copy was meant, or the other way round, therefore does not match.
        const Pixel cleared = {0.125f, 0.25f, 0.375f, 0.5f};
        target.clear(cleared.data());
        prepare(ObjectConstants(0.75f, blend));
        Media::setResourceTarget(device(), target);
        device().setShaderResource(Media::ShaderStage::Pixel, 0, image->shaderResourceView());
        device().setShaderResource(Media::ShaderStage::Pixel, 1, copy->shaderResourceView());
        // The shared quad is sized in clip units: 2 x 2 reaches from -1 to 1 and fills the target.
        // The thread test below uses side 1 to leave the corners free.
        auto& quad = *Media::VertexListQuadPosUvCommon::getSharedQuad(2, 2);
        quad.setShader();
        quad.draw();
        // Mode 0 is expected to depend on the source and the factor 0.75 alone, neither on the
        // copy nor on the cleared colour. Every other mode goes through the reference, which gets
        // both.
        const Pixel expected = blend == 0
                                   ? BlendKit::scale(source, 0.75f)
                                   : BlendKit::blendReference(source, destination, blend, 0.75f, cleared);
        expectPixel(readAt(target, 2, 2), expected, "blend " + std::to_string(blend));
    }
}

// Single quads with per-draw constants, drawn by two threads at once: each reads back its own.
TEST_F(Draw3D, ThreadsDrawingSingleQuadsAtOnceKeepTheirOwnConstants) {
    constexpr int kRounds = 200;
    const Pixel source = {0.5f, 0.25f, 1.0f, 1.0f};
    // Both threads wait here until the other has its image and target ready, so the rounds overlap
    // and are not run one thread after the other.
    std::latch start(2);
    // Each drawer has its own alpha, quad size and list of failed rounds, so the lists need no
    // lock. Image and target are made inside the drawer and belong to the thread that uses them.
    auto drawer = [&](float alpha, float side, std::vector<std::string>& wrong) {
        auto image = solid(1, 1, source);
        Media::ResourceBuffer target(kSide, kSide);
        const Pixel expected = BlendKit::scale(source, alpha);
        start.arrive_and_wait();
        for (int round = 0; round < kRounds; ++round) {
            const float clear[4] = {0, 0, 0, 0};
            target.clear(clear);
            prepare(ObjectConstants(alpha, 0));
            Media::setResourceTarget(device(), target);
            device().setShaderResource(Media::ShaderStage::Pixel, 0, image->shaderResourceView());
            auto& quad = *Media::VertexListQuadPosUvCommon::getSharedQuad(side, side);
            quad.setShader();
            quad.draw();
            // Two pixels tell the two constants apart. The centre shows the alpha; the corner
            // shows the size: side 1 covers clip -0.5 to 0.5, pixels 1 and 2 of 4, so pixel (0, 0)
            // stays clear, while side 2 covers it.
            const Pixel centre = readAt(target, kSide / 2, kSide / 2);
            const Pixel corner = readAt(target, 0, 0);
            const Pixel outside = side < 2 ? Pixel{0, 0, 0, 0} : expected;
            if (!GpuKit::near(centre, expected, 1e-3f) || !GpuKit::near(corner, outside, 1e-3f))
                wrong.push_back("round " + std::to_string(round));
        }
    };
    std::vector<std::string> wrongA, wrongB;
    std::thread other([&] { drawer(0.25f, 1.0f, wrongB); });
    drawer(0.75f, 2.0f, wrongA);
    // The join must come before wrongB is read, as the other thread may still be adding to it.
    other.join();
    // The streamed text is evaluated only when the check fails, and then the list has at least one
    // entry, so front() has an element to return.
    EXPECT_TRUE(wrongA.empty()) << wrongA.size() << " rounds, first " << wrongA.front();
    EXPECT_TRUE(wrongB.empty()) << wrongB.size() << " rounds, first " << wrongB.front();
}

// Lit drawing stores the facing normal with the shine; lighting adds ambient and one directional light.
TEST_F(Draw3D, NormalsAndLighting) {
    // Facing the viewer (winding clockwise on screen), normal (0, 0, -1) for the front face.
    Media::VertexListQuadPosColor list = quads({{{1, 1, 1, 1}, 0.5f}});
    prepare();
    // The lit variant binds the two normal buffers as well, which drawWithNormal writes.
    bindCamera(true);
    list.setShaderNormal();
    list.drawWithNormal();
    device().unbindRenderTarget();
    const Pixel normal = readAt(frame_->getNormalBuffer(), 1, 1);
    // Either sign of z passes here. The value read back is what the light and the view direction
    // are built from below, so the lighting checks hold for both.
    EXPECT_NEAR(std::abs(normal[2]), 1.0f, 1e-3f);
    EXPECT_NEAR(normal[0], 0.0f, 1e-3f);
    EXPECT_NEAR(normal[3], 0.5f, 1e-3f); // the shine
    // The quad is opaque, so the normals of the transparency layer keep the -1 in w that their
    // buffer is cleared to.
    EXPECT_NEAR(readAt(frame_->getNormalTransparentBuffer(), 1, 1)[3], -1.0f, 1e-6f);

    // One directional light along the normal, seen head-on, ambient 0.25; as a shadow caster its
    // filtered map (8 x 8 texels and 2 more on each side, its size in the record) holds `moments`
    // everywhere and the pixel lies at light depth 0.5.
    const float n[3] = {normal[0], normal[1], normal[2]};
    // Runs one lighting pass over the normals and depths drawn above and returns one pixel. `type`
    // selects the kind of light; m1 and m2 are the mean depth and mean squared depth that fill the
    // shadow map.
    auto light = [&](int32_t type, float m1, float m2) {
        // The record is zero-filled, so fields not written below are 0. Its size follows from the
        // last field: three floats from byte 900 end at 912.
        std::vector<std::byte> bytes(912);
        auto putF = [&](uint32_t at, float v) { std::memcpy(&bytes[at], &v, 4); };
        auto putI = [&](uint32_t at, int32_t v) { std::memcpy(&bytes[at], &v, 4); };
        putF(11 * 4, 0.5f); // projection[0]: (x, y, depth, 1) to (0, 0, 0.5, 1)
        putF(15 * 4, 1.0f);
        putI(512, type);
        for (int i = 0; i < 3; ++i)
            putF(516 + 4 * i, n[i]);
        // The light's colour is 0.5 in red, green and blue, which is the factor 0.5 in `term`
        // below.
        for (int i = 0; i < 4; ++i)
            putF(528 + 4 * i, i < 3 ? 0.5f : 0.0f);
        // The map size including the border, 8 + 2 + 2 = 12, must agree with the texture created
        // below.
        putF(552, 12.0f);
        putF(556, 12.0f);
        putI(896, 1);
        for (int i = 0; i < 3; ++i)
            putF(900 + 4 * i, 0.25f);
        Media::GlBuffer lightConstants;
        set().lighting.uploadConstants(0, lightConstants, bytes);
        Media::ResourceBuffer shadow(12, 12, 16);
        const float moments[4] = {m1, m2, 0, 0};
        shadow.clear(moments);

        // The corner vectors (the view direction) also along the normal.
        float quad[4 * 10];
        // Corners in triangle strip order: top left, top right, bottom left, bottom right. Each
        // vertex is ten floats, which gives the stride of 40 bytes in the draw call.
        const float corners[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
        for (int k = 0; k < 4; ++k) {
            const float values[10] = {corners[k][0], corners[k][1], 0, n[0], n[1], n[2], 0, 0, 1, 0};
            std::copy(values, values + 10, quad + k * 10);
        }
        Media::ResourceBuffer target(kSide, kSide);
        const float clear[4] = {0, 0, 0, 0};
        target.clear(clear);
        Media::setResourceTarget(device(), target);
        device().setConstantBuffer(Media::ShaderStage::Pixel, 0, lightConstants.get());
        device().setShaderResource(Media::ShaderStage::Pixel, 0,
                                   frame_->getNormalBuffer().shaderResourceView());
        device().setShaderResource(Media::ShaderStage::Pixel, 1,
                                   frame_->getDepthBuffer().shaderResourceView());
        device().setShaderResource(Media::ShaderStage::Pixel, 2, shadow.shaderResourceView());
        device().setSampler(Media::ShaderStage::Pixel, 0, (*resources().samplerStates)[7].createResource());
        set().vertexNormalPass.bind();
        set().lighting.bind();
        device().drawVertices(quad, 40, 4, Media::PrimitiveTopology::TriangleStrip);
        // The shadow map is destroyed when the lambda returns, so its slot must not keep the name.
        // The normal and depth buffers are released from their slots as well.
        for (uint32_t i = 0; i < 3; ++i)
            device().setShaderResource(Media::ShaderStage::Pixel, i, 0);
        return readAt(target, 1, 1);
    };

    // Head-on: h = l = n = v, F = 0.04, NL = NH = NV = 1; r = 0.25, a = 0.0625.
    const float a = 0.0625f, f = 0.04f;
    // At NH = 1 the bracket is a, so this is a / (a x a) = 1 / a = 16. `sight` comes to about
    // 0.25, and `term` to 0.5 x (16 x 0.25 x 0.04 + 0.96) = 0.56. A fully lit pixel is then 0.25 +
    // 0.56 = 0.81.
    const float distribution = a / ((a - 1 + 1) * (a - 1 + 1));
    const float sight = 0.5f / (2.0f * std::sqrt(1.0f * (1 - a) + a) + 0.00001f);
    const float term = 0.5f * (distribution * sight * f + (1 - f));
    auto lit = [&](float visibility) {
        const float v = 0.25f + term * visibility;
        return Pixel{v, v, v, 0.0f};
    };
    // Type 1 gets the same moments as the shadowed case at the end and must still be fully lit: it
    // ignores the map. Type 3 adds nothing, which leaves the ambient 0.25.
    expectPixel(light(1, 0.2f, 0.04f), lit(1), "directional");
    expectPixel(light(3, 0.2f, 0.04f), lit(0), "other type");
    // Type 2 compares with the map. In light space a smaller depth is nearer to the light, so the
    // pixel at 0.5 lies before the stored 0.75 and gets full light.
    expectPixel(light(2, 0.75f, 0.5625f), lit(1), "in front of the shadow map");
    // Behind the mean, visibility is the variance shadow bound, variance / (variance + distance
    // squared). The distance is 0.5 - 0.2 = 0.3, so 0.0001 / 0.0901 leaves about 0.001 of the
    // light.
    const float e = 0.0001f; // saturate(0.04 - 0.2 x 0.2 + 0.0001)
    expectPixel(light(2, 0.2f, 0.04f), lit(e / (e + 0.3f * 0.3f)), "in shadow");
}

// The shadow writer keeps (z, z x z) of the nearest fragment, 1 where nothing was drawn.
TEST_F(Draw3D, ShadowMapKeepsTheNearestDepth) {
    Media::ResourceBuffer shadow(kSide, kSide, 16); // R32G32_FLOAT
    const float ones[4] = {1, 1, 1, 1};
    shadow.clear(ones);
    Media::VertexListQuadPosColor list;
    // Rectangles are left, top, right, bottom in clip units. The left half gets 0.6, 0.3 and 0.5,
    // so the nearest comes neither first nor last; the top half then gets 0.4, which must lose to
    // 0.3 where the two overlap.
    const std::pair<std::array<float, 4>, float> layers[] = {
        {{-1, 1, 0, -1}, 0.6f}, {{-1, 1, 0, -1}, 0.3f}, {{-1, 1, 0, -1}, 0.5f}, {{-1, 1, 1, 0}, 0.4f}};
    for (const auto& [rect, z] : layers)
        for (const auto& c : clipQuad(rect[0], rect[1], rect[2], rect[3], z))
            list.vertices.push_back({c.x, c.y, c.z, 1, 1, 1, 1});
    // At depth 0.1 this vertex would be the nearest of all. Sixteen vertices make four whole
    // quads, so the seventeenth must leave no mark.
    list.vertices.push_back({-1, 1, 0.1f, 1, 1, 1, 0.25f}); // too faint to cast: a partial quad anyway
    // The light's projection is identity.
    const Media::ConstantRange light =
        set().vertexShadowColor.streamConstants(1, ObjectConstants().bytes().first(64));
    prepare();
    device().setConstantBuffer(Media::ShaderStage::Vertex, 1, light);
    const Media::UnorderedAccessView view = shadow.unorderedAccessView();
    // No colour target is bound, so the size of the drawing area has to be given explicitly; the
    // map is written through the view in slot 1.
    device().setUnorderedAccessTarget(kSide, kSide, 1, &view);
    list.setShaderShadow();
    list.draw();
    device().unbindRenderTarget();
    const std::vector<Pixel> pixels = read(shadow);
    for (uint32_t y = 0; y < kSide; ++y)
        for (uint32_t x = 0; x < kSide; ++x) {
            // The left columns hold 0.3 in every row, the right ones 0.4 in the two top rows, and
            // the bottom right quarter keeps the cleared 1.
            const float z = x < 2 ? 0.3f : y < 2 ? 0.4f : 1.0f;
            const Pixel& p = pixels[y * kSide + x];
            EXPECT_NEAR(p[0], z, 1e-6f) << x << ", " << y;
            EXPECT_NEAR(p[1], z < 1 ? z * z : 1.0f, 1e-6f) << x << ", " << y;
        }
}

// Where the driver has interlock, the ordered shaders take their whole main inside it.
TEST(Draw3DInterlock, WrapsTheWholeMain) {
    for (const char* name : {"drawTexturedDepth", "drawColorNormal", "shadowTextured"}) {
        // A copy of the built-in text, because addFragmentShaderInterlock edits its argument in
        // place.
        std::string glsl = Media::findBuiltInShader(name)->glsl;
        ASSERT_TRUE(Media::addFragmentShaderInterlock(glsl, false)) << name;
        // Position 0 matters: GLSL wants #version first, and #extension before any ordinary
        // declaration.
        EXPECT_EQ(glsl.find("#version 450\n#extension GL_ARB_fragment_shader_interlock : require\n"
                            "layout(pixel_interlock_ordered) in;\n"),
                  0u)
            << name;
        const std::size_t main = glsl.find("void main()\n{\n    beginInvocationInterlockARB();\n");
        EXPECT_NE(main, std::string::npos) << name;
        EXPECT_NE(glsl.rfind("    endInvocationInterlockARB();\n}"), std::string::npos) << name;
    }
    // A return inside main would leave without reaching the end call. The function must report
    // false for such a shader and hand the text back unchanged.
    std::string early = "#version 450\nvoid main()\n{\n    if (x) return;\n}\n";
    EXPECT_FALSE(Media::addFragmentShaderInterlock(early, true));
    EXPECT_EQ(early, "#version 450\nvoid main()\n{\n    if (x) return;\n}\n");
}

// Framebuffer fetch takes the place of the destination texture only where every read of it is the
// load at the fragment's own pixel; any other read leaves the shader as it is.
TEST(Draw3DFramebufferFetch, ReplacesOnlyOwnPixelLoads) {
    for (const char* name :
         {"drawTexturedSingleBlend", "drawTexturedSingleBlend5", "drawTexturedSingleBlend8"}) {
        // The text and the reflection are changed together, so the whole record is copied and the
        // built-in one stays as it is.
        Media::ShaderCode code = *Media::findBuiltInShader(name);
        ASSERT_TRUE(Media::addFramebufferFetch(code, "frameBuffer")) << name;
        EXPECT_EQ(code.glsl.find("#version 450\n#extension GL_EXT_shader_framebuffer_fetch : require\n"), 0u)
            << name;
        EXPECT_EQ(code.glsl.find("frameBuffer"), std::string::npos) << name;
        EXPECT_NE(code.glsl.find("layout(location = 0) inout vec4 _entryPointOutput;"), std::string::npos);
        // The old pixel is saved before anything else in main, because the inout variable is also
        // the output: after the first write to it the destination colour would be gone.
        EXPECT_NE(code.glsl.find("void main()\n{\n    vec4 _targetFetch = _entryPointOutput;\n"),
                  std::string::npos);
        // With the destination texture gone from the text its unit must leave the reflection too,
        // so that only the source texture remains to be bound.
        ASSERT_EQ(code.reflection.textureUnits.size(), 1u) << name;
        EXPECT_EQ(code.reflection.textureUnits[0].texture, "texture0");
    }
    // The first shader has one load at its own pixel and one at (0, 0); a single foreign read is
    // enough to refuse. The second has the foreign read alone.
    const std::string kept[] = {
        // Sampled through a sampler, loaded at another pixel, or no such texture at all.
        "#version 450\nlayout(binding = 1) uniform sampler2D frameBuffer;\nlayout(location = 0) out vec4 o;\n"
        "void main()\n{\n    o = texelFetch(frameBuffer, ivec3(ivec2(gl_FragCoord.xy), 0).xy, 0) + "
        "texelFetch(frameBuffer, ivec2(0), 0);\n}\n",
        "#version 450\nlayout(binding = 1) uniform sampler2D frameBuffer;\nlayout(location = 0) out vec4 o;\n"
        "void main()\n{\n    o = texelFetch(frameBuffer, ivec2(0), 0);\n}\n",
    };
    for (const std::string& glsl : kept) {
        Media::ShaderCode code;
        code.glsl = glsl;
        code.reflection.textureUnits.push_back({"frameBuffer", 1, "frameBuffer", 1, "", -1});
        // A refusal must leave both halves alone, the text and the list of texture units. A name
        // that the shader does not contain is refused in the same way.
        EXPECT_FALSE(Media::addFramebufferFetch(code, "frameBuffer"));
        EXPECT_EQ(code.glsl, glsl);
        EXPECT_EQ(code.reflection.textureUnits.size(), 1u);
        EXPECT_FALSE(Media::addFramebufferFetch(code, "other"));
    }
}

// ---- single pixels --------------------------------------------------------------------------------------

struct PixelWrite {
    int blend;
    Pixel color; // premultiplied
};

// The expected result of writing the premultiplied colour c onto the pixel d, used for putPixel
// and for both copy shaders.
Pixel pixelWrite(const Pixel& c, const Pixel& d, int blend) {
    // Modes outside 0 to 3 store the colour as it is, alpha included, so a transparent colour
    // erases the pixel. The test uses -1, 4 and 7 for this.
    if (blend < 0 || blend >= 4)
        return c;
    // With c = 0.3 at alpha 0.5 on d = 0.2 at alpha 0.8, the modes 0 to 3 give 0.4, 0.5, -0.1 and
    // 0.16; the negative result is not clamped. Alpha is 0.8 x 0.5 + 0.5 = 0.9 in all four.
    const float a = c[3], over = d[3] * (1 - a) + a;
    Pixel r{};
    for (int i = 0; i < 3; ++i)
        r[i] = blend == 0   ? d[i] * (1 - a) + c[i]
               : blend == 1 ? d[i] + c[i]
               : blend == 2 ? d[i] - c[i]
                            : d[i] * (1 - a) + d[i] * c[i];
    r[3] = over;
    return r;
}

TEST_F(Draw3D, PutAndCopyPixelsByBlendMode) {
    const Pixel background = {0.2f, 0.4f, 0.6f, 0.8f}, other = {0.5f, 0.25f, 0.125f, 0.5f};
    for (int blend : {-1, 0, 1, 2, 3, 4, 7}) {
        // The second colour is fully transparent: modes 0 to 3 must then keep the background, and
        // the others must replace it with zeros.
        for (const Pixel& color : {Pixel{0.3f, 0.2f, 0.1f, 0.5f}, Pixel{0, 0, 0, 0}}) {
            auto image = solid(kSide, kSide, background);
            // The constants are 28 bytes: four floats of colour, then x, y and the mode as
            // integers.
            std::vector<std::byte> bytes(28);
            std::memcpy(bytes.data(), color.data(), 16);
            const int32_t words[3] = {1, 2, blend};
            std::memcpy(&bytes[16], words, 12);
            Media::GlBuffer constants;
            set().putPixel.uploadConstants(0, constants, bytes);
            device().setConstantBuffer(Media::ShaderStage::Compute, 0, constants.get());
            device().setComputeUnorderedAccessView(0, image->unorderedAccessView());
            set().putPixel.dispatch(1, 1, 1);
            // Outside the buffer: dropped.
            const int32_t outside[3] = {kSide, -1, blend};
            // The colour and the mode stay in the record, only the position changes: x is one past
            // the last column and y is negative. The checks below run after both dispatches, so
            // they also show that the second wrote neither pixel.
            std::memcpy(&bytes[16], outside, 12);
            set().putPixel.uploadConstants(0, constants, bytes);
            set().putPixel.dispatch(1, 1, 1);
            device().setComputeUnorderedAccessView(0, {});
            const std::string what =
                "putPixel blend " + std::to_string(blend) + " alpha " + std::to_string(color[3]);
            expectPixel(readAt(*image, 1, 2), pixelWrite(color, background, blend), what);
            expectPixel(readAt(*image, 0, 0), background, what + " elsewhere");
        }

        // Copies: within one buffer from (0, 0) to (3, 3), and from another buffer.
        auto image = solid(kSide, kSide, background);
        auto source = solid(kSide, kSide, other);
        const Pixel first = {0.1f, 0.1f, 0.3f, 0.5f};
        // Pixel (0, 0) gets a colour of its own; a copy that read any other pixel would bring the
        // background.
        image->clearRect(first.data(), 0, 0, 1, 1);
        // The five integers are destination x and y, source x and y, and the mode.
        const int32_t copy[5] = {3, 3, 0, 0, blend};
        Media::GlBuffer constants;
        set().copyPixel.uploadConstants(0, constants, std::as_bytes(std::span(copy)));
        device().setConstantBuffer(Media::ShaderStage::Compute, 0, constants.get());
        device().setComputeUnorderedAccessView(0, image->unorderedAccessView());
        set().copyPixel.dispatch(1, 1, 1);
        const int32_t from[5] = {2, 0, 1, 1, blend};
        Media::GlBuffer fromConstants;
        set().copyPixelFrom.uploadConstants(0, fromConstants, std::as_bytes(std::span(from)));
        device().setConstantBuffer(Media::ShaderStage::Compute, 0, fromConstants.get());
        // The second buffer is read through slot 1 while slot 0 still holds the destination from
        // the copy before.
        device().setComputeUnorderedAccessView(1, source->unorderedAccessView());
        set().copyPixelFrom.dispatch(1, 1, 1);
        device().setComputeUnorderedAccessView(0, {});
        device().setComputeUnorderedAccessView(1, {});
        expectPixel(readAt(*image, 3, 3), pixelWrite(first, background, blend),
                    "copyPixel " + std::to_string(blend));
        expectPixel(readAt(*image, 2, 0), pixelWrite(other, background, blend),
                    "copyPixelFrom " + std::to_string(blend));
    }
}

// ---- depth of field ---------------------------------------------------------------------------------------

TEST_F(Draw3D, DepthOfFieldLevels) {
    auto& depth = frame_->getDepthBuffer();
    auto& transparentDepth = frame_->getTransparentDepthBuffer();
    auto& transparent = frame_->getTransparentBuffer();
    // Column 0 nothing; 1 opaque at 0.4; 2 a faint layer in front of it; 3 a dense layer in front.
    const float d[4] = {0, 0.4f, 0.4f, 0.4f}, t[4] = {0, 0, 0.8f, 0.8f}, ta[4] = {0, 0, 0.25f, 0.75f};
    for (int x = 0; x < 4; ++x) {
        const float dv[4] = {d[x], 0, 0, 0}, tv[4] = {t[x], 0, 0, 0}, tc[4] = {0, 0, 0, ta[x]};
        depth.clearRect(dv, x, 0, x + 1, kSide);
        transparentDepth.clearRect(tv, x, 0, x + 1, kSide);
        transparent.clearRect(tc, x, 0, x + 1, kSide);
    }
    // One float per pixel. It holds a blur level and no colour, so the range up to 65 is fine.
    Media::ResourceBuffer levels(kSide, kSide, 41);
    const float constants[2] = {100.0f, 2.0f}; // focus distance, level
    Media::GlBuffer buffer;
    set().depthOfFieldLevel.uploadConstants(0, buffer, std::as_bytes(std::span(constants)));
    device().setConstantBuffer(Media::ShaderStage::Pixel, 0, buffer.get());
    device().setShaderResource(Media::ShaderStage::Pixel, 0, depth.shaderResourceView());
    device().setShaderResource(Media::ShaderStage::Pixel, 1, transparentDepth.shaderResourceView());
    device().setShaderResource(Media::ShaderStage::Pixel, 2, transparent.shaderResourceView());
    set().depthOfFieldLevel.drawConstant(levels, buffer.get(), nullptr);
    for (int i = 0; i < 3; ++i)
        device().setShaderResource(Media::ShaderStage::Pixel, i, 0);
    // With a distance of 51.2 / z, a depth of 0.4 lies at 128 and gives 28 / 128 x 2 = 0.4375; a
    // depth of 0.8 lies at 64 and gives 36 / 64 x 2 = 1.125. The cap is 64.
    auto level = [](float z) { return std::min(std::abs(51.2f / z - 100.0f) / (51.2f / z) * 2.0f, 64.0f); };
    // Column 0 has no depth to divide by and is expected to hold 65, one above the cap. The faint
    // layer of column 2 does not count, so it gets the level of the surface behind it.
    const float expected[4] = {65.0f, level(0.4f), level(0.4f), level(0.8f)};
    for (int x = 0; x < 4; ++x)
        EXPECT_NEAR(readAt(levels, x, 1)[0], expected[x], 1e-3f * expected[x]) << "column " << x;

    // Below 1.05 the frame is kept; a uniform frame stays uniform under any blur.
    auto image = solid(kSide, kSide, {0.25f, 0.5f, 0.75f, 1.0f});
    // One column for each range: kept, blurred, at the cap, and the value for empty pixels. Any
    // weighted mean of equal colours is that colour, so a change would point to weights that do
    // not add up to 1 or to samples from elsewhere.
    const float blurLevels[4] = {0.5f, 3.0f, 64.0f, 65.0f};
    for (int x = 0; x < 4; ++x) {
        const float v[4] = {blurLevels[x], 0, 0, 0};
        levels.clearRect(v, x, 0, x + 1, kSide);
    }
    Media::ResourceBuffer blurred(kSide, kSide);
    device().setSampler(Media::ShaderStage::Pixel, 0, (*resources().samplerStates)[1].createResource());
    set().depthOfFieldBlur.drawResource2(blurred, *image, levels, nullptr);
    for (int x = 0; x < 4; ++x)
        expectPixel(readAt(blurred, x, 2), {0.25f, 0.5f, 0.75f, 1.0f}, "blur column " + std::to_string(x));
}

} // namespace Draw3DTests
