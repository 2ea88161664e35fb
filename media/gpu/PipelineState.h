#pragma once

// The fixed-function state of the GPU pipeline: blend, rasterizer and sampler states, made from
// descriptions in the Direct3D 11 terms the effects and shaders are written in (enumerations keep
// their numbers), and the three fixed lists of them that every effect, buffer and shader draw shares.
//
// GL has no blend or rasterizer state objects: a BlendState or RasterizerState is the translated
// description, applied to the calling thread's context when the device binds it. A SamplerState is a
// GL sampler object (shared by every context). The device binds them and keeps the bound-state cache
// (Media::Direct3DService); nothing here touches GL state directly except apply().
//
// Threads: descriptions and created states are immutable and any thread may bind them (a sampler made
// on one thread carries a fence that the binding context waits on). The lists are built and destroyed
// on the main thread with the resource service, which creates every entry before it publishes them.
// A list made elsewhere creates an entry on first use; the first use is serialised per entry, so render
// threads may race to it.
// Ownership: each list owns its states; createResource returns a plain pointer valid until the list
// goes.

#include "media/draw/ComResource.h"
#include "media/gpu/GlObject.h"

#include <epoxy/gl.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace Media {

// ---- descriptions

enum class Blend : uint32_t {
    Zero = 1,
    One = 2,
    SrcColor = 3,
    InvSrcColor = 4,
    SrcAlpha = 5,
    InvSrcAlpha = 6,
    DestAlpha = 7,
    InvDestAlpha = 8,
    DestColor = 9,
    InvDestColor = 10,
    SrcAlphaSat = 11,
    BlendFactor = 14,
    InvBlendFactor = 15,
    Src1Color = 16,
    InvSrc1Color = 17,
    Src1Alpha = 18,
    InvSrc1Alpha = 19,
};

enum class BlendOp : uint32_t { Add = 1, Subtract = 2, RevSubtract = 3, Min = 4, Max = 5 };

inline constexpr uint8_t kColorWriteEnableAll = 15; // red 1, green 2, blue 4, alpha 8

struct RenderTargetBlendDesc {
    bool blendEnable = false;
    Blend srcBlend{};
    Blend destBlend{};
    BlendOp blendOp{};
    Blend srcBlendAlpha{};
    Blend destBlendAlpha{};
    BlendOp blendOpAlpha{};
    uint8_t renderTargetWriteMask = 0;
};

struct BlendDesc {
    bool alphaToCoverageEnable = false;
    bool independentBlendEnable = false;
    // Only one target is ever bound, so only entry 0 takes effect.
    RenderTargetBlendDesc renderTarget[8]{};
};

enum class FillMode : uint32_t { Wireframe = 2, Solid = 3 };
enum class CullMode : uint32_t { None = 1, Front = 2, Back = 3 };

struct RasterizerDesc {
    FillMode fillMode{};
    CullMode cullMode{};
    bool frontCounterClockwise = false; // on screen, y down
    int32_t depthBias = 0;
    float depthBiasClamp = 0.0f; // not applied: the device has no depth buffers
    float slopeScaledDepthBias = 0.0f;
    bool depthClipEnable = false;
    bool scissorEnable = false;
    bool multisampleEnable = false; // triangles are multisampled on multisampled targets regardless
    bool antialiasedLineEnable = false;
};

// Filters: bit 0 linear mip, bit 2 linear magnification, bit 4 linear minification, 0x55 anisotropic,
// 0x80 comparison.
namespace Filter {
inline constexpr uint32_t MinMagMipPoint = 0x00;
inline constexpr uint32_t MinMagMipLinear = 0x15;
inline constexpr uint32_t Anisotropic = 0x55;
inline constexpr uint32_t ComparisonMinMagMipLinear = 0x95;
} // namespace Filter

enum class TextureAddressMode : uint32_t { Wrap = 1, Mirror = 2, Clamp = 3, Border = 4, MirrorOnce = 5 };
enum class ComparisonFunc : uint32_t {
    Never = 1,
    Less = 2,
    Equal = 3,
    LessEqual = 4,
    Greater = 5,
    NotEqual = 6,
    GreaterEqual = 7,
    Always = 8,
};

