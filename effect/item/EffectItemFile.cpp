/*
 * Implements the effect parameters whose value is a file, a folder, a figure, a scene or a mix of
 * these, and turns the media and mask ones into images for a frame. Text and paths pass through
 * variable expansion on the way in, and the mixed kinds keep one source at a time by setting the
 * index or id of the others to -1 and clearing the path. Scenes are reached through one installed
 * SceneAccess pointer and figure names through one published option list, both shared by the whole
 * process. At render time the chosen source and a time in seconds select an entry of the cache
 * service, and the preload methods make the same choice ahead of time.
 */
#include "effect/item/EffectItemFile.h"

#include "core/file/File.h"
#include "core/log/StdError.h"
#include "core/text/String.h"
#include "core/text/TranslateService.h"
#include "edit/model/Object.h"
#include "media/cache/CacheService.h"
#include "media/draw/FigureList.h"
#include "media/draw/ResourceService.h"
#include "media/gpu/GpuBuffer.h"
#include "media/gpu/ResourceConvert.h"
#include "media/image/ImageBuffer.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace Effect {
namespace {

// Works on a copy because expandVariable changes its argument in place. Constructors, fromString
// and setFilePath all store paths through here, so assign and equals can handle the stored text as
// it is.
std::string expanded(std::string_view path) {
    std::string text(path);
    System::FileName::expandVariable(text);
    return text;
}

// Not owned, so the object must stay valid for as long as it is installed. While it is null the
// helpers below answer "no such scene": false, -1, an empty name or no info.
SceneAccess* installedScenes = nullptr;

// Returned by reference so that setFigureOptionList can replace the pointer. It stays null until a
// list is published, which getFigureOptionList covers.
std::shared_ptr<EffectItemSelect::SharedList>& figureOptionList() {
    static std::shared_ptr<EffectItemSelect::SharedList> list;
    return list;
}

} // namespace

// ---- file

EffectItemFile::EffectItemFile(OwnerList& owner, std::string itemName, const char* fileFilter,
                               std::string defaultPath)
    : EffectItem(owner, File, std::move(itemName)), filter(fileFilter), path(expanded(defaultPath)) {}

// Only the path is the value; the filter and the empty caption belong to the item's definition and
// stay.
void EffectItemFile::assign(const EffectItem& other) {
    path = other.to<EffectItemFile>().path;
}

bool EffectItemFile::equals(const EffectItem& other) const {
    return path == other.to<EffectItemFile>().path;
}

std::unique_ptr<EffectItem> EffectItemFile::clone() const {
    return std::unique_ptr<EffectItem>(new EffectItemFile(*this));
}

// Takes any text without testing that it names a file, unlike the mixed kinds below, which ignore
// text they don't recognise.
void EffectItemFile::fromString(std::string_view text) {
    path = expanded(text);
}

std::shared_ptr<Component::EffectItemBaseControl>
EffectItemFile::createControl(Component::EffectSetting& block, Window::WindowControl* parent) {
    return makeControl(ControlKind::File, block, parent);
}

void EffectItemFile::setFilePath(std::string_view newPath) {
    path = expanded(newPath);
}

// The caption stands in for an empty path in the returned text only; the stored path stays empty,
// so saving and comparing don't see it.
std::string EffectItemFile::getText() const {
    if (!path.empty() || emptyCaption == nullptr)
        return path;
    // Without an active language, or without a service, the caption is returned untranslated.
    const Translate::TranslateService* words =
        Translate::isActive() ? Translate::TranslateService::Get() : nullptr;
    return words != nullptr ? words->translateText(emptyCaption) : emptyCaption;
}

// ---- folder

EffectItemFolder::EffectItemFolder(OwnerList& owner, std::string itemName, std::string defaultPath)
    : EffectItem(owner, Folder, std::move(itemName)), path(expanded(defaultPath)) {}

void EffectItemFolder::assign(const EffectItem& other) {
    path = other.to<EffectItemFolder>().path;
}

