// The GPU device. Sections: contexts and the thread registry; the device (display and contexts);
// start-up and probes; binding; work and hand-off.

#include "media/gpu/Direct3DService.h"

#include "core/app/SettingService.h"
#include "core/log/Exception.h"
#include "core/log/Log.h"
#include "core/text/TranslateService.h"
#include "media/gpu/PipelineState.h"
#include "media/image/YuvTable.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <malloc.h>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unordered_map>

namespace Media {

// ---- contexts and the thread registry ---------------------------------------------------------

namespace {

constexpr const char* kPlace = "Media::Direct3DService::Direct3DService";
constexpr const char* kContextPlace = "Media::Direct3DService::makeCurrent";
// Marks a cached binding whose real value is not known. It equals neither a texture name nor 0
// (known to be empty), so the next comparison fails and the GL call is made. bindPairs also takes
// it to mean every pair.
constexpr GLuint kUnknown = ~0u;

// clang-format off
const EGLint kContextAttributes[] = {
    EGL_CONTEXT_MAJOR_VERSION, 4,
    EGL_CONTEXT_MINOR_VERSION, 5,
    EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
    EGL_NONE,
};
// clang-format on
const EGLint kPbufferAttributes[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};

// The texture and sampler slots of one stage and what its units hold.
struct StageBindings {
    // Two layers: the slots hold what callers asked for by shader register, the unit arrays below
    // hold what GL has bound. bindPairs carries the first over to the second through the bound
    // shader's pairs.
    GLuint textures[kShaderSlotCount] = {};
    GLuint samplers[kShaderSlotCount] = {};
    // The bound shader's pairs; empty: unit N takes tN with sN.
    std::vector<CombinedSampler> pairs;
    GLuint unitTextures[kShaderSlotCount];
    GLuint unitSamplers[kShaderSlotCount];

    // Nothing is known of a new context's units, so the first binding of each one reaches GL.
    StageBindings() { forgetUnits(); }
    void forgetUnits() {
        for (uint32_t i = 0; i < kShaderSlotCount; ++i)
            unitTextures[i] = unitSamplers[i] = kUnknown;
    }
};

// An image a bound program reads or writes, with the format it was compiled for.
struct ImageUse {
    uint32_t binding;
    GLenum format;
};

// The images of the bound pixel or compute program and the memory barrier its writes need.
struct ProgramImages {
    ImageUse images[kUnorderedAccessSlotCount] = {};
    uint32_t count = 0;
    // Every barrier until a program is set. assign leaves this alone; the shader setters fill it
    // in right after.
    GLbitfield barriers = GL_ALL_BARRIER_BITS;

    // Copies the list, so the program's own span need not outlive the call. Images past the
    // array's size are left out and so are not checked before a draw.
    void assign(std::span<const ShaderImage> from) {
        count = 0;
        for (const ShaderImage& image : from) {
            if (count < kUnorderedAccessSlotCount)
                images[count++] = {image.binding, image.format};
        }
    }
};

// A texture kept for the next buffer of its size and format.
struct PooledTexture {
    uint32_t width;
    uint32_t height;
    uint32_t format;
    // The size as the returning buffer stated it; it is added to and taken from the context's
    // poolBytes, so both must use this same figure.
    uint64_t bytes;
    GLuint name;
};

// A per-context ring written through a lasting mapping, so that no GL call waits for earlier draws:
// the vertices of drawTriangle and drawVertices, and streamed constants. Each write takes the next
// stretch on an alignment boundary; entering a half of the ring first waits for the draws that last
// read it, fenced when the writes left it.
struct StreamRing {
    GLsizeiptr size = 0;
    GLuint buffer = 0; // made on first use, mapped for good
    std::byte* memory = nullptr;
    GLsizeiptr offset = 0;
    // The half that holds the latest write, 0 or 1. A change of it is what triggers the fence and
    // the wait.
    int half = 0;
    GLsync fences[2] = {}; // the last draws from each half

    // The offset of `bytes` (at most half the ring) written from `data`.
    GLsizeiptr write(const void* data, GLsizeiptr bytes, GLsizeiptr alignment) {
        // Persistent and coherent mapping lets the CPU keep writing while the GPU reads other
        // parts, with no unmap or flush between a write and its draw.
        if (buffer == 0) {
            glCreateBuffers(1, &buffer);
            const GLbitfield flags = GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
            glNamedBufferStorage(buffer, size, nullptr, flags);
            memory = static_cast<std::byte*>(glMapNamedBufferRange(buffer, 0, size, flags));
        }
        const GLsizeiptr halfSize = size / 2;
        // Rounds up by division, not by masking, since vertex strides are passed as alignment and
        // need not be powers of two: offset 100 with alignment 28 gives 112.
        GLsizeiptr at = (offset + alignment - 1) / alignment * alignment;
        // One fence guards a whole half, so no write may lie across the middle. In the constant
        // ring, 400 bytes at 130816 would end past 131072 and therefore start at 131072.
        if (at < halfSize && at + bytes > halfSize)
            at = halfSize;
        // Wraps to the start when the end is reached. Since a write is at most half the ring, it
        // then fits into the first half.
        if (at + bytes > size)
            at = 0;
        const int entered = at >= halfSize ? 1 : 0;
        if (entered != half) {
            GLsync& left = fences[half];
            if (left != nullptr)
                glDeleteSync(left);
            // Placed behind all commands issued so far, which include the draws that read the half
            // now being left. It is waited for when the writes come round to that half again.
            left = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
            GLsync& next = fences[entered];
            if (next != nullptr) {
                // Blocks the CPU until the GPU has finished with the half. The flush flag matters:
                // a fence still sitting in the unsent command queue would otherwise never signal
                // and the wait would not end.
                glClientWaitSync(next, GL_SYNC_FLUSH_COMMANDS_BIT, GL_TIMEOUT_IGNORED);
                glDeleteSync(next);
                next = nullptr;
            }
            half = entered;
        }
        // Only after the wait above, or bytes that a pending draw still reads would be
        // overwritten.
        std::memcpy(memory + at, data, static_cast<std::size_t>(bytes));
        offset = at + bytes;
        return at;
    }
    // With the context current.
    void destroy() {
        // Also accepts a ring that was never written: its fences are null and GL ignores buffer
        // name 0. Deleting the buffer ends its mapping.
        for (GLsync& fence : fences) {
            if (fence != nullptr)
                glDeleteSync(fence);
            fence = nullptr;
        }
        glDeleteBuffers(1, &buffer);
        buffer = 0;
    }
};
// The largest single write is half of each ring: 32 KB of vertices, 128 KB of constants.
// drawVertices uses a buffer of its own beyond that, streamConstants throws.
constexpr GLsizeiptr kStreamBytes = 64 * 1024;
constexpr GLsizeiptr kConstantStreamBytes = 256 * 1024;

// One thread's GL context with the objects GL does not share between contexts.
struct DeviceContext {
    EGLContext context = EGL_NO_CONTEXT;
    EGLSurface surface = EGL_NO_SURFACE;
    // The owner. The device's destructor compares it with its own thread, since GL objects can be
    // deleted only in a context current on the calling thread.
    std::thread::id thread;
    // Names the context in write marks. It comes from nextGpuSerial, which starts at 1, so 0 is
    // free to mean no context.
    uint64_t serial = 0;
    GLuint vertexArray = 0;
    GLuint pipeline = 0;
    GLuint framebuffer = 0;
    GLuint resolveRead = 0; // made on the first resolve
    GLuint resolveDraw = 0;
    StreamRing vertexStream{kStreamBytes};
    StreamRing constantStream{kConstantStreamBytes};
    GLsizeiptr constantAlignment = 256; // GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT
    // Serial numbers of the states and programs last applied; 0 means none known, so nothing
    // compares equal to it and the next set goes through.
    BoundState bound;
    // Indexed by stageIndex: pixel, vertex, compute, the order forgetAllNames and stopSampling
    // also rely on.
    StageBindings stages[3];
    // Bit N stands for vertex attribute location N, so locations 0, 1 and 3 give 11.
    uint32_t enabledAttributes = 0;
    uint32_t graphicsUnorderedAccess = 0; // views bound with the render target
    // What the framebuffer and the image units hold, as of nameEpoch.
    uint64_t nameEpoch = 0;
    // 0: known to have no colour attachment. kUnknown: could be any texture, which write watches
    // treat as a possible write to theirs.
    GLuint attached = kUnknown;
    // No target has a negative size, so -1 makes the next comparison fail and the viewport be set.
    float viewport[2] = {-1.0f, -1.0f};
    GLuint images[kUnorderedAccessSlotCount] = {};
    GLenum imageFormats[kUnorderedAccessSlotCount] = {};
    ProgramImages pixelImages;
    ProgramImages computeImages;
    bool pixelPrimitivesInOrder = false; // the bound pixel program's ProgramBinding::drawPrimitivesInOrder
    // Open write watches (texture 0: free) and the declared bounds of the next draws.
    struct WriteWatch {
        // size is the whole texture as a rectangle, written the union of the areas drawn so far,
        // always cut to size.
        GLuint texture = 0;
        PixelBounds size;
        PixelBounds written;
    };
    WriteWatch watches[4];
    // The number of watches in use. It lets the hooks before each draw return at once in the usual
    // case of none.
    uint32_t openWatches = 0;
    // Valid only while hasDrawBounds is set; it stays in force over several draws until
    // clearDrawBounds.
    PixelBounds drawBounds;
    bool hasDrawBounds = false;
    // A viewport narrowed by setViewport: triangles rasterise only inside it.
    PixelBounds narrowedViewport;
    bool viewportNarrowed = false;
    // Objects kept between calls (Direct3DService::contextScratch); emptied with the context current.
    std::unordered_map<const void*, std::shared_ptr<void>> scratch;
    // Textures given back by buffers that went, oldest first (Direct3DService::poolTexture).
    std::vector<PooledTexture> pool;
    // The sum of bytes over the pool's entries. Every change of the pool must change it too, since
    // trimming loops on it.
    uint64_t poolBytes = 0;
};

// Guards the live device, its list of contexts and their creation and end. Where graveyardMutex is
// needed as well, this one is taken first; taking them the other way round could deadlock.
std::mutex registryMutex;
// Guarded by registryMutex; the generation is also read without it on the fast paths.
Direct3DService::Device* liveDevice = nullptr;
// 0 while no device exists, otherwise the number of the current one. Reading it costs no lock,
// which is why every release and pool call starts with it.
std::atomic<uint64_t> liveGeneration{0};
// Only counts up, so a thread that still holds a context pointer of an earlier device finds a
// different number and does not follow it.
uint64_t lastGeneration = 0;
// Taken while a display is up: libepoxy cannot resolve EGL entry points once the thread's current
// display has been terminated, which is when a thread outliving the device ends.
std::atomic<PFNEGLRELEASETHREADPROC> releaseThread{nullptr};

// The calling thread's context; ends it when the thread ends.
struct ThreadSlot {
    uint64_t generation = 0;
    DeviceContext* context = nullptr; // owned by the device of `generation`
    // Set before the thread's first EGL calls for a context, so that even a failed creation is
    // followed by a release at the thread's end.
    bool usedEgl = false;
    ~ThreadSlot();
};
thread_local ThreadSlot threadSlot;

// Objects released on threads without a context, deleted by the next drawing thread's call.
struct BuriedObject {
    // sync is used for fences only and name for all other kinds.
    GlKind kind;
    GLuint name;
    GLsync sync;
    uint64_t generation; // of the device whose share group holds the object
};
std::mutex graveyardMutex;
std::vector<BuriedObject> graveyard; // guarded by graveyardMutex
// Mirrors the list's size so that drawing threads can look without locking. A slightly old value
// does no harm: the objects are deleted at a later call.
std::atomic<std::size_t> graveyardCount{0};

// The latest deletions of textures and samplers. GL hands a freed name out again at once, so each
// context forgets what it holds of these names at its next call; one that fell further behind than the
// log reaches forgets every binding. Deletion number e sits at e % kDeletedNames; gpuNameEpoch is the
// number the next deletion gets.
constexpr uint64_t kDeletedNames = 256;
struct DeletedName {
    GlKind kind;
    GLuint name;
};
std::mutex deletedMutex;
// A ring: deletion 300 overwrites the entry of deletion 44. A reader therefore has to check how
// far behind it is before it trusts an entry.
DeletedName deletedNames[kDeletedNames]; // guarded by deletedMutex

// Logged before the name is freed, so whoever receives the name again also sees the entry.
void logDeletion(GlKind kind, GLuint name) {
    std::lock_guard lock(deletedMutex);
    // Relaxed is enough under the lock. The release store below pairs with the acquire load in
    // checkNameEpoch, which compares without the lock.
    const uint64_t number = gpuNameEpoch.load(std::memory_order_relaxed);
    deletedNames[number % kDeletedNames] = {kind, name};
    gpuNameEpoch.store(number + 1, std::memory_order_release);
}

// Unlike Device::current this makes no context; it only tells whether the thread already has one
// of the given generation. The caller passes the number it read, so that one decision rests on one
// value.
bool hasThreadContext(uint64_t live) {
    return live != 0 && threadSlot.context != nullptr && threadSlot.generation == live;
}

// Needs a context of the share group current on this thread. Textures and samplers are logged
// first because the contexts cache their names; programs are cached by serial number and buffer
// names are not cached, so these need no entry.
void deleteGpuObject(GlKind kind, GLuint name, GLsync sync) {
    switch (kind) {
    case GlKind::Texture:
        logDeletion(kind, name);
        glDeleteTextures(1, &name);
        break;
    case GlKind::Buffer:
        glDeleteBuffers(1, &name);
        break;
    case GlKind::Sampler:
        logDeletion(kind, name);
        glDeleteSamplers(1, &name);
        break;
    case GlKind::Program:
        glDeleteProgram(name);
        break;
    case GlKind::Sync:
        glDeleteSync(sync);
        break;
    }
}

// EGL keeps only the outcome of its latest call, so this must run before any other EGL call,
// clean-up included.
void throwEgl(const char* call, const char* place) {
    throw System::Exception::fromHResult(call, place, static_cast<uint32_t>(eglGetError()));
}

// GL may hold several error flags and each call clears one, hence the loop. Used before a check
// that must see only its own errors.
void drainGlErrors() {
    while (glGetError() != GL_NO_ERROR) {
    }
}

// Tells rebaseProgramBindings which uniforms hold a texture unit. A sampler type that a shader of
// a shifted stage uses has to be listed, since any other uniform keeps its value.
bool isSamplerType(GLenum type) {
    switch (type) {
    case GL_SAMPLER_1D:
    case GL_SAMPLER_2D:
    case GL_SAMPLER_3D:
    case GL_SAMPLER_CUBE:
    case GL_SAMPLER_2D_SHADOW:
    case GL_SAMPLER_2D_ARRAY:
    case GL_SAMPLER_2D_ARRAY_SHADOW:
    case GL_SAMPLER_CUBE_SHADOW:
    case GL_SAMPLER_CUBE_MAP_ARRAY:
    case GL_SAMPLER_2D_MULTISAMPLE:
    case GL_SAMPLER_2D_MULTISAMPLE_ARRAY:
    case GL_SAMPLER_BUFFER:
    case GL_SAMPLER_2D_RECT:
    case GL_INT_SAMPLER_2D:
    case GL_INT_SAMPLER_3D:
    case GL_INT_SAMPLER_2D_ARRAY:
    case GL_INT_SAMPLER_2D_MULTISAMPLE:
    case GL_INT_SAMPLER_BUFFER:
    case GL_UNSIGNED_INT_SAMPLER_2D:
    case GL_UNSIGNED_INT_SAMPLER_3D:
    case GL_UNSIGNED_INT_SAMPLER_2D_ARRAY:
    case GL_UNSIGNED_INT_SAMPLER_2D_MULTISAMPLE:
    case GL_UNSIGNED_INT_SAMPLER_BUFFER:
        return true;
    default:
        return false;
    }
}

GLenum glTopology(PrimitiveTopology topology) {
    switch (topology) {
    case PrimitiveTopology::PointList:
        return GL_POINTS;
    case PrimitiveTopology::LineList:
        return GL_LINES;
    case PrimitiveTopology::LineStrip:
        return GL_LINE_STRIP;
    case PrimitiveTopology::TriangleList:
        return GL_TRIANGLES;
    case PrimitiveTopology::TriangleStrip:
        return GL_TRIANGLE_STRIP;
    }
    // Reached only by a value outside the enumeration, which is then drawn as a strip.
    return GL_TRIANGLE_STRIP;
}

// The state every context starts from and returns to after resetStateCache: the conventions of the
// header, the context's own objects bound, and the default blend and rasterizer states.
void restoreContextState(DeviceContext& context) {
    // Direct3D's conventions: the first row of pixels is at the top and clip depth runs from 0 to
    // 1. Shader output would otherwise appear upside down and with another depth range.
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    glDisable(GL_DITHER);
    // Values not interpolated across a primitive come from its first vertex, as in Direct3D; GL's
    // default is the last one.
    glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
    glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
    // Rows are packed without gaps. With GL's default of 4, a row of 5 bytes would be read or
    // written as 8.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // A program set with glUseProgram takes precedence over the program pipeline, so it has to be
    // cleared for the pipeline's stages to take effect.
    glUseProgram(0);
    glBindVertexArray(context.vertexArray);
    glBindProgramPipeline(context.pipeline);
    glBindFramebuffer(GL_FRAMEBUFFER, context.framebuffer);
    BlendState::defaultState().apply(nullptr);
    RasterizerState::defaultState().apply();
    // From here on the caches claim nothing about programs, units or the target, so each next set
    // reaches GL even when it asks for what was there before.
    context.bound = BoundState();
    for (StageBindings& stage : context.stages)
        stage.forgetUnits();
    context.attached = kUnknown;
    context.viewport[0] = context.viewport[1] = -1.0f;
    context.viewportNarrowed = false;
    context.nameEpoch = currentGpuNameEpoch();
}

} // namespace

// Owns the EGL display, the root context and the contexts of all drawing threads. The root is the
// one the others share objects with; it is current only while the service starts. One device lives
// at a time, and registryMutex guards its coming and going.
class Direct3DService::Device {
public:
    explicit Device(DisplayPlatform platform);
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // The calling thread's context, made current; created on the thread's first call. Empties the
    // graveyard first when it holds anything.
    DeviceContext& current() {
        // The usual path takes no lock, since the slot belongs to this thread. It trusts that the
        // context is still current in EGL; after outside code has switched contexts,
        // resetStateCache has to restore that.
        if (threadSlot.context != nullptr && threadSlot.generation == generation) {
            if (graveyardCount.load(std::memory_order_relaxed) != 0)
                emptyGpuGraveyard();
            return *threadSlot.context;
        }
        // The first call of a thread. The lock covers both the creation and the entry into the
        // list.
        std::lock_guard lock(registryMutex);
        return createThreadContext();
    }
    // Under registryMutex.
    DeviceContext& createThreadContext();
    // Ends the calling thread's own context; under registryMutex.
    void endThreadContext(DeviceContext* context);
    void makeRootCurrent();
    void releaseRoot();

