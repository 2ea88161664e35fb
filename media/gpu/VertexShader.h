#pragma once

// Vertex shaders with the input layout built from their input signature, and the vertex buffers that
// feed them from input slot 0.
//
// Input layout: one element per input in signature order, each following the previous one, its format
// from the input's component count and type: 1, 2 or 3 components as they are, 4 components as 3 for
// the semantics POSITION and NORMAL (a float4 position is fed from x, y, z; w reads 1) and 4 for any
// other; 32-bit float, signed and unsigned integers only. System values take no element.
//
// Threads: built on the main thread with the shader set; bound by any rendering thread in its own
// context (programs are shared and fenced at link time). Ownership: each object owns its program.

#include "media/gpu/Direct3DService.h"
#include "media/gpu/Shader.h"

#include <cstdint>
#include <string_view>

namespace Media {

// The layout the device applies for `reflection`'s inputs. Throws "Direct3D.device->CreateInputLayout"
// in "Media::VertexShader::createInputLayout" for an input with no vertex format (more than four
// components, or a type other than 32-bit float or integer).
InputLayout inputLayoutFromSignature(const ShaderReflection& reflection);

class VertexShader : public ShaderBase, public ShaderCompile {
public:
    VertexShader() = default;
    ~VertexShader() override;

    // Replaces the shader with one linked from the code, then builds its input layout. Throws
    // "glCompileShader() failed" or "glLinkProgram() failed" in "Media::VertexShader::loadFromMemory",
    // or createInputLayout's failure, leaving the shader empty.
    void loadFromMemory(const ShaderCode& code);
    // Compiles HLSL for "vs_5_0", then loadFromMemory.
    void compile(const char* sourceName, std::string_view source, const char* entryPoint);
    // Replaces the input layout with the one of `reflection`.
    void createInputLayout(const ShaderReflection& reflection);

    // Binds the shader with its layout unless the device shows it bound.
    void bind();

    const InputLayout& inputLayout() const { return inputLayout_; }
    GLuint program() const { return program_.get(); }
    const ShaderReflection& reflection() const { return reflection_; }

private:
    InputLayout inputLayout_;
};

} // namespace Media