bool EffectItemFolder::equals(const EffectItem& other) const {
    return path == other.to<EffectItemFolder>().path;
}

std::unique_ptr<EffectItem> EffectItemFolder::clone() const {
    return std::unique_ptr<EffectItem>(new EffectItemFolder(*this));
}

void EffectItemFolder::fromString(std::string_view text) {
    path = expanded(text);
}

std::shared_ptr<Component::EffectItemBaseControl>
EffectItemFolder::createControl(Component::EffectSetting& block, Window::WindowControl* parent) {
    return makeControl(ControlKind::Folder, block, parent);
}

// ---- combo file

EffectItemComboFile::EffectItemComboFile(OwnerList& owner, uint8_t code, std::string itemName,
                                         std::shared_ptr<EffectItemSelect::SharedList> options,
                                         int32_t initialIndex)
    : EffectItem(owner, code, std::move(itemName)), list(std::move(options)), index(initialIndex) {}

// Index and path form one value and must be copied together: a negative index means the path
// counts. The list isn't copied, so the index is then read against this item's own list.
void EffectItemComboFile::assign(const EffectItem& other) {
    const auto& source = other.to<EffectItemComboFile>();
    index = source.index;
    path = source.path;
}

bool EffectItemComboFile::equals(const EffectItem& other) const {
    const auto& source = other.to<EffectItemComboFile>();
    return index == source.index && path == source.path;
}

std::string EffectItemComboFile::toString() const {
    if (index < 0)
        return path;
    return list->getOptionName(index);
}

// Option names are tried before files, so an option whose name contains a dot still selects the
// option. Text that is neither, including an empty text that is no option name, silently keeps the
// old value rather than throwing.
void EffectItemComboFile::fromString(std::string_view text) {
    if (list) {
        try {
            // getValue throws for an unknown name before index is assigned, so a failed lookup
            // leaves both index and path untouched for the file test below.
            index = list->getValue(text);
            path.clear();
            return;
        } catch (const std::exception&) {
            // Not an option name: perhaps a file.
        }
    }
    // A dot is the only sign of a file name here. For example "a.png", when no option has that
    // name, gives index -1 and the path "a.png".
    if (text.find('.') != std::string_view::npos) {
        path = expanded(text);
        index = -1;
    }
}

// Short text is taken as an option number: "12" selects value 12 if the list contains it and the
// list's first value otherwise. Three or more characters, or an item without a list, go through
// fromString.
void EffectItemComboFile::fromFdoString(std::string_view text, std::string_view, std::string_view, bool) {
    if (list && System::String::countCodePoints(text) <= 2) {
        int32_t value = System::Std::stoi(text);
        index = list->contains(value) ? value : list->firstValue();
        path.clear();
        return;
    }
    fromString(text);
}

std::shared_ptr<Component::EffectItemBaseControl>
EffectItemComboFile::createControl(Component::EffectSetting& block, Window::WindowControl* parent) {
    return makeControl(ControlKind::ComboFile, block, parent);
}

// An empty path is ignored and keeps the current choice, since index -1 with no path would leave
// the item without a source.
void EffectItemComboFile::setFilePath(std::string_view newPath) {
    if (newPath.empty())
        return;
    path = expanded(newPath);
    index = -1;
}

// Uses the list's getName, whereas toString uses getOptionName; keep them apart, because toString
// produces the text that fromString has to find again.
std::string EffectItemComboFile::getText() const {
    if (index < 0)
        return path;
    return std::string(list->getName(index));
}

// ---- figure select

EffectItemFigureSelect::EffectItemFigureSelect(OwnerList& owner, std::string itemName, const char* figureName,
                                               uint8_t code)
    // The name is looked up before the item lists itself, so an unknown one leaves the owner as it was.
    : EffectItemComboFile(owner, code, std::move(itemName), getFigureOptionList(),
                          figureName != nullptr ? getFigureOptionList()->getValue(figureName) : 1) {}

