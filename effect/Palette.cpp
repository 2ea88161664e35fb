/*
 * Keeps the colour palettes in memory, one per palette file in the default folder, and derives
 * from their named entries the preset colours that are looked up by name. A full load drops the
 * old presets, reads the files, falls back to a built-in palette when none registers, then
 * rebuilds the presets. Renaming works on the file and loads everything again, while naming a
 * colour changes the palette in memory, saves it and rebuilds only the presets. The presets are
 * therefore a product of the palette map and have to be rebuilt after a name in it changes.
 */
#include "effect/Palette.h"

#include "core/log/Exception.h"
#include "core/file/File.h"
#include "core/file/IniFile.h"
#include "core/log/Log.h"
#include "core/text/String.h"
#include "dialog/ErrorBox.h"
#include "effect/EditCommandAccess.h"
#include "effect/EffectService.h"
#include "effect/UserFile.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <exception>
#include <utility>

namespace Effect {

namespace {

// Exactly six hexadecimal digits.
bool parseColor(std::string_view text, PaletteColor& entry) {
    // The length test also keeps the three two-character reads below inside the view.
    if (text.size() != 6)
        return false;
    float channels[3];
    for (int i = 0; i < 3; ++i) {
        const char* pair = text.data() + 2 * i;
        unsigned value = 0;
        auto [rest, error] = std::from_chars(pair, pair + 2, value, 16);
        // from_chars stops at the first character that is not a hex digit and still reports
        // success, so "1g" would pass as 1 without the test on where it stopped.
        if (error != std::errc() || rest != pair + 2)
            return false;
        channels[i] = static_cast<float>(value) / 255.0f;
    }
    // Written only once all three pairs have parsed, so a failure leaves the caller's entry as it
    // was. The text has no alpha; a parsed colour is opaque.
    entry.r = channels[0];
    entry.g = channels[1];
    entry.b = channels[2];
    entry.a = 1.0f;
    return true;
}

// An edit scope around a reload, so that the windows showing palette colours refresh when it closes;
// nothing while the edit side is not there.
std::unique_ptr<EditScopeAccess> beginPaletteEdit() {
    EditCommandAccess* commands = getEditCommandAccess();
    if (commands == nullptr)
        return nullptr;
    return commands->beginEdit(EditScopeAccess::RefreshSetting | EditScopeAccess::RefreshColorSetting |
                               EditScopeAccess::NotifyObject);
}

// Inverse of the division by 255 in parseColor: "80" is read as 128/255 and comes back as 128.
// Values outside 0 to 1 are clamped, so 1.2 gives 306 and then 255. NaN passes through clamp and
// has no defined conversion to int, hence the separate test.
int toByte(float channel) {
    float scaled = std::round(255.0f * channel);
    return std::isnan(scaled) ? 0 : static_cast<int>(std::clamp(scaled, 0.0f, 255.0f));
}

} // namespace

// Returns the name first and the group second: "Warm.Red" gives {"Red", "Warm"}. Text with no dot,
// more than one dot, or a dot at either end is not split and comes back whole with an empty group.
std::pair<std::string, std::string> splitGroupName(std::string_view text) {
    std::size_t dot = text.find('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == text.size() ||
        text.find('.', dot + 1) != std::string_view::npos)
        return {std::string(text), {}};
    return {std::string(text.substr(dot + 1)), std::string(text.substr(0, dot))};
}

// ---- PaletteDefine

std::vector<PaletteColor> PaletteDefine::parsePaletteText(std::string_view text) {
    // The result has kEntryCount entries whatever the text holds; an index with no valid line
    // keeps a default PaletteColor.
    std::vector<PaletteColor> entries(Palette::kEntryCount);
    forEachKeyValueLine(text, [&](std::string_view indexText, std::string_view value) {
        int index = -1;
        auto [rest, error] = std::from_chars(indexText.data(), indexText.data() + indexText.size(), index);
        // The whole key must be a number within range. Otherwise the line is skipped and the rest
        // of the text is still read.
        if (error != std::errc() || rest != indexText.data() + indexText.size() || index < 0 ||
            index >= Palette::kEntryCount)
            return;
        // With no bar, substr(0, npos) takes the whole value as the colour. "ff0000|red|x" gives
        // the colour ff0000 and the name "red"; whatever follows the second bar is dropped.
        std::size_t bar = value.find('|');
        PaletteColor entry;
        if (!parseColor(value.substr(0, bar), entry))
            return;
        if (bar != std::string_view::npos) {
            std::string_view name = value.substr(bar + 1);
            entry.name = std::string(name.substr(0, name.find('|')));
        }
        // When an index occurs twice, the later valid line replaces the earlier one, name
        // included.
        entries[static_cast<std::size_t>(index)] = std::move(entry);
    });
    return entries;
}

// Gives nullopt only when the file cannot be read. Text without a single valid line still yields a
// full list of default entries.
std::optional<std::vector<PaletteColor>> PaletteDefine::loadPaletteFile(const std::string& path) {
    std::string text;
    if (!System::File::readText(System::FileName(path), text))
        return std::nullopt;
    return parsePaletteText(text);
}

std::string PaletteDefine::formatPaletteText(const std::vector<PaletteColor>& entries) {
    std::string text;
    text.reserve(entries.size() * 16);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const PaletteColor& entry = entries[i];
        // Room for the longest case: 20 digits of a 64-bit index, '=', six hex digits and the
        // terminator make 28. toByte keeps each channel to two digits, so the length is never cut
        // and can be appended as it is.
        char line[48];
        int length = std::snprintf(line, sizeof(line), "%zu=%02x%02x%02x", i, toByte(entry.r),
                                   toByte(entry.g), toByte(entry.b));
        text.append(line, static_cast<std::size_t>(length));
        if (!entry.name.empty()) {
            text += '|';
            text += entry.name;
            // A hand-edited line "i=rrggbb|name\r|more" gives a name ending in CR, which the reader
            // would strip as a line end: a closing bar keeps it.
            if (entry.name.back() == '\r')
                text += '|';
        }
        text += "\r\n";
    }
    return text;
}

