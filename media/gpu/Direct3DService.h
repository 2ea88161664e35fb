#pragma once

// The GPU device: OpenGL 4.5 core reached through EGL, in the role of a Direct3D 11 device and its
// immediate context. It owns the EGL display and the GL contexts, the pixel formats of GPU image
// buffers, the side of shadow maps and the "Direct3D" settings, records once what the driver can do,
// and binds targets, states, shaders and resources for all GPU code.
//
// Decisions all GPU code follows:
// - Display. The device opens its own EGL display on Mesa's surfaceless platform through
//   eglGetPlatformDisplayEXT (the core eglGetPlatformDisplay aborts inside libepoxy before any display
//   exists), else on the EGL device platform with a 1 x 1 pbuffer per context. The user interface never
//   shares GL with it: finished frames reach windows as pixels read back.
// - Contexts. One GL context per thread that touches the GPU, created and made current on the thread's
//   first GPU call and destroyed when the thread ends; all of them share one group with the device's
//   own context, which serves the start-up probes and is current on no thread afterwards. Textures,
//   buffers, programs, samplers and syncs are shared; framebuffers, vertex arrays and program pipelines
//   are per context, so each thread's context owns one of each, and so is the bound-state cache.
//   Destroying the device destroys every context; threads that outlive it hold nothing.
// - Fences. Anything written on one thread and used on another is handed over with a GpuFence:
//   the producer calls signalFence() (glFenceSync then glFlush) after its last write, the consumer
//   waitFence() before its first use. llvmpipe forgives a missing fence; real drivers do not. The
//   layer fences its own hand-offs: a linked program (waited on when another context binds it), a
//   sampler made by whichever thread asked first, the quads (one glFinish at start-up), and GPU
//   buffers through their WriteMark (noteWrite, acquire).
// - Identity. Bound-state caches compare serials (nextGpuSerial), never addresses or GL names, which
//   are handed out again as soon as an object goes; a deleted texture or sampler name is logged, and
//   every context forgets what it holds of that name (and only that) at its next binding call.
// - Texture pool. Each context keeps the textures of image buffers that went on its thread, by size
//   and format, within a byte budget (least recently returned first out); a new buffer of that size and
//   format takes one from there instead of making one. A texture that stays alive keeps its name, so no
//   context forgets a binding. The pool is emptied when its thread ends or the device goes.
// - Origin and depth. Every context runs glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE): row 0 of every
//   texture is the top of the picture and the first row in memory; clip-space y = +1 lands on row 0;
//   gl_FragCoord is (column + 0.5, row + 0.5) like SV_Position; texture coordinate v = 0 is row 0;
//   clip-space depth runs 0 to 1 and is clipped outside. Facing is judged by the winding on screen
//   (front faces clockwise by default), flat attributes come from the first vertex, dithering is off.
//   One difference remains: a pixel centre lying exactly on a horizontal edge belongs to the triangle
//   below that edge under llvmpipe (the top-left rule mirrored), not to the one above; full-target
//   quads and edges between pixel centres are unaffected. Shifting the viewport to hide it would move
//   every sampling position and spoil exact 1:1 copies through bilinear samplers, so it stays.
// - Formats. DXGI numbers throughout; media/gpu/GpuFormat.h maps them to GL, with the exact read-back
//   conversions of the formats GL cannot render.
// - Programs. Every shader is a separable program (GL_PROGRAM_SEPARABLE); a context binds its vertex,
//   pixel and compute programs into its own program pipeline, so each stage changes on its own. A
//   vertex shader brings its input layout, applied to the context's vertex array (input slot 0).
// - Bindings. GL has one set of texture units and of uniform-buffer bindings for all stages, so each
//   stage gets its own range and HLSL registers keep their per-stage meaning:
//       stage     tN/sN texture units   bN uniform-buffer bindings
//       pixel     0 to 15               0 to 13
//       vertex    16 to 31              16 to 29
//       compute   32 to 47              32 to 45
//   Compiled GLSL names unit tN and binding bN as in HLSL; a shader object moves its program into its
//   stage's ranges once, right after linking (rebaseProgramBindings), so pixel programs stay as they
//   are. GLSL samples through combined texture-sampler pairs: a shader lists its pairs (unit within
//   the stage, texture slot, sampler slot) when it is bound, and the device keeps per-stage slot tables
//   (tN, sN) and binds each pair's unit from them whenever the shader, a texture slot or a sampler slot
//   changes. A shader that lists no pairs takes unit N for tN with sN. Constant buffers are uniform
//   buffers with HLSL packing. Unordered-access views are image units: register uN is image unit N in
//   every stage, bound with the texture's storage format, which must be the image format the shader
//   was compiled with (checked when the work runs); the graphics u1 to u7 (the render target is u0)
//   and the compute u0 to u7 share units, which is safe because both are bound right before the work
//   that uses them. Structured buffers are shader-storage buffers at the compiler's bindings. Each
//   stage's ranges are cut to what the driver offers (probed and logged at start-up); a slot outside
//   them is refused with an error.
// - Targets stay attached after a draw and inputs stay bound; binding a texture as target or view
//   empties the units that sample it, and sampling a texture detaches it from the target and the image
//   units, so no texture is read and written at once and a steady stream of draws changes nothing.
//   The exceptions read the target in place where the driver can: readRenderTarget, for a draw that
//   reads each pixel it writes at that pixel alone, after a texture barrier; and pixel shaders built
//   with framebuffer fetch (addFramebufferFetch in Shader.h).
// - Hazards. GL orders draws, copies and sampling within a context but not image stores, so dispatch()
//   and every draw made while unordered-access views are bound end with glMemoryBarrier, with the bits
//   of what the program may have written (images, storage buffers).
// - Ordered pixel writes use GL_ARB_fragment_shader_interlock (or the NV one) where the driver has it;
//   otherwise the device draws such a program's primitives one at a time with an image barrier
//   between them (ProgramBinding::drawPrimitivesInOrder): a triangle covers a pixel once, so every
//   pixel sees the primitives in order, as with interlock, at the cost of a draw per triangle.
//   The warning box appears only on a driver that has neither.
//
// Threads: created and destroyed on the main thread (System::Singleton). Every other operation acts on
// the calling thread's own context and may run on any thread; one thread's context is never used by
// another, so no lock is taken on the drawing path. The settings members belong to the main thread.
// Ownership: the device owns the display and every context; state objects made through it belong to
// the caller.

