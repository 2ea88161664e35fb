/*
 * Draws a cached model part by part through the target's own output, so the caller gets no image
 * back. The cache key comes from the path and the axis check, and the prefetch and the draw both
 * use it to meet at one cache entry. In a draw the filters run first and leave their changes on
 * the target; the target is then copied, and the parts are drawn from the copy. The key and the
 * one-pixel image outlive the frame and are shared by concurrent calls under one mutex.
 */
#include "effect/input/ModelLoad.h"

#include "edit/model/Object.h"
#include "effect/input/FileInput.h"
#include "effect/output/RenderTarget.h"
#include "media/cache/ModelLoaderObj.h"
#include "media/gpu/GpuBuffer.h"
#include "media/gpu/VertexList.h"

#include <utility>

namespace Effect {

namespace {

// The model drawn as the object: each part's vertex list and sampler set on the context, its scale and
// alpha on the draw parameters, then the chain's output draws it.
class ObjectModelContext final : public Media::ModelRenderContext {
public:
    // Scale and alpha start from the target as it stands now, so the context has to be built after
    // the filters have changed those values.
    explicit ObjectModelContext(Render::RenderVideoTarget& target) : target_(target) {
        const Render::DrawParam& param = target.drawParam;
        scale[0] = param.sx;
        scale[1] = param.sy;
        scale[2] = param.sz;
        alpha = param.alpha;
    }

    // Writes the full state for each part, because one target serves them all and a value left
    // from the previous part would carry over.
    void drawOutput(const std::shared_ptr<Media::ResourceBuffer>& image) override {
        Render::DrawParam& param = target_.drawParam;
        param.sx = scale[0];
        param.sy = scale[1];
        param.sz = scale[2];
        param.alpha = alpha;
        param.sampler = sampler;
        target_.vertexList = vertexList;
        target_.outputVideo(image);
    }

private:
    Render::RenderVideoTarget& target_;
};

// Searches each object in the chain, not just the one holding this input. Disabled filters do not
// count, so a chain with nothing but those skips the pass.
bool hasEnabledFilter(const Render::ObjectChain& chain) {
    for (const std::shared_ptr<Edit::Object>& entry : chain)
        for (const std::shared_ptr<EffectBase>& effect : entry->effects)
            if (effect->effectType == EffectBase::kFilter && !effect->disable)
                return true;
    return false;
}

} // namespace

std::shared_ptr<const Cache::ModelCacheKey> ModelLoad::cacheKey() {
    const std::string& path = file.path;
    if (path.empty())
        return nullptr;
    // The star makes the key one character longer: "a.obj" has 5, "*a.obj" has 6.
    const std::size_t prefix = adjustAxes.value ? 1 : 0;
    std::lock_guard lock(keptMutex_);
    // Compares in place, without building a string. The size test comes first; as the path is not
    // empty, it also ensures that front() has a character to read.
    const bool same = key_ != nullptr && key_->path.size() == path.size() + prefix &&
                      (prefix == 0 || key_->path.front() == '*') &&
                      key_->path.compare(prefix, std::string::npos, path) == 0;
    // A changed setting gets a new key object. The old one is left as it is, since another thread
    // may still hold it.
    if (!same)
        key_ = std::make_shared<const Cache::ModelCacheKey>(
            Cache::ModelCacheKey{prefix != 0 ? "*" + path : path, 0});
    return key_;
}

void ModelLoad::preInputVideo(Render::RenderVideoTarget&) {
    Cache::CacheService* caches = cacheService();
    if (caches == nullptr)
        return;
    if (const std::shared_ptr<const Cache::ModelCacheKey> key = cacheKey())
        caches->getModelCache().cache().preLoadByKey(*key);
}

std::shared_ptr<Media::ResourceBuffer> ModelLoad::inputVideo(Render::RenderVideoTarget& target) {
    Cache::CacheService* caches = cacheService();
    const std::shared_ptr<const Cache::ModelCacheKey> key = cacheKey();
    if (caches == nullptr || key == nullptr)
        return nullptr;
    const std::shared_ptr<Media::ModelBuffer> model = caches->getModelCache().cache().getByKey(*key);
    if (model == nullptr)
        return nullptr;
    // Has to come before the copy below, or the filters' changes would miss the drawing.
    if (target.objectChain != nullptr && hasEnabledFilter(*target.objectChain))
        runFilters(target);
    // The per-part values go to this copy, so the caller's target keeps what the filters left
    // there.
    Render::RenderVideoTarget copy = target;
    ObjectModelContext context(copy);
    model->render(context);
    target.fixedSizeMark = 1;
    return nullptr;
}

void ModelLoad::runFilters(Render::RenderVideoTarget& target) {
    std::shared_ptr<Media::ResourceBuffer> standIn;
    {
        // The image is moved out under the lock. Of two frames at once one gets it and the other
        // finds null and makes its own; the lock is not held while filters run.
        std::lock_guard lock(keptMutex_);
        standIn = std::move(standIn_);
    }
    if (standIn == nullptr)
        standIn = std::make_shared<Media::ResourceBuffer>(1u, 1u);
    // Puts the anchor list back on leaving the function, also when a filter throws.
    struct Restore {
        Render::RenderVideoTarget& target;
        Anchor::AnchorList* anchors;
        ~Restore() { target.anchorList = anchors; }
    } restore{target, std::exchange(target.anchorList, nullptr)};
    // The filters own the image while they run; what comes back serves the next frame while it is
    // still one pixel (a filter may have replaced or resized it).
    std::shared_ptr<Media::ResourceBuffer> back = target.filterPass(std::move(standIn));
    if (back == nullptr || back->getWidth() != 1 || back->getHeight() != 1)
        return;
    // If two passes end together, the later store replaces the earlier, so one image at most is
    // kept.
    std::lock_guard lock(keptMutex_);
    standIn_ = std::move(back);
}

void ModelLoad::writeDisplayName(std::string& out) {
    writeFileInputDisplayName(*this, file.path, out);
}

bool ModelLoad::itemEvent(const EffectEvent& event) {
    switch (event.kind) {
    case EffectEvent::FileDropped:
        // A payload of another type or a null pointer leaves the path unchanged, yet the event
        // still returns true.
        if (const auto* path = std::get_if<const std::string*>(&event.payload);
            path != nullptr && *path != nullptr)
            file.setFilePath(**path);
        return true;
    case EffectEvent::ItemControl:
        showInfoToolTip(file.path);
        return true;
    default:
        return false;
    }
}

bool ModelLoad::canDropFile(const void*, const std::string& path) {
    return Media::ModelLoaderObj::isObjExtension(path);
}

void ModelLoad::initItemControl(Component::EffectSetting& block) {
    installInfoAction(block, file);
}

} // namespace Effect
