#pragma once

// Shader objects: pixel and compute shaders linked from compiled HLSL (Media::ShaderCode), the
// full-screen quads the pixel shaders draw with, and constant buffers.
//
// A pixel shader chooses its draw from its input signature: SV_Position alone draws the position
// quad, SV_Position then TEXCOORD the texture-coordinate quad; any other signature (the 3D shaders)
// draws nothing through the draw operations, its users draw it with their own geometry. The draws
// bind only what the device's caches show as different (programs and states by serial, targets and
// inputs by name), and the quad's vertex buffer every time.
//
// Constant buffers take HLSL-packed bytes (a struct laid out by HLSL's rules, or a flat list of floats
// as scripts give them) and hold them in the compiled block's layout: uploadConstants maps one to the
// other through the reflected copy plan, with block sizes and uniform locations found at link time. A
// buffer is a uniform buffer bound at its register; only a layout no block can hold (plainUniforms,
// none in practice) lives in the program's own uniforms.
//
// Threads: a shader object may be built on one thread and drawn on another (programs are shared; the
// link is fenced and every other context waits on that fence when it binds the program); drawing
// follows the calling thread's context and takes no lock. Reloading a shader gives it a new serial, so
// no context keeps drawing the old code. The quads are published by their owner on the main thread
// before any draw and withdrawn after the last.
// Ownership: each object owns its GL program or buffer; the device, the state lists and the quads
// must outlive the shader objects that use them.

#include "media/gpu/Direct3DService.h"
#include "media/gpu/GlObject.h"
#include "media/gpu/PipelineState.h"
#include "media/gpu/ShaderCompile.h"

#include <epoxy/gl.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Media {

class BlendState;
class RenderBuffer;
class ResourceBuffer;

// The polymorphic base of every shader object; holds the device, the linked program with its
// reflection, and what binding and constant uploads need, found once at link time.
class ShaderBase {
public:
    virtual ~ShaderBase() = default;
    ShaderBase(const ShaderBase&) = delete;
    ShaderBase& operator=(const ShaderBase&) = delete;

    Direct3DService* direct3DService() const { return service_; }

    // Names the current program in bound-state caches; every load gives a new one, 0 while empty.
    uint64_t serial() const { return serial_; }
    // The program as the device binds it.
    ProgramBinding programBinding() const;

    // The cbuffer at register b`slot`, or null.
    const ShaderConstantBuffer* constantBuffer(uint32_t slot) const;
    // Uploads HLSL-packed bytes (offsets as reflected: ShaderConstantMember::elementOffset, or a flat
    // list of floats packed by HLSL's rules) for the cbuffer at b`slot`: into `buffer` in the compiled
    // block's layout (created at the block's size when empty), or into the program for plain uniforms,
    // leaving `buffer` alone. Bytes past `bytes` are zero in a new buffer and kept in an old one.
    // Nothing is allocated after the first upload of the thread. Throws "constant buffer not found." for a
    // register the shader does not use. The calling thread's context; a buffer used on another thread needs a
    // fence.
    void uploadConstants(uint32_t slot, GlBuffer& buffer, std::span<const std::byte> bytes);
    // The same bytes in the block's layout (bytes past `bytes` zero) streamed into the calling context's
    // constant ring (Direct3DService::streamConstants), for constants that change from draw to draw or
    // are set by several threads at once: bind the range at b`slot` of each stage that reads it. For
    // plain uniforms the program is set and the range is empty.
    ConstantRange streamConstants(uint32_t slot, std::span<const std::byte> bytes);

protected:
    ShaderBase() : service_(Direct3DService::Get()) {}

    // Compiles and links one stage as a separable program and moves it into the stage's binding
    // ranges. Throws "glCompileShader() failed" or "glLinkProgram() failed" in `place` with the
    // driver's log as the note.
    GlProgram linkProgram(ShaderStage stage, const ShaderCode& code, const char* place) const;
    // Replaces the program with one linked from the code (its colour images retargeted to the device's
    // pixel format), takes a new serial, finds block sizes and uniform locations and fences the link
    // for other threads. On failure the shader is left empty and the exception passes on.
    void load(ShaderStage stage, const ShaderCode& code, const char* place);
    // Empties the shader.
    void unload();
    // Kept for callers of the earlier cache: serials make it unnecessary.
    void forgetBinding() const {}
    // The index in reflection_.constantBuffers of b`slot`; throws "constant buffer not found." in `place`.
    std::size_t constantIndex(uint32_t slot, const char* place) const;
    // The combined texture-sampler pairs of the reflection, in the device's terms.
    static std::vector<CombinedSampler> combinedSamplers(const ShaderReflection& reflection);

