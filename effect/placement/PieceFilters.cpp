#include "effect/placement/PieceFilters.h"

#include "effect/filter/Canvases.h"
#include "effect/output/RenderTarget.h"
#include "effect/placement/PiecePlan.h"
#include "media/gpu/GpuBuffer.h"
#include "media/gpu/VertexList.h"

#include <algorithm>
#include <limits>

namespace Effect {

namespace {

constexpr std::size_t kLinearWrap = 2;
constexpr float kTransparent[4] = {0, 0, 0, 0};

int32_t sideOf(int64_t side) {
    return static_cast<int32_t>(std::min<int64_t>(side, std::numeric_limits<int32_t>::max()));
}

// Sub-object `copy` of the context through the rest of the chain and the output effect.
void drawSubObject(Render::RenderVideoTarget& target, const EffectBase* after,
                   std::shared_ptr<Media::ResourceBuffer> image, float dx, float dy) {
    Render::RenderVideoTarget copy = target;
    copy.drawParam.ox += dx;
    copy.drawParam.oy += dy;
    std::shared_ptr<Media::ResourceBuffer> result = copy.applyFiltersFrom(std::move(image), after, &target);
    copy.outputVideo(result);
}

} // namespace

std::shared_ptr<Media::ResourceBuffer> ImageLoop::drawRepeated(Media::ResourceBuffer& image, uint32_t width,
                                                               uint32_t height, float shiftU, float shiftV,
                                                               float spanU, float spanV) {
    std::shared_ptr<Media::ResourceBuffer> canvas = takeCanvas(*direct3DService(), width, height);
    if (canvas->texture() == 0)
        return nullptr;
    canvas->clear(kTransparent);
    // Each render thread rewrites its own quad.
    thread_local Media::VertexListQuadPosUv quad;
    if (quad.vertices.size() != 4)
        quad.vertices.resize(4);
    const float w = static_cast<float>(canvas->getWidth()) * 0.5f;
    const float h = static_cast<float>(canvas->getHeight()) * 0.5f;
    quad.vertices[0] = {-w, -h, 0, shiftU, shiftV, 1, 0};
    quad.vertices[1] = {w, -h, 0, shiftU + spanU, shiftV, 1, 0};
    quad.vertices[2] = {w, h, 0, shiftU + spanU, shiftV + spanV, 1, 0};
    quad.vertices[3] = {-w, h, 0, shiftU, shiftV + spanV, 1, 0};
    quad.markChanged();
    Render::DrawParam param;
    param.sampler = (*samplerStates())[kLinearWrap].createResource();
    drawObjectToBuffer(param, *canvas, &image, &quad);
    return canvas;
}

std::shared_ptr<Media::ResourceBuffer> ImageLoop::filterVideo(Render::RenderVideoTarget& target,
                                                              std::shared_ptr<Media::ResourceBuffer> image) {
    if (image == nullptr || image->getWidth() == 0 || image->getHeight() == 0 || direct3DService() == nullptr)
        return image;
    const uint32_t width = image->getWidth(), height = image->getHeight();
    const LoopPlan plan = planImageLoop(across.getValue(target), down.getValue(target), offsetX.getValue(target),
                                        offsetY.getValue(target), width, height, individual.value);
    if (!individual.value) {
        std::shared_ptr<Media::ResourceBuffer> grid = drawRepeated(*image, plan.width, plan.height, plan.shiftU,
                                                                   plan.shiftV, plan.spanU, plan.spanV);
        return grid != nullptr ? grid : image;
    }
    const int32_t cells = plan.across * plan.down;
    target.index = heldProduct(target.index, cells);
    target.num = heldProduct(target.num, cells);
    // One shifted tile, handed to every tile: a filter that writes copies it first.
    std::shared_ptr<Media::ResourceBuffer> tile =
        drawRepeated(*image, plan.width, plan.height, plan.shiftU, plan.shiftV, 1, 1);
    if (tile == nullptr)
        tile = image;
    image.reset();
    for (int32_t i = 0; i < plan.down; ++i) {
        const float dy = tileOffset(i, plan.down, height);
        for (int32_t j = 0; j < plan.across; ++j) {
            drawSubObject(target, this, tile, tileOffset(j, plan.across, width), dy);
            target.index = heldIncrement(target.index);
        }
    }
    target.subObjectMark = 1;
    target.outputAnchors(sideOf(int64_t{width} * plan.across), sideOf(int64_t{height} * plan.down));
    return nullptr;
}

std::shared_ptr<Media::ResourceBuffer> ObjectDivide::filterVideo(Render::RenderVideoTarget& target,
                                                                 std::shared_ptr<Media::ResourceBuffer> image) {
    if (image == nullptr || image->getWidth() == 0 || image->getHeight() == 0 || direct3DService() == nullptr)
        return image;
    const uint32_t width = image->getWidth(), height = image->getHeight();
    const int32_t nx = gridCount(across.getValue(target)), ny = gridCount(down.getValue(target));
    Media::Direct3DService& device = *direct3DService();
    // Pieces are cut by texture copies, which need the render format (an 8-bit upload is converted).
    if (image->getFormat() != device.pixelFormat())
        image = copyToCanvas(device, *image);
    if (image == nullptr)
        return nullptr;
    target.index = heldProduct(target.index, nx * ny);
    target.num = heldProduct(target.num, nx * ny);
    for (int32_t r = 0; r < ny; ++r)
        for (int32_t c = 0; c < nx; ++c) {
            const PieceRect rect = pieceRect(c, r, nx, ny, width, height);
            if (!rect.empty()) {
                // A kept canvas of the piece's size, free again once its draw let it go.
                std::shared_ptr<Media::ResourceBuffer> piece =
                    takeCanvas(device, rect.x1 - rect.x0, rect.y1 - rect.y0);
                if (piece->texture() != 0) {
                    piece->copyRegionFrom(*image, rect.x0, rect.y0, rect.x1 - rect.x0, rect.y1 - rect.y0);
                    drawSubObject(target, this, std::move(piece), rect.centreX, rect.centreY);
                }
            }
            // Pieces too thin to hold a pixel keep their index all the same.
            target.index = heldIncrement(target.index);
        }
    target.subObjectMark = 1;
    target.outputAnchors(static_cast<int32_t>(width), static_cast<int32_t>(height));
    return nullptr;
}

} // namespace Effect