void PaletteDefine::savePaletteFile(const std::string& path, const std::vector<PaletteColor>& entries) {
    System::Log::info("Effect::PaletteDefine::savePaletteFile", "save palette file : %s", path.c_str());
    // The text is complete before the save is opened, so an exception while formatting comes
    // before any file work.
    std::string text = formatPaletteText(entries);
    System::IniFile::Save save{System::FileName(path).str()};
    save.write(text);
    save.close();
}

// Eight base colours in eight shades each, 64 entries, with base b and shade k at index 8 * b + k.
// The shades run from 8/8 down to 1/8, so red at k = 4 is 0.5. Only the full shade is named, which
// gives eight preset colours; "aqua", for example, sits at index 32.
std::vector<PaletteColor> PaletteDefine::defaultEntries() {
    struct Base {
        float r, g, b;
        const char* name;
    };
    static constexpr Base kBases[8] = {{1, 1, 1, "white"},   {1, 0, 0, "red"},  {1, 1, 0, "yellow"},
                                       {0, 1, 0, "green"},   {0, 1, 1, "aqua"}, {0, 0, 1, "blue"},
                                       {1, 0, 1, "magenta"}, {0, 0, 0, "black"}};
    std::vector<PaletteColor> entries;
    entries.reserve(Palette::kEntryCount);
    for (const Base& base : kBases) {
        for (int k = 0; k < 8; ++k) {
            float scale = static_cast<float>(8 - k) / 8.0f;
            entries.push_back(
                {base.r * scale, base.g * scale, base.b * scale, 1.0f, k == 0 ? base.name : ""});
        }
    }
    return entries;
}

// The folder prefix is left unexpanded; users of the path pass it through System::FileName. The
// name is not checked here, so savePalette and renamePalette test it with isSafeFileStem first.
std::string PaletteDefine::getPath(std::string_view name) {
    return "%Default%/" + std::string(name) + "." + kExtension;
}

// ---- PresetColorDefine

PresetColorDefine::PresetColorDefine(const PaletteColor& entry, int32_t index)
    : MenuDefineBase(kKind, entry.name, index, "", true),
      name(entry.name), color{entry.r, entry.g, entry.b, entry.a}, index(index) {}

// ---- PaletteManager

PaletteManager::PaletteManager(const EffectService& registry) : registry_(registry) {}

PaletteManager::~PaletteManager() = default;