    GlProgram program_;
    ShaderReflection reflection_;
    std::vector<CombinedSampler> samplers_;
    bool drawPrimitivesInOrder_ = false; // see ProgramBinding

private:
    // One cbuffer as linked: the block's size in the driver, or the uniform locations of its members.
    struct LinkedConstants {
        uint32_t blockSize = 0;
        std::vector<GLint> locations; // plain uniforms, by member
    };

    Direct3DService* service_;
    uint64_t serial_ = 0;
    GpuFence ready_;
    std::vector<LinkedConstants> constants_; // by reflection_.constantBuffers
};

// The two full-screen quads with their vertex shaders: 4 corners as a triangle strip, (x, y, z) in
// 12 bytes, and the same corners with (u, v, 1, 0) in 28 bytes.
class FullScreenQuads {
public:
    struct Quad {
        GlProgram vertexShader;
        uint64_t serial = 0;
        InputLayout layout;
        GlBuffer vertices;
        VertexBufferView view;
    };

    // Links the built-in vertex shaders quadPosition and quadTexcoord and uploads the vertices, then
    // waits for the GPU once, so any thread may draw with them after they are published.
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

// Puts the GLSL fragment shader's whole main inside fragment-shader interlock (`nv` for the NV
// extension, else the ARB one). False, with `glsl` unchanged, when main has a shape interlock does not
// allow (a return in it).
bool addFragmentShaderInterlock(std::string& glsl, bool nv);

// Makes a pixel shader read its render target by coherent framebuffer fetch where it loads texture
// `texture` (an HLSL name, read without a sampler) at the fragment's own pixel: the loads become the
// target's value on entry, the texture leaves the shader and its reflection, and the SV_Target at
// location 0 becomes inout under GL_EXT_shader_framebuffer_fetch. False, with `code` unchanged, when
// the texture is not loaded that way alone or the shader has no such output.
bool addFramebufferFetch(ShaderCode& code, std::string_view texture);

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
    // As loadFromMemory for a shader whose unordered-access reads and writes must follow primitive
    // order: with fragment-shader interlock around its main when the driver has it, else drawn by the
    // device one primitive at a time.
    void loadOrderedFromMemory(const ShaderCode& code);
    // Compiles HLSL for "ps_5_0", then loadFromMemory. Throws compileFromMemory's failures.
    void compile(const char* sourceName, std::string_view source, const char* entryPoint);
    // The position quad for SV_Position alone, the texture-coordinate quad for SV_Position then
    // TEXCOORD (32-bit floats); any other signature keeps the draw as it is.
    void selectDrawFunction(const ShaderReflection& reflection);

    // ---- draws into a target. The target and the inputs stay bound after the draw until the next
    // draw binds others; the device detaches a target about to be sampled and empties the units of a
    // texture about to be written, so no texture is read and written at once. Each draw records the
    // write on the target (handed over with its fenceWrites). Constant buffers go to pixel slot b0 and
    // stay bound.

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
};

// A GL buffer of `size` bytes, initialised from `data` when given, rewritable with
// glNamedBufferSubData. Throws "glNamedBufferStorage" with the GL error in `place`.
GLuint createDynamicBuffer(const void* data, std::size_t size, const char* place);

class ConstantBufferCommon {
public:
    // Replaces what the slot holds with a uniform buffer of `size` bytes, initialised from `data`
    // when given. Users rewrite it with update. Throws "glNamedBufferStorage" with the GL error in
    // "Media::ConstantBufferCommon::create", leaving the slot empty.
    static void create(GlBuffer& buffer, const void* data, uint32_t size);
    // Rewrites the start of the buffer.
    static void update(GLuint buffer, const void* data, uint32_t size);
    // Uploads the HLSL-packed bytes of one constant buffer of `program`: into `buffer` in the block's
    // layout (created when empty, with the larger of the reflected and the driver's block size), or
    // member by member into the program's uniforms for plainUniforms, leaving `buffer` alone. Looks the
    // block up in the driver on every call: shader objects upload through uploadConstants.
    static void upload(const ShaderConstantBuffer& layout, GLuint program, GlBuffer& buffer,
                       std::span<const std::byte> bytes);
};

} // namespace Media
