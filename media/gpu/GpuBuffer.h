#pragma once

// The GPU image buffers. A ResourceBuffer is a plain 2D texture that effects sample, render into and
// write from compute shaders; a RenderBuffer is the frame being composed (possibly multisampled) with
// the 3D work buffers, lights and shadow maps; a CpuAccessBuffer is the staging memory of read-backs.
//
// Views are GL's stand-ins for the Direct3D views: a shader-resource view is the texture name, a
// render-target view the texture with its size, an unordered-access view the texture with its storage
// format. They are created on first use and kept until the texture is recreated or released, so
// repeated draws create nothing. A view on a texture that lacks the binding cannot be created:
// ResourceBuffers are render targets and unordered-access views only in the render pixel format, its
// mask format, R32_FLOAT and R32G32_FLOAT; a multisampled RenderBuffer has no shader-resource view.
//
// Sizes given to the ResourceBuffer constructors and copyFromRGBA are cropped to 16384 per side.
//
// Threads: no class locks. A buffer is used by one thread at a time, in that thread's context of the
// device. Every write records the writing context; uploads of pixels (creation with data, createFromImage,
// copyFromRGBA) also signal a fence, and GPU work (draws, clears, copies) is handed over with
// fenceWrites() after the last write. Fetching a view or reading the buffer on another context first
// waits on that fence.
// Ownership: buffers own their textures and work buffers; the factory operations return buffers the
// caller owns. Buffers are not copyable.

#include "media/draw/PixelRect.h"
#include "media/gpu/Direct3DService.h"
#include "media/gpu/GlObject.h"
#include "media/gpu/PipelineState.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Media {

class ImageBuffer;
class RenderTargetDirect3D;

inline constexpr uint32_t kMaxTextureSide = 16384;

// Options of an upload that converts an image's pixel format: colour space as a 1-based index into the
// decoding YUV tables (0 or less chooses by image height) and the full-range flag.
struct ConvertOptions {
    int32_t colorSpace = 0;
    int32_t rangeFlag = 0;
};

// Initial pixels of a texture: rows `rowPitch` bytes apart, in the DXGI layout of its format.
struct SubresourceData {
    const void* pixels = nullptr;
    uint32_t rowPitch = 0;
    uint32_t slicePitch = 0;
};

class ResourceBuffer : public Resource::ShaderResource, public Resource::ShaderStateResource {
public:
    // In the render pixel format of the device.
    ResourceBuffer(uint32_t width, uint32_t height);
    ResourceBuffer(uint32_t width, uint32_t height, uint32_t format);
    // Uploads the image directly when it is in the render pixel format, else converts it on the GPU
    // (ResourceConvert, which throws for a format it cannot convert).
    ResourceBuffer(const ImageBuffer& image, const ConvertOptions& options);
    ~ResourceBuffer();
    ResourceBuffer(const ResourceBuffer&) = delete;

    // A texture of the image to share between render threads: uploaded with the options {0, 0}, its
    // upload handed over and its shader-resource view made, so that readers on any thread only wait
    // on the fence. Nobody writes it afterwards.
    static std::shared_ptr<ResourceBuffer> createShared(const ImageBuffer& image);
    // A texture of the image that the caller owns; empty without an image.
    static std::unique_ptr<ResourceBuffer> createFromImageBuffer(const std::shared_ptr<ImageBuffer>& image,
                                                                 const ConvertOptions& options);
    ResourceBuffer& operator=(const ResourceBuffer&) = delete;

    // (Re)creates the texture for the stored size and format, releasing every view first; a texture of
    // the calling thread's pool is taken when one fits. Without initial data the pixels are undefined
    // (a pooled texture holds what its last user left): clear or fill the buffer before reading it.
    void createTexture2D(const SubresourceData* initialData = nullptr);
    // Each (re)creates its view; the accessors below do it when the view is missing.
    void createShaderResourceView();
    void createRenderTargetView();
    void createUnorderedAccessView();
    // Releases the views and the texture; the size and format stay. The texture goes back to the
    // calling thread's pool (Direct3DService::poolTexture) when the pool takes it.
    void releaseResource();
    // Takes the size (each side cropped to 16384) and creates the texture again without data, none for
    // an empty size.
    void resizeTexture(uint32_t width, uint32_t height);

    // The views, created when missing. shaderResourceView() is the texture to bind to a tN slot.
    GLuint shaderResourceView();
    const RenderTargetView& renderTargetView();
    const UnorderedAccessView& unorderedAccessView();

    uint32_t getFormat() const { return format_; }
    uint32_t getWidth() const { return width_; }
    uint32_t getHeight() const { return height_; }
    // The texture name, 0 when there is none.
    GLuint texture() const { return texture_.get(); }
    Direct3DService* service() const { return service_; }

    // Takes the image's size and format (YUY2 held as G8R8_G8B8) and uploads its pixels.
    void createFromImage(const ImageBuffer& image);