    EGLDisplay display = EGL_NO_DISPLAY;
    EGLConfig config = nullptr; // null: contexts without a config
    // Set by openDevice: contexts are then made current with a 1 x 1 off-screen surface and need a
    // config; otherwise they run without a surface.
    bool pbuffer = false;
    EGLContext root = EGL_NO_CONTEXT;
    EGLSurface rootSurface = EGL_NO_SURFACE;
    const char* platformName = "";
    uint64_t generation = 0;
    // Held by pointer because each thread's slot keeps the address, which must survive growth of
    // the list.
    std::vector<std::unique_ptr<DeviceContext>> contexts; // guarded by registryMutex

private:
    bool openSurfaceless();
    bool openDevice();
    void destroyContext(DeviceContext& context, bool own);
};

namespace {

ThreadSlot::~ThreadSlot() {
    // Scratch objects go first, while this context is still current and the registry is not held.
    if (context != nullptr && generation == liveGeneration.load(std::memory_order_acquire)) {
        // Moved out first, so that a destructor which asks for this context's scratch meets an
        // empty map, not one being cleared. The pool is emptied afterwards because buffers
        // destroyed here may still give their textures to it.
        auto scratch = std::move(context->scratch);
        scratch.clear();
        for (const PooledTexture& texture : context->pool)
            deleteGpuObject(GlKind::Texture, texture.name, nullptr);
        context->pool.clear();
        context->poolBytes = 0;
    }
    if (context != nullptr) {
        // The device may have gone since the check above, so it is looked at again under the lock.
        // If it has, the context pointer is stale and is only dropped.
        std::lock_guard lock(registryMutex);
        if (liveDevice != nullptr && liveDevice->generation == generation)
            liveDevice->endThreadContext(context);
        context = nullptr;
    }
    // Frees what EGL keeps for the thread, including a context of a device already gone.
    if (usedEgl) {
        // Null when no device was ever opened successfully in this process.
        if (PFNEGLRELEASETHREADPROC release = releaseThread.load())
            release();
    }
}

} // namespace

// Starts at 1, which keeps 0 free for none. Relaxed order suffices, as the numbers need only be
// unique.
uint64_t nextGpuSerial() {
    static std::atomic<uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

// May be called on any thread. With no device the object is already gone; with a context on this
// thread it is deleted now; otherwise it is put in the graveyard with the device's number and
// deleted by a later call of a drawing thread.
void releaseGpuObject(GlKind kind, GLuint name, GLsync sync) {
    const uint64_t live = liveGeneration.load(std::memory_order_acquire);
    if (live == 0)
        return; // gone with the share group
    if (hasThreadContext(live)) {
        deleteGpuObject(kind, name, sync);
        return;
    }
    std::lock_guard lock(graveyardMutex);
    graveyard.push_back({kind, name, sync, live});
    graveyardCount.store(graveyard.size(), std::memory_order_relaxed);
}

void emptyGpuGraveyard() {
    const uint64_t live = liveGeneration.load(std::memory_order_acquire);
    // A thread without a context leaves the list as it is, since it could not delete anything.
    if (!hasThreadContext(live) || graveyardCount.load(std::memory_order_relaxed) == 0)
        return;
    // Swapped with a kept list, so that emptying allocates nothing once both have grown.
    thread_local std::vector<BuriedObject> taken;
    {
        std::lock_guard lock(graveyardMutex);
        // Takes the whole list in one step, so the deletions run without the lock and do not hold
        // up threads that bury more.
        taken.swap(graveyard);
        graveyardCount.store(0, std::memory_order_relaxed);
    }
    for (const BuriedObject& object : taken) {
        // An object of an earlier device is skipped: its share group is gone, and the same name
        // may now belong to an unrelated object.
        if (object.generation == live)
            deleteGpuObject(object.kind, object.name, object.sync);
    }
    taken.clear();
}

std::size_t gpuGraveyardSize() {
    std::lock_guard lock(graveyardMutex);
    return graveyard.size();
}

// Gives the thread a context without needing the service object, and reports false where
// Device::current would throw. With no device it changes nothing.
bool ensureGpuContext() {
    uint64_t live = liveGeneration.load(std::memory_order_acquire);
    if (live == 0)
        return false;
    if (threadSlot.context != nullptr && threadSlot.generation == live)
        return true;
    try {
        std::lock_guard lock(registryMutex);
        // The device may have been destroyed between the read above and the lock.
        if (liveDevice == nullptr)
            return false;
        liveDevice->createThreadContext();
        return true;
    } catch (const std::exception&) {
        return false; // the failure is logged where it was raised
    }
}

// ---- the device ---------------------------------------------------------------------------------

Direct3DService::Device::Device(DisplayPlatform platform) {
    // Held for the whole start, so no other thread can see a device that is only partly open.
    std::lock_guard lock(registryMutex);
    if (liveDevice != nullptr)
        throw System::Exception::fromMessage(kPlace, "GPU device already exists.");
    bool opened = false;
    // Without a surface first, unless the caller insists on a device; the device route follows as
    // a fallback unless the caller insists on surfaceless. Any other choice tries both.
    if (platform != DisplayPlatform::Device)
        opened = openSurfaceless();
    if (!opened && platform != DisplayPlatform::Surfaceless)
        opened = openDevice();
    if (!opened) {
        // Tells the two failures apart: no display could be had at all, or one was found but did
        // not come up.
        if (display == EGL_NO_DISPLAY)
            throwEgl("eglGetPlatformDisplayEXT", kPlace);
        throwEgl("eglInitialize", kPlace);
    }
    try {
        if (!eglBindAPI(EGL_OPENGL_API))
            throwEgl("eglBindAPI", kPlace);
        // A config is needed for off-screen surfaces, or when EGL cannot make contexts without
        // one. In all other cases it stays null and EGL_NO_CONFIG_KHR is passed.
        if (pbuffer || !epoxy_has_egl_extension(display, "EGL_KHR_no_config_context")) {
            const EGLint wanted[] = {EGL_SURFACE_TYPE, pbuffer ? EGL_PBUFFER_BIT : 0, EGL_RENDERABLE_TYPE,
                                     EGL_OPENGL_BIT, EGL_NONE};
            EGLint count = 0;
            if (!eglChooseConfig(display, wanted, &config, 1, &count) || count < 1)
                throwEgl("eglChooseConfig", kPlace);
        }
        // Shares with nothing itself. createThreadContext names it as the share partner, which
        // puts textures, buffers and programs of all threads into one group.
        root = eglCreateContext(display, config != nullptr ? config : EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT,
                                kContextAttributes);
        if (root == EGL_NO_CONTEXT)
            throwEgl("eglCreateContext", kPlace);
        if (pbuffer) {
            rootSurface = eglCreatePbufferSurface(display, config, kPbufferAttributes);
            if (rootSurface == EGL_NO_SURFACE)
                throwEgl("eglCreatePbufferSurface", kPlace);
        }
    } catch (...) {
        // A constructor that throws gets no destructor call, so what was opened is undone here:
        // the surface, the context, then the display.
        if (rootSurface != EGL_NO_SURFACE)
            eglDestroySurface(display, rootSurface);
        if (root != EGL_NO_CONTEXT)
            eglDestroyContext(display, root);
        eglTerminate(display);
        throw;
    }
    if (releaseThread.load() == nullptr)
        releaseThread = reinterpret_cast<PFNEGLRELEASETHREADPROC>(eglGetProcAddress("eglReleaseThread"));
    // The pointer is set before the number, whose release store makes the finished device visible
    // to threads that read a nonzero number.
    generation = ++lastGeneration;
    liveDevice = this;
    liveGeneration.store(generation, std::memory_order_release);
}

// Needs two things: a display without a window system, and contexts that can be current without
// any surface. When the second is missing the display is closed again so that openDevice can start
// afresh.
bool Direct3DService::Device::openSurfaceless() {
    if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless"))
        return false;
    display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor))
        return false;
    if (!epoxy_has_egl_extension(display, "EGL_KHR_surfaceless_context")) {
        eglTerminate(display);
        return false;
    }
    threadSlot.usedEgl = true;
    platformName = "surfaceless";
    return true;
}

