#pragma once

// Loading the filters' own shaders from the built-in set. A test may put other code in place of a
// shader by name, to see a failing load leave its filter out of the registry.
//
// Threads: loads run on the main thread while the registry is built; the hook is set by tests on the
// main thread while no registry is being built.

#include "media/gpu/Shader.h"
#include "media/gpu/ShaderCompile.h"

#include <functional>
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

// The one pixel shader of a filter class T, the built-in shader named T::kShader.
template <class T> struct FilterShader {
    FilterShader() {
        if (filterShadersLoadable())
            loadFilterShader(shader, T::kShader);
    }
    Media::PixelShader shader;
};

} // namespace Effect
