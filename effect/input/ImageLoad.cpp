/*
 * Works out which image file an object shows at a frame and asks the VRAM cache for it by path.
 * Rendering goes through currentFile, which returns the chosen path or looks a member up in a
 * sequence that is scanned on first need and then shared. inputVideo and preInputVideo resolve the
 * file the same way, so a preload and the later read name the same cache entry. An item change or
 * a dropped file discards the scan, and the next lookup rebuilds it.
 */
#include "effect/input/ImageLoad.h"

#include "core/file/File.h"
#include "dialog/ErrorBox.h"
#include "edit/model/Object.h"
#include "effect/EditCommandAccess.h"
#include "effect/input/FileInput.h"
#include "effect/output/RenderTarget.h"
#include "media/cache/VramCache.h"
#include "media/gpu/GpuBuffer.h"
#include "plugin/InputService.h"

#include <cstdio>
#include <mutex>
#include <string_view>
#include <unordered_set>

namespace Effect {

namespace {

// The pickers' image filter while no input service has built its own.
constexpr const char* kImageFilter = "ImageFile (*.bmp;*.png;*.jpg;*.jpeg;*.tga;*.gif;*.tif;*.tiff;*.webp)";

// The running input service's image filter ("<label> (*.a;*.b)\0*.a;*.b\0\0"), else the fixed one.
// Items and their copies keep the pointer for as long as they live, and the service rebuilds its text
// when the readers change: every text handed out stays, never freed.
const char* imageFilter() {
    Plugin::InputService* input = Plugin::InputService::Get();
    if (input == nullptr || input->imageFileFilter().empty())
        return kImageFilter;
    static std::mutex mutex;
    // The set is not destroyed at exit and its nodes do not move when it grows, so each pointer
    // handed out stays valid. A text already present yields its old pointer, so repeated calls add
    // nothing.
    static auto* texts = new std::unordered_set<std::string>;
    std::lock_guard lock(mutex);
    return texts->insert(input->imageFileFilter()).first->c_str();
}

} // namespace

ImageLoad::ImageLoad()
    : BuiltinEffect(kInput, kVideo, kVideo, "", false), file(itemList, "ファイル", imageFilter()),
      number(itemList, "表示番号", 0, 0, 10000, 1), sequenceCheck(itemList, "連番ファイル") {
    file.notifyChange = 1;
    sequenceCheck.notifyChange = 1;
    number.hidden = 1;
}

// Readers that took the old sequence keep it alive through their own pointer, so dropping it here
// cannot pull it from under a render.
void ImageLoad::markNotScanned() {
    std::lock_guard lock(sequenceMutex_);
    sequence_.reset();
}

// The scan runs with the lock held: two render workers that arrive together cause one scan, the
// second waiting for its result. With the check off an empty sequence is stored, so that case is
// settled once too.
std::shared_ptr<const ImageSequence> ImageLoad::sequence() {
    std::lock_guard lock(sequenceMutex_);
    if (!sequence_)
        sequence_ = std::make_shared<const ImageSequence>(sequenceCheck.value ? ImageSequence::scan(file.path)
                                                                              : ImageSequence{});
    return sequence_;
}

const std::string& ImageLoad::currentFile(const Render::RenderVideoTarget& target) {
    if (!sequenceCheck.value || file.path.empty())
        return file.path;
    const std::shared_ptr<const ImageSequence> members = sequence();
    if (members->empty())
        return file.path;
    int64_t wanted;
    // An unmoved number of 0 lets the object's own frame pick the member. The count is the
    // member's number, not an offset: with an object starting at 100 and a sequence from 7, frame
    // 130 wants 30, while frame 103 wants 3 and is clamped to 7.
    if (EffectItemNumber::isDefaultMovement(number.movement) && number.valueAt(0) == 0) {
        const Edit::Object* object = target.getObject();
        wanted = int64_t{target.frame} - (object != nullptr ? object->start : 0);
    } else {
        wanted = EffectItemNumber::roundToInt(number.getValue(target));
    }
    // Render threads keep their own text: no allocation once it has grown.
    thread_local std::string member;
    // The lookup can fail although members exist, when the chosen file itself was not listed and
    // the wanted number lies below the rest; the plain path is shown then.
    return members->lookup(wanted, member) ? member : file.path;
}

std::shared_ptr<Media::ResourceBuffer> ImageLoad::inputVideo(Render::RenderVideoTarget& target) {
    const std::string& path = currentFile(target);
    Cache::CacheService* caches = cacheService();
    if (path.empty() || caches == nullptr)
        return nullptr;
    return caches->getVramCache().getSharedResourceBuffer(path);
}

void ImageLoad::preInputVideo(Render::RenderVideoTarget& target) {
    const std::string& path = currentFile(target);
    Cache::CacheService* caches = cacheService();
    if (path.empty() || caches == nullptr)
        return;
    caches->getVramCache().preLoad(path);
}

void ImageLoad::writeDisplayName(std::string& out) {
    writeFileInputDisplayName(*this, file.path, out);
}

std::string ImageLoad::infoText() const {
    if (file.path.empty())
        return {};
    Plugin::InputService* input = Plugin::InputService::Get();
    std::shared_ptr<Plugin::InputFile> opened = input != nullptr ? input->getFile(file.path, 1) : nullptr;
    if (!opened)
        return file.path;
    char size[64];
    std::snprintf(size, sizeof size, "\nImage: %d x %d \n", opened->width, opened->height);
    std::string text = file.path + size + "Plugin: ";
    if (opened->plugin != nullptr)
        text += opened->plugin->name;
    return text;
}

bool ImageLoad::itemEvent(const EffectEvent& event) {
    switch (event.kind) {
    case EffectEvent::ItemChanged: {
        // Comes before the branches because both the path and the check decide what a scan yields.
        markNotScanned();
        const auto* item = std::get_if<EffectItem*>(&event.payload);
        if (item != nullptr && *item == &sequenceCheck) {
            rebuildSettingWindows(event.scope);
            return true;
        }
        if (item != nullptr && *item == &file) {
            if (file.path.empty())
                return false;
            Plugin::InputService* input = Plugin::InputService::Get();
            if (input == nullptr || !input->getFile(file.path, 1)) {
                // A refused file leaves an empty path, which makes currentFile empty and both
                // render calls return early.
                file.path.clear();
                Dialog::postError("%s", kUnsupported);
                return false;
            }
            return true;
        }
        return false;
    }
    case EffectEvent::FileDropped:
        markNotScanned();
        if (const auto* path = std::get_if<const std::string*>(&event.payload);
            path != nullptr && *path != nullptr)
            file.setFilePath(**path);
        return true;
    case EffectEvent::ItemControl:
        return showInfoToolTip(infoText());
    default:
        return false;
    }
}

bool ImageLoad::canDropFile(const void*, const std::string& path) {
    return isImageFile(path);
}

bool ImageLoad::isImageFile(const std::string& path) {
    Plugin::InputService* input = Plugin::InputService::Get();
    using namespace std::string_view_literals;
    // The literal needs its sv suffix: made from a plain pointer, the view would end at the first
    // NUL and lose the patterns.
    const std::string_view filter = input != nullptr ? std::string_view(input->imageFileFilter())
                                                     : "Image\0*.bmp;*.png;*.jpg;*.jpeg;*.tga\0\0"sv;
    return System::FileName::findFilterIndex(System::FileName::parseFilter(filter), path) != 0;
}

void ImageLoad::updateItemState() {
    number.hidden = sequenceCheck.value ? 0 : 1;
}

void ImageLoad::initItemControl(Component::EffectSetting& block) {
    installInfoAction(block, file);
}

} // namespace Effect
