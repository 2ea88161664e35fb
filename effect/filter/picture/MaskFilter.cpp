/*
 * Multiplies an image by a placed mask, or by the mask's inverse. prepareMask supplies the mask
 * image and its placement, maskBounds turns that placement into the rectangle the mask can reach,
 * and only this rectangle is drawn, with the rest cleared or left alone. Prepared masks are kept
 * in the device's context between frames. The remaining methods preload the mask's source and
 * answer queries about dropped files and the scene used as a mask.
 */
#include "effect/filter/picture/MaskFilter.h"

#include "core/log/Log.h"
#include "effect/control/FrameCopy.h"
#include "effect/filter/Canvases.h"
#include "effect/filter/picture/MaskShape.h"
#include "effect/input/ImageLoad.h"
#include "effect/output/RenderTarget.h"
#include "media/gpu/GpuBuffer.h"

#include <exception>
#include <span>

namespace Effect {

namespace {

// Entries of the shared state lists.
constexpr std::size_t kBorderSampler = 0; // linear, transparent border
constexpr std::size_t kKeepInside = 8;    // destination x source alpha
constexpr std::size_t kKeepOutside = 9;   // destination x (1 - source alpha)
constexpr float kClear[4] = {0, 0, 0, 0};

// The key's address identifies the slot, so every call with the same context reaches the same
// masks.
MaskKeep& keptMasks(Media::Direct3DService& device) {
    static const char key = 0;
    return keptInContext<MaskKeep>(device, &key);
}

} // namespace

MaskFilter::MaskFilter() : ResourceFilter("クリッピング", true) {
    positionGroup = &group;
}

void MaskFilter::preInputVideo(Render::RenderVideoTarget& target) {
    mask.requestPreload(target);
}

std::shared_ptr<Media::ResourceBuffer> MaskFilter::filterVideo(Render::RenderVideoTarget& target,
                                                               std::shared_ptr<Media::ResourceBuffer> image) {
    Media::Direct3DService* device = direct3DService();
    if (image == nullptr || image->texture() == 0 || device == nullptr || resource == nullptr)
        return image;
    try {
        std::shared_ptr<Media::ResourceBuffer> maskImage;
        MaskPlacement placement{};
        // The placement filled in here serves both maskBounds and the shader constants, so the
        // rectangle and the drawing must keep using the same one.
        const MaskState state =
            prepareMask(target, {&x, &y, &rotation, &size, &aspect, &blur, &mask}, image->getWidth(),
                        image->getHeight(), fitImage.value, &keptMasks(*device), maskImage, placement);
        if (state == MaskState::NoImage)
            return image;
        // Differs from NoImage, which leaves the image alone whatever the invert item says: an
        // empty mask keeps nothing, so the image turns transparent, or stays whole when inverted.
        if (state == MaskState::CoversNothing) {
            if (invert.value)
                return image;
            std::shared_ptr<Media::ResourceBuffer> output = writableImage(*device, std::move(image));
            if (output != nullptr)
                output->clear(kClear);
            return output;
        }
        // Drawn into the image itself; a copy when others hold it.
        std::shared_ptr<Media::ResourceBuffer> output = writableImage(*device, std::move(image));
        if (output == nullptr)
            return nullptr;
        // Only the pixels the mask can reach are drawn; outside them it reads 0: cleared, or (inverted)
        // left as they are.
        const int32_t width = static_cast<int32_t>(output->getWidth()),
                      height = static_cast<int32_t>(output->getHeight());
        const Media::PixelRect reach = maskBounds(placement, maskImage->getWidth(), maskImage->getHeight(),
                                                  output->getWidth(), output->getHeight());
        if (!invert.value) {
            if (reach.empty()) {
                output->clear(kClear);
                return output;
            }
            // The four strips surround the reach without overlapping. For a 100 x 80 image and a
            // reach from (20, 10) to (70, 60), the rows 0 to 10 and 60 to 80 are cleared in full,
            // then columns 0 to 20 and 70 to 100 between them.
            output->clearRect(kClear, 0, 0, width, reach.top);
            output->clearRect(kClear, 0, reach.bottom, width, height);
            output->clearRect(kClear, 0, reach.top, reach.left, reach.bottom);
            output->clearRect(kClear, reach.right, reach.top, width, reach.bottom);
        }
        // Just the inverted case can still be empty here. It needs no drawing, and returning now
        // avoids a viewport without area.
        if (reach.empty())
            return output;
        Media::PixelShader& shader = resource->shader;
        // The placement goes up as raw bytes, so its member layout has to match what the shader
        // reads.
        device->setConstantBuffer(Media::ShaderStage::Pixel, 0,
                                  shader.streamConstants(0, std::as_bytes(std::span(&placement, 1))));
        device->setSampler(Media::ShaderStage::Pixel, 0, (*samplerStates())[kBorderSampler].createResource());
        Media::setResourceTarget(*device, *output);
        // Confines the draw to the reach, so the cleared or untouched strips around it stay as
        // they are.
        device->setViewport(static_cast<uint32_t>(reach.left), static_cast<uint32_t>(reach.top),
                            static_cast<uint32_t>(reach.right - reach.left),
                            static_cast<uint32_t>(reach.bottom - reach.top));
        device->setShaderResource(Media::ShaderStage::Pixel, 0, maskImage->shaderResourceView());
        // Where the shader gives an alpha of 0.25, a quarter of the image stays, or three quarters
        // when inverted.
        shader.draw((*blendStates())[invert.value ? kKeepOutside : kKeepInside].createResource());
        output->noteWrite();
        return output;
    } catch (const std::exception& failure) {
        reportFailure(failure.what());
        return image;
    }
}

void MaskFilter::reportFailure(const char* text) {
    // Only the call that changes the flag from false logs, so a mask failing on every frame does
    // not flood the log.
    if (!failureReported_.exchange(true))
        System::Log::warn("Effect::MaskFilter::filterVideo", "%s", text);
}

bool MaskFilter::canDropFile(const void*, const std::string& path) {
    return ImageLoad::isImageFile(path);
}

bool MaskFilter::isReferenceScene(int32_t scene) {
    // The sign test keeps a negative selection from matching a negative scene number: -1 against
    // -1 answers false.
    return mask.scene >= 0 && mask.scene == scene;
}

bool MaskFilter::getReferenceSceneTime(int32_t reference, int32_t frame, double& time) {
    return maskSceneTime(fitScene.value, reference, frame, time);
}

} // namespace Effect