void PaletteManager::loadPalettes() {
    EffectService::RegistryChange change(registry_);
    // The old preset colours save their menu settings before the new ones read theirs.
    clearPresetColor();
    // Only the map's references go: a caller still holding a shared_ptr from findPalette or
    // getPaletteList keeps the old object, which is no longer the one registered here.
    palettes_.clear();
    for (const System::File::FileInfo& file :
         System::File::findFiles(std::string("%Default%/*.") + PaletteDefine::kExtension))
        registerPalette(file.path);
    if (palettes_.empty()) {
        auto palette = std::make_shared<Palette>(Palette{"default", PaletteDefine::defaultEntries()});
        palettes_.emplace(palette->name, palette);
        System::Log::info("Effect::PaletteManager::registerPalette", "register palette [%s]",
                          palette->name.c_str());
        // Writes the built-in palette out so that the next load can find it as a file. If saving
        // fails, the palette stays registered in memory.
        savePalette(*palette);
    }
    reloadPresetColor();
}

void PaletteManager::registerPalette(const std::string& path) {
    EffectService::RegistryChange change(registry_);
    // Exceptions are caught for each file, so one that fails is reported and loadPalettes goes on
    // with the next.
    try {
        System::FileName expanded(path);
        std::string name = System::FileName::getBaseName(expanded.str());
        std::optional<std::vector<PaletteColor>> entries = PaletteDefine::loadPaletteFile(expanded);
        if (!entries)
            return;
        auto palette = std::make_shared<Palette>(Palette{name, std::move(*entries)});
        // emplace does not replace an existing entry: the palette registered first under a base
        // name stays.
        if (!palettes_.emplace(name, palette).second) {
            Dialog::showError("Failed to register palette. [%s]\n\n%s", name.c_str(),
                              "A palette with the same name is already registered.");
            return;
        }
        System::Log::info("Effect::PaletteManager::registerPalette", "register palette [%s]", name.c_str());
    } catch (const std::exception& exception) {
        Dialog::showError("Failed to register palette. [%s]\n\n%s", path.c_str(), exception.what());
    }
}

void PaletteManager::clearPresetColor() {
    // Destroys the defines, so raw pointers handed out by getPresetColorList must not be kept
    // across this call or a reload.
    presetColors_.clear();
}

void PaletteManager::reloadPresetColor() {
    EffectService::RegistryChange change(registry_);
    clearPresetColor();
    for (const PaletteEntry& listed : getPaletteList()) {
        for (const PaletteColor& entry : listed.palette->entries) {
            if (entry.name.empty())
                continue;
            // The index is taken before the duplicate test, so a repeated name leaves a gap:
            // starting from 0, the names red, red, blue get 0 and 2 for the two that are kept. The
            // first entry in palette list order wins.
            const int32_t index = presetColorIndex_++;
            if (presetColors_.contains(entry.name))
                continue;
            presetColors_.emplace(entry.name, std::make_unique<PresetColorDefine>(entry, index));
            System::Log::info("Effect::PaletteManager::reloadPresetColor", "register preset color [%s]",
                              entry.name.c_str());
        }
    }
}

// Failures are logged and shown here and come back as false, not as an exception. The palette in
// memory is not touched.
bool PaletteManager::savePalette(const Palette& palette) {
    try {
        if (!isSafeFileStem(palette.name))
            throw System::Exception::fromMessage("Effect::PaletteManager::savePalette",
                                                 "invalid palette name.", palette.name.c_str());
        PaletteDefine::savePaletteFile(PaletteDefine::getPath(palette.name), palette.entries);
        return true;
    } catch (const std::exception& exception) {
        System::Log::error("Effect::PaletteManager::savePalette", "%s", exception.what());
        Dialog::showError("パレットの保存に失敗しました");
        return false;
    }
}

void PaletteManager::renamePalette(const std::string& oldName, const std::string& newName) {
    try {
        if (!isSafeFileStem(oldName) || !isSafeFileStem(newName))
            throw System::Exception::fromMessage("Effect::PaletteManager::renamePalette",
                                                 "invalid palette name.", newName.c_str());
        System::FileName from(PaletteDefine::getPath(oldName));
        System::FileName to(PaletteDefine::getPath(newName));
        if (std::rename(from.c_str(), to.c_str()) != 0)
            throw System::Exception::fromErrno("rename", "Effect::PaletteManager::renamePalette", errno);
    } catch (const std::exception& exception) {
        Dialog::showError("%s", exception.what());
    }
    // Opened before the reload and closed on return, so the refresh sees the new state. The reload
    // runs even after a failed rename, which brings memory back in line with the files.
    std::unique_ptr<EditScopeAccess> scope = beginPaletteEdit();
    loadPalettes();
}

