/*
 * Draws the masks of wipes and builds the list that names them. load fills the entries from a
 * fixed table and then from the image files. createWipeImage only allocates a buffer and leaves
 * the drawing to drawWipeImage, which takes one of three routes: an image entry goes through a
 * threshold shader, clock and edge kinds cut a black buffer with the installed filters, and a
 * figure is drawn white and then blurred. Three things outlive a call: the installed filter
 * pointer, the pattern texture kept per GPU context, and the path geometry kept per thread.
 */
#include "media/draw/TransitionList.h"

#include "core/file/File.h"
#include "media/cache/CacheService.h"
#include "media/draw/PathData.h"
#include "media/draw/RenderTarget.h"
#include "media/draw/ResourceService.h"
#include "media/gpu/GpuBuffer.h"
#include "media/gpu/ShaderSet.h"
#include "media/image/ImageBuffer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace Resource {

namespace {

// Set on one thread and read by the drawing threads, hence atomic. Only the pointer is held, so
// the filters must outlive every draw that may use them.
std::atomic<WipeFilters*> installedFilters{nullptr};

// The filters, or the failure of a missing default instance naming the filter's class.
WipeFilters& wipeFilters(const char* className) {
    WipeFilters* filters = installedFilters.load();
    if (filters == nullptr)
        throw System::Exception::fromMessage("Effect::EffectService::getDefaultEffect",
                                             "default effect not found", className);
    return *filters;
}

constexpr float kOpaqueBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};

// Reallocates only when the size differs or no texture exists yet, so a caller that passes the
// same buffer each frame keeps its texture.
void fitSize(Media::ResourceBuffer& buffer, uint32_t w, uint32_t h) {
    if (buffer.getWidth() != w || buffer.getHeight() != h || !buffer.texture())
        buffer.resizeTexture(w, h);
}

struct BuiltinWipe {
    const char* name;
    std::size_t shape; // index into the built-in figure paths
    // Size at progress 1 relative to the image, large enough for the shape to reach the corners. A
    // circle needs the square root of 2: on a 100 x 100 image its diameter ends at 141.4, the
    // image's diagonal.
    float scale;
    int32_t kind;
};

// Figure paths: 0 circle, 1 square, 5 star, 6 heart, 7 diamond.
constexpr BuiltinWipe kBuiltins[] = {
    {"ワイプ(円)", 0, 1.41421354f, TransitionList::Shape},
    {"ワイプ(四角)", 7, 2.0f, TransitionList::Shape},
    {"ワイプ(時計)", 1, 1.0f, TransitionList::Clock},
    {"ワイプ(横)", 1, 1.0f, TransitionList::HorizontalEdge},
    {"ワイプ(縦)", 1, 1.0f, TransitionList::VerticalEdge},
    {"ワイプ(星型)", 5, 3.0f, TransitionList::Shape},
    {"ワイプ(ハート)", 6, 2.2f, TransitionList::Shape},
};

// The last wipe image the context uploaded, with the decoded image it came from. The still-image
// cache gives the same image until the file is read again (another selection, a discarded cache, an
// evicted image), so a wipe over many frames uploads once. Holding the image keeps its address from
// being reused by a newer one.
struct UploadedPattern {
    std::shared_ptr<Media::ImageBuffer> image;
    std::unique_ptr<Media::ResourceBuffer> texture;
};

// Returns the texture held in the current context's scratch slot. The reference is good until this
// context asks for a different image, which overwrites the same texture.
Media::ResourceBuffer& uploadedPattern(const std::shared_ptr<Media::ImageBuffer>& image) {
    Media::Direct3DService* device = Media::Direct3DService::Get();
    if (device == nullptr)
        throw System::Exception::fromMessage("Resource::TransitionList::createWipeImage",
                                             "GPU device not available.");
    // Only the address matters: it is unique in the process and so serves as the scratch key.
    static const char key = 0;
    std::shared_ptr<void>& slot = device->contextScratch(&key);
    if (!slot)
        slot = std::make_shared<UploadedPattern>();
    UploadedPattern& kept = *static_cast<UploadedPattern*>(slot.get());
    if (kept.image != image || !kept.texture) {
        // Dropped before the upload: if the upload throws, the slot matches no image and the next
        // call uploads again instead of returning half-written pixels.
        kept.image.reset();
        if (!kept.texture)
            kept.texture = std::make_unique<Media::ResourceBuffer>(0u, 0u, image->format);
        kept.texture->createFromImage(*image);
        kept.image = image;
    }
    return *kept.texture;
}

