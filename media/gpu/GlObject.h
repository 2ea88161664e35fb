#pragma once

// Owning handles of the GL objects that live in the share group of the GPU device (textures, buffers,
// samplers, programs, syncs), each released in one place. Framebuffers, vertex arrays and program
// pipelines belong to one context and are kept by the device's per-thread contexts instead.
//
// Threads: a handle may be moved to and destroyed on any thread; the deleter first makes the calling
// thread's context current (creating it when needed). After the device is gone every object has gone
// with its share group, and the deleters do nothing.
// Ownership: a handle owns its name and is move-only.

#include <epoxy/gl.h>

#include <atomic>
#include <cstdint>
#include <utility>

namespace Media {

// Makes the calling thread's context of the live GPU device current; false when no device exists.
bool ensureGpuContext();

// A process-wide number for a linked program or a state object, never given twice: bound-state
// caches compare these, since addresses and GL names are reused as soon as an object goes.
uint64_t nextGpuSerial();

// Counts deletions of textures and samplers. GL hands a freed name out again at once, so every
// context forgets what its units and its target hold whenever the count moves. Raised before the
// name is freed, so whoever receives the name again also sees the new count.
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
        if (name_ != 0 && ensureGpuContext())
            Deleter{}(name_);
        name_ = name;
    }

private:
    GLuint name_ = 0;
};

struct GlTextureDeleter {
    void operator()(GLuint name) const {
        gpuNameEpoch.fetch_add(1, std::memory_order_acq_rel);
        glDeleteTextures(1, &name);
    }
};
struct GlBufferDeleter {
    void operator()(GLuint name) const { glDeleteBuffers(1, &name); }
};
struct GlSamplerDeleter {
    void operator()(GLuint name) const {
        gpuNameEpoch.fetch_add(1, std::memory_order_acq_rel);
        glDeleteSamplers(1, &name);
    }
};
struct GlProgramDeleter {
    void operator()(GLuint name) const { glDeleteProgram(name); }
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
        if (sync_ != nullptr && ensureGpuContext())
            glDeleteSync(sync_);
        sync_ = nullptr;
    }

private:
    GLsync sync_ = nullptr;
};

} // namespace Media
