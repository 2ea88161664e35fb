#include "effect/filter/Canvases.h"

#include "effect/control/FrameCopy.h"
#include "media/gpu/GpuBuffer.h"
#include "media/gpu/PipelineState.h"
#include "media/gpu/ShaderSet.h"

#include <algorithm>
#include <array>

namespace Effect {

namespace {

struct Canvases {
    std::array<std::shared_ptr<Media::ResourceBuffer>, 8> kept;
    std::size_t next = 0;
};

} // namespace

std::shared_ptr<Media::ResourceBuffer> takeCanvas(Media::Direct3DService& device, uint32_t width,
                                                  uint32_t height, uint32_t format) {
    static const char key = 0;
    Canvases& canvases = keptInContext<Canvases>(device, &key);
    width = std::min(width, Media::kMaxTextureSide);
    height = std::min(height, Media::kMaxTextureSide);
    format = format != 0 ? format : device.pixelFormat();
    std::shared_ptr<Media::ResourceBuffer>* empty = nullptr;
    std::shared_ptr<Media::ResourceBuffer>* idle = nullptr;
    for (std::shared_ptr<Media::ResourceBuffer>& canvas : canvases.kept) {
        if (canvas == nullptr) {
            empty = empty != nullptr ? empty : &canvas;
        } else if (canvas.use_count() == 1 && canvas->getFormat() == format) {
            if (canvas->getWidth() == width && canvas->getHeight() == height)
                return canvas;
            idle = idle != nullptr ? idle : &canvas;
        }
    }
    if (empty == nullptr && idle != nullptr) {
        // A free canvas of another size takes the new size; its texture goes back to the pool.
        (*idle)->resizeTexture(width, height);
        return *idle;
    }
    std::shared_ptr<Media::ResourceBuffer>& slot =
        empty != nullptr ? *empty : canvases.kept[canvases.next++ % canvases.kept.size()];
    // The constructor takes a texture of the thread's pool when one fits.
    slot = std::make_shared<Media::ResourceBuffer>(width, height, format);
    return slot;
}

std::shared_ptr<Media::ResourceBuffer> copyToCanvas(Media::Direct3DService& device,
                                                    Media::ResourceBuffer& image) {
    std::shared_ptr<Media::ResourceBuffer> copy = takeCanvas(device, image.getWidth(), image.getHeight());
    if (copy->texture() == 0 || image.texture() == 0)
        return nullptr;
    if (image.getFormat() == copy->getFormat()) {
        copy->copyRegionFrom(image, 0, 0, copy->getWidth(), copy->getHeight());
        return copy;
    }
    // Another format (an 8-bit upload) is converted by a draw.
    Shader::ShaderSet* set = Resource::publishedShaderSet();
    if (set == nullptr)
        return nullptr;
    set->copyTexel.drawResource(*copy, image, nullptr);
    return copy;
}

std::shared_ptr<Media::ResourceBuffer> writableImage(Media::Direct3DService& device,
                                                     std::shared_ptr<Media::ResourceBuffer> image) {
    // An upload in another format (8-bit pictures) cannot be drawn into: it is copied too.
    if (image == nullptr || (image.use_count() == 1 && image->getFormat() == device.pixelFormat()))
        return image;
    return copyToCanvas(device, *image);
}

} // namespace Effect
