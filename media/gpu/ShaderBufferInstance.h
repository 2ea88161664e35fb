#pragma once

// Adapters that bind any GPU buffer to a script shader: as the only render target, as a shader
// resource, as an unordered-access view, or as a private copy for a shader that reads the buffer it
// also writes. ShaderResourceBuffer wraps a ResourceBuffer, ShaderRenderBuffer the frame being
// composed (a RenderBuffer).
//
// Private copies come from buffers kept by the calling thread's drawing context and are lent for the
// adapter's life: after the first calls of a size nothing is allocated.
//
// Threads: an adapter lives for one script function call on the thread of the run.
// Ownership: the wrapped buffer is not owned; a ShaderResourceBuffer may hold a reference that keeps
// it alive for the call.

#include "media/gpu/Direct3DService.h"

#include <cstdint>
#include <memory>

namespace Media {

class RenderBuffer;
class ResourceBuffer;

class ShaderBufferInstance {
public:
    virtual ~ShaderBufferInstance();
    ShaderBufferInstance(const ShaderBufferInstance&) = delete;
    ShaderBufferInstance& operator=(const ShaderBufferInstance&) = delete;

    // Binds the buffer as the only render target with a full-size viewport.
    virtual void bindTarget() = 0;
    // The shader resource view (texture), created on first request.
    virtual GLuint getResourceView() = 0;
    virtual const UnorderedAccessView& getAccessView() = 0;
    // A copy of the whole buffer taken now, as a shader resource view; a later call copies again.
    virtual GLuint getCopyResourceView() = 0;
    virtual uint32_t getWidth() const = 0;
    virtual uint32_t getHeight() const = 0;
    // The wrapped buffer, used as the buffer's identity.
    virtual const void* getWrappedBuffer() const = 0;
    // Records a write by the calling context (after a draw or dispatch into the buffer).
    virtual void noteWrite() = 0;

protected:
    ShaderBufferInstance() = default;
    // A kept buffer of the context, lent to this adapter, of that size and format.
    ResourceBuffer& lendCopy(uint32_t width, uint32_t height, uint32_t format);

private:
    ResourceBuffer* copy_ = nullptr;
};

class ShaderResourceBuffer final : public ShaderBufferInstance {
public:
    explicit ShaderResourceBuffer(ResourceBuffer& buffer) : buffer_(buffer) {}
    explicit ShaderResourceBuffer(std::shared_ptr<ResourceBuffer> buffer)
        : buffer_(*buffer), held_(std::move(buffer)) {}

    void bindTarget() override;
    GLuint getResourceView() override;
    const UnorderedAccessView& getAccessView() override;
    GLuint getCopyResourceView() override;
    uint32_t getWidth() const override;
    uint32_t getHeight() const override;
    const void* getWrappedBuffer() const override { return &buffer_; }
    void noteWrite() override;
    ResourceBuffer& buffer() const { return buffer_; }

private:
    ResourceBuffer& buffer_;
    std::shared_ptr<ResourceBuffer> held_;
};

class ShaderRenderBuffer final : public ShaderBufferInstance {
public:
    explicit ShaderRenderBuffer(RenderBuffer& buffer) : buffer_(buffer) {}

    void bindTarget() override;
    // A multisampled frame has no view of its own: its resolved copy serves.
    GLuint getResourceView() override;
    const UnorderedAccessView& getAccessView() override;
    GLuint getCopyResourceView() override;
    uint32_t getWidth() const override;
    uint32_t getHeight() const override;
    const void* getWrappedBuffer() const override { return &buffer_; }
    void noteWrite() override;
    RenderBuffer& buffer() const { return buffer_; }

private:
    RenderBuffer& buffer_;
};

} // namespace Media
