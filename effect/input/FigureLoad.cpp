/*
 * Draws a listed figure or an SVG file at the evaluated size and keeps the last result for reuse.
 * inputVideo gathers the values that affect the drawing into a key and compares it with the stored
 * one; only a difference leads to a new drawing. The key and image are shared between render
 * workers, so both are touched only under lastMutex_. The event handler on the main thread sets
 * the chosen file and replaces an unsupported one with a listed figure.
 */
#include "effect/input/FigureLoad.h"

#include "core/file/File.h"
#include "dialog/ErrorBox.h"
#include "edit/model/Scene.h"
#include "effect/output/RenderTarget.h"
#include "media/draw/FigureList.h"
#include "media/draw/SvgDocument.h"
#include "media/gpu/GpuBuffer.h"

#include <cmath>

namespace Effect {

FigureLoad::FigureLoad()
    : BuiltinEffect(kInput, kVideo, kVideo, "", false), figure(itemList, "図形の種類", nullptr),
      size(itemList, "サイズ", 100, 0, 4000, 1), aspect(itemList, "縦横比", 0, -100, 100, 0.01),
      lineWidth(itemList, "ライン幅", 4000, 0, 4000, 1), color(itemList, "色", 0xFFFFFF),
      rounded(itemList, "角を丸くする") {
    figure.notifyChange = 1;
}

std::pair<int32_t, int32_t> FigureLoad::figureSize(double s, double r) {
    double w = s, h = s;
    // Size 100 with aspect 25 gives 75 x 100, and with -25 it gives 100 x 75.
    if (r > 0)
        w = s * (100 - r) / 100;
    else if (r < 0)
        h = s * (100 + r) / 100;
    // NaN fails here too. Both sides become 0 together, which is why inputVideo tests only the
    // width.
    if (!(w >= 1) || !(h >= 1))
        return {0, 0};
    // Sides beyond the drawing limit are cropped there by the drawing code.
    return {static_cast<int32_t>(std::ceil(std::min(w, 1e9))),
            static_cast<int32_t>(std::ceil(std::min(h, 1e9)))};
}

std::shared_ptr<Media::ResourceBuffer> FigureLoad::inputVideo(Render::RenderVideoTarget& target) {
    const auto [width, height] = figureSize(size.getValue(target), aspect.getValue(target));
    if (width == 0)
        return nullptr;
    const std::array<float, 4> rgba = color.getValue(&target);
    Key key;
    key.index = figure.index;
    key.width = width;
    key.height = height;
    key.color = {rgba[0], rgba[1], rgba[2], rgba[3]};
    key.rounded = rounded.value;
    // An SVG file leaves line width and scene size at their defaults in the key, so changing those
    // does not redraw it. A listed figure leaves the path empty for the same reason.
    if (figure.index < 0) {
        key.path = figure.path;
    } else {
        key.lineWidth = static_cast<float>(lineWidth.getValue(target));
        if (target.scene != nullptr) {
            key.sceneWidth = target.scene->videoWidth;
            key.sceneHeight = target.scene->videoHeight;
        }
    }
    {
        // The lock covers only the comparison, not the drawing. Two workers that miss at once may
        // both draw, and the later one's image is kept.
        std::lock_guard lock(lastMutex_);
        if (lastImage_ && lastKey_ == key)
            return lastImage_;
    }
    std::shared_ptr<Media::ResourceBuffer> image;
    if (key.index < 0) {
        image = Media::SvgDocument::renderToResourceBuffer(key.path, width, height, key.color);
    } else if (const Resource::FigureList* list = figureList()) {
        image = list->createFigureImage(key.index, {key.sceneWidth, key.sceneHeight}, width, height,
                                        key.color, key.lineWidth, key.rounded);
    }
    // A failed drawing is not stored, so the previous image stays and the next call tries again.
    if (!image)
        return nullptr;
    ++draws;
    // Handed on shared: the next frame may hand it out again while a writer works on its copy.
    image->fenceWrites();
    // Key and image change under one lock, so a reader cannot pair a key with another key's image.
    std::lock_guard lock(lastMutex_);
    lastKey_ = std::move(key);
    lastImage_ = image;
    return image;
}

void FigureLoad::writeDisplayName(std::string& out) {
    if (figure.index < 0) {
        out.assign(EffectItemFile::fileName(figure.path));
        return;
    }
    if (const Resource::FigureList* list = figureList();
        list != nullptr && std::size_t(figure.index) < list->count()) {
        out.assign(list->entry(std::size_t(figure.index)).name);
        return;
    }
    EffectBase::writeDisplayName(out);
}

bool FigureLoad::itemEvent(const EffectEvent& event) {
    switch (event.kind) {
    case EffectEvent::FileDropped:
        // get_if gives null for a payload of another type, so both the variant and the pointer in
        // it are checked.
        if (const auto* path = std::get_if<const std::string*>(&event.payload);
            path != nullptr && *path != nullptr)
            figure.setFilePath(**path);
        return true;
    case EffectEvent::ItemChanged:
        if (figure.index == -1 && !Media::SvgDocument::canLoadFile(figure.path)) {
            figure.path.clear();
            const Resource::FigureList* list = figureList();
            // The replacement is entry 1 if the list is absent or has several entries, otherwise
            // entry 0.
            figure.index = list == nullptr || list->count() > 1 ? 1 : 0;
            Dialog::postError("%s", kUnsupported);
            return false;
        }
        return true;
    default:
        return false;
    }
}

bool FigureLoad::canDropFile(const void*, const std::string& path) {
    return System::FileName::getExtension(path) == "svg";
}

} // namespace Effect