    void clear(const float color[4]);
    // Clears the rectangle [left, right) x [top, bottom), clipped to the texture; an empty one does
    // nothing.
    void clearRect(const float color[4], int32_t left, int32_t top, int32_t right, int32_t bottom);
    // Copies the w x h rectangle at (x, y) of `source` to this buffer's top-left corner, when it lies
    // inside the source and fits this buffer.
    void copyRegionFrom(ResourceBuffer& source, uint32_t x, uint32_t y, uint32_t w, uint32_t h);
    // A copy in the render pixel format, for buffers in that format.
    std::unique_ptr<ResourceBuffer> clone();
    // A w x h buffer cleared to transparent with this one copied to (x, y); offsets may be negative.
    std::unique_ptr<ResourceBuffer> createExpanded(uint32_t w, uint32_t h, int32_t x, int32_t y);
    // Creates the texture of an empty buffer from tightly packed 4-byte pixels (format 28 or 87).
    void copyFromRGBA(uint32_t format, const void* pixels, uint32_t width, uint32_t height);
    // A 2D drawing target over the texture (media/draw/RenderTarget.h, where it is defined).
    RenderTargetDirect3D getSurface();

    // Records a write by the calling thread's context (draws into the buffer call it).
    void noteWrite() { service_->noteWrite(writeMark_, false); }
    // Hands the writes so far over to other threads: a fence they wait on before their first use.
    void fenceWrites() { service_->noteWrite(writeMark_, true); }
    const WriteMark& writeMark() const { return writeMark_; }
    // For a buffer that many threads read at once and none writes again: waits until its writes are
    // done on the GPU and forgets the writer, so that later reads on any context touch no state.
    void shareReadOnly();

private:
    Direct3DService* service_;
    WriteMark writeMark_;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    uint32_t format_ = 0;
    GlTexture texture_;
    bool hasRenderTargetView_ = false;
    bool hasShaderResourceView_ = false;
    bool hasUnorderedAccessView_ = false;
    // Read by many threads at once: its texture never goes back to a pool.
    bool sharedReadOnly_ = false;
    RenderTargetView renderTargetView_;
    UnorderedAccessView unorderedAccessView_;
};

// One light of the 3D scene: 48 bytes whose first field is the kind (2: the light casts a shadow).
struct LightRecord {
    int32_t kind = 0;
    float values[11] = {};
};
static_assert(sizeof(LightRecord) == 48);

inline constexpr int32_t kShadowLightKind = 2;

class CpuAccessBuffer;

class RenderBuffer {
public:
    // Empty (0 x 0) until the first createTexture2D.
    RenderBuffer(uint32_t format, SampleDesc sampleDesc);
    ~RenderBuffer();
    RenderBuffer(const RenderBuffer&) = delete;
    RenderBuffer& operator=(const RenderBuffer&) = delete;

    // Recreates the texture when the size changes (not cropped); work buffers, lights and shadow maps
    // stay.
    void createTexture2D(uint32_t width, uint32_t height);
    // The render-target view is (re)created; the other two are created when missing.
    void createRenderTargetView();
    GLuint createShaderResourceView();
    const UnorderedAccessView& createUnorderedAccessView();
    void releaseViews();

    // The views, created when missing.
    const RenderTargetView& renderTargetView();
    GLuint shaderResourceView() { return createShaderResourceView(); }
    const UnorderedAccessView& unorderedAccessView() { return createUnorderedAccessView(); }

    // Starts a frame on a kept buffer: empties the light list and marks the work buffers and the shadow
    // maps to be cleared on their first request in the frame (a work buffer of another size than the
    // frame is resized then). Nothing is recreated while the size stays, and nothing not requested is
    // touched.
    void beginFrame();

    // The work buffers, created and cleared on first request (and on the first request after
    // beginFrame).
    ResourceBuffer& getDepthBuffer();
    ResourceBuffer& getTransparentBuffer();
    ResourceBuffer& getTransparentDepthBuffer();
    ResourceBuffer& getNormalBuffer();
    ResourceBuffer& getNormalTransparentBuffer();

    // Appends a light with its shadow-map slot (kept from an earlier frame, else empty).
    void addLight(const LightRecord& light);
    const std::vector<LightRecord>& lights() const { return lights_; }
    // Shadow map `index`, created (square, shadowBufferSize, R32G32_FLOAT, cleared to 1) when its slot
    // is empty, cleared when kept from an earlier frame; std::out_of_range for an index without a
    // light.
    ResourceBuffer& getShadowBuffer(std::size_t index);
    // The texels of shadow map `index` that draws of this frame may have written, as they noted them
    // (clipped to the map): the rest still holds its clear value, so the lighting pass filters only
    // around them. Empty until the map's first draw in the frame; noting needs the map requested.
    void addShadowArea(std::size_t index, const PixelRect& texels);
    PixelRect shadowArea(std::size_t index) const;

