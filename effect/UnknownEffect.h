#pragma once

// An effect whose name the registry does not know, most often because its plug-in did not load. A
// project keeps such an effect in its object instead of losing the object: it draws nothing as an
// input or output, passes its input on as a filter, and writes back the section it was read from, so
// that the object works again once the project is opened with the effect present.
//
// Each key of the section other than "effect.name" and the switches becomes a text item of that name
// holding the value as read, so the section writer puts every line back in its order.
//
// Threads: made by the section readers on the main thread; the processing slots run on render threads
// and only return what they are given.
// Ownership: the effect owns its items; names are interned for the process's lifetime (the name
// pointer is an effect's kind).

#include "effect/EffectBase.h"
#include "effect/item/EffectItem.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Effect {

class UnknownEffect final : public EffectBase {
public:
    // `type` is kInput or kOutput (it draws nothing) or kFilter (it passes its input on).
    UnknownEffect(std::string_view effectName, uint8_t type);

    static bool isUnknown(const EffectBase& effect) { return dynamic_cast<const UnknownEffect*>(&effect); }

    // Takes the section's switches and keeps its other keys as they are (in place of
    // loadIniSectionParameter, whose items are known beforehand).
    void keep(const System::IniFile::SectionRef& section);

    // A copy with the same keys.
    std::shared_ptr<EffectBase> newInstance() override;
    std::shared_ptr<Media::ResourceBuffer> inputVideo(Render::RenderVideoTarget& target) override;
    void outputVideo(Render::RenderVideoTarget& target, Media::RenderBuffer& frame,
                     const std::shared_ptr<Media::ResourceBuffer>& image) override;
    std::shared_ptr<Media::ResourceBuffer> filterVideo(Render::RenderVideoTarget& target,
                                                       std::shared_ptr<Media::ResourceBuffer> image) override;
    Media::AudioBufferPtr inputAudio(Render::RenderAudioTarget& target) override;
    void outputAudio(Render::RenderAudioTarget& target, Media::AudioBuffer& mix,
                     Media::AudioBuffer& samples) override;
    Media::AudioBufferPtr filterAudio(Render::RenderAudioTarget& target,
                                      Media::AudioBufferPtr samples) override;

    // Set while a project or scene file is read: the section readers then keep effects the registry
    // does not know, and name them here once each (the reader tells the user). Without a collector an
    // unknown effect fails the read as it always did.
    class Collector {
    public:
        Collector();
        ~Collector();
        Collector(const Collector&) = delete;
        Collector& operator=(const Collector&) = delete;
        static Collector* current();
        void add(const std::string& effectName);
        // The names, in the order first met.
        const std::vector<std::string>& names() const { return names_; }

    private:
        Collector* previous_;
        std::vector<std::string> names_;
    };

private:
    void addLine(std::string_view key, std::string_view value);

    std::vector<std::unique_ptr<EffectItemString>> lines_;
};

} // namespace Effect