// Takes the first of up to 16 EGL devices whose display initialises. Setting pbuffer here is what
// makes the constructor and every thread context create a small surface.
bool Direct3DService::Device::openDevice() {
    if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_device_enumeration") ||
        !epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_platform_device"))
        return false;
    EGLDeviceEXT devices[16];
    EGLint count = 0;
    if (!eglQueryDevicesEXT(16, devices, &count))
        return false;
    for (EGLint i = 0; i < count; ++i) {
        display = eglGetPlatformDisplayEXT(EGL_PLATFORM_DEVICE_EXT, devices[i], nullptr);
        EGLint major = 0, minor = 0;
        if (display != EGL_NO_DISPLAY && eglInitialize(display, &major, &minor)) {
            threadSlot.usedEgl = true;
            pbuffer = true;
            platformName = "device";
            return true;
        }
    }
    return false;
}

Direct3DService::Device::~Device() {
    std::lock_guard lock(registryMutex);
    liveDevice = nullptr;
    // Cleared before anything is destroyed: from now on releases on other threads do nothing, and
    // no thread starts a new context.
    liveGeneration.store(0, std::memory_order_release);
    {
        // What waits there goes with the share group.
        std::lock_guard buried(graveyardMutex);
        graveyard.clear();
        graveyardCount.store(0, std::memory_order_relaxed);
    }
    std::thread::id self = std::this_thread::get_id();
    // Only this thread's context can be emptied with GL calls. Other threads' slots keep their
    // pointers, but the number stored beside them no longer matches a live device, so they are not
    // followed.
    for (std::unique_ptr<DeviceContext>& context : contexts) {
        bool own = context->thread == self;
        destroyContext(*context, own);
        if (own && threadSlot.context == context.get())
            threadSlot.context = nullptr;
    }
    contexts.clear();
    // EGL would otherwise only mark the root for deletion while it is current here.
    if (eglGetCurrentContext() == root)
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (rootSurface != EGL_NO_SURFACE)
        eglDestroySurface(display, rootSurface);
    eglDestroyContext(display, root);
    // Contexts still current on threads that outlive the device go when those threads release them.
    eglTerminate(display);
}

void Direct3DService::Device::destroyContext(DeviceContext& context, bool own) {
    // GL calls act on the current context, so the objects are deleted only when that is this one.
    // For the others, EGL frees them along with the context.
    if (own && eglGetCurrentContext() == context.context) {
        const GLuint framebuffers[] = {context.framebuffer, context.resolveRead, context.resolveDraw};
        // The two resolve framebuffers may be 0 when nothing was resolved; GL ignores that name.
        glDeleteFramebuffers(3, framebuffers);
        context.vertexStream.destroy();
        context.constantStream.destroy();
        glDeleteVertexArrays(1, &context.vertexArray);
        glDeleteProgramPipelines(1, &context.pipeline);
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    // Another thread's context is only marked here; EGL frees it once that thread lets it go.
    if (context.surface != EGL_NO_SURFACE)
        eglDestroySurface(display, context.surface);
    eglDestroyContext(display, context.context);
}

// Called with registryMutex held. The context enters the slot and the list only at the end, so a
// failure at any step leaves no trace and the thread's next call tries again.
DeviceContext& Direct3DService::Device::createThreadContext() {
    auto context = std::make_unique<DeviceContext>();
    context->thread = std::this_thread::get_id();
    threadSlot.usedEgl = true;
    // The client API is a per-thread choice of EGL.
    if (!eglBindAPI(EGL_OPENGL_API))
        throwEgl("eglBindAPI", kContextPlace);
    context->context =
        eglCreateContext(display, config != nullptr ? config : EGL_NO_CONFIG_KHR, root, kContextAttributes);
    if (context->context == EGL_NO_CONTEXT)
        throwEgl("eglCreateContext", kContextPlace);
    if (pbuffer) {
        context->surface = eglCreatePbufferSurface(display, config, kPbufferAttributes);
        if (context->surface == EGL_NO_SURFACE) {
            // Read before the clean-up, whose own EGL call would replace it.
            EGLint error = eglGetError();
            eglDestroyContext(display, context->context);
            throw System::Exception::fromHResult("eglCreatePbufferSurface", kContextPlace,
                                                 static_cast<uint32_t>(error));
        }
    }
    if (!eglMakeCurrent(display, context->surface, context->surface, context->context)) {
        EGLint error = eglGetError();
        if (context->surface != EGL_NO_SURFACE)
            eglDestroySurface(display, context->surface);
        eglDestroyContext(display, context->context);
        throw System::Exception::fromHResult("eglMakeCurrent", kContextPlace, static_cast<uint32_t>(error));
    }
    drainGlErrors();
    // Vertex arrays, program pipelines and framebuffers are not shared between GL contexts, so
    // each context makes its own.
    glCreateVertexArrays(1, &context->vertexArray);
    glCreateProgramPipelines(1, &context->pipeline);
    glCreateFramebuffers(1, &context->framebuffer);
    GLint alignment = 256;
    glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &alignment);
    // At least 16 bytes, even where the driver would accept less: a reported 4 becomes 16, and 256
    // stays 256.
    context->constantAlignment = std::max<GLint>(alignment, 16);
    restoreContextState(*context);
    if (GLenum error = glGetError(); error != GL_NO_ERROR) {
        // The context is current here, so its GL objects are deleted and it is released before the
        // throw.
        destroyContext(*context, true);
        throw System::Exception::fromHResult("glCreateFramebuffers", kContextPlace, error);
    }
    context->serial = nextGpuSerial();
    threadSlot.generation = generation;
    threadSlot.context = context.get();
    contexts.push_back(std::move(context));
    // Possible only now that the slot is filled, because the function requires a context of the
    // live device on this thread.
    emptyGpuGraveyard();
    return *contexts.back();
}

// The context must be the calling thread's own, as it is torn down with GL calls. Erasing the
// entry frees the object, so the caller has to drop its pointer.
void Direct3DService::Device::endThreadContext(DeviceContext* context) {
    for (auto it = contexts.begin(); it != contexts.end(); ++it) {
        if (it->get() == context) {
            destroyContext(*context, true);
            contexts.erase(it);
            return;
        }
    }
}

// For start-up only. It replaces whatever context the thread had current and does not touch the
// thread's slot.
void Direct3DService::Device::makeRootCurrent() {
    threadSlot.usedEgl = true;
    if (!eglBindAPI(EGL_OPENGL_API))
        throwEgl("eglBindAPI", kPlace);
    if (!eglMakeCurrent(display, rootSurface, rootSurface, root))
        throwEgl("eglMakeCurrent", kPlace);
}

