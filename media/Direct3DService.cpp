// The GPU device. Sections: contexts and the thread registry; the device (display and contexts);
// start-up and probes; binding; work and hand-off.

#include "media/Direct3DService.h"

#include "core/Exception.h"
#include "core/Log.h"
#include "core/SettingService.h"
#include "core/TranslateService.h"
#include "media/PipelineState.h"
#include "media/YuvTable.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

namespace Media {

// ---- contexts and the thread registry ---------------------------------------------------------

namespace {

// Opens an EGL display without a window and offers Direct3D-style binding, drawing and compute
// calls on top of OpenGL 4.5. A Device holds the display and a root context, and threads get
// contexts of their own on first use that share objects with that root. Device::current() leads a
// call to its thread's DeviceContext, which remembers what is bound so that repeated binds can be
// skipped. Textures and samplers are kept by shader slot and carried over to GL units through the
// bound shader's pairs. A generation number tells whether a thread's cached context belongs to the
// device now alive.
constexpr const char* kPlace = "Media::Direct3DService::Direct3DService";
constexpr const char* kContextPlace = "Media::Direct3DService::makeCurrent";
// Has two uses: a unit whose binding is not known, and, passed for both slots of bindPairs, a
// request for every pair. It differs from 0 because 0 is a real binding, that of no object.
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
    // Indexed by shader slot, not by GL unit. These survive forgetUnits, so units can be filled
    // from them again.
    GLuint textures[kShaderSlotCount] = {};
    GLuint samplers[kShaderSlotCount] = {};
    // The bound shader's pairs; empty: unit N takes tN with sN.
    std::vector<CombinedSampler> pairs;
    // The names last bound to the stage's units, counted from the stage's unit base; bindUnit
    // skips the GL call when the name is the same.
    GLuint unitTextures[kShaderSlotCount];
    GLuint unitSamplers[kShaderSlotCount];

    StageBindings() { forgetUnits(); }
    // After this the next bindUnit on a unit calls GL even to bind 0, since kUnknown is not equal
    // to 0.
    void forgetUnits() {
        for (uint32_t i = 0; i < kShaderSlotCount; ++i)
            unitTextures[i] = unitSamplers[i] = kUnknown;
    }
};

// One thread's GL context with the objects GL does not share between contexts.
struct DeviceContext {
    EGLContext context = EGL_NO_CONTEXT;
    EGLSurface surface = EGL_NO_SURFACE;
    // Lets ~Device tell its own thread's context, whose GL objects it can delete, from those of
    // other threads.
    std::thread::id thread;
    GLuint vertexArray = 0;
    GLuint pipeline = 0;
    GLuint framebuffer = 0;
    GLuint resolveRead = 0; // made on the first resolve
    GLuint resolveDraw = 0;
    // What the set calls last applied in this context. It is kept per context because GL binding
    // state is per context too.
    BoundState bound;
    StageBindings stages[3];
    // Bit N is set while attribute location N is enabled in vertexArray.
    uint32_t enabledAttributes = 0;
    uint32_t graphicsUnorderedAccess = 0; // views bound with the render target
};

// Held through the whole creation and destruction of devices and thread contexts, so a thread that
// ends cannot meet a half-destroyed device. It is not recursive: code running under it must not
// come back to Device::current() before the thread's slot is filled.
std::mutex registryMutex;
// Guarded by registryMutex; the generation is also read without it on the fast paths.
Direct3DService::Device* liveDevice = nullptr;
// 0 while no device is alive. It is stored last when a device starts, so a thread that reads a
// generation other than 0 sees a device that is fully set up.
std::atomic<uint64_t> liveGeneration{0};
// Counts up and is never reused. If device 1 is destroyed and device 2 made, a worker whose slot
// still says 1 does not match and gets a new context instead of following its old pointer.
uint64_t lastGeneration = 0;
// Taken while a display is up: libepoxy cannot resolve EGL entry points once the thread's current
// display has been terminated, which is when a thread outliving the device ends.
std::atomic<PFNEGLRELEASETHREADPROC> releaseThread{nullptr};

// The calling thread's context; ends it when the thread ends.
struct ThreadSlot {
    // The context pointer may be followed only while this equals the live device's generation;
    // ~Device clears the slot of its own thread alone, so other threads can keep a stale pointer.
    uint64_t generation = 0;
    DeviceContext* context = nullptr; // owned by the device of `generation`
    bool usedEgl = false;
    ~ThreadSlot();
};
// Its destructor is defined further down, where Device is a complete type.
thread_local ThreadSlot threadSlot;

// eglGetError reports the thread's latest EGL call, so this has to come before any cleanup call.
// Paths that must clean up first save the error themselves and throw without this helper.
void throwEgl(const char* call, const char* place) {
    throw System::Exception::fromHResult(call, place, static_cast<uint32_t>(eglGetError()));
}

// glGetError hands out one recorded error at a time, hence the loop. Called before a checked group
// of calls, so that the check does not report an older error. Needs a current context.
void drainGlErrors() {
    while (glGetError() != GL_NO_ERROR) {
    }
}

// Index into DeviceContext::stages: vertex 1, compute 2, and 0 for the pixel stage.
int stageIndex(ShaderStage stage) {
    return stage == ShaderStage::Vertex ? 1 : stage == ShaderStage::Compute ? 2 : 0;
}

// Picks the uniforms whose value is a texture unit, for rebaseProgramBindings. A type that is not
// listed here keeps its unit unshifted, so a shader using a new sampler type needs it added.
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
    // Reached only by a value outside the enumerators.
    return GL_TRIANGLE_STRIP;
}