std::unique_ptr<EffectItem> EffectItemFigureSelect::clone() const {
    return std::unique_ptr<EffectItem>(new EffectItemFigureSelect(*this));
}

// Affects later lookups only. Items already built hold their own pointer to the earlier list and
// go on using it. Passing null brings back the fallback list of getFigureOptionList.
void EffectItemFigureSelect::setFigureOptionList(std::shared_ptr<EffectItemSelect::SharedList> options) {
    figureOptionList() = std::move(options);
}

std::shared_ptr<EffectItemSelect::SharedList> EffectItemFigureSelect::getFigureOptionList() {
    // One fallback list, built on first use and shared, so that items created before a list is
    // published still get a list they can query.
    static const std::shared_ptr<EffectItemSelect::SharedList> empty =
        EffectItemSelect::SharedList::create(nullptr);
    const std::shared_ptr<EffectItemSelect::SharedList>& published = figureOptionList();
    return published ? published : empty;
}

// ---- scenes

void setSceneAccess(SceneAccess* scenes) {
    installedScenes = scenes;
}

SceneAccess* getSceneAccess() {
    return installedScenes;
}

namespace {

bool sceneExists(int32_t id) {
    return installedScenes != nullptr && installedScenes->sceneExists(id);
}

// The -1 fits the callers' test for id >= 0, so without scene access they go on to treat the text
// as a file.
int32_t findSceneByName(std::string_view text) {
    return installedScenes != nullptr ? installedScenes->findSceneByName(text) : -1;
}

std::string sceneName(int32_t id) {
    return installedScenes != nullptr ? installedScenes->getSceneName(id) : std::string();
}

} // namespace

// ---- mask select

EffectItemMaskSelect::EffectItemMaskSelect(OwnerList& owner, std::string itemName, EffectItemCheck* fitScene)
    : EffectItem(owner, MaskSelect, std::move(itemName)), list(EffectItemFigureSelect::getFigureOptionList()),
      fitSceneItem(fitScene) {}

// Figure, scene and path are one value and move together. The option list and the link to the fit
// check item stay with this item.
void EffectItemMaskSelect::assign(const EffectItem& other) {
    const auto& source = other.to<EffectItemMaskSelect>();
    figure = source.figure;
    scene = source.scene;
    path = source.path;
}

bool EffectItemMaskSelect::equals(const EffectItem& other) const {
    const auto& source = other.to<EffectItemMaskSelect>();
    return figure == source.figure && scene == source.scene && path == source.path;
}

std::unique_ptr<EffectItem> EffectItemMaskSelect::clone() const {
    return std::unique_ptr<EffectItem>(new EffectItemMaskSelect(*this));
}

// A scene takes precedence over a figure, and the path counts only when both numbers are negative.
// getMaskImage decides in the same order.
std::string EffectItemMaskSelect::toString() const {
    if (figure < 0 && scene < 0)
        return path;
    if (scene < 0)
        return list->getOptionName(figure);
    return sceneName(scene);
}

// Tries a figure name, then a scene name, then a file, and keeps the old value when nothing fits.
// A leading '*' is accepted without a dot because it marks a named buffer: "*buf" is stored as the
// path, and getMaskImage later looks up "buf".
void EffectItemMaskSelect::fromString(std::string_view text) {
    try {
        figure = list->getValue(text);
        path.clear();
        scene = -1;
        return;
    } catch (const std::exception&) {
        // Not a figure: perhaps a scene or a file.
    }
    if (int32_t id = findSceneByName(text); id >= 0) {
        setScene(id);
    } else if (text.find('.') != std::string_view::npos || text.starts_with('*')) {
        path = expanded(text);
        figure = -1;
        scene = -1;
    }
}

std::shared_ptr<Component::EffectItemBaseControl>
EffectItemMaskSelect::createControl(Component::EffectSetting& block, Window::WindowControl* parent) {
    return makeControl(ControlKind::MaskSelect, block, parent);
}

