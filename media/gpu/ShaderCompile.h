#pragma once

// Shader compilation: HLSL source -> SPIR-V (glslang) -> GLSL 4.50 (SPIRV-Cross), together with the
// reflection the host needs to bind resources and to fill constant buffers. Built-in shaders go through
// the same path at build time and are embedded (findBuiltInShader); script shaders compile at run time.
// Linking a GL program from the GLSL is the shader objects' business.
//
// Registers in the GLSL: b<n> is uniform-block binding n and u<n> image unit n; a register past what a
// stage binds (t and s 16, b 14, u 8) fails with "register out of range.". An image of four float
// channels is declared rgba16f, the storage of the default render pixel format (retargetColorImages). Each
// texture read with one sampler state becomes one sampler2D on its own texture unit, normally unit t<n>;
// textureUnits says which t and s registers each unit stands for, and the sampler object of s goes to that
// unit. Storage buffers (t or u) share one binding space, see ShaderStorageBuffer. A resource declared
// without a register gets the lowest free one of its class.
//
// Constant buffers are written in HLSL packing: 16-byte registers, a scalar or vector never crosses one,
// and arrays, matrices and structs start on a register and give every array element and every matrix
// column (row for row_major) a whole register but the last, whose free tail the next member may take.
// Reflection gives each member's HLSL place (offset, elementOffset) and its place in the compiled block
// (glslOffset), which GLSL's rules put elsewhere wherever a member follows an array, a matrix or a
// struct; the buffer's copy plan (toGlsl) moves HLSL-packed bytes into the block. A block GLSL cannot hold
// at those offsets at all (an int2 or a float3 at offset 4) is laid out by std140 instead, and the plan
// maps to that. Plain uniforms (plainUniforms) remain the last resort should std140 fail too: upload
// member by member with glProgramUniform* at uniformName, a matrix as its HLSL rows in order with
// transpose off (the GLSL matrix is the HLSL one transposed).
//
// Threads: every function may run on any thread, also concurrently.
// Ownership: results are plain values owned by the caller; built-in shaders live for the process.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Media {

enum class ShaderStage : uint8_t { Vertex, Pixel, Compute };

// The base type of a variable's components.
enum class ShaderBaseType : uint8_t { Float, Int, UInt, Bool, Double, Other };

// One leaf of a constant buffer. Nested structs, arrays of structs and arrays of arrays are expanded
// into one entry per leaf ("light[1].color"), so every entry is a scalar, vector or matrix, or a
// one-dimensional array of them.
struct ShaderConstantMember {
    std::string name;
    // For plain-uniform buffers: the GLSL uniform to upload this member to (glGetUniformLocation);
    // empty for block buffers.
    std::string uniformName;
    // HLSL packing: what the host writes. Matrix vectors are 16 bytes apart.
    uint32_t offset = 0; // bytes from the start of the buffer
    uint32_t size = 0;   // bytes the member spans, padding inside it included
    ShaderBaseType type = ShaderBaseType::Float;
    uint32_t rows = 1;       // HLSL rows: 1 for scalars and vectors
    uint32_t columns = 1;    // HLSL columns: the vector size
    uint32_t arrayCount = 0; // 0: not an array
    uint32_t arrayStride = 0;
    uint32_t matrixStride = 0;
    // The stored GLSL matrix is row-major, which is how HLSL's default column_major arrives: each
    // register holds one HLSL column. Copying registers as they are to glUniformMatrix needs transpose.
    bool rowMajor = false;
    // Where the compiled block keeps the member (block buffers only); GLSL's rules differ from HLSL's
    // wherever a member follows an array, a matrix or a struct.
    uint32_t glslOffset = 0;
    uint32_t glslArrayStride = 0;
    uint32_t glslMatrixStride = 0;

    // Byte offset of HLSL element [row][column] of array element `index`, in the HLSL-packed bytes.
    uint32_t elementOffset(uint32_t index, uint32_t row, uint32_t column) const;
    // The same element in the compiled block.
    uint32_t glslElementOffset(uint32_t index, uint32_t row, uint32_t column) const;
};

// One run of bytes that keeps its order in both layouts.
struct ShaderConstantCopy {
    uint32_t hlslOffset;
    uint32_t glslOffset;
    uint32_t bytes;
};

struct ShaderConstantBuffer {
    std::string name;      // the cbuffer's name (the variable's name for ConstantBuffer<T>)
    uint32_t binding = 0;  // the b register; the uniform-block binding point
    uint32_t size = 0;     // bytes of the HLSL packing, whole registers
    uint32_t glslSize = 0; // bytes of the compiled block
    // GLSL could not hold the layout as a block: the GLSL has plain uniforms, uploaded member by member.
    bool plainUniforms = false;
    std::vector<ShaderConstantMember> members; // by offset
    // Block buffers: how HLSL-packed bytes move into the compiled block, by HLSL offset.
    std::vector<ShaderConstantCopy> copies;

    const ShaderConstantMember* findMember(std::string_view memberName) const;
    // The layouts agree: HLSL-packed bytes are the block as they are.
    bool sameLayout() const;
    // Copies HLSL-packed bytes into a block of glslSize bytes; what `hlsl` does not reach stays as it is.
    void toGlsl(std::span<const std::byte> hlsl, std::span<std::byte> glsl) const;
};

