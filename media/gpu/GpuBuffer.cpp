/*
 * Keeps pixels in OpenGL textures labelled with DXGI format numbers and moves them between images,
 * effects and CPU memory. A ResourceBuffer is a single-sample texture with views built on demand;
 * a RenderBuffer is a drawing surface, possibly multisampled, that also keeps depth, normal,
 * transparency and shadow buffers across frames. Pixels leave a RenderBuffer by resolve, blit or
 * raw copy, or through a CpuAccessBuffer, filled by copyFrom and emptied by read. Write marks link
 * writers to later users through the service's acquire. RenderBuffer::createTexture2D must precede
 * its views, and beginFrame must precede a frame's lights.
 */
#include "media/gpu/GpuBuffer.h"

#include "core/log/Exception.h"
#include "media/gpu/ResourceConvert.h"
#include "media/image/ImageBuffer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace Media {

namespace {

// These are DXGI_FORMAT values, the same numbering that images, findGpuFormat and the error
// messages use. They must keep the DXGI numbers, since they are compared directly with formats
// that callers pass in.
constexpr uint32_t kR32Float = 41;
constexpr uint32_t kR32G32Float = 16;
constexpr uint32_t kR16G16B16A16Float = 10;
constexpr uint32_t kR16G16B16A16Snorm = 13;
constexpr uint32_t kR8G8B8A8Unorm = 28;
constexpr uint32_t kG8R8G8B8Unorm = 69;
constexpr uint32_t kB8G8R8A8Unorm = 87;
constexpr uint32_t kYuy2 = 107;

const char* glErrorName(uint32_t error) {
    switch (error) {
    case GL_INVALID_ENUM:
        return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE:
        return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION:
        return "GL_INVALID_OPERATION";
    case GL_OUT_OF_MEMORY:
        return "GL_OUT_OF_MEMORY";
    case GL_INVALID_FRAMEBUFFER_OPERATION:
        return "GL_INVALID_FRAMEBUFFER_OPERATION";
    default:
        return "GL error";
    }
}

[[noreturn]] void throwGlError(const char* call, const char* place, uint32_t error) {
    throw System::Exception::fromLibraryError(call, place, error, glErrorName(error));
}

// Run before a checked GL call so that an error left by earlier work is not blamed on that call.
// GL may hold several error flags at once, hence the loop.
void drainErrors() {
    while (glGetError() != GL_NO_ERROR) {
    }
}

// Reports the first pending error and discards the rest, so the exception names one cause and the
// next check starts from an empty state. It blames the right call only if drainErrors ran just
// before that call.
void checkGl(const char* call, const char* place) {
    if (GLenum error = glGetError(); error != GL_NO_ERROR) {
        drainErrors();
        throwGlError(call, place, error);
    }
}

// Also makes the service's context current, so a caller may issue GL calls directly after it.
// Constructors use it on the pointer from Direct3DService::Get(), which they store before it is
// checked.
Direct3DService& requireService(Direct3DService* service, const char* place) {
    if (service == nullptr)
        throw System::Exception::fromMessage(place, "GPU device not available.");
    service->makeCurrent();
    return *service;
}

const GpuFormat& requireFormat(uint32_t format, const char* place) {
    const GpuFormat* entry = findGpuFormat(format);
    if (entry == nullptr)
        throw System::Exception::fromMessageFormat(place, "invalid pixel format.", "DXGI format %u", format);
    return *entry;
}

// A texture that is not a render target cannot have the view; GL would accept the attachment and
// fail later, far from the cause.
[[noreturn]] void throwMissingBinding(const char* call, const char* place, uint32_t format) {
    throw System::Exception::fromMessageFormat(place, "the texture lacks the binding of the view.",
                                               "%s on DXGI format %u", call, format);
}

[[noreturn]] void throwNoTexture(const char* place) {
    throw System::Exception::fromMessage(place, "the buffer has no texture.");
}

// Copies level 0 rectangles between textures of the same texel size.
void copyTexture(GLuint source, GLuint destination, uint32_t sourceX, uint32_t sourceY, uint32_t destinationX,
                 uint32_t destinationY, uint32_t width, uint32_t height, const char* place) {
    drainErrors();
    glCopyImageSubData(source, GL_TEXTURE_2D, 0, static_cast<GLint>(sourceX), static_cast<GLint>(sourceY), 0,
                       destination, GL_TEXTURE_2D, 0, static_cast<GLint>(destinationX),
                       static_cast<GLint>(destinationY), 0, static_cast<GLsizei>(width),
                       static_cast<GLsizei>(height), 1);
    // An error here usually means mismatched texel sizes or a rectangle outside one of the
    // textures. The raw copy converts nothing, so callers check the bounds themselves.
    checkGl("glCopyImageSubData", place);
}

// Sets alpha to 1 everywhere, leaving colour, through the device's one framebuffer.
void makeOpaque(Direct3DService& service, GLuint texture, uint32_t width, uint32_t height,
                const char* place) {
    const float opaque[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    drainErrors();
    // The last argument restricts the clear to the alpha channel; the three zeros in the colour
    // are therefore not written.
    service.clearRenderTarget({texture, width, height}, opaque, 8);
    checkGl("glClearNamedFramebufferfv", place);
}

// Limits a requested side to kMaxTextureSide without reporting it. Code that needs the real size
// must read width_ and height_ afterwards, not its own arguments, as createExpanded does.
uint32_t cropSide(uint32_t side) {
    return std::min(side, kMaxTextureSide);
}

// Rounds to nearest: 0.5 gives 127.5 + 0.5 = 128, and 0.25 gives 64.25, cut to 64. The negated
// comparison also sends NaN to 0, which a plain value <= 0 test would let through to an undefined
// cast.
uint8_t toUnorm8(float value) {
    if (!(value > 0.0f))
        return 0;
    if (value >= 1.0f)
        return 255;
    return static_cast<uint8_t>(value * 255.0f + 0.5f);
}

} // namespace

// ---- ResourceBuffer

ResourceBuffer::ResourceBuffer(uint32_t width, uint32_t height) : service_(Direct3DService::Get()) {
    constexpr const char* kPlace = "Media::ResourceBuffer::ResourceBuffer";
    // The device's pixel format is the default for buffers made without an explicit one; clone,
    // createExpanded and createResourceBuffer all get their format this way.
    format_ = requireService(service_, kPlace).pixelFormat();
    width_ = cropSide(width);
    height_ = cropSide(height);
    // A buffer of 0 by 0 stays without a texture. That is a valid state: copyFromRGBA requires it,
    // and the copying methods test for it.
    if (width_ != 0 || height_ != 0)
        createTexture2D();
}

ResourceBuffer::ResourceBuffer(uint32_t width, uint32_t height, uint32_t format)
    : service_(Direct3DService::Get()), width_(cropSide(width)), height_(cropSide(height)), format_(format) {
    requireService(service_, "Media::ResourceBuffer::ResourceBuffer");
    if (width_ != 0 || height_ != 0)
        createTexture2D();
}

ResourceBuffer::ResourceBuffer(const ImageBuffer& image, const ConvertOptions& options)
    : service_(Direct3DService::Get()) {
    constexpr const char* kPlace = "Media::ResourceBuffer::ResourceBuffer";
    format_ = requireService(service_, kPlace).pixelFormat();
    // Equal formats are uploaded as they are. Otherwise the still empty buffer, with format_
    // already set to the device format, is handed to the converter to be filled.
    if (image.format != format_)
        ResourceConvert().convert(image, *this, options);
    else
        createFromImage(image);
}

std::shared_ptr<ResourceBuffer> ResourceBuffer::createShared(const ImageBuffer& image) {
    auto buffer = std::make_shared<ResourceBuffer>(image, ConvertOptions{0, 0});
    // Creating the view here makes a missing texture throw now, and spares later
    // shaderResourceView calls from changing the view flag of a buffer that several owners may
    // use.
    buffer->createShaderResourceView();
    buffer->sharedReadOnly_ = true;
    return buffer;
}

std::unique_ptr<ResourceBuffer>
ResourceBuffer::createFromImageBuffer(const std::shared_ptr<ImageBuffer>& image,
                                      const ConvertOptions& options) {
    // A null image yields a null buffer instead of an exception, so callers must test the result.
    if (!image)
        return nullptr;
    return std::make_unique<ResourceBuffer>(*image, options);
}

ResourceBuffer::~ResourceBuffer() {
    releaseResource();
}

// Replaces the texture using the current width_, height_ and format_. Without initial data the
// pixels may be those of a pooled texture's former owner, so callers must write before they read;
// createExpanded clears first for this reason.
void ResourceBuffer::createTexture2D(const SubresourceData* initialData) {
    constexpr const char* kPlace = "Media::ResourceBuffer::createTexture2D";
    // The old texture goes back first, along with the views that carry its name. Callers that
    // change the size or format must release before doing so, because pooling uses those fields.
    releaseResource();
    requireService(service_, kPlace);
    const GpuFormat& format = requireFormat(format_, kPlace);
    const bool hasData = initialData != nullptr && initialData->pixels != nullptr;
    // A result of 0 means that no pooled texture was obtained and a new one must be made. Sizes
    // with a zero side do not ask the pool.
    if (GLuint pooled =
            width_ != 0 && height_ != 0 ? service_->takePooledTexture(width_, height_, format_) : 0) {
        // Not cleared: a write to a texture that queued draws still read waits for them on some drivers
        // (llvmpipe), which would cost what the pool saves.
        texture_.reset(pooled);
    } else if (uint32_t error = Media::createTexture2D(format, width_, height_, 1, texture_)) {
        throwGlError("glTextureStorage2D", kPlace, error);
    }
    if (hasData) {
        if (uint32_t error = uploadPixels(texture_.get(), format, 0, 0, width_, height_, initialData->pixels,
                                          initialData->rowPitch)) {
            // Drops the texture whose upload failed, so the buffer does not look filled to later
            // calls that test texture_.
            texture_.reset();
            throwGlError("glTextureSubImage2D", kPlace, error);
        }
    }
    // Pixels are often uploaded on a loader thread and drawn on another: hand them over at once.
    service_->noteWrite(writeMark_, hasData);
}

void ResourceBuffer::createShaderResourceView() {
    if (!texture_)
        throwNoTexture("Media::ResourceBuffer::createShaderResourceView");
    // In GL a sampled view is just the texture name, so there is no object to create; the flag
    // records that the texture was found present.
    hasShaderResourceView_ = true;
}

namespace {
// Full bindings (render target and unordered access) only for the formats effects render into.
bool hasFullBindings(const Direct3DService& service, uint32_t format) {
    const GpuFormat* entry = findGpuFormat(format);
    // Unknown formats count as lacking the bindings, so the callers throw their missing binding
    // error instead of dereferencing null.
    if (entry == nullptr || !entry->renderable)
        return false;
    return format == service.pixelFormat() || format == service.maskFormat() || format == kR32Float ||
           format == kR32G32Float;
}

// The signed-normalised format is held as floats; a real target of it would clamp.
std::array<float, 4> clearColor(uint32_t format, const float color[4]) {
    std::array<float, 4> value = {color[0], color[1], color[2], color[3]};
    // Applies the range that a signed-normalised target would impose: 1.5 becomes 1.0 and -2.0
    // becomes -1.0. Other formats pass through unchanged.
    if (format == kR16G16B16A16Snorm) {
        for (float& channel : value)
            channel = std::clamp(channel, -1.0f, 1.0f);
    }
    return value;
}
} // namespace

void ResourceBuffer::createRenderTargetView() {
    constexpr const char* kPlace = "Media::ResourceBuffer::createRenderTargetView";
    if (!texture_)
        throwNoTexture(kPlace);
    // Narrower than the test in RenderBuffer, which asks just for a renderable format: here the
    // format must also be one of those that effects draw into.
    if (!hasFullBindings(*service_, format_))
        throwMissingBinding("glNamedFramebufferTexture", kPlace, format_);
    renderTargetView_ = {texture_.get(), width_, height_};
    hasRenderTargetView_ = true;
}

void ResourceBuffer::createUnorderedAccessView() {
    constexpr const char* kPlace = "Media::ResourceBuffer::createUnorderedAccessView";
    if (!texture_)
        throwNoTexture(kPlace);
    if (!hasFullBindings(*service_, format_))
        throwMissingBinding("glBindImageTexture", kPlace, format_);
    // The lookup cannot return null here, because hasFullBindings has already found the same
    // format.
    unorderedAccessView_ = {texture_.get(), findGpuFormat(format_)->internalFormat};
    hasUnorderedAccessView_ = true;
}

// Views are cleared before the texture because they hold its bare name, which may soon belong to
// another buffer. The size and format fields stay as they are, and calling this on an empty buffer
// does nothing more than clear the flags.
void ResourceBuffer::releaseResource() {
    hasUnorderedAccessView_ = false;
    unorderedAccessView_ = {};
    hasRenderTargetView_ = false;
    renderTargetView_ = {};
    hasShaderResourceView_ = false;
    // A shared read-only texture stays out of the pool, since the pool would pass it to a new
    // owner free to write into it.
    if (texture_ && !sharedReadOnly_ && service_ != nullptr) {
        const GpuFormat* format = findGpuFormat(format_);
        // The byte count is widened to 64 bits before multiplying. For example, 1920 by 1080 at 4
        // bytes per pixel is 8294400. A format missing from the table is counted at 16 bytes.
        const uint64_t bytes = uint64_t{width_} * height_ * (format != nullptr ? format->bytesPerPixel : 16);
        // When the pool accepts the texture it becomes the owner, so the handle must let go
        // without deleting. If it refuses, the reset below frees the texture. The write mark goes
        // along, so the pool knows of the last write.
        if (service_->poolTexture(texture_.get(), width_, height_, format_, bytes, writeMark_))
            texture_.release();
    }
    texture_.reset();
}

// Releases first, while width_ and height_ still describe the old texture; pooling it under the
// new size would let a later request receive a texture of the wrong dimensions. Old pixels are not
// carried over.
void ResourceBuffer::resizeTexture(uint32_t width, uint32_t height) {
    releaseResource();
    width_ = cropSide(width);
    height_ = cropSide(height);
    if (width_ != 0 && height_ != 0)
        createTexture2D();
}

GLuint ResourceBuffer::shaderResourceView() {
    if (!hasShaderResourceView_)
        createShaderResourceView();
    // Runs on each request, not just when the view is made, because the buffer may have been
    // written in between by another context. The same holds for the other two view accessors.
    service_->acquire(writeMark_);
    return texture_.get();
}

const RenderTargetView& ResourceBuffer::renderTargetView() {
    if (!hasRenderTargetView_)
        createRenderTargetView();
    service_->acquire(writeMark_);
    return renderTargetView_;
}

const UnorderedAccessView& ResourceBuffer::unorderedAccessView() {
    if (!hasUnorderedAccessView_)
        createUnorderedAccessView();
    service_->acquire(writeMark_);
    return unorderedAccessView_;
}

void ResourceBuffer::createFromImage(const ImageBuffer& image) {
    // Must come before the three assignments below, which would otherwise relabel the old texture
    // before it is offered to the pool.
    releaseResource();
    width_ = image.width;
    height_ = image.height;
    // Packed YUY2 pixels are stored in a G8R8G8B8 texture, so afterwards getFormat no longer
    // equals the image's format.
    format_ = image.format == kYuy2 ? kG8R8G8B8Unorm : image.format;
    SubresourceData data{image.pixels.data(), image.pitch, image.pitch * image.height};
    createTexture2D(&data);
}

// Call this after the last write and before other threads receive the buffer: it changes the write
// mark and the view flag without a lock.
void ResourceBuffer::shareReadOnly() {
    createShaderResourceView();
    sharedReadOnly_ = true;
    service_->makeCurrent();
    // Finished commands are seen by every context of the share group that binds the texture afterwards.
    glFinish();
    // With the commands finished, the mark is emptied of its context and fence, leaving later
    // acquire calls no earlier write to wait for.
    writeMark_.context = 0;
    writeMark_.acquired.store(0);
    writeMark_.fence.reset();
}

void ResourceBuffer::clear(const float color[4]) {
    constexpr const char* kPlace = "Media::ResourceBuffer::clear";
    // Besides giving the name, this throws if the texture is missing or its format cannot be drawn
    // into, and acquires earlier writes. Work buffers rely on it to rebuild the view after
    // resizeTexture.
    GLuint target = renderTargetView().texture;
    std::array<float, 4> value = clearColor(format_, color);
    service_->makeCurrent();
    drainErrors();
    glClearTexImage(target, 0, GL_RGBA, GL_FLOAT, value.data());
    checkGl("glClearTexImage", kPlace);
    noteWrite();
}

// Right and bottom are exclusive, and the rectangle is clipped to the texture. On a width of 100,
// left -5 and right 10 clear columns 0 to 9. Empty or fully outside rectangles write nothing.
void ResourceBuffer::clearRect(const float color[4], int32_t left, int32_t top, int32_t right,
                               int32_t bottom) {
    constexpr const char* kPlace = "Media::ResourceBuffer::clearRect";
    if (left >= right || top >= bottom)
        return;
    GLuint target = renderTargetView().texture;
    // 64-bit values let signed edges and the unsigned width_ and height_ be compared without a
    // negative edge turning into a huge positive one.
    int64_t x0 = std::max<int64_t>(left, 0), y0 = std::max<int64_t>(top, 0);
    int64_t x1 = std::min<int64_t>(right, width_), y1 = std::min<int64_t>(bottom, height_);
    if (x0 >= x1 || y0 >= y1)
        return;
    std::array<float, 4> value = clearColor(format_, color);
    service_->makeCurrent();
    drainErrors();
    glClearTexSubImage(target, 0, static_cast<GLint>(x0), static_cast<GLint>(y0), 0,
                       static_cast<GLsizei>(x1 - x0), static_cast<GLsizei>(y1 - y0), 1, GL_RGBA, GL_FLOAT,
                       value.data());
    checkGl("glClearTexSubImage", kPlace);
    noteWrite();
}

void ResourceBuffer::copyRegionFrom(ResourceBuffer& source, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    // Copies whenever the region lies inside the source and fits here; a larger destination keeps the
    // rest of its pixels.
    if (!texture_ || !source.texture_ || w == 0 || h == 0)
        return;
    // The region lands at the top left corner, so its size alone decides whether it fits. Failing
    // this or the next test leaves the destination untouched and reports nothing to the caller.
    if (w > width_ || h > height_)
        return;
    // The sum is made in 64 bits: with x = 4294967295 and w = 2, a 32-bit sum would wrap to 1 and
    // pass the test.
    if (uint64_t{x} + w > source.width_ || uint64_t{y} + h > source.height_)
        return;
    // Both marks matter: the source is read, and the destination may hold earlier writes that must
    // come before this one.
    service_->acquire(source.writeMark_);
    service_->acquire(writeMark_);
    copyTexture(source.texture_.get(), texture_.get(), x, y, 0, 0, w, h,
                "Media::ResourceBuffer::copyRegionFrom");
    noteWrite();
}

std::unique_ptr<ResourceBuffer> ResourceBuffer::clone() {
    // The copy gets the device's pixel format, not format_, and the pixels are copied raw, so the
    // two formats need the same texel size.
    auto copy = std::make_unique<ResourceBuffer>(width_, height_);
    if (texture_ && copy->texture_) {
        service_->acquire(writeMark_);
        copyTexture(texture_.get(), copy->texture_.get(), 0, 0, 0, 0, width_, height_,
                    "Media::ResourceBuffer::clone");
        copy->noteWrite();
    }
    return copy;
}

// Returns a w by h buffer with this picture's top left corner placed at (x, y) and transparent
// black elsewhere. Negative offsets cut off the left or top part of the picture. This buffer
// itself is not changed.
std::unique_ptr<ResourceBuffer> ResourceBuffer::createExpanded(uint32_t w, uint32_t h, int32_t x, int32_t y) {
    auto expanded = std::make_unique<ResourceBuffer>(w, h);
    if (!expanded->texture_)
        return expanded;
    const float transparent[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    expanded->clear(transparent);
    if (!texture_)
        return expanded;
    // Widening before the negation keeps the lowest int32_t value from overflowing. With x = -10,
    // source column 10 goes to destination column 0; with x = 30, source column 0 goes to column
    // 30.
    int64_t sourceLeft = std::max<int64_t>(-int64_t{x}, 0);
    int64_t sourceTop = std::max<int64_t>(-int64_t{y}, 0);
    int64_t destinationX = std::max<int64_t>(x, 0);
    int64_t destinationY = std::max<int64_t>(y, 0);
    // The smaller of what remains in the source and what fits in the destination. For a source 100
    // wide and an expanded width of 120, x = 30 gives min(100, 90) = 90, and x = -10 gives min(90,
    // 120) = 90.
    int64_t copyWidth =
        std::min<int64_t>(int64_t{width_} - sourceLeft, int64_t{expanded->width_} - destinationX);
    int64_t copyHeight =
        std::min<int64_t>(int64_t{height_} - sourceTop, int64_t{expanded->height_} - destinationY);
    // An offset that moves the picture wholly outside gives a zero or negative extent; the cleared
    // buffer is then the result.
    if (destinationX >= expanded->width_ || destinationY >= expanded->height_ || copyWidth <= 0 ||
        copyHeight <= 0)
        return expanded;
    service_->acquire(writeMark_);
    copyTexture(texture_.get(), expanded->texture_.get(), static_cast<uint32_t>(sourceLeft),
                static_cast<uint32_t>(sourceTop), static_cast<uint32_t>(destinationX),
                static_cast<uint32_t>(destinationY), static_cast<uint32_t>(copyWidth),
                static_cast<uint32_t>(copyHeight), "Media::ResourceBuffer::createExpanded");
    expanded->noteWrite();
    return expanded;
}

void ResourceBuffer::copyFromRGBA(uint32_t format, const void* pixels, uint32_t width, uint32_t height) {
    constexpr const char* kPlace = "Media::ResourceBuffer::copyFromRGBA";
    // Accepts just a buffer without a size, so no texture can be lost when format_ is overwritten
    // below.
    if (width_ != 0 || height_ != 0)
        throw System::Exception::fromMessage(kPlace, "already allocated resource buffer.");
    if (format != kR8G8B8A8Unorm && format != kB8G8R8A8Unorm)
        throw System::Exception::fromMessage(kPlace, "invalid pixel format.");
    format_ = format;
    width_ = cropSide(width);
    height_ = cropSide(height);
    // Rows keep the caller's full width even when the texture is cropped.
    SubresourceData data{pixels, width * 4, width * height * 4};
    try {
        createTexture2D(&data);
    } catch (...) {
        // Back to the unallocated state, so the check at the top lets the caller try again after a
        // failure.
        width_ = height_ = 0;
        throw;
    }
}

// ---- RenderBuffer

RenderBuffer::RenderBuffer(uint32_t format, SampleDesc sampleDesc)
    : service_(Direct3DService::Get()), format_(format), sampleCount_(sampleDesc.count),
      sampleQuality_(sampleDesc.quality) {
    // No texture exists yet: the size arrives with createTexture2D, and asking for a view before
    // that throws.
    requireService(service_, "Media::RenderBuffer::RenderBuffer");
}

RenderBuffer::~RenderBuffer() {
    converted_.reset();
    staging_.reset();
    releaseViews();
    shadowMaps_.clear();
    lights_.clear();
    normalTransparentBuffer_.buffer.reset();
    normalBuffer_.buffer.reset();
    transparentDepthBuffer_.buffer.reset();
    transparentBuffer_.buffer.reset();
    depthBuffer_.buffer.reset();
}

void RenderBuffer::createTexture2D(uint32_t width, uint32_t height) {
    constexpr const char* kPlace = "Media::RenderBuffer::createTexture2D";
    // Safe to call before each draw: the same size keeps the texture and its pixels. A different
    // size discards both.
    if (width == width_ && height == height_)
        return;
    width_ = width;
    height_ = height;
    releaseViews();
    requireService(service_, kPlace);
    const GpuFormat& format = requireFormat(format_, kPlace);
    if (uint32_t error = Media::createTexture2D(format, width_, height_, sampleCount_, texture_))
        throwGlError(sampleCount_ > 1 ? "glTextureStorage2DMultisample" : "glTextureStorage2D", kPlace,
                     error);
}

void RenderBuffer::createRenderTargetView() {
    constexpr const char* kPlace = "Media::RenderBuffer::createRenderTargetView";
    if (!texture_)
        throwNoTexture(kPlace);
    if (!requireFormat(format_, kPlace).renderable)
        throwMissingBinding("glNamedFramebufferTexture", kPlace, format_);
    renderTargetView_ = {texture_.get(), width_, height_};
    hasRenderTargetView_ = true;
}

// Returns the texture for sampling. A multisampled one is refused; it has to be resolved first,
// through createResourceBuffer or copyInto.
GLuint RenderBuffer::createShaderResourceView() {
    constexpr const char* kPlace = "Media::RenderBuffer::createShaderResourceView";
    if (!hasShaderResourceView_) {
        if (!texture_)
            throwNoTexture(kPlace);
        if (multisampled())
            throwMissingBinding("glBindTextureUnit", kPlace, format_);
        hasShaderResourceView_ = true;
    }
    service_->acquire(writeMark_);
    return texture_.get();
}

const UnorderedAccessView& RenderBuffer::createUnorderedAccessView() {
    constexpr const char* kPlace = "Media::RenderBuffer::createUnorderedAccessView";
    if (!hasUnorderedAccessView_) {
        if (!texture_)
            throwNoTexture(kPlace);
        // Unlike a render target view, which needs a renderable format, this demands a
        // single-sample texture in exactly the device's pixel format.
        if (multisampled() || format_ != service_->pixelFormat())
            throwMissingBinding("glBindImageTexture", kPlace, format_);
        unorderedAccessView_ = {texture_.get(), findGpuFormat(format_)->internalFormat};
        hasUnorderedAccessView_ = true;
    }
    return unorderedAccessView_;
}

// Frees the texture as well as the views, so createTexture2D can build a new one straight after.
// The kept work buffers are not touched.
void RenderBuffer::releaseViews() {
    hasUnorderedAccessView_ = false;
    unorderedAccessView_ = {};
    hasShaderResourceView_ = false;
    hasRenderTargetView_ = false;
    renderTargetView_ = {};
    texture_.reset();
}

const RenderTargetView& RenderBuffer::renderTargetView() {
    if (!hasRenderTargetView_)
        createRenderTargetView();
    service_->acquire(writeMark_);
    return renderTargetView_;
}

// Advancing the counter makes the kept buffers stale at once; each is cleared when it is next
// requested, so unused ones cost nothing. The light list restarts, while the shadow maps stay for
// reuse.
void RenderBuffer::beginFrame() {
    ++frame_;
    lights_.clear();
}

// The first request in a frame creates or resizes the buffer and clears it; later ones in that
// frame return it with what was drawn since. Resizing keeps the same ResourceBuffer object, so
// references to it stay valid.
ResourceBuffer& RenderBuffer::workBuffer(KeptBuffer& kept, uint32_t format, const float clearValue[4]) {
    if (!kept.buffer) {
        kept.buffer = std::make_unique<ResourceBuffer>(width_, height_, format);
    } else if (kept.frame == frame_) {
        return *kept.buffer;
    } else if (kept.buffer->getWidth() != width_ || kept.buffer->getHeight() != height_) {
        kept.buffer->resizeTexture(width_, height_);
    }
    kept.buffer->clear(clearValue);
    // Set after the clear, so if that throws, the next request tries again instead of returning
    // uncleared pixels.
    kept.frame = frame_;
    return *kept.buffer;
}

ResourceBuffer& RenderBuffer::getDepthBuffer() {
    const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    return workBuffer(depthBuffer_, kR32Float, zero);
}

ResourceBuffer& RenderBuffer::getTransparentBuffer() {
    const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    return workBuffer(transparentBuffer_, format_, zero);
}

ResourceBuffer& RenderBuffer::getTransparentDepthBuffer() {
    const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    return workBuffer(transparentDepthBuffer_, kR32Float, zero);
}

ResourceBuffer& RenderBuffer::getNormalBuffer() {
    // The fourth channel is -1 where no normal was written, which a reader can tell from the zero
    // that an ordinary clear would leave. The float format can hold this negative value.
    const float noNormal[4] = {0.0f, 0.0f, 0.0f, -1.0f};
    return workBuffer(normalBuffer_, kR16G16B16A16Float, noNormal);
}

ResourceBuffer& RenderBuffer::getNormalTransparentBuffer() {
    const float noNormal[4] = {0.0f, 0.0f, 0.0f, -1.0f};
    return workBuffer(normalTransparentBuffer_, kR16G16B16A16Float, noNormal);
}

void RenderBuffer::addLight(const LightRecord& light) {
    lights_.push_back(light);
    // Grows the slots to match the lights and does not shrink them. After a frame with five lights
    // and one with two, five slots remain and the first two are reused.
    if (shadowMaps_.size() < lights_.size())
        shadowMaps_.emplace_back();
}

ResourceBuffer& RenderBuffer::getShadowBuffer(std::size_t index) {
    // Checked against the lights, not the slots, because slots left from a frame with more lights
    // are not valid in this one.
    if (index >= lights_.size())
        throw std::out_of_range("invalid vector subscript");
    KeptBuffer& slot = shadowMaps_[index];
    if (!slot.buffer) {
        // The side is read from the service when the slot first gets its map; a negative setting
        // counts as 0.
        auto side = static_cast<uint32_t>(std::max(service_->shadowBufferSize(), 0));
        slot.buffer = std::make_unique<ResourceBuffer>(side, side, kR32G32Float);
    } else if (slot.frame == frame_) {
        return *slot.buffer;
    }
    // Cleared to 1, unlike the depth buffers, which start at 0, so texels without a caster hold
    // the far value.
    const float far[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    slot.buffer->clear(far);
    slot.frame = frame_;
    // The noted area belongs to one frame's drawing, so it is emptied together with the map.
    slot.written = {};
    return *slot.buffer;
}

void RenderBuffer::addShadowArea(std::size_t index, const PixelRect& texels) {
    // getShadowBuffer must run first in this frame: it empties the area when it clears the map,
    // and would erase anything noted earlier.
    if (index >= lights_.size() || !shadowMaps_[index].buffer || shadowMaps_[index].frame != frame_)
        throw std::logic_error("shadow area noted before its map was requested");
    KeptBuffer& slot = shadowMaps_[index];
    const PixelRect map{0, 0, static_cast<int32_t>(slot.buffer->getWidth()),
                        static_cast<int32_t>(slot.buffer->getHeight())};
    // Clipping to the map first keeps the recorded area inside the texture, whatever rectangle the
    // caller passes.
    slot.written.unite(texels.intersected(map));
}

PixelRect RenderBuffer::shadowArea(std::size_t index) const {
    // A map not requested in this frame reports a default rectangle, so an area from an earlier
    // frame cannot leak into this one.
    if (index >= lights_.size() || shadowMaps_[index].frame != frame_)
        return {};
    return shadowMaps_[index].written;
}

// Copies the surface into a new buffer of the device's pixel format. Multisampled surfaces are
// resolved whatever copyDirectly says. Otherwise true copies raw texels, alpha included, and false
// converts the format and sets alpha to 1. Without a texture the buffer is returned with no pixels
// copied.
std::unique_ptr<ResourceBuffer> RenderBuffer::createResourceBuffer(bool copyDirectly) {
    constexpr const char* kPlace = "Media::RenderBuffer::createResourceBuffer";
    auto buffer = std::make_unique<ResourceBuffer>(width_, height_);
    if (!texture_ || !buffer->texture())
        return buffer;
    service_->acquire(writeMark_);
    if (multisampled()) {
        drainErrors();
        service_->resolveSubresource(buffer->texture(), texture_.get(), width_, height_);
        checkGl("glBlitNamedFramebuffer", kPlace);
        buffer->noteWrite();
    } else if (copyDirectly) {
        copyTexture(texture_.get(), buffer->texture(), 0, 0, 0, 0, width_, height_, kPlace);
        buffer->noteWrite();
    } else {
        // A blit converts the format as the opaque copy draw would; alpha is then set to 1.
        createShaderResourceView();
        drainErrors();
        service_->resolveSubresource(buffer->texture(), texture_.get(), width_, height_);
        checkGl("glBlitNamedFramebuffer", kPlace);
        makeOpaque(*service_, buffer->texture(), width_, height_, kPlace);
        buffer->noteWrite();
    }
    return buffer;
}

// Like createResourceBuffer but reuses the caller's buffer, which saves an allocation when the
// sizes match. The target keeps its own format, so on the raw copy path its texel size must equal
// this surface's. Alpha is kept.
void RenderBuffer::copyInto(ResourceBuffer& target) {
    constexpr const char* kPlace = "Media::RenderBuffer::copyInto";
    if (target.getWidth() != width_ || target.getHeight() != height_ || !target.texture())
        target.resizeTexture(width_, height_);
    if (!texture_ || !target.texture())
        return;
    service_->acquire(writeMark_);
    if (multisampled()) {
        drainErrors();
        service_->resolveSubresource(target.texture(), texture_.get(), width_, height_);
        checkGl("glBlitNamedFramebuffer", kPlace);
    } else {
        copyTexture(texture_.get(), target.texture(), 0, 0, 0, 0, width_, height_, kPlace);
    }
    target.noteWrite();
}

CpuAccessBuffer& RenderBuffer::staging() {
    if (!staging_ || staging_->getWidth() != width_ || staging_->getHeight() != height_) {
        // The old buffer is freed before the new one is built, so the two do not occupy memory
        // together. If building throws, the next call starts afresh.
        staging_.reset();
        staging_ = std::make_unique<CpuAccessBuffer>(width_, height_, format_);
    }
    return *staging_;
}

std::shared_ptr<ImageBuffer> RenderBuffer::createImageBuffer() {
    CpuAccessBuffer& staging = this->staging();
    // The mark is acquired before the transfer is queued, so that the copy sees drawing done
    // elsewhere. The read below is what waits for the pixels.
    service_->acquire(writeMark_);
    staging.copyFrom(texture_.get());
    std::shared_ptr<ImageBuffer> image =
        reuseImageBuffer(readBackImage_, format_, width_, height_, staging.rowPitch());
    staging.read(image->pixels.data(), image->pitch);
    return image;
}

// Takes one of three paths: the converter for YUY2 and signed-normalised output, floats rounded on
// the CPU for 8-bit RGBA and BGRA, and a GPU blit for other formats. The last two need a
// single-sample surface, since they go through createShaderResourceView.
std::shared_ptr<ImageBuffer> RenderBuffer::convertToImageBuffer(uint32_t format, bool straightAlpha) {
    constexpr const char* kPlace = "Media::RenderBuffer::convertToImageBuffer";
    if (format == kYuy2 || format == kR16G16B16A16Snorm)
        return ResourceConvert().convert(*this, format);
    GLuint source = createShaderResourceView();
    service_->makeCurrent();
    if (format == kR8G8B8A8Unorm || format == kB8G8R8A8Unorm) {
        // Unpremultiplying or clamping to alpha needs the value before it is rounded to 8 bits, so the
        // pixels come back as floats.
        std::vector<float>& texels = readBackTexels_;
        texels.resize(static_cast<std::size_t>(width_) * height_ * 4);
        drainErrors();
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        // Row length 0 means rows as wide as the texture. At 16 bytes per texel an alignment of 4
        // adds no padding, which matches the row arithmetic in the loop below.
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glGetTextureImage(source, 0, GL_RGBA, GL_FLOAT, static_cast<GLsizei>(texels.size() * sizeof(float)),
                          texels.data());
        checkGl("glGetTextureImage", kPlace);
        std::shared_ptr<ImageBuffer> image = reuseImageBuffer(convertedImage_, format, width_, height_);
        bool bgra = format == kB8G8R8A8Unorm;
        // Reading bypasses the swizzle that gives an X channel its 1.
        bool opaqueSource = findGpuFormat(format_)->swizzle[3] == GL_ONE;
        for (uint32_t row = 0; row < height_; ++row) {
            const float* in = texels.data() + static_cast<std::size_t>(row) * width_ * 4;
            uint8_t* out = image->pixels.data() + static_cast<std::size_t>(row) * image->pitch;
            for (uint32_t column = 0; column < width_; ++column, in += 4, out += 4) {
                float alpha = opaqueSource ? 1.0f : in[3];
                float color[3];
                for (int channel = 0; channel < 3; ++channel) {
                    // Straight output divides by alpha: colour 0.25 at alpha 0.5 becomes 0.5,
                    // stored as 128. Zero alpha gives black instead of a division by zero.
                    // Premultiplied output limits colour to alpha, so 0.8 at alpha 0.5 also
                    // becomes 0.5; the inner max keeps the upper bound from falling below 0, which
                    // std::clamp forbids.
                    if (straightAlpha)
                        color[channel] = alpha != 0.0f ? in[channel] / alpha : 0.0f;
                    else
                        color[channel] = std::clamp(in[channel], 0.0f, std::max(alpha, 0.0f));
                }
                out[0] = toUnorm8(bgra ? color[2] : color[0]);
                out[1] = toUnorm8(color[1]);
                out[2] = toUnorm8(bgra ? color[0] : color[2]);
                out[3] = toUnorm8(alpha);
            }
        }
        return image;
    }
    // The intermediate surface is kept for the next call and replaced when the format changes.
    // createTexture2D then does nothing if the size is unchanged.
    if (!converted_ || converted_->getFormat() != format)
        converted_ = std::make_unique<RenderBuffer>(format, SampleDesc{1, 0});
    RenderBuffer& converted = *converted_;
    converted.createTexture2D(width_, height_);
    drainErrors();
    service_->resolveSubresource(converted.texture(), source, width_, height_);
    checkGl("glBlitNamedFramebuffer", kPlace);
    return converted.createImageBuffer();
}

// True for the formats that convertToImageBuffer handles by blit. The four exclusions mirror its
// two earlier branches, so a format moved there must be moved here too.
bool RenderBuffer::convertsOnGpu(uint32_t format) {
    return format != kYuy2 && format != kR16G16B16A16Snorm && format != kR8G8B8A8Unorm &&
           format != kB8G8R8A8Unorm;
}

// Does the blit step of convertToImageBuffer into a caller's surface, whose own format decides the
// conversion. No pixels are read back here; a later createImageBuffer on the target does that.
void RenderBuffer::convertInto(RenderBuffer& target) {
    constexpr const char* kPlace = "Media::RenderBuffer::convertInto";
    GLuint source = createShaderResourceView();
    service_->makeCurrent();
    target.createTexture2D(width_, height_);
    drainErrors();
    service_->resolveSubresource(target.texture(), source, width_, height_);
    checkGl("glBlitNamedFramebuffer", kPlace);
    // The read-back may happen later and in another context, so the write is fenced for whoever
    // acquires the target's mark.
    target.fenceWrites();
}

// The destination must hold width_ * 4 * height_ bytes, as rows are packed without gaps. Channels
// are not reordered: a BGRA surface gives BGRA bytes.
void RenderBuffer::copyToRGBA(void* destination) {
    if (format_ != kR8G8B8A8Unorm && format_ != kB8G8R8A8Unorm)
        throw System::Exception::fromMessage("Media::RenderBuffer::copyToRGBA", "invalid pixel format.");
    CpuAccessBuffer& staging = this->staging();
    service_->acquire(writeMark_);
    staging.copyFrom(texture_.get());
    staging.read(destination, width_ * 4);
}

// ---- CpuAccessBuffer

CpuAccessBuffer::CpuAccessBuffer(uint32_t width, uint32_t height, uint32_t format)
    : width_(width), height_(height), format_(format) {
    constexpr const char* kPlace = "Media::CpuAccessBuffer::CpuAccessBuffer";
    requireService(Direct3DService::Get(), kPlace);
    const GpuFormat& entry = requireFormat(format, kPlace);
    // This is the row size in the DXGI layout that callers receive. The GL buffer itself holds
    // rows of readBytesPerPixel * width, which can differ where read converts the pixels.
    rowPitch_ = dxgiRowBytes(entry, width);
    std::size_t size = std::size_t{entry.readBytesPerPixel} * width * height;
    GLuint name = 0;
    glCreateBuffers(1, &name);
    buffer_.reset(name);
    drainErrors();
    // GL rejects storage of size 0, so an empty surface still gets one byte.
    glNamedBufferStorage(name, static_cast<GLsizeiptr>(std::max<std::size_t>(size, 1)), nullptr,
                         GL_MAP_READ_BIT | GL_CLIENT_STORAGE_BIT);
    checkGl("glNamedBufferStorage", kPlace);
}

// Queues the transfer into the pack buffer; the CPU generally waits later, when read maps it. The
// texture must have the size and format this object was built with.
void CpuAccessBuffer::copyFrom(GLuint texture) {
    constexpr const char* kPlace = "Media::CpuAccessBuffer::copyFrom";
    if (width_ == 0 || height_ == 0)
        return;
    const GpuFormat& entry = *findGpuFormat(format_);
    ensureGpuContext();
    drainErrors();
    glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer_.get());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    // With a pack buffer bound, the null pointer is a byte offset of 0 into that buffer, not a
    // client address.
    glGetTextureImage(texture, 0, entry.readFormat, entry.readType,
                      static_cast<GLsizei>(std::size_t{entry.readBytesPerPixel} * width_ * height_), nullptr);
    // Unbound before the check, which may throw: a pack buffer left bound would make later reads
    // into client memory treat their pointers as offsets.
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    checkGl("glGetTextureImage", kPlace);
}

// Call after copyFrom. Mapping waits until the queued transfer is complete. The destination needs
// room for height_ rows spaced rowPitch bytes apart.
void CpuAccessBuffer::read(void* destination, uint32_t rowPitch) {
    constexpr const char* kPlace = "Media::CpuAccessBuffer::read";
    if (width_ == 0 || height_ == 0)
        return;
    const GpuFormat& entry = *findGpuFormat(format_);
    std::size_t stored = std::size_t{entry.readBytesPerPixel} * width_;
    ensureGpuContext();
    drainErrors();
    auto* mapped = static_cast<const uint8_t*>(
        glMapNamedBufferRange(buffer_.get(), 0, static_cast<GLsizeiptr>(stored * height_), GL_MAP_READ_BIT));
    if (mapped == nullptr) {
        GLenum error = glGetError();
        // A null mapping without a recorded error is reported as out of memory, so the exception
        // does not carry GL_NO_ERROR.
        throwGlError("glMapNamedBufferRange", kPlace, error != GL_NO_ERROR ? error : GL_OUT_OF_MEMORY);
    }
    auto* out = static_cast<uint8_t*>(destination);
    // One block copy works when no conversion is needed and the rows are equally spaced. With 12
    // stored bytes per row and a pitch of 16, rows go one by one to offsets 0, 16, 32, and the 4
    // bytes between them stay untouched.
    if (entry.readBack == ReadBackConversion::Direct && rowPitch == stored) {
        std::memcpy(out, mapped, stored * height_);
    } else {
        for (uint32_t row = 0; row < height_; ++row) {
            const uint8_t* in = mapped + stored * row;
            uint8_t* to = out + static_cast<std::size_t>(rowPitch) * row;
            if (entry.readBack == ReadBackConversion::Direct)
                std::memcpy(to, in, stored);
            else
                convertReadBackRow(entry, in, to, width_);
        }
    }
    glUnmapNamedBuffer(buffer_.get());
}

// ---- targets

void setResourceTarget(Direct3DService& service, ResourceBuffer& buffer) {
    service.setRenderTarget(buffer.renderTargetView());
}

// The counterpart for a RenderBuffer, which may be multisampled; its createTexture2D must have run
// first.
void setRenderTarget(Direct3DService& service, RenderBuffer& buffer) {
    service.setRenderTarget(buffer.renderTargetView());
}

} // namespace Media
