// Ini text: parsing never fails unsafely; every conversion either gives a value that reads back the same
// or fails with an exception; saving and loading again gives back every section, key and value, in
// order; erased sections give their entries back for reuse without touching the others.

#include "core/file/IniFile.h"
#include "fuzz/FuzzScratch.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using Content = std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>;

Content contentOf(const System::IniFile& file) {
    Content content;
    for (const System::IniFile::SectionRef& section : file.sections()) {
        auto& keys =
            content.emplace_back(section.name(), std::vector<std::pair<std::string, std::string>>{}).second;
        section.forEachValue([&](const std::string& key, const System::IniFile::VALUE& value) {
            keys.emplace_back(key, value.text);
        });
    }
    return content;
}

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "ini round trip failed: %s\n", what);
        std::abort();
    }
}

// Runs `convert`; true when it gave a value, false when it threw a standard exception.
template <class Convert> bool tryConvert(Convert&& convert) {
    try {
        convert();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void checkConversions(const System::IniFile::VALUE& value) {
    int number = 0;
    if (tryConvert([&] { number = value.toInt(); })) {
        System::IniFile::VALUE written{std::to_string(number)};
        check(written.toInt() == number, "int written reads back");
    }
    bool intWithDefault = tryConvert([&] { value.toInt(-7); });
    check(intWithDefault == (value.text.empty() || tryConvert([&] { value.toInt(); })), "int with default");

    double real = 0;
    if (tryConvert([&] { real = value.toDouble(); }) && std::isfinite(real)) {
        // Hexadecimal, so that the text is exact and reading it back never underflows.
        char text[64];
        std::snprintf(text, sizeof text, "%a", real);
        System::IniFile::VALUE written{text};
        check(written.toDouble() == real, "double written reads back");
    }
    tryConvert([&] { value.toFloat(); });
    tryConvert([&] { value.toFloat(1.5f); });
    tryConvert([&] { value.toRGBA(); });
    tryConvert([&] { value.toRGBA({0, 0, 0, 1}); });
    check(tryConvert([&] { value.toString(); }) == !value.text.empty(), "string conversion");
    check(value.toString("default") == (value.text.empty() ? "default" : value.text), "string with default");

    std::string joined;
    for (const System::IniFile::VALUE& piece : value.split(",")) {
        if (piece.parent != &value)
            check(false, "split piece names its parent");
        joined += piece.text;
        joined += ',';
    }
    joined.pop_back();
    check(joined == value.text, "split pieces join back");
    System::IniFile::getPlaceText(value, 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = Fuzz::scratchFolder() + "/fuzz.ini";
    std::string_view text(reinterpret_cast<const char*>(data), size);

    System::IniFile file;
    file.loadMemory(text);
    const Content read = contentOf(file);
    for (const auto& [name, keys] : read) {
        System::IniFile::SectionRef section = file.findSection(name);
        check(section.name() == name && section.size() == keys.size(), "section found by name");
        for (const auto& [key, value] : keys) {
            const System::IniFile::VALUE& found = section.findValue(key);
            check(found.text == value, "value found by key");
            checkConversions(found);
        }
    }

    // Save, load again, and load the same file once more as a merge, which must add nothing.
    file.saveFile(path);
    System::IniFile reloaded;
    reloaded.loadFile(path);
    check(contentOf(reloaded) == read, "saved text reads back");
    reloaded.loadFile(path, true);
    check(contentOf(reloaded) == read, "merging the same file changes nothing");

    // Without bytes above 0x7F the legacy code page reads the same text.
    bool ascii = true;
    for (char c : text)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) {
        System::IniFile legacy;
        legacy.loadFile(path, false, true);
        check(contentOf(legacy) == read, "ASCII text reads the same in the legacy code page");
    }

    // Erasing the first section and writing it again reuses its entries and leaves the others whole.
    if (!read.empty()) {
        file.eraseSection(read.front().first);
        for (const auto& [key, value] : read.front().second)
            file.getValue(read.front().first, key).text = value;
        // A section without keys is not made again by getValue.
        Content expected(read.begin() + 1, read.end());
        if (!read.front().second.empty())
            expected.push_back(read.front());
        check(contentOf(file) == expected, "erased section written again at the end, the others whole");
    }
    return 0;
}