// An empty path keeps the current figure, scene or file. Otherwise both numbers must become -1, or
// toString and getMaskImage would pass over the path.
void EffectItemMaskSelect::setFilePath(std::string_view newPath) {
    if (newPath.empty())
        return;
    path = expanded(newPath);
    figure = -1;
    scene = -1;
}

// An id that doesn't exist falls back to the list's first figure, so the mask still has a source.
// The path is dropped in either case.
void EffectItemMaskSelect::setScene(int32_t id) {
    path.clear();
    if (sceneExists(id)) {
        scene = id;
        figure = -1;
    } else {
        scene = -1;
        figure = list->firstValue();
    }
}

// ---- media file

EffectItemMediaFile::EffectItemMediaFile(OwnerList& owner, std::string itemName, std::string fileFilter)
    : EffectItem(owner, MediaFile, std::move(itemName)), filter(std::move(fileFilter)) {}

// Written by hand because a render thread may be storing mediaLength while the item is copied, so
// that member needs an atomic load. A member added to the class must be added here too, or clones
// will lose it. The const_cast only lets atomic_ref bind to the field; nothing is written.
EffectItemMediaFile::EffectItemMediaFile(const EffectItemMediaFile& other)
    : EffectItem(other), filter(other.filter), path(other.path), scene(other.scene),
      mediaLength(std::atomic_ref(const_cast<int32_t&>(other.mediaLength)).load(std::memory_order_relaxed)) {}

void EffectItemMediaFile::assign(const EffectItem& other) {
    auto& source = other.to<EffectItemMediaFile>();
    path = source.path;
    scene = source.scene;
    // A render thread may be filling in the source's length.
    mediaLength = std::atomic_ref(const_cast<int32_t&>(source.mediaLength)).load(std::memory_order_relaxed);
}

// mediaLength is left out because it is looked up from the source later: an item whose length has
// been filled in still equals one where it is 0.
bool EffectItemMediaFile::equals(const EffectItem& other) const {
    const auto& source = other.to<EffectItemMediaFile>();
    return scene == source.scene && path == source.path;
}

std::unique_ptr<EffectItem> EffectItemMediaFile::clone() const {
    return std::unique_ptr<EffectItem>(new EffectItemMediaFile(*this));
}

std::string EffectItemMediaFile::toString() const {
    if (!path.empty())
        return path;
    return scene < 0 ? std::string() : sceneName(scene);
}

// A scene name wins over a file name. Text that is no scene and has no dot, such as an empty one,
// changes nothing; setFilePath is the way to clear the source.
void EffectItemMediaFile::fromString(std::string_view text) {
    if (int32_t id = findSceneByName(text); id >= 0) {
        setScene(id);
    } else if (text.find('.') != std::string_view::npos) {
        path = expanded(text);
        scene = -1;
        mediaLength = 0;
    }
}

std::shared_ptr<Component::EffectItemBaseControl>
EffectItemMediaFile::createControl(Component::EffectSetting& block, Window::WindowControl* parent) {
    return makeControl(ControlKind::MediaFile, block, parent);
}

// Accepts an empty path, which leaves the item with neither file nor scene. The length goes back
// to 0 so that updateMediaLength looks it up for the new source.
void EffectItemMediaFile::setFilePath(std::string_view newPath) {
    path = expanded(newPath);
    scene = -1;
    mediaLength = 0;
}

// An unknown id leaves the item without a source; there is no fallback as in the mask's setScene.
void EffectItemMediaFile::setScene(int32_t id) {
    path.clear();
    scene = sceneExists(id) ? id : -1;
    mediaLength = 0;
}

// ---- media file playback