struct SamplerDesc {
    uint32_t filter = 0;
    TextureAddressMode addressU{};
    TextureAddressMode addressV{};
    TextureAddressMode addressW{};
    float mipLODBias = 0.0f;
    uint32_t maxAnisotropy = 0;
    ComparisonFunc comparisonFunc{};
    float borderColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float minLOD = 0.0f;
    float maxLOD = 0.0f;
};

// ---- states

class BlendState {
public:
    static constexpr const char* kResourceName = "struct ID3D11BlendState";

    // Translates a description. Returns 0, or GL_INVALID_ENUM for a value outside the enumerations
    // (checked for target 0 while blending is on) with `state` left as it was.
    static uint32_t create(const BlendDesc& desc, std::unique_ptr<BlendState>& state);
    // Blending off, all channels written: the state of a context that binds none.
    static const BlendState& defaultState();

    // Applies it to the current context; a null factor stands for (1, 1, 1, 1).
    void apply(const float* blendFactor) const;
    // Names this state in bound-state caches (nextGpuSerial).
    uint64_t serial() const { return serial_; }

private:
    BlendState() = default;

    uint64_t serial_ = nextGpuSerial();
    bool alphaToCoverage_ = false;
    bool enable_ = false;
    GLenum sourceColor_ = GL_ONE;
    GLenum destinationColor_ = GL_ZERO;
    GLenum operationColor_ = GL_FUNC_ADD;
    GLenum sourceAlpha_ = GL_ONE;
    GLenum destinationAlpha_ = GL_ZERO;
    GLenum operationAlpha_ = GL_FUNC_ADD;
    uint8_t writeMask_ = kColorWriteEnableAll;
};

class RasterizerState {
public:
    static constexpr const char* kResourceName = "struct ID3D11RasterizerState";

    // Returns 0, or GL_INVALID_ENUM for a fill or cull mode outside the enumerations.
    static uint32_t create(const RasterizerDesc& desc, std::unique_ptr<RasterizerState>& state);
    // Solid, back faces culled, clockwise front faces, depth clipping on.
    static const RasterizerState& defaultState();

    void apply() const;
    uint64_t serial() const { return serial_; }

private:
    RasterizerState() = default;

    uint64_t serial_ = nextGpuSerial();
    GLenum polygonMode_ = GL_FILL;
    bool cull_ = true;
    GLenum cullFace_ = GL_BACK;
    GLenum frontFace_ = GL_CW;
    bool depthClamp_ = false;
    bool scissor_ = false;
    bool lineSmooth_ = false;
    float offsetFactor_ = 0.0f;
    float offsetUnits_ = 0.0f;
};

class SamplerState {
public:
    static constexpr const char* kResourceName = "struct ID3D11SamplerState";

    // Makes the GL sampler (in the calling thread's context, made current). Returns 0, GL_INVALID_ENUM
    // for an address mode or comparison outside the enumerations, or the GL error raised.
    static uint32_t create(const SamplerDesc& desc, std::unique_ptr<SamplerState>& state);

    GLuint name() const { return sampler_.get(); }
    uint64_t serial() const { return serial_; }
    // Signalled once the sampler's parameters are set; other contexts wait on it before binding it.
    const GpuFence& ready() const { return ready_; }

private:
    SamplerState() = default;

    uint64_t serial_ = nextGpuSerial();
    GlSampler sampler_;
    GpuFence ready_;
};

} // namespace Media

