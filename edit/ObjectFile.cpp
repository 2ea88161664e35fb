// The sections of Edit::Object in project, scene and alias files (declared in edit/model/Object.h).

#include "core/log/Exception.h"
#include "core/log/Log.h"
#include "edit/EffectManager.h"
#include "edit/model/Object.h"
#include "effect/EffectBase.h"
#include "effect/EffectDefine.h"
#include "effect/EffectService.h"
#include "effect/UnknownEffect.h"

#include <string>

namespace Edit {

namespace {

// An effect the registry does not know, kept while a file is read with a collector: as the input when
// it stands first before an output, as the output when it stands after an input alone, else as a
// filter. Null when there is no collector.
std::shared_ptr<Effect::UnknownEffect> keepUnknownEffect(Object& object, Effect::EffectService* registry,
                                                         const std::string& effectName,
                                                         const System::IniFile::SectionRef* next) {
    Effect::UnknownEffect::Collector* collector = Effect::UnknownEffect::Collector::current();
    if (collector == nullptr)
        return nullptr;
    std::uint8_t type = Effect::EffectBase::kFilter;
    if (object.effects.size() == 1 && object.effects.front()->effectType == Effect::EffectBase::kInput) {
        type = Effect::EffectBase::kOutput;
    } else if (object.effects.empty() && next != nullptr && registry != nullptr) {
        // Only a registered output makes this effect an input. Two unknown effects in a row at the
        // start are therefore both kept as filters.
        const Effect::EffectDefine* following =
            registry->findEffectIfAny(next->findValue("effect.name").text);
        if (following != nullptr && following->getType() == Effect::EffectBase::kOutput)
            type = Effect::EffectBase::kInput;
    }
    collector->add(effectName);
    auto effect = std::make_shared<Effect::UnknownEffect>(effectName, type);
    object.effects.push_back(effect);
    return effect;
}

// Places the effect named by the section, reads its keys and fits its keys to the object's points.
// `next` is the section after it, when there is one.
std::shared_ptr<Effect::EffectBase> loadEffectSection(Object& object,
                                                      const System::IniFile::SectionRef& section,
                                                      const System::IniFile::SectionRef* next = nullptr) {
    const std::string& effectName = section.getValue("effect.name").toString();
    // The object's own service comes before the global one, and both can be null, so `registry` is
    // tested before each use.
    Effect::EffectService* registry =
        object.effectService != nullptr ? object.effectService : Effect::EffectService::Get();
    Effect::EffectDefine* define = registry != nullptr ? registry->findEffectIfAny(effectName) : nullptr;
    std::shared_ptr<Effect::EffectBase> effect;
    if (define != nullptr) {
        // The effect is fetched by the returned position because it need not have landed at the
        // end of the list.
        const std::int32_t position = EffectManager(object).setEffectByDefine(*define);
        effect = object.effects.at(static_cast<std::size_t>(position));
        effect->loadIniSectionParameter(section);
    } else {
        std::shared_ptr<Effect::UnknownEffect> unknown =
            keepUnknownEffect(object, registry, effectName, next);
        // With no collector an unknown effect fails the load. The registry is asked first so that
        // its own error is the one reported; the general error below covers the case without a
        // registry.
        if (unknown == nullptr) {
            if (registry != nullptr)
                registry->findEffect(effectName); // fails as the registry does
            throw System::Exception::fromMessage("Edit::Object::loadEffectIniFile", "not found effect.",
                                                 effectName.c_str());
        }
        unknown->keep(section);
        effect = std::move(unknown);
    }
    // n mid-points make n + 1 sections, so two boundaries give 3. The object's boundaries must be
    // set before its effects are loaded, or the keys are fitted to the wrong count.
    EffectManager::updateItemValueCount(*effect, static_cast<std::int32_t>(object.boundaries.size()) + 1);
    return effect;
}

} // namespace

// Turns the stored offsets back into absolute frames: start 100, offsets 20 and 50 and end 180
// give "100,120,150,180". The sum is made in 64 bits so that it cannot overflow.
void Object::saveFrameKey(System::IniFile::Save& writer) const {
    std::string text = std::to_string(start);
    for (std::int32_t offset : boundaries) {
        text += ',';
        text += std::to_string(static_cast<std::int64_t>(start) + offset);
    }
    text += ',';
    text += std::to_string(end);
    writer.writeValue("frame", text);
}

// Writes only what departs from the usual state, so a reader must take a missing "camera" as on
// and a missing "clipping" as off.
void Object::saveFlagKeys(System::IniFile::Save& writer) const {
    if (!camera)
        writer.writeValue("camera", "0");
    if (clipping)
        writer.writeValue("clipping", "1");
    if (!name.empty()) {
        std::string text = name;
        // A line break would end the key's line and leave the rest of the name as a line of its
        // own. Only the copy is flattened; the object keeps its name.
        if (System::IniFile::flattenLineBreaks(text))
            System::Log::warn("Edit::Object::saveFlagKeys", "line break in object name replaced. (%s)",
                              text.c_str());
        writer.writeValue("name", text);
    }
}

// Numbers the sections from 0 without gaps, in list order: the prefix "Object" gives "Object.0",
// "Object.1" and so on. The order matters on reading, where the kind given to an unknown effect
// depends on its neighbours.
void Object::saveEffectIniFile(System::IniFile::Save& writer, std::string_view prefix) const {
    std::string section;
    for (std::size_t k = 0; k < effects.size(); ++k) {
        section.assign(prefix);
        section += '.';
        section += std::to_string(k);
        writer.writeSection(section);
        effects[k]->saveIniSectionParameter(writer);
    }
}

void Object::loadEffectIniFile(const System::IniFile& ini, std::string_view objectSection) {
    loadEffectSections(ini.findSections(objectSection));
}

// Loads in file order, since each effect is placed among those already there. The following
// section is passed along so that an unknown first effect can be recognised as an input.
void Object::loadEffectSections(std::span<const System::IniFile::SectionRef> sections) {
    for (std::size_t k = 0; k < sections.size(); ++k)
        loadEffectSection(*this, sections[k], k + 1 < sections.size() ? &sections[k + 1] : nullptr);
    if (sections.empty())
        throw System::Exception::fromMessage("Edit::Object::loadEffectIniFile", "no effect defined.");
}

// Reads "Effect.0", "Effect.1" and on until a number is missing, so with "Effect.2" absent an
// "Effect.3" is not reached. With `before` set, each new effect is moved in front of that same
// effect in turn, which keeps the file's order.
void Object::loadEffectAliasFile(const System::IniFile& ini, const Effect::EffectBase* before) {
    int k = 0;
    for (;; ++k) {
        const System::IniFile::SectionRef section = ini.findSection("Effect", k);
        if (section.empty())
            break;
        // No following section is passed, so an unknown effect here is never kept as an input; it
        // becomes an output after a lone input, else a filter.
        std::shared_ptr<Effect::EffectBase> effect = loadEffectSection(*this, section);
        if (before != nullptr)
            EffectManager(*this).moveEffectBefore(*effect, before);
    }
    if (k == 0)
        throw System::Exception::fromMessage("Edit::Object::loadEffectAliasFile", "no effect defined.");
}

} // namespace Edit