// One GLSL sampler: a texture read with one sampler state, or only loaded (samplerRegister -1).
struct ShaderTextureUnit {
    std::string name;  // the GLSL sampler
    uint32_t unit = 0; // texture unit; the sampler object of samplerRegister goes to the same unit
    std::string texture;
    uint32_t textureRegister = 0;
    std::string sampler;
    int32_t samplerRegister = -1;
};

// A read-write texture: a GLSL image.
struct ShaderImage {
    std::string name;
    uint32_t binding = 0;   // the u register; the image unit
    uint32_t format = 0;    // GL internal format of the layout qualifier (GL_RGBA32F, ...); 0 when none
    std::string formatName; // the qualifier itself ("rgba32f")
};

// StructuredBuffer, RWStructuredBuffer, ByteAddressBuffer: a GLSL shader storage block.
// The GLSL binding is the register unless a t and a u buffer share a number; then the t buffer moves.
struct ShaderStorageBuffer {
    std::string name;
    uint32_t reg = 0;     // the t register (read-only) or u register
    uint32_t binding = 0; // the shader-storage binding
    bool readOnly = false;
};

// One entry of the input or output signature.
struct ShaderParameter {
    // Semantic without its index: system values as "SV_Position", "SV_Target", others in upper case.
    std::string semantic;
    uint32_t semanticIndex = 0;
    ShaderBaseType type = ShaderBaseType::Float;
    uint32_t components = 0;
    int32_t location = -1; // -1 for system values
};

struct ShaderReflection {
    ShaderStage stage = ShaderStage::Pixel;
    std::vector<ShaderParameter> inputs; // declaration order, unused ones included
    std::vector<ShaderParameter> outputs;
    std::vector<ShaderConstantBuffer> constantBuffers; // by binding; only the ones the code uses
    std::vector<ShaderTextureUnit> textureUnits;       // by unit
    std::vector<ShaderImage> images;                   // by binding
    std::vector<ShaderStorageBuffer> storageBuffers;   // by binding
    uint32_t threadGroupSize[3] = {0, 0, 0};           // compute shaders: [numthreads(x, y, z)]

    const ShaderConstantBuffer* findConstantBuffer(std::string_view bufferName) const;
};

// What a shader object is made from.
struct ShaderCode {
    std::string glsl; // #version 450 core source for glShaderSource
    ShaderReflection reflection;
};

struct ShaderCompileOptions {
    // A pixel shader with two outputs feeding one target: SV_Target1 becomes location 0, index 1.
    bool dualSourceBlending = false;
    // When set, receives the path of every file read through #include (for build dependencies).
    std::vector<std::string>* includedFiles = nullptr;
    // Macros defined before the source, "NAME" or "NAME=VALUE": one source, several variants.
    std::vector<std::string> defines;
};

// Compilation without data: the shader classes derive from it.
class ShaderCompile {
public:
    // Compiles HLSL. `target` is "vs_5_0", "ps_5_0" or "cs_5_0" (any model 4_0 to 5_1). `sourceName`
    // is the file name in messages and the base for #include "..." (relative to its folder); only the
    // options' macros are defined. Warnings count as errors.
    // Throws "glslang::TShader::parse() failed" (syntax and type errors, warnings, an unknown target),
    // "glslang::TProgram::link() failed" (e.g. a missing entry point) or "spvc_compiler_compile() failed"
    // (HLSL that GLSL cannot express) with the compiler's messages as the note, in
    // "Media::ShaderCompile::compileFromMemory"; without messages, the HRESULT form naming the call.
    static ShaderCode compileFromMemory(const char* sourceName, std::string_view source,
                                        const char* entryPoint, const char* target,
                                        const ShaderCompileOptions& options = {});

    // Reflection of SPIR-V code with one entry point, as compileFromMemory reports it for the GLSL it
    // makes from that code. Semantic names come through only when the code carries them
    // (SPV_GOOGLE_hlsl_functionality1, not optimised); else system values get their own names and the
    // rest none.
    // Throws the failed call ("spvc_context_parse_spirv", ...) in
    // "Media::ShaderCompile::getShaderReflection", with SPIRV-Cross's message as the note when there is one.
    static ShaderReflection getShaderReflection(std::span<const uint32_t> spirv);
};

// Built-in shaders compiled at build time from resources/shaders/<name>.<vs|ps|cs>.hlsl, or from
// another shader's file with one macro defined (a variant).
struct BuiltInShader {
    std::string_view name;
    const ShaderCode& (*code)();
    std::string_view file;           // the source's file name, "<name>.ps.hlsl" but for variants
    std::string_view define;         // "MACRO=value" for a variant, else empty
    bool dualSourceBlending = false; // compiled with ShaderCompileOptions::dualSourceBlending
};

// The GLSL layout qualifier of a GL image format ("rgba16f"), or null.
const char* glslImageFormatName(uint32_t glFormat);
// Compiled colour images (four float channels) use rgba16f, the storage of the default render pixel
// format; a device with another one rewrites them to its storage format before linking. True when
// something changed.
bool retargetColorImages(ShaderCode& code, uint32_t glFormat);

// By name; all sorted by name.
std::span<const BuiltInShader> builtInShaders();
// nullptr when there is no such shader.
const ShaderCode* findBuiltInShader(std::string_view name);
// As findBuiltInShader; std::runtime_error "built-in shader missing: <name>" when there is none.
const ShaderCode& requireBuiltInShader(std::string_view name);

} // namespace Media