// Leaves the thread with no context; its first drawing call then makes an ordinary one.
void Direct3DService::Device::releaseRoot() {
    if (eglGetCurrentContext() == root)
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

// ---- start-up and probes -------------------------------------------------------------------------

namespace {

// A local static, so it exists from the first use, whatever the order in which source files are
// initialised.
WarningBox& warningBox() {
    static WarningBox box;
    return box;
}

// Goes to the installed box alone if there is one, otherwise to both standard error and the log.
// The text is translated only when the translation service already exists.
void showWarning(const char* text) {
    const char* caption = "Tavrin Fendra2";
    std::string shown = text;
    if (Translate::TranslateService* translate = Translate::TranslateService::Get())
        shown = translate->translateText(text);
    if (warningBox()) {
        warningBox()(caption, shown);
        return;
    }
    std::fprintf(stderr, "%s\n%s\n", caption, shown.c_str());
    System::Log::warn(kPlace, "%s", shown.c_str());
}

constexpr int kHeapTrimThreshold = 64 * 1024 * 1024;
// glibc's own ceiling for its sliding mmap threshold, which a fixed trim threshold turns off.
constexpr int kHeapMmapThreshold = 32 * 1024 * 1024;

// The formats whose support the start-up log lists, in its order.
constexpr uint32_t kLoggedFormats[] = {28, 87, 65, 10, 69, 11, 13};
constexpr uint32_t kTexture2DSupportBit = 0x20;

} // namespace

void setWarningBox(WarningBox box) {
    warningBox() = std::move(box);
}

// formats runs parallel to kGpuFormats: the same index means the same format. Null when the table
// does not have the number.
const GpuCapabilities::Format* GpuCapabilities::find(uint32_t dxgi) const {
    for (std::size_t i = 0; i < std::size(kGpuFormats); ++i) {
        if (kGpuFormats[i].dxgi == dxgi)
            return &formats[i];
    }
    return nullptr;
}

// Reads from the setting service, which therefore has to exist before this constructor is used.
Direct3DService::Direct3DService()
    : Direct3DService(Setting::SettingService::Get()->stateFile(),
                      Setting::SettingService::Get()->system.config) {}

Direct3DService::Direct3DService(std::shared_ptr<System::IniFile> stateFile,
                                 const Setting::SectionBinding& systemConfig, DisplayPlatform platform)
    : binding_(config_, std::move(stateFile)) {
    start(systemConfig, platform);
}

Direct3DService::~Direct3DService() {
    // Every context's scratch goes while the share group is alive; GL lets any context delete it.
    std::vector<std::unordered_map<const void*, std::shared_ptr<void>>> scratch;
    if (device_) {
        // The maps are only moved out under the lock and cleared after it. Destroying the objects
        // may lead to calls that take the same mutex, which would deadlock. It happens before
        // device_ goes, so the objects can still be released properly.
        std::lock_guard lock(registryMutex);
        for (std::unique_ptr<DeviceContext>& context : device_->contexts)
            scratch.push_back(std::move(context->scratch));
    }
    scratch.clear();
}

void Direct3DService::start(const Setting::SectionBinding& systemConfig, DisplayPlatform platform) {
    // The driver allocates and frees its command memory with every batch of draws; glibc would give the
    // top of the heap back each time and fault it in again, which costs a software rasterizer more than
    // the draws themselves (a 16 x 16 draw with a new input: 60 us instead of 4).
    mallopt(M_TRIM_THRESHOLD, kHeapTrimThreshold);
    // Fixing the trim threshold also stops glibc from raising its mmap threshold as large blocks come
    // and go, so every block over 128 KB (a window's pixels, a sort's buffer) would be mapped afresh and
    // faulted in page by page each time: such blocks stay in the heap instead.
    mallopt(M_MMAP_THRESHOLD, kHeapMmapThreshold);
    device_ = std::make_unique<Device>(platform);
    // All queries below need a current context. The root serves, so that starting the service does
    // not give this thread a drawing context.
    device_->makeRootCurrent();

    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    // Packs the GL version like a Direct3D feature level: 4.5 becomes 0x4500.
    capabilities_.featureLevel = static_cast<uint32_t>(major) << 12 | static_cast<uint32_t>(minor) << 8;
    capabilities_.platform = device_->platformName;
    auto text = [](GLenum name) {
        // glGetString gives null on an error, which becomes an empty string here.
        const GLubyte* value = glGetString(name);
        return value != nullptr ? std::string(reinterpret_cast<const char*>(value)) : std::string();
    };
    capabilities_.renderer = text(GL_RENDERER);
    capabilities_.version = text(GL_VERSION);
    System::Log::info(kPlace, "D3D feature level : 0x%08x", capabilities_.featureLevel);
    System::Log::info(kPlace, "GL renderer : %s", capabilities_.renderer.c_str());
    System::Log::info(kPlace, "GL version : %s (EGL %s)", capabilities_.version.c_str(),
                      capabilities_.platform);

    pixelFormat_ = static_cast<uint32_t>(systemConfig.findValue("PixelFormat").toInt(10));
    maskFormat_ = static_cast<uint32_t>(systemConfig.findValue("MaskFormat").toInt(65));
    shadowBufferSize_ = systemConfig.getValue("ShadowBufferSize").toInt();
    sampleDesc_ = {1, 0};

    probe();
    // After this the starting thread is like any other and gets its own context on its first call.
    device_->releaseRoot();

    YUVformat::InitializeColorTable(systemConfig.file());
}

// Needs the root context current. The slot counts it works out are the limits that every later set
// call checks against, so nothing may be bound before it has run.
void Direct3DService::probe() {
    GpuCapabilities& caps = capabilities_;
    // Any one of the three extensions is enough; they are the variants offered by different
    // drivers.
    caps.fragmentShaderInterlock = epoxy_has_gl_extension("GL_ARB_fragment_shader_interlock") ||
                                   epoxy_has_gl_extension("GL_NV_fragment_shader_interlock") ||
                                   epoxy_has_gl_extension("GL_INTEL_fragment_shader_ordering");
    caps.anisotropicFiltering = epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic");
    // Part of GL since 4.5, so the extension is asked for only below that.
    caps.textureBarrier = epoxy_gl_version() >= 45 || epoxy_has_gl_extension("GL_ARB_texture_barrier");
    caps.framebufferFetch = epoxy_has_gl_extension("GL_EXT_shader_framebuffer_fetch");
    GLint fragmentImages = 0;
    glGetIntegerv(GL_MAX_IMAGE_UNITS, &caps.maxImageUnits);
    glGetIntegerv(GL_MAX_FRAGMENT_IMAGE_UNIFORMS, &fragmentImages);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &caps.maxTextureSize);
    glGetIntegerv(GL_MAX_SAMPLES, &caps.maxSamples);
    // The fallback keeps the render target as u0 and the 3D work buffers as u1 to u5.
    caps.orderedWrites = caps.fragmentShaderInterlock || (caps.maxImageUnits >= 6 && fragmentImages >= 5);
    System::Log::info(kPlace, "D3D ROVsSupported : %d", caps.fragmentShaderInterlock ? 1 : 0);
    if (!caps.fragmentShaderInterlock && caps.orderedWrites)
        System::Log::info(kPlace,
                          "ordered pixel writes : image atomics fallback (no fragment shader interlock)");
    System::Log::info(kPlace, "blend destination reads : %s",
                      caps.framebufferFetch ? "framebuffer fetch"
                      : caps.textureBarrier ? "texture barrier"
                                            : "copies");
    // Only warns: start-up goes on, with the capability left false for others to check.
    if (!caps.orderedWrites)
        showWarning("D3D ROVs not supported.\n\n一部の機能が正しく動作しない可能性があります");

    // Each stage's registers sit in their own range of the shared units and bindings, so both the
    // stage's own limit and the combined one cut them.
    const GLenum stageQueries[3][3] = {
        {GL_MAX_TEXTURE_IMAGE_UNITS, GL_MAX_FRAGMENT_UNIFORM_BLOCKS, GL_MAX_FRAGMENT_IMAGE_UNIFORMS},
        {GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS, GL_MAX_VERTEX_UNIFORM_BLOCKS, GL_MAX_VERTEX_IMAGE_UNIFORMS},
        {GL_MAX_COMPUTE_TEXTURE_IMAGE_UNITS, GL_MAX_COMPUTE_UNIFORM_BLOCKS, GL_MAX_COMPUTE_IMAGE_UNIFORMS},
    };
    glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &caps.combinedTextureUnits);
    glGetIntegerv(GL_MAX_UNIFORM_BUFFER_BINDINGS, &caps.uniformBufferBindings);
    static constexpr const char* kStageNames[3] = {"pixel", "vertex", "compute"};
    static constexpr ShaderStage kStages[3] = {ShaderStage::Pixel, ShaderStage::Vertex, ShaderStage::Compute};
    // The smallest of the stage's limit, what is left of the shared range, and the number wanted,
    // never below 0. With limit 32, 20 left and 16 wanted the result is 16; with -4 left it is 0.
    auto cut = [](int32_t limit, int64_t available, uint32_t wanted) {
        return static_cast<uint32_t>(std::clamp<int64_t>(std::min<int64_t>(limit, available), 0, wanted));
    };
    for (int i = 0; i < 3; ++i) {
        GpuCapabilities::StageLimits& limits = caps.stages[i];
        glGetIntegerv(stageQueries[i][0], &limits.textureUnits);
        glGetIntegerv(stageQueries[i][1], &limits.uniformBlocks);
        glGetIntegerv(stageQueries[i][2], &limits.imageUniforms);
        // Where the stage's share of the common numbering begins. Subtracting it from the combined
        // totals leaves what the stage can really use.
        const int64_t base = textureUnitBase(kStages[i]);
        caps.textureSlots[i] = cut(limits.textureUnits, caps.combinedTextureUnits - base, kShaderSlotCount);
        caps.constantBufferSlots[i] =
            cut(limits.uniformBlocks, caps.uniformBufferBindings - base, kConstantBufferSlotCount);
        System::Log::info(
            kPlace, "GL %s stage : %d texture units, %d uniform blocks, %d images; binds t0-t%d b0-b%d",
            kStageNames[i], limits.textureUnits, limits.uniformBlocks, limits.imageUniforms,
            static_cast<int>(caps.textureSlots[i]) - 1, static_cast<int>(caps.constantBufferSlots[i]) - 1);
    }
    caps.unorderedAccessSlots = cut(caps.maxImageUnits, caps.maxImageUnits, kUnorderedAccessSlotCount);
    System::Log::info(kPlace, "GL combined : %d texture units, %d uniform-buffer bindings, %d image units",
                      caps.combinedTextureUnits, caps.uniformBufferBindings, caps.maxImageUnits);

    // Errors left by the queries above would otherwise be blamed on the first format below.
    drainGlErrors();
    for (std::size_t i = 0; i < std::size(kGpuFormats); ++i) {
        GLint supported = 0, renderable = 0;
        glGetInternalformativ(GL_TEXTURE_2D, kGpuFormats[i].internalFormat, GL_INTERNALFORMAT_SUPPORTED, 1,
                              &supported);
        glGetInternalformativ(GL_TEXTURE_2D, kGpuFormats[i].internalFormat, GL_FRAMEBUFFER_RENDERABLE, 1,
                              &renderable);
        if (GLenum error = glGetError(); error != GL_NO_ERROR)
            throw System::Exception::fromHResult("glGetInternalformativ", kPlace, error);
        caps.formats[i].texture2D = supported == GL_TRUE;
        // Only full support counts; a driver that reports support with caveats has the format
        // listed as not renderable.
        caps.formats[i].renderable = renderable == GL_FULL_SUPPORT;
    }
    for (uint32_t dxgi : kLoggedFormats) {
        // Neither result is checked for null, so each number in kLoggedFormats has to be in the
        // format table.
        const GpuFormat* format = findGpuFormat(dxgi);
        const GpuCapabilities::Format* support = caps.find(dxgi);
        System::Log::info(kPlace, "D3D %s Texture2D Supported : %d", format->name,
                          support->texture2D ? static_cast<int>(kTexture2DSupportBit) : 0);
    }
}

// ---- the calling thread's context ----------------------------------------------------------------

void Direct3DService::makeCurrent() {
    device_->current();
}

// The reference belongs to the calling thread's context and must not be used from another thread.
BoundState& Direct3DService::boundState() {
    return device_->current().bound;
}

// To be called after other code has used GL or EGL on this thread. It makes the context current
// again if needed, then sets the base state and empties the caches, which may no longer match.
void Direct3DService::resetStateCache() {
    DeviceContext& context = device_->current();
    if (eglGetCurrentContext() != context.context &&
        !eglMakeCurrent(device_->display, context.surface, context.surface, context.context))
        throwEgl("eglMakeCurrent", "Media::Direct3DService::resetStateCache");
    restoreContextState(context);
}

std::size_t Direct3DService::contextCount() const {
    std::lock_guard lock(registryMutex);
    return device_->contexts.size();
}

// The caller owns the texture returned, which still holds its old pixels. 0 means that this thread
// has no context yet or that its pool has no entry of exactly this size and format.
GLuint Direct3DService::takePooledTexture(uint32_t width, uint32_t height, uint32_t format) {
    if (!hasThreadContext(liveGeneration.load(std::memory_order_acquire)))
        return 0;
    DeviceContext& context = device_->current();
    // The most recently returned first: it is likeliest still in the caches.
    for (auto it = context.pool.rbegin(); it != context.pool.rend(); ++it) {
        if (it->width == width && it->height == height && it->format == format) {
            const GLuint name = it->name;
            context.poolBytes -= it->bytes;
            // A reverse iterator's base is one element further on, so it is advanced by one first
            // to reach the entry just found.
            context.pool.erase(std::next(it).base());
            return name;
        }
    }
    return 0;
}

