#pragma once

// Loading the filters' own shaders from the built-in set. A test may put other code in place of a
// shader by name, to see a failing load leave its filter out of the registry.
//
// Threads: loads run on the main thread while the registry is built; the hook is set by tests on the
// main thread while no registry is being built.

#include "effect/filter/Canvases.h"
#include "media/gpu/Direct3DService.h"
#include "media/gpu/GpuBuffer.h"
#include "media/gpu/Shader.h"
#include "media/gpu/ShaderCompile.h"

#include <functional>
#include <memory>
#include <span>
#include <string_view>

namespace Effect {

// Loads the built-in shader `name` into `shader`, or the hook's code for it. Throws the device's
// failure (Media::PixelShader::loadFromMemory's or Media::ComputeShader::loadFromMemory's), or
// "built-in shader missing: <name>".
void loadFilterShader(Media::PixelShader& shader, std::string_view name);
void loadFilterShader(Media::ComputeShader& shader, std::string_view name);

// Code used instead of the built-in shader of a name when the hook returns some; an empty function
// removes it.
using FilterShaderHook = std::function<const Media::ShaderCode*(std::string_view name)>;
void setFilterShaderHook(FilterShaderHook hook);

// Whether there is a device to load shaders on; without one (tools and tests of the registry alone)
// the filters keep empty shaders and hand their images on.
bool filterShadersLoadable();

// Streams `constants` (laid out as the shader's constant0) through the context's ring and binds them
// at pixel b0 for the next draw of `shader`.
template <class C>
void bindFilterConstants(Media::Direct3DService& device, Media::PixelShader& shader, const C& constants) {
    device.setConstantBuffer(Media::ShaderStage::Pixel, 0,
                             shader.streamConstants(0, std::as_bytes(std::span(&constants, 1))));
}

// One pass of `shader` with `constants` from `image` into a kept canvas of its size (Canvases.h).
template <class C>
std::shared_ptr<Media::ResourceBuffer> drawSameSize(Media::Direct3DService& device,
                                                    Media::PixelShader& shader, Media::ResourceBuffer& image,
                                                    const C& constants) {
    std::shared_ptr<Media::ResourceBuffer> output = takeCanvas(device, image.getWidth(), image.getHeight());
    bindFilterConstants(device, shader, constants);
    shader.drawResource(*output, image, nullptr);
    return output;
}

// The one pixel shader of a filter class T, the built-in shader named T::kShader.
template <class T> struct FilterShader {
    FilterShader() {
        if (filterShadersLoadable())
            loadFilterShader(shader, T::kShader);
    }
    Media::PixelShader shader;
};

} // namespace Effect
