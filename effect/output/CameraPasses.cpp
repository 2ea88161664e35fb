#include "effect/output/OutputShaderEffect.h"

namespace Effect {

void OutputShaderEffect::drawLighting(Render::RenderVideoTarget&, Media::RenderBuffer&,
                                      const std::array<std::array<float, 3>, 4>&) {}

void OutputShaderEffect::composeTransparent(Media::RenderBuffer&) {}

void OutputShaderEffect::drawDepthBlur(Render::RenderVideoTarget&, float, const std::array<float, 3>&) {}

} // namespace Effect