// On true the pool owns the texture; on false it remains the caller's to delete. The pool belongs
// to the context, so only the same thread can take the texture out again.
bool Direct3DService::poolTexture(GLuint texture, uint32_t width, uint32_t height, uint32_t format,
                                  uint64_t bytes, const WriteMark& mark) {
    if (texture == 0 || !hasThreadContext(liveGeneration.load(std::memory_order_acquire)))
        return false;
    DeviceContext& context = device_->current();
    // A texture written or acquired by another context is turned away: that context's draws may
    // still be using it, and nothing would order them before the next user's. Within one context
    // GL keeps the order by itself.
    if ((mark.context != 0 && mark.context != context.serial) ||
        mark.acquired.load(std::memory_order_relaxed) != 0)
        return false;
    const uint64_t budget = texturePoolBudget();
    // Larger than the whole budget: accepting it would empty the pool for nothing.
    if (bytes > budget)
        return false;
    context.pool.push_back({width, height, format, bytes, texture});
    context.poolBytes += bytes;
    std::size_t trimmed = 0;
    // Drops the oldest until the budget holds. With a budget of 100 and entries of 60, 30 and the
    // new 40, the 60 goes and 70 remain. The new texture is not reached, as it fits on its own.
    while (context.poolBytes > budget) {
        deleteGpuObject(GlKind::Texture, context.pool[trimmed].name, nullptr);
        context.poolBytes -= context.pool[trimmed].bytes;
        ++trimmed;
    }
    // The deleted entries are the first ones, so they are removed in one move instead of shifting
    // the list for each.
    context.pool.erase(context.pool.begin(), context.pool.begin() + static_cast<std::ptrdiff_t>(trimmed));
    return true;
}

// Counts the calling thread's pool only, without making a context for a thread that has none.
std::size_t Direct3DService::pooledTextureCount() const {
    return hasThreadContext(liveGeneration.load(std::memory_order_acquire)) ? threadSlot.context->pool.size()
                                                                            : 0;
}

uint64_t Direct3DService::pooledTextureBytes() const {
    return hasThreadContext(liveGeneration.load(std::memory_order_acquire)) ? threadSlot.context->poolBytes
                                                                            : 0;
}

EGLDisplay Direct3DService::display() const {
    return device_->display;
}

uint32_t Direct3DService::createBlendState(const BlendDesc& desc, std::unique_ptr<BlendState>& state) {
    return BlendState::create(desc, state);
}

uint32_t Direct3DService::createRasterizerState(const RasterizerDesc& desc,
                                                std::unique_ptr<RasterizerState>& state) {
    return RasterizerState::create(desc, state);
}

uint32_t Direct3DService::createSamplerState(const SamplerDesc& desc, std::unique_ptr<SamplerState>& state) {
    // A sampler is a GL object, so a context has to be current before it is made.
    device_->current();
    return SamplerState::create(desc, state);
}

// ---- binding ------------------------------------------------------------------------------------

namespace {

constexpr const char* kBindPlace = "Media::Direct3DService::bind";

[[noreturn]] void throwSlot(const char* call, uint32_t slot, uint32_t count) {
    throw System::Exception::fromMessageFormat(kBindPlace, "slot out of range.",
                                               "%s slot %u; the stage has %u", call, slot, count);
}

// Every binding forgotten and emptied: the context fell behind the deletion log.
void forgetAllNames(DeviceContext& context) {
    // Units are emptied in GL as well as in the cache: deleting a texture unbinds it only in the
    // context that deletes it, so this one may still hold old objects. Units marked unknown are
    // passed over. Callers have to set their slots again afterwards.
    for (int i = 0; i < 3; ++i) {
        StageBindings& stage = context.stages[i];
        const ShaderStage which = i == 1   ? ShaderStage::Vertex
                                  : i == 2 ? ShaderStage::Compute
                                           : ShaderStage::Pixel;
        for (uint32_t unit = 0; unit < kShaderSlotCount; ++unit) {
            if (stage.unitTextures[unit] != 0 && stage.unitTextures[unit] != kUnknown)
                glBindTextureUnit(textureUnitBase(which) + unit, 0);
            if (stage.unitSamplers[unit] != 0 && stage.unitSamplers[unit] != kUnknown)
                glBindSampler(textureUnitBase(which) + unit, 0);
        }
        stage.forgetUnits();
        std::fill(std::begin(stage.textures), std::end(stage.textures), 0);
        std::fill(std::begin(stage.samplers), std::end(stage.samplers), 0);
    }
    if (context.attached != 0)
        glNamedFramebufferTexture(context.framebuffer, GL_COLOR_ATTACHMENT0, 0, 0);
    context.attached = 0;
    for (uint32_t i = 0; i < kUnorderedAccessSlotCount; ++i) {
        if (context.images[i] != 0)
            glBindImageTexture(i, 0, 0, GL_FALSE, 0, GL_READ_WRITE, GL_R32F);
        context.images[i] = 0;
    }
}

// One deleted name forgotten: slots that named it are emptied and units or the target that held it
// count as unknown, so the next use binds again whatever now has the name.
void forgetName(DeviceContext& context, const DeletedName& deleted) {
    // A slot becomes 0, since the texture asked for is gone; a unit becomes unknown, since this
    // context may still hold the old object. Example: texture 7 is deleted and a new one also gets
    // the name 7. Without this step bindUnit would see 7 equal to 7 and skip the binding.
    for (StageBindings& stage : context.stages) {
        if (deleted.kind == GlKind::Texture) {
            for (GLuint& slot : stage.textures)
                slot = slot == deleted.name ? 0 : slot;
            for (GLuint& unit : stage.unitTextures)
                unit = unit == deleted.name ? kUnknown : unit;
        } else {
            for (GLuint& slot : stage.samplers)
                slot = slot == deleted.name ? 0 : slot;
            for (GLuint& unit : stage.unitSamplers)
                unit = unit == deleted.name ? kUnknown : unit;
        }
    }
    // Samplers have names of their own, so a sampler's number must not be compared with the target
    // or the images.
    if (deleted.kind != GlKind::Texture)
        return;
    if (context.attached == deleted.name)
        context.attached = kUnknown;
    for (uint32_t i = 0; i < kUnorderedAccessSlotCount; ++i) {
        if (context.images[i] == deleted.name) {
            glBindImageTexture(i, 0, 0, GL_FALSE, 0, GL_READ_WRITE, GL_R32F);
            context.images[i] = 0;
        }
    }
}

// Textures and samplers may have been deleted, and their names handed out again, since the context
// last looked: it forgets what it holds of those names.
void checkNameEpoch(DeviceContext& context) {
    // The usual case is a single comparison without a lock.
    if (context.nameEpoch == gpuNameEpoch.load(std::memory_order_acquire))
        return;
    std::lock_guard lock(deletedMutex);
    const uint64_t epoch = gpuNameEpoch.load(std::memory_order_relaxed);
    // The log holds the last 256 deletions. A context at 100 can catch up to 356 one entry at a
    // time; at 357, entry 100 has been overwritten and everything has to be forgotten.
    if (epoch - context.nameEpoch > kDeletedNames) {
        forgetAllNames(context);
    } else {
        for (uint64_t number = context.nameEpoch; number != epoch; ++number)
            forgetName(context, deletedNames[number % kDeletedNames]);
    }
    context.nameEpoch = epoch;
}

// local counts within the stage; the stage's base is added to get GL's unit. The cache is updated
// only together with a GL call, which keeps the two equal.
void bindUnit(StageBindings& stage, ShaderStage which, uint32_t local, GLuint texture, GLuint sampler) {
    GLuint unit = textureUnitBase(which) + local;
    if (stage.unitTextures[local] != texture) {
        glBindTextureUnit(unit, texture);
        stage.unitTextures[local] = texture;
    }
    if (stage.unitSamplers[local] != sampler) {
        glBindSampler(unit, sampler);
        stage.unitSamplers[local] = sampler;
    }
}

// Binds the units of the stage's pairs that take texture slot `textureSlot` or sampler slot
// `samplerSlot` (kUnknown: every pair).
void bindPairs(StageBindings& stage, ShaderStage which, uint32_t textureSlot, uint32_t samplerSlot) {
    bool all = textureSlot == kUnknown && samplerSlot == kUnknown;
    // Without pairs, register N uses unit N. A slot number of kShaderSlotCount matches nothing,
    // which is how callers leave one of the two arguments out.
    if (stage.pairs.empty()) {
        for (uint32_t i = 0; i < kShaderSlotCount; ++i) {
            if (all || i == textureSlot || i == samplerSlot)
                bindUnit(stage, which, i, stage.textures[i], stage.samplers[i]);
        }
        return;
    }
    for (const CombinedSampler& pair : stage.pairs) {
        bool sampled = pair.samplerSlot != kNoSampler;
        if (!all && pair.textureSlot != textureSlot && !(sampled && pair.samplerSlot == samplerSlot))
            continue;
        // A pair without a sampler gets sampler 0, so that the unit does not keep the one of an
        // earlier shader.
        bindUnit(stage, which, pair.unit, stage.textures[pair.textureSlot],
                 sampled ? stage.samplers[pair.samplerSlot] : 0);
    }
}

// A texture about to be written leaves every unit that samples it, in every stage.
void stopSampling(DeviceContext& context, GLuint texture) {
    // Sampling a texture while drawing into it gives undefined results in GL. Direct3D unbinds in
    // this case too, so callers do not do it themselves.
    for (int i = 0; i < 3; ++i) {
        StageBindings& stage = context.stages[i];
        const ShaderStage which = i == 1   ? ShaderStage::Vertex
                                  : i == 2 ? ShaderStage::Compute
                                           : ShaderStage::Pixel;
        bool changed = false;
        for (GLuint& slot : stage.textures) {
            if (slot == texture) {
                slot = 0;
                changed = true;
            }
        }
        // Goes over all pairs because several units may take the same slot; bindUnit passes over
        // those that have not changed.
        if (changed)
            bindPairs(stage, which, kUnknown, kUnknown);
    }
}

// A texture about to be sampled is no longer written: detached from the target, and from the images.
void stopWriting(DeviceContext& context, GLuint texture) {
    // The counterpart of stopSampling: the latest use wins. A caller that really wants to sample
    // its own target has to use readRenderTarget, since this takes the target away.
    if (context.attached == texture) {
        glNamedFramebufferTexture(context.framebuffer, GL_COLOR_ATTACHMENT0, 0, 0);
        context.attached = 0;
    }
    for (uint32_t i = 0; i < kUnorderedAccessSlotCount; ++i) {
        if (context.images[i] == texture) {
            glBindImageTexture(i, 0, 0, GL_FALSE, 0, GL_READ_WRITE, GL_R32F);
            context.images[i] = 0;
        }
    }
}

// An empty view clears the unit. Otherwise the texture first leaves the samplers and the render
// target, so it is not used in two ways by one draw.
void bindImage(DeviceContext& context, uint32_t slot, const UnorderedAccessView& view) {
    if (view.texture != 0) {
        stopSampling(context, view.texture);
        if (context.attached == view.texture) {
            glNamedFramebufferTexture(context.framebuffer, GL_COLOR_ATTACHMENT0, 0, 0);
            context.attached = 0;
        }
    }
    // GL demands a valid format even when unbinding, hence GL_R32F with texture 0.
    glBindImageTexture(slot, view.texture, 0, GL_FALSE, 0, GL_READ_WRITE,
                       view.texture != 0 ? view.format : GL_R32F);
    context.images[slot] = view.texture;
    context.imageFormats[slot] = view.format;
}

// The images of the program against the views bound at their registers; a view with another format
// would be read and written in the wrong layout.
void checkImages(const DeviceContext& context, const ProgramImages& program, const char* place) {
    for (uint32_t i = 0; i < program.count; ++i) {
        const ImageUse& use = program.images[i];
        // Skipped: a register outside the cached range, one with nothing bound, and an image whose
        // format is given as 0, for which there is nothing to compare.
        if (use.binding >= kUnorderedAccessSlotCount || context.images[use.binding] == 0 || use.format == 0)
            continue;
        if (context.imageFormats[use.binding] != use.format)
            throw System::Exception::fromMessageFormat(
                place, "unordered-access view format differs from the shader's.",
                "u%u: the shader's image is 0x%04x, the view's texture 0x%04x", use.binding, use.format,
                context.imageFormats[use.binding]);
    }
}

// The layout lives in the context's own vertex array. A null layout switches all attributes off,
// for shaders that take no vertex input.
void applyInputLayout(DeviceContext& context, const InputLayout* layout) {
    uint32_t wanted = 0;
    if (layout != nullptr) {
        for (const InputElement& element : layout->elements)
            wanted |= 1u << element.location;
    }
    for (uint32_t location = 0; location < 32; ++location) {
        // Only what is on and no longer wanted: with locations 0 to 2 enabled and 0 and 1 wanted,
        // location 2 is switched off. A leftover attribute would read past the new layout's data.
        if ((context.enabledAttributes & ~wanted) & (1u << location))
            glDisableVertexArrayAttrib(context.vertexArray, location);
    }
    if (layout != nullptr) {
        for (const InputElement& element : layout->elements) {
            glEnableVertexArrayAttrib(context.vertexArray, element.location);
            // Integer attributes need the separate call, which hands the bits over unchanged; the
            // float version would convert the values.
            if (element.type == GL_FLOAT)
                glVertexArrayAttribFormat(context.vertexArray, element.location, element.components, GL_FLOAT,
                                          GL_FALSE, element.offset);
            else
                glVertexArrayAttribIFormat(context.vertexArray, element.location, element.components,
                                           element.type, element.offset);
            // All elements come from binding 0, the single vertex buffer that the draw calls
            // attach.
            glVertexArrayAttribBinding(context.vertexArray, element.location, 0);
        }
    }
    context.enabledAttributes = wanted;
}

// Binds a program to its stage; the pairs of a pixel or compute program are checked against the
// stage's units first, so none lands in another stage's range.
void bindProgram(DeviceContext& context, const GpuCapabilities& caps, GLbitfield stageBit, ShaderStage stage,
                 const ProgramBinding& program) {
    // Nothing has been changed when this check throws, so the earlier program stays usable.
    const uint32_t units = caps.textureSlots[stageIndex(stage)];
    for (const CombinedSampler& pair : program.samplers) {
        if (pair.unit >= units || pair.textureSlot >= units ||
            (pair.samplerSlot != kNoSampler && pair.samplerSlot >= units))
            throw System::Exception::fromMessageFormat(
                kBindPlace, "slot out of range.", "texture unit %u (t%u, s%d); the stage has %u", pair.unit,
                pair.textureSlot, pair.samplerSlot == kNoSampler ? -1 : static_cast<int>(pair.samplerSlot),
                units);
    }
    // The program may have been made in another context. This makes the GPU wait until its
    // creation is complete there; the CPU goes on.
    if (program.ready != nullptr && *program.ready)
        glWaitSync(program.ready->get(), 0, GL_TIMEOUT_IGNORED);
    glUseProgramStages(context.pipeline, stageBit, program.program);
}

// Image stores are not ordered with later reads; only what the program may have written is fenced.
GLbitfield imageBarriers(std::span<const ShaderImage> images) {
    // Covers the later uses of a written image: sampling, image access, drawing into it, uploads
    // and read-backs. Without images nothing is added.
    return images.empty()
               ? GLbitfield{0}
               : GL_TEXTURE_FETCH_BARRIER_BIT | GL_SHADER_IMAGE_ACCESS_BARRIER_BIT |
                     GL_FRAMEBUFFER_BARRIER_BIT | GL_TEXTURE_UPDATE_BARRIER_BIT | GL_PIXEL_BUFFER_BARRIER_BIT;
}

// ---- write watches

void widenWatch(DeviceContext::WriteWatch& watch, const PixelBounds& bounds) {
    // Cuts the area to the texture, then grows the union. In a 100 x 100 texture with 10, 10 to
    // 20, 20 noted, an area from 50, -5 to 120, 30 is cut to 50, 0 to 100, 30 and the result is
    // 10, 0 to 100, 30.
    const PixelBounds clamped{std::max(bounds.left, watch.size.left), std::max(bounds.top, watch.size.top),
                              std::min(bounds.right, watch.size.right),
                              std::min(bounds.bottom, watch.size.bottom)};
    if (clamped.empty())
        return;
    PixelBounds& written = watch.written;
    written =
        written.empty()
            ? clamped
            : PixelBounds{std::min(written.left, clamped.left), std::min(written.top, clamped.top),
                          std::max(written.right, clamped.right), std::max(written.bottom, clamped.bottom)};
}

// Not to be asked about texture 0, which would match any empty image unit.
bool imageBound(const DeviceContext& context, GLuint texture) {
    return std::find(std::begin(context.images), std::end(context.images), texture) !=
           std::end(context.images);
}

// Before a draw: the attached target gets the declared bounds (all of it without), every bound image
// all of it. A target the cache does not know may be any texture.
void noteDrawWrites(DeviceContext& context) {
    if (context.openWatches == 0)
        return;
    // When in doubt the whole texture is noted, since an area too large costs only time while one
    // too small loses pixels. For the attached target, declared bounds come first, then a narrowed
    // viewport, then the full size.
    for (DeviceContext::WriteWatch& watch : context.watches) {
        if (watch.texture == 0)
            continue;
        if (context.attached == kUnknown ||
            (context.graphicsUnorderedAccess != 0 && imageBound(context, watch.texture)))
            widenWatch(watch, watch.size);
        else if (context.attached == watch.texture)
            widenWatch(watch, context.hasDrawBounds      ? context.drawBounds
                              : context.viewportNarrowed ? context.narrowedViewport
                                                         : watch.size);
    }
}

// For writes that do not go through a draw: clears, resolves, and those that callers report
// through widenWatches.
void noteWholeWrite(DeviceContext& context, GLuint texture) {
    if (context.openWatches == 0)
        return;
    for (DeviceContext::WriteWatch& watch : context.watches) {
        if (watch.texture != 0 && watch.texture == texture)
            widenWatch(watch, watch.size);
    }
}

// Draws one primitive at a time, each after the image writes of the one before (see the header).
// A strip's odd triangles wind the other way; drawn alone they keep their facing through glFrontFace.
void drawArrays(const DeviceContext& context, GLenum mode, GLsizei count) {
    // The ordinary path is one call. The slow one is taken only when images are bound, the program
    // asks for ordered primitives and the primitives are triangles.
    if (context.graphicsUnorderedAccess == 0 || !context.pixelPrimitivesInOrder ||
        (mode != GL_TRIANGLES && mode != GL_TRIANGLE_STRIP)) {
        glDrawArrays(mode, 0, count);
        return;
    }
    if (mode == GL_TRIANGLES) {
        // Vertices that do not make up a whole triangle are left out: 7 vertices give the
        // triangles at 0 and 3.
        for (GLsizei first = 0; first + 3 <= count; first += 3) {
            glDrawArrays(GL_TRIANGLES, first, 3);
            glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);
        }
        return;
    }
    GLint front = GL_CW;
    glGetIntegerv(GL_FRONT_FACE, &front);
    const GLenum flipped = front == GL_CW ? GL_CCW : GL_CW;
    // A strip of 5 vertices has triangles starting at 0, 1 and 2. The one at 1 is drawn with the
    // facing reversed, and the setting is put back at once so that the next one and later draws
    // see the usual value.
    for (GLsizei first = 0; first + 3 <= count; ++first) {
        if (first % 2 == 1)
            glFrontFace(flipped);
        glDrawArrays(GL_TRIANGLE_STRIP, first, 3);
        if (first % 2 == 1)
            glFrontFace(static_cast<GLenum>(front));
        glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);
    }
}

