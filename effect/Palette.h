#pragma once

// Colour palettes of 64 entries, kept as "<name>.palette" text files in the user's default folder, and
// the preset colours: every named palette entry, listed in the preset colour menus and looked up by
// name. Entry names are unique across palettes when set through setColorName; files edited by hand may
// repeat a name, and then the first palette in name order wins.
//
// File lines: "<index 0..63>=<rrggbb>[|<name>]", CR LF when written; empty lines and lines starting
// with ';' are skipped, and so is any line that does not parse.
//
// Threads: main thread. Reloads destroy and rebuild the preset colour defines, so they hold the edit
// lock exclusively (the registry's RegistryChange); readers look preset colours up under the shared
// edit lock.

#include "core/Color.h"
#include "core/app/MenuDefine.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Effect {

class EffectService;

struct PaletteColor {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 1.0f;
    std::string name; // empty: not a preset colour

    bool operator==(const PaletteColor&) const = default;
};

struct Palette {
    static constexpr int kEntryCount = 64;
    std::string name; // the file name without ".palette"; "group.name" shows name in group
    std::vector<PaletteColor> entries;
};

// (name, group): "warm.sunset" is ("sunset", "warm"); a text without exactly one inner '.' separating
// two non-empty parts is (text, "").
std::pair<std::string, std::string> splitGroupName(std::string_view text);

class PaletteDefine {
public:
    static constexpr const char* kExtension = "palette";

    // The 64 entries of a palette text: opaque black where no line sets the entry.
    static std::vector<PaletteColor> parsePaletteText(std::string_view text);
    // The entries of a file; nothing when it cannot be read.
    static std::optional<std::vector<PaletteColor>> loadPaletteFile(const std::string& path);
    // The file text of the entries: one line per entry, named or not.
    static std::string formatPaletteText(const std::vector<PaletteColor>& entries);
    // Writes formatPaletteText. The old file stays whole when writing fails; failures throw.
    static void savePaletteFile(const std::string& path, const std::vector<PaletteColor>& entries);
    // Eight rows fading white, red, yellow, green, aqua, blue, magenta and black to black; each row's
    // first entry is named after its colour.
    static std::vector<PaletteColor> defaultEntries();
    // "%Default%/<name>.palette"
    static std::string getPath(std::string_view name);
};

// A named palette entry in the menus; its menu settings live in "Color.<name>".
class PresetColorDefine : public Menu::MenuDefineBase {
public:
    static constexpr const char* kKind = "Color";

    PresetColorDefine(const PaletteColor& entry, int32_t index);

    std::string getName() const override { return name; }

    const std::string name;
    const Media::Color::RGBA color;
    const int32_t index; // registration index
};

class PaletteManager {
public:
    struct PaletteEntry {
        std::string name;  // as splitGroupName gives it
        std::string group; // empty: no group
        std::shared_ptr<Palette> palette;
    };

    explicit PaletteManager(const EffectService& registry);
    ~PaletteManager();
    PaletteManager(const PaletteManager&) = delete;
    PaletteManager& operator=(const PaletteManager&) = delete;

    // Registers every "%Default%/*.palette"; writes and registers "default" when there is none; then
    // rebuilds the preset colours.
    void loadPalettes();
    // One file; unreadable files are skipped silently, a duplicate name shows a box.
    void registerPalette(const std::string& path);
    // Rebuilds the preset colours from the named entries of every palette, in palette name order.
    void reloadPresetColor();
    // False after a box said the save failed (also for a name that is no safe file name).
    bool savePalette(const Palette& palette);
    // Renames the file (replacing one of the new name), then reloads every palette, whether the rename
    // worked or not, inside an edit scope so that the windows refresh; a failure is shown in a box.
    void renamePalette(const std::string& oldName, const std::string& newName);
    // Names entry `index` of `palette` (taking the name from every other palette, which is saved), or
    // clears its name; saves the palette and rebuilds the preset colours inside an edit scope. A name
    // holding CR, LF, '=' or '|' could not be written on its line: a box says so and nothing changes.
    void setColorName(Palette& palette, int index, const std::optional<std::string>& name);

    std::shared_ptr<Palette> findPalette(std::string_view name) const;
    // Sorted by the full name in UTF-16 code-unit order.
    std::vector<PaletteEntry> getPaletteList() const;
    std::vector<std::string> getColorGroupList() const;
    // By registration index.
    std::vector<const PresetColorDefine*> getPresetColorList() const;
    // The same, writable: the menu dialog sets their label, order and hide.
    std::vector<PresetColorDefine*> getPresetColorList();
    std::vector<std::string> getPresetColorFolderList() const;
    // The colour of the preset colour of exactly that name.
    std::optional<Media::Color::RGBA> findPresetColor(std::string_view name) const;

private:
    void clearPresetColor();

    const EffectService& registry_;
    std::unordered_map<std::string, std::shared_ptr<Palette>> palettes_;
    std::unordered_map<std::string, std::unique_ptr<PresetColorDefine>> presetColors_;
    int32_t presetColorIndex_ = 0;
};

} // namespace Effect