#include "core/app/Config.h"
#include "core/app/Singleton.h"
#include "media/gpu/GlObject.h"
#include "media/gpu/GpuFormat.h"
#include "media/gpu/ShaderCompile.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace Setting {
class SectionBinding;
}

namespace Media {

class BlendState;
class RasterizerState;
class SamplerState;
struct BlendDesc;
struct RasterizerDesc;
struct SamplerDesc;

inline constexpr uint32_t kShaderSlotCount = 16;         // tN and sN per stage
inline constexpr uint32_t kConstantBufferSlotCount = 14; // bN per stage
inline constexpr uint32_t kUnorderedAccessSlotCount = 8; // uN

// The index of a stage in per-stage tables: pixel 0, vertex 1, compute 2.
constexpr int stageIndex(ShaderStage stage) {
    return stage == ShaderStage::Vertex ? 1 : stage == ShaderStage::Compute ? 2 : 0;
}

// The first texture unit and uniform-buffer binding of a stage's range.
constexpr uint32_t textureUnitBase(ShaderStage stage) {
    return stage == ShaderStage::Vertex ? 16 : stage == ShaderStage::Compute ? 32 : 0;
}
constexpr uint32_t uniformBufferBase(ShaderStage stage) {
    return textureUnitBase(stage);
}

// One combined texture-sampler of a shader (ShaderTextureUnit of the compiler): its unit within the
// stage (0 to 15, as compiled) and the slots it takes its texture and sampler from.
inline constexpr uint32_t kNoSampler = ~0u; // texelFetch only
struct CombinedSampler {
    uint32_t unit;
    uint32_t textureSlot;
    uint32_t samplerSlot;
};

// The views of a texture. A render-target view is the texture with its size (the viewport); an
// unordered-access view names the storage format the image unit reads and writes
// (GpuFormat::internalFormat).
struct RenderTargetView {
    GLuint texture = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};
struct UnorderedAccessView {
    GLuint texture = 0;
    GLenum format = GL_RGBA16F;
};

// One vertex attribute read from input slot 0: `components` values of `type` (GL_FLOAT, GL_INT or
// GL_UNSIGNED_INT) at `offset` bytes into each vertex.
struct InputElement {
    uint32_t location;
    int32_t components;
    GLenum type;
    uint32_t offset;
};
struct InputLayout {
    std::vector<InputElement> elements;
};

enum class PrimitiveTopology : uint32_t {
    PointList = 1,
    LineList = 2,
    LineStrip = 3,
    TriangleList = 4,
    TriangleStrip = 5,
};

// Constants written into the calling context's constant ring (Direct3DService::streamConstants); valid
// for the draws that follow on that context.
struct ConstantRange {
    GLuint buffer = 0;
    GLintptr offset = 0;
    GLsizeiptr size = 0;
};

struct VertexBufferView {
    GLuint buffer = 0;
    uint32_t stride = 0;
    uint32_t vertexCount = 0;
    PrimitiveTopology topology = PrimitiveTopology::TriangleStrip;
};

struct SampleDesc {
    uint32_t count = 1;
    uint32_t quality = 0;
};

// What the calling thread's context last bound, as serials (nextGpuSerial) of programs and states,
// which no other object ever takes. Every binder compares the wanted serial with its entry and binds
// only when they differ; 0 stands for nothing known (a null state is the default state and is always
// bound), and a blend state is rebound whenever a blend factor is given.
struct BoundState {
    uint64_t currentVertexShader = 0;
    uint64_t currentPixelShader = 0;
    uint64_t currentComputeShader = 0;
    uint64_t currentBlendState = 0;
    uint64_t currentRasterizerState = 0;
    uint64_t currentSampler0 = 0; // pixel stage, slot 0
};

// A linked program as the device binds it to its stage.
struct ProgramBinding {
    ProgramBinding() = default;
    ProgramBinding(uint64_t serial, GLuint program, std::span<const CombinedSampler> samplers = {},
                   std::span<const ShaderImage> images = {}, const GpuFence* ready = nullptr)
        : serial(serial), program(program), samplers(samplers), images(images), ready(ready) {}