void PaletteManager::setColorName(Palette& palette, int index, const std::optional<std::string>& name) {
    if (index < 0 || static_cast<std::size_t>(index) >= palette.entries.size())
        return;
    if (name && !name->empty()) {
        // A line break, '=' or '|' would end or split the entry's line in the file.
        if (name->find_first_of("\r\n=|") != std::string::npos) {
            Dialog::showError("%s", System::Exception::fromMessage("Effect::PaletteManager::setColorName",
                                                                   "invalid palette name.", name->c_str())
                                        .what());
            return;
        }
        for (auto& [otherName, other] : palettes_) {
            // Compared by address, so the argument must be the object held in the map. Given a
            // copy, the loop would treat the registered palette as another one and clear the name
            // there.
            if (other.get() == &palette)
                continue;
            bool changed = false;
            for (PaletteColor& entry : other->entries) {
                if (entry.name == *name) {
                    entry.name.clear();
                    changed = true;
                }
            }
            // Only palettes that lost a name are written, once each, however many entries changed.
            if (changed)
                savePalette(*other);
        }
        palette.entries[static_cast<std::size_t>(index)].name = *name;
    } else {
        palette.entries[static_cast<std::size_t>(index)].name.clear();
    }
    savePalette(palette);
    std::unique_ptr<EditScopeAccess> scope = beginPaletteEdit();
    // Rebuilds from the palettes in memory, not from the files, so the new name takes effect even
    // if a save failed.
    reloadPresetColor();
}

std::shared_ptr<Palette> PaletteManager::findPalette(std::string_view name) const {
    auto found = palettes_.find(std::string(name));
    return found != palettes_.end() ? found->second : nullptr;
}

std::vector<PaletteManager::PaletteEntry> PaletteManager::getPaletteList() const {
    std::vector<std::pair<std::u16string, const std::shared_ptr<Palette>*>> keyed;
    keyed.reserve(palettes_.size());
    for (const auto& [name, palette] : palettes_)
        keyed.emplace_back(System::String::utf8ToUtf16(name), &palette);
    // Orders by UTF-16 code units of the full name, group included. This differs from UTF-8 byte
    // order: U+1F600 starts with the unit D83D and so sorts before U+FF21.
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<PaletteEntry> list;
    list.reserve(keyed.size());
    for (const auto& [key, palette] : keyed) {
        auto [name, group] = splitGroupName((*palette)->name);
        list.push_back({std::move(name), std::move(group), *palette});
    }
    return list;
}

std::vector<std::string> PaletteManager::getColorGroupList() const {
    std::vector<std::string> groups;
    // Groups keep the order in which the sorted list first shows them; palettes without a group
    // add nothing.
    for (const PaletteEntry& entry : getPaletteList())
        if (!entry.group.empty() && std::find(groups.begin(), groups.end(), entry.group) == groups.end())
            groups.push_back(entry.group);
    return groups;
}

std::vector<const PresetColorDefine*> PaletteManager::getPresetColorList() const {
    std::vector<const PresetColorDefine*> list;
    list.reserve(presetColors_.size());
    for (const auto& [name, define] : presetColors_)
        list.push_back(define.get());
    // Restores the order in which reloadPresetColor registered the colours. No two share an index,
    // so the order is fully determined.
    std::sort(list.begin(), list.end(), [](const auto* a, const auto* b) { return a->index < b->index; });
    return list;
}

std::vector<PresetColorDefine*> PaletteManager::getPresetColorList() {
    std::vector<PresetColorDefine*> list;
    list.reserve(presetColors_.size());
    // as_const picks the const overload; without it this function would call itself.
    for (const PresetColorDefine* define : std::as_const(*this).getPresetColorList())
        list.push_back(const_cast<PresetColorDefine*>(define)); // made non-const, owned here
    return list;
}

std::vector<std::string> PaletteManager::getPresetColorFolderList() const {
    return distinctLabels(getPresetColorList());
}

std::optional<Media::Color::RGBA> PaletteManager::findPresetColor(std::string_view name) const {
    auto found = presetColors_.find(std::string(name));
    if (found == presetColors_.end())
        return std::nullopt;
    // Returned by value, so the colour outlives a later reload of the presets.
    return found->second->color;
}

} // namespace Effect
