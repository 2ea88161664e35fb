/*
 * Builds every built-in pixel shader once, so that drawing code finds them linked and ready. The
 * quads are created and published first, because each PixelShader member picks up the published
 * pointer as it is constructed. The constructor body then creates the constant buffers and fills
 * the still empty shaders by name. Destruction runs the other way, shaders before quads.
 */
#include "media/ShaderSet.h"

#include "core/Exception.h"

#include <stdexcept>
#include <string>

namespace Shader {

namespace {

// An unknown name throws here; otherwise the shader would stay empty and its draws would silently
// do nothing.
void load(Media::PixelShader& shader, const char* name) {
    const Media::ShaderCode* code = Media::findBuiltInShader(name);
    if (code == nullptr)
        throw std::runtime_error(std::string("built-in shader missing: ") + name +
                                 " in Shader::ShaderSet::ShaderSet");
    shader.loadFromMemory(*code);
}

} // namespace

ShaderSet::PublishedQuads::PublishedQuads() : quads(std::make_unique<Media::FullScreenQuads>()) {
    Media::publishFullScreenQuads(quads.get());
}

ShaderSet::PublishedQuads::~PublishedQuads() {
    // This body runs before the quads member is freed, so the published pointer is withdrawn while
    // its target still exists.
    Media::publishFullScreenQuads(nullptr);
}

ShaderSet::ShaderSet() : quad(*published_.quads) {
    // Null data gives the buffers a size but no initial values, so each needs an update before a
    // draw reads it.
    Media::ConstantBufferCommon::create(colorConstants, nullptr, 16);
    Media::ConstantBufferCommon::create(objectConstants, nullptr, 160);
    Media::ConstantBufferCommon::create(lightConstants, nullptr, 64);

    struct Entry {
        Media::PixelShader ShaderSet::*member;
        const char* name;
    };
    // A new shader member needs a row here, or it keeps drawNothing. The compiler checks the
    // member pointer, but a misspelt name shows only at run time.
    static constexpr Entry kPixelShaders[] = {
        {&ShaderSet::copyTexel, "copyTexel"},
        {&ShaderSet::fillColor, "fillColor"},
        {&ShaderSet::fillWhite, "fillWhite"},
        {&ShaderSet::copyOffset, "copyOffset"},
        {&ShaderSet::copyOffsetClamp, "copyOffsetClamp"},
        {&ShaderSet::copyPair, "copyPair"},
        {&ShaderSet::multiplyColor, "multiplyColor"},
        {&ShaderSet::multiplyAlpha, "multiplyAlpha"},
        {&ShaderSet::multiplyAlphaOffset, "multiplyAlphaOffset"},
        {&ShaderSet::sampleTexture, "sampleTexture"},
        {&ShaderSet::premultiplyAlpha, "premultiplyAlpha"},
        {&ShaderSet::unpremultiplyAlpha, "unpremultiplyAlpha"},
        {&ShaderSet::copyOpaque, "copyOpaque"},
        {&ShaderSet::clampPremultiplied, "clampPremultiplied"},
        {&ShaderSet::copySaturate, "copySaturate"},
        {&ShaderSet::downscaleX, "downscaleX"},
        {&ShaderSet::downscaleY, "downscaleY"},
        {&ShaderSet::brightPass, "brightPass"},
        {&ShaderSet::exponentCurve, "exponentCurve"},
        {&ShaderSet::logarithmCurve, "logarithmCurve"},
        {&ShaderSet::wipeMask, "wipeMask"},
        {&ShaderSet::blendLayer, "blendLayer"},
        {&ShaderSet::blendLayerOffset, "blendLayerOffset"},
        {&ShaderSet::yuvToRgb, "yuvToRgb"},
        {&ShaderSet::rgbToYuv, "rgbToYuv"},
        {&ShaderSet::resample, "resample"},
    };
    for (const Entry& entry : kPixelShaders)
        load(this->*entry.member, entry.name);
}

ShaderSet::~ShaderSet() = default;

} // namespace Shader
