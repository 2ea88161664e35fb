#pragma once

// Owning handles of the GL objects that live in the share group of the GPU device (textures, buffers,
// samplers, programs, syncs), each released in one place. Framebuffers, vertex arrays and program
// pipelines belong to one context and are kept by the device's per-thread contexts instead.
//
// Threads: a handle may be moved to and destroyed on any thread. A thread that draws (one with a context
// of the live device) deletes the name at once; any other thread (a frame thread, the main thread, a
// cache worker) never makes a context for it: the name waits in a graveyard that the next device call
// of a drawing thread empties. After the device is gone every object has gone with its share group,
// and releasing does nothing.
// Ownership: a handle owns its name and is move-only.

#include <epoxy/gl.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace Media {

// Makes the calling thread's context of the live GPU device current; false when no device exists.
bool ensureGpuContext();

enum class GlKind : uint8_t { Texture, Buffer, Sampler, Program, Sync };
// Deletes a shared GL object now on a drawing thread, else leaves it to the next drawing thread (see
// the threads note above). `sync` is the object of GlKind::Sync, `name` that of the others.
void releaseGpuObject(GlKind kind, GLuint name, GLsync sync = nullptr);
// Deletes the objects of the graveyard; the calling thread's context is current.
void emptyGpuGraveyard();
// Objects waiting in the graveyard.
std::size_t gpuGraveyardSize();

// A process-wide number for a linked program or a state object, never given twice: bound-state
// caches compare these, since addresses and GL names are reused as soon as an object goes.
uint64_t nextGpuSerial();

// Counts deletions of textures and samplers, each logged with its name. GL hands a freed name out
// again at once, so when the count moves every context forgets what it holds of the logged names.
// Raised before the name is freed, so whoever receives the name again also sees the new count.
inline std::atomic<uint64_t> gpuNameEpoch{1};
inline uint64_t currentGpuNameEpoch() {
    return gpuNameEpoch.load(std::memory_order_acquire);
}

template <class Deleter> class GlName {
public:
    GlName() = default;
    explicit GlName(GLuint name) : name_(name) {}
    ~GlName() { reset(); }
    GlName(GlName&& other) noexcept : name_(std::exchange(other.name_, 0)) {}
    GlName& operator=(GlName&& other) noexcept {
        if (this != &other) {
            reset();
            name_ = std::exchange(other.name_, 0);
        }
        return *this;
    }
    GlName(const GlName&) = delete;
    GlName& operator=(const GlName&) = delete;

    GLuint get() const { return name_; }
    explicit operator bool() const { return name_ != 0; }
    // Gives the name up without deleting it.
    GLuint release() { return std::exchange(name_, 0); }
    void reset(GLuint name = 0) {
        if (name_ != 0)
            releaseGpuObject(Deleter::kKind, name_);
        name_ = name;
    }

private:
    GLuint name_ = 0;
};

struct GlTextureDeleter {
    static constexpr GlKind kKind = GlKind::Texture;
};
struct GlBufferDeleter {
    static constexpr GlKind kKind = GlKind::Buffer;
};
struct GlSamplerDeleter {
    static constexpr GlKind kKind = GlKind::Sampler;
};
struct GlProgramDeleter {
    static constexpr GlKind kKind = GlKind::Program;
};

using GlTexture = GlName<GlTextureDeleter>;
using GlBuffer = GlName<GlBufferDeleter>;
using GlSampler = GlName<GlSamplerDeleter>;
using GlProgram = GlName<GlProgramDeleter>;

// A fence in the GPU command stream; see Direct3DService::signalFence.
class GpuFence {
public:
    GpuFence() = default;
    explicit GpuFence(GLsync sync) : sync_(sync) {}
    ~GpuFence() { reset(); }
    GpuFence(GpuFence&& other) noexcept : sync_(std::exchange(other.sync_, nullptr)) {}
    GpuFence& operator=(GpuFence&& other) noexcept {
        if (this != &other) {
            reset();
            sync_ = std::exchange(other.sync_, nullptr);
        }
        return *this;
    }
    GpuFence(const GpuFence&) = delete;
    GpuFence& operator=(const GpuFence&) = delete;

    GLsync get() const { return sync_; }
    explicit operator bool() const { return sync_ != nullptr; }
    void reset() {
        if (sync_ != nullptr)
            releaseGpuObject(GlKind::Sync, 0, sync_);
        sync_ = nullptr;
    }

private:
    GLsync sync_ = nullptr;
};

} // namespace Media
