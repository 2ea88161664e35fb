/*
 * Gives derived effects their inherited behaviour and carries out the operations that work on the
 * items of any effect. Processing slots that a class must supply for its kind throw when left
 * alone, while optional hooks do nothing or answer null, zero or false. Item changes travel from
 * sendItemChangeEvent to the virtual itemEvent, and setItemData copies between two instances by
 * position in the item list, so that list's order has to match between them.
 */
#include "effect/EffectBase.h"

#include "core/log/Exception.h"
#include "core/text/TranslateService.h"

#include <atomic>

namespace Effect {
namespace {

// Effects are made on the main thread only; atomic all the same, as a counter costs nothing that way.
std::atomic<int64_t> lastId{0};

} // namespace

// objectType starts equal to the media kind but, unlike the const mediaType, stays writable, so an
// effect made as kVideo can still change its chain kind to kNone afterwards.
EffectBase::EffectBase(const char* effectName, uint8_t type, uint8_t media)
    : id(++lastId), name(effectName), effectType(type), mediaType(media), objectType(media) {
    // Room for the items of most effects at once instead of growing one member at a time; placed
    // effects are cut to size (EffectDefine::createEffect).
    itemList.reserve(16);
}

EffectBase::~EffectBase() = default;

void EffectBase::notImplemented(const char* place) {
    throw System::Exception::fromMessage(place, "not implement.");
}

// No return is needed after notImplemented because it is [[noreturn]]. Without that attribute and
// its throw, the non-void defaults would run off their end, which is undefined behaviour.
std::shared_ptr<Media::ResourceBuffer> EffectBase::inputVideo(Render::RenderVideoTarget&) {
    notImplemented("Effect::EffectBase::inputVideo");
}

void EffectBase::preInputVideo(Render::RenderVideoTarget&) {}

void EffectBase::outputVideo(Render::RenderVideoTarget&, Media::RenderBuffer&,
                             const std::shared_ptr<Media::ResourceBuffer>&) {
    notImplemented("Effect::EffectBase::outputVideo");
}

void EffectBase::drawAnchor(Render::RenderVideoTarget&, int32_t, int32_t) {}

Render::DrawParam EffectBase::getOutputView(Render::RenderVideoTarget&) {
    notImplemented("Effect::EffectBase::getOutputView");
}

std::shared_ptr<Media::ResourceBuffer> EffectBase::filterVideo(Render::RenderVideoTarget&,
                                                               std::shared_ptr<Media::ResourceBuffer>) {
    notImplemented("Effect::EffectBase::filterVideo");
}

void EffectBase::controlVideo(Render::RenderVideoTarget&) {}

Media::AudioBufferPtr EffectBase::inputAudio(Render::RenderAudioTarget&) {
    notImplemented("Effect::EffectBase::inputAudio");
}

void EffectBase::preInputAudio(Render::RenderAudioTarget&) {}

void EffectBase::outputAudio(Render::RenderAudioTarget&, Media::AudioBuffer&, Media::AudioBuffer&) {
    notImplemented("Effect::EffectBase::outputAudio");
}

Media::AudioBufferPtr EffectBase::filterAudio(Render::RenderAudioTarget&, Media::AudioBufferPtr) {
    notImplemented("Effect::EffectBase::filterAudio");
}

void EffectBase::controlAudio(Render::RenderAudioTarget&) {}

EffectDefine* EffectBase::getDefaultInputEffect() {
    return nullptr;
}

std::string EffectBase::getDisplayName() {
    std::string out;
    writeDisplayName(out);
    return out;
}

// Replaces whatever `out` held. The raw name is used when no language is active and also when one
// is active but there is no service to ask.
void EffectBase::writeDisplayName(std::string& out) {
    if (Translate::isActive())
        if (const Translate::TranslateService* service = Translate::TranslateService::Get()) {
            out.assign(service->translateEffect(std::string_view(name), name));
            return;
        }
    out.assign(name);
}

int32_t EffectBase::getAudioTrackInfo(int32_t) {
    return 0;
}

EffectItemLayerRange& EffectBase::getLayerRange() {
    notImplemented("Effect::EffectBase::getLayerRange");
}

std::shared_ptr<WaveformSummary> EffectBase::getWaveform() {
    return {};
}

double EffectBase::getWaveformPosition(Render::RenderVideoTarget&) {
    notImplemented("Effect::EffectBase::getWaveformPosition");
}

bool EffectBase::isReferenceScene(int32_t) {
    return false;
}

// Throws although isReferenceScene answers false by default, so an effect that reports reference
// scenes has to override both.
bool EffectBase::getReferenceSceneTime(int32_t, int32_t, double&) {
    notImplemented("Effect::EffectBase::getReferenceSceneTime");
}

bool EffectBase::anchorEvent(Anchor::AnchorEvent&) {
    notImplemented("Effect::EffectBase::anchorEvent");
}

bool EffectBase::itemEvent(const EffectEvent&) {
    return false;
}

bool EffectBase::canDropFile(const void*, const std::string&) {
    return false;
}

void EffectBase::initDefine(EffectDefine&) {}

void EffectBase::updateItemState() {}

void EffectBase::initItemControl(Component::EffectSetting&) {}

// EffectDefine calls this once on the prototype, then shareResource on each instance it makes, so
// costly resources can be built here and handed on there.
void EffectBase::createResource() {}

void EffectBase::shareResource(EffectBase&) {}

// The event lives on the stack and is passed by reference, so a handler must not keep its address.
// It goes to this object's itemEvent; `effect` only travels along as data.
void EffectBase::sendItemChangeEvent(Edit::EditScope* scope, Edit::Object* object,
                                     const std::shared_ptr<EffectBase>& effect, EffectItem& item) {
    if (!item.notifyChange)
        return;
    EffectEvent event;
    event.kind = EffectEvent::ItemChanged;
    event.scope = scope;
    event.object = object;
    event.effect = effect;
    event.payload = &item;
    itemEvent(event);
}

void EffectBase::setItemData(const EffectBase& other) {
    constexpr const char* kPlace = "Effect::EffectBase::setItemData";
    // Compares the two pointers, not the characters: equal text at another address still counts as
    // a different effect.
    if (name != other.name)
        throw System::Exception::fromMessage(kPlace, "different effect.");
    if (itemList.size() != other.itemList.size())
        throw System::Exception::fromMessage(kPlace, "different number of items.");
    // Items pair up by index, not by name, so item 2 here takes the value of item 2 there. The
    // size check above keeps the second index in range.
    for (std::size_t i = 0; i < itemList.size(); ++i) {
        itemList[i]->assign(*other.itemList[i]);
        itemList[i]->hidden = other.itemList[i]->hidden;
    }
}

// Searches in list order, so with duplicate names the first item wins. The result points to a
// member of this effect and is valid only as long as the effect lives.
EffectItem* EffectBase::findItem(std::string_view itemName) const {
    for (EffectItem* item : itemList)
        if (item->name == itemName)
            return item;
    return nullptr;
}

} // namespace Effect