    uint64_t serial = 0; // of this program; 0 binds every time
    GLuint program = 0;  // 0 leaves the stage empty
    // Pixel and compute stages: the combined texture-sampler pairs, and the images with their formats
    // (checked against the views bound when the work runs).
    std::span<const CombinedSampler> samplers;
    std::span<const ShaderImage> images;
    // Signalled after linking; waited on before the program is bound in another context.
    const GpuFence* ready = nullptr;
    // A pixel program whose image reads and writes must follow primitive order and that has no
    // interlock of its own: while unordered-access views are bound the device draws one primitive at
    // a time, with an image barrier after each.
    bool drawPrimitivesInOrder = false;
};

// Where a GPU buffer was last written: the writing context (contextSerial) and, once that context
// handed it over, the fence after the writes. A use in another context waits on the fence first.
struct WriteMark {
    uint64_t context = 0; // 0: never written
    // The last other context that waited on the fence; readers of a shared texture race to set it.
    std::atomic<uint64_t> acquired{0};
    std::shared_ptr<GpuFence> fence;
};

// What the driver offers, recorded once at start-up.
// A pixel rectangle [left, right) x [top, bottom) of a texture, y down as the viewport's.
struct PixelBounds {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool empty() const { return right <= left || bottom <= top; }
};

struct GpuCapabilities {
    struct Format {
        bool texture2D = false;  // the storage format can be a 2D texture
        bool renderable = false; // and a render target
    };

    const char* platform = ""; // "surfaceless" or "device"
    uint32_t featureLevel = 0; // GL version as 0xMm00: 0x4500 for 4.5
    std::string renderer;
    std::string version;
    bool fragmentShaderInterlock = false;
    // glTextureBarrier (GL 4.5, GL_ARB_texture_barrier): a draw may read its own render target.
    bool textureBarrier = false;
    // GL_EXT_shader_framebuffer_fetch: a pixel shader reads its target's pixel, in primitive order.
    bool framebufferFetch = false;
    // Ordered pixel writes: interlock, else the image-atomics fallback; false only when neither works.
    bool orderedWrites = false;
    bool anisotropicFiltering = false;
    int32_t maxTextureSize = 0;
    int32_t maxImageUnits = 0;
    int32_t maxSamples = 0;
    // Per stage (pixel, vertex, compute, as stageIndex): what its shaders may use.
    struct StageLimits {
        int32_t textureUnits = 0;
        int32_t uniformBlocks = 0;
        int32_t imageUniforms = 0;
    };
    StageLimits stages[3];
    int32_t combinedTextureUnits = 0;
    int32_t uniformBufferBindings = 0;
    // The tN, bN and uN registers a stage may bind: the fixed ranges, cut to what the driver offers.
    uint32_t textureSlots[3] = {};
    uint32_t constantBufferSlots[3] = {};
    uint32_t unorderedAccessSlots = 0;
    Format formats[std::size(kGpuFormats)]; // in the order of kGpuFormats

