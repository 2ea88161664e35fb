/*
 * Links a vertex shader and derives from its reflected inputs the layout that feeds it vertices.
 * The program is loaded first, because the layout is read from the reflection afterwards;
 * compiling from HLSL only adds a step in front. Binding hands program and layout to the device
 * together, so the two must come from the same load.
 */
#include "media/gpu/VertexShader.h"

#include "core/log/Exception.h"

namespace Media {

namespace {

constexpr const char* kLayoutPlace = "Media::VertexShader::createInputLayout";

GLenum vertexType(ShaderBaseType type) {
    switch (type) {
    case ShaderBaseType::Float:
        return GL_FLOAT;
    case ShaderBaseType::Int:
        return GL_INT;
    case ShaderBaseType::UInt:
        return GL_UNSIGNED_INT;
    default:
        return 0;
    }
}

} // namespace

InputLayout inputLayoutFromSignature(const ShaderReflection& reflection) {
    InputLayout layout;
    uint32_t offset = 0;
    for (const ShaderParameter& input : reflection.inputs) {
        if (input.location < 0)
            continue; // a system value
        const GLenum type = vertexType(input.type);
        int32_t components = static_cast<int32_t>(input.components);
        // Such an input takes 12 bytes, not 16: a float4 POSITION followed by a two-component
        // input puts the latter at offset 12 and makes the vertex 20 bytes.
        if (components == 4 && (input.semantic == "POSITION" || input.semantic == "NORMAL"))
            components = 3;
        if (type == 0 || components < 1 || components > 4)
            throw System::Exception::fromMessageFormat(kLayoutPlace, "Direct3D.device->CreateInputLayout",
                                                       "%s%u has no vertex format", input.semantic.c_str(),
                                                       input.semanticIndex);
        layout.elements.push_back({static_cast<uint32_t>(input.location), components, type, offset});
        offset += 4 * static_cast<uint32_t>(components);
    }
    return layout;
}

VertexShader::~VertexShader() {
    unload();
}

void VertexShader::loadFromMemory(const ShaderCode& code) {
    load(ShaderStage::Vertex, code, "Media::VertexShader::loadFromMemory");
    try {
        createInputLayout(reflection_);
    } catch (...) {
        // The layout is assigned only on success, so without the unload a new program would stand
        // beside the layout of an earlier load.
        unload();
        throw;
    }
}

void VertexShader::compile(const char* sourceName, std::string_view source, const char* entryPoint) {
    loadFromMemory(compileFromMemory(sourceName, source, entryPoint, "vs_5_0"));
}

void VertexShader::createInputLayout(const ShaderReflection& reflection) {
    inputLayout_ = inputLayoutFromSignature(reflection);
}

void VertexShader::bind() {
    Direct3DService& device = *direct3DService();
    // Serial 0 goes to the device in any case, so two zeros are not taken for a match.
    if (serial() == 0 || device.boundState().currentVertexShader != serial())
        device.setVertexShader(programBinding(), &inputLayout_);
}

} // namespace Media
