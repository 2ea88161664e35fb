#pragma once

// Movement parameter presets: named lists of numbers a movement can take as its parameters (the
// points of a time curve). The installation ships one collection file, "%AppInstall%/preset.params";
// the user saves one file per preset in "%Default%".
//
// File lines: "<key>=<number>,<number>,..."; empty lines and lines starting with ';' are skipped, and
// so is every line that does not split into exactly two parts at '='. A file with one entry names its
// preset after the file; in a file with several, each entry is named by its key, in a user file
// followed by "@" and the file name.
//
// Threads: main thread. Reloads destroy and rebuild the defines, so they hold the edit lock
// exclusively (the registry's RegistryChange); readers look presets up under the shared edit lock.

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

class MovementParamsDefine : public Menu::MenuDefineBase {
public:
    static constexpr const char* kKind = "Params";
    static constexpr const char* kExtension = "params";

    MovementParamsDefine(std::string key, std::vector<double> values, int32_t index);

    std::string getName() const override { return key; }

    // (key, value) of every entry line, in file order.
    static std::vector<std::pair<std::string, std::string>> readLines(std::string_view text);
    // The lines of a file; nothing when it cannot be read.
    static std::optional<std::vector<std::pair<std::string, std::string>>> loadLines(const std::string& path);
    // Comma-separated numbers, each the longest leading number of its piece; an empty text is no
    // numbers. Throws std::invalid_argument for a piece that starts with no number.
    static std::vector<double> parseValues(std::string_view text);
    // "params=<numbers>" CR LF, the numbers trimmed of trailing zeros.
    static std::string formatFile(const std::vector<double>& values);
    // Writes formatFile; the old file stays whole when writing fails; failures throw.
    static void saveMovementParamsFile(const std::string& path, const std::vector<double>& values);
    // "%Default%/<name>.params"; throws for a name that is no safe file name (path separator, "..").
    static std::string getUserFilePath(std::string_view name);

    const std::string key;
    const std::vector<double> values;
    const int32_t index; // registration index
};

class MovementParamsManager {
public:
    explicit MovementParamsManager(const EffectService& registry);
    ~MovementParamsManager();
    MovementParamsManager(const MovementParamsManager&) = delete;
    MovementParamsManager& operator=(const MovementParamsManager&) = delete;

    // The installation's collection, then every "%Default%/*.params". Indices continue across reloads.
    void loadMovementParams();
    // One file; unreadable files are skipped silently, duplicates and numbers that do not parse show
    // a box.
    void registerMovementParams(const std::string& path, bool builtin);

    // The define, or null.
    const MovementParamsDefine* findMovementParams(std::string_view key) const;
    // By ascending "order".
    std::vector<const MovementParamsDefine*> getMovementParamsList() const;
    // The same, writable: the menu dialog sets their label, order and hide.
    std::vector<MovementParamsDefine*> getMovementParamsList();
    // The distinct non-empty menu folders, in "order" order.
    std::vector<std::string> getCategoryList() const;

private:
    const EffectService& registry_;
    std::unordered_map<std::string, std::unique_ptr<MovementParamsDefine>> defines_;
    int32_t registrationIndex_ = 0;
};

} // namespace Effect