// The uses that may follow a write to a storage buffer: as storage, vertices, constants, draw
// commands or a source for copies. Added for every program, since the image list says nothing
// about storage buffers.
constexpr GLbitfield kStorageBarriers = GL_SHADER_STORAGE_BARRIER_BIT | GL_BUFFER_UPDATE_BARRIER_BIT |
                                        GL_VERTEX_ATTRIB_ARRAY_BARRIER_BIT | GL_UNIFORM_BARRIER_BIT |
                                        GL_COMMAND_BARRIER_BIT | GL_PIXEL_BUFFER_BARRIER_BIT;

} // namespace

void Direct3DService::setBlendState(const BlendState* state, const float* blendFactor) {
    DeviceContext& context = device_->current();
    // The serial does not cover the blend factor, so a call that gives a factor is carried out
    // even for the same state. Null stands for the default state and is applied every time.
    if (state != nullptr && state->serial() == context.bound.currentBlendState && blendFactor == nullptr)
        return;
    (state != nullptr ? *state : BlendState::defaultState()).apply(blendFactor);
    context.bound.currentBlendState = state != nullptr ? state->serial() : 0;
}

void Direct3DService::setRasterizerState(const RasterizerState* state) {
    DeviceContext& context = device_->current();
    // As for blending: the same state is skipped, and null applies the default and records 0.
    if (state != nullptr && state->serial() == context.bound.currentRasterizerState)
        return;
    (state != nullptr ? *state : RasterizerState::defaultState()).apply();
    context.bound.currentRasterizerState = state != nullptr ? state->serial() : 0;
}

void Direct3DService::setSampler(ShaderStage stage, uint32_t slot, const SamplerState* sampler) {
    if (slot >= capabilities_.textureSlots[stageIndex(stage)])
        throwSlot("setSampler", slot, capabilities_.textureSlots[stageIndex(stage)]);
    DeviceContext& context = device_->current();
    // Must come before the cache is consulted: the names in it may since have been deleted and
    // given to other objects.
    checkNameEpoch(context);
    // Only the pixel stage's first slot is remembered by serial number; for the others, bindUnit
    // finds out that nothing has changed.
    if (stage == ShaderStage::Pixel && slot == 0) {
        if (sampler != nullptr && sampler->serial() == context.bound.currentSampler0)
            return;
        context.bound.currentSampler0 = sampler != nullptr ? sampler->serial() : 0;
    }
    // A sampler made in another context is usable here only once its creation has completed there;
    // the GPU waits, not the CPU.
    if (sampler != nullptr && sampler->ready())
        glWaitSync(sampler->ready().get(), 0, GL_TIMEOUT_IGNORED);
    StageBindings& bindings = context.stages[stageIndex(stage)];
    bindings.samplers[slot] = sampler != nullptr ? sampler->name() : 0;
    // kShaderSlotCount matches no texture slot, so only units that use this sampler are touched.
    bindPairs(bindings, stage, kShaderSlotCount, slot);
}

void Direct3DService::setShaderResource(ShaderStage stage, uint32_t slot, GLuint texture) {
    if (slot >= capabilities_.textureSlots[stageIndex(stage)])
        throwSlot("setShaderResource", slot, capabilities_.textureSlots[stageIndex(stage)]);
    DeviceContext& context = device_->current();
    checkNameEpoch(context);
    // Texture 0 empties the slot. Any other is first detached from the target and the images, so a
    // texture just drawn can be sampled without an explicit unbind.
    if (texture != 0)
        stopWriting(context, texture);
    StageBindings& bindings = context.stages[stageIndex(stage)];
    bindings.textures[slot] = texture;
    bindPairs(bindings, stage, slot, kShaderSlotCount);
}

void Direct3DService::setConstantBuffer(ShaderStage stage, uint32_t slot, GLuint buffer) {
    if (slot >= capabilities_.constantBufferSlots[stageIndex(stage)])
        throwSlot("setConstantBuffer", slot, capabilities_.constantBufferSlots[stageIndex(stage)]);
    device_->current();
    // Not cached: the buffer is bound anew each time. The stage's base keeps register 0 of one
    // stage apart from register 0 of another.
    glBindBufferBase(GL_UNIFORM_BUFFER, uniformBufferBase(stage) + slot, buffer);
}

