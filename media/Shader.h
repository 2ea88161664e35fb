#pragma once

// Shader objects: pixel and compute shaders linked from compiled HLSL (Media::ShaderCode), the
// full-screen quads the pixel shaders draw with, and constant buffers.
//
// A pixel shader chooses its draw from its input signature: SV_Position alone draws the position
// quad, SV_Position then TEXCOORD the texture-coordinate quad; any other signature (the 3D shaders)
// draws nothing through the draw operations, its users draw it with their own geometry. The draws
// bind only what the device's bound-state cache shows as different, except the target, the inputs
// and the quad's vertex buffer.
//
// Constant buffers are filled from reflection only. A buffer whose layout GLSL holds as a block is a
// uniform buffer bound at its register; one that GLSL cannot hold (plainUniforms) lives in the
// program's own uniforms, so its bytes go to the shader, not to a buffer (ConstantBufferCommon::upload).
//
// Threads: a shader object may be built on one thread and drawn on another (programs are shared);
// drawing follows the calling thread's context and takes no lock. The quads are published by their
// owner on the main thread before any draw and withdrawn after the last.
// Ownership: each object owns its GL program or buffer; the device, the state lists and the quads
// must outlive the shader objects that use them.

#include "media/Direct3DService.h"
#include "media/GlObject.h"
#include "media/PipelineState.h"
#include "media/ShaderCompile.h"

#include <epoxy/gl.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace Media {

class BlendState;
class RenderBuffer;
class ResourceBuffer;

// The polymorphic base of every shader object; holds the device.
class ShaderBase {
public:
    virtual ~ShaderBase() = default;
    ShaderBase(const ShaderBase&) = delete;
    ShaderBase& operator=(const ShaderBase&) = delete;

    Direct3DService* direct3DService() const { return service_; }

protected:
    ShaderBase() : service_(Direct3DService::Get()) {}

    // Compiles and links one stage as a separable program and moves it into the stage's binding
    // ranges. Throws "glCompileShader() failed" or "glLinkProgram() failed" in `place` with the
    // driver's log as the note.
    GlProgram linkProgram(ShaderStage stage, const ShaderCode& code, const char* place) const;
    // Clears the calling thread's bound-state entry naming this object, so that a new program (or a
    // new object at the same address) is bound on its next use. Other threads' entries stay: reload or
    // destroy a shader only while no other thread draws with it.
    void forgetBinding() const;
    // The combined texture-sampler pairs of the reflection, in the device's terms.
    static std::vector<CombinedSampler> combinedSamplers(const ShaderReflection& reflection);

private:
    Direct3DService* service_;
};

// The two full-screen quads with their vertex shaders: 4 corners as a triangle strip, (x, y, z) in
// 12 bytes, and the same corners with (u, v, 1, 0) in 28 bytes.
class FullScreenQuads {
public:
    struct Quad {
        GlProgram vertexShader;
        InputLayout layout;
        GlBuffer vertices;
        VertexBufferView view;
    };

    // Links the built-in vertex shaders quadPosition and quadTexcoord and uploads the vertices.
    // Throws as ShaderBase::linkProgram, in "Media::FullScreenQuads::FullScreenQuads".
    FullScreenQuads();
    FullScreenQuads(const FullScreenQuads&) = delete;
    FullScreenQuads& operator=(const FullScreenQuads&) = delete;

    const Quad& position() const { return position_; }
    const Quad& texcoord() const { return texcoord_; }

private:
    Quad position_;
    Quad texcoord_;
};

// The owner of the quads publishes them here (null withdraws them); pixel shaders built afterwards
// draw with them.
void publishFullScreenQuads(const FullScreenQuads* quads);

class PixelShader : public ShaderBase, public ShaderCompile, private Resource::ShaderStateResource {
public:
    // (shader, blend state or null for blending off, blend factor or null).
    using DrawFunction = void (*)(PixelShader& shader, const BlendState* blendState,
                                  const float* blendFactor);

    // Empty, with the draw that does nothing. Takes the quads and state lists published at this time.
    PixelShader();
    ~PixelShader() override;

    // Replaces any previous program with one linked from the code, then selects the draw from its
    // reflection. Throws "glCompileShader() failed" or "glLinkProgram() failed" in
    // "Media::PixelShader::loadFromMemory", leaving the shader empty.
    void loadFromMemory(const ShaderCode& code);
    // Compiles HLSL for "ps_5_0", then loadFromMemory. Throws compileFromMemory's failures.
    void compile(const char* sourceName, std::string_view source, const char* entryPoint);
    // The position quad for SV_Position alone, the texture-coordinate quad for SV_Position then
    // TEXCOORD (32-bit floats); any other signature keeps the draw as it is.
    void selectDrawFunction(const ShaderReflection& reflection);