    // The entry of a DXGI format; null for one outside the table.
    const Format* find(uint32_t dxgi) const;
};

enum class DisplayPlatform : uint8_t { Automatic, Surfaceless, Device };

// Shows the start-up warning (caption, text). The window layer installs the real box; until then the
// text goes to standard error and the log. Main thread.
using WarningBox = std::function<void(const std::string& caption, const std::string& text)>;
void setWarningBox(WarningBox box);

class Direct3DService : public System::SingletonAccess<Direct3DService> {
public:
    // Loads the "Direct3D" settings from the state file, reads PixelFormat, MaskFormat and
    // ShadowBufferSize from system.conf's [Config], opens the display, probes the driver (logging each
    // finding) and loads the YUV colour tables, all through the settings service.
    Direct3DService();
    // The same from the given files; `platform` picks the EGL platform (tests reach the fallback).
    Direct3DService(std::shared_ptr<System::IniFile> stateFile, const Setting::SectionBinding& systemConfig,
                    DisplayPlatform platform = DisplayPlatform::Automatic);
    // Destroys every context and closes the display; saves the settings.
    ~Direct3DService();
    Direct3DService(const Direct3DService&) = delete;
    Direct3DService& operator=(const Direct3DService&) = delete;

    // ---- the calling thread's context

    // Makes the calling thread's context current, creating it on first use. Every operation below does
    // this itself; code that calls GL directly calls it first.
    void makeCurrent();
    // The bound-state cache of the calling thread's context.
    BoundState& boundState();
    // Forgets the cache and makes the context current again, after foreign code (a filter plug-in) may
    // have changed either behind the device's back.
    void resetStateCache();
    // Contexts alive, the device's own not counted.
    std::size_t contextCount() const;

    // ---- the texture pool of the calling thread's context (see the header note)

    static constexpr uint64_t kDefaultTexturePoolBudget = 256ull << 20;
    // A single-sampled texture of that size and DXGI format given back on this thread, or 0. Its pixels
    // are what the last user left.
    GLuint takePooledTexture(uint32_t width, uint32_t height, uint32_t format);
    // Keeps a single-sampled texture of `bytes` for reuse and returns true (the caller forgets the
    // name), trimming the pool to the budget; false, keeping nothing, on a thread without a context or
    // when `mark` shows another context wrote or read it last (its work there may still be pending).
    bool poolTexture(GLuint texture, uint32_t width, uint32_t height, uint32_t format, uint64_t bytes,
                     const WriteMark& mark);
    // The budget of every context's pool; a smaller one trims each pool at its next return.
    void setTexturePoolBudget(uint64_t bytes) { texturePoolBudget_.store(bytes, std::memory_order_relaxed); }
    uint64_t texturePoolBudget() const { return texturePoolBudget_.load(std::memory_order_relaxed); }
    // Textures and bytes in the calling thread's pool; 0 without a context.
    std::size_t pooledTextureCount() const;
    uint64_t pooledTextureBytes() const;

    // ---- states (any thread). Each returns 0 or the failure's code and leaves `state` alone on failure.

    uint32_t createBlendState(const BlendDesc& desc, std::unique_ptr<BlendState>& state);
    uint32_t createRasterizerState(const RasterizerDesc& desc, std::unique_ptr<RasterizerState>& state);
    uint32_t createSamplerState(const SamplerDesc& desc, std::unique_ptr<SamplerState>& state);

    // ---- binding, through the bound-state cache. A slot outside the stage's range (capabilities)
    // throws "slot out of range." naming the call and the slot; nothing is bound then.