// The image's grey levels as thresholds: dark parts open first.
bool drawImageWipe(Media::ResourceBuffer& result, const std::string& file, uint32_t w, uint32_t h, float p,
                   int32_t b, bool keepAspect) {
    Cache::CacheService* cache = Cache::CacheService::Get();
    // Without a cache service, or with an image that is unreadable or has an empty side, there is
    // no mask; the aspect division below relies on sides above 0.
    std::shared_ptr<Media::ImageBuffer> image =
        cache != nullptr ? cache->getImageCache().getStillImage(file) : nullptr;
    if (!image || image->width == 0 || image->height == 0)
        return false;
    Media::ResourceBuffer& source = uploadedPattern(image);
    fitSize(result, w, h);

    // Half the width of the soft band, in grey levels from 0 to 1. A blur of 0 still leaves 16 /
    // 384 = 0.042, so the edge keeps a little softness.
    const float e = (static_cast<float>(b) + 16.0f) / 384.0f;
    // Centre of the band, placed so that both ends are complete. At p = 0 the band c - e to c + e
    // is 1 to 1 + 2e, above every grey level; at p = 1 it is -2e to 0, below them all. With b = 0
    // and p = 0.5 it runs from 0.458 to 0.542.
    const float c = 1.0f - (2.0f * e + 1.0f) * p + e;
    float scale[2] = {1.0f, 1.0f};
    if (keepAspect) {
        // The pattern's aspect divided by the mask's. One factor stays 1 and the other is at most
        // 1: a square pattern on a 1920 x 1080 mask gives r = 0.5625 and scale {1, 0.5625}.
        const double r = (double(h) * image->width) / (double(w) * image->height);
        if (r >= 1.0)
            scale[0] = static_cast<float>(1.0 / r);
        else
            scale[1] = static_cast<float>(r);
    }
    const float constants[4] = {c - e, c + e, scale[0], scale[1]};

    ResourceService* service = ResourceService::Get();
    if (service == nullptr || !service->shaderSet)
        throw System::Exception::fromMessage("Resource::TransitionList::createWipeImage",
                                             "ResourceService not created.");
    Shader::ShaderSet& set = *service->shaderSet;
    Media::Direct3DService& device = *source.service();
    device.setConstantBuffer(Media::ShaderStage::Pixel, 0,
                             set.wipeMask.streamConstants(
                                 0, std::as_bytes(std::span<const float>(constants, std::size(constants)))));
    device.setSampler(Media::ShaderStage::Pixel, 0, (*service->samplerStates)[1].createResource());
    set.wipeMask.drawResource(result, source, nullptr);
    return true;
}

} // namespace

void setWipeFilters(WipeFilters* filters) {
    installedFilters.store(filters);
}

void TransitionList::load(ResourceService& service) {
    entries_.clear();
    for (const BuiltinWipe& wipe : kBuiltins) {
        Entry& entry = entries_.emplace_back();
        entry.name = wipe.name;
        entry.scale = wipe.scale;
        entry.kind = wipe.kind;
        // A missing figure leaves the path null. Only the shape kinds then throw when drawn; the
        // clock and the edges do not use their path.
        if (wipe.shape < service.figureShapes.size())
            entry.path = service.figureShapes[wipe.shape];
    }
    std::vector<System::File::FileInfo> files = System::File::findFiles("%Transition%/*.png");
    for (const System::File::FileInfo* file : System::File::sortByPath(files)) {
        Entry& entry = entries_.emplace_back();
        entry.name = System::FileName::getBaseName(file->path);
        entry.file = file->path;
    }
    // The option's number is the entry's position, so a stored selection indexes entries_
    // directly. The built-ins come first and keep numbers 0 to 6 whatever images are found.
    for (std::size_t i = 0; i < entries_.size(); ++i)
        optionList_->addItem(static_cast<int32_t>(i), entries_[i].name);
}

