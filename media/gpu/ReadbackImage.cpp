#include "media/gpu/ReadbackImage.h"

#include "core/log/Exception.h"
#include "media/gpu/ShaderSet.h"

namespace Media {

ReadbackImage::ReadbackImage(uint32_t format)
    : image(format == PixelFormat::B8G8R8A8_UNORM ? format : PixelFormat::R8G8B8A8_UNORM, 0, 0) {}
ReadbackImage::~ReadbackImage() = default;

void ReadbackImage::update(RenderBuffer& frame) {
    if (!frame.multisampled()) {
        readBack(frame.shaderResourceView(), frame.getWidth(), frame.getHeight());
        return;
    }
    // Frames are single-sampled in practice; a multisampled one is resolved into a buffer of its own.
    std::unique_ptr<ResourceBuffer> resolved = frame.createResourceBuffer(true);
    readBack(resolved->shaderResourceView(), resolved->getWidth(), resolved->getHeight());
}

void ReadbackImage::readBack(GLuint view, uint32_t width, uint32_t height) {
    // Both orders render into an RGBA texture; the shader decides which channel lands in which byte.
    constexpr uint32_t kFormat = PixelFormat::R8G8B8A8_UNORM;
    Shader::ShaderSet* set = shaderSet();
    if (set == nullptr || direct3DService() == nullptr)
        throw System::Exception::fromMessage("Media::ReadbackImage::readBack", "GPU device not available.");
    std::lock_guard guard(gpu_);
    if (!converted_ || converted_->getWidth() != width || converted_->getHeight() != height) {
        converted_.reset();
        staging_.reset();
        auto made = std::make_unique<RenderBuffer>(kFormat, SampleDesc{1, 0});
        made->createTexture2D(width, height);
        staging_ = std::make_unique<CpuAccessBuffer>(width, height, kFormat);
        converted_ = std::move(made);
    }
    if (width != 0 && height != 0) {
        Media::PixelShader& pass = image.format == PixelFormat::B8G8R8A8_UNORM ? set->clampPremultipliedBgra
                                                                               : set->clampPremultiplied;
        pass.renderView(*converted_, view, nullptr);
        staging_->copyFrom(converted_->texture());
        // The GPU finishes before the lock is taken, so readers never wait on it.
        Direct3DService* service = direct3DService();
        service->waitFenceOnCpu(service->signalFence(), UINT64_MAX);
    }
    std::lock_guard imageGuard(lock);
    image.allocMemory(width, height, staging_->rowPitch());
    staging_->read(image.pixels.data(), image.pitch);
}

} // namespace Media