    void setBlendState(const BlendState* state, const float* blendFactor = nullptr);
    void setRasterizerState(const RasterizerState* state);
    void setSampler(ShaderStage stage, uint32_t slot, const SamplerState* sampler);
    // A shader resource view: the texture in slot tN of the stage (0 unbinds). A texture attached as
    // the render target or bound as an unordered-access view is not sampled: the slot gets nothing,
    // so no texture is read and written at once.
    void setShaderResource(ShaderStage stage, uint32_t slot, GLuint texture);
    void setConstantBuffer(ShaderStage stage, uint32_t slot, GLuint buffer);
    // Copies constants (already in the block's layout, at most 128 KiB) into the calling context's
    // constant ring and returns the range: no other context sees it, and no call waits for earlier
    // draws. Bind it with the overload below for the draws that follow.
    ConstantRange streamConstants(std::span<const std::byte> bytes);
    void setConstantBuffer(ShaderStage stage, uint32_t slot, const ConstantRange& range);
    // A structured buffer at its shader-storage binding (0 unbinds).
    void setStorageBuffer(uint32_t binding, GLuint buffer);
    // Moves a freshly linked program's sampler units and uniform-block bindings from the compiled tN
    // and bN into the stage's ranges. Once per program; a pixel program is left as it is.
    void rebaseProgramBindings(GLuint program, ShaderStage stage);
    // Binds the program unless the cache shows its serial bound.
    void setVertexShader(const ProgramBinding& program, const InputLayout* layout);
    void setPixelShader(const ProgramBinding& program);
    void setComputeShader(const ProgramBinding& program);

    // ---- targets. Attaching is lazy: a target stays attached after the draw until another one
    // replaces it, and is detached when the texture is about to be sampled.

    // Binds the view as the only render target, no depth, with the viewport
    // {0, 0, width, height, depth 0 to 1}. Units of any stage that sample the texture are emptied.
    void setRenderTarget(const RenderTargetView& view);
    // As setRenderTarget, plus `count` unordered-access views as u1, u2, ...
    void setRenderTargetWithUnorderedAccessViews(const RenderTargetView& view, uint32_t count,
                                                 const UnorderedAccessView* views);
    // Narrows the viewport of the bound target to the rectangle (pixels, y down), so that a full-screen
    // quad draws only there. Binding the next target restores its full viewport.
    void setViewport(uint32_t x, uint32_t y, uint32_t width, uint32_t height);
    // Binds no render target at all.
    void unbindRenderTarget();
    // Draws with no render target into `count` unordered-access views as u0, u1, ... (a shadow map),
    // with the viewport {0, 0, width, height, depth 0 to 1}.
    void setUnorderedAccessTarget(uint32_t width, uint32_t height, uint32_t count,
                                  const UnorderedAccessView* views);
    // Binds the view to compute register u`slot`; a view with texture 0 unbinds it.
    void setComputeUnorderedAccessView(uint32_t slot, const UnorderedAccessView& view);
    // The attached single-sampled render target also in pixel slot t`slot`, for the next draw, after a
    // texture barrier that makes the target's earlier writes visible to it. The draw must read each
    // pixel only where it writes it (a load at the fragment's own pixel) and cover each pixel at most
    // once; the caller empties the slot after it. False, binding nothing, without a texture barrier or
    // an attached target, or while target reads are off: the caller reads a copy instead.
    bool readRenderTarget(uint32_t slot);
    // Reads of the render target in place, by readRenderTarget or by shaders with framebuffer fetch: on
    // (the default, where the driver can) or off, for every context. Tests compare them with copies.
    void setRenderTargetReads(bool enabled) { renderTargetReads_.store(enabled, std::memory_order_relaxed); }
    bool renderTargetReads() const { return renderTargetReads_.load(std::memory_order_relaxed); }
    // Clears the channels of `writeMask` (red 1, green 2, blue 4, alpha 8) of the whole view to `color`,
    // through the context's one framebuffer; the bound blend and rasterizer states are kept.
    void clearRenderTarget(const RenderTargetView& view, const float color[4], uint8_t writeMask = 15);

    // ---- work

    // Draws the buffer's vertices from vertex 0 with its topology and stride, through input slot 0.
    void drawVertexBuffer(const VertexBufferView& buffer);
    // Draws 3 vertices of 28 bytes each from `vertices` as a triangle strip, through the context's
    // streaming vertex buffer.
    void drawTriangle(const void* vertices);
    // Draws `count` vertices of `stride` bytes from memory, through the streaming vertex buffer.
    void drawVertices(const void* vertices, uint32_t stride, uint32_t count, PrimitiveTopology topology);
    // Runs the bound compute program over x * y * z groups. Throws when an image of the program and
    // the view bound at its register disagree on the format.
    void dispatch(uint32_t x, uint32_t y, uint32_t z);
    // Resolves a multisampled texture into a single-sampled one of the same size.
    void resolveSubresource(GLuint destination, GLuint source, uint32_t width, uint32_t height);

    // ---- write watches: where the calling thread's context writes a texture between two points.
    // Every draw, clear, resolve and dispatch that may write a watched texture counts: a draw inside
    // declared draw bounds adds those, any other write the whole texture. Copies made with GL directly
    // are not seen; their callers widen the watch themselves.