// Copies the bytes into the ring, so the caller's memory is free again on return. The range lasts
// only until the writes come round to it, so it is for the draws that follow, not for keeping. No
// bytes give an empty range, which setConstantBuffer takes as an unbind.
ConstantRange Direct3DService::streamConstants(std::span<const std::byte> bytes) {
    DeviceContext& context = device_->current();
    if (bytes.empty())
        return {};
    const auto size = static_cast<GLsizeiptr>(bytes.size());
    // The ring's write requires at most half its size, here 131072 bytes.
    if (size > kConstantStreamBytes / 2)
        throw System::Exception::fromMessageFormat("Media::Direct3DService::streamConstants",
                                                   "constant buffer too large.", "%zu bytes", bytes.size());
    const GLsizeiptr offset = context.constantStream.write(bytes.data(), size, context.constantAlignment);
    return {context.constantStream.buffer, offset, size};
}

void Direct3DService::setConstantBuffer(ShaderStage stage, uint32_t slot, const ConstantRange& range) {
    if (slot >= capabilities_.constantBufferSlots[stageIndex(stage)])
        throwSlot("setConstantBuffer", slot, capabilities_.constantBufferSlots[stageIndex(stage)]);
    device_->current();
    // Buffer 0 has to take this branch: a range binding needs a size above 0, which an empty range
    // does not have.
    if (range.buffer == 0)
        glBindBufferBase(GL_UNIFORM_BUFFER, uniformBufferBase(stage) + slot, 0);
    else
        glBindBufferRange(GL_UNIFORM_BUFFER, uniformBufferBase(stage) + slot, range.buffer, range.offset,
                          range.size);
}

void Direct3DService::setStorageBuffer(uint32_t binding, GLuint buffer) {
    device_->current();
    // The binding number is used as given: it is not shifted by stage, so all stages share one
    // numbering.
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, binding, buffer);
}

// Shaders count their registers from 0, while GL has one numbering for all stages, so each unit
// and block binding is moved up by the stage's base. To be run once per program: a second run
// would add the base again. A stage whose base is 0 needs nothing.
void Direct3DService::rebaseProgramBindings(GLuint program, ShaderStage stage) {
    GLint base = static_cast<GLint>(textureUnitBase(stage));
    if (base == 0)
        return;
    device_->current();
    GLint uniforms = 0;
    glGetProgramInterfaceiv(program, GL_UNIFORM, GL_ACTIVE_RESOURCES, &uniforms);
    for (GLint i = 0; i < uniforms; ++i) {
        const GLenum properties[] = {GL_TYPE, GL_LOCATION, GL_ARRAY_SIZE};
        GLint values[3] = {};
        glGetProgramResourceiv(program, GL_UNIFORM, static_cast<GLuint>(i), 3, properties, 3, nullptr,
                               values);
        // A negative location marks a uniform that cannot be set on its own, such as a member of a
        // block.
        if (!isSamplerType(static_cast<GLenum>(values[0])) || values[1] < 0)
            continue;
        // Each element of a sampler array has its own unit. With a base of 16, elements on units 2
        // and 3 move to 18 and 19.
        for (GLint element = 0; element < values[2]; ++element) {
            GLint unit = 0;
            glGetUniformiv(program, values[1] + element, &unit);
            glProgramUniform1i(program, values[1] + element, unit + base);
        }
    }
    GLint blocks = 0;
    glGetProgramInterfaceiv(program, GL_UNIFORM_BLOCK, GL_ACTIVE_RESOURCES, &blocks);
    for (GLint i = 0; i < blocks; ++i) {
        const GLenum property = GL_BUFFER_BINDING;
        GLint binding = 0;
        glGetProgramResourceiv(program, GL_UNIFORM_BLOCK, static_cast<GLuint>(i), 1, &property, 1, nullptr,
                               &binding);
        // The shift has to agree with uniformBufferBase, which setConstantBuffer adds when it
        // binds.
        glUniformBlockBinding(program, static_cast<GLuint>(i), static_cast<GLuint>(binding + base));
    }
}

// Skipped when the serial matches, and the layout is then not looked at, so a program has to come
// with the same layout every time. Serial 0 means unnumbered and is set each time. The stage's
// pairs are not recorded, so its register N uses unit N.
void Direct3DService::setVertexShader(const ProgramBinding& program, const InputLayout* layout) {
    DeviceContext& context = device_->current();
    if (program.serial != 0 && program.serial == context.bound.currentVertexShader)
        return;
    bindProgram(context, capabilities_, GL_VERTEX_SHADER_BIT, ShaderStage::Vertex, program);
    applyInputLayout(context, layout);
    context.bound.currentVertexShader = program.serial;
}

void Direct3DService::setPixelShader(const ProgramBinding& program) {
    DeviceContext& context = device_->current();
    if (program.serial != 0 && program.serial == context.bound.currentPixelShader)
        return;
    checkNameEpoch(context);
    // Comes first because it may throw; the pairs, images and serial recorded below then still
    // describe the earlier program.
    bindProgram(context, capabilities_, GL_FRAGMENT_SHADER_BIT, ShaderStage::Pixel, program);
    StageBindings& bindings = context.stages[stageIndex(ShaderStage::Pixel)];
    bindings.pairs.assign(program.samplers.begin(), program.samplers.end());
    // The new program may map slots to units differently, so all pairs are gone through. The slots
    // the caller filled stay as they are and need not be set again.
    bindPairs(bindings, ShaderStage::Pixel, kUnknown, kUnknown);
    context.pixelImages.assign(program.images);
    context.pixelImages.barriers = imageBarriers(program.images) | kStorageBarriers;
    context.pixelPrimitivesInOrder = program.drawPrimitivesInOrder;
    // Recorded last, so that a call cut short by an exception is not skipped when it is repeated.
    context.bound.currentPixelShader = program.serial;
}

void Direct3DService::setComputeShader(const ProgramBinding& program) {
    DeviceContext& context = device_->current();
    if (program.serial != 0 && program.serial == context.bound.currentComputeShader)
        return;
    // The same steps as for the pixel stage, with the compute stage's own slots and image list.
    // The image units themselves are common to both.
    checkNameEpoch(context);
    bindProgram(context, capabilities_, GL_COMPUTE_SHADER_BIT, ShaderStage::Compute, program);
    StageBindings& bindings = context.stages[stageIndex(ShaderStage::Compute)];
    bindings.pairs.assign(program.samplers.begin(), program.samplers.end());
    bindPairs(bindings, ShaderStage::Compute, kUnknown, kUnknown);
    context.computeImages.assign(program.images);
    context.computeImages.barriers = imageBarriers(program.images) | kStorageBarriers;
    context.bound.currentComputeShader = program.serial;
}

void Direct3DService::setRenderTarget(const RenderTargetView& view) {
    DeviceContext& context = device_->current();
    checkNameEpoch(context);
    // For a new target, sampling of it stops before it is attached. An empty view detaches the old
    // one.
    if (context.attached != view.texture) {
        if (view.texture != 0)
            stopSampling(context, view.texture);
        glNamedFramebufferTexture(context.framebuffer, GL_COLOR_ATTACHMENT0, view.texture, 0);
        context.attached = view.texture;
    }
    const float width = static_cast<float>(view.width), height = static_cast<float>(view.height);
    // setViewport leaves values here that force a new call unless it set exactly this size at the
    // origin.
    if (context.viewport[0] != width || context.viewport[1] != height) {
        glViewportIndexedf(0, 0.0f, 0.0f, width, height);
        glDepthRangeIndexed(0, 0.0, 1.0);
        context.viewport[0] = width;
        context.viewport[1] = height;
    }
    context.viewportNarrowed = false;
    // The images of an earlier call may remain in their units, but draws no longer count them as
    // written: no format check and no barrier follow. Calls that bind images set the count after
    // this.
    context.graphicsUnorderedAccess = 0;
}

// Lets the pixel shader sample the texture it draws into. False means that this is not possible or
// is switched off and the caller has to read from a copy. setShaderResource cannot be used for it,
// as it would detach the target.
bool Direct3DService::readRenderTarget(uint32_t slot) {
    if (slot >= capabilities_.textureSlots[stageIndex(ShaderStage::Pixel)])
        throwSlot("readRenderTarget", slot, capabilities_.textureSlots[stageIndex(ShaderStage::Pixel)]);
    DeviceContext& context = device_->current();
    checkNameEpoch(context);
    if (!capabilities_.textureBarrier || !renderTargetReads_.load(std::memory_order_relaxed) ||
        context.attached == 0 || context.attached == kUnknown)
        return false;
    // Makes the pixels of earlier draws readable. Draws that overlap need the call again between
    // them, since each barrier covers only what came before it.
    glTextureBarrier();
    StageBindings& bindings = context.stages[stageIndex(ShaderStage::Pixel)];
    bindings.textures[slot] = context.attached;
    bindPairs(bindings, ShaderStage::Pixel, slot, kShaderSlotCount);
    return true;
}

void Direct3DService::setRenderTargetWithUnorderedAccessViews(const RenderTargetView& view, uint32_t count,
                                                              const UnorderedAccessView* views) {
    // The target counts as u0, so the views take u1 onwards: two views need three slots.
    if (count + 1 > capabilities_.unorderedAccessSlots)
        throwSlot("setRenderTargetWithUnorderedAccessViews", count, capabilities_.unorderedAccessSlots);
    setRenderTarget(view);
    DeviceContext& context = device_->current();
    for (uint32_t i = 0; i < count; ++i)
        bindImage(context, i + 1, views[i]);
    // After setRenderTarget, which resets it to 0.
    context.graphicsUnorderedAccess = count;
}

// To be called after setRenderTarget, which puts the full viewport back. Until then, write watches
// without declared bounds count only this rectangle as drawn.
void Direct3DService::setViewport(uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
    DeviceContext& context = device_->current();
    glViewportIndexedf(0, static_cast<float>(x), static_cast<float>(y), static_cast<float>(width),
                       static_cast<float>(height));
    // The cache knows only full viewports at the origin.
    const bool full = x == 0 && y == 0;
    // A viewport of 640 x 360 at the origin is what a target of that size would set, so it is
    // remembered as such. One that is moved stores -1, which makes the next target set its own.
    context.viewport[0] = full ? static_cast<float>(width) : -1.0f;
    context.viewport[1] = full ? static_cast<float>(height) : -1.0f;
    // The sum is formed in 64 bits and capped, so a far edge beyond the signed range does not wrap
    // to a negative number.
    context.narrowedViewport = {static_cast<int32_t>(std::min<uint32_t>(x, INT32_MAX)),
                                static_cast<int32_t>(std::min<uint32_t>(y, INT32_MAX)),
                                static_cast<int32_t>(std::min<uint64_t>(uint64_t{x} + width, INT32_MAX)),
                                static_cast<int32_t>(std::min<uint64_t>(uint64_t{y} + height, INT32_MAX))};
    context.viewportNarrowed = true;
}

void Direct3DService::unbindRenderTarget() {
    DeviceContext& context = device_->current();
    // Skipped only when the target is known to be empty; an unknown one is detached as well.
    if (context.attached != 0)
        glNamedFramebufferTexture(context.framebuffer, GL_COLOR_ATTACHMENT0, 0, 0);
    context.attached = 0;
    context.graphicsUnorderedAccess = 0;
}

void Direct3DService::setUnorderedAccessTarget(uint32_t width, uint32_t height, uint32_t count,
                                               const UnorderedAccessView* views) {
    if (count > capabilities_.unorderedAccessSlots)
        throwSlot("setUnorderedAccessTarget", count, capabilities_.unorderedAccessSlots);
    // First of all, because the default size set below counts only for a framebuffer with nothing
    // attached. With no target, the views start at u0 here instead of u1.
    unbindRenderTarget();
    DeviceContext& context = device_->current();
    checkNameEpoch(context);
    // A framebuffer without attachments rasterises at its default size.
    glNamedFramebufferParameteri(context.framebuffer, GL_FRAMEBUFFER_DEFAULT_WIDTH,
                                 static_cast<GLint>(width));
    glNamedFramebufferParameteri(context.framebuffer, GL_FRAMEBUFFER_DEFAULT_HEIGHT,
                                 static_cast<GLint>(height));
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    if (context.viewport[0] != w || context.viewport[1] != h) {
        glViewportIndexedf(0, 0.0f, 0.0f, w, h);
        glDepthRangeIndexed(0, 0.0, 1.0);
        context.viewport[0] = w;
        context.viewport[1] = h;
    }
    context.viewportNarrowed = false;
    for (uint32_t i = 0; i < count; ++i)
        bindImage(context, i, views[i]);
    context.graphicsUnorderedAccess = count;
}