    // ---- draws into a target; each unbinds its inputs and the target afterwards. Constant buffers
    // go to pixel slot b0 and stay bound.

    void drawConstant(ResourceBuffer& target, GLuint constantBuffer, const BlendState* blendState);
    void drawResourceConstant(ResourceBuffer& target, ResourceBuffer& input, GLuint constantBuffer,
                              const BlendState* blendState);
    void renderResourceConstant(RenderBuffer& target, ResourceBuffer& input, GLuint constantBuffer,
                                const BlendState* blendState);
    void renderResourceBlendFactor(RenderBuffer& target, ResourceBuffer& input, const BlendState* blendState,
                                   const float* blendFactor);
    void drawResource(ResourceBuffer& target, ResourceBuffer& input, const BlendState* blendState);
    void renderResource(RenderBuffer& target, ResourceBuffer& input);
    void drawResource2(ResourceBuffer& target, ResourceBuffer& input0, ResourceBuffer& input1,
                       const BlendState* blendState);
    void renderResource2(RenderBuffer& target, ResourceBuffer& input0, ResourceBuffer& input1,
                         const BlendState* blendState);
    // Inputs given as shader resource views (textures).
    void renderView(RenderBuffer& target, GLuint view, const BlendState* blendState);
    void renderView2(RenderBuffer& target, GLuint view0, GLuint view1, const BlendState* blendState);
    void drawRenderBuffer(ResourceBuffer& target, RenderBuffer& input);

    // Calls the draw function into whatever target is bound.
    void draw(const BlendState* blendState = nullptr, const float* blendFactor = nullptr) {
        drawFunction_(*this, blendState, blendFactor);
    }
    // Binds the program as the pixel shader unless the device shows it bound.
    void bind();

    // The two quad draws, for selectDrawFunction and for users that choose a draw themselves.
    static void drawPositionQuad(PixelShader& shader, const BlendState* blendState, const float* blendFactor);
    static void drawTexcoordQuad(PixelShader& shader, const BlendState* blendState, const float* blendFactor);
    static void drawNothing(PixelShader& shader, const BlendState* blendState, const float* blendFactor);

    DrawFunction drawFunction() const { return drawFunction_; }
    GLuint program() const { return program_.get(); }
    const ShaderReflection& reflection() const { return reflection_; }

private:
    // Binds t0 (and t1 unless 0) into the bound target, draws, then unbinds them and the target.
    void drawInputs(GLuint input0, GLuint input1, const BlendState* blendState, const float* blendFactor);
    void drawQuad(const FullScreenQuads::Quad& quad, const BlendState* blendState, const float* blendFactor);

    GlProgram program_;
    ShaderReflection reflection_;
    std::vector<CombinedSampler> samplers_;
    DrawFunction drawFunction_ = &PixelShader::drawNothing;
    const FullScreenQuads* quads_;
};

class ComputeShader : public ShaderBase, public ShaderCompile {
public:
    ComputeShader() = default;
    ~ComputeShader() override;

    // Replaces any previous program. Throws "glCompileShader() failed" or "glLinkProgram() failed" in
    // "Media::ComputeShader::loadFromMemory", leaving the shader empty.
    void loadFromMemory(const ShaderCode& code);
    // Compiles HLSL for "cs_5_0", then loadFromMemory.
    void compile(const char* sourceName, std::string_view source, const char* entryPoint);
    // Binds the program unless the device shows it bound, and runs x * y * z thread groups. The caller
    // binds the resources.
    void dispatch(uint32_t x, uint32_t y, uint32_t z);

    GLuint program() const { return program_.get(); }
    const ShaderReflection& reflection() const { return reflection_; }

private:
    GlProgram program_;
    ShaderReflection reflection_;
    std::vector<CombinedSampler> samplers_;
};

class ConstantBufferCommon {
public:
    // Replaces what the slot holds with a uniform buffer of `size` bytes, initialised from `data`
    // when given. Users rewrite it with update. Throws "glNamedBufferStorage" with the GL error in
    // "Media::ConstantBufferCommon::create", leaving the slot empty.
    static void create(GlBuffer& buffer, const void* data, uint32_t size);
    // Rewrites the start of the buffer.
    static void update(GLuint buffer, const void* data, uint32_t size);
    // Uploads the HLSL-packed bytes of one constant buffer of `program`: into `buffer` for a block
    // (created when empty, with the larger of the reflected and the driver's block size), or member
    // by member into the program's uniforms for plainUniforms, leaving `buffer` alone.
    static void upload(const ShaderConstantBuffer& layout, GLuint program, GlBuffer& buffer,
                       std::span<const std::byte> bytes);
};

} // namespace Media