namespace {

Cache::CacheService* caches() {
    return Cache::CacheService::Get();
}

// Yields null when the cache service or its input service is absent, as well as when getFile
// returns nothing, so callers need a single test.
std::shared_ptr<Plugin::InputFile> videoFile(const std::string& path) {
    Cache::CacheService* service = caches();
    Cache::FileSource* input = service != nullptr ? service->getInputService() : nullptr;
    return input != nullptr ? input->getFile(path, Cache::FileSource::Video) : nullptr;
}

std::optional<Cache::SceneInfo> sceneInfo(int32_t id) {
    return installedScenes != nullptr ? installedScenes->getSceneInfo(id) : std::nullopt;
}

// `frames` x scale / rate seconds; 0 for a rate or scale that is not positive.
double framesToSeconds(double frames, double rate, double scale) {
    // At rate 30 and scale 1, 90 frames last 3 seconds; at rate 30000 and scale 1001 they last
    // 3.003. The test also keeps a zero rate from dividing.
    return rate > 0 && scale > 0 ? frames * scale / rate : 0.0;
}

// Lets const methods read a length that updateMediaLength may be storing on another thread.
// Relaxed order is enough because no other data is published through the number.
int32_t loadLength(const int32_t& length) {
    return std::atomic_ref(const_cast<int32_t&>(length)).load(std::memory_order_relaxed);
}

} // namespace

// A length above 0 is final until the source changes, so later calls return at once. A failed
// lookup leaves 0 and the next call tries again. Threads that get here together each look the
// length up and store it atomically.
void EffectItemMediaFile::updateMediaLength() {
    std::atomic_ref length(mediaLength);
    if (length.load(std::memory_order_relaxed) > 0)
        return;
    if (!path.empty()) {
        if (auto file = videoFile(path))
            length.store(file->videoFrameNum, std::memory_order_relaxed);
    } else if (scene >= 0) {
        if (auto info = sceneInfo(scene))
            length.store(info->lastFrame, std::memory_order_relaxed);
    }
}

// Counts from the object's start, or from frame 0 without an object. With the scene at 30 frames
// per second, time 150 and start 100 give 50 / 30 = 1.667 seconds; looping a file of 30 frames at
// the same rate wraps this to 0.667. A length of 1 or less is not looped.
double EffectItemMediaFile::getSourceTime(const VideoContext& context, bool loop) const {
    const Edit::Object* object = context.getObject();
    const double frames = context.getTime() - (object != nullptr ? object->start : 0);
    const double time = framesToSeconds(frames, context.getSceneRate(), context.getSceneScale());
    if (!loop || loadLength(mediaLength) <= 1)
        return time;
    double length = 0;
    if (!path.empty()) {
        // The length is measured with the media's own rate and scale, which may differ from the
        // scene's, so the wrapping is done in seconds and not in frames.
        if (auto file = videoFile(path))
            length = framesToSeconds(file->videoFrameNum, file->rate, file->scale);
    } else if (scene >= 0) {
        // lastFrame is an index, hence the + 1: a last frame of 99 means 100 frames.
        if (auto info = sceneInfo(scene))
            length = framesToSeconds(double(info->lastFrame) + 1, info->videoRate, info->videoScale);
    }
    // When the length can't be determined the time is returned unwrapped; fmod with 0 would give
    // NaN.
    return length > 0 ? std::fmod(time, length) : time;
}

std::shared_ptr<Media::ResourceBuffer> EffectItemMediaFile::getImage(const VideoContext& context, bool loop) {
    // Has to come first: both the looping in getSourceTime and the choice between still and moving
    // image below read the length.
    updateMediaLength();
    const double time = getSourceTime(context, loop);
    Cache::CacheService* service = caches();
    if (service == nullptr)
        return nullptr;
    std::shared_ptr<Media::ImageBuffer> image;
    if (!path.empty()) {
        // A length of 1 or less covers still pictures and also files for which no length could be
        // found. These come from the video memory cache by path alone, without a time.
        if (loadLength(mediaLength) <= 1)
            return service->getVramCache().getSharedResourceBuffer(path);
        image = service->getImageCache().getImage(path, 0, time);
    } else if (scene > 0) {
        // A scene shares the image cache with files, under a file name made from its id.
        image = service->getImageCache().getImage(Cache::makeSceneFileName(scene), 0, time);
    }
    return image ? Media::uploadToKeptTexture(*image) : nullptr;
}

