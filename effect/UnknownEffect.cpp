/*
 * Holds an effect that has no code of its own as a list of text items and passes media through it
 * untouched. A reader constructs it and calls keep(), which splits a section into the three switch
 * fields and the remaining lines; newInstance() rebuilds those lines through the same addLine().
 * Collectors form a stack for each thread: the constructor makes itself current and the destructor
 * brings back the one before, so they must end in the reverse order of their creation.
 */
#include "effect/UnknownEffect.h"

#include "core/log/Log.h"

#include <algorithm>
#include <mutex>
#include <unordered_set>
#include <utility>

namespace Effect {
namespace {

// Effects of one kind share their name pointer, so each unknown name is kept once, for good.
const char* internName(std::string_view effectName) {
    static std::mutex mutex;
    static std::unordered_set<std::string> names;
    std::lock_guard lock(mutex);
    // emplace() returns the element already there for a known name, and a rehash does not move the
    // strings, so the pointer stays valid and equal names give equal pointers.
    return names.emplace(effectName).first->c_str();
}

bool isSwitch(std::string_view key) {
    return key == "effect.name" || key == "effect.disable" || key == "display.hide" || key == "display.lock";
}

thread_local UnknownEffect::Collector* currentCollector = nullptr;

} // namespace

UnknownEffect::UnknownEffect(std::string_view effectName, uint8_t type)
    : EffectBase(internName(effectName), type, type == kFilter ? 0 : kVideoAudio) {
    // Of either media, so that the effects read after it find their place.
    objectType = kVideoAudio;
}

void UnknownEffect::addLine(std::string_view key, std::string_view value) {
    lines_.push_back(std::make_unique<EffectItemString>(itemList, std::string(key), std::string(value)));
}

void UnknownEffect::keep(const System::IniFile::SectionRef& section) {
    disable = section.findValue("effect.disable").toInt(0) != 0;
    hide = section.findValue("display.hide").toInt(0) != 0;
    lock = section.findValue("display.lock").toInt(0) != 0;
    // The switches already sit in fields; keeping them here as well would store them twice.
    section.forEachValue([this](const std::string& key, const System::IniFile::VALUE& value) {
        // A key the writer would leave out (an empty one) is lost either way.
        if (!isSwitch(key) && !key.empty())
            addLine(key, value.text);
    });
}

std::shared_ptr<EffectBase> UnknownEffect::newInstance() {
    // Passing the name through internName() again finds the existing entry, so the copy has the
    // same name pointer and counts as the same kind.
    auto copy = std::make_shared<UnknownEffect>(name, effectType);
    for (const auto& line : lines_)
        copy->addLine(line->name, line->text);
    return copy;
}

std::shared_ptr<Media::ResourceBuffer> UnknownEffect::inputVideo(Render::RenderVideoTarget&) {
    return nullptr;
}

void UnknownEffect::outputVideo(Render::RenderVideoTarget&, Media::RenderBuffer&,
                                const std::shared_ptr<Media::ResourceBuffer>&) {}

std::shared_ptr<Media::ResourceBuffer>
UnknownEffect::filterVideo(Render::RenderVideoTarget&, std::shared_ptr<Media::ResourceBuffer> image) {
    return image;
}

Media::AudioBufferPtr UnknownEffect::inputAudio(Render::RenderAudioTarget&) {
    return nullptr;
}

void UnknownEffect::outputAudio(Render::RenderAudioTarget&, Media::AudioBuffer&, Media::AudioBuffer&) {}

Media::AudioBufferPtr UnknownEffect::filterAudio(Render::RenderAudioTarget&, Media::AudioBufferPtr samples) {
    return samples;
}

UnknownEffect::Collector::Collector() : previous_(std::exchange(currentCollector, this)) {}

UnknownEffect::Collector::~Collector() {
    currentCollector = previous_;
}

UnknownEffect::Collector* UnknownEffect::Collector::current() {
    return currentCollector;
}

void UnknownEffect::Collector::add(const std::string& effectName) {
    // Returning before the warning gives one log line per name and collector.
    if (std::find(names_.begin(), names_.end(), effectName) != names_.end())
        return;
    System::Log::warn("Effect::UnknownEffect", "effect not found: objects keep it as it was read. (%s)",
                      effectName.c_str());
    names_.push_back(effectName);
}

} // namespace Effect
