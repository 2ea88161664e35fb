#include "effect/OutputShaderEffect.h"

#include "core/Exception.h"

namespace Effect {

// The GPU drawing paths come with the object drawing; until then the slots that draw say so.
void OutputShaderEffect::drawObject(Render::RenderVideoTarget&, Media::RenderBuffer&,
                                    Media::ResourceBuffer*) {
    throw System::Exception::fromMessage("Effect::OutputShaderEffect::drawObject", "not implement.");
}

void OutputShaderEffect::drawScreenSpaceImage(Render::RenderVideoTarget&, Media::RenderBuffer&,
                                              Media::ResourceBuffer*) {
    throw System::Exception::fromMessage("Effect::OutputShaderEffect::drawScreenSpaceImage",
                                         "not implement.");
}

} // namespace Effect