// Must choose the same cache, name and time as getImage; otherwise it would load entries that
// getImage doesn't ask for.
void EffectItemMediaFile::requestPreload(const VideoContext& context, bool loop) {
    updateMediaLength();
    const double time = getSourceTime(context, loop);
    Cache::CacheService* service = caches();
    if (service == nullptr)
        return;
    if (!path.empty()) {
        if (loadLength(mediaLength) <= 1)
            service->getVramCache().preLoad(path);
        else
            service->getImageCache().preLoad(path, 0, time);
    } else if (scene > 0) {
        service->getImageCache().preLoad(Cache::makeSceneFileName(scene), 0, time);
    }
}

// ---- mask images

double EffectItemMaskSelect::getSceneTime(const VideoContext& context) const {
    const Edit::Object* object = context.getObject();
    const double frames = context.getTime() - (object != nullptr ? object->start : 0);
    const double time = framesToSeconds(frames, context.getSceneRate(), context.getSceneScale());
    // Stretching applies only to a scene whose fit check exists and is on; everything else plays
    // at its natural speed.
    if (scene < 0 || fitSceneItem == nullptr || !fitSceneItem->value)
        return time;
    const std::optional<Cache::SceneInfo> info = sceneInfo(scene);
    if (!info)
        return time;
    // The end frame belongs to the object, hence the + 1: start 0 and end 59 make 60 frames.
    // Converting to double first keeps the subtraction from overflowing an integer.
    const double objectFrames = object != nullptr ? static_cast<double>(object->end) - object->start + 1 : 1;
    const double objectLength =
        framesToSeconds(objectFrames, context.getSceneRate(), context.getSceneScale());
    const double sceneLength =
        framesToSeconds(static_cast<double>(info->lastFrame) + 1, info->videoRate, info->videoScale);
    // Maps the object's whole duration onto the scene's. One second into a 2 second object with a
    // 10 second scene gives 10 * 1 / 2 = 5 seconds.
    return objectLength > 0 ? sceneLength * time / objectLength : 0.0;
}

namespace {

// Same owner: an expired entry still holds its control block, so a new source never matches it.
bool sameSource(const std::weak_ptr<const void>& kept, const std::shared_ptr<const void>& source) {
    // Neither pointer ordering before the other means they share a control block. Comparing
    // addresses instead could match a new object placed where a freed one used to be.
    return !kept.owner_before(source) && !source.owner_before(kept);
}

} // namespace

// All parts of the key must match. Figures pass generation -1 and no path, files pass figure -1
// and size 0, so the two kinds can't be mistaken for each other. Neither this method nor keep
// locks, so calls on one object must not overlap.
std::shared_ptr<Media::ResourceBuffer> MaskKeep::find(const std::shared_ptr<const void>& source,
                                                      int32_t figure, int32_t width, int32_t height,
                                                      int32_t generation, const std::string& path) {
    for (Entry& entry : entries_) {
        if (entry.image && entry.figure == figure && entry.width == width && entry.height == height &&
            entry.generation == generation && entry.path == path && sameSource(entry.source, source)) {
            // Marks the entry as the most recently used, which protects it from being the next one
            // keep overwrites.
            entry.used = ++clock_;
            return entry.image;
        }
    }
    return nullptr;
}

// Replaces the entry unused for longest. It doesn't look for an equal key, so call find first or
// the same image may fill two entries. The source is held weakly and can be freed while its image
// is still kept.
void MaskKeep::keep(std::shared_ptr<Media::ResourceBuffer> image, const std::shared_ptr<const void>& source,
                    int32_t figure, int32_t width, int32_t height, int32_t generation,
                    const std::string& path) {
    Entry& entry = *std::min_element(entries_.begin(), entries_.end(),
                                     [](const Entry& a, const Entry& b) { return a.used < b.used; });
    entry.image = std::move(image);
    entry.source = source;
    entry.figure = figure;
    entry.width = width;
    entry.height = height;
    entry.generation = generation;
    entry.path = path;
    entry.used = ++clock_;
}

