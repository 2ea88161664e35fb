#include "effect/control/CameraControl.h"

namespace Effect {

void CameraControl::drawAnchor(Render::RenderVideoTarget&, int32_t, int32_t) {}

bool CameraControl::anchorEvent(Anchor::AnchorEvent&) {
    return false;
}

} // namespace Effect