// The state every context starts from and returns to after resetStateCache: the conventions of the
// header, the context's own objects bound, and the default blend and rasterizer states.
void restoreContextState(DeviceContext& context) {
    // Direct3D's conventions: the origin at the upper left and clip depth from 0 to 1, where GL's
    // default is the lower left and -1 to 1.
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    glDisable(GL_DITHER);
    // Flat-shaded values come from a primitive's first vertex, as in Direct3D; GL's default is the
    // last one.
    glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
    glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
    // Rows are packed without padding in both directions. With GL's default of 4, a row of 3
    // one-byte pixels would be taken as 4 bytes long.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // A program set with glUseProgram takes precedence over a bound pipeline, so it must be 0 for
    // the pipeline's stages to run.
    glUseProgram(0);
    glBindVertexArray(context.vertexArray);
    glBindProgramPipeline(context.pipeline);
    glBindFramebuffer(GL_FRAMEBUFFER, context.framebuffer);
    // The defaults are applied to GL first and the record replaced after them, so no earlier
    // shader or state pointer makes a later set call skip its work. The stages keep their slots
    // and pairs; only the knowledge of the units is dropped.
    BlendState::defaultState().apply(nullptr);
    RasterizerState::defaultState().apply();
    context.bound = BoundState();
    for (StageBindings& stage : context.stages)
        stage.forgetUnits();
}

} // namespace

