// The effect section body: the lines that project, scene, alias, default and preset files share.

#include "effect/EffectBase.h"

#include "core/app/SettingService.h"
#include "core/log/Log.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

namespace Effect {
namespace {

// The writer and the loader both build the key of an item's hidden flag from this, so item X has
// the key X.hide; changing it leaves the flags in existing files unread.
constexpr std::string_view kHideSuffix = ".hide";

void appendLine(std::string& out, std::string_view key, std::string_view value) {
    out.append(key);
    out += '=';
    out.append(value);
    out += "\r\n";
}

bool readSwitch(const System::IniFile::SectionRef& section, std::string_view key) {
    return section.findValue(key).toInt(0) != 0;
}

// The item's line; an item whose text form fails (a select value gone from its list after a script
// reload) is left out, so it reads back as its default instead of failing the whole save.
void appendItemLine(std::string& out, const EffectBase& effect, const EffectItem& item) {
    std::string text;
    try {
        text = item.toString();
    } catch (const std::exception& e) {
        System::Log::warn("Effect::EffectBase::appendIniSectionParameter", "item not saved. [%s](%s) %s",
                          effect.name, item.name.c_str(), e.what());
        return;
    }
    // A line break left in the value would end the line early, and the rest would be read as a
    // line of its own.
    if (System::IniFile::flattenLineBreaks(text))
        System::Log::warn("Effect::EffectBase::appendIniSectionParameter",
                          "line break in item value replaced. [%s](%s)", effect.name, item.name.c_str());
    appendLine(out, item.name, text);
}

// One text per thread, so that saving a project of many effects does not allocate one per section.
std::string& sectionText() {
    thread_local std::string text;
    // Each call on a thread empties and returns the same string, so a caller must be done with its
    // text before the next call.
    text.clear();
    return text;
}

} // namespace

void EffectBase::appendIniSectionParameter(std::string& out) const {
    appendLine(out, "effect.name", name);
    if (disable)
        appendLine(out, "effect.disable", "1");
    if (hide)
        appendLine(out, "display.hide", "1");
    if (lock)
        appendLine(out, "display.lock", "1");
    for (const EffectItem* item : itemList) {
        if (item->name.empty())
            continue;
        if (!item->notSaved)
            appendItemLine(out, *this, *item);
        // Kept apart from the test above: an item marked notSaved still has its hidden flag
        // written, and the loader reads it back the same way.
        if (item->hidden) {
            out.append(item->name);
            out.append(kHideSuffix);
            out += "=1\r\n";
        }
    }
}

void EffectBase::appendIniSectionParameter(std::string& out,
                                           const std::vector<ItemSelection>& selection) const {
    appendLine(out, "effect.name", name);
    if (disable)
        appendLine(out, "effect.disable", "1");
    if (hide)
        appendLine(out, "display.hide", "1");
    if (lock)
        appendLine(out, "display.lock", "1");
    for (const EffectItem* item : itemList) {
        for (const ItemSelection& entry : selection) {
            if (entry.name != item->name)
                continue;
            if (entry.selected)
                appendItemLine(out, *this, *item);
            // The first entry with the item's name decides: with X unselected in one entry and
            // selected in a later one, X is not written.
            break;
        }
    }
}

void EffectBase::saveIniSectionParameter(System::IniFile::Save& file) const {
    std::string& text = sectionText();
    appendIniSectionParameter(text);
    file.write(text);
}

void EffectBase::saveIniSectionParameter(System::IniFile::Save& file,
                                         const std::vector<ItemSelection>& selection) const {
    std::string& text = sectionText();
    appendIniSectionParameter(text, selection);
    file.write(text);
}

// Missing keys reset the three switches and the hidden flags of named items, but an item without a
// line keeps the value it had, so defaults must be in place before the call.
void EffectBase::loadIniSectionParameter(const System::IniFile::SectionRef& section) {
    disable = readSwitch(section, "effect.disable");
    hide = readSwitch(section, "display.hide");
    lock = readSwitch(section, "display.lock");
    // The writer puts the items' keys in the items' order, each ".hide" right after its item: asked in
    // that order, most keys are found where the last one was, instead of by searching the section
    // twice for every item.
    using Value = System::IniFile::VALUE;
    constexpr std::size_t kWalked = 64;
    // These point into the section, so it has to stay unchanged until the item loop is done.
    std::array<std::pair<const std::string*, const Value*>, kWalked> keys;
    std::size_t count = 0;
    bool anyHidden = false;
    section.forEachValue([&](const std::string& key, const Value& value) {
        if (count < kWalked)
            keys[count] = {&key, &value};
        ++count;
        anyHidden = anyHidden || key.ends_with(kHideSuffix);
    });
    const std::size_t walked = std::min(count, kWalked);
    std::size_t next = 0;
    // With the keys effect.name, X, X.hide, Y, the lookup of X misses at 0, is found by the scan
    // at 1 and sets next to 2; X.hide and Y then match at once at 2 and 3. A key that is not found
    // leaves next alone, so a missing item does not lose the place.
    auto find = [&](std::string_view key) -> const Value* {
        if (next < walked && *keys[next].first == key)
            return keys[next++].second;
        for (std::size_t i = 0; i < walked; ++i) {
            if (*keys[i].first == key) {
                next = i + 1;
                return keys[i].second;
            }
        }
        // With 64 keys or fewer the array is complete and a miss is final; from 65 on, the key may
        // be among those not taken, so the section itself is asked.
        if (count > kWalked) {
            const Value& value = section.findValue(key);
            return value.owner != nullptr ? &value : nullptr; // only the shared empty value has no owner
        }
        return nullptr;
    };
    std::string hideKey;
    for (EffectItem* item : itemList) {
        if (item->name.empty())
            continue;
        const Value* value = find(item->name);
        if (!item->notSaved && value != nullptr) {
            try {
                item->fromString(value->text);
            } catch (const std::exception& e) {
                System::Log::warn("Effect::EffectBase::loadIniSectionParameter",
                                  "ini file effect parameter invalid.(%s)", e.what());
            }
        }
        item->hidden = false;
        if (anyHidden) {
            hideKey.assign(item->name);
            hideKey.append(kHideSuffix);
            const Value* hidden = find(hideKey);
            item->hidden = hidden != nullptr && hidden->toInt(0) != 0;
        }
    }
}

// Works from the keys, not the items: each key looks for its item by present name, then by old
// name. Keys that match neither are dropped, items without a key keep their value, and hide and
// lock are not touched.
void EffectBase::loadFdoSectionParameter(const System::IniFile::SectionRef& section) {
    disable = readSwitch(section, "_disable");
    section.forEachValue([this](const std::string& key, const System::IniFile::VALUE& value) {
        if (key == "_name")
            return;
        EffectItem* item = findItem(key);
        if (item == nullptr)
            item = findItemByOldName(key);
        if (item == nullptr)
            return;
        try {
            item->fromFdoString(value.text, key, name, false);
        } catch (const std::exception&) {
            System::Log::warn("Effect::EffectBase::loadFdoSectionParameter",
                              "ini file effect parameter invalid. [%s](%s)", name, key.c_str());
        }
    });
}

EffectItem* EffectBase::findItemByOldName(std::string_view legacyName) const {
    const Setting::SettingService* settings = Setting::SettingService::Get();
    if (settings == nullptr)
        return nullptr;
    // This section maps old item names to present ones: for an effect E, the line a=b under
    // OldScript.E makes a lookup of a return the item named b. The result is not mapped again, so
    // a chain of renames is not followed.
    const System::IniFile::SectionRef mapping =
        settings->effectFile.findSection(std::string("OldScript.") + name);
    if (!mapping.contains(legacyName))
        return nullptr;
    return findItem(mapping.findValue(legacyName).text);
}

} // namespace Effect
