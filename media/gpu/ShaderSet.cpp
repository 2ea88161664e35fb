/*
 * Fills a set of pixel, vertex and compute shader objects from the built-in shaders, all inside
 * the ShaderSet constructor. Tables pair a pointer to member with a shader name, and loops look
 * each name up and load the code into that member; numbered variants build their names from an
 * index instead. Framebuffer-fetch variants are added only when a device exists and reports the
 * capability. The set also owns the full-screen quads, which stay published from before the first
 * load until the set is destroyed.
 */
#include "media/gpu/ShaderSet.h"

#include "core/log/Exception.h"
#include "media/gpu/Direct3DService.h"

#include <stdexcept>
#include <string>

namespace Shader {

namespace {

// A name without a built-in shader throws std::runtime_error here, which ends the construction of
// the whole set instead of leaving one shader empty.
void load(Media::PixelShader& shader, const char* name) {
    shader.loadFromMemory(Media::requireBuiltInShader(name));
}

} // namespace

// Publishes a raw pointer while the unique_ptr keeps ownership, so the quads must not move or be
// replaced while published.
ShaderSet::PublishedQuads::PublishedQuads() : quads(std::make_unique<Media::FullScreenQuads>()) {
    Media::publishFullScreenQuads(quads.get());
}

// The body runs before the quads member is destroyed, so the pointer is withdrawn while the object
// still exists.
ShaderSet::PublishedQuads::~PublishedQuads() {
    Media::publishFullScreenQuads(nullptr);
}

// Dereferences published_, so published_ must be declared before quad: members are initialised in
// declaration order, not in the order written here. If a load below throws, the destructor of
// published_ still runs and withdraws the quads.
ShaderSet::ShaderSet() : quad(*published_.quads) {
    struct Entry {
        Media::PixelShader ShaderSet::*member;
        const char* name;
    };
    // The compiler checks the member but not the string; a misspelt name shows up only as an
    // exception when a set is constructed.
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
        {&ShaderSet::clampPremultipliedBgra, "clampPremultipliedBgra"},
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

    struct VertexEntry {
        Media::VertexShader ShaderSet::*member;
        const char* name;
    };
    static constexpr VertexEntry kVertexShaders[] = {
        {&ShaderSet::vertexTextured, "vertexTextured"},
        {&ShaderSet::vertexTexturedDepth, "vertexTexturedDepth"},
        {&ShaderSet::vertexTexturedNormal, "vertexTexturedNormal"},
        {&ShaderSet::vertexColor, "vertexColor"},
        {&ShaderSet::vertexColorDepth, "vertexColorDepth"},
        {&ShaderSet::vertexColorNormal, "vertexColorNormal"},
        {&ShaderSet::vertexNormalPass, "vertexNormalPass"},
        {&ShaderSet::vertexShadowTextured, "vertexShadowTextured"},
        {&ShaderSet::vertexShadowColor, "vertexShadowColor"},
    };
    for (const VertexEntry& entry : kVertexShaders)
        (this->*entry.member).loadFromMemory(Media::requireBuiltInShader(entry.name));

    static constexpr Entry kPixelShaders3D[] = {
        {&ShaderSet::drawTextured, "drawTextured"},
        {&ShaderSet::drawTexturedSingle, "drawTexturedSingle"},
        {&ShaderSet::drawTexturedMinified, "drawTexturedMinified"},
        {&ShaderSet::drawTexturedMinifiedBorder, "drawTexturedMinifiedBorder"},
        {&ShaderSet::drawTexturedMinifiedPlain, "drawTexturedMinifiedPlain"},
        {&ShaderSet::drawTexturedMinifiedPlainBorder, "drawTexturedMinifiedPlainBorder"},
        {&ShaderSet::drawTexturedMinifiedTexels, "drawTexturedMinifiedTexels"},
        {&ShaderSet::drawTexturedSingleBlend, "drawTexturedSingleBlend"},
        {&ShaderSet::drawTexturedDepth, "drawTexturedDepth"},
        {&ShaderSet::drawTexturedNormal, "drawTexturedNormal"},
        {&ShaderSet::lighting, "lighting"},
        {&ShaderSet::resolveTransparent, "resolveTransparent"},
        {&ShaderSet::depthOfFieldLevel, "depthOfFieldLevel"},
        {&ShaderSet::depthOfFieldBlur, "depthOfFieldBlur"},
        {&ShaderSet::drawColor, "drawColor"},
        {&ShaderSet::drawColorDepth, "drawColorDepth"},
        {&ShaderSet::drawColorNormal, "drawColorNormal"},
        {&ShaderSet::shadowTextured, "shadowTextured"},
        {&ShaderSet::shadowColor, "shadowColor"},
    };
    // These write the work buffers in primitive order.
    static constexpr Media::PixelShader ShaderSet::*kOrdered[] = {
        &ShaderSet::drawTexturedDepth, &ShaderSet::drawTexturedNormal, &ShaderSet::drawColorDepth,
        &ShaderSet::drawColorNormal,   &ShaderSet::shadowTextured,     &ShaderSet::shadowColor};
    // Compares member pointers to choose the loader: drawTexturedDepth is in kOrdered and takes
    // the ordered path, lighting is not and takes the plain one. A shader listed in kOrdered alone
    // is never loaded, since only kPixelShaders3D is walked.
    for (const Entry& entry : kPixelShaders3D) {
        bool ordered = false;
        for (auto member : kOrdered)
            ordered = ordered || member == entry.member;
        if (ordered)
            (this->*entry.member).loadOrderedFromMemory(Media::requireBuiltInShader(entry.name));
        else
            load(this->*entry.member, entry.name);
    }

    // Modes count from 1 but slots from 0: mode 1 loads "drawTexturedSingleBlend1" into slot 0,
    // mode 12 fills slot 11. The temporary string lives until load returns, so its c_str() stays
    // valid.
    for (int mode = 1; mode <= 12; ++mode)
        load(drawTexturedSingleBlendMode[mode - 1],
             ("drawTexturedSingleBlend" + std::to_string(mode)).c_str());
    // Here number and slot agree, and both ends count, so nine slots are filled, from "lighting0"
    // to "lighting8".
    for (int shadows = 0; shadows <= 8; ++shadows)
        load(lightingShadows[shadows], ("lighting" + std::to_string(shadows)).c_str());
    const Media::Direct3DService* device = Media::Direct3DService::Get();
    // Without a device or the capability, the fetch members stay as default-constructed; the
    // ordinary versions above are loaded either way.
    if (device != nullptr && device->capabilities().framebufferFetch) {
        auto loadFetching = [](Media::PixelShader& shader, const std::string& name) {
            // Takes a copy because the built-in code is const and shared for the life of the
            // process, while the fetch variant needs its own edited version.
            Media::ShaderCode code = Media::requireBuiltInShader(name);
            // When this returns false the shader is not loaded and nothing is thrown, so a fetch
            // member can stay empty even on a device with the capability.
            if (Media::addFramebufferFetch(code, "frameBuffer"))
                shader.loadFromMemory(code);
        };
        loadFetching(drawTexturedSingleBlendFetch, "drawTexturedSingleBlend");
        // Uses the same mode - 1 slots as the ordinary variants, so one index finds both versions
        // of a mode.
        for (int mode = 1; mode <= 12; ++mode)
            loadFetching(drawTexturedSingleBlendModeFetch[mode - 1],
                         "drawTexturedSingleBlend" + std::to_string(mode));
    }

    struct ComputeEntry {
        Media::ComputeShader ShaderSet::*member;
        const char* name;
    };
    static constexpr ComputeEntry kComputeShaders[] = {
        {&ShaderSet::putPixel, "putPixel"},
        {&ShaderSet::copyPixel, "copyPixel"},
        {&ShaderSet::copyPixelFrom, "copyPixelFrom"},
    };
    for (const ComputeEntry& entry : kComputeShaders)
        (this->*entry.member).loadFromMemory(Media::requireBuiltInShader(entry.name));
}

// Members are destroyed in reverse declaration order, so published_ outlives quad and the quads
// are released after it.
ShaderSet::~ShaderSet() = default;

} // namespace Shader