// Owns the display, the root context and the thread contexts. The root does no drawing: it is
// current only during start-up and otherwise serves as the share partner from which thread
// contexts get at common textures, buffers and programs.
class Direct3DService::Device {
public:
    explicit Device(DisplayPlatform platform);
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // The calling thread's context, made current; created on the thread's first call.
    DeviceContext& current() {
        // The fast path takes no lock and does not call eglMakeCurrent. Code that makes another
        // context current on this thread must therefore be followed by resetStateCache before the
        // service is used again.
        if (threadSlot.context != nullptr && threadSlot.generation == generation)
            return *threadSlot.context;
        // Only the thread itself fills its slot, so the test above need not be repeated under the
        // lock.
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
    // Set by openDevice: contexts then get a 1x1 pbuffer to be current with. Otherwise they are
    // made current without a surface.
    bool pbuffer = false;
    EGLContext root = EGL_NO_CONTEXT;
    EGLSurface rootSurface = EGL_NO_SURFACE;
    const char* platformName = "";
    uint64_t generation = 0;
    // Held by pointer so that a DeviceContext keeps its address when the vector grows; thread
    // slots and callers hold on to it.
    std::vector<std::unique_ptr<DeviceContext>> contexts; // guarded by registryMutex

private:
    bool openSurfaceless();
    bool openDevice();
    void destroyContext(DeviceContext& context, bool own);
};

namespace {

// Runs on the ending thread. With the device still alive its context is destroyed here; when the
// generation differs, the device has already freed the DeviceContext and the pointer is just
// dropped.
ThreadSlot::~ThreadSlot() {
    if (context != nullptr) {
        std::lock_guard lock(registryMutex);
        if (liveDevice != nullptr && liveDevice->generation == generation)
            liveDevice->endThreadContext(context);
        context = nullptr;
    }
    // Frees what EGL keeps for the thread, including a context of a device already gone.
    if (usedEgl) {
        // Comes after endThreadContext, which still needs the context current in order to delete
        // its GL objects.
        if (PFNEGLRELEASETHREADPROC release = releaseThread.load())
            release();
    }
}

} // namespace

// Gives the calling thread a context without a service at hand, for instance where GL objects are
// freed on some other thread. False means that no device is alive or that the context could not be
// made; nothing is thrown for a failed creation.
bool ensureGpuContext() {
    uint64_t live = liveGeneration.load(std::memory_order_acquire);
    if (live == 0)
        return false;
    if (threadSlot.context != nullptr && threadSlot.generation == live)
        return true;
    try {
        std::lock_guard lock(registryMutex);
        // The device may have gone between the unlocked read and taking the lock, so it is looked
        // at again.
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
    // Only one device may be alive at a time. The lock stays held to the end, so two threads
    // cannot both pass the test below.
    std::lock_guard lock(registryMutex);
    if (liveDevice != nullptr)
        throw System::Exception::fromMessage(kPlace, "GPU device already exists.");
    bool opened = false;
    // Surfaceless tries the first way alone and Device the second alone; any other value tries
    // surfaceless first and a device display if that fails.
    if (platform != DisplayPlatform::Device)
        opened = openSurfaceless();
    if (!opened && platform != DisplayPlatform::Surfaceless)
        opened = openDevice();
    if (!opened) {
        if (display == EGL_NO_DISPLAY)
            throwEgl("eglGetPlatformDisplayEXT", kPlace);
        throwEgl("eglInitialize", kPlace);
    }
    try {
        if (!eglBindAPI(EGL_OPENGL_API))
            throwEgl("eglBindAPI", kPlace);
        // A pbuffer cannot be made without a config, and without EGL_KHR_no_config_context neither
        // can a context. In the remaining case config stays null and EGL_NO_CONFIG_KHR is passed
        // instead.
        if (pbuffer || !epoxy_has_egl_extension(display, "EGL_KHR_no_config_context")) {
            // The surface type is given even when it is 0, because leaving it out would ask for
            // configs that support windows.
            const EGLint wanted[] = {EGL_SURFACE_TYPE, pbuffer ? EGL_PBUFFER_BIT : 0, EGL_RENDERABLE_TYPE,
                                     EGL_OPENGL_BIT, EGL_NONE};
            EGLint count = 0;
            if (!eglChooseConfig(display, wanted, &config, 1, &count) || count < 1)
                throwEgl("eglChooseConfig", kPlace);
        }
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
        // A constructor that throws gets no destructor call, so what was made is released here:
        // surface, context, then the display they belong to.
        if (rootSurface != EGL_NO_SURFACE)
            eglDestroySurface(display, rootSurface);
        if (root != EGL_NO_CONTEXT)
            eglDestroyContext(display, root);
        eglTerminate(display);
        throw;
    }
    if (releaseThread.load() == nullptr)
        releaseThread = reinterpret_cast<PFNEGLRELEASETHREADPROC>(eglGetProcAddress("eglReleaseThread"));
    // Published last, when nothing can fail any more; until then other threads see no device.
    generation = ++lastGeneration;
    liveDevice = this;
    liveGeneration.store(generation, std::memory_order_release);
}

// Leaves display, platformName and the thread's EGL mark set on success. On false the constructor
// may go on to openDevice.
bool Direct3DService::Device::openSurfaceless() {
    // Asking with EGL_NO_DISPLAY lists the client extensions, which can be read before any display
    // exists.
    if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless"))
        return false;
    display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor))
        return false;
    // Contexts on this platform are made current with EGL_NO_SURFACE, which needs this extension.
    if (!epoxy_has_egl_extension(display, "EGL_KHR_surfaceless_context")) {
        eglTerminate(display);
        return false;
    }
    threadSlot.usedEgl = true;
    platformName = "surfaceless";
    return true;
}

bool Direct3DService::Device::openDevice() {
    if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_device_enumeration") ||
        !epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_platform_device"))
        return false;
    EGLDeviceEXT devices[16];
    EGLint count = 0;
    if (!eglQueryDevicesEXT(16, devices, &count))
        return false;
    // The first device whose display initializes is taken, in EGL's order, out of at most 16.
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
    // Withdrawn before anything is destroyed, so that ensureGpuContext turns threads away and
    // thread slots ending later leave this device alone.
    liveDevice = nullptr;
    liveGeneration.store(0, std::memory_order_release);
    std::thread::id self = std::this_thread::get_id();
    for (std::unique_ptr<DeviceContext>& context : contexts) {
        bool own = context->thread == self;
        destroyContext(*context, own);
        if (own && threadSlot.context == context.get())
            threadSlot.context = nullptr;
    }
    contexts.clear();
    // The root is still current when start() threw between makeRootCurrent and releaseRoot.
    if (eglGetCurrentContext() == root)
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (rootSurface != EGL_NO_SURFACE)
        eglDestroySurface(display, rootSurface);
    eglDestroyContext(display, root);
    // Contexts still current on threads that outlive the device go when those threads release them.
    eglTerminate(display);
}

