#include "effect/placement/PieceFilters.h"

#include "effect/control/FrameCopy.h"
#include "effect/filter/Canvases.h"
#include "effect/output/RenderTarget.h"
#include "effect/placement/PiecePlan.h"
#include "media/gpu/GpuBuffer.h"
#include "media/gpu/VertexList.h"

#include <algorithm>
#include <array>
#include <limits>

namespace Effect {

namespace {

constexpr std::size_t kLinearWrap = 2;
constexpr float kTransparent[4] = {0, 0, 0, 0};

int32_t sideOf(int64_t side) {
    return static_cast<int32_t>(std::min<int64_t>(side, std::numeric_limits<int32_t>::max()));
}

// At most this many pieces, and this many pixels of them, are cut before they are drawn.
constexpr std::size_t kPieceBatch = 128;
constexpr uint64_t kBatchPixels = uint64_t{1} << 22;

// The canvases pieces are cut into, kept by the render thread's context: enough for a batch of pieces
// and a batch whose draws still hold theirs (a camera defers them). A piece takes the free one of its
// size used longest ago; once a frame has run, the next one of the same grid finds all it needs.
struct PieceCanvases {
    std::array<std::shared_ptr<Media::ResourceBuffer>, kPieceBatch * 2> kept;
    std::size_t next = 0;
};

std::shared_ptr<Media::ResourceBuffer> takePieceCanvas(Media::Direct3DService& device, uint32_t width,
                                                       uint32_t height) {
    static const char key = 0;
    PieceCanvases& canvases = keptInContext<PieceCanvases>(device, &key);
    const std::size_t count = canvases.kept.size();
    std::shared_ptr<Media::ResourceBuffer>* empty = nullptr;
    std::shared_ptr<Media::ResourceBuffer>* idle = nullptr;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = (canvases.next + i) % count;
        std::shared_ptr<Media::ResourceBuffer>& canvas = canvases.kept[at];
        if (canvas == nullptr) {
            empty = empty != nullptr ? empty : &canvas;
        } else if (canvas.use_count() == 1) {
            if (canvas->getWidth() == width && canvas->getHeight() == height &&
                canvas->getFormat() == device.pixelFormat()) {
                canvases.next = at + 1;
                return canvas;
            }
            idle = idle != nullptr ? idle : &canvas;
        }
    }
    if (empty == nullptr && idle != nullptr) {
        (*idle)->resizeTexture(width, height);
        canvases.next = static_cast<std::size_t>(idle - canvases.kept.data()) + 1;
        return *idle;
    }
    std::shared_ptr<Media::ResourceBuffer>& slot =
        empty != nullptr ? *empty : canvases.kept[canvases.next % count];
    canvases.next = static_cast<std::size_t>(&slot - canvases.kept.data()) + 1;
    // A canvas still held elsewhere (a deferred draw) stays with its holder.
    slot = std::make_shared<Media::ResourceBuffer>(width, height);
    return slot;
}

// A sub-object: a copy of the context through the rest of the chain and the output effect.
// `wholeImage`: the image has the object image's size, so an input's own geometry still fits it.
void drawSubObject(Render::RenderVideoTarget& target, const EffectBase* after,
                   std::shared_ptr<Media::ResourceBuffer> image, float dx, float dy, bool wholeImage) {
    Render::RenderVideoTarget copy = target;
    copy.drawParam.ox += dx;
    copy.drawParam.oy += dy;
    if (!wholeImage)
        copy.vertexList.reset();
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
    const LoopPlan plan =
        planImageLoop(across.getValue(target), down.getValue(target), offsetX.getValue(target),
                      offsetY.getValue(target), width, height, individual.value);
    if (!individual.value) {
        std::shared_ptr<Media::ResourceBuffer> grid =
            drawRepeated(*image, plan.width, plan.height, plan.shiftU, plan.shiftV, plan.spanU, plan.spanV);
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
            drawSubObject(target, this, tile, tileOffset(j, plan.across, width), dy, true);
            target.index = heldSum(target.index, 1);
        }
    }
    target.subObjectMark = 1;
    target.outputAnchors(sideOf(int64_t{width} * plan.across), sideOf(int64_t{height} * plan.down));
    return nullptr;
}

std::shared_ptr<Media::ResourceBuffer>
ObjectDivide::filterVideo(Render::RenderVideoTarget& target, std::shared_ptr<Media::ResourceBuffer> image) {
    if (image == nullptr || image->getWidth() == 0 || image->getHeight() == 0 || direct3DService() == nullptr)
        return image;
    const uint32_t width = image->getWidth(), height = image->getHeight();
    const int32_t nx = gridCount(across.getValue(target)), ny = gridCount(down.getValue(target));
    Media::Direct3DService& device = *direct3DService();
    const int32_t cells = nx * ny;
    // Pieces are cut by texture copies, which need the render format (an 8-bit upload is converted).
    if (cells > 1 && image->getFormat() != device.pixelFormat())
        image = copyToCanvas(device, *image);
    if (image == nullptr)
        return nullptr;
    target.index = heldProduct(target.index, cells);
    target.num = heldProduct(target.num, cells);
    const int32_t first = target.index;
    // Pieces are cut a batch at a time, then drawn: the driver waits for the draws queued so far
    // before a copy into a canvas they read, once per batch instead of once per piece.
    struct Cut {
        std::shared_ptr<Media::ResourceBuffer> piece;
        PieceRect rect;
        int32_t cell = 0;
    };
    std::array<Cut, kPieceBatch> batch;
    std::size_t pending = 0;
    uint64_t batchedPixels = 0;
    const auto drawBatch = [&] {
        for (std::size_t i = 0; i < pending; ++i) {
            target.index = heldSum(first, batch[i].cell);
            drawSubObject(target, this, std::move(batch[i].piece), batch[i].rect.centreX,
                          batch[i].rect.centreY, false);
        }
        pending = 0;
        batchedPixels = 0;
    };
    for (int32_t cell = 0; cell < cells; ++cell) {
        // Pieces too thin to hold a pixel draw nothing but keep their index all the same.
        const PieceRect rect = pieceRect(cell % nx, cell / nx, nx, ny, width, height);
        if (rect.empty())
            continue;
        if (cells == 1) {
            // The one piece is the image itself.
            drawSubObject(target, this, image, rect.centreX, rect.centreY, true);
            continue;
        }
        const uint64_t pixels = uint64_t{rect.x1 - rect.x0} * (rect.y1 - rect.y0);
        if (pending > 0 && batchedPixels + pixels > kBatchPixels)
            drawBatch();
        std::shared_ptr<Media::ResourceBuffer> piece =
            takePieceCanvas(device, rect.x1 - rect.x0, rect.y1 - rect.y0);
        if (piece->texture() == 0)
            continue;
        piece->copyRegionFrom(*image, rect.x0, rect.y0, rect.x1 - rect.x0, rect.y1 - rect.y0);
        batch[pending++] = {std::move(piece), rect, cell};
        batchedPixels += pixels;
        if (pending == batch.size())
            drawBatch();
    }
    drawBatch();
    target.index = heldSum(first, cells);
    target.subObjectMark = 1;
    target.outputAnchors(static_cast<int32_t>(width), static_cast<int32_t>(height));
    return nullptr;
}

} // namespace Effect
