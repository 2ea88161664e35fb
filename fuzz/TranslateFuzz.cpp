// Language files: the input is a main file, optionally followed by a NUL byte and a supplement. Loading
// never fails unsafely, and every key of the files (main file first, key by key) translates to its value
// with "\n" turned into a line break, in the shared table or the effect table its section names.

#include "core/file/IniFile.h"
#include "core/text/TranslateService.h"
#include "fuzz/FuzzScratch.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

namespace {

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "language file check failed: %s\n", what);
        std::abort();
    }
}

void writeFile(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    check(out.good(), "language file written");
}

// A backslash followed by "n" becomes a line break, read left to right.
std::string unescaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool lineBreak = text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n';
        out += lineBreak ? '\n' : text[i];
        i += lineBreak ? 1 : 0;
    }
    return out;
}

const Translate::TranslateTable* sharedTable(const Translate::TranslateService& service,
                                             std::string_view name) {
    if (name == "Effect")
        return &service.effect();
    if (name == "Message")
        return &service.message();
    if (name == "Menu")
        return &service.menu();
    if (name == "Dialog")
        return &service.dialog();
    if (name == "Name")
        return &service.name();
    return nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The data folder must be known before the first path variable is expanded.
    static const std::string languageFolder = [] {
        ::setenv("TAVRIN2_APPDATA", Fuzz::scratchFolder().c_str(), 1);
        std::string folder = Fuzz::scratchFolder() + "/Language";
        std::filesystem::create_directories(folder);
        return folder;
    }();
    const std::string mainPath = languageFolder + "/fz.tvl2";
    const std::string supplementPath = languageFolder + "/fz.more.tvl2";

    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t split = input.find('\0');
    writeFile(mainPath, input.substr(0, split));
    if (split != std::string_view::npos)
        writeFile(supplementPath, input.substr(split + 1));
    else
        std::filesystem::remove(supplementPath);

    auto state = std::make_shared<System::IniFile>();
    state->getValue("Translate", "Language").text = "fz";
    Translate::TranslateService service(state);
    check(Translate::isActive() && service.language() == "fz", "language loaded");
    check(service.listLanguages().size() == 2, "one language listed once");

    // What the files say, main file first.
    System::IniFile expected;
    expected.loadFile(mainPath);
    if (split != std::string_view::npos)
        expected.loadFile(supplementPath, true);
    for (const System::IniFile::SectionRef& section : expected.sections()) {
        const Translate::TranslateTable* table = sharedTable(service, section.name());
        if (section.empty())
            continue;
        if (table == nullptr)
            table = service.findEffectTable(section.name());
        check(table != nullptr && table->size() == section.size(), "one table entry per key");
        section.forEachValue([&](const std::string& key, const System::IniFile::VALUE& value) {
            std::string text = unescaped(key);
            std::string translation = value.text.empty() ? text : unescaped(value.text);
            check(table->translate(std::string_view(text)) == translation, "key translates to its value");
            if (section.name() == "Menu")
                check(service.translateText(std::string_view(text)) == translation, "menu text");
            else if (table != &service.effect() && sharedTable(service, section.name()) == nullptr)
                check(service.translateEffect(std::string_view(text), section.name()) == translation,
                      "effect text");
        });
    }
    return 0;
}
