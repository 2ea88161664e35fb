// Shader blocks of script effects on the headless device: names, kinds, the first block of a name,
// failures that end the list, one build for two threads, and a new list after a reload.

#include "effect/script/ScriptEffect.h"

#include "media/gpu/Shader.h"
#include "tests/core/LogCapture.h"
#include "tests/media/GpuTestKit.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

using namespace Effect;

namespace {

// The %s stands for the entry function's name, which pixelBlock fills in.
const std::string kRed =
    "float4 %s(float4 position : SV_Position) : SV_Target { return float4(1, 0, 0, 1); }\n";

// Puts the opener on its own line, then the shader with its entry name, then the closing brackets.
// Opener and entry are separate so that a test can give a block one name and its function another.
std::string pixelBlock(const std::string& opener, const std::string& entry) {
    std::string body = kRed;
    body.replace(body.find("%s"), 2, entry);
    return opener + "\n" + body + "]]\n";
}

// Builds the effect without a registry: the common resource is created first, then the script is
// set with its name, text and folder.
std::shared_ptr<ScriptFilter> makeScript(const std::string& text) {
    auto effect = std::make_shared<ScriptFilter>("影");
    effect->createResource();
    effect->setScript({"影", text}, "/scripts", nullptr, nullptr);
    return effect;
}

class ScriptShaders : public GpuKit::GpuTest {};

TEST_F(ScriptShaders, BlocksBecomeShadersByNameAndKind) {
    // Four kinds of case in one text: a named pixel block, one without @name that is found as
    // "pixelshader", a compute block, and a repeated name.
    const std::string text = "--track0:a\n" + pixelBlock("--[[pixelshader@blur:", "blur") +
                             pixelBlock("--[[pixelshader:", "pixelshader") +
                             "--[[computeshader@grow:\n"
                             "RWTexture2D<float4> output : register(u0);\n"
                             "[numthreads(1, 1, 1)] void grow(uint3 id : SV_DispatchThreadID) {\n"
                             "    output[id.xy] = float4(0, 0, 0, 1);\n}\n]]\n" +
                             // A second block of one name: the first stays.
                             pixelBlock("--[[pixelshader@blur:", "other") + "main()\n";
    auto effect = makeScript(text);
    // A reference into the effect's resource, valid as long as the effect holds it.
    ScriptEffect::CommonResource& resource = *effect->commonResource;
    std::shared_ptr<Media::PixelShader> blur = resource.findPixelShader("blur");
    ASSERT_NE(blur, nullptr);
    EXPECT_NE(blur->program(), 0u);
    EXPECT_NE(resource.findPixelShader("pixelshader"), nullptr);
    EXPECT_NE(resource.findComputeShader("grow"), nullptr);
    // Names are looked up per kind: blur is no compute shader and grow no pixel shader.
    EXPECT_EQ(resource.findComputeShader("blur"), nullptr);
    EXPECT_EQ(resource.findPixelShader("grow"), nullptr);
    // The repeated block is dropped, and its entry function's name does not serve as a lookup name
    // either.
    EXPECT_EQ(resource.findPixelShader("other"), nullptr);
    EXPECT_EQ(resource.findPixelShader("blur"), blur); // built once
    // Instances share the list.
    auto instance = std::static_pointer_cast<ScriptEffect>(effect->newInstance());
    EXPECT_EQ(instance->commonResource->findPixelShader("blur"), blur);
}

TEST_F(ScriptShaders, AnEmptyBlockOrACompileErrorEndsTheList) {
    {
        // Block b has no code between its colon and the closing brackets. It ends the list, so a,
        // read before it, is found and c, after it, is not.
        auto effect = makeScript(pixelBlock("--[[pixelshader@a:", "a") + "--[[pixelshader@b:]]\n" +
                                 pixelBlock("--[[pixelshader@c:", "c"));
        EXPECT_NE(effect->commonResource->findPixelShader("a"), nullptr);
        EXPECT_EQ(effect->commonResource->findPixelShader("c"), nullptr);
    }
    ::Test::LogCapture log;
    // Here the middle block has text that does not compile. The result is the same as for the
    // empty block, but a warning is logged.
    auto effect = makeScript(pixelBlock("--[[pixelshader@a:", "a") + "--[[pixelshader@bad:\nnot hlsl\n]]\n" +
                             pixelBlock("--[[pixelshader@c:", "c"));
    EXPECT_NE(effect->commonResource->findPixelShader("a"), nullptr);
    EXPECT_EQ(effect->commonResource->findPixelShader("c"), nullptr);
    // Calling back() on an empty list would be undefined, so the test stops here if nothing was
    // logged.
    ASSERT_FALSE(log.entries.empty());
    EXPECT_EQ(log.entries.back().level, "WARN");
    EXPECT_EQ(log.entries.back().place, "Effect::ScriptEffect::CommonResource::createShaderList");
    EXPECT_TRUE(log.entries.back().text.starts_with("script shader load faild [影]\n"))
        << log.entries.back().text;
}

TEST_F(ScriptShaders, TwoThreadsShareOneBuildAndAReloadBuildsAgain) {
    auto effect = makeScript(pixelBlock("--[[pixelshader@blur:", "blur"));
    ScriptEffect::CommonResource& resource = *effect->commonResource;
    // Each thread writes its own variable, and both are read only after the joins. Equal pointers
    // show that the two first lookups shared one shader.
    std::shared_ptr<Media::PixelShader> first, second;
    std::thread a([&] { first = resource.findPixelShader("blur"); });
    std::thread b([&] { second = resource.findPixelShader("blur"); });
    a.join();
    b.join();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);

    // The reload replaces the list inside the same common resource, so the reference taken earlier
    // sees glow and no longer finds blur.
    effect->reloadScript({"影", pixelBlock("--[[pixelshader@glow:", "glow")}, nullptr);
    EXPECT_EQ(resource.findPixelShader("blur"), nullptr);
    EXPECT_NE(resource.findPixelShader("glow"), nullptr);
}

// An instance made by newInstance must have the prototype's device, shader set and blend states
// without any set-up of its own.
TEST_F(ScriptShaders, SceneChangeScriptsDrawWithTheDeviceTheyWereBuiltWith) {
    auto prototype = std::make_shared<SceneChangeScript>("切替");
    prototype->createResource();
    prototype->setScript({"切替", "--track0:a\n"}, "/scripts", nullptr, nullptr);
    auto instance = std::static_pointer_cast<SceneChangeScript>(prototype->newInstance());
    EXPECT_EQ(instance->direct3DService(), device);
    EXPECT_EQ(instance->shaderSet(), Resource::publishedShaderSet());
    EXPECT_EQ(instance->blendStates(), prototype->blendStates());
}

} // namespace
