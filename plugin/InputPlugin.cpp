/*
 * Ties a reader's priority and extension override to the state file, and derives its extension
 * list from the override or else from the dialog filter. The settings work on the reader's own
 * fields by address, so loading fills them and later changes to them are what gets saved.
 */
#include "plugin/InputPlugin.h"

#include "core/app/Config.h"
#include "core/file/File.h"
#include "core/file/IniFile.h"
#include "core/log/Exception.h"

#include <string_view>

namespace Plugin {

// Member order matters: set is built from the text of section, and the parameters register in set
// before binding loads them.
struct InputPlugin::Settings {
    Settings(InputPlugin& reader, int32_t index, std::shared_ptr<System::IniFile> stateFile)
        : section("Input." + reader.name), set(section.c_str()),
          priority(set, "priority", &reader.priority, index), ext(set, "ext", &reader.ext, std::string()),
          binding(set, std::move(stateFile)) {}

    std::string section;
    System::Config::ParameterSet set;
    System::Config::Int priority;
    System::Config::String ext;
    System::Config::Binding binding; // last: saves before the parameters go
};

InputPlugin::InputPlugin(std::string name, std::string fileFilter, int32_t flag, std::string infoText)
    : name(std::move(name)), fileFilter(std::move(fileFilter)), infoText(std::move(infoText)), flag(flag) {}

// settings_ is the last member declared and so the first destroyed, while the priority and ext it
// points to still exist.
InputPlugin::~InputPlugin() = default;

void InputPlugin::showSetting(void*) {
    throw System::Exception::fromMessage("Plugin::InputPlugin::showSetting", "not implement.");
}

void InputPlugin::loadSetting(int32_t index, std::shared_ptr<System::IniFile> stateFile) {
    // Dropped first, so an earlier binding saves before the new one loads; assignment alone would
    // load first and save afterwards.
    settings_.reset();
    settings_ = std::make_unique<Settings>(*this, index, std::move(stateFile));
}

std::vector<std::string> InputPlugin::filterExtensions() const {
    return System::FileName::getFilterExtensionList(System::FileName::parseFilter(fileFilter));
}

std::vector<std::string> InputPlugin::getExtensionList() const {
    if (ext.empty())
        return filterExtensions();
    std::vector<std::string> pieces;
    std::string_view rest = ext;
    // Empty pieces are kept: "a,,b" gives "a", "" and "b". The last piece has no comma, and substr
    // then takes all that is left.
    for (;;) {
        const std::size_t comma = rest.find(',');
        pieces.emplace_back(rest.substr(0, comma));
        if (comma == std::string_view::npos)
            return pieces;
        rest.remove_prefix(comma + 1);
    }
}

void InputPlugin::setExtension(const std::string& text) {
    std::string own;
    for (const std::string& extension : filterExtensions()) {
        if (!own.empty())
            own += ',';
        own += extension;
    }
    // For a filter of bmp and tga, "bmp,tga" clears the override, but "tga,bmp" is kept as one
    // because the texts are compared exactly.
    ext = text == own ? std::string() : text;
}

} // namespace Plugin