namespace Shader {

// One entry of a state list: a ComResource whose creation any number of threads may ask for at once.
// Once created, reading it back takes one atomic load.
template <class T> class SharedState {
public:
    using Generator = typename Media::ComResource<T>::Generator;

    T* createResource() {
        if (T* state = created_.load(std::memory_order_acquire))
            return state;
        std::lock_guard lock(mutex_);
        T* state = entry_.createResource();
        created_.store(state, std::memory_order_release);
        return state;
    }
    T* get() const { return created_.load(std::memory_order_acquire); }
    // Before the list is shared.
    void setGenerator(Generator generator) { entry_.setGenerator(std::move(generator)); }

private:
    Media::ComResource<T> entry_;
    std::mutex mutex_;
    std::atomic<T*> created_{nullptr};
};

// The 22 blend states: 0 premultiplied "over", 4 blending off (the state of a draw that names none),
// 5 to 7 dual-source, 14, 20 and 21 weighted by the blend factor of the draw; the rest are the
// compositing modes of the effects.
class BlendStateList {
public:
    static constexpr std::size_t kCount = 22;

    // Installs one generator per entry; creates nothing.
    BlendStateList();
    BlendStateList(const BlendStateList&) = delete;
    BlendStateList& operator=(const BlendStateList&) = delete;

    SharedState<Media::BlendState>& operator[](std::size_t index) { return entries_[index]; }
    static constexpr std::size_t size() { return kCount; }

private:
    std::array<SharedState<Media::BlendState>, kCount> entries_;
};

// 0 solid without culling (every shader draw), 1 solid culling back faces, 2 wireframe.
class RasterizerStateList {
public:
    static constexpr std::size_t kCount = 3;

    RasterizerStateList();
    RasterizerStateList(const RasterizerStateList&) = delete;
    RasterizerStateList& operator=(const RasterizerStateList&) = delete;

    SharedState<Media::RasterizerState>& operator[](std::size_t index) { return entries_[index]; }
    static constexpr std::size_t size() { return kCount; }

private:
    std::array<SharedState<Media::RasterizerState>, kCount> entries_;
};

// Bilinear with border, clamp, wrap, mirror and mirror-in-U addressing (0 to 4), point with border and
// clamp (5, 6), and bilinear with an opaque white border (7). Sampler 0 is the common one.
class SamplerStateList {
public:
    static constexpr std::size_t kCount = 8;

    SamplerStateList();
    SamplerStateList(const SamplerStateList&) = delete;
    SamplerStateList& operator=(const SamplerStateList&) = delete;

    SharedState<Media::SamplerState>& operator[](std::size_t index) { return entries_[index]; }
    static constexpr std::size_t size() { return kCount; }

private:
    std::array<SharedState<Media::SamplerState>, kCount> entries_;
};

class ShaderSet;

} // namespace Shader

namespace Resource {

// The resource service publishes its shader set and state lists here once they exist and withdraws
// them (null) before they go; holders built in between find them. Main thread, while no holder is
// being built elsewhere.
void publishShaderSet(Shader::ShaderSet* shaderSet);
// The shader set published now, or null: for objects made before the resource service (the shared quad).
Shader::ShaderSet* publishedShaderSet();
void publishShaderStateLists(Shader::SamplerStateList* samplerStates, Shader::BlendStateList* blendStates,
                             Shader::RasterizerStateList* rasterizerStates);

// Gives a class the built-in shader set, as published when the class was constructed.
class ShaderResource {
public:
    Shader::ShaderSet* shaderSet() const { return shaderSet_; }

protected:
    ShaderResource();
    explicit ShaderResource(Shader::ShaderSet* shaderSet) : shaderSet_(shaderSet) {}

private:
    Shader::ShaderSet* shaderSet_;
};

// Gives a class the three state lists, as published when the class was constructed.
class ShaderStateResource {
public:
    Shader::SamplerStateList* samplerStates() const { return samplerStates_; }
    Shader::BlendStateList* blendStates() const { return blendStates_; }
    Shader::RasterizerStateList* rasterizerStates() const { return rasterizerStates_; }

protected:
    ShaderStateResource();
    ShaderStateResource(Shader::SamplerStateList* samplerStates, Shader::BlendStateList* blendStates,
                        Shader::RasterizerStateList* rasterizerStates)
        : samplerStates_(samplerStates), blendStates_(blendStates), rasterizerStates_(rasterizerStates) {}

private:
    Shader::SamplerStateList* samplerStates_;
    Shader::BlendStateList* blendStates_;
    Shader::RasterizerStateList* rasterizerStates_;
};

} // namespace Resource