// `own` says that the calling thread is the one the context was made for. Framebuffers, vertex
// arrays and pipelines are not shared, so their names mean something only while this very context
// is current; otherwise they go with the context.
void Direct3DService::Device::destroyContext(DeviceContext& context, bool own) {
    if (own && eglGetCurrentContext() == context.context) {
        // The resolve framebuffers may still be 0, which GL ignores when deleting.
        const GLuint framebuffers[] = {context.framebuffer, context.resolveRead, context.resolveDraw};
        glDeleteFramebuffers(3, framebuffers);
        glDeleteVertexArrays(1, &context.vertexArray);
        glDeleteProgramPipelines(1, &context.pipeline);
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    // Another thread's context is only marked here; EGL frees it once that thread lets it go.
    if (context.surface != EGL_NO_SURFACE)
        eglDestroySurface(display, context.surface);
    eglDestroyContext(display, context.context);
}

// Makes a context for the calling thread without looking at its slot; callers have checked that.
// The slot and the list are filled only after all steps worked, so a failure leaves the slot as it
// was and the next call tries again.
DeviceContext& Direct3DService::Device::createThreadContext() {
    auto context = std::make_unique<DeviceContext>();
    context->thread = std::this_thread::get_id();
    threadSlot.usedEgl = true;
    // The client API is a per-thread choice of EGL.
    if (!eglBindAPI(EGL_OPENGL_API))
        throwEgl("eglBindAPI", kContextPlace);
    // Sharing with the root is what lets a texture, buffer or program made on one thread be used
    // on another. The vertex array, pipeline and framebuffer made below are not covered by it.
    context->context =
        eglCreateContext(display, config != nullptr ? config : EGL_NO_CONFIG_KHR, root, kContextAttributes);
    if (context->context == EGL_NO_CONTEXT)
        throwEgl("eglCreateContext", kContextPlace);
    if (pbuffer) {
        context->surface = eglCreatePbufferSurface(display, config, kPbufferAttributes);
        if (context->surface == EGL_NO_SURFACE) {
            // Saved first, as the destroy call below would replace the error to be reported.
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
    // Makes sure that the check after the set-up sees only errors from the set-up itself.
    drainGlErrors();
    glCreateVertexArrays(1, &context->vertexArray);
    glCreateProgramPipelines(1, &context->pipeline);
    glCreateFramebuffers(1, &context->framebuffer);
    restoreContextState(*context);
    if (GLenum error = glGetError(); error != GL_NO_ERROR) {
        destroyContext(*context, true);
        throw System::Exception::fromHResult("glCreateFramebuffers", kContextPlace, error);
    }
    threadSlot.generation = generation;
    // The address stays valid after the move, which hands over the pointer and not the object.
    threadSlot.context = context.get();
    contexts.push_back(std::move(context));
    return *contexts.back();
}

// Called from ~ThreadSlot, so the context belongs to the calling thread and can be destroyed with
// its GL objects. A pointer that is not in the list is left alone.
void Direct3DService::Device::endThreadContext(DeviceContext* context) {
    for (auto it = contexts.begin(); it != contexts.end(); ++it) {
        if (it->get() == context) {
            destroyContext(*context, true);
            contexts.erase(it);
            return;
        }
    }
}

// For the start-up probes, which need a current context before any thread has its own. On the
// surfaceless platform rootSurface is EGL_NO_SURFACE.
void Direct3DService::Device::makeRootCurrent() {
    threadSlot.usedEgl = true;
    if (!eglBindAPI(EGL_OPENGL_API))
        throwEgl("eglBindAPI", kPlace);
    if (!eglMakeCurrent(display, rootSurface, rootSurface, root))
        throwEgl("eglMakeCurrent", kPlace);
}

// Leaves the thread without a current context; its first service call then creates one through
// Device::current().
void Direct3DService::Device::releaseRoot() {
    if (eglGetCurrentContext() == root)
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

// ---- start-up and probes -------------------------------------------------------------------------

namespace {

// A local static is built on first use, so a box can be set before any device exists.
WarningBox& warningBox() {
    static WarningBox box;
    return box;
}

// The text is translated when a TranslateService exists and shown as it is otherwise. With a box
// set, only the box gets it; without one it goes to stderr and the log.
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

// The formats whose support the start-up log lists, in its order.
constexpr uint32_t kLoggedFormats[] = {28, 87, 65, 10, 69, 11, 13};
// The log line prints this value, 32, for a supported format and 0 for others, not 1 and 0.
constexpr uint32_t kTexture2DSupportBit = 0x20;

} // namespace

// An empty box brings back the output to stderr and the log.
void setWarningBox(WarningBox box) {
    warningBox() = std::move(box);
}

// Entry i of `formats` describes entry i of kGpuFormats, the order in which probe() fills it. Null
// for a format outside that table.
const GpuCapabilities::Format* GpuCapabilities::find(uint32_t dxgi) const {
    for (std::size_t i = 0; i < std::size(kGpuFormats); ++i) {
        if (kGpuFormats[i].dxgi == dxgi)
            return &formats[i];
    }
    return nullptr;
}

// Needs a live SettingService; the other constructor works from the settings passed in.
Direct3DService::Direct3DService()
    : Direct3DService(Setting::SettingService::Get()->stateFile(),
                      Setting::SettingService::Get()->system.config) {}

Direct3DService::Direct3DService(std::shared_ptr<System::IniFile> stateFile,
                                 const Setting::SectionBinding& systemConfig, DisplayPlatform platform)
    : binding_(config_, std::move(stateFile)) {
    start(systemConfig, platform);
}

// Defined here because destroying device_ needs the complete Device type, which only this file
// has.
Direct3DService::~Direct3DService() = default;

// Runs from the constructor: the device is opened, the root made current for the GL queries, and
// let go again. If a step throws, device_ is destroyed with the other members, and ~Device
// releases the root.
void Direct3DService::start(const Setting::SectionBinding& systemConfig, DisplayPlatform platform) {
    device_ = std::make_unique<Device>(platform);
    device_->makeRootCurrent();

    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    // Packs the GL version in the layout of a Direct3D feature level: 4.5 gives 4 << 12 | 5 << 8 =
    // 0x4500.
    capabilities_.featureLevel = static_cast<uint32_t>(major) << 12 | static_cast<uint32_t>(minor) << 8;
    capabilities_.platform = device_->platformName;
    // glGetString gives null on an error, which becomes an empty string here.
    auto text = [](GLenum name) {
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
    // The queries in probe() need the root current, so it is released only after them.
    device_->releaseRoot();

    YUVformat::InitializeColorTable(systemConfig.file());
}

// Fills the capabilities from the current context, which start() has made the root. Missing
// ordered writes only cause a warning, while a GL error in the format queries stops start-up.
void Direct3DService::probe() {
    GpuCapabilities& caps = capabilities_;
    caps.fragmentShaderInterlock = epoxy_has_gl_extension("GL_ARB_fragment_shader_interlock") ||
                                   epoxy_has_gl_extension("GL_NV_fragment_shader_interlock") ||
                                   epoxy_has_gl_extension("GL_INTEL_fragment_shader_ordering");
    caps.anisotropicFiltering = epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic");
    // The fallback needs image units 0 to 5, hence six, but only five images in the pixel shader,
    // since the render target at 0 is attached to the framebuffer. With 8 units and 8 fragment
    // images it is available; with 8 units and 4 fragment images it is not.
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
    if (!caps.orderedWrites)
        showWarning("D3D ROVs not supported.\n\n一部の機能が正しく動作しない可能性があります");

    // Otherwise an error left by the queries above would be blamed on the first format.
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
        // Support with caveats counts as not renderable.
        caps.formats[i].renderable = renderable == GL_FULL_SUPPORT;
    }
    // A code added to kLoggedFormats must also be in kGpuFormats, because the results of both
    // lookups are used without a test for null.
    for (uint32_t dxgi : kLoggedFormats) {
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

// The record of the calling thread's context, not one shared by the service. The reference is good
// until that context ends.
BoundState& Direct3DService::boundState() {
    return device_->current().bound;
}

// For use after foreign GL code has run on this thread. It makes the thread's context current
// again if needed and puts back the starting state, so later set calls do not trust outdated
// records.
void Direct3DService::resetStateCache() {
    DeviceContext& context = device_->current();
    // Tested here because Device::current() returns the cached context without making it current.
    if (eglGetCurrentContext() != context.context &&
        !eglMakeCurrent(device_->display, context.surface, context.surface, context.context))
        throwEgl("eglMakeCurrent", "Media::Direct3DService::resetStateCache");
    restoreContextState(context);
}

// Counts the thread contexts; the root is not among them.
std::size_t Direct3DService::contextCount() const {
    std::lock_guard lock(registryMutex);
    return device_->contexts.size();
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
    // Sampler objects live in GL, so a context has to be current before one is made.
    device_->current();
    return SamplerState::create(desc, state);
}

// ---- binding ------------------------------------------------------------------------------------

namespace {

// `local` counts from the stage's own unit base, so stages with different bases do not overwrite
// each other's units. Texture and sampler are compared separately, and a change of one costs one
// GL call.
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
    // Without pairs slot and unit numbers are the same: a change of t3 touches unit 3 alone.
    if (stage.pairs.empty()) {
        for (uint32_t i = 0; i < kShaderSlotCount; ++i) {
            if (all || i == textureSlot || i == samplerSlot)
                bindUnit(stage, which, i, stage.textures[i], stage.samplers[i]);
        }
        return;
    }
    // One slot can feed several units. With pairs (unit 0: t0, s1) and (unit 1: t2, s1), a new s1
    // rebinds both units and a new t2 only unit 1.
    for (const CombinedSampler& pair : stage.pairs) {
        if (pair.unit >= kShaderSlotCount || pair.textureSlot >= kShaderSlotCount)
            continue;
        // A sampler slot out of range marks a texture read without a sampler; its unit gets
        // sampler 0, so the texture's own parameters apply.
        bool sampled = pair.samplerSlot < kShaderSlotCount;
        if (!all && pair.textureSlot != textureSlot && !(sampled && pair.samplerSlot == samplerSlot))
            continue;
        bindUnit(stage, which, pair.unit, stage.textures[pair.textureSlot],
                 sampled ? stage.samplers[pair.samplerSlot] : 0);
    }
}

// Brings the context's vertex array from the previous layout to this one; null disables every
// attribute. Locations must be below 32, as they are bits of a 32-bit mask.
void applyInputLayout(DeviceContext& context, const InputLayout* layout) {
    uint32_t wanted = 0;
    if (layout != nullptr) {
        for (const InputElement& element : layout->elements)
            wanted |= 1u << element.location;
    }
    for (uint32_t location = 0; location < 32; ++location) {
        // Disables what the previous layout used and this one does not: with enabled 0b0111 and
        // wanted 0b0011, only location 2 is turned off.
        if ((context.enabledAttributes & ~wanted) & (1u << location))
            glDisableVertexArrayAttrib(context.vertexArray, location);
    }
    if (layout != nullptr) {
        for (const InputElement& element : layout->elements) {
            glEnableVertexArrayAttrib(context.vertexArray, element.location);
            if (element.type == GL_FLOAT)
                glVertexArrayAttribFormat(context.vertexArray, element.location, element.components, GL_FLOAT,
                                          GL_FALSE, element.offset);
            else
                glVertexArrayAttribIFormat(context.vertexArray, element.location, element.components,
                                           element.type, element.offset);
            // All attributes read from binding point 0, where drawVertexBuffer puts its buffer.
            glVertexArrayAttribBinding(context.vertexArray, element.location, 0);
        }
    }
    context.enabledAttributes = wanted;
}

} // namespace

// States are compared by address. A call with a blend factor is always carried out, because the
// record holds no factor to compare with. Null applies the default state and is never skipped.
void Direct3DService::setBlendState(const BlendState* state, const float* blendFactor) {
    DeviceContext& context = device_->current();
    if (state != nullptr && state == context.bound.currentBlendState && blendFactor == nullptr)
        return;
    (state != nullptr ? *state : BlendState::defaultState()).apply(blendFactor);
    context.bound.currentBlendState = state;
}

// Works as setBlendState does: the same non-null state is skipped, and null applies the default.
void Direct3DService::setRasterizerState(const RasterizerState* state) {
    DeviceContext& context = device_->current();
    if (state != nullptr && state == context.bound.currentRasterizerState)
        return;
    (state != nullptr ? *state : RasterizerState::defaultState()).apply();
    context.bound.currentRasterizerState = state;
}

void Direct3DService::setSampler(ShaderStage stage, uint32_t slot, const SamplerState* sampler) {
    if (slot >= kShaderSlotCount)
        return;
    DeviceContext& context = device_->current();
    // Pixel slot 0 has a record of its own that saves even the walk through the pairs; other slots
    // rely on the comparison in bindUnit.
    if (stage == ShaderStage::Pixel && slot == 0) {
        if (sampler != nullptr && sampler == context.bound.currentSampler0)
            return;
        context.bound.currentSampler0 = sampler;
    }
    StageBindings& bindings = context.stages[stageIndex(stage)];
    bindings.samplers[slot] = sampler != nullptr ? sampler->name() : 0;
    // kShaderSlotCount as the texture slot matches no pair, so only units using this sampler are
    // touched. kUnknown would not do as a filler: it belongs to the request for all pairs.
    bindPairs(bindings, stage, kShaderSlotCount, slot);
}

void Direct3DService::setShaderResource(ShaderStage stage, uint32_t slot, GLuint texture) {
    if (slot >= kShaderSlotCount)
        return;
    StageBindings& bindings = device_->current().stages[stageIndex(stage)];
    bindings.textures[slot] = texture;
    // The slot keeps the texture even if the current shader does not use it; a later shader's
    // pairs pick it up from there.
    bindPairs(bindings, stage, slot, kShaderSlotCount);
}

void Direct3DService::setConstantBuffer(ShaderStage stage, uint32_t slot, GLuint buffer) {
    if (slot >= kConstantBufferSlotCount)
        return;
    // Called for its effect alone: the thread must have a context before the GL call.
    device_->current();
    glBindBufferBase(GL_UNIFORM_BUFFER, uniformBufferBase(stage) + slot, buffer);
}

// Unlike constant buffers, the binding is used as given, with no offset for a stage.
void Direct3DService::setStorageBuffer(uint32_t binding, GLuint buffer) {
    device_->current();
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, binding, buffer);
}

// Adds the stage's base to the bindings the program holds now, so it must run once per program: a
// second call would add the base again. With a base of 16, a sampler on unit 3 moves to 19, where
// bindUnit puts that stage's local unit 3.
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
        if (!isSamplerType(static_cast<GLenum>(values[0])) || values[1] < 0)
            continue;
        // The elements of a sampler array have consecutive locations and units of their own: an
        // array of 4 at location 7 is shifted at 7, 8, 9 and 10.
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
        glUniformBlockBinding(program, static_cast<GLuint>(i), static_cast<GLuint>(binding + base));
    }
}

// The layout is applied only when the shader changes, so a shader must always come with the same
// layout; another one passed with the current shader is ignored. Null is never skipped.
void Direct3DService::setVertexShader(const void* shader, GLuint program, const InputLayout* layout) {
    DeviceContext& context = device_->current();
    if (shader != nullptr && shader == context.bound.currentVertexShader)
        return;
    glUseProgramStages(context.pipeline, GL_VERTEX_SHADER_BIT, program);
    applyInputLayout(context, layout);
    context.bound.currentVertexShader = shader;
}

void Direct3DService::setPixelShader(const void* shader, GLuint program,
                                     std::span<const CombinedSampler> samplers) {
    DeviceContext& context = device_->current();
    if (shader != nullptr && shader == context.bound.currentPixelShader)
        return;
    glUseProgramStages(context.pipeline, GL_FRAGMENT_SHADER_BIT, program);
    StageBindings& bindings = context.stages[stageIndex(ShaderStage::Pixel)];
    // The pairs are copied, so the span need not outlive the call. A new shader can map the same
    // slots to other units, which is why all pairs are bound again although no slot changed.
    bindings.pairs.assign(samplers.begin(), samplers.end());
    bindPairs(bindings, ShaderStage::Pixel, kUnknown, kUnknown);
    context.bound.currentPixelShader = shader;
}

void Direct3DService::setComputeShader(const void* shader, GLuint program,
                                       std::span<const CombinedSampler> samplers) {
    DeviceContext& context = device_->current();
    if (shader != nullptr && shader == context.bound.currentComputeShader)
        return;
    glUseProgramStages(context.pipeline, GL_COMPUTE_SHADER_BIT, program);
    // Compute has slots and pairs apart from the pixel stage, so switching between drawing and
    // dispatching disturbs neither.
    StageBindings& bindings = context.stages[stageIndex(ShaderStage::Compute)];
    bindings.pairs.assign(samplers.begin(), samplers.end());
    bindPairs(bindings, ShaderStage::Compute, kUnknown, kUnknown);
    context.bound.currentComputeShader = shader;
}

// Attaches mip level 0 to the context's framebuffer, which restoreContextState has bound, and sets
// the viewport to the whole view. The count of unordered access views goes back to 0, so following
// draws issue no barrier.
void Direct3DService::setRenderTarget(const RenderTargetView& view) {
    DeviceContext& context = device_->current();
    glNamedFramebufferTexture(context.framebuffer, GL_COLOR_ATTACHMENT0, view.texture, 0);
    glViewportIndexedf(0, 0.0f, 0.0f, static_cast<float>(view.width), static_cast<float>(view.height));
    glDepthRangeIndexed(0, 0.0, 1.0);
    context.graphicsUnorderedAccess = 0;
}

void Direct3DService::setRenderTargetWithUnorderedAccessViews(const RenderTargetView& view, uint32_t count,
                                                              const UnorderedAccessView* views) {
    // Has to come first, as it resets the view count that is recorded at the end.
    setRenderTarget(view);
    DeviceContext& context = device_->current();
    // The render target takes u0, so views[0] goes to image unit 1, views[1] to unit 2, and so on;
    // views past the last slot are dropped. Unbinding with texture 0 still needs a valid format,
    // hence GL_R32F.
    for (uint32_t i = 0; i < count && i + 1 < kUnorderedAccessSlotCount; ++i)
        glBindImageTexture(i + 1, views[i].texture, 0, GL_FALSE, 0, GL_READ_WRITE,
                           views[i].texture != 0 ? views[i].format : GL_R32F);
    context.graphicsUnorderedAccess = count;
}

// Once detached, the texture can be sampled without being a target at the same time, which GL
// leaves undefined.
void Direct3DService::unbindRenderTarget() {
    DeviceContext& context = device_->current();
    glNamedFramebufferTexture(context.framebuffer, GL_COLOR_ATTACHMENT0, 0, 0);
    context.graphicsUnorderedAccess = 0;
}

void Direct3DService::setComputeUnorderedAccessView(uint32_t slot, const UnorderedAccessView& view) {
    if (slot >= kUnorderedAccessSlotCount)
        return;
    device_->current();
    // Here the slot is the image unit itself, with no shift for a render target.
    glBindImageTexture(slot, view.texture, 0, GL_FALSE, 0, GL_READ_WRITE,
                       view.texture != 0 ? view.format : GL_R32F);
}

// ---- work and hand-off ----------------------------------------------------------------------------

void Direct3DService::drawVertexBuffer(const VertexBufferView& buffer) {
    DeviceContext& context = device_->current();
    glVertexArrayVertexBuffer(context.vertexArray, 0, buffer.buffer, 0, static_cast<GLsizei>(buffer.stride));
    glDrawArrays(glTopology(buffer.topology), 0, static_cast<GLsizei>(buffer.vertexCount));
    // Writes through image units are not ordered with later reads by themselves; without the
    // barrier the next draw could read old contents.
    if (context.graphicsUnorderedAccess != 0)
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
}

// Reads 3 * 28 = 84 bytes from `vertices`, so the bound vertex shader's layout must describe
// 28-byte vertices. A strip of three vertices is a single triangle.
void Direct3DService::drawTriangle(const void* vertices) {
    constexpr uint32_t kStride = 28;
    device_->current();
    GLuint buffer = 0;
    glCreateBuffers(1, &buffer);
    glNamedBufferData(buffer, 3 * kStride, vertices, GL_STREAM_DRAW);
    drawVertexBuffer({buffer, kStride, 3, PrimitiveTopology::TriangleStrip});
    // The name can go at once: GL keeps the storage until the draw that uses it is done.
    glDeleteBuffers(1, &buffer);
}

void Direct3DService::dispatch(uint32_t x, uint32_t y, uint32_t z) {
    device_->current();
    glDispatchCompute(x, y, z);
    // Issued after every dispatch, since compute results leave the shader through images or
    // storage buffers.
    glMemoryBarrier(GL_ALL_BARRIER_BITS);
}

// Copies a multisampled source into a destination of the same size with a framebuffer blit, which
// resolves the samples. Two framebuffers of its own are used, so the render target set for drawing
// stays attached and bound.
void Direct3DService::resolveSubresource(GLuint destination, GLuint source, uint32_t width, uint32_t height) {
    DeviceContext& context = device_->current();
    if (context.resolveRead == 0) {
        glCreateFramebuffers(1, &context.resolveRead);
        glCreateFramebuffers(1, &context.resolveDraw);
    }
    glNamedFramebufferTexture(context.resolveRead, GL_COLOR_ATTACHMENT0, source, 0);
    glNamedFramebufferTexture(context.resolveDraw, GL_COLOR_ATTACHMENT0, destination, 0);
    auto w = static_cast<GLint>(width), h = static_cast<GLint>(height);
    glBlitNamedFramebuffer(context.resolveRead, context.resolveDraw, 0, 0, w, h, 0, 0, w, h,
                           GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // Detached again so that these framebuffers do not keep hold of textures their owners delete.
    glNamedFramebufferTexture(context.resolveRead, GL_COLOR_ATTACHMENT0, 0, 0);
    glNamedFramebufferTexture(context.resolveDraw, GL_COLOR_ATTACHMENT0, 0, 0);
}

GpuFence Direct3DService::signalFence() {
    device_->current();
    GLsync sync = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // Without the flush the fence could stay in this context's command queue, and another context
    // waiting for it might never see it signalled.
    glFlush();
    return GpuFence(sync);
}

// Makes the GPU wait, not the caller: commands given in this context afterwards run once the fence
// is signalled. An empty fence is nothing to wait for.
void Direct3DService::waitFence(const GpuFence& fence) {
    device_->current();
    if (fence)
        glWaitSync(fence.get(), 0, GL_TIMEOUT_IGNORED);
}

// Blocks the calling thread for at most the given time; a timeout of 0 only asks. An empty fence
// counts as done, and false covers both a timeout and a failed wait.
bool Direct3DService::waitFenceOnCpu(const GpuFence& fence, uint64_t timeoutNanoseconds) {
    device_->current();
    if (!fence)
        return true;
    GLenum result = glClientWaitSync(fence.get(), GL_SYNC_FLUSH_COMMANDS_BIT, timeoutNanoseconds);
    return result == GL_ALREADY_SIGNALED || result == GL_CONDITION_SATISFIED;
}

} // namespace Media
