/*
 * Reads named number lists from preset files, keeps them in a map by key and hands them out singly
 * or sorted for menus. A load empties the map and registers the installation's file, then the
 * user's; each file is split into lines, each line's value is parsed, and the result is stored
 * under a key made from the line and the file name. Saving only writes a file: the new preset can
 * be found once that file is registered or everything is reloaded.
 */
#include "effect/movement/MovementParams.h"

#include "core/log/Exception.h"
#include "core/file/File.h"
#include "core/file/IniFile.h"
#include "core/log/Log.h"
#include "core/text/String.h"
#include "dialog/ErrorBox.h"
#include "effect/EffectService.h"
#include "effect/UserFile.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <exception>
#include <stdexcept>
#include <utility>

namespace Effect {

namespace {

// The longest leading number, after leading blanks and an optional '+', in the C locale whatever the
// process locale is.
double parseNumber(std::string_view text) {
    // std::from_chars skips no blanks and takes no '+', so both are stepped over here: " +1.5x"
    // gives 1.5. A '+' before a '-' stays, so "+-5" is refused instead of being read as -5.
    std::size_t start = 0;
    while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start])))
        ++start;
    if (start < text.size() && text[start] == '+' && start + 1 < text.size() && text[start + 1] != '-')
        ++start;
    double value = 0.0;
    auto [rest, error] = std::from_chars(text.data() + start, text.data() + text.size(), value);
    if (error == std::errc::invalid_argument)
        throw std::invalid_argument("invalid stod argument");
    if (error == std::errc::result_out_of_range)
        throw std::out_of_range("stod argument out of range");
    return value;
}

} // namespace

// The base is built before the members, so it gets the key while the parameter still holds its
// text; the member then takes that text by move.
MovementParamsDefine::MovementParamsDefine(std::string key, std::vector<double> values, int32_t index)
    : MenuDefineBase(kKind, key, index, "", true), key(std::move(key)), values(std::move(values)),
      index(index) {}

std::vector<std::pair<std::string, std::string>> MovementParamsDefine::readLines(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> lines;
    forEachKeyValueLine(text, [&](std::string_view key, std::string_view value) {
        // Copied because the views point into the text, which in loadLines is gone when the
        // function returns.
        lines.emplace_back(std::string(key), std::string(value));
    });
    return lines;
}

std::optional<std::vector<std::pair<std::string, std::string>>>
MovementParamsDefine::loadLines(const std::string& path) {
    std::string text;
    if (!System::File::readText(System::FileName(path).str(), text))
        return std::nullopt;
    return readLines(text);
}

// For "0.25,1" the first comma is at 4, giving 0.25; the next piece starts at 5, has no comma
// after it and ends the list with 1. An empty piece throws, so "1,,2" and "1,2," are both refused.
std::vector<double> MovementParamsDefine::parseValues(std::string_view text) {
    std::vector<double> values;
    if (text.empty())
        return values;
    for (std::size_t start = 0;;) {
        std::size_t comma = text.find(',', start);
        values.push_back(
            parseNumber(text.substr(start, comma == std::string_view::npos ? comma : comma - start)));
        if (comma == std::string_view::npos)
            return values;
        start = comma + 1;
    }
}

std::string MovementParamsDefine::formatFile(const std::vector<double>& values) {
    std::string text = "params=";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            text += ',';
        text += System::String::formatNumber(values[i]);
    }
    text += "\r\n";
    return text;
}

void MovementParamsDefine::saveMovementParamsFile(const std::string& path,
                                                  const std::vector<double>& values) {
    System::Log::info("Effect::MovementParamsDefine::saveMovementParamsFile",
                      "save movement params file : %s", path.c_str());
    std::string text = formatFile(values);
    System::IniFile::Save save{System::FileName(path).str()};
    save.write(text);
    save.close();
}

std::string MovementParamsDefine::getUserFilePath(std::string_view name) {
    if (!isSafeFileStem(name))
        throw System::Exception::fromMessage("Effect::MovementParamsDefine::getUserFilePath",
                                             "invalid preset name.", std::string(name).c_str());
    return "%Default%/" + std::string(name) + "." + kExtension;
}

// ---- MovementParamsManager

MovementParamsManager::MovementParamsManager(const EffectService& registry) : registry_(registry) {}

MovementParamsManager::~MovementParamsManager() = default;