std::unique_ptr<Media::ResourceBuffer>
TransitionList::Entry::createWipeImage(uint32_t w, uint32_t h, float p, int32_t b, bool keepAspect) const {
    if (w == 0 || h == 0)
        return nullptr;
    auto result = std::make_unique<Media::ResourceBuffer>(w, h);
    if (!drawWipeImage(*result, w, h, p, b, keepAspect))
        return nullptr;
    return result;
}

bool TransitionList::Entry::drawWipeImage(Media::ResourceBuffer& result, uint32_t w, uint32_t h, float p,
                                          int32_t b, bool keepAspect) const {
    if (w == 0 || h == 0)
        return false;
    // An entry counts as an image wipe only without a path; a built-in whose figure is missing has
    // no file either and goes on to the switch.
    if (!path && !file.empty())
        return drawImageWipe(result, file, w, h, p, b, keepAspect);

    switch (kind) {
    // Starts fully opaque and removes the part not yet reached: at p = 0 the removed sector sweeps
    // 360 degrees, at p = 0.25 it sweeps 270, at p = 1 nothing.
    case Clock:
        fitSize(result, w, h);
        result.clear(kOpaqueBlack);
        wipeFilters("Effect::AngleClipFilter")
            .angleClip(result, 90.0f, (1.0f - p) * -360.0f, 0.0f, 0.0f, b, false);
        return true;
    // The cutting line is given relative to the image's centre: for a width of 1920 it moves from
    // -960 at p = 0 through 0 to 960 at p = 1.
    case HorizontalEdge:
        fitSize(result, w, h);
        result.clear(kOpaqueBlack);
        wipeFilters("Effect::LineClipFilter")
            .lineClip(result, -90.0f, 0, (p - 0.5f) * static_cast<float>(w), 0.0f, b);
        return true;
    case VerticalEdge:
        fitSize(result, w, h);
        result.clear(kOpaqueBlack);
        wipeFilters("Effect::LineClipFilter")
            .lineClip(result, 0.0f, 0, 0.0f, (p - 0.5f) * static_cast<float>(h), b);
        return true;
    default:
        break;
    }
    if (!path)
        throw System::Exception::fromMessage("Resource::TransitionList::createWipeImage",
                                             "wipe shape not available", name.c_str());
    // A growing shape: filled white in a rectangle centred in the image, then blurred. The geometry is
    // kept by the thread so that a mask a frame makes no new memory.
    thread_local Media::PathGeometry geometry;
    const float W = static_cast<float>(w), H = static_cast<float>(h);
    // With the aspect kept, both sides come from the longer image side. For 1920 x 1080, p = 0.5
    // and scale 1.414 the box is 1358 x 1358, otherwise 1358 x 764. A box larger than the image
    // gets a negative corner and is cut at the borders.
    const float sw = keepAspect ? p * std::max(W, H) * scale : p * scale * W;
    const float sh = keepAspect ? p * std::max(W, H) * scale : p * scale * H;
    fitSize(result, w, h);
    {
        Media::SolidColorBrush white({1.0f, 1.0f, 1.0f, 1.0f});
        Media::RenderTargetDirect3D surface = result.getSurface();
        // Lives in its own block so that drawing has ended before the blur reads the same buffer
        // as its source.
        Media::RenderTargetDirect3D::DrawSection section(surface);
        surface.clear({0.0f, 0.0f, 0.0f, 0.0f});
        path->createPathGeometry(geometry, (W - sw) / 2, (H - sh) / 2, sw, sh);
        surface.drawGeometry(geometry, &white, 0, 0, nullptr, 0, nullptr);
    }
    // The filter returns another buffer, so its pixels are copied back into the caller's. Only the
    // w x h area from the top left corner is taken.
    if (b > 0) {
        const std::shared_ptr<Media::ResourceBuffer> blurred =
            wipeFilters("Effect::BokashiFilter").blur(result, b, 0.0f, 2);
        if (!blurred)
            return false;
        result.copyRegionFrom(*blurred, 0, 0, w, h);
    }
    return true;
}

} // namespace Resource
