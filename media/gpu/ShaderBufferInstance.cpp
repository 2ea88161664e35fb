/*
 * Lets script shaders bind buffers through one interface: the two adapters forward each request to
 * the buffer they wrap, and both get private copies through lendCopy. That function borrows from a
 * list kept in the calling context's scratch storage. An adapter holds at most one copy at a time,
 * marked as lent, and gives it back when it needs another size or format or is destroyed. Giving
 * back has to happen on the context that lent the copy, because findCopy looks nowhere else.
 */
#include "media/gpu/ShaderBufferInstance.h"

#include "media/gpu/GpuBuffer.h"

#include <vector>

namespace Media {

namespace {

// The copies a drawing context keeps for adapters, each lent to one adapter at a time.
struct KeptCopies {
    // The buffer is held by pointer, so the address an adapter keeps in copy_ stays valid when the
    // vector grows and moves its elements.
    struct Copy {
        std::unique_ptr<ResourceBuffer> buffer;
        bool lent = false;
    };
    std::vector<Copy> copies;
};
// Its address is the key of the scratch slot; the value is not read.
const char kKeptCopiesKey = 0;

// Finds the entry by buffer address; null when this context has no list or the list lacks the
// buffer. The result goes stale once the vector grows, so callers use it at once.
KeptCopies::Copy* findCopy(ResourceBuffer* buffer) {
    Direct3DService* device = Direct3DService::Get();
    auto& slot = device->contextScratch(&kKeptCopiesKey);
    auto* kept = static_cast<KeptCopies*>(slot.get());
    if (kept == nullptr)
        return nullptr;
    for (KeptCopies::Copy& copy : kept->copies)
        if (copy.buffer.get() == buffer)
            return &copy;
    return nullptr;
}

} // namespace

ShaderBufferInstance::~ShaderBufferInstance() {
    if (copy_ != nullptr)
        if (KeptCopies::Copy* copy = findCopy(copy_))
            copy->lent = false;
}

ResourceBuffer& ShaderBufferInstance::lendCopy(uint32_t width, uint32_t height, uint32_t format) {
    if (copy_ != nullptr && copy_->getWidth() == width && copy_->getHeight() == height &&
        copy_->getFormat() == format)
        return *copy_;
    if (copy_ != nullptr)
        if (KeptCopies::Copy* copy = findCopy(copy_))
            copy->lent = false;
    copy_ = nullptr;
    auto& slot = Direct3DService::Get()->contextScratch(&kKeptCopiesKey);
    if (!slot)
        slot = std::make_shared<KeptCopies>();
    auto& kept = *static_cast<KeptCopies*>(slot.get());
    KeptCopies::Copy* chosen = nullptr;
    // One of the size first, else any free one of the format, resized.
    for (KeptCopies::Copy& copy : kept.copies)
        if (!copy.lent && copy.buffer->getFormat() == format && copy.buffer->getWidth() == width &&
            copy.buffer->getHeight() == height) {
            chosen = &copy;
            break;
        }
    if (chosen == nullptr)
        for (KeptCopies::Copy& copy : kept.copies)
            if (!copy.lent && copy.buffer->getFormat() == format) {
                // Resizing a free copy before adding one keeps the list, for each format, no
                // longer than the largest number of copies lent at the same time.
                copy.buffer->resizeTexture(width, height);
                chosen = &copy;
                break;
            }
    if (chosen == nullptr) {
        kept.copies.push_back({std::make_unique<ResourceBuffer>(width, height, format), false});
        // Taken after push_back, which may move the entries.
        chosen = &kept.copies.back();
    }
    chosen->lent = true;
    copy_ = chosen->buffer.get();
    return *copy_;
}

// ---- ShaderResourceBuffer

void ShaderResourceBuffer::bindTarget() {
    setResourceTarget(*buffer_.service(), buffer_);
}

GLuint ShaderResourceBuffer::getResourceView() {
    return buffer_.shaderResourceView();
}

const UnorderedAccessView& ShaderResourceBuffer::getAccessView() {
    return buffer_.unorderedAccessView();
}

GLuint ShaderResourceBuffer::getCopyResourceView() {
    ResourceBuffer& copy = lendCopy(buffer_.getWidth(), buffer_.getHeight(), buffer_.getFormat());
    copy.copyRegionFrom(buffer_, 0, 0, buffer_.getWidth(), buffer_.getHeight());
    return copy.shaderResourceView();
}

uint32_t ShaderResourceBuffer::getWidth() const {
    return buffer_.getWidth();
}

uint32_t ShaderResourceBuffer::getHeight() const {
    return buffer_.getHeight();
}

void ShaderResourceBuffer::noteWrite() {
    buffer_.noteWrite();
}

// ---- ShaderRenderBuffer

void ShaderRenderBuffer::bindTarget() {
    setRenderTarget(*buffer_.service(), buffer_);
}

GLuint ShaderRenderBuffer::getResourceView() {
    if (buffer_.multisampled())
        return getCopyResourceView();
    return buffer_.createShaderResourceView();
}

const UnorderedAccessView& ShaderRenderBuffer::getAccessView() {
    return buffer_.createUnorderedAccessView();
}

GLuint ShaderRenderBuffer::getCopyResourceView() {
    ResourceBuffer& copy =
        lendCopy(buffer_.getWidth(), buffer_.getHeight(), buffer_.service()->pixelFormat());
    buffer_.copyInto(copy);
    return copy.shaderResourceView();
}

uint32_t ShaderRenderBuffer::getWidth() const {
    return buffer_.getWidth();
}

uint32_t ShaderRenderBuffer::getHeight() const {
    return buffer_.getHeight();
}

void ShaderRenderBuffer::noteWrite() {
    buffer_.noteWrite();
}

} // namespace Media