void Direct3DService::setComputeUnorderedAccessView(uint32_t slot, const UnorderedAccessView& view) {
    if (slot >= capabilities_.unorderedAccessSlots)
        throwSlot("setComputeUnorderedAccessView", slot, capabilities_.unorderedAccessSlots);
    DeviceContext& context = device_->current();
    checkNameEpoch(context);
    // Uses the same image units as the pixel stage, so a view set here replaces one bound there at
    // the same slot.
    bindImage(context, slot, view);
}

void Direct3DService::clearRenderTarget(const RenderTargetView& view, const float color[4],
                                        uint8_t writeMask) {
    // The view remains the render target after the clear.
    setRenderTarget(view);
    // A clear is not a draw, so the open watches have to be told separately.
    noteWholeWrite(device_->current(), view.texture);
    // GL applies the colour mask and the scissor to clears. Both are saved, set for this call and
    // put back, so the applied blend and rasterizer states still hold. In writeMask, 1, 2, 4 and 8
    // stand for red, green, blue and alpha; 7 leaves alpha as it was.
    GLboolean mask[4];
    glGetBooleani_v(GL_COLOR_WRITEMASK, 0, mask);
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    glDisable(GL_SCISSOR_TEST);
    glColorMaski(0, (writeMask & 1) != 0, (writeMask & 2) != 0, (writeMask & 4) != 0, (writeMask & 8) != 0);
    glClearNamedFramebufferfv(device_->current().framebuffer, GL_COLOR, 0, color);
    glColorMaski(0, mask[0], mask[1], mask[2], mask[3]);
    if (scissor)
        glEnable(GL_SCISSOR_TEST);
}

// ---- work and hand-off ----------------------------------------------------------------------------

int32_t Direct3DService::watchWrites(GLuint texture, uint32_t width, uint32_t height) {
    // Returns a number for endWatch, or -1 when the texture is 0 or all watches are taken; the
    // caller then learns nothing about the area. Only writes made on this thread are seen.
    DeviceContext& context = device_->current();
    if (texture == 0)
        return -1;
    for (std::size_t i = 0; i < std::size(context.watches); ++i) {
        DeviceContext::WriteWatch& watch = context.watches[i];
        if (watch.texture != 0)
            continue;
        watch.texture = texture;
        watch.size = {0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
        watch.written = {};
        ++context.openWatches;
        return static_cast<int32_t>(i);
    }
    return -1;
}

// Returns the area written since the watch was opened, empty if nothing was, and frees the watch.
// To be called on the thread that opened it; a number that is out of range or already ended
// throws.
PixelBounds Direct3DService::endWatch(int32_t watch) {
    DeviceContext& context = device_->current();
    if (watch < 0 || static_cast<std::size_t>(watch) >= std::size(context.watches) ||
        context.watches[watch].texture == 0)
        throw std::out_of_range("Media::Direct3DService::endWatch: no such watch.");
    DeviceContext::WriteWatch& slot = context.watches[watch];
    slot.texture = 0;
    --context.openWatches;
    return slot.written;
}

// For writes the service does not see, such as an upload made directly with GL.
void Direct3DService::widenWatches(GLuint texture) {
    noteWholeWrite(device_->current(), texture);
}

// A promise by the caller that draws into the target stay inside this rectangle. It holds for
// every draw until clearDrawBounds, and pixels drawn outside it would be missing from the watches.
void Direct3DService::setDrawBounds(const PixelBounds& bounds) {
    DeviceContext& context = device_->current();
    context.drawBounds = bounds;
    context.hasDrawBounds = true;
}

void Direct3DService::clearDrawBounds() {
    device_->current().hasDrawBounds = false;
}

void Direct3DService::drawVertexBuffer(const VertexBufferView& buffer) {
    DeviceContext& context = device_->current();
    glVertexArrayVertexBuffer(context.vertexArray, 0, buffer.buffer, 0, static_cast<GLsizei>(buffer.stride));
    // The writes are noted and the view formats checked before the draw; the barrier follows it,
    // so that whatever comes next sees the image writes. Without bound images only the note is
    // made.
    noteDrawWrites(context);
    if (context.graphicsUnorderedAccess != 0)
        checkImages(context, context.pixelImages, "Media::Direct3DService::drawVertexBuffer");
    drawArrays(context, glTopology(buffer.topology), static_cast<GLsizei>(buffer.vertexCount));
    if (context.graphicsUnorderedAccess != 0)
        glMemoryBarrier(context.pixelImages.barriers);
}

void Direct3DService::drawTriangle(const void* vertices) {
    // Three vertices of 28 bytes each, 84 bytes read from the pointer.
    drawVertices(vertices, 28, 3, PrimitiveTopology::TriangleStrip);
}

void Direct3DService::drawVertices(const void* vertices, uint32_t stride, uint32_t count,
                                   PrimitiveTopology topology) {
    DeviceContext& context = device_->current();
    const auto bytes = static_cast<GLsizeiptr>(stride) * count;
    // Also keeps a stride of 0 from reaching the ring, which divides by it.
    if (bytes == 0)
        return;
    if (bytes > kStreamBytes / 2) {
        // Larger than half the ring: a buffer of its own, once.
        GLuint buffer = 0;
        glCreateBuffers(1, &buffer);
        glNamedBufferStorage(buffer, bytes, vertices, 0);
        drawVertexBuffer({buffer, stride, count, topology});
        // GL keeps the storage until the draw just issued has finished, so the name can be given
        // up at once.
        glDeleteBuffers(1, &buffer);
        return;
    }
    // The vertices are copied, so the caller may reuse its memory right away.
    const GLsizeiptr offset = context.vertexStream.write(vertices, bytes, stride);
    glVertexArrayVertexBuffer(context.vertexArray, 0, context.vertexStream.buffer, offset,
                              static_cast<GLsizei>(stride));
    noteDrawWrites(context);
    if (context.graphicsUnorderedAccess != 0)
        checkImages(context, context.pixelImages, "Media::Direct3DService::drawVertices");
    drawArrays(context, glTopology(topology), static_cast<GLsizei>(count));
    if (context.graphicsUnorderedAccess != 0)
        glMemoryBarrier(context.pixelImages.barriers);
}

void Direct3DService::dispatch(uint32_t x, uint32_t y, uint32_t z) {
    DeviceContext& context = device_->current();
    checkImages(context, context.computeImages, "Media::Direct3DService::dispatch");
    // A compute program can write anywhere in its images, so each watched one counts as written in
    // full.
    for (DeviceContext::WriteWatch& watch : context.watches) {
        if (watch.texture != 0 && imageBound(context, watch.texture))
            widenWatch(watch, watch.size);
    }
    glDispatchCompute(x, y, z);
    // Without it, a later draw or read could still see the images and buffers as they were before
    // the dispatch.
    glMemoryBarrier(context.computeImages.barriers);
}

// Copies a multisampled texture into a plain one by blitting between two framebuffers kept for
// this. Both rectangles are equal and the filter is nearest, as GL requires for multisampled
// sources.
void Direct3DService::resolveSubresource(GLuint destination, GLuint source, uint32_t width, uint32_t height) {
    DeviceContext& context = device_->current();
    noteWholeWrite(context, destination);
    if (context.resolveRead == 0) {
        glCreateFramebuffers(1, &context.resolveRead);
        glCreateFramebuffers(1, &context.resolveDraw);
    }
    glNamedFramebufferTexture(context.resolveRead, GL_COLOR_ATTACHMENT0, source, 0);
    glNamedFramebufferTexture(context.resolveDraw, GL_COLOR_ATTACHMENT0, destination, 0);
    auto w = static_cast<GLint>(width), h = static_cast<GLint>(height);
    glBlitNamedFramebuffer(context.resolveRead, context.resolveDraw, 0, 0, w, h, 0, 0, w, h,
                           GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // Detached again, because an attachment would keep a texture's memory alive after its
    // deletion.
    glNamedFramebufferTexture(context.resolveRead, GL_COLOR_ATTACHMENT0, 0, 0);
    glNamedFramebufferTexture(context.resolveDraw, GL_COLOR_ATTACHMENT0, 0, 0);
}

GpuFence Direct3DService::signalFence() {
    device_->current();
    GLsync sync = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // Sends the fence to the GPU. Another context waiting for a fence that is still in this one's
    // queue could wait for ever.
    glFlush();
    return GpuFence(sync);
}

void Direct3DService::waitFence(const GpuFence& fence) {
    device_->current();
    // The GPU waits before it runs this context's later commands; the CPU returns at once. An
    // empty fence means there is nothing to wait for.
    if (fence)
        glWaitSync(fence.get(), 0, GL_TIMEOUT_IGNORED);
}

bool Direct3DService::waitFenceOnCpu(const GpuFence& fence, uint64_t timeoutNanoseconds) {
    device_->current();
    if (!fence)
        return true;
    // False on a timeout as well as on a failed wait. With a timeout of 0 it only asks whether the
    // work is done.
    GLenum result = glClientWaitSync(fence.get(), GL_SYNC_FLUSH_COMMANDS_BIT, timeoutNanoseconds);
    return result == GL_ALREADY_SIGNALED || result == GL_CONDITION_SATISFIED;
}

// Creates an empty slot on first use. The reference stays valid when other keys are added. Keys
// are compared by address, so each user needs an object of its own, such as a static variable.
std::shared_ptr<void>& Direct3DService::contextScratch(const void* key) {
    return device_->current().scratch[key];
}

uint64_t Direct3DService::contextSerial() {
    return device_->current().serial;
}

// To be called after writing to a buffer on this thread. With handOver a fence goes behind the
// writes, so that other contexts can wait for them in acquire; it also flushes, which is why it is
// left to the caller.
void Direct3DService::noteWrite(WriteMark& mark, bool handOver) {
    const uint64_t self = device_->current().serial;
    mark.context = self;
    // Whoever waited for the earlier writes has to wait again for these.
    mark.acquired.store(0, std::memory_order_relaxed);
    // A fence only the mark holds is emptied and renewed in place: a hand-over every frame allocates
    // nothing.
    const bool own = mark.fence && mark.fence.use_count() == 1;
    // An old fence does not cover the new writes and must not stay, or acquire would wait for it
    // and take the buffer as ready.
    if (!handOver) {
        if (own)
            mark.fence->reset();
        else
            mark.fence.reset();
    } else if (own) {
        *mark.fence = GpuFence(signalFence());
    } else {
        // Someone else still holds the earlier fence, so it is left to them and a new one is made.
        mark.fence = std::make_shared<GpuFence>(signalFence());
    }
}

void Direct3DService::acquire(WriteMark& mark) {
    const uint64_t self = device_->current().serial;
    // Nothing to do when the buffer was never written, when this context wrote it, or when it has
    // already waited for these writes.
    if (mark.context == 0 || mark.context == self || mark.acquired.load(std::memory_order_relaxed) == self)
        return;
    if (mark.fence && *mark.fence) {
        glWaitSync(mark.fence->get(), 0, GL_TIMEOUT_IGNORED);
    } else {
        static std::atomic<bool> logged{false};
        // Logged once per run, since the case could otherwise come up on every frame. Nothing
        // orders the two contexts here.
        if (!logged.exchange(true))
            System::Log::warn("Media::Direct3DService::acquire",
                              "GPU buffer used on another thread before its writes were handed over");
    }
    // Holds only the latest context that acquired. When two take turns, each waits again on a
    // fence that has already signalled, which costs little.
    mark.acquired.store(self, std::memory_order_relaxed);
}

} // namespace Media
