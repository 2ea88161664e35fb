// The registry's lists for menus and dialogs, and the input a dropped file maps to.

#include "effect/EffectService.h"

#include "core/file/File.h"
#include "effect/BuiltinEffects.h"
#include "effect/input/FigureLoad.h"
#include "effect/input/ImageLoad.h"
#include "effect/input/MediaInputs.h"
#include "effect/input/ModelLoad.h"
#include "effect/input/TextInput.h"
#include "effect/movement/MovementBase.h"
#include "media/cache/ModelLoaderObj.h"
#include "media/draw/SvgDocument.h"
#include "plugin/InputService.h"

#include <algorithm>
#include <exception>

namespace Effect {

namespace {


// Compares `order` alone, and std::sort is not stable, so entries with equal order may come out in
// any sequence. Each pointer is dereferenced, so the list must hold no null.
template <class T> void sortByOrder(std::vector<T*>& list) {
    std::sort(list.begin(), list.end(), [](const T* a, const T* b) { return a->order < b->order; });
}

} // namespace

// Decides from the entry's type and flags alone. A hidden entry is refused in every mode, even in
// mode 0, which takes everything else.
bool EffectService::isMenuModeEntry(const EffectMenuDefine& entry, int32_t mode) {
    if (entry.isHiddenFromMenus())
        return false;
    const int32_t kind = entry.getType();
    // An effect alias stands in for a filter in the two effect modes. kFilterObjectMode does not
    // use this flag: it takes the object alias instead.
    const bool filter = kind == EffectBase::kFilter || kind == AliasDefine::kEffectAlias;
    switch (mode) {
    case 0:
        return true;
    case kMediaObjectMode: {
        // Filter objects leave before the type test, so a control that is one is refused here and
        // listed under kFilterObjectMode.
        if (entry.isFilterObject())
            return false;
        if (kind == EffectBase::kInput || kind == EffectBase::kControl || kind == AliasDefine::kObjectAlias)
            return true;
        // An effect that brings its own input (a filter used as a media object) counts too.
        const auto* define = dynamic_cast<const EffectDefine*>(&entry);
        return define != nullptr && define->prototype != nullptr &&
               define->prototype->getDefaultInputEffect() != nullptr;
    }
    case kFilterEffectMode:
        return filter;
    case kFilterObjectMode:
        return (kind == EffectBase::kFilter || kind == EffectBase::kControl || kind == AliasDefine::kObjectAlias) &&
               entry.isFilterObject();
    case kFilterObjectEffectMode:
        return filter && entry.isFilterObject();
    // A mode without a case of its own is read as an effect type, and only entries of exactly that
    // type pass.
    default:
        return kind == mode;
    }
}

// `media` is what the menu asks for, `entryMedia` what the entry has, and the two are not
// interchangeable. Asking for 0 takes any entry; asking for kNone takes nothing, not even an entry
// that is kNone itself.
bool EffectService::isMenuMediaMatch(int32_t media, int32_t entryMedia) {
    if (media == EffectBase::kNone)
        return false;
    if (media == 0 || media == entryMedia)
        return true;
    // An entry with one kind of media also serves a request for both: a kVideo entry passes for
    // kVideoAudio but not for kAudio.
    if (entryMedia == EffectBase::kVideo || entryMedia == EffectBase::kAudio)
        return media == EffectBase::kVideoAudio;
    return entryMedia == EffectBase::kVideoAudio && media != EffectBase::kCamera;
}

// The pointers lead to the registry's own entries, not to copies, so they hold only while those
// entries stay registered.
std::vector<EffectMenuDefine*> EffectService::getEffectMenuList(int32_t mode, int32_t media) const {
    std::vector<EffectMenuDefine*> list;
    if (media == EffectBase::kNone)
        return list;
    list.reserve(effectMap_.size() + aliasList_.size());
    auto offer = [&](EffectMenuDefine& entry) {
        // The mode test first: it is cheap, while an alias reads its file for its media.
        if (isMenuModeEntry(entry, mode) && isMenuMediaMatch(media, entry.getMediaType()))
            list.push_back(&entry);
    };
    for (const auto& [name, define] : effectMap_)
        offer(const_cast<EffectDefine&>(define));
    for (const std::unique_ptr<AliasDefine>& alias : aliasList_)
        offer(*alias);
    sortByOrder(list);
    return list;
}

std::vector<std::string> EffectService::getCategoryList() const {
    std::vector<const Menu::MenuDefineBase*> entries;
    entries.reserve(effectMap_.size() + aliasList_.size());
    for (const auto& [name, define] : effectMap_)
        entries.push_back(&define);
    for (const std::unique_ptr<AliasDefine>& alias : aliasList_)
        entries.push_back(alias.get());
    // Sorting comes before the labels are gathered, so a category takes the place of its first
    // entry: labels B, A, B in order give B, A.
    std::sort(entries.begin(), entries.end(), Menu::MenuDefineBase::lessOrder);
    std::vector<std::string> labels;
    for (const Menu::MenuDefineBase* entry : entries) {
        if (!entry->label.empty() && std::find(labels.begin(), labels.end(), entry->label) == labels.end())
            labels.push_back(entry->label);
    }
    return labels;
}

std::vector<EffectDefine*> EffectService::getEffectDefineList() const {
    std::vector<EffectDefine*> list;
    list.reserve(effectMap_.size());
    for (const auto& [name, define] : effectMap_)
        list.push_back(const_cast<EffectDefine*>(&define));
    sortByOrder(list);
    return list;
}

std::vector<MovementDefine*>
EffectService::getMovementDefineList(const std::function<void(std::vector<MovementDefine*>&)>& adjust) const {
    std::vector<MovementDefine*> list;
    list.reserve(movementMap_.size());
    for (const auto& [name, define] : movementMap_) {
        // Only a movement that exists and is marked as listed reaches the callback.
        if (define.movement != nullptr && define.movement->listed)
            list.push_back(const_cast<MovementDefine*>(&define));
    }
    // The callback may add or drop entries, but the sequence it leaves is not kept, because the
    // sort comes after it.
    if (adjust)
        adjust(list);
    // A callback may hand back empty slots; they would break the sort and every caller.
    list.erase(std::remove(list.begin(), list.end(), nullptr), list.end());
    sortByOrder(list);
    return list;
}

// Without an input service only text, SVG and model files count. A yes here is no promise of an
// effect: getFileEffectName can still answer empty for the same path.
bool EffectService::isSupportedFile(const std::string& path) {
    if (System::FileName::getExtension(path) == "txt")
        return true;
    if (Media::SvgDocument::isSvgExtension(path) || Media::ModelLoaderObj::isObjExtension(path))
        return true;
    const Plugin::InputService* input = Plugin::InputService::Get();
    return input != nullptr && (input->isVideoFile(path) || input->isAudioFile(path));
}

std::string EffectService::getFileEffectName(const std::string& path) {
    try {
        if (System::FileName::getExtension(path) == "txt")
            return TextInput::kName;
        // The extension alone is not enough here. An SVG that cannot be loaded goes on to the
        // input service below.
        if (Media::SvgDocument::isSvgExtension(path) && Media::SvgDocument::canLoadFile(path))
            return FigureLoad::kName;
        Plugin::InputService* input = Plugin::InputService::Get();
        // The model is loaded as a test, and a null result falls through to the input service.
        // `input` may still be null in this call, as its check follows.
        if (Media::ModelLoaderObj::isObjExtension(path) && Media::ModelLoaderObj::load(path, false, input) != nullptr)
            return ModelLoad::kName;
        if (input == nullptr)
            return {};
        const std::shared_ptr<Plugin::InputFile> file = input->getFile(path);
        if (file == nullptr)
            return {};
        const bool audio = (file->flag & Plugin::InputFile::kAudio) != 0;
        if ((file->flag & Plugin::InputFile::kVideo) != 0) {
            // A movie needs two frames or more. With 300 frames the file is a movie, with or
            // without sound; with one frame it is audio if it has sound, otherwise an image.
            if (file->videoFrameNum >= 2)
                return MovieLoad::kName;
            return audio ? AudioLoad::kName : ImageLoad::kName;
        }
        return audio ? AudioLoad::kName : std::string();
    } catch (const std::exception&) {
        // A reader that throws instead of answering empty: the file maps to nothing.
        return {};
    }
}

} // namespace Effect