// Makes the mask from the first source that applies: figure, scene, named buffer, then still file.
// Only figures and files go through `keep`, which may be null; a scene's picture depends on the
// time and a named buffer belongs to the context, so those are fetched on each call.
std::shared_ptr<Media::ResourceBuffer> EffectItemMaskSelect::getMaskImage(const VideoContext& context,
                                                                          int32_t width, int32_t height,
                                                                          MaskKeep* keep) const {
    static const std::string kNoPath;
    if (figure >= 0 && scene < 0) {
        const Resource::ResourceService* resources = Resource::ResourceService::Get();
        if (resources == nullptr || !resources->figureList)
            return nullptr;
        // The figure list serves as the source in the key, so images made from a list that has
        // since been replaced no longer match.
        const std::shared_ptr<const void> figures = resources->figureList;
        if (keep != nullptr)
            if (auto found = keep->find(figures, figure, width, height, -1, kNoPath))
                return found;
        std::shared_ptr<Media::ResourceBuffer> made = resources->figureList->createFigureImage(
            figure, {width, height}, width, height, {1, 1, 1, 1}, 65536.0f, false);
        // A failed image isn't kept, so the next call tries to make it again.
        if (keep != nullptr && made)
            keep->keep(made, figures, figure, width, height, -1, kNoPath);
        return made;
    }
    Cache::CacheService* service = caches();
    if (scene >= 0) {
        // Scene 0 yields no image, and requestPreload skips it likewise.
        if (scene == 0 || service == nullptr)
            return nullptr;
        const std::shared_ptr<Media::ImageBuffer> image =
            service->getImageCache().getImage(Cache::makeSceneFileName(scene), 0, getSceneTime(context));
        return image ? Media::uploadToKeptTexture(*image) : nullptr;
    }
    if (path.empty())
        return nullptr;
    if (path.starts_with('*')) {
        // A copy, so that the buffer stays its owner's.
        const std::shared_ptr<Media::ResourceBuffer> shared =
            context.findNamedBuffer(std::string_view(path).substr(1));
        if (!shared)
            return nullptr;
        std::shared_ptr<Media::ResourceBuffer> copy =
            Media::takeKeptTexture(shared->getWidth(), shared->getHeight());
        copy->copyRegionFrom(*shared, 0, 0, copy->getWidth(), copy->getHeight());
        return copy;
    }
    if (service == nullptr)
        return nullptr;
    const std::shared_ptr<Media::ImageBuffer> image = service->getImageCache().getStillImage(path);
    if (!image)
        return nullptr;
    // Part of the key, so a change of the media generation makes images kept for the same path
    // miss and be built again.
    const int32_t generation = Cache::CacheService::getMediaGeneration();
    if (keep != nullptr)
        if (auto found = keep->find(image, -1, 0, 0, generation, path))
            return found;
    std::shared_ptr<Media::ResourceBuffer> made = Media::ResourceBuffer::createFromImageBuffer(image, {});
    if (keep != nullptr && made)
        keep->keep(made, image, -1, 0, 0, generation, path);
    return made;
}

// Figures are drawn on demand and '*' buffers come from the context, so neither has anything to
// load. A scene uses the same name and getSceneTime as getMaskImage, so that both ask the cache
// for the same picture.
void EffectItemMaskSelect::requestPreload(const VideoContext& context) const {
    Cache::CacheService* service = caches();
    if (service == nullptr || (figure >= 0 && scene < 0))
        return;
    if (scene > 0)
        service->getImageCache().preLoad(Cache::makeSceneFileName(scene), 0, getSceneTime(context));
    else if (scene < 0 && !path.empty() && !path.starts_with('*'))
        service->getImageCache().preLoadImage(path);
}

} // namespace Effect
