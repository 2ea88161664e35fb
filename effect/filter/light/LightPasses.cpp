/*
 * Small drawing steps that light filters chain: extract the bright parts, colour or scale them in
 * place, shrink them, and lay one buffer onto another. Each step binds its own constants to pixel
 * slot 0 just before its draw, so steps can follow one another without relying on what was bound
 * earlier. Steps that produce a new image return a kept canvas, while the others write into the
 * caller's buffer through a blend state.
 */
#include "effect/filter/light/LightPasses.h"

#include "effect/filter/blur/BokashiFilter.h"
#include "effect/filter/Canvases.h"
#include "media/gpu/GpuBuffer.h"
#include "media/gpu/PipelineState.h"
#include "media/gpu/ShaderSet.h"

#include <span>

namespace Effect {

namespace {

template <class C> void bind(Media::Direct3DService& device, Media::PixelShader& shader, const C& constants) {
    device.setConstantBuffer(Media::ShaderStage::Pixel, 0,
                             shader.streamConstants(0, std::as_bytes(std::span(&constants, 1))));
}

int32_t centredOffset(uint32_t source, uint32_t target) {
    // Signed before subtracting, since a source smaller than its target would wrap. A source of
    // 100 on a target of 301 gives -201 / 2 = -100, so target pixel 100 shows source pixel 0.
    return (static_cast<int32_t>(source) - static_cast<int32_t>(target)) / 2;
}

} // namespace

std::shared_ptr<Media::ResourceBuffer> LightDraw::extractLight(Media::ResourceBuffer& image, float threshold,
                                                               float gain) const {
    std::shared_ptr<Media::ResourceBuffer> light = takeCanvas(device, image.getWidth(), image.getHeight());
    const float constants[4] = {threshold, gain, gain, 0};
    bind(device, set.brightPass, constants);
    set.brightPass.drawResource(*light, image, nullptr);
    return light;
}

void LightDraw::tint(Media::ResourceBuffer& buffer, const std::array<float, 4>& rgb) const {
    // The source alpha of 1 is multiplied by the buffer's alpha like the colour, so the buffer
    // keeps its alpha and only its colour is replaced.
    const float constants[4] = {rgb[0], rgb[1], rgb[2], 1};
    bind(device, set.fillColor, constants);
    Media::setResourceTarget(device, buffer);
    set.fillColor.draw(blends[kTintBlend].createResource());
    // The draw goes straight to the bound target and not through drawResource, so the write is
    // recorded here.
    buffer.noteWrite();
}

void LightDraw::scale(Media::ResourceBuffer& buffer, float level) const {
    // Only the alpha matters to this blend: a level of 0.5 halves all four channels of the buffer.
    const float constants[4] = {0, 0, 0, level};
    bind(device, set.fillColor, constants);
    Media::setResourceTarget(device, buffer);
    set.fillColor.draw(blends[kScaleBlend].createResource());
    buffer.noteWrite();
}

void LightDraw::drawShifted(Media::ResourceBuffer& target, Media::ResourceBuffer& source, int32_t offsetX,
                            int32_t offsetY, std::size_t blend) const {
    const Media::BlendState* state = blends[blend].createResource();
    // With equal sizes and no shift each pixel maps onto itself, so the plain copy does and needs
    // no constants. Centring a buffer on one of its own size ends up here.
    if (offsetX == 0 && offsetY == 0 && source.getWidth() == target.getWidth() &&
        source.getHeight() == target.getHeight()) {
        set.copyTexel.drawResource(target, source, state);
        return;
    }
    const int32_t constants[4] = {offsetX, offsetY, 0, 0};
    bind(device, set.copyOffset, constants);
    set.copyOffset.drawResource(target, source, state);
}

void LightDraw::addCentred(Media::ResourceBuffer& target, Media::ResourceBuffer& source,
                           std::size_t blend) const {
    drawShifted(target, source, centredOffset(source.getWidth(), target.getWidth()),
                centredOffset(source.getHeight(), target.getHeight()), blend);
}

std::shared_ptr<Media::ResourceBuffer> LightDraw::placed(Media::ResourceBuffer& image, uint32_t width,
                                                         uint32_t height, int32_t left, int32_t top) const {
    std::shared_ptr<Media::ResourceBuffer> out = takeCanvas(device, width, height);
    // The offset draw writes every pixel, the margin transparent.
    const int32_t constants[4] = {-left, -top, 0, 0};
    // Negated because the shader adds the offset to the target pixel: with left = 10, canvas pixel
    // 10 reads image pixel 0.
    bind(device, set.copyOffset, constants);
    set.copyOffset.drawResource(*out, image, nullptr);
    return out;
}

std::shared_ptr<Media::ResourceBuffer> reduceByFactor(Media::Direct3DService& device, Shader::ShaderSet& set,
                                                      std::shared_ptr<Media::ResourceBuffer> image,
                                                      int32_t factor) {
    if (factor <= 1 || image == nullptr)
        return image;
    const uint32_t t = static_cast<uint32_t>(factor);
    const uint32_t width = image->getWidth(), height = image->getHeight();
    const int32_t constants[4] = {factor, 0, 0, 0};
    // Rounded up so that a partial last block still gets a row: a height of 10 with a factor of 4
    // gives 13 / 4 = 3.
    std::shared_ptr<Media::ResourceBuffer> columns = takeCanvas(device, width, (height + t - 1) / t);
    bind(device, set.downscaleY, constants);
    set.downscaleY.drawResource(*columns, *image, nullptr);
    // The source has been read by now, so this reference is dropped before the second canvas is
    // taken.
    image.reset();
    std::shared_ptr<Media::ResourceBuffer> reduced =
        takeCanvas(device, (width + t - 1) / t, columns->getHeight());
    bind(device, set.downscaleX, constants);
    set.downscaleX.drawResource(*reduced, *columns, nullptr);
    return reduced;
}

BokashiFilter* borrowedBlur() {
    // The cast also gives null when the registered blur is of another type, so callers must test
    // the result.
    return dynamic_cast<BokashiFilter*>(findDefaultOperation<BlurOperation>(EffectService::Get()));
}

} // namespace Effect
