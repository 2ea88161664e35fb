/*
 * Draws the object into a cleared canvas of the scene's size and returns that canvas as the image
 * for the rest of the chain. The target is then marked and its placement reset, because the
 * picture already holds both. The mark set at the end is the one tested at the start, so a second
 * pass over the same target hands its image back.
 */
#include "effect/placement/OffscreenDraw.h"

#include "edit/model/Scene.h"
#include "effect/filter/Canvases.h"
#include "media/gpu/GpuBuffer.h"

#include <algorithm>

namespace Effect {

namespace {

constexpr float kTransparent[4] = {0, 0, 0, 0};

// Clamped while still signed: a side of 0 or -5 becomes 1, where a bare cast would turn -5 into a
// huge unsigned number.
uint32_t sceneSide(int32_t side) {
    return static_cast<uint32_t>(std::clamp(side, 1, static_cast<int32_t>(Media::kMaxTextureSide)));
}

} // namespace

Render::DrawParam TempDraw::getOutputView(Render::RenderVideoTarget& target) {
    Render::DrawParam view;
    target.getOutputView(view);
    return view;
}

std::shared_ptr<Media::ResourceBuffer> TempDraw::filterVideo(Render::RenderVideoTarget& target,
                                                             std::shared_ptr<Media::ResourceBuffer> image) {
    if (target.frameSpaceMark != 0 || image == nullptr || target.scene == nullptr ||
        direct3DService() == nullptr)
        return image;
    target.outputAnchors(static_cast<int32_t>(image->getWidth()), static_cast<int32_t>(image->getHeight()));
    std::shared_ptr<Media::ResourceBuffer> frame = takeCanvas(
        *direct3DService(), sceneSide(target.scene->videoWidth), sceneSide(target.scene->videoHeight));
    if (frame->texture() == 0)
        return image;
    frame->clear(kTransparent);
    {
        // Drawn as the output effect would draw it: from the chain's first object, at its section time.
        Render::CurrentObject current(target);
        if (target.objectChain != nullptr && !target.objectChain->empty())
            current.set(target.objectChain->front());
        drawObjectToScreenImage(target, *frame, image.get());
    }
    // The geometry an input supplied is in the drawn image now.
    target.vertexList.reset();
    // Not reached when the canvas has no texture, so the placement stays on the target for the
    // untouched image.
    target.frameSpaceMark = 1;
    target.fixedSizeMark = 1;
    target.drawParam.resetPlacement();
    return frame;
}

} // namespace Effect