    // Starts a watch of `texture` (`width` x `height`) with nothing written; -1 when the context's
    // few watch slots are all taken (the caller then takes the whole texture as written).
    int32_t watchWrites(GLuint texture, uint32_t width, uint32_t height);
    // The pixels written since the watch started, clamped to the texture; the slot is free again.
    PixelBounds endWatch(int32_t watch);
    // Takes every open watch of `texture` as wholly written.
    void widenWatches(GLuint texture);
    // The pixels the next draws may cover, for the watches, until cleared; the caller vouches for them.
    void setDrawBounds(const PixelBounds& bounds);
    void clearDrawBounds();

    // ---- hand-off between threads

    // Marks the point after everything this thread has issued and flushes it.
    GpuFence signalFence();
    // Makes this thread's later GPU work wait for the fence (the CPU does not wait).
    void waitFence(const GpuFence& fence);
    // Blocks the CPU until the fence passes or the time runs out; true when it passed.
    bool waitFenceOnCpu(const GpuFence& fence, uint64_t timeoutNanoseconds);
    // The serial of the calling thread's context.
    uint64_t contextSerial();

    // A slot of the calling thread's context for what a caller keeps between calls (staging textures,
    // pixel memory), one per key. It is emptied when the thread ends or the device goes, while GL
    // objects in it can still be deleted.
    std::shared_ptr<void>& contextScratch(const void* key);
    // Records a write by the calling thread's context; `handOver` also signals the fence other
    // contexts will wait on (a flush: do it after the last write before another thread takes over).
    void noteWrite(WriteMark& mark, bool handOver);
    // Before a use: when another context wrote last, makes this one wait for its fence. A write that
    // was never handed over is logged once and used as it is.
    void acquire(WriteMark& mark);

    // ---- read access

    EGLDisplay display() const;
    const GpuCapabilities& capabilities() const { return capabilities_; }
    uint32_t pixelFormat() const { return pixelFormat_; }
    uint32_t maskFormat() const { return maskFormat_; }
    SampleDesc sampleDesc() const { return sampleDesc_; }
    int32_t shadowBufferSize() const { return shadowBufferSize_; }

    // The "Direct3D" settings, edited in place by the dialogs and saved when the device goes.
    int32_t multiSampleCount = 8;    // loaded and saved only: frame buffers use sampleDesc()
    int32_t maxAnisotropy = 16;      // loaded and saved only: every sampler has its own settings
    int32_t highDpiMode = 1;         // 0 fixed size, 1 enlarged; read by the settings service at start
    std::string outputYUVColorSpace; // YUV table of output conversions; empty chooses by frame height
    int32_t outputYUVColorRange = 0;

    class Device;

private:
    void start(const Setting::SectionBinding& systemConfig, DisplayPlatform platform);
    void probe();

    System::Config::ParameterSet config_{"Direct3D"};
    System::Config::Int multiSampleCountParameter_{config_, "MultiSampleCount", &multiSampleCount, 8};
    System::Config::Int maxAnisotropyParameter_{config_, "MaxAnisotropy", &maxAnisotropy, 16};
    System::Config::Int highDpiModeParameter_{config_, "HighDpiMode", &highDpiMode, 1};
    System::Config::String outputYUVColorSpaceParameter_{config_, "OutputYUVColorSpace", &outputYUVColorSpace,
                                                         ""};
    System::Config::Int outputYUVColorRangeParameter_{config_, "OutputYUVColorRange", &outputYUVColorRange,
                                                      0};
    // Declared after the parameters: loads first, saves after the device has gone.
    System::Config::Binding binding_;

    uint32_t pixelFormat_ = 10;
    uint32_t maskFormat_ = 65;
    SampleDesc sampleDesc_;
    int32_t shadowBufferSize_ = 0;
    GpuCapabilities capabilities_;
    std::atomic<uint64_t> texturePoolBudget_{kDefaultTexturePoolBudget};
    std::atomic<bool> renderTargetReads_{true};
    std::unique_ptr<Device> device_;
};

// The part of every GPU class that reaches the device: bound at construction to the device of that
// moment (null while there is none), which must outlive the object.
class Direct3DInstance {
public:
    Direct3DService* direct3DService() const { return service_; }

protected:
    Direct3DInstance() : service_(Direct3DService::Get()) {}

private:
    Direct3DService* service_;
};

} // namespace Media
