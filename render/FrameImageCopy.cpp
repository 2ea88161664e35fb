/*
 * Asks the video worker for one frame of the current scene and passes the converted image to the
 * caller's callback.
 */
#include "render/FrameImageCopy.h"

#include "edit/EditService.h"
#include "media/gpu/GpuBuffer.h"
#include "media/image/ImageBuffer.h"
#include "render/RenderVideoWorker.h"

namespace Render {

bool FrameImageCopy::requestFrame(int32_t frame, bool alpha, Done done) {
    Edit::EditService* edit = Edit::EditService::Get();
    const std::shared_ptr<Edit::Scene> scene = edit != nullptr ? edit->getCurrentScene() : nullptr;
    if (scene == nullptr)
        return false;
    const uint32_t format = alpha ? 87 : 88;
    // The format and `done` are moved or copied into the callback, which runs on the worker's
    // thread and must not refer to this call's locals.
    video_.requestRenderingFrame(OneShot, scene->index, frame,
                                 [format, done = std::move(done)](int32_t, Media::RenderBuffer& buffer, Anchor::AnchorList*) {
                                     done(buffer.convertToImageBuffer(format, false));
                                 });
    return true;
}

} // namespace Render