// Every define pointer handed out earlier is dead after this. The installation's file goes first
// because the first preset with a key wins, so a user file cannot replace one of its presets.
void MovementParamsManager::loadMovementParams() {
    EffectService::RegistryChange change(registry_);
    // The old defines save their menu settings before the new ones read theirs.
    defines_.clear();
    registerMovementParams(std::string("%AppInstall%/preset.") + MovementParamsDefine::kExtension, true);
    for (const System::File::FileInfo& file :
         System::File::findFiles(std::string("%Default%/*.") + MovementParamsDefine::kExtension))
        registerMovementParams(file.path, false);
}

void MovementParamsManager::registerMovementParams(const std::string& path, bool builtin) {
    // Taken again although loadMovementParams already holds one, because this method can also be
    // called alone for a single file; RegistryChange therefore has to allow nesting.
    EffectService::RegistryChange change(registry_);
    try {
        System::FileName expanded(path);
        std::string stem = System::FileName::getBaseName(expanded.str());
        // The installation's own file may be left out or unreadable; that is no error worth a log line.
        if (builtin && access(expanded.str().c_str(), R_OK) != 0) {
            System::Log::verbose("Effect::MovementParamsManager::registerMovementParams",
                                 "no movement params file : %s", expanded.str().c_str());
            return;
        }
        auto lines = MovementParamsDefine::loadLines(expanded);
        if (!lines)
            return;
        for (const auto& [lineKey, value] : *lines) {
            // A file with the stem mine and one line gives the key "mine", whatever the line's own
            // key. With lines a and b, a user file gives "a@mine" and "b@mine", the installation's
            // file plain "a" and "b".
            std::string key = lines->size() == 1 ? stem : builtin ? lineKey : lineKey + "@" + stem;
            // Taken before the value is parsed and the key checked, so a refused line leaves a
            // gap; the sort only compares indices, so gaps do no harm.
            const int32_t index = registrationIndex_++;
            // A number that does not parse throws out of the loop: presets from earlier lines stay
            // registered, and the file's later lines are not read.
            std::vector<double> values = MovementParamsDefine::parseValues(value);
            if (defines_.contains(key)) {
                Dialog::showError("Failed to register movement params. [%s]\n\n%s", key.c_str(),
                                  "Duplicate params with the same key exist.");
                continue;
            }
            defines_.emplace(key, std::make_unique<MovementParamsDefine>(key, std::move(values), index));
            System::Log::info("Effect::MovementParamsManager::registerMovementParams",
                              "register movement params [%s]", key.c_str());
        }
    } catch (const std::exception& exception) {
        Dialog::showError("Failed to register movement params. [%s]\n\n%s", path.c_str(), exception.what());
    }
}

const MovementParamsDefine* MovementParamsManager::findMovementParams(std::string_view key) const {
    // The map owns each define through a pointer, so adding presets does not move it and the
    // result stays valid until the next loadMovementParams.
    auto found = defines_.find(std::string(key));
    return found != defines_.end() ? found->second.get() : nullptr;
}

std::vector<const MovementParamsDefine*> MovementParamsManager::getMovementParamsList() const {
    std::vector<const MovementParamsDefine*> list;
    list.reserve(defines_.size());
    for (const auto& [key, define] : defines_)
        list.push_back(define.get());
    // Equal orders (a user setting) fall back to the registration order.
    std::sort(list.begin(), list.end(), [](const auto* a, const auto* b) {
        // The map has no fixed order and std::sort may swap equals, so the unique index settles
        // ties: orders 5, 3, 3 with indices 0, 1, 2 come out as indices 1, 2, 0.
        return a->order != b->order ? a->order < b->order : a->index < b->index;
    });
    return list;
}

std::vector<MovementParamsDefine*> MovementParamsManager::getMovementParamsList() {
    std::vector<MovementParamsDefine*> list;
    list.reserve(defines_.size());
    // std::as_const picks the const overload, which does the sorting; without it this method would
    // call itself without end.
    for (const MovementParamsDefine* define : std::as_const(*this).getMovementParamsList())
        list.push_back(const_cast<MovementParamsDefine*>(define)); // made non-const, owned here
    return list;
}

std::vector<std::string> MovementParamsManager::getCategoryList() const {
    return distinctLabels(getMovementParamsList());
}

} // namespace Effect