    // This frame in a new buffer of the render pixel format: resolved when multisampled, else copied
    // (copyDirectly) or converted with alpha set to 1.
    std::unique_ptr<ResourceBuffer> createResourceBuffer(bool copyDirectly);
    // This frame copied into a kept buffer of the render pixel format (resolved when multisampled),
    // which takes this frame's size first: per-frame copies without a new buffer.
    void copyInto(ResourceBuffer& target);
    // The pixels in this buffer's format, keeping the read-back row pitch. Not for multisampled buffers.
    // The image of the previous call is filled again when its users have all let it go.
    std::shared_ptr<ImageBuffer> createImageBuffer();
    // The pixels in `format`; `straightAlpha` unpremultiplies 8-bit RGBA and BGRA results. As with
    // createImageBuffer, the previous result is filled again once its users let it go.
    std::shared_ptr<ImageBuffer> convertToImageBuffer(uint32_t format, bool straightAlpha);
    // Whether convertToImageBuffer makes `format` on the GPU and then reads it back as it is, so that
    // convertInto and the target's createImageBuffer can do the same work on two threads.
    static bool convertsOnGpu(uint32_t format);
    // This frame converted by the GPU into `target` (given this frame's size, keeping its own format),
    // its writes handed over to other threads: target.createImageBuffer() then gives, on any thread,
    // the pixels convertToImageBuffer gives for the target's format.
    void convertInto(RenderBuffer& target);
    // The pixels of a 4-byte format (28 or 87), rows width * 4 bytes apart.
    void copyToRGBA(void* destination);

    // As ResourceBuffer: records a write; hands the writes over to other threads.
    void noteWrite() { service_->noteWrite(writeMark_, false); }
    void fenceWrites() { service_->noteWrite(writeMark_, true); }
    const WriteMark& writeMark() const { return writeMark_; }

    uint32_t getFormat() const { return format_; }
    uint32_t getWidth() const { return width_; }
    uint32_t getHeight() const { return height_; }
    SampleDesc sampleDesc() const { return {sampleCount_, sampleQuality_}; }
    bool multisampled() const { return sampleCount_ > 1; }
    GLuint texture() const { return texture_.get(); }
    Direct3DService* service() const { return service_; }

private:
    // A work buffer or shadow map with the frame it was last cleared for.
    struct KeptBuffer {
        std::unique_ptr<ResourceBuffer> buffer;
        uint64_t frame = 0;
        PixelRect written; // shadow maps: what the frame's draws noted
    };
    ResourceBuffer& workBuffer(KeptBuffer& kept, uint32_t format, const float clearValue[4]);
    // The staging buffer of read-backs, kept while the size stays: a new one costs more than the copy.
    CpuAccessBuffer& staging();

    Direct3DService* service_;
    WriteMark writeMark_;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    uint32_t format_;
    uint32_t sampleCount_;
    uint32_t sampleQuality_;
    GlTexture texture_;
    bool hasRenderTargetView_ = false;
    bool hasShaderResourceView_ = false;
    bool hasUnorderedAccessView_ = false;
    RenderTargetView renderTargetView_;
    UnorderedAccessView unorderedAccessView_;
    uint64_t frame_ = 0; // counts beginFrame calls
    KeptBuffer depthBuffer_;
    KeptBuffer transparentBuffer_;
    KeptBuffer transparentDepthBuffer_;
    KeptBuffer normalBuffer_;
    KeptBuffer normalTransparentBuffer_;
    std::vector<LightRecord> lights_;
    // At least one slot per light; slots past the lights are kept for later frames.
    std::vector<KeptBuffer> shadowMaps_;
    std::unique_ptr<CpuAccessBuffer> staging_;
    std::shared_ptr<ImageBuffer> readBackImage_;
    // What convertToImageBuffer keeps between frames: the texels of 8-bit read-backs, their image, and
    // the buffer of the last other format.
    std::vector<float> readBackTexels_;
    std::shared_ptr<ImageBuffer> convertedImage_;
    std::unique_ptr<RenderBuffer> converted_;
};

// Staging memory for read-backs: a pixel-pack buffer holding one texture's pixels as GL returns them.
class CpuAccessBuffer {
public:
    CpuAccessBuffer(uint32_t width, uint32_t height, uint32_t format);
    CpuAccessBuffer(const CpuAccessBuffer&) = delete;
    CpuAccessBuffer& operator=(const CpuAccessBuffer&) = delete;

    // Queues the copy of level 0 of a texture of this size and format.
    void copyFrom(GLuint texture);
    // Waits for the copy and writes the rows in the DXGI layout, `rowPitch` bytes apart.
    void read(void* destination, uint32_t rowPitch);
    // Bytes of one row in the DXGI layout: the tight pitch for read().
    uint32_t rowPitch() const { return rowPitch_; }

    uint32_t getWidth() const { return width_; }
    uint32_t getHeight() const { return height_; }
    uint32_t getFormat() const { return format_; }

private:
    uint32_t width_;
    uint32_t height_;
    uint32_t format_;
    uint32_t rowPitch_;
    GlBuffer buffer_;
};

// Bind a buffer as the only render target with the full-size viewport.
void setResourceTarget(Direct3DService& service, ResourceBuffer& buffer);
void setRenderTarget(Direct3DService& service, RenderBuffer& buffer);

} // namespace Media
