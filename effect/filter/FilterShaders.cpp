/*
 * Finds a filter shader's code by name and loads it into a pixel or compute shader. Both overloads
 * go through codeOf, which asks the installed hook first.
 */
#include "effect/filter/FilterShaders.h"

#include <utility>

namespace Effect {

namespace {

FilterShaderHook& hook() {
    static FilterShaderHook installed;
    return installed;
}

const Media::ShaderCode& codeOf(std::string_view name) {
    // A hook that returns null for a name falls through to the built-in shader, so a test can
    // replace just one.
    if (hook())
        if (const Media::ShaderCode* code = hook()(name))
            return *code;
    return Media::requireBuiltInShader(name);
}

} // namespace

void loadFilterShader(Media::PixelShader& shader, std::string_view name) {
    shader.loadFromMemory(codeOf(name));
}

void loadFilterShader(Media::ComputeShader& shader, std::string_view name) {
    shader.loadFromMemory(codeOf(name));
}

bool filterShadersLoadable() {
    return Media::Direct3DService::Get() != nullptr;
}

void setFilterShaderHook(FilterShaderHook replacement) {
    hook() = std::move(replacement);
}

} // namespace Effect
